#include "game/objects/gate.h"

#include "game/map/map.h"
#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/movement/path_scan.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include <algorithm>
#include <cstdlib>

#include "foundation/determinism_guard.h"

DM_DEFINE_CLASS(CZNGate)

namespace {
std::vector<CZNGate*> g_gates;
// How far beyond the central building's radius the walls test aims.
constexpr int32_t kWallsTestMargin = 32;
}

CZNGate::CZNGate(const TPoint& a, const TPoint& b) : passA(a), passB(b) {
  handle = AllocSyncHandle(this);
}

CZNGate::~CZNGate() {
  OpenPassLine();
  g_gates.erase(std::remove(g_gates.begin(), g_gates.end(), this), g_gates.end());
}

void CZNGate::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Gate");
  CHandleObject::Persist(stream);
  TPoint pos{x, y};
  stream->PersistPoint(&pos, "pos");
  stream->PersistDword(&dwFlags, "flags");
  stream->PersistPoint(&passA, "passa");
  stream->PersistPoint(&passB, "passb");
  stream->PersistLong(&classRadius, "radius");
  stream->PersistLong(&damageState, "damage");
  stream->PersistLong(&state, "state");
  stream->PersistLong(&grille, "grille");
  if (stream->IsLoading()) SetPos(pos.x, pos.y);
}

CZNSettlement* CZNGate::GetSettlement() const {
  const CZNMap* map = GetCurrentMap();
  if (!map) return nullptr;
  for (CZNSettlement* st : map->settlements)
    if (st && std::find(st->buildinglist.handles.begin(), st->buildinglist.handles.end(), handle) !=
                  st->buildinglist.handles.end())
      return st;
  return nullptr;
}

bool CZNGate::IsOutsideWalls(CZNUnit* unit) const {
  if (!unit || unit->holder != 0xFFFF || !g_pathfinder) return false;
  const CZNSettlement* st = GetSettlement();
  CZNBuilding* central = st ? st->GetCentralBuilding() : nullptr;
  if (!central) return false;
  // A throw-away path: gates are only counted, never planned around. It
  // aims at the ring just outside the building's own footprint; a unit
  // whose route reaches no point of it stands outside the walls.
  // The unit does not move: the computer opponent is not told of the plan.
  const AIUnitMovedFn told = GetAIOnUnitMoved();
  SetAIOnUnitMoved(nullptr);
  CZNPathRetry path(unit);
  path.flags = kRetryGatesOnly;
  const TPoint c = central->GetPos();
  const int32_t ring = central->GetClassRadius() + kWallsTestMargin;
  const bool outside = path.SetDest(0, c.x, c.y, ring, 0, nullptr, 0) == 0 || path.GetResultCode() == kRouteNone;
  SetAIOnUnitMoved(told);
  return outside;
}

const std::vector<CZNGate*>& GetMapGates() { return g_gates; }
void SetGatesForPaths(const std::vector<CZNGate*>& gates) { g_gates = gates; }

void CZNGate::ClosePassLine() {
  CZNMap* map = GetCurrentMap();
  if (closed || !map || !map->pass.HasData()) return;
  closed = true;
  const int32_t w = int32_t(map->pass.CellsX()), h = int32_t(map->pass.CellsY());
  const int32_t ax = passA.x >> 4, ay = passA.y >> 4, bx = passB.x >> 4, by = passB.y >> 4;
  // The second tile lies across the line: below a flat line, beside a steep one.
  const bool steep = std::abs(by - ay) > std::abs(bx - ax);
  auto mark = [&](int32_t tx, int32_t ty) {
    if (tx < 0 || ty < 0 || tx >= w || ty >= h) return;
    kept.push_back(Kept{tx, ty, map->pass.Get(uint32_t(tx), uint32_t(ty))});
    map->pass.Set(uint32_t(tx), uint32_t(ty), 1);
  };
  WalkTileLine(ax, ay, bx, by, [&](int32_t tx, int32_t ty) {
    mark(tx, ty);
    mark(tx + (steep ? 1 : 0), ty + (steep ? 0 : 1));
    return true;
  });
}

void CZNGate::OpenPassLine() {
  CZNMap* map = GetCurrentMap();
  if (!closed) return;
  closed = false;
  if (map && map->pass.HasData())
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
      map->pass.Set(uint32_t(it->tx), uint32_t(it->ty), it->bit);
  kept.clear();
}
