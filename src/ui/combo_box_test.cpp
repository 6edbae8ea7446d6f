/*
 * Runs a five-item combo box on a headless desktop and checks its layout, opening and closing,
 * keyboard and mouse selection and its report to the target. Each test builds a ComboScene, which
 * assembles the parts from generated bitmaps, and then acts through the host or calls the combo
 * box directly. Posted reports reach the log only after a Flush, while the open state and
 * selection can be checked at once.
 */
#include "ui/combo_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/scroll.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

using uitest::LogDialog;
using uitest::R;

namespace {

struct ComboScene {
  CUIHeadlessHost host{320, 240};
  uitest::BoxFont box;
  std::vector<std::string> log;
  LogDialog* dlg;
  std::unique_ptr<CBitmap> button, arrow, thumb, back;
  CUIComboBox* combo;
  ComboScene(uint32_t style, int top) {
    dlg = new LogDialog(host.Desktop(), &log);
    dlg->SetRect(R(0, 0, 319, 239), false, false);
    // Three frames of 16 x 16. Pixel (0, 0) supplies the transparent colour, so only the first
    // column of the first frame is see-through.
    button = uitest::MakeBitmap(48, 16, [](int x, int) { return x == 0 ? 0x7C1F : 0x0200; });
    arrow = uitest::MakeBitmap(30, 10, [](int, int) { return 0x0300; });
    thumb = uitest::MakeBitmap(30, 10, [](int, int) { return 0x0400; });
    back = uitest::MakeBitmap(10, 30, [](int, int) { return 0x0010; });
    combo = new CUIComboBox(dlg);
    combo->SetId(77);
    combo->ModifyStyle(style, 0, false);
    // The full open size, 100 high; it has to be set before BuildParts, which reads the drop
    // height from it and then cuts the rect to the edit row.
    combo->SetRect(R(10, top, 129, top + 99), false, false);
    UIComboLook look;
    look.font = &box.font;
    look.button = button.get();
    look.scrollUp = arrow.get();
    look.scrollDown = arrow.get();
    look.thumb = thumb.get();
    look.scrollBack = back.get();
    look.text = 0xFFFFFF;
    EXPECT_EQ(combo->BuildParts(look), nullptr);
    for (const char* t : {"one", "two", "three", "four", "five"})
      combo->GetList()->InsertItem(t, nullptr, 0, 0, 100, true);
    dlg->OnCreate();
    host.Flush();
    // Drops what building and creation logged, so a test sees only its own messages.
    log.clear();
  }
  std::string Edit() { return combo->GetEdit()->GetTextUtf8(); }
};

TEST(UIComboBox, BuildsItsEditRowAndDropsDown) {
  ComboScene s(0, 10);
  EXPECT_EQ(s.combo->Rect().bottom, 10 + 16 + 4 - 1);  // the edit row
  EXPECT_EQ(s.combo->GetDropDown()->Rect().bottom, s.combo->Rect().bottom);
  // The button covers x 114 to 129 and y 12 to 27, so this point hits it. The release that follows
  // must leave the list open.
  s.host.LDown(125, 15);  // the drop button
  s.host.LUp(125, 15);
  EXPECT_TRUE(s.combo->IsDropped());
  EXPECT_EQ(s.combo->GetDropDown()->Parent(), s.host.Desktop());
  EXPECT_EQ(s.combo->GetDropDown()->Rect().bottom, 10 + 99);
  EXPECT_EQ(s.host.Desktop()->GetModalWindow(), s.combo->GetDropDown());
}

TEST(UIComboBox, AutoSizeNearTheBottomShowsAtLeastTwo) {
  // With top 200 the edit row ends at 219, leaving 20 pixels above the desktop's bottom 239: too
  // few for five rows, so the minimum of two applies.
  ComboScene s(kComboAutoSize, 200);
  s.combo->SetDropped(true);
  const int32_t area = s.combo->GetDropHeight() - (s.combo->Rect().bottom - s.combo->Rect().top + 1);
  const int32_t pitch = s.combo->GetList()->GetItemHeight() + 2;
  EXPECT_GE(area / pitch, 2);
  EXPECT_LT(area / pitch, 5);
  EXPECT_GE(s.combo->GetList()->GetVisibleCount(), 2u);
}

TEST(UIComboBox, EscClosesUnchangedAndEnterTakesTheHighlight) {
  ComboScene s(0, 10);
  s.combo->SetCurSel(1, false);
  EXPECT_EQ(s.Edit(), "two");
  s.combo->SetDropped(true);
  // Moves only the highlight; the committed selection stays at 1, which Esc must keep.
  s.combo->GetList()->SetCurrent(3, false, false);
  s.host.KeyDown(27);
  // Esc closes on the key release, whereas Enter further down works on the press alone.
  s.host.KeyUp(27);
  EXPECT_FALSE(s.combo->IsDropped());
  EXPECT_EQ(s.combo->GetCurSel(), 1);
  s.combo->SetDropped(true);
  EXPECT_EQ(s.host.Desktop()->GetFocus(), s.combo->GetList());
  s.combo->GetList()->SetCurrent(3, false, false);
  s.host.KeyDown(13);
  s.host.Flush();
  EXPECT_FALSE(s.combo->IsDropped());
  EXPECT_EQ(s.combo->GetCurSel(), 3);
  EXPECT_EQ(s.Edit(), "four");
  // The code in hexadecimal, then the index 3 and an unused 0.
  EXPECT_NE(std::find(s.log.begin(), s.log.end(), "1a000004 3 0"), s.log.end());
}

TEST(UIComboBox, SelectionBeyondTheItemsEmptiesTheEdit) {
  ComboScene s(0, 10);
  // Starts from a valid selection so that the out-of-range 9 has something to clear.
  s.combo->SetCurSel(2, false);
  s.combo->SetCurSel(9, true);
  EXPECT_EQ(s.combo->GetCurSel(), -1);
  EXPECT_EQ(s.Edit(), "");
  EXPECT_EQ(s.combo->GetList()->GetFirstSelected(), -1);
}

TEST(UIComboBox, ClickingAnItemSelectsIt) {
  ComboScene s(0, 10);
  s.combo->SetDropped(true);
  TShortRect item;
  ASSERT_EQ(s.combo->GetList()->GetItemRect(2, &item), nullptr);
  // The release takes the list's current item, so the pointer first moves onto item 2 as a user's
  // would.
  s.host.Move(item.left + 5, item.top + 3);
  s.host.LDown(item.left + 5, item.top + 3);
  s.host.LUp(item.left + 5, item.top + 3);
  // No Flush is needed: the release selects and closes within LUp.
  EXPECT_FALSE(s.combo->IsDropped());
  EXPECT_EQ(s.combo->GetCurSel(), 2);
  EXPECT_EQ(s.Edit(), "three");
}

}  // namespace
