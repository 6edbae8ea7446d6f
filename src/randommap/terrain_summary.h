// What the terrain side of the last random map generation did, kept for the
// tools after the generator state is gone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One shipyard handed to the settlement placement.
struct RmShipyardPlacement {
  std::string className;
  int32_t column = 0, row = 0;  // 64-unit cells
  uint16_t landRegion = 0, waterRegion = 0;
  const char* result = nullptr;  // the placement's error name, null when it stands
};

struct TerrainSummary {
  int32_t trees = 0;
  std::vector<RmShipyardPlacement> shipyards;
};

// Cleared when a generation starts.
void ResetTerrainSummary();
TerrainSummary& LastTerrainSummary();
