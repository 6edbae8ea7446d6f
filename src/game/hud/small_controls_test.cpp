/*
 * Runs the brush strip, the scrolling bitmap, the player combo box and the combiner on a headless
 * host and checks them by state and by pixel. Test images encode their own coordinates in the
 * colour, so a pixel read from the screen tells which part of the image landed there. The
 * scrolling test steps the host's clock by hand, which makes its offsets exact. The combo box test
 * replaces the global name lookup and puts it back at the end, while the combiner test lays out
 * two real queue rows and compares their edges.
 */
#include "game/hud/small_controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/hud/combiner.h"
#include "game/hud/queue_row.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/list.h"
#include "ui/ui_test_support.h"

namespace {

// The casts are needed because brace initialisation refuses to narrow an int32_t to the int16_t
// fields.
TShortRect SmallControlsR(int32_t l, int32_t t, int32_t r, int32_t b) {
  return TShortRect{int16_t(l), int16_t(t), int16_t(r), int16_t(b)};
}

// Cell colour of image column c, row r.
int SmallControlsCell(int c, int r) { return 0x0100 + c * 8 + r; }

TEST(BrushSize, FramesPickColumnsAndAPressSelectsTheCellUnderIt) {
  // Three columns and two rows of 20 x 10 cells; the second row is the one drawn for a selected
  // cell.
  auto image = uitest::MakeBitmap(60, 20, [](int x, int y) { return SmallControlsCell(x / 20, y / 10); });
  CUIHeadlessHost host(320, 240);
  auto* strip = new CZNUIBrushSize(host.Desktop(), nullptr, kUiVisible, 1);
  strip->SetRect(SmallControlsR(100, 50, 159, 59), false, false);
  strip->SetImage(image.get());
  strip->SetCellSize(20, 10);
  // Repeated characters are allowed: "1122" shows column 0 twice, then column 1 twice.
  EXPECT_FALSE(strip->SetFrames("1122"));
  EXPECT_EQ(strip->CellCount(), 4);
  EXPECT_EQ((std::vector<int32_t>{strip->CellColumn(0), strip->CellColumn(1), strip->CellColumn(2),
                                  strip->CellColumn(3)}),
            (std::vector<int32_t>{0, 0, 1, 1}));
  // Longer than 7 cells: cut to 7.
  EXPECT_TRUE(strip->SetFrames("123123123"));
  EXPECT_EQ(strip->CellCount(), 7);
  // Back to three cells, which fill the 60 pixel strip exactly. The press 45 pixels in then falls
  // on cell 45 / 20 = 2.
  EXPECT_FALSE(strip->SetFrames("123"));
  host.LDown(100 + 45, 55);
  host.LUp(100 + 45, 55);
  EXPECT_EQ(strip->Selected(), 2);
  host.RepaintAll();
  EXPECT_EQ(host.Pixel(100 + 5, 52), SmallControlsCell(0, 0));
  EXPECT_EQ(host.Pixel(100 + 25, 52), SmallControlsCell(1, 0));
  EXPECT_EQ(host.Pixel(100 + 45, 52), SmallControlsCell(2, 1));  // the selected cell: row 1
  strip->SetImage(nullptr);
}

TEST(BmpScroll, MovesAtItsSpeedWhateverItsPeriod) {
  // The colour is the column number, so a pixel's value is the image column shown there.
  auto image = uitest::MakeBitmap(400, 8, [](int x, int) { return x; });
  // A period of 0 (from the data) counts as 1 ms: the strip's step never
  // reposts itself for the same moment.
  for (uint32_t period : {0u, 10u, 1000u}) {
    SCOPED_TRACE(period);
    // The host's clock starts at 1234, hence the start offset 1234 % 400 = 34.
    CUIHeadlessHost host(320, 240, 1234);
    auto* strip = new CZNUIBmpScrollCtl(host.Desktop(), nullptr, kUiVisible, 1);
    strip->SetRect(SmallControlsR(0, 0, 99, 7), false, false);
    EXPECT_EQ(strip->Start(image.get(), 50, period), 0);
    EXPECT_EQ(strip->Period(), period ? period : 1u);
    EXPECT_EQ(strip->StartOffset(), 1234u % 400);
    EXPECT_EQ(strip->Offset(), 34u);
    // One second at 50 pixels a second: 34 + 50 = 84, the same for each of the three periods.
    host.Advance(1000);
    EXPECT_EQ(strip->Offset(), 84u);
    host.Advance(7000);
    EXPECT_EQ(strip->Offset(), 34u);  // 8 s: 400 pixels, once round
    host.RepaintAll();
    EXPECT_EQ(host.Pixel(0, 0), 34);
    // The strip is 100 pixels wide, so its last pixel shows column 34 + 99 = 133.
    EXPECT_EQ(host.Pixel(99, 0), 133);
    strip->Start(nullptr, 0, 10);
  }
  // A negative speed scrolls the other way.
  CUIHeadlessHost host(320, 240, 1234);
  auto* strip = new CZNUIBmpScrollCtl(host.Desktop(), nullptr, kUiVisible, 1);
  strip->Start(image.get(), -50, 100);
  host.Advance(1000);
  // One second back from 34 passes 0 and wraps: 34 + 400 - 50 = 384. After 8 seconds the distance
  // is a full 400, so the offset is 34 again.
  EXPECT_EQ(strip->Offset(), 384u);
  EXPECT_EQ(strip->OffsetAt(1234 + 8000), 34u);
  strip->Start(nullptr, 0, 10);
}

// Names of players 0..4; 2 and 3 have none.
std::string SmallControlsNames(int32_t player) {
  static const char* const kNames[] = {"Ann", "Bob", "", "", "Eve"};
  // Indices from 5 on get 300 characters, which forces the name store to grow well beyond its
  // first size.
  return player >= 0 && player < 5 ? kNames[player] : std::string(300, 'x');
}

TEST(PlayerComboBox, ListsNamesOrPlayerNumbersAndSelectsTheFirst) {
  CUIHeadlessHost host(320, 240);
  uitest::BoxFont box;
  auto button = uitest::MakeBitmap(48, 16, [](int, int) { return 0x0200; });
  auto arrow = uitest::MakeBitmap(30, 10, [](int, int) { return 0x0300; });
  auto* dlg = new CUITemplateDlg(host.Desktop());
  dlg->SetRect(SmallControlsR(0, 0, 319, 239), false, false);
  auto* combo = new CZNUIPlayerComboBox(dlg);
  combo->SetRect(SmallControlsR(10, 10, 129, 109), false, false);
  UIComboLook look;
  look.font = &box.font;
  look.button = button.get();
  look.scrollUp = look.scrollDown = look.thumb = look.scrollBack = arrow.get();
  // The parts have to be built before the dialog's creation message, because Fill puts its items
  // into the list made here.
  ASSERT_EQ(combo->BuildParts(look), nullptr);
  SetPlayerNameLookup(SmallControlsNames);
  combo->SetPlayerCount(5);
  dlg->OnCreate();  // the dialog was created: the box fills itself
  ASSERT_EQ(combo->GetList()->GetCount(), 5u);
  std::vector<std::string> items;
  for (uint32_t i = 0; i < 5; ++i) items.push_back(combo->GetList()->GetItem(i)->text);
  EXPECT_EQ(items, (std::vector<std::string>{"Ann", "Bob", "Player 3", "Player 4", "Eve"}));
  EXPECT_EQ(combo->GetCurSel(), 0);
  // The explicit length is needed because the literal contains zero bytes: 4 + 4 + 9 + 9 + 4 = 30.
  EXPECT_EQ(combo->NameStore(), std::string("Ann\0Bob\0Player 3\0Player 4\0Eve\0", 30));
  // Sixteen players with long names: the store holds them all; a count
  // beyond the 16 records is cut to 16.
  combo->SetPlayerCount(1000);
  combo->Fill(false);
  EXPECT_EQ(combo->GetList()->GetCount(), 16u);
  // Players 5 to 15 add 11 names of 300 characters and a zero each. The first five still take 30
  // bytes, which shows that Fill replaces the old names instead of appending to them.
  EXPECT_EQ(combo->NameStore().size(), 30u + 11 * 301);
  SetPlayerNameLookup(nullptr);
}

// ---- the combiner ----

TEST(Combiner, SplitsItsAreaSoThatTheIconsContinueAcrossBothRows) {
  CUIHeadlessHost host(320, 240);
  auto* panel = new CUIControl(host.Desktop(), nullptr, kUiVisible, 1, 0, nullptr);
  panel->SetRect(SmallControlsR(0, 0, 319, 239), false, false);
  CZNUIQueueVisualization* rows[2];
  for (int32_t i = 0; i < 2; ++i) {
    rows[i] = new CZNUIQueueVisualization(panel, nullptr, kUiVisible, uint32_t(11 + i));
    // Icons of 32 with a spacing of at most 4 advance by 36. Five of them need 5 * 32 + 4 * 4 =
    // 176 of the area's 200 pixels, so the widest spacing fits.
    rows[i]->iconWidth = 32;
    rows[i]->minSpacing = -16;
    rows[i]->maxSpacing = 4;
    rows[i]->relationMask = kHudShowAll;
  }
  auto* combiner = new CZNUICombiner(panel, nullptr, kUiVisible, 20);
  const TShortRect area = SmallControlsR(10, 5, 209, 44);
  combiner->SetRect(area, false, false);
  combiner->SetIds(11, 12);
  // The rows are found by their ids when this message arrives, so they must exist and SetIds must
  // have run before it.
  UIDeliver(combiner, kUiMsgParentCreated, 0, 0);
  EXPECT_EQ(combiner->First(), rows[0]);
  EXPECT_EQ(combiner->Second(), rows[1]);
  // The combiner only arranges the rows: it takes no input and is not drawn itself.
  EXPECT_TRUE(combiner->GetStyle() & kUiInactive);
  EXPECT_FALSE(combiner->GetStyle() & kUiVisible);
  const auto add = [](CZNUIQueueVisualization* row, int32_t n) {
    row->ClearItems();
    for (int32_t i = 0; i < n; ++i) row->AddItem(QueueVisualizationItem());
  };
  add(rows[0], 3);
  add(rows[1], 2);
  combiner->Arrange(true);
  // Three icons take 32 + 2 * 36 = 104 pixels.
  EXPECT_EQ(rows[0]->Rect().right, 10 + 104);
  EXPECT_EQ(rows[1]->Rect().left, 10 + 104 + 36 - 32);
  EXPECT_EQ(rows[1]->Rect().right, 209);
  // The second row's first icon lies one step after the first row's last.
  EXPECT_EQ(rows[0]->ItemLefts(), (std::vector<int32_t>{10, 46, 82}));
  EXPECT_EQ(rows[1]->ItemLefts()[0], 82 + 36);
  // One item in all: one icon's width, no division.
  add(rows[0], 1);
  add(rows[1], 0);
  combiner->Arrange(true);
  EXPECT_EQ(rows[0]->Rect().right, 10 + 32);
  // An empty first row: the second takes the whole area.
  add(rows[0], 0);
  add(rows[1], 2);
  combiner->Arrange(true);
  EXPECT_EQ(rows[0]->Rect().right, 10);
  EXPECT_EQ(rows[0]->Rect().bottom, 5);
  EXPECT_EQ(rows[1]->Rect().left, 10);
  // A failing condition (no game here) gives both the whole area back.
  UIDeliver(combiner, 0x17050001, 0, 0);
  for (CZNUIQueueVisualization* row : rows) {
    EXPECT_EQ(row->Rect().left, area.left);
    EXPECT_EQ(row->Rect().right, area.right);
    EXPECT_EQ(row->Rect().bottom, area.bottom);
  }
  EXPECT_EQ(CZNUICombiner::FirstWidth(1, 1, 32, 0, 0), 32);
  // The arguments are the first row's items, all items, icon width, step and left-over pixels. The
  // 6 left-over pixels are shared among 9 gaps, and the first row's 2 gaps get 2 * 6 / 9 = 1, so
  // the width is 32 + 1 + 36 = 69.
  EXPECT_EQ(CZNUICombiner::FirstWidth(3, 10, 32, 18, 6), 32 + 2 * 6 / 9 + 2 * 18);
}

}  // namespace
