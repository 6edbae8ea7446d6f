// Fuzz entry point: the computer opponent's area and zone build on grids
// drawn from arbitrary bytes. The first byte picks the map size (4096 or
// 8192 square); then each byte, cycled, draws one 64-unit terrain cell: bit
// 0 blocks its 4 x 4 passability cells, bit 1 makes it water, bits 2-4 block
// one passability cell inside it, bit 5 opens the cell again after a block.
// The build must finish and keep the invariants of a built global AI.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ai/global_ai.h"
#include "ai/lsa_map.h"
#include "ai/zone_invariants.h"
#include "game/map/zn_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t side = 4096u * (1 + data[0] % 2);
  ZNGrid16x1 pass(side, side);
  ZNGrid64x4 types(side, side);
  const uint32_t cells = side / 64;
  if (size > 1) {
    for (uint32_t i = 0; i < cells * cells; ++i) {
      const uint8_t b = data[1 + i % (size - 1)] ^ static_cast<uint8_t>(i / (size - 1));
      const uint32_t cx = i % cells, cy = i / cells;
      if (b & 2) types.Set(cx, cy, kWaterTerrainType);
      if (b & 1)
        for (uint32_t y = 0; y < 4; ++y)
          for (uint32_t x = 0; x < 4; ++x) pass.Set(cx * 4 + x, cy * 4 + y, 1);
      const uint32_t k = (b >> 2) & 7;
      pass.Set(cx * 4 + k % 4, cy * 4 + k / 4, (b & 0x20) ? 0 : 1);
    }
  }
  CZNGlobalAI ai;
  ai.BuildLSAs(LSAMapInput{&pass, &types, side, side}, {});
  const std::string problem = CheckZoneInvariants(ai, 0);
  if (!problem.empty()) {
    std::fprintf(stderr, "zone invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
