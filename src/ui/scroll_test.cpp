/*
 * Tests CUIScroll through simulated mouse input, a clock moved by hand and button messages
 * delivered directly. A ScrollScene puts the bar, with id 9, in a dialog that logs what the bar
 * reports; entries read code, new position, old position, with the code in hexadecimal. Tests
 * flush or advance the host before counting entries. The style passed to the scene decides whether
 * the bar moves itself, repeats or hides.
 */
#include "ui/scroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

using uitest::LogDialog;
using uitest::R;

namespace {

int ScrollCount(const std::vector<std::string>& log, const std::string& prefix) {
  return int(std::count_if(log.begin(), log.end(),
                           [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

// A horizontal bar 0..219 whose 20 x 10 thumb gives the track 0..200.
struct ScrollScene {
  CUIHeadlessHost host{320, 240};
  std::vector<std::string> log;
  LogDialog* dlg;
  std::unique_ptr<CBitmap> thumb;
  CUIScroll* bar;
  explicit ScrollScene(uint32_t style) {
    dlg = new LogDialog(host.Desktop(), &log);
    dlg->SetRect(R(0, 0, 319, 239), false, false);
    // Three bands of 20 pixels, one per column of "AABBC", so one thumb image is 20 wide.
    thumb = uitest::MakeBitmap(60, 10, [](int x, int) { return 0x100 + x / 20; });
    bar = new CUIScroll(dlg, nullptr, kUiVisible | style, 9, 0);
    bar->SetRect(R(0, 100, 219, 109), false, false);
    EXPECT_EQ(bar->SetThumb(7, 8, thumb.get(), -1, -1, "AABBC"), nullptr);
    bar->SetRange(0, 100, 10, 1, false);
  }
};

TEST(UIScroll, ThumbFollowsThePositionAndTheDrag) {
  ScrollScene s(kScrollAutoMove);
  EXPECT_EQ(s.bar->GetTrackStart(), 0);
  EXPECT_EQ(s.bar->GetTrackEnd(), 200);
  s.bar->SetPos(50, true);
  EXPECT_EQ(s.bar->GetThumbPos(), 100);
  // Pressing at 100 + 10 makes the grab offset 0, so the move to 160 gives thumb 150 and position
  // 150 * 100 / 200 = 75.
  s.host.LDown(110, 105);  // the thumb's centre
  s.host.Move(160, 105);   // the thumb to 150
  EXPECT_EQ(s.bar->GetThumbPos(), 150);
  EXPECT_EQ(s.bar->GetPos(), 75);
  s.host.LUp(160, 105);
  s.host.Flush();
  EXPECT_EQ(ScrollCount(s.log, "23432303 75 50"), 1);
  // AUTOMOVE has already taken 75 during the drag, so the release carries it as both new and old.
  EXPECT_EQ(ScrollCount(s.log, "23432304 75 75"), 1);
  s.bar->SetPos(1000, false);
  EXPECT_EQ(s.bar->GetPos(), 100);
}

// A track of fewer pixels than twice its positions (the options' sliders:
// 164 pixels for 1..100): a click on the thumb that does not move it keeps
// every position, and a drag ends on the position nearest the thumb.
TEST(UIScroll, BareClickOnTheThumbKeepsEveryPosition) {
  ScrollScene s(kScrollAutoMove);
  // The last thumb place is 183 - 20 + 1 = 164.
  s.bar->SetRect(R(0, 100, 183, 109), false, false);
  s.bar->SetRange(1, 100, 10, 1, false);
  ASSERT_EQ(s.bar->GetTrackEnd() - s.bar->GetTrackStart(), 164);
  for (int32_t p = 1; p <= 100; ++p) {
    s.bar->SetPos(p, false);
    const int16_t x = static_cast<int16_t>(s.bar->GetThumbPos() + 10);
    s.host.LDown(x, 105);
    s.host.LUp(x, 105);
    s.host.Flush();
    EXPECT_EQ(s.bar->GetPos(), p);
  }
  s.bar->SetPos(13, false);
  EXPECT_EQ(s.bar->GetThumbPos(), 20);  // 164 * 12 / 99 = 19.9
  s.host.LDown(30, 105);
  s.host.Move(131, 105);  // the thumb 101 pixels on, to 121: 1 + 121 * 99 / 164 = 74.04
  s.host.LUp(131, 105);
  s.host.Flush();
  EXPECT_EQ(s.bar->GetPos(), 74);
}

TEST(UIScroll, EmptyRangeHidesTheBarAndItsButtons) {
  ScrollScene s(kScrollAutoHide);
  CUIButton* back = new CUIButton(s.dlg, nullptr, kUiVisible, 7, 9);
  CUIButton* forward = new CUIButton(s.dlg, nullptr, kUiVisible, 8, 9);
  // The maximum lies below the minimum, so the range collapses to 10 and counts as empty.
  s.bar->SetRange(10, 5, 1, 1, true);
  EXPECT_EQ(s.bar->GetMin(), 10);
  EXPECT_EQ(s.bar->GetMax(), 10);
  EXPECT_FALSE(s.bar->GetStyle() & kUiVisible);
  EXPECT_FALSE(back->GetStyle() & kUiVisible);
  // AUTOHIDE disables as well as hides; the buttons are found by the ids 7 and 8 given to
  // SetThumb.
  EXPECT_TRUE(forward->GetStyle() & kUiDisabled);
  s.bar->SetRange(0, 10, 1, 1, true);
  EXPECT_TRUE(forward->GetStyle() & kUiVisible);
  EXPECT_FALSE(forward->GetStyle() & kUiDisabled);
}

TEST(UIScroll, PageClickClampsAndNotifiesOnce) {
  ScrollScene s(kScrollAutoMove);
  s.bar->SetPos(50, false);
  s.bar->SetRange(0, 100, 10, 1, false);
  s.bar->SetPos(5, true);  // thumb at 10
  // A page back from 5 would be -5; it is clamped to 0 and reported as 0 from 5. The release adds
  // nothing, since the thumb was not the part pressed.
  s.host.LDown(2, 105);    // before the thumb
  s.host.LUp(2, 105);
  s.host.Flush();
  EXPECT_EQ(s.bar->GetPos(), 0);
  EXPECT_EQ(ScrollCount(s.log, "23432301"), 1);
  EXPECT_EQ(ScrollCount(s.log, "23432301 0 5"), 1);
}

TEST(UIScroll, HeldClickRepeatsAtTheDelayThenEveryInterval) {
  ScrollScene s(kScrollAutoRepeat);  // without AUTOMOVE the owner moves it
  // The thumb is at 0, so this press lies after it and pages forward.
  s.host.LDown(200, 105);
  std::vector<uint32_t> times;
  int seen = 0;
  for (int step = 0; step < 20; ++step) {
    // The clock moves 100 at a time up to 2000. With the default delay of 1000 and interval of
    // 300, repeats fall at 1000, 1300, 1600 and 1900; the next would be at 2200.
    s.host.Advance(100);
    const int n = ScrollCount(s.log, "23432302");
    if (n != seen) times.push_back(s.host.Now()), seen = n;
  }
  s.host.LUp(200, 105);
  EXPECT_EQ(ScrollCount(s.log, "23432301 10 0"), 1);  // the first step at once
  EXPECT_EQ(times, (std::vector<uint32_t>{1000, 1300, 1600, 1900}));
  EXPECT_EQ(s.bar->GetPos(), 0);  // the owner never moved it
}

TEST(UIScroll, ButtonsStepByALine) {
  ScrollScene s(kScrollAutoMove);
  // The first parameter is the sender's id: 8 steps forward and 7 back, so two steps up and one
  // down end at 1.
  UIDeliver(s.bar, kUiMsgNotify, 8, 0);
  UIDeliver(s.bar, kUiMsgNotify, 8, 0);
  UIDeliver(s.bar, kUiMsgNotify, 7, 0);
  EXPECT_EQ(s.bar->GetPos(), 1);
  s.host.Flush();
  EXPECT_EQ(ScrollCount(s.log, "23432302"), 3);
}

}  // namespace
