// The icon rows of the upper bar: one paint of a 508-pixel row of 30 icons
// (32 x 32, transparent corner) with their bars, overlay frames and
// numbers, the icons overlapping; anchored against blitting the same 30
// icons side by side without clipping, bars or numbers. Reported only.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/hud/queue_row.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"

namespace {

std::unique_ptr<CBitmap> Solid(int16_t w, int16_t h, uint16_t colour) {
  auto b = std::make_unique<CBitmap>();
  b->Create(w, h, PIXEL_TYPE_555, nullptr, 1, 0);
  for (int16_t y = 0; y < h; ++y)
    for (int16_t x = 0; x < w; ++x) b->SetPixel(x, y, (x + y) == 0 ? 0x7C1F : colour + uint16_t(x ^ y));
  return b;
}

struct Row {
  Row() {
    icon = Solid(32, 32, 0x0210);
    frame = Solid(40, 40, 0x4210);
    gradient = Solid(16, 6, 0x03E0);
    row = new CZNUIQueueVisualization(host.Desktop(), nullptr, kUiVisible, 1);
    row->SetRect(TShortRect{500, 4, 1007, 75}, false, false);
    row->relationMask = kHudShowAll;
    row->iconWidth = 40;
    row->iconHeight = 40;
    row->minSpacing = -30;
    row->maxSpacing = 4;
    row->healthWidth = 32;
    row->iconY = 4;
    row->healthBarY = 42;
    row->numberY = 50;
    row->SetGradient(gradient.get());
    for (int32_t i = 0; i < 30; ++i) {
      QueueVisualizationItem item;
      item.icon = icon.get();
      item.transparent = 1;
      item.overlay = frame.get();
      item.value = i * 7;
      item.maximum = 200;
      row->AddItem(item);
    }
    surface.Create(1024, 80, PIXEL_TYPE_555, nullptr, 1, 0);
    dc = std::make_unique<CMemoryDC>(&surface);
  }
  ~Row() {
    dc.reset();
    row->SetGradient(nullptr);
  }
  std::unique_ptr<CBitmap> icon, frame, gradient;
  CUIHeadlessHost host{1024, 80};
  CZNUIQueueVisualization* row = nullptr;
  CBitmap surface;
  std::unique_ptr<CMemoryDC> dc;
};

void BM_IconRowPaint30(benchmark::State& state) {
  Row r;
  const TShortRect all{0, 0, 1023, 79};
  for (auto _ : state) r.row->Paint(r.dc.get(), all);
  state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(BM_IconRowPaint30);

// The anchor: the same icons blitted whole, side by side.
void BM_ThirtyIconBlits(benchmark::State& state) {
  Row r;
  for (auto _ : state)
    for (int32_t i = 0; i < 30; ++i) r.dc->Blit(r.icon.get(), 500 + i * 16, 8, 32, 32, 0, 0, 0x7C1F, nullptr);
  state.SetItemsProcessed(state.iterations() * 30);
}
BENCHMARK(BM_ThirtyIconBlits);

}  // namespace
