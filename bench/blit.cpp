// Blits into the 555 back buffer (1024 x 768), in pixels per second, from an
// 8-bit picture (palette lookup), a 24-bit picture (channel packing) and a
// 555 picture (row copies), against a plain memcpy of the same destination
// bytes in the same run: the 555 blit should come close to memcpy, and the
// converting blits show the cost of conversion.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/map/terrain.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"

namespace {

constexpr int16_t kWidth = 1024;
constexpr int16_t kHeight = 768;

void Fill(CBitmap* bmp, uint32_t seed) {
  ScopedMemLock lock(bmp->GetPixelBlock());
  uint8_t* p = lock.As<uint8_t>();
  for (uint32_t i = 0; i < bmp->GetByteSize(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = static_cast<uint8_t>(seed >> 24);
  }
}

void BlitFrom(benchmark::State& state, int16_t sourceType, int32_t transparent) {
  CPalette* palette = nullptr;
  if (sourceType == PIXEL_TYPE_8) {
    palette = new CPalette;
    palette->SetCount(256);
    for (uint32_t i = 0; i < 256; ++i)
      palette->SetEntry(i, TColor{uint8_t(i), uint8_t(i * 3), uint8_t(i * 7), 0});
  }
  CBitmap source, backBuffer;
  source.Create(kWidth, kHeight, sourceType, palette, -1, 0);
  backBuffer.Create(kWidth, kHeight, PIXEL_TYPE_555, nullptr, 1, 0);
  Fill(&source, 1);
  CMemoryDC dc(&backBuffer);
  for (auto _ : state) {
    dc.Blit(&source, 0, 0, kWidth, kHeight, 0, 0, transparent, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Blit8To555(benchmark::State& state) { BlitFrom(state, PIXEL_TYPE_8, -1); }
void BM_Blit24To555(benchmark::State& state) { BlitFrom(state, PIXEL_TYPE_24, -1); }
void BM_Blit555To555(benchmark::State& state) { BlitFrom(state, PIXEL_TYPE_555, -1); }
void BM_Blit555To555Keyed(benchmark::State& state) { BlitFrom(state, PIXEL_TYPE_555, 0x1234); }

// The reference: the destination's bytes moved by one memcpy.
void BM_Memcpy555Frame(benchmark::State& state) {
  std::vector<uint8_t> from(size_t{kWidth} * kHeight * 2, 1), to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The map view's terrain cache (1024 x 768, pixel kind 3) blitted into the
// back buffer by CZNTerrain::Draw, as every dirty rectangle is drawn; the
// goal is 0.9 x the 555 copy above or better.
void BM_TerrainCacheDraw(benchmark::State& state) {
  CZNTerrain terrain;
  terrain.cacheImage = new CBitmap;
  terrain.cacheImage->Create(kWidth, kHeight, PIXEL_TYPE_555, nullptr, 1, 0);
  Fill(terrain.cacheImage, 3);
  terrain.cacheRect = TRect{0, 0, kWidth - 1, kHeight - 1};
  CBitmap backBuffer;
  backBuffer.Create(kWidth, kHeight, PIXEL_TYPE_555, nullptr, 1, 0);
  CMemoryDC dc(&backBuffer);
  for (auto _ : state) {
    terrain.Draw(&dc);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

}  // namespace

BENCHMARK(BM_TerrainCacheDraw);
BENCHMARK(BM_Memcpy555Frame);
BENCHMARK(BM_Blit8To555);
BENCHMARK(BM_Blit24To555);
BENCHMARK(BM_Blit555To555);
BENCHMARK(BM_Blit555To555Keyed);
