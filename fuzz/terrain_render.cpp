// Fuzz entry point for the terrain renderer: the bytes choose the terrain
// types' transition rows, transition terrains and animation, the mask
// pixels, and the type, height and light grids of a small map, which is then
// rendered into a small cache at an offset also taken from the bytes.
#include <cstdint>
#include <vector>

#include "game/view/terrain_masks.h"
#include "game/view/terrain_render.h"
#include "game/view/terrain_type.h"
#include "gfx/bitmap.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return size ? data[at++ % size] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Reader in{data, size};
  CZNTerrainType types[CZNTerrainType::kTableSize];
  for (int32_t t = 0; t < CZNTerrainType::kTableSize; ++t) {
    types[t].transition = static_cast<int8_t>(in.Next());
    types[t].transitionTerrain = static_cast<int8_t>(in.Next());
    types[t].animateTransition = in.Next() & 1;
    if (t % 3 != 2) {
      auto* texture = new CBitmap;
      const int16_t w = static_cast<int16_t>(1 + in.Next() % 80), h = static_cast<int16_t>(1 + in.Next() % 80);
      texture->Create(w, h, PIXEL_TYPE_555, nullptr, (t & 1) ? 1 : -1, 0);
      for (int16_t y = 0; y < h; ++y)
        for (int16_t x = 0; x < w; ++x) texture->SetPixel(x, y, uint32_t(x * 31 + y * t) & 0x7FFF);
      types[t].frames = 1 + in.Next() % 4;
      types[t].SetTexture(texture);
      types[t].currentFrame = in.Next() % 5;
    }
  }
  TransitionMasks masks;
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 0; column < 16; ++column) {
      TerrainMask m;
      m.width = 64 + (in.Next() % 3 == 0);
      m.height = 44 + in.Next() % 3;
      m.pixels.resize(size_t(m.width) * m.height);
      const uint8_t base = in.Next(), slope = in.Next();
      for (size_t i = 0; i < m.pixels.size(); ++i) m.pixels[i] = static_cast<uint8_t>(base + slope * i);
      masks.SetSource(row, column, m);
    }
  masks.Finish();
  const int32_t width = 64 * (1 + in.Next() % 6), height = 64 * (1 + in.Next() % 6);
  ArrayTerrainCells cells(width, height);
  for (auto& v : cells.types) v = in.Next();
  for (auto& v : cells.heights) v = in.Next();
  for (auto& v : cells.light) v = in.Next();
  ShadeTables shades;
  shades.Build();
  TerrainRenderer renderer(&cells, types, &masks, &shades);
  renderer.SetAnimationStep(in.Next());
  const int32_t left = static_cast<int8_t>(in.Next()) * 2, top = static_cast<int8_t>(in.Next()) * 2;
  const TRect cache{left, top, left + 95, top + 71};
  std::vector<uint16_t> out(96 * 72);
  renderer.RenderRect(out.data(), 96, cache, left - 7, top + 3, left + 200, top + 60);
  return 0;
}
