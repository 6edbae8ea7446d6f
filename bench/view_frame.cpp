// The map view's per-frame bookkeeping: marking 500 sprite-sized rectangles
// dirty and taking the dirty rectangles out (goal: 50 us or less), and
// re-sorting 500 draw items after they moved (goal: 50 us or less).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/view/draw_item.h"
#include "game/view/view.h"
#include "game/view/visible.h"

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

}  // namespace

BENCHMARK(BM_MarkAndTakeDirtyRects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResortMovedItems)->Unit(benchmark::kMicrosecond);
