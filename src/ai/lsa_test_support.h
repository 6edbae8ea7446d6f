// Small map grids drawn for the area and zone tests: a passability grid and
// a terrain-type grid of one size, with helpers that block or flood
// rectangles given in map units.
#pragma once

#include <cstdint>

#include "ai/lsa_map.h"
#include "game/map/zn_grid.h"

namespace lsa_test {

struct TestGrids {
  explicit TestGrids(uint32_t w, uint32_t h) : pass(w, h), types(w, h), width(w), height(h) {}
  // Blocks (or clears) the passability cells of [x0, x1) x [y0, y1).
  void Pass(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t blocked) {
    for (int32_t y = y0; y < y1; y += 16)
      for (int32_t x = x0; x < x1; x += 16) pass.SetAt(x, y, blocked);
  }
  void Block(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { Pass(x0, y0, x1, y1, 1); }
  void Open(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { Pass(x0, y0, x1, y1, 0); }
  void BlockAll() { Block(0, 0, width, height); }
  // Terrain type of the 64-unit cells of [x0, x1) x [y0, y1).
  void Terrain(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t type) {
    for (int32_t y = y0; y < y1; y += 64)
      for (int32_t x = x0; x < x1; x += 64) types.SetAt(x, y, type);
  }
  void Water(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { Terrain(x0, y0, x1, y1, kWaterTerrainType); }
  LSAMapInput Input() const { return LSAMapInput{&pass, &types, width, height}; }

  ZNGrid16x1 pass;
  ZNGrid64x4 types;
  uint32_t width, height;
};

// Two land islands in a sea on a 4096-square map: the sea covers the map;
// island A is the land of slot cells 4..11 x 4..11, island B of 20..27 x
// 20..27; each is ringed by a band of blocked 16-unit cells just outside it,
// inside the slot cells that the sea owns.
inline void DrawTwoIslands(TestGrids* g) {
  g->Water(0, 0, g->width, g->height);
  const int32_t islands[2] = {4, 20};
  for (int32_t c : islands) {
    g->Block(c * 128 - 16, c * 128 - 16, (c + 8) * 128 + 16, (c + 8) * 128 + 16);
    g->Open(c * 128, c * 128, (c + 8) * 128, (c + 8) * 128);
    g->Terrain(c * 128, c * 128, (c + 8) * 128, (c + 8) * 128, 1);
  }
}

}  // namespace lsa_test
