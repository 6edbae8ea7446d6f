/*
 * Drives a CUIButton with simulated mouse input and a clock that moves only through Advance, and
 * checks its frame geometry, check rows, states and reported messages. Most tests build a
 * ButtonScene, act through its host, flush so that posted messages arrive, and then count matching
 * lines in the dialog's log. Log lines hold the message code in hexadecimal and the parameters in
 * decimal, so the button id 0x44 appears as 68.
 */
#include "ui/button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

using uitest::LogDialog;
using uitest::R;

namespace {

// rfind with position 0 can match only at the start of a line, so "12345604 68" counts clicks of
// this button with whatever check row follows.
int ButtonCount(const std::vector<std::string>& log, const std::string& prefix) {
  return int(std::count_if(log.begin(), log.end(),
                           [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

struct ButtonScene {
  CUIHeadlessHost host{320, 240};
  std::vector<std::string> log;
  LogDialog* dlg;
  std::unique_ptr<CBitmap> strip;
  CUIButton* button;
  explicit ButtonScene(uint32_t style, int rows = 2) {
    dlg = new LogDialog(host.Desktop(), &log);
    dlg->SetRect(R(0, 0, 319, 239), false, false);
    // Three columns of 30 pixels and, with the default two rows, rows of 30 make 30 x 30 frames.
    strip = uitest::MakeBitmap(90, 60, [](int x, int) { return 0x100 * (x / 30 + 1); });
    button = new CUIButton(dlg, nullptr, kUiVisible | style, 0x44, 0);
    // Edges are inclusive, so right 49 with left 50 is an empty rect; SetImage then grows it to 50
    // + 30 - 1 = 79.
    button->SetRect(R(50, 50, 49, 49), false, false);
    button->SetImage(strip.get(), -1, -1, "AABBC", rows);
  }
  void Click() {
    host.LDown(60, 60);
    host.LUp(60, 60);
    host.Flush();
  }
};

TEST(UIButton, StateStringCutsTheFrames) {
  ButtonScene s(0);
  EXPECT_EQ(s.button->GetFrameWidth(), 30);
  EXPECT_EQ(s.button->GetFrameHeight(), 30);
  EXPECT_EQ(s.button->Rect().right, 79);  // an empty rect takes the frame size
  EXPECT_EQ(s.button->Rect().bottom, 79);
  EXPECT_EQ(s.button->GetStateColumn(2), 1);
  EXPECT_EQ(s.button->GetStateColumn(4), 2);
  uint8_t cols[5];
  // The four digits give columns 0, 1, 2, 1; the largest is 2, so the count is 3. The missing
  // fifth character leaves column 0.
  EXPECT_EQ(UIParseStateString("1232", cols), 3);
  EXPECT_EQ(cols[4], 0);
  EXPECT_EQ(UIParseStateString(nullptr, cols), 1);
}

TEST(UIButton, ToggleAlternatesTheCheckRow) {
  ButtonScene s(kBtnToggle);
  std::vector<int> rows;
  for (int i = 0; i < 3; ++i) {
    s.Click();
    rows.push_back(s.button->GetCheck());
  }
  EXPECT_EQ(rows, (std::vector<int>{1, 0, 1}));
  // Of the rows 1, 0, 1 two are 1, which shows that the message carries the row after the toggle.
  EXPECT_EQ(ButtonCount(s.log, "12345604 68 1"), 2);
}

TEST(UIButton, TriStateGoesFromMinusOneToZeroOneZero) {
  ButtonScene s(kBtnTriState);
  s.button->SetCheck(-1, false);
  std::vector<int> rows;
  for (int i = 0; i < 3; ++i) {
    s.Click();
    rows.push_back(s.button->GetCheck());
  }
  EXPECT_EQ(rows, (std::vector<int>{0, 1, 0}));
}

TEST(UIButton, ReleasedOutsideGivesNoClickBackInGivesOne) {
  ButtonScene s(0);
  s.host.LDown(60, 60);
  s.host.Move(200, 200);
  EXPECT_EQ(s.button->GetState(), 2);
  s.host.LUp(200, 200);
  s.host.Flush();
  EXPECT_EQ(ButtonCount(s.log, "12345604"), 0);
  EXPECT_EQ(s.button->GetState(), 0);
  // The log is not cleared between the presses: four of the nine state changes below come from the
  // first one, five from this one.
  s.host.LDown(60, 60);
  s.host.Move(200, 200);
  s.host.Move(61, 61);
  EXPECT_EQ(s.button->GetState(), 3);
  s.host.LUp(61, 61);
  s.host.Flush();
  EXPECT_EQ(ButtonCount(s.log, "12345604 68 0"), 1);
  // Every state change is reported: 1 (hover), 3, 2, 0, 1, 3, 2, 3, 1.
  EXPECT_EQ(ButtonCount(s.log, "12345606"), 9);
}

TEST(UIButton, AutoRepeatNotifiesAtTheDelayThenEveryInterval) {
  ButtonScene s(kBtnAutoRepeat);
  s.host.LDown(60, 60);
  std::vector<uint32_t> times;
  int seen = 0;
  for (int step = 0; step < 20; ++step) {
    s.host.Advance(100);
    const int n = ButtonCount(s.log, "12345604");
    // Times have a resolution of 100, which loses nothing here because the default delay 1000 and
    // interval 300 are multiples of it.
    if (n != seen) times.push_back(s.host.Now()), seen = n;
  }
  s.host.LUp(60, 60);
  s.host.Flush();
  EXPECT_EQ(times, (std::vector<uint32_t>{1000, 1300, 1600, 1900}));
  EXPECT_EQ(ButtonCount(s.log, "12345604"), 5);  // and once at the release
  s.host.Advance(2000);
  EXPECT_EQ(ButtonCount(s.log, "12345604"), 5);  // ticks of an old press are ignored
}

TEST(UIButton, DoubleClickReportsItsOwnCode) {
  ButtonScene s(kBtnDblClick);
  s.Click();
  // LDouble stands in for the second LDown, and its release must add no second plain click.
  s.host.LDouble(60, 60);
  s.host.LUp(60, 60);
  s.host.Flush();
  EXPECT_EQ(ButtonCount(s.log, "12345604 68"), 1);
  EXPECT_EQ(ButtonCount(s.log, "12345607 68"), 1);
}

TEST(UIButton, TransparentPixelsMiss) {
  CUIHeadlessHost host(320, 240);
  auto strip = uitest::MakeBitmap(30, 10, [](int x, int) { return x < 5 ? 0x7C1F : 0x1234; });
  auto* b = new CUIButton(host.Desktop(), nullptr, kUiVisible, 1, 0);
  b->SetRect(R(10, 10, 9, 9), false, false);
  // Pixel (0, 0) makes 0x7C1F transparent, so bitmap columns 0-4 miss. With the rect starting at
  // 10, x 12 is column 2, x 20 is column 10, and x 40 is just past the right edge 39.
  b->SetImage(strip.get(), 0, 0, "AAAAA", 1);
  EXPECT_TRUE(b->GetStyle() & kUiTransparent);
  EXPECT_FALSE(b->HitTest({12, 12}));
  EXPECT_TRUE(b->HitTest({20, 12}));
  EXPECT_FALSE(b->HitTest({40, 12}));
  b->SetImage(nullptr, 0, 0, "AAAAA", 1);
  EXPECT_TRUE(b->HitTest({12, 12}));  // no image: hit everywhere inside
}

TEST(UIButton, DisabledButtonsIgnoreClicks) {
  ButtonScene s(kUiDisabled);
  s.Click();
  EXPECT_EQ(ButtonCount(s.log, "12345604"), 0);
}

}  // namespace
