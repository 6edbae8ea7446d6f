// The explorer's tree and panels without a game: sorting 2000 children of
// one item by caption (goal at most 5 ms) and one apply tick of 20 open
// panels, each with an edit and two change texts waiting (goal at most
// 1 ms for all 20).
#include <benchmark/benchmark.h>

#include <memory>
#include <strings.h>
#include <string>
#include <vector>

#include "editor/explorer.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"

namespace {

class QuietPanel : public CUIAdvPropertyPanel {
 public:
  QuietPanel(CWindow* parent, CBrowseable* owner) : CUIAdvPropertyPanel(parent, owner, 500) {}
  void OnChange(const std::string& text) override { heard += text.size(); }
  size_t heard = 0;
};

int CompareNoCase(UITreeItem* a, UITreeItem* b) { return strcasecmp(a->caption, b->caption); }

void BM_SortChildren(benchmark::State& state) {
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  CBitmap arrows;
  arrows.Create(18, 9, PIXEL_TYPE_555, nullptr, 1, 0);
  auto* tree = new CUITreeBrowser(dlg, nullptr, kUiVisible);
  tree->SetRect({0, 0, 299, 399}, false, false);
  CUITreeBrowseable root("root", false);
  tree->InitTree(nullptr, root.Node(), &arrows, -1, 18, 11, 2);
  std::vector<std::unique_ptr<CUITreeBrowseable>> children;
  uint32_t seed = 12345;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 1103515245u + 12345u;
    children.push_back(std::make_unique<CUITreeBrowseable>(("Item " + std::to_string(seed % 100000)).c_str(), false));
    tree->InsertItem(children.back().get(), &root, kInsertLastChild);
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Reverse the order so that every pass sorts the same work.
    tree->SortChildren(root.Node(), [](UITreeItem* a, UITreeItem* b) { return -CompareNoCase(a, b); }, true);
    state.ResumeTiming();
    SortExplorerItemChildren(&root, true);
  }
  delete dlg;
}
BENCHMARK(BM_SortChildren)->Unit(benchmark::kMillisecond);

void BM_ApplyTick20Panels(benchmark::State& state) {
  CUIHeadlessHost host(640, 480);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  CUIAdvBrowseable owner("o", "", nullptr, true);
  std::vector<QuietPanel*> panels;
  for (int i = 0; i < 20; ++i) panels.push_back(new QuietPanel(dlg, &owner));
  for (auto _ : state) {
    state.PauseTiming();
    for (QuietPanel* p : panels) {
      p->NotifyChange("GameProps");
      p->NotifyChange(std::to_string(reinterpret_cast<uintptr_t>(p) & 0xFFFF));
    }
    state.ResumeTiming();
    for (QuietPanel* p : panels) p->ApplyNow();
  }
  delete dlg;
}
BENCHMARK(BM_ApplyTick20Panels)->Unit(benchmark::kMicrosecond);

}  // namespace
