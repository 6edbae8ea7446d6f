/*
 * Exercises CUIControl on a headless host: re-anchoring by weights, routing of notifications,
 * climbing of unhandled messages, the control query, muting, hit testing and the release callback.
 * Layout cases place the dialog and the control first, then call OnCreate to store layout and
 * anchor, and only then resize. Message cases append to a shared log, which posted notifications
 * reach at host.Flush and sent ones before Notify returns. UINotifyMute and g_released are
 * globals, so the cases that use them set them to 0 themselves.
 */
#include "ui/control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/desktop.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"
#include "ui/ui_test_support.h"

using uitest::R;

namespace {

// A control that records the messages it receives as "code p1".
class LogControl : public CUIControl {
 public:
  LogControl(CWindow* parent, const TShortRect& r, uint32_t id, uint32_t target,
             std::vector<std::string>* log)
      : CUIControl(parent, &r, kUiVisible, id, target, nullptr), log(log) {}
  int32_t OnMessage(HeapMessage* msg) override {
    if (msg->id == kUiMsgNotify) {
      log->push_back("c" + std::to_string(GetId()) + " " + std::to_string(msg->param1));
      // A distinctive answer lets a test tell that Notify with delay -1 hands back the receiver's
      // own result and not its default 0.
      return 7;
    }
    return CUIControl::OnMessage(msg);
  }
  std::vector<std::string>* log;
};

struct Weights {
  int16_t h[3];
  int grow;
  int dLeft, dWidth;
};

TEST(UIControl, ReanchorsByItsWeights) {
  const Weights cases[] = {
      {{0, 0, 1}, 100, 0, 0},   {{1, 0, 0}, 100, 100, 0}, {{0, 1, 0}, 100, 0, 100},
      {{1, 2, 1}, 100, 25, 50}, {{1, 1, 1}, 3, 1, 1},     {{0, 0, 0}, 100, 0, 0},
  };
  for (const Weights& w : cases) {
    CUIHeadlessHost host(640, 480);
    auto* dialog = new CUIDialog(host.Desktop(), nullptr, kUiVisible);
    dialog->SetRect(R(0, 0, 299, 199), false, false);
    auto* c = new CUIControl(dialog, nullptr, kUiVisible, 5, 0, nullptr);
    c->SetRect(R(10, 10, 59, 29), false, false);
    c->SetHAlign(w.h[0], w.h[1], w.h[2]);  // a zero sum (set by code) gives no share
    // Stores the 300 pixel wide layout and the anchor 10..59; the resize after it is measured
    // against both.
    dialog->OnCreate();
    dialog->SetRect(R(0, 0, 299 + w.grow, 199), true, true);
    EXPECT_EQ(c->Rect().left, 10 + w.dLeft) << w.h[0] << w.h[1] << w.h[2];
    EXPECT_EQ(c->Rect().right - c->Rect().left + 1, 50 + w.dWidth) << w.h[0] << w.h[1] << w.h[2];
  }
}

TEST(UIControl, DragBackAndForthEndsAtTheAnchor) {
  CUIHeadlessHost host(640, 480);
  auto* dialog = new CUIDialog(host.Desktop(), nullptr, kUiVisible);
  dialog->SetRect(R(0, 0, 299, 199), false, false);
  auto* c = new CUIControl(dialog, nullptr, kUiVisible, 5, 0, nullptr);
  c->SetRect(R(10, 10, 59, 29), false, false);
  c->SetHAlign(1, 1, 1);
  c->SetVAlign(1, 1, 1);
  dialog->OnCreate();
  // The steps add up to 57. Shares taken step by step would truncate to 2 + 4 + 0 + 9 + 0 + 1 =
  // 16, while one share from the anchor is 57 / 3 = 19.
  for (int step : {7, 13, 1, 29, 2, 5}) {
    const TShortRect d = dialog->Rect();
    dialog->SetRect(R(d.left, d.top, d.right + step, d.bottom + step), true, true);
  }
  dialog->SetRect(R(0, 0, 299, 199), true, true);
  EXPECT_EQ(c->Rect().left, 10);
  EXPECT_EQ(c->Rect().top, 10);
  EXPECT_EQ(c->Rect().right, 59);
  EXPECT_EQ(c->Rect().bottom, 29);
}

TEST(UIControl, NotifiesItsTargetElseItsParent) {
  struct Case {
    uint32_t target;
    const char* want;
  };
  // Id 2 is a sibling of the sender, 0 names the parent directly, and 99 matches no window and
  // falls back to the parent.
  const Case cases[] = {{2, "c2 1"}, {0, "dialog"}, {99, "dialog"}};
  for (const Case& k : cases) {
    CUIHeadlessHost host(640, 480);
    std::vector<std::string> log;
    auto* dialog = new uitest::LogDialog(host.Desktop(), &log);
    new LogControl(dialog, R(0, 0, 9, 9), 2, 0, &log);
    auto* sender = new LogControl(dialog, R(20, 0, 29, 9), 1, k.target, &log);
    sender->NotifyTarget(kUiMsgNotify, 1, 0);
    EXPECT_TRUE(log.empty());  // posted: arrives after the current event
    host.Flush();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::string(k.want) == "dialog" ? "12345604 1 0" : k.want);
  }
}

TEST(UIControl, PassesUnhandledMessagesOnRaised) {
  CUIHeadlessHost host(640, 480);
  std::vector<std::string> log;
  auto* dialog = new uitest::LogDialog(host.Desktop(), &log);
  auto* c = new CUIControl(dialog, nullptr, kUiVisible, 3, 0, nullptr);
  // 0x1234 + 0x8000 = 0x9234, the code the dialog logs; the parameters climb unchanged and the
  // control still answers 0.
  EXPECT_EQ(UIDeliver(c, 0x1234, 5, 6), 0);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "9234 5 6");
}

TEST(UIControl, ControlQueryFillsThePointerSlot) {
  CUIHeadlessHost host(640, 480);
  auto* dialog = new CUIDialog(host.Desktop(), nullptr, kUiVisible);
  auto* c = new CUIControl(dialog, nullptr, kUiVisible, 3, 0, nullptr);
  auto* asker = new CUIControl(dialog, nullptr, kUiVisible, 4, 3, nullptr);
  CUIControl* slot = nullptr;
  // Delay -1 is needed: slot is a local whose address travels in p1, and the answer 1 comes from
  // the queried control.
  EXPECT_EQ(asker->Notify(3, kUiMsgControlQuery, reinterpret_cast<uintptr_t>(&slot), 0, -1), 1);
  EXPECT_EQ(slot, c);
}

TEST(UIControl, MuteDropsPostedNotificationsOnly) {
  CUIHeadlessHost host(640, 480);
  std::vector<std::string> log;
  auto* dialog = new uitest::LogDialog(host.Desktop(), &log);
  new LogControl(dialog, R(0, 0, 9, 9), 2, 0, &log);
  auto* sender = new LogControl(dialog, R(20, 0, 29, 9), 1, 2, &log);
  UINotifyMute = 1;
  EXPECT_EQ(sender->Notify(2, kUiMsgNotify, 1, 0, 0), 0);
  EXPECT_EQ(sender->Notify(2, kUiMsgNotify, 1, 0, -1), 7);  // sent ones still go out
  UINotifyMute = 0;
  host.Flush();
  // One entry only, from the sent notification. A posted one that survived the mute would have
  // been added by the flush.
  EXPECT_EQ(log, std::vector<std::string>{"c2 1"});
}

TEST(UIControl, InactiveControlsAreNeverHit) {
  CUIHeadlessHost host(640, 480);
  auto* c = new CUIControl(host.Desktop(), nullptr, kUiVisible, 3, 0, nullptr);
  c->SetRect(R(0, 0, 9, 9), false, false);
  // Rects include their far edges, so 9, 9 still lies inside 0..9.
  EXPECT_TRUE(c->HitTest({9, 9}));
  c->ModifyStyle(kUiInactive, 0, false);
  EXPECT_FALSE(c->HitTest({5, 5}));
}

int g_released = 0;
void CountRelease(CUIControl*) { ++g_released; }

TEST(UIControl, DestructorRunsTheReleaseCallbackOnce) {
  CUIHeadlessHost host(64, 48);
  g_released = 0;
  auto* c = new CUIControl(host.Desktop(), nullptr, kUiVisible, 3, 0, CountRelease);
  c->SetHelpText("help");
  EXPECT_STREQ(c->GetHelpText(), "help");
  delete c;
  EXPECT_EQ(g_released, 1);
}

}  // namespace
