/*
 * Checks the row counts, scrolling, selection, linking and button animation of the tree controls
 * under a headless host. TreeScene builds a dialog with a scroll bar and a tree, links its items
 * by hand, attaches them through Init and empties the message log. A test then calls the tree
 * directly or feeds mouse, key and time through the host, and reads the outcome from the tree, the
 * item flags, the bar or the log.
 */
#include "ui/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/scroll.h"
#include "ui/ui_test_support.h"

using uitest::LogDialog;
using uitest::R;

namespace {

// Two roots; the first has three leaves, the second two children, one of
// which has a leaf. Rows of 12 pixels, indent 10, a 3-frame button strip.
struct TreeScene {
  CUIHeadlessHost host{320, 240};
  uitest::BoxFont box;
  std::vector<std::string> log;
  LogDialog* dlg;
  std::unique_ptr<CBitmap> buttons, thumb;
  CUIScroll* vbar;
  CCommonTreeBox* tree;
  UITreeItem items[9];
  TreeScene(int height = 60) {
    dlg = new LogDialog(host.Desktop(), &log);
    dlg->SetRect(R(0, 0, 319, 239), false, false);
    // Each 8-pixel frame gets its own value: 0x100, 0x200, 0x300 from left to right.
    buttons = uitest::MakeBitmap(24, 8, [](int x, int) { return 0x100 * (x / 8 + 1); });
    thumb = uitest::MakeBitmap(10, 10, [](int, int) { return 1; });
    vbar = new CUIScroll(dlg, nullptr, kUiVisible, 9, 5);
    vbar->SetRect(R(200, 0, 209, height - 1), false, false);
    vbar->SetThumb(0, 0, thumb.get(), -1, -1, "AABBC");
    tree = new CCommonTreeBox(dlg, nullptr, kUiVisible, 5, 0);
    tree->SetRect(R(0, 0, 199, height - 1), false, false);
    const char* names[9] = {"a", "a1", "a2", "a3", "b", "b1", "b2", "b21", "c"};
    // Item 8, "c", gets a caption but no link below, so it stays free for a test to insert.
    for (int i = 0; i < 9; ++i) items[i].caption = names[i];
    auto link = [](UITreeItem* parent, std::initializer_list<UITreeItem*> kids) {
      UITreeItem* prev = nullptr;
      for (UITreeItem* k : kids) {
        k->parent = parent;
        if (prev) prev->next = k;
        else parent->firstChild = k;
        prev = k;
      }
    };
    link(&items[0], {&items[1], &items[2], &items[3]});
    link(&items[4], {&items[5], &items[6]});
    link(&items[6], {&items[7]});
    items[0].next = &items[4];
    // Set before Init, so the tree starts with b open and a and b2 closed: four rows.
    items[4].flags = kTreeExpanded;
    EXPECT_EQ(tree->Init(&box.font, &items[0], buttons.get(), -1, 12, 10, 3, 0, vbar, nullptr, 0),
              nullptr);
    host.Flush();
    // Drops the messages of the setup, so that a test finds only its own.
    log.clear();
  }
};

TEST(UITree, ExpandingAddsTheLeavesAndCollapsingTakesThemAway) {
  TreeScene s;
  EXPECT_EQ(s.tree->GetVisibleRows(), 4);  // a, b, b1, b2 (b2 collapsed)
  s.tree->ExpandItem(&s.items[0], false, true);
  EXPECT_EQ(s.tree->GetVisibleRows(), 7);
  // Rows count from 0: a, a1, a2 and a3 take 0 to 3.
  EXPECT_EQ(s.tree->RowOfItem(&s.items[4]), 4);
  s.tree->CollapseItem(&s.items[0], false, true);
  EXPECT_EQ(s.tree->GetVisibleRows(), 4);
  s.host.Flush();
  EXPECT_NE(std::find(s.log.begin(), s.log.end(),
                      "c100007 " + std::to_string(reinterpret_cast<intptr_t>(&s.items[0])) + " 0"),
            s.log.end());
}

TEST(UITree, TopRowPastTheEndKeepsTheLastPageFull) {
  TreeScene s(36);  // 3 rows in view
  s.tree->ExpandItem(&s.items[0], false, true);
  s.tree->SetTopRow(100, 0, true);
  // The limit is one row past the exact fit of 7 - 3 = 4. Row 5, counted from 0, is b1.
  EXPECT_EQ(s.tree->GetTopRow(), 7 - 3 + 1);
  EXPECT_EQ(s.tree->GetTopItem(), &s.items[5]);
  EXPECT_EQ(s.vbar->GetPos(), 5);
}

TEST(UITree, UnlinkingTheSelectedItemsParentClearsTheSelection) {
  TreeScene s;
  s.tree->ExpandItem(&s.items[6], false, true);
  s.tree->SelectItem(&s.items[7]);
  EXPECT_EQ(s.tree->GetSelected(), &s.items[7]);
  const int32_t before = s.tree->GetVisibleRows();
  EXPECT_EQ(s.tree->UnlinkItem(&s.items[6]), nullptr);
  EXPECT_EQ(s.tree->GetSelected(), nullptr);
  // Two rows go, b2 and its open child b21, which was the selected item.
  EXPECT_EQ(s.tree->GetVisibleRows(), before - 2);
  EXPECT_EQ(s.tree->UnlinkItem(&s.items[6]), ERR_UNKNOWN);
  EXPECT_EQ(s.tree->LinkItem(&s.items[8], &s.items[4], kTreeLinkAfter), nullptr);
  EXPECT_EQ(s.tree->GetVisibleRows(), before - 2 + 1);
  // The reference b2 is already out of the tree, and 0x1234 is none of the three link codes.
  EXPECT_EQ(s.tree->LinkItem(&s.items[8], &s.items[6], 0x1234), ERR_UNKNOWN);
}

TEST(UITree, AButtonClickExpandsAfterTheLastFrame) {
  TreeScene s;
  s.tree->SetAnimationTime(300);
  // Row 1 holds "a" with its button centred in the 10-pixel indent cell.
  s.host.LDown(5, 6);
  EXPECT_TRUE(s.tree->Animating());
  EXPECT_EQ(s.tree->GetVisibleRows(), 4);  // not yet
  s.host.Advance(50);  // frames every 100 ms: the last one at 100
  EXPECT_EQ(s.tree->GetVisibleRows(), 4);
  // 50 + 60 = 110 ms passes the last frame at 100, and only then do the three leaves add their
  // rows.
  s.host.Advance(60);
  EXPECT_FALSE(s.tree->Animating());
  EXPECT_EQ(s.tree->GetVisibleRows(), 7);
  s.host.LUp(5, 6);
  s.host.LDown(5, 12 + 6);  // a leaf row: no button, nothing happens
  EXPECT_FALSE(s.tree->Animating());
}

TEST(UITree, AnAnimationWhoseItemLeftTheTreeEnds) {
  TreeScene s;
  s.tree->SetAnimationTime(300);
  s.host.LDown(5, 6);
  EXPECT_TRUE(s.tree->Animating());
  // Unlinked in mid-animation: the next tick finds its item gone and must stop without setting the
  // expanded flag.
  s.tree->UnlinkItem(&s.items[0]);
  s.host.Advance(1000);
  EXPECT_FALSE(s.tree->Animating());
  EXPECT_EQ(s.items[0].flags & kTreeExpanded, 0u);
}

TEST(UITree, DownScrollsWithoutChangingTheSelection) {
  TreeScene s(36);
  s.tree->ExpandItem(&s.items[0], false, true);
  s.tree->SelectItem(&s.items[1]);
  s.host.Desktop()->SetFocus(s.tree);
  // Seven rows with three in view leave room to scroll, so the top moves from 0 to 1.
  s.host.KeyDown(40);
  EXPECT_EQ(s.tree->GetTopRow(), 1);
  EXPECT_EQ(s.tree->GetSelected(), &s.items[1]);
}

TEST(UITree, AttachWithoutImageFails) {
  CUIHeadlessHost host(64, 48);
  auto* t = new CUITree(host.Desktop(), nullptr, kUiVisible, 1, 0);
  UITreeItem root;
  EXPECT_EQ(t->Attach(&root, nullptr, -1, 12, 10, 3, 0, nullptr, nullptr, 0), ERR_UNKNOWN);
  // EXPECT_EQ on C strings compares pointers, while this compares the text, inner quotes included.
  EXPECT_STREQ(ERR_UNKNOWN, "\"Unknown error\"");
}

}  // namespace
