// The terrain renderer on a 4096 x 4096 map with four types, relief from 0
// to 120 and light computed from the slope: a full 1024 x 768 cache render
// (goal: 10 ms or less on one core), the strips exposed by a 64-pixel scroll
// right and down (goal: 1.5 ms or less each, 15 % or less of the full
// render), and the column renderer alone in pixels per second over flat,
// evenly lit bands and over relief.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "game/view/terrain_masks.h"
#include "game/view/terrain_render.h"
#include "game/view/terrain_type.h"
#include "gfx/bitmap.h"

namespace {

constexpr int32_t kMap = 4096;
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

// The noise comes from a 32-bit generator that wraps on overflow, so a given seed yields the same
// texture in each run.
CBitmap* Texture(uint32_t seed) {
  auto* bitmap = new CBitmap;
  bitmap->Create(128, 128, PIXEL_TYPE_555, nullptr, 1, 0);
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Uses the top 15 bits of the state, a whole 5-5-5 pixel; the low bits of such a generator
      // repeat after short periods.
      bitmap->SetPixel(x, y, (seed >> 17) & 0x7FFF);
    }
  return bitmap;
}

struct World {
  World(bool relief) : cells(kMap, kMap) {
    shades.Build();
    // Textures go to entries 0 to 3, which is why the cell types below are taken modulo 4.
    for (int32_t t = 0; t < 4; ++t) types[t].SetTexture(Texture(t + 1));
    uint32_t seed = 99;
    auto next = [&seed](uint32_t mod) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) % mod;
    };
    // Types form patches of 3 columns by 4 rows, and about one cell in eight is moved on by one
    // type to break the edges. Column 7, row 9 gives 2 + 2 = 4, so type 0, or type 1 when moved
    // on.
    for (int32_t r = 0; r < cells.typeRows; ++r)
      for (int32_t c = 0; c < cells.typeColumns; ++c)
        cells.SetType(c, r, static_cast<uint8_t>(((c / 3) + (r / 4) + (next(8) == 0)) % 4));
    if (relief) {
      // The remainder runs from 0 to 28, so heights run from 0 to 120. Column 1, row 0: 7 - 14 =
      // -7, times 60 / 14 is -30, height 30.
      for (int32_t r = 0; r < cells.vertexRows; ++r)
        for (int32_t c = 0; c < cells.vertexColumns; ++c)
          cells.SetHeight(c, r, static_cast<uint8_t>(60 + 60 * ((c * 7 + r * 3) % 29 - 14) / 14));
      // Needs a pass of its own: the light reads the neighbour one step right and down, whose
      // height must already be set. A slope of 40 gives light 26; the clamp keeps steep slopes
      // within 0 to 31.
      for (int32_t r = 0; r < cells.vertexRows; ++r)
        for (int32_t c = 0; c < cells.vertexColumns; ++c) {
          const int32_t slope = cells.HeightCell(c, r) -
                                cells.HeightCell(std::min(c + 1, cells.vertexColumns - 1),
                                                 std::min(r + 1, cells.vertexRows - 1));
          cells.SetLight(c, r, static_cast<uint8_t>(std::clamp(16 + slope / 4, 0, 31)));
        }
    }
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column) {
        // The ramp ignores the row and grows by 4 per column. At x = 10, y = 10, column 14 it is
        // 90 - 60 + 56 = 86.
        TerrainMask m;
        m.width = 64;
        m.height = 45;
        m.pixels.resize(64 * 45);
        for (int32_t y = 0; y < 45; ++y)
          for (int32_t x = 0; x < 64; ++x)
            m.pixels[y * 64 + x] = static_cast<uint8_t>(std::clamp((x + y * 2) * 3 - 60 + column * 4, 0, 255));
        masks.SetSource(row, column, m);
      }
    masks.Finish();
    image.resize(size_t(kWidth) * kHeight);
  }
  // The renderer is given addresses of this World's members, so the World must stay in place while
  // it is in use.
  TerrainRenderer Renderer() { return TerrainRenderer(&cells, types, &masks, &shades); }

  ArrayTerrainCells cells;
  CZNTerrainType types[CZNTerrainType::kTableSize];
  TransitionMasks masks;
  ShadeTables shades;
  std::vector<uint16_t> image;
};

// Built on first use and kept for the process, so repeated calls by the benchmark library don't
// rebuild the map.
World& Relief() {
  static World* world = new World(true);
  return *world;
}
World& Flat() {
  static World* world = new World(false);
  return *world;
}

// Edges are inclusive, hence the - 1: x runs from 1024 to 2047 and y from 800 to 1567.
const TRect kView{1024, 800, 1024 + kWidth - 1, 800 + kHeight - 1};

void BM_TerrainFullCache(benchmark::State& state) {
  World& w = Relief();
  TerrainRenderer renderer = w.Renderer();
  for (auto _ : state) {
    renderer.RenderRect(w.image.data(), kWidth, kView, kView.left, kView.top, kView.right,
                        kView.bottom);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_TerrainScrollRight64(benchmark::State& state) {
  World& w = Relief();
  TerrainRenderer renderer = w.Renderer();
  for (auto _ : state) {
    // The view stays the same and just its last 64 columns, x 1984 to 2047, are rendered.
    renderer.RenderRect(w.image.data(), kWidth, kView, kView.right - 63, kView.top, kView.right,
                        kView.bottom);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 64 * kHeight);
}

void BM_TerrainScrollDown64(benchmark::State& state) {
  World& w = Relief();
  TerrainRenderer renderer = w.Renderer();
  for (auto _ : state) {
    renderer.RenderRect(w.image.data(), kWidth, kView, kView.left, kView.bottom - 63, kView.right,
                        kView.bottom);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * 64);
}

// The column renderer alone over a pre-composed strip.
void ColumnBench(benchmark::State& state, World& w) {
  TerrainRenderer renderer = w.Renderer();
  const int32_t first = 1024, last = 1024 + 32 * 40;
  const int32_t flatTop = (first * 181) >> 8;
  std::vector<uint16_t> strip(size_t((((last + 31) * 181) >> 8) - flatTop + 1) * 32);
  // Composed once before the timed loop, so its cost stays out of the result.
  renderer.RenderFlatStrip(strip.data(), 32, 1024, first, 1055, last + 31);
  const TRect rect{1024, 0, 1055, 2000};
  std::vector<uint16_t> out(size_t(32) * 2001);
  for (auto _ : state) {
    renderer.RenderColumn(strip.data(), 1024, 1024, 1055, first, last, out.data(), 32, rect, 0,
                          2000);
    benchmark::ClobberMemory();
  }
  // Counts the flat height for both worlds: 1651 - 724 = 927 lines of 32 pixels, so flat and
  // relief rates compare directly.
  state.SetItemsProcessed(state.iterations() * 32 * (((last + 32) * 181 >> 8) - flatTop));
}

void BM_RenderColumnFlat(benchmark::State& state) { ColumnBench(state, Flat()); }
void BM_RenderColumnRelief(benchmark::State& state) { ColumnBench(state, Relief()); }

}  // namespace

BENCHMARK(BM_TerrainFullCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainScrollRight64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainScrollDown64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderColumnFlat);
BENCHMARK(BM_RenderColumnRelief);
