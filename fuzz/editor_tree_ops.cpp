// Fuzz entry: arbitrary sequences of tree operations (insertions in every
// mode, removals, selections, expanding and collapsing, sorting, item
// paths) on a tree browser of items that open panels. After every step
// each item shown in the tree has that tree as its browser, a removed item
// has none, only the selected item has a panel open, and the path of every
// shown item finds that item again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <strings.h>
#include <vector>

#include "editor/tree_browser.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"

namespace {

class PanelCounter : public CUITreeBrowseable {
 public:
  explicit PanelCounter(const char* caption) : CUITreeBrowseable(caption, false) {}
  void OpenPanel() override {
    if (open) std::abort();  // opened twice without a close
    open = true;
  }
  void ClosePanel() override { open = false; }
  bool open = false;
};

int Compare(UITreeItem* a, UITreeItem* b) { return strcasecmp(a->caption, b->caption); }

void Walk(CUITreeBrowser* tree, UITreeItem* node, std::vector<UITreeItem*>* out) {
  for (; node; node = node->next) {
    out->push_back(node);
    Walk(tree, node->firstChild, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  static const char* const kNames[] = {"alpha", "Beta", "gamma", "delta", "Epsilon", "zeta", "eta", "theta"};
  CUIHeadlessHost host(320, 240);
  auto* dlg = new CUITemplateDlg(host.Desktop());
  auto arrows = std::make_unique<CBitmap>();
  if (arrows->Create(18, 9, PIXEL_TYPE_555, nullptr, 1, 0)) std::abort();
  auto* tree = new CUITreeBrowser(dlg, nullptr, kUiVisible);
  tree->SetRect({0, 0, 199, 199}, false, false);
  tree->InitTree(nullptr, nullptr, arrows.get(), -1, 16, 8, 2);
  std::vector<std::unique_ptr<PanelCounter>> items;
  for (int i = 0; i < 12; ++i) items.push_back(std::make_unique<PanelCounter>(kNames[i % 8]));
  for (size_t n = 0; n + 1 < size; n += 2) {
    const uint8_t op = data[n] % 7;
    PanelCounter* a = items[data[n + 1] % items.size()].get();
    PanelCounter* b = items[(data[n + 1] / 12) % items.size()].get();
    const bool aShown = tree->IsInTree(a->Node()), bShown = tree->IsInTree(b->Node());
    switch (op) {
      case 0:
      case 1:
        // Only items out of the tree, and not inside a subtree taken out
        // with its parent, go in, next to or under one in it.
        if (!aShown && !a->Node()->parent && (bShown || !tree->GetRootItem()))
          tree->InsertItem(a, b, data[n] / 7 % 4);
        break;
      case 2:
        tree->RemoveItem(a);
        break;
      case 3:
        if (aShown) tree->SelectItem(a->Node());
        break;
      case 4:
        if (aShown) {
          if (a->Node()->flags & kTreeExpanded) tree->CollapseItem(a->Node(), false, false);
          else tree->ExpandItem(a->Node(), false, false);
        }
        break;
      case 5:
        if (aShown) tree->SortChildren(a->Node(), Compare, data[n] & 1);
        break;
      default:
        tree->RemoveItem(b);
        break;
    }
    std::vector<UITreeItem*> shown;
    Walk(tree, tree->GetRoots(), &shown);
    for (auto& item : items) {
      const bool inTree = std::find(shown.begin(), shown.end(), item->Node()) != shown.end();
      // A removed item leaves the tree; its children keep their browser.
      if (inTree && item->GetBrowser() != tree) std::abort();
      if (!inTree && item->GetBrowser() && !item->Node()->parent) std::abort();
      if (item->open && tree->GetSelectedItem() != item.get()) std::abort();
    }
    for (UITreeItem* node : shown) {
      int32_t path[64];
      int32_t* cursor = path;
      CBrowseable* item = CUITreeBrowseable::FromNode(node);
      tree->GetItemPath(&cursor, item);
      if (cursor == path || cursor[-1] != 0 || tree->FindItemByPath(path, false) != item) std::abort();
      if (!node->parent && item->GetParent()) std::abort();
    }
  }
  delete dlg;
  return 0;
}
