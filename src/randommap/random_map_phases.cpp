#include "randommap/random_map_phases.h"

#include "randommap/template_reader.h"
#include "foundation/determinism_guard.h"

// ===== Settlements =====

// Stand-in: towns and villages are not stamped yet (the settlement template
// library is missing). Each player slot gets its chosen stronghold as its
// town point and no village, so roads and the mountains' keep-out distance
// already follow the players.
const char* PlaceTownsAndVillages(TemplateReader* state) {
  const BitmapTemplateSet& b = state->Bitmaps;
  for (int32_t s = 0; s < 8; ++s) {
    RaceSlot& slot = state->RaceSlots[s];
    slot = RaceSlot();
    if (static_cast<size_t>(s) >= b.chosen.size() || b.chosen[static_cast<size_t>(s)] < 0) continue;
    const RmPoint& p = b.points[BitmapTemplateSet::kPlayerStronghold][static_cast<size_t>(b.chosen[static_cast<size_t>(s)])];
    slot.player = static_cast<int16_t>(s);
    slot.townX = p.x;
    slot.townY = p.y;
  }
  return nullptr;
}

// Stand-in: importing settlement templates needs the template library;
// nothing is stamped and the call succeeds.
const char* ImportMapObjects(TemplateReader*, int32_t, int32_t, int32_t, int32_t) { return nullptr; }

// Stand-in: stamping one settlement template needs the template library;
// the command does nothing.
const char* TestPlace(TemplateReader*, NoiseLayer*, int32_t, int32_t, int32_t, int32_t) { return nullptr; }

// Stand-in: game object placement is not built yet; the rules of the block
// are read and kept, nothing is placed.
void RunPlaceGameObjects(TemplateReader*, NoiseLayer*) {}

// Stand-in: without the template library a slot's buildings are its town
// point alone.
void CollectSlotBuildingPoints(TemplateReader* state, std::vector<RmPoint>* points) {
  points->clear();
  for (const RaceSlot& slot : state->RaceSlots)
    if (slot.player != -1) points->push_back(RmPoint{slot.townX, slot.townY});
}

// Stand-in: without towns there are no race areas; every point is Rome's,
// as on a map without towns.
int32_t QueryRaceArea(TemplateReader*, int32_t, int32_t) { return 1; }

// Stand-in: without the template library no template is found.
const char* PlaceSettlementByName(TemplateReader*, const char*, int32_t, int32_t, int32_t) { return "NOTFOUND"; }

// Stand-in: without the template library there is nothing to level.
void SnapshotHeights(TemplateReader*) {}

// ===== Terrain =====

// The terrain side lives in influence.cpp, trees.cpp and shipyards.cpp.
