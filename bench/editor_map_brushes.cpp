// The map tools' cell operations on large maps, most without a view (the
// repaint of the screen extent is the map window's and is not measured
// there). Goals: a size-4 height drag step on a 16384 map (line, adjust,
// commit, light, passability) at most 8 ms; a size-4 terrain step beside
// water at most 5 ms and a water step with its levelling at most 10 ms; a
// size-4 decoration step at density 100 at most 2 ms, alone and with its
// view refresh; DrawAreas of 100 areas in a 1024 x 634 view at most 3 ms;
// FillPolygon over the whole view at most 1.5 times a plain loop darkening
// the same pixels (both measured here).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "editor/tools/area_fill.h"
#include "editor/tools/decor_ops.h"
#include "editor/tools/decor_tool.h"
#include "editor/tools/height_ops.h"
#include "editor/tools/terrain_ops.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/objects/area.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/object_visuals.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "sprites/zn_image.h"

namespace {

constexpr int32_t kViewW = 1024, kViewH = 634;

struct MapSetup {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  CZNMap* map = nullptr;
  explicit MapSetup(uint32_t size) {
    ResetHandles();
    SetGameThreadManagers(&sync, &real, &local);
    const int32_t types[16] = {1, 1, 1, 2, 2, 3, 3, 5, 6, 6, 5, 3, 4, 4, 1, 2};
    for (int32_t i = 0; i < 16; ++i) g_terrainTypes[i].type = types[i];
    map = new CZNMap(size, size);
    SetCurrentMap(map);
  }
  ~MapSetup() {
    ClearAreaList();
    SetCurrentMap(nullptr);
    delete map;
    FreeGameTerrainTypes();
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  }
};

void BM_HeightDragStep(benchmark::State& state) {
  MapSetup setup(16384);
  HeightStroke stroke(setup.map);
  stroke.SetMode(kHeightRaise);
  stroke.SetAmount(100);
  stroke.SetBrushSize(4);
  stroke.Begin(200, 200);
  int32_t x = 200;
  for (auto _ : state) {
    x = x >= 300 ? 200 : x + 1;
    const TRect changed = stroke.Step(x, 200 + (x & 7));
    benchmark::DoNotOptimize(ApplyHeightEdits(setup.map, changed, nullptr, nullptr));
  }
}
BENCHMARK(BM_HeightDragStep)->Unit(benchmark::kMillisecond);

void BM_TerrainStepByWater(benchmark::State& state) {
  MapSetup setup(16384);
  for (uint32_t j = 100; j < 140; ++j)
    for (uint32_t i = 100; i < 140; ++i) setup.map->terrain->types.Set(i, j, 13);
  TerrainPaint grass;
  grass.layer = 1;
  int32_t k = 0;
  for (auto _ : state) {
    const int32_t y = 64 * (100 + (k++ % 40));
    benchmark::DoNotOptimize(PutTerrainPixel(setup.map, grass, 4, 64 * 96, y, false, nullptr, nullptr));
    state.PauseTiming();
    for (uint32_t j = 100; j < 140; ++j)
      for (uint32_t i = 100; i < 140; ++i) setup.map->terrain->types.Set(i, j, 13);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TerrainStepByWater)->Unit(benchmark::kMillisecond);

void BM_WaterStepWithLevelling(benchmark::State& state) {
  MapSetup setup(16384);
  TerrainPaint water;
  water.layer = 13;
  int32_t k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t j = 180; j < 260; ++j)
      for (uint32_t i = 180; i < 260; ++i) setup.map->terrain->heights.Set(i, j, 90);
    state.ResumeTiming();
    benchmark::DoNotOptimize(PutTerrainPixel(setup.map, water, 4, 64 * (100 + (k++ % 16)), 64 * 110, false, nullptr, nullptr));
  }
}
BENCHMARK(BM_WaterStepWithLevelling)->Unit(benchmark::kMillisecond);

void BM_DecorStepFullDensity(benchmark::State& state) {
  MapSetup setup(16384);
  // Decorations that block a square of about 100 units, as trees do.
  CZNEntity tree;
  tree.footprint = new ZNGrid16x1(2048, 2048);
  for (int32_t cy = 984; cy <= 1080; cy += 16)
    for (int32_t cx = 968; cx <= 1064; cx += 16) tree.footprint->SetAt(uint32_t(cx), uint32_t(cy), 1);
  for (int32_t t = 1; t <= 3; ++t) g_decorTypes.entities[t] = &tree;
  CRandom random;
  const std::vector<uint16_t> types = {1, 2, 3};
  const TPoint cell{64 * 50, 64 * 50};
  for (auto _ : state) {
    state.PauseTiming();
    setup.map->decor.Clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(PutDecorBrush(setup.map, cell, 4, types, 100, &random));
  }
  g_decorTypes = DecorTypeTables();
}
BENCHMARK(BM_DecorStepFullDensity)->Unit(benchmark::kMillisecond);

// A round 32 x 40 sprite, as a bush or a small tree.
CZNRLEImage* BushSprite() {
  CBitmap b;
  b.Create(32, 40, PIXEL_TYPE_555, nullptr, 1, 0);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const int32_t dx = x - 16, dy = y - 20;
      b.SetPixel(x, y, dx * dx * 25 + dy * dy * 16 < 6400 ? 0x0200u + uint32_t((x ^ y) & 7) : 0x7C1Fu);
    }
  auto* image = new CZNRLEImage;
  CBitmap* sources[] = {&b};
  image->CreateFromBitmaps(sources, 1, 1, 1, ZN_KIND_HICOLOR);
  return image;
}

// The decoration brush's whole step as the map window sees it: the cells,
// then the view's decor visuals made again (a third of the view's cells
// hold one), the terrain re-rendered under the changed area and the brush's
// tints set. Same goal as the step alone: at most 2 ms.
void BM_DecorStepWithViewRefresh(benchmark::State& state) {
  MapSetup setup(16384);
  CZNEntity bush;
  bush.images[0] = BushSprite();
  bush.imageCount = 1;
  bush.variations = 1;
  bush.layerCount = 1;
  bush.layers[0] = TZNEntityLayer{{}, 0, 100, -16, -36, 0, 0, 100};
  bush.stateCount = 1;
  bush.Finish("bench.ent.xml");
  for (int32_t t = 1; t <= 3; ++t) g_decorTypes.entities[t] = &bush;
  const TPoint centre = MapToScreen(TPoint{64 * 100, 64 * 100});
  auto* view = new CZNView;
  view->SetViewport(TRect{centre.x - 512, centre.y - 317, centre.x + 511, centre.y + 316}, nullptr);
  auto fill = [&] {
    setup.map->decor.Clear();
    for (uint32_t j = 80; j < 120; ++j)
      for (uint32_t i = 85; i < 115; ++i)
        if ((i * 7 + j * 3) % 3 == 0) setup.map->decor.Set(i, j, 1 + (i + j) % 3);
    for (uint32_t j = 94; j <= 106; ++j)
      for (uint32_t i = 94; i <= 106; ++i) setup.map->decor.Set(i, j, 0);
  };
  fill();
  RefreshViewDecors();
  {
    CZNDecorToolWnd tool({1, 2, 3});
    tool.SetBrushSize(4);
    tool.SetDensity(100);
    for (auto _ : state) {
      state.PauseTiming();
      fill();
      state.ResumeTiming();
      tool.OnLeftDown(centre.x, centre.y);
    }
  }
  int32_t visuals = 0;
  view->ForEachItem([&](CZNDrawItem* item) { visuals += item->layer == 0; });
  state.counters["visuals"] = visuals;
  delete view;
  g_decorTypes = DecorTypeTables();
}
BENCHMARK(BM_DecorStepWithViewRefresh)->Unit(benchmark::kMillisecond);

// A view-sized 5-5-5 surface.
struct View {
  std::vector<uint16_t> pixels = std::vector<uint16_t>(size_t(kViewW) * kViewH, 0x7FFF);
  FillSurface Surface() {
    FillSurface s;
    s.row0 = reinterpret_cast<uint8_t*>(pixels.data());
    s.pitch = kViewW * 2;
    s.width = kViewW;
    s.height = kViewH;
    return s;
  }
};

void BM_FillPolygonWholeView(benchmark::State& state) {
  View view;
  // A polygon of 64 points around the view, reaching past it on every side.
  std::vector<TPoint> ring;
  for (int32_t k = 0; k < 64; ++k) {
    const double a = k * 6.283185307179586 / 64;
    ring.push_back(TPoint{512 + static_cast<int32_t>(1200 * std::cos(a)),
                          317 + static_cast<int32_t>(1200 * std::sin(a))});
  }
  TRect clip;
  clip.Set(0, 0, kViewW - 1, kViewH - 1);
  for (auto _ : state) {
    FillPolygon(ring.data(), ring.size(), clip, view.Surface());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kViewW * kViewH);
}
BENCHMARK(BM_FillPolygonWholeView)->Unit(benchmark::kMicrosecond);

// The anchor: every pixel of the view darkened by a plain loop.
void BM_PlainDarkenWholeView(benchmark::State& state) {
  View view;
  for (auto _ : state) {
    for (uint16_t& p : view.pixels) p = DarkenPixel555(p);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kViewW * kViewH);
}
BENCHMARK(BM_PlainDarkenWholeView)->Unit(benchmark::kMicrosecond);

void BM_DrawHundredAreas(benchmark::State& state) {
  MapSetup setup(4096);
  for (int32_t k = 0; k < 100; ++k) {
    auto* a = new CZNArea(nullptr);
    const int32_t x = 100 + (k % 10) * 90, y = 100 + (k / 10) * 80;
    if (k & 1) {
      a->SetCircle(x, y, 60 + k % 40);
    } else {
      TRect r;
      r.Set(x - 50, y - 40, x + 50, y + 40);
      a->SetRect(r);
    }
  }
  RebuildAreaList();
  CBitmap bitmap;
  bitmap.Create(kViewW, kViewH, PIXEL_TYPE_555, nullptr, 1, 0);
  TRect viewport;
  viewport.Set(0, 0, kViewW - 1, kViewH - 1);
  for (auto _ : state) {
    CMemoryDC dc(&bitmap);
    DrawAreas(&dc, viewport);
  }
}
BENCHMARK(BM_DrawHundredAreas)->Unit(benchmark::kMillisecond);

}  // namespace
