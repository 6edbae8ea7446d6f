// Test helpers of the terrain renderer: textures and masks drawn in code.
#pragma once

#include <cstdint>
#include <functional>

#include "game/view/terrain_masks.h"
#include "game/view/terrain_render.h"
#include "game/view/terrain_type.h"
#include "gfx/bitmap.h"

namespace terraintest {

// A 555 bitmap whose pixel (x, y) is f(x, y).
inline CBitmap* Texture(int32_t width, int32_t height,
                        const std::function<uint16_t(int32_t, int32_t)>& f) {
  auto* bitmap = new CBitmap;
  bitmap->Create(static_cast<int16_t>(width), static_cast<int16_t>(height), PIXEL_TYPE_555,
                 nullptr, 1, 0);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap->SetPixel(x, y, f(x, y));
  return bitmap;
}

inline CBitmap* Solid(uint16_t colour) {
  return Texture(64, 64, [colour](int32_t, int32_t) { return colour; });
}

// A 64 x 45 mask of one value.
inline TerrainMask UniformMask(uint8_t value) {
  TerrainMask m;
  m.width = 64;
  m.height = 45;
  m.pixels.assign(64 * 45, value);
  return m;
}

// Column of a corner-code name "1011".
inline int32_t Code(const char* bits) {
  return (bits[0] - '0') << 3 | (bits[1] - '0') << 2 | (bits[2] - '0') << 1 | (bits[3] - '0');
}

// Everything a renderer needs, owned in one place.
struct Scene {
  explicit Scene(int32_t width, int32_t height) : cells(width, height) { shades.Build(); }
  TerrainRenderer Renderer() { return TerrainRenderer(&cells, types, &masks, &shades); }

  ArrayTerrainCells cells;
  CZNTerrainType types[CZNTerrainType::kTableSize];
  TransitionMasks masks;
  ShadeTables shades;
};

}  // namespace terraintest
