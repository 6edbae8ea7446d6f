#include "randommap/random_map_phases.h"

#include "randommap/template_reader.h"
#include "foundation/determinism_guard.h"

// ===== Settlements =====

// The settlement side lives in rnd_map.cpp, towns.cpp and game_objects.cpp.

// ===== Terrain =====

// Stand-in: the influence map and the water mask are not built yet; the
// mask is left empty.
const char* BuildInfluenceMap(TemplateReader*, NoiseLayer*) { return nullptr; }

// Stand-in: without an influence map every point is accepted as it is.
bool DescendInfluence(TemplateReader*, int32_t*, int32_t*, int32_t) { return true; }

// Stand-in: without an influence map there is nothing to raise.
void StampInfluence(TemplateReader*, int32_t, int32_t, int32_t, int32_t) {}

// Stand-in: without a water mask every point counts as land.
int32_t IsWaterCell(TemplateReader*, int32_t, int32_t) { return 0; }

// Stand-in: tree placement is not built yet; the tree groups are read and
// kept, no tree is placed.
void PlaceTrees(TemplateReader*, NoiseLayer*, float, float, int32_t, int32_t, int32_t) {}

// Stand-in: water regions and shipyards are not placed yet.
const char* PlaceShipyards(TemplateReader*) { return nullptr; }
