// A settlement for tests of the queries and spawns that look settlements up
// by name: placed in the current map's table at the first free index, with
// the given building and held-unit handles written straight into its lists
// (the objects need not be buildings or units), no threads, and no
// deletion of its buildings with it.
#pragma once

#include <cstdint>
#include <vector>

#include "game/map/map.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"

inline CZNSettlement* MakeListedSettlement(const char* name, const std::vector<uint16_t>& buildings = {},
                                           const std::vector<uint16_t>& held = {}) {
  CZNMap* map = GetCurrentMap();
  if (!map) return nullptr;
  const int32_t id = CZNSettlement::FirstFreeIndex(map);
  auto* st = new CZNSettlement(id, 0, nullptr, 0, 0, 100, 0, 0, 0, 0);
  if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
  map->settlements[static_cast<size_t>(id)] = st;
  st->name = name;
  st->deletebuildings = 0;
  st->buildinglist.handles.assign(buildings.begin(), buildings.end());
  CZNHolder* h = st->GetHolder();
  h->list.handles.assign(held.begin(), held.end());
  h->units = static_cast<int32_t>(held.size());
  return st;
}
