/*
 * Gathers the catapults from the map's slot grid and sorts them by handle before printing, since
 * the grid yields them by position.
 */
#include "game_catapult_summary.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/map/map.h"
#include "game/objects/catapult.h"

void PrintCatapultSummary() {
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  std::vector<const CZNCatapult*> catapults;
  for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
    for (const MapSlotObj* o = map->slots[i].first; o; o = o->next)
      if (const auto* c = dynamic_cast<const CZNCatapult*>(o)) catapults.push_back(c);
  std::sort(catapults.begin(), catapults.end(),
            [](const CZNCatapult* a, const CZNCatapult* b) { return a->handle < b->handle; });
  // A target of 0xFFFF means no building and is printed as -1.
  for (const CZNCatapult* c : catapults)
    std::printf("catapult %u built %d frame %d crew %d target %d\n", unsigned(c->handle), c->Built, c->BuildFrame,
                c->CrewCount(), c->target == 0xFFFF ? -1 : int32_t(c->target));
}
