// The map view's per-frame bookkeeping: marking 500 sprite-sized rectangles
// dirty and taking the dirty rectangles out (goal: 50 us or less), and
// re-sorting 500 draw items after they moved (goal: 50 us or less).
// The view with what stands on the map: a full 1024 x 768 frame of 500
// two-layer object visuals, 100 decorations and the health bars drawn
// through CZNView::Draw (goal: 4 ms or less on one core); PickObjectAt over
// 500 visuals on a hit (goal: 50 us); a streaming step of a 16384 map with
// 5000 objects (goal: 0.3 ms); RebuildPassability of a whole 16384 map
// (goal: 0.5 s).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/view/draw_item.h"
#include "game/view/view.h"
#include "game/view/visible.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/zn_grid.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/object_visuals.h"
#include "game/view/passability.h"
#include "game/view/visual_owner.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "sprites/rle_block.h"
#include "sprites/zn_image.h"

namespace {

class BenchVisible : public CZNVisible {
 public:
  void Draw(CDC*, CZNDrawItem*) override {}
  CZNDrawItem item;
};

std::vector<TRect> SpriteRects(int32_t count) {
  std::vector<TRect> rects;
  uint32_t seed = 5;
  for (int32_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int32_t x = int32_t((seed >> 8) % 1000), y = int32_t((seed >> 18) % 600);
    rects.push_back(TRect{x, y, x + 47, y + 63});
  }
  return rects;
}

void BM_MarkAndTakeDirtyRects(benchmark::State& state) {
  ZBinTable table;
  table.startDepths = {0};
  table.sortFlags = {1};
  g_zbinTable = new ZBinTable(table);
  auto view = std::make_unique<CZNView>();
  view->SetScrollBoundsFromRect(TRect{0, 0, 4095, 4095});
  view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  const std::vector<TRect> rects = SpriteRects(500);
  std::vector<TRect> out(512);
  for (auto _ : state) {
    for (const TRect& r : rects) view->InvalidateRect(r);
    benchmark::DoNotOptimize(view->GetDirtyRects(out.data(), 512));
  }
  state.SetItemsProcessed(state.iterations() * 500);
}

void BM_ResortMovedItems(benchmark::State& state) {
  ZBinSet bins;
  ZBinTable table;
  table.startDepths = {0, 1000};
  table.sortFlags = {1, 0};
  bins.CopyFrom(table);
  std::vector<std::unique_ptr<BenchVisible>> items;
  const std::vector<TRect> rects = SpriteRects(500);
  for (const TRect& r : rects) {
    items.push_back(std::make_unique<BenchVisible>());
    items.back()->SetPosition(r.left, r.top);
    items.back()->item.Insert(&bins, items.back().get(), 100, 0);
  }
  int32_t step = 0;
  for (auto _ : state) {
    // Every item walks a few pixels, as units do between frames.
    step ^= 1;
    for (auto& v : items) {
      v->item.y += step ? 3 : -3;
      v->item.x += step ? -2 : 2;
      v->item.Resort();
    }
  }
  state.SetItemsProcessed(state.iterations() * 500);
}

// --- The view with visuals ------------------------------------------------

CZNRLEImage* Sprite(int32_t w, int32_t h, uint32_t colour) {
  CBitmap b;
  b.Create(static_cast<int16_t>(w), static_cast<int16_t>(h), PIXEL_TYPE_555, nullptr, 1, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t dx = x - w / 2, dy = y - h / 2;
      const bool inside = dx * dx * 4 * h * h + dy * dy * 4 * w * w < w * w * h * h;
      b.SetPixel(x, y, inside ? colour + uint32_t((x ^ y) & 7) : 0x7C1F);
    }
  auto* image = new CZNRLEImage;
  CBitmap* sources[] = {&b};
  image->CreateFromBitmaps(sources, 1, 1, 1, ZN_KIND_HICOLOR);
  return image;
}

// A body and a shadow layer, as units have.
std::unique_ptr<CZNEntity> TwoLayerEntity() {
  auto e = std::make_unique<CZNEntity>();
  e->images[0] = Sprite(48, 64, 0x0210);
  e->images[1] = Sprite(40, 16, 0x0000);
  e->imageCount = 2;
  e->variations = 1;
  e->layerCount = 2;
  e->layers[0] = TZNEntityLayer{{}, 0, 100, -24, -60, 0, 0, 100};
  e->layers[1] = TZNEntityLayer{{}, 1, 90, -20, -8, 0, 0, 100};
  e->stateCount = 1;
  e->Finish("bench.ent.xml");
  return e;
}

class BenchOwner : public MapSlotObj, public CZNVisualOwner {
 public:
  BenchOwner(CZNEntity* e, int32_t px, int32_t py) : entity(e) {
    dwFlags = kMapObjUnit;
    SetPos(px, py);
  }
  CZNVisualOwner* AsVisualOwner() override { return this; }
  MapSlotObj* GetSlotObj() override { return this; }
  CZNEntity* GetEntity() const override { return entity; }
  TPoint GetSmoothPos() const override { return GetPos(); }
  void UpdateVisual() override {
    if (auto* v = dynamic_cast<CZNVisibleObj*>(visual)) {
      const TPoint s = MapToScreen(GetPos());
      v->SetAnim(0, 0, &s);
      v->SetBar(0x03E0, 20, -70);
    }
  }
  void SetPosFromView() override {
    if (visual || !entity) return;
    auto* v = new CZNVisibleObj(this);
    v->Start();
  }
  int32_t GetClassRadius() override { return 16; }
  int32_t GetSelectionRadius() override { return 20; }
  int32_t GetHidesUnits() override { return 0; }
  bool IsUnit() override { return true; }
  CZNEntity* entity;
};

struct ViewScene {
  ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  std::unique_ptr<CZNEntity> unit = TwoLayerEntity();
  std::unique_ptr<CZNEntity> tree = TwoLayerEntity();
  std::vector<std::unique_ptr<BenchOwner>> owners;
  CZNMap* map = nullptr;
  CZNView* view = nullptr;

  ViewScene(uint32_t mapSize, int32_t objects, bool withEntity) {
    InstallRleBlitters();
    InstallRleBlendBlitters();
    ResetHandles();
    SetGameThreadManagers(&sync, &local, &real);
    map = new CZNMap(mapSize, mapSize);
    SetCurrentMap(map);
    ZBinTable table;
    table.startDepths = {0};
    table.sortFlags = {1};
    g_zbinTable = new ZBinTable(table);
    g_decorTypes.entities[1] = tree.get();
    uint32_t seed = 11;
    for (int32_t i = 0; i < objects; ++i) {
      seed = seed * 1103515245u + 12345u;
      const int32_t x = 64 + int32_t((seed >> 4) % (mapSize - 128));
      seed = seed * 1103515245u + 12345u;
      const int32_t y = 64 + int32_t((seed >> 4) % (mapSize - 128));
      owners.push_back(std::make_unique<BenchOwner>(withEntity ? unit.get() : nullptr, x, y));
    }
    view = new CZNView;
  }
  ~ViewScene() {
    DestroyMapView();
    owners.clear();
    g_decorTypes.entities[1] = nullptr;
    SetCurrentMap(nullptr);
    map->KillAllThreads();
    delete map;
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  }
};

void BM_FullFrameWithVisuals(benchmark::State& state) {
  // 500 units within the first screen, 100 decorations among them.
  ViewScene scene(4096, 0, true);
  uint32_t seed = 3;
  for (int32_t i = 0; i < 500; ++i) {
    seed = seed * 1103515245u + 12345u;
    scene.owners.push_back(std::make_unique<BenchOwner>(scene.unit.get(), 40 + int32_t((seed >> 4) % 980),
                                                        100 + int32_t((seed >> 14) % 980)));
  }
  for (int32_t i = 0; i < 100; ++i) scene.map->decor.SetAt(64 * (i % 16), 128 + 64 * (i / 16), 1);
  scene.view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  scene.view->CreateLayers();
  g_healthBarMode = 1;
  CBitmap frame;
  frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0);
  std::vector<CZNDrawItem*> items;
  const TRect all{0, 0, 1023, 767};
  for (auto _ : state) {
    CMemoryDC dc(&frame);
    scene.view->CollectDrawItems(&items, true);
    scene.view->Draw(&dc, all, items.data(), static_cast<int32_t>(items.size()));
  }
  g_healthBarMode = 0;
  state.SetItemsProcessed(state.iterations());
}

void BM_PickObjectAt(benchmark::State& state) {
  ViewScene scene(4096, 0, true);
  uint32_t seed = 9;
  for (int32_t i = 0; i < 500; ++i) {
    seed = seed * 1103515245u + 12345u;
    scene.owners.push_back(std::make_unique<BenchOwner>(scene.unit.get(), 40 + int32_t((seed >> 4) % 980),
                                                        100 + int32_t((seed >> 14) % 980)));
  }
  scene.view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  const TPoint at = MapToScreen(scene.owners[250]->GetPos());
  const TPoint hit{at.x, at.y - 30};
  for (auto _ : state) benchmark::DoNotOptimize(scene.view->PickObjectAt(hit, nullptr, nullptr));
  state.SetItemsProcessed(state.iterations());
}

void BM_StreamingStep(benchmark::State& state) {
  ViewScene scene(16384, 5000, true);
  scene.view->SetViewport(TRect{4000, 3000, 5023, 3767}, nullptr);
  // The streaming of a 64-pixel scroll alone (the terrain cache's strip is
  // the scroll frame's business).
  const TRect a{4000, 3000, 5023, 3767}, b{4064, 3000, 5087, 3767};
  int32_t step = 0;
  for (auto _ : state) {
    step ^= 1;
    scene.view->UpdateVisualsForViewport(step ? a : b, step ? b : a);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RebuildPassability16384(benchmark::State& state) {
  ViewScene scene(16384, 0, false);
  for (int32_t i = 0; i < 4000; ++i) scene.map->decor.SetAt(64 * (i % 250), 64 * (i / 16), 1);
  scene.tree->footprint = new ZNGrid16x1(2048, 2048);
  scene.tree->footprint->SetAt(1008, 1024, 1);
  for (auto _ : state) RebuildPassability(0, 0, 16383, 16383);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FullFrameWithVisuals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickObjectAt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamingStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildPassability16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkAndTakeDirtyRects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResortMovedItems)->Unit(benchmark::kMicrosecond);
