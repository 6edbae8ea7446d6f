/*
 * Drives a CUISList and its CUIScroll on a headless host and checks layout, selection, hover and
 * scrolling. A test builds a ListScene, acts through direct calls or simulated keys, clicks and
 * wheel turns, then compares indexes and the bar's numbers with values that follow from the item
 * size. List and bar are tied by their ids, 5 and 9. Where notifications matter, the host is
 * flushed before the dialog's log is read.
 */
#include "ui/list.h"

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

struct ListScene {
  CUIHeadlessHost host{320, 240};
  uitest::BoxFont box;
  std::vector<std::string> log;
  LogDialog* dlg;
  CUIScroll* bar;
  std::unique_ptr<CBitmap> thumb;
  CUISList* list;
  // A column list 100 high (items 30 x 12, spacing 2) with a scroll bar.
  ListScene(uint32_t style, int width, int items) {
    dlg = new LogDialog(host.Desktop(), &log);
    dlg->SetRect(R(0, 0, 319, 239), false, false);
    thumb = uitest::MakeBitmap(10, 10, [](int, int) { return 1; });
    bar = new CUIScroll(dlg, nullptr, kUiVisible | kScrollVertical, 9, 5);
    bar->SetRect(R(200, 0, 209, 99), false, false);
    // The bar is vertical, so the thumb's length is the bitmap's height of 10 and the track runs
    // from 0 to 99 - 10 + 1 = 90.
    bar->SetThumb(0, 0, thumb.get(), -1, -1, "AABBC");
    list = new CUISList(dlg, nullptr, kUiVisible | kListTextOnly | style, 5, 0, 9, 30, 12);
    list->SetRect(R(10, 0, 10 + width - 1, 99), false, false);
    list->SetFonts(&box.font, nullptr);
    for (int i = 0; i < items; ++i) list->InsertItem("x", nullptr, 0, 0, uint32_t(i), false);
    dlg->OnCreate();
    host.Flush();
    // Drops what creation logged, so that a test finds only the notifications it caused itself.
    log.clear();
  }
  int Count(const std::string& prefix) {
    return int(std::count_if(log.begin(), log.end(),
                             [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
  }
};

TEST(UIList, ColumnsOfSevenAndTheirScrollRange) {
  ListScene s(0, 32, 20);
  // An item takes 12 + 2 = 14 pixels, so a height of 100 holds 7 whole ones.
  EXPECT_EQ(s.list->GetItemsPerLine(), 7);
  EXPECT_EQ(s.bar->GetMin(), 0);
  EXPECT_EQ(s.bar->GetMax(), 19);
  EXPECT_EQ(s.bar->GetPage(), 7);
  EXPECT_EQ(s.bar->GetLine(), 7);
  EXPECT_EQ(s.list->GetVisibleCount(), 7u);
  // Item 9 is in the second column, items 7 to 13, so the top snaps back to 7.
  EXPECT_EQ(s.list->SetTopIndex(9, true, true, true), nullptr);
  EXPECT_EQ(s.list->GetTopIndex(), 7u);
}

TEST(UIList, TightScrollEndsWithAFullPage) {
  ListScene s(kListTightScroll, 95, 20);
  EXPECT_EQ(s.list->Page(), 21);
  // 6 is the 20 items less the 14 visible ones.
  EXPECT_EQ(s.bar->GetMax(), 6);
  EXPECT_EQ(s.list->GetVisibleCount(), 14u);  // the third column would pass the edge
}

TEST(UIList, RowsWithSinglePassLeftAndRightOn) {
  ListScene s(kListRows | kListSingle, 100, 5);
  s.host.Desktop()->SetFocus(s.list);
  s.list->SetCurrent(2, false, false);
  s.host.KeyDown(37);
  s.host.KeyDown(39);
  EXPECT_EQ(s.list->GetCurrent(), 2);
  // 40 is the down arrow; it moves the current item and selects it too.
  s.host.KeyDown(40);
  EXPECT_EQ(s.list->GetCurrent(), 3);
  EXPECT_TRUE(s.list->IsSelected(3));
}

TEST(UIList, MultiSelectionByCtrlClick) {
  ListScene s(kListRows | kListSingle | kListMultiSel, 100, 5);
  // Rows 14 pixels apart from y 1.
  s.host.LDown(20, 1 + 5);
  s.host.LUp(20, 1 + 5);
  s.host.Hold(17, true);
  s.host.LDown(20, 1 + 14 * 2 + 5);
  s.host.LUp(20, 1 + 14 * 2 + 5);
  s.host.Hold(17, false);
  EXPECT_TRUE(s.list->IsSelected(0));
  EXPECT_TRUE(s.list->IsSelected(2));
  // Delivers and drops the first two clicks' notifications; otherwise the searches below could
  // find those.
  s.host.Flush();
  s.log.clear();
  s.host.LDown(20, 1 + 14 + 5);  // a plain click leaves only it selected
  s.host.LUp(20, 1 + 14 + 5);
  s.host.Flush();
  EXPECT_FALSE(s.list->IsSelected(0));
  EXPECT_TRUE(s.list->IsSelected(1));
  EXPECT_FALSE(s.list->IsSelected(2));
  // Log entries start with the code in hexadecimal: e is 14, f is 15 with the clicked index 1.
  auto selection = std::find(s.log.begin(), s.log.end(), "e 0 0");
  auto click = std::find(s.log.begin(), s.log.end(), "f 1 0");
  ASSERT_NE(selection, s.log.end());
  ASSERT_NE(click, s.log.end());
  EXPECT_LT(selection, click);  // 14 before 15
  EXPECT_EQ(s.host.Desktop()->GetFocus(), s.list);
}

TEST(UIList, DeletingFromTheHoverItemClearsIt) {
  ListScene s(kListRows | kListSingle, 100, 6);
  s.host.Move(20, 1 + 14 * 3 + 5);
  EXPECT_EQ(s.list->GetHover(), 3);
  // Asks for 10 items where only 3 to 5 exist; the count is cut to those.
  s.list->DeleteItems(3, 10, true);
  EXPECT_EQ(s.list->GetCount(), 3u);
  EXPECT_EQ(s.list->GetHover(), -1);
}

TEST(UIList, RecordsGrowInSteps) {
  ListScene s(0, 32, 32);
  EXPECT_EQ(s.list->GetCapacity(), 32u);
  // The 33rd item no longer fits in 32 records; inserted at index 0, it moves the old first item
  // to 1.
  s.list->InsertItem("y", nullptr, 7, 8, 0, true);
  EXPECT_EQ(s.list->GetCapacity(), 64u);
  EXPECT_EQ(s.list->GetItem(0)->userData, 7u);
  EXPECT_EQ(s.list->GetItem(1)->parameter, 0u);
}

TEST(UIList, WheelAndScrollBarMoveTheTop) {
  ListScene s(kListRows | kListSingle, 100, 30);
  s.host.Desktop()->SetFocus(s.list);
  s.host.Wheel(20, 20, -5);
  EXPECT_EQ(s.list->GetTopIndex(), 5u);
  EXPECT_EQ(s.bar->GetPos(), 5);
  s.list->EnsureVisible(20, true, true);
  EXPECT_LE(s.list->GetTopIndex(), 20u);
  EXPECT_GT(s.list->GetTopIndex() + s.list->GetVisibleCount(), 20u);
}

}  // namespace
