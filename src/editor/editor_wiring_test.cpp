// The editor's "delobjects" key over an explorer tree.
#include <gtest/gtest.h>

#include <memory>

#include "editor/edit_game.h"
#include "editor/explorer.h"
#include "editor/tree_browser.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

using uitest::R;

namespace {

// Counts runs of the folder's action; set to 0 before each case, so the expected numbers do not
// add up.
int g_runs = 0;

TEST(DeleteFolderKey, RunsOnlyTheSelectedDeleteAllItemsAction) {
  CUIHeadlessHost host{320, 240};
  uitest::BoxFont box;
  // The tree is a child of this dialog, and the dialog is deleted at the end while the items,
  // owned by the unique_ptrs below, are still alive.
  auto* dlg = new uitest::LogDialog(host.Desktop(), nullptr);
  dlg->SetRect(R(0, 0, 319, 239), false, false);
  // Two cells of 8 by 8 pixels: x / 8 + 1 gives 0x100 in the left one and 0x200 in the right.
  auto arrows = uitest::MakeBitmap(16, 8, [](int x, int) { return 0x100 * (x / 8 + 1); });
  auto* tree = new CUITreeBrowser(dlg, nullptr, kUiVisible);
  tree->SetRect(R(0, 0, 199, 199), false, false);
  ASSERT_EQ(tree->InitTree(&box.font, nullptr, arrows.get(), -1, 16, 8, 2), nullptr);
  auto folder = std::make_unique<CUIAdvDeleteAllBrowseable>("Notes", "notes", [](CUIAdvBrowseable*) { ++g_runs; });
  auto silent = std::make_unique<CUIAdvDeleteAllBrowseable>("Empty", "empty", nullptr);
  auto plain = std::make_unique<CUITreeBrowseable>("Plain", false);
  // The three items become siblings in the order folder, silent, plain.
  tree->InsertItem(folder.get(), nullptr, kInsertLastChild);
  tree->InsertItem(silent.get(), folder.get(), kInsertAfter);
  tree->InsertItem(plain.get(), silent.get(), kInsertAfter);
  g_runs = 0;
  struct Case {
    CUITreeBrowseable* selected;  // null: nothing selected
    CWindow* target;              // null: the tree
    bool consumed;
    int runs;
  } cases[] = {
      {nullptr, nullptr, false, 0},      // no selection
      {plain.get(), nullptr, false, 0},  // not a delete-all item
      {silent.get(), nullptr, false, 0}, // a delete-all item without action
      {folder.get(), dlg, false, 0},     // not a tree under the mouse
      {folder.get(), nullptr, true, 1},
  };
  for (const Case& c : cases) {
    g_runs = 0;
    // A null item clears the selection left by the previous case.
    tree->SelectItemOnly(c.selected ? c.selected->Node() : nullptr);
    EXPECT_EQ(DeleteExplorerFolderIn(c.target ? c.target : tree), c.consumed);
    EXPECT_EQ(g_runs, c.runs);
  }
  // The folder is still selected from the last case, so the refusal comes from the null window
  // alone.
  EXPECT_FALSE(DeleteExplorerFolderIn(nullptr));
  delete dlg;
}

}  // namespace
