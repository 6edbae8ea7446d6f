/*
 * Checks the tracker by sending mouse events from test main windows through the queue and
 * comparing the order of the callbacks. The test source and target windows write their callbacks
 * into one shared log, and DragLog leaves out the ordinary notifications. Time moves only when a
 * test changes system.now, so the thresholds can be hit exactly. The move that starts a drag does
 * not look for a target, so a test sends another move before it expects one to be entered. The
 * clipboard tests stand alone and need no fixture.
 */
#include "gfx/drag_drop.h"

#include <gtest/gtest.h>

#include "gfx/desktop_test_support.h"

using namespace wtest;

namespace {

using Log = std::vector<std::string>;

// Drag types are compared by address, so the object and the check in OnDropDone must use this one
// array.
const char kItem[] = "Item";

// Counts its own deletion in an int outside the object, which therefore has to outlive it.
class CountedDrag : public CDDObject {
 public:
  explicit CountedDrag(int* deleted) : CDDObject(kItem, 11, 22), deleted(deleted) {}
  ~CountedDrag() override { ++*deleted; }
  int* deleted;
};

// Answers RouteToChildAt with itself, so a press inside its rectangle finds it as the source.
// CreateDrag hands the new object to the tracker, which deletes it later.
class Source : public LogWindow, public CDragSource {
 public:
  Source(CWindow* parent, const TShortRect& rect, const char* name, Log* log)
      : LogWindow(parent, rect, name, log) {}
  CDragSource* RouteToChildAt(TShortPoint) override { return this; }
  CDDObject* CreateDrag(TShortPoint point) override {
    Add("create", 0);
    pressedAt = point;
    return offers ? new CountedDrag(deleted) : nullptr;
  }
  void OnDropDone(CDDObject* object) override {
    Add("done", 0);
    EXPECT_EQ(kItem, object->GetType());
  }
  void OnDropCancelled(CDDObject*) override { Add("cancelled", 0); }

  bool offers = true;
  int deletedCount = 0;
  int* deleted = &deletedCount;  // drag objects of this source deleted so far
  TShortPoint pressedAt;
};

// Gives the same answer, accept, from DragOver and Drop, so a target that refuses while hovered
// also refuses the drop.
class Target : public LogWindow, public CDropTarget {
 public:
  Target(CWindow* parent, const TShortRect& rect, const char* name, Log* log, int32_t accept)
      : LogWindow(parent, rect, name, log), accept(accept) {}
  CDropTarget* BroadcastToChildrenAt(TShortPoint) override { return this; }
  int32_t Drop(CDDObject*) override {
    Add("drop", 0);
    return accept;
  }
  void DragEnter(CDDObject*) override { Add("enter", 0); }
  int32_t DragOver(CDDObject* object) override {
    Add("over", 0);
    seenPoint = object->currentPoint;
    return accept;
  }
  void DragLeave(CDDObject*) override { Add("leave", 0); }

  int32_t accept;
  TShortPoint seenPoint;
};

class DragTest : public DesktopFixture {
 protected:
  void SetUp() override { ASSERT_EQ(nullptr, CreateDragTracker(&queue)); }
  // Runs before the fixture's own destructor, so windows still alive then are destroyed with no
  // tracker left to call.
  void TearDown() override { DestroyDragTracker(); }

  void Mouse(uint32_t code, int x, int y, TestMainWindow* from = nullptr) {
    (from ? from : main)->SendEvent(code, Packed(x, y), 0, nullptr);
  }
  // The log without the ordinary mouse notifications.
  Log DragLog() const {
    Log out;
    for (const std::string& s : log)
      if (s.find(":mouse:") == std::string::npos && s.find(":key:") == std::string::npos)
        out.push_back(s);
    return out;
  }
  CDragTracker* Tracker() { return GetDragTracker(); }
};

// Each case presses at 10,10 and sends one move dx,dy pixels away, dt ms later. Staying below 5
// pixels on both axes and below 2000 ms starts nothing; reaching one limit is enough.
TEST_F(DragTest, ADragStartsOnlyPastTheDistanceOrTimeThreshold) {
  auto* source = new Source(desktop, R(0, 0, 29, 29), "s", &log);
  struct Case {
    int dx, dy;
    uint32_t dt;
    bool drags;
  } cases[] = {
      {4, 0, 0, false}, {0, -4, 1999, false}, {-4, 4, 0, false}, {5, 0, 0, true},
      {0, 5, 0, true},  {-5, 0, 0, true},     {1, 0, 2000, true},
  };
  for (const Case& c : cases) {
    system.now += 10000;
    Mouse(kEvLButtonDown, 10, 10);
    EXPECT_EQ(kDragLeftPressed, Tracker()->GetButtonState());
    system.now += c.dt;
    Mouse(kEvMouseMove, 10 + c.dx, 10 + c.dy);
    EXPECT_EQ(c.drags, Tracker()->GetDragObject() != nullptr) << c.dx << "," << c.dy << "," << c.dt;
    if (c.drags) {
      ASSERT_NE(nullptr, Tracker()->GetDragObject());
      EXPECT_EQ(P(10, 10).Pack(), source->pressedAt.Pack());
      EXPECT_EQ(P(10, 10).Pack(), Tracker()->GetDragObject()->startPoint.Pack());
      EXPECT_EQ(source, Tracker()->GetDragObject()->source);
    }
    Mouse(kEvLButtonUp, 10 + c.dx, 10 + c.dy);
    EXPECT_EQ(kDragIdle, Tracker()->GetButtonState());
    EXPECT_EQ(nullptr, Tracker()->GetDragObject());
  }
  // Four of the seven cases start a drag, with one object each.
  EXPECT_EQ(4, source->deletedCount);
}

TEST_F(DragTest, DropOnAnAcceptingTarget) {
  auto* source = new Source(desktop, R(0, 0, 19, 19), "s", &log);
  auto* target = new Target(desktop, R(30, 0, 49, 19), "t", &log, 1);
  Mouse(kEvLButtonDown, 5, 5);
  Mouse(kEvMouseMove, 15, 5);
  ASSERT_NE(nullptr, Tracker()->GetDragObject());
  Mouse(kEvMouseMove, 35, 6);
  EXPECT_TRUE(Tracker()->GetDragObject()->accepted);
  EXPECT_EQ(target, Tracker()->GetDragObject()->target);
  EXPECT_EQ(P(35, 6).Pack(), target->seenPoint.Pack());
  Mouse(kEvLButtonUp, 35, 6);
  EXPECT_EQ((Log{"s:create:0", "t:enter:0", "t:over:0", "t:drop:0", "s:done:0"}), DragLog());
  EXPECT_EQ(1, source->deletedCount);
  EXPECT_EQ(nullptr, Tracker()->GetDragObject());
  // The tracker consumed nothing: the windows saw the events too.
  EXPECT_NE(std::find(log.begin(), log.end(), "s:mouse:111"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "t:mouse:112"), log.end());
}

TEST_F(DragTest, ReleaseWithoutTargetOrOnARefusingTargetCancels) {
  auto* source = new Source(desktop, R(0, 0, 19, 19), "s", &log);
  new Target(desktop, R(30, 0, 49, 19), "t", &log, 0);
  Mouse(kEvLButtonDown, 5, 5);
  Mouse(kEvMouseMove, 35, 5);  // starts the drag (no target yet)
  Mouse(kEvMouseMove, 36, 5);
  EXPECT_FALSE(Tracker()->GetDragObject()->accepted);
  Mouse(kEvMouseMove, 55, 40);  // over the desktop: no target
  // The desktop gives no target here, so the release cancels without a Drop call.
  Mouse(kEvLButtonUp, 55, 40);
  EXPECT_EQ((Log{"s:create:0", "t:enter:0", "t:over:0", "t:leave:0", "s:cancelled:0"}), DragLog());
  EXPECT_EQ(1, source->deletedCount);

  log.clear();
  Mouse(kEvLButtonDown, 5, 5);
  Mouse(kEvMouseMove, 35, 5);
  Mouse(kEvMouseMove, 36, 5);
  // Over a refusing target Drop is still called; its 0 turns the end into a cancel.
  Mouse(kEvLButtonUp, 36, 5);
  EXPECT_EQ((Log{"s:create:0", "t:enter:0", "t:over:0", "t:drop:0", "s:cancelled:0"}), DragLog());
  EXPECT_EQ(2, source->deletedCount);
}

TEST_F(DragTest, MovingBetweenTargetsLeavesTheFirstBeforeEnteringTheSecond) {
  new Source(desktop, R(0, 0, 19, 19), "s", &log);
  new Target(desktop, R(30, 0, 49, 19), "a", &log, 1);
  new Target(desktop, R(30, 20, 49, 39), "b", &log, 1);
  Mouse(kEvLButtonDown, 5, 5);
  Mouse(kEvMouseMove, 25, 5);
  Mouse(kEvMouseMove, 35, 5);
  // Leaves a, which ends at y 19, and enters b, which starts at y 20, in one move.
  Mouse(kEvMouseMove, 35, 25);
  Mouse(kEvLButtonUp, 35, 25);
  EXPECT_EQ((Log{"s:create:0", "a:enter:0", "a:over:0", "a:leave:0", "b:enter:0", "b:over:0",
                 "b:drop:0", "s:done:0"}),
            DragLog());
}

TEST_F(DragTest, APressWithoutSourceOrDragObjectStartsNothing) {
  auto* source = new Source(desktop, R(0, 0, 19, 19), "s", &log);
  source->offers = false;
  Mouse(kEvLButtonDown, 50, 40);  // over the desktop, which offers no source
  // Far enough to start, but no source lies at the press point, so the tracker goes idle before
  // the button is up.
  Mouse(kEvMouseMove, 30, 30);
  EXPECT_EQ(nullptr, Tracker()->GetDragObject());
  EXPECT_EQ(kDragIdle, Tracker()->GetButtonState());
  Mouse(kEvLButtonUp, 30, 30);
  Mouse(kEvLButtonDown, 5, 5);
  Mouse(kEvMouseMove, 15, 15);
  EXPECT_EQ(Log{"s:create:0"}, DragLog());
  EXPECT_EQ(nullptr, Tracker()->GetDragObject());
  EXPECT_EQ(kDragIdle, Tracker()->GetButtonState());
  // A right press never starts a drag.
  Mouse(kEvLButtonUp, 15, 15);
  source->offers = true;
  // Called directly, because the filter passes on a right press only while a left press or a drag
  // is tracked.
  Tracker()->OnMouse(source, nullptr, kEvRButtonDown, P(5, 5), system.now);
  // 20 pixels pass the threshold, yet BeginDrag accepts the left button only.
  Tracker()->OnMouse(source, nullptr, kEvMouseMove, P(25, 25), system.now);
  EXPECT_EQ(nullptr, Tracker()->GetDragObject());
}

TEST_F(DragTest, EventsOfAnotherMainWindowWaitForTheDrag) {
  auto* source = new Source(desktop, R(0, 0, 19, 19), "s", &log);
  auto* main2 = new TestMainWindow(&system, 32, 32);
  auto* desktop2 = new CDesktop(main2);
  new Target(desktop2, R(0, 0, 31, 31), "t2", &log, 1);
  new Source(desktop2, R(0, 0, 9, 9), "s2", &log);  // on top of t2

  Mouse(kEvLButtonDown, 5, 5);
  // 15 pixels from the press, but sent by a main window that was not pressed, so the event does
  // not reach OnMouse.
  Mouse(kEvMouseMove, 20, 20, main2);
  EXPECT_EQ(nullptr, Tracker()->GetDragObject());
  Mouse(kEvMouseMove, 15, 5);
  ASSERT_NE(nullptr, Tracker()->GetDragObject());
  EXPECT_EQ(source, Tracker()->GetDragObject()->source);
  // While the drag runs the other window's targets are found.
  Mouse(kEvMouseMove, 20, 20, main2);
  // The release comes from main2 as well and counts because a drag runs; OnDropDone still goes to
  // the source in the first desktop.
  Mouse(kEvLButtonUp, 20, 20, main2);
  EXPECT_EQ((Log{"s:create:0", "t2:enter:0", "t2:over:0", "t2:drop:0", "s:done:0"}), DragLog());
}

TEST_F(DragTest, WhileAModalWindowIsOpenSourcesComeFromItOnly) {
  auto* outside = new Source(desktop, R(0, 0, 19, 19), "o", &log);
  auto* dialog = new LogWindow(desktop, R(30, 0, 59, 29), "d", &log);
  auto* inside = new Source(dialog, R(35, 5, 44, 14), "i", &log);
  // From here the search starts at the dialog, so the press at 5,5, outside it, does not find o.
  desktop->SetModalWindow(dialog);
  Mouse(kEvLButtonDown, 5, 5);
  Mouse(kEvMouseMove, 15, 15);
  Mouse(kEvLButtonUp, 15, 15);
  EXPECT_EQ(0, outside->deletedCount);
  EXPECT_TRUE(DragLog().empty());
  Mouse(kEvLButtonDown, 40, 10);
  Mouse(kEvMouseMove, 50, 10);
  ASSERT_NE(nullptr, Tracker()->GetDragObject());
  EXPECT_EQ(inside, Tracker()->GetDragObject()->source);
  Mouse(kEvLButtonUp, 50, 10);
  desktop->SetModalWindow(nullptr);
}

TEST_F(DragTest, DestroyedSourcesAndTargetsLeaveTheDrag) {
  auto* source = new Source(desktop, R(0, 0, 19, 19), "s", &log);
  auto* target = new Target(desktop, R(30, 0, 49, 19), "t", &log, 1);
  // Lives in the test, since the source's own deletedCount goes away with the source.
  int deleted = 0;
  source->deleted = &deleted;
  Mouse(kEvLButtonDown, 5, 5);
  Mouse(kEvMouseMove, 35, 5);
  Mouse(kEvMouseMove, 36, 5);
  ASSERT_EQ(target, Tracker()->GetDragObject()->target);
  // The destructor has the tracker clear target and accepted; the drag itself goes on.
  delete target;
  EXPECT_EQ(nullptr, Tracker()->GetDragObject()->target);
  EXPECT_FALSE(Tracker()->GetDragObject()->accepted);
  delete source;  // the drag object goes with its source
  EXPECT_EQ(1, deleted);
  EXPECT_EQ(nullptr, Tracker()->GetDragObject());
  EXPECT_EQ(kDragIdle, Tracker()->GetButtonState());
  Mouse(kEvLButtonUp, 36, 5);  // nothing left to drop
  EXPECT_EQ(1, deleted);
}

TEST_F(DragTest, TheFilterPassesEverythingOnWithoutATracker) {
  new Source(desktop, R(0, 0, 19, 19), "s", &log);
  // The filter stays in the queue and answers non-zero, so the window still sees the events.
  DestroyDragTracker();
  EXPECT_EQ(nullptr, GetDragTracker());
  Mouse(kEvLButtonDown, 5, 5);
  Mouse(kEvMouseMove, 15, 5);
  EXPECT_EQ((Log{"s:mouse:1", "s:mouse:111", "s:mouse:101"}), log);
  // Created again, it is installed once: a press is seen once.
  ASSERT_EQ(nullptr, CreateDragTracker(&queue));
  ASSERT_EQ(nullptr, CreateDragTracker(&queue));
  system.now += 1;
  Mouse(kEvLButtonDown, 5, 5);
  EXPECT_EQ(system.now, GetDragTracker()->GetPressTime());
  EXPECT_EQ(kDragLeftPressed, GetDragTracker()->GetButtonState());
  // Null addresses are turned away before the press tracking; otherwise this left release would
  // reset the button to idle.
  HeapMessage ignored;
  ignored.target = {kMsgAddrWindow, 0};
  ignored.sender = {kMsgAddrMainWindow, 0};
  ignored.id = kEvLButtonUp;
  int32_t result = 0;
  EXPECT_NE(0, DragTrackerFilter(&ignored, &result));
  EXPECT_NE(0, DragTrackerFilter(nullptr, &result));
  EXPECT_EQ(kDragLeftPressed, GetDragTracker()->GetButtonState());
}

TEST(Clipboard, TextGoesBothWays) {
  ASSERT_TRUE(CopyTextToClipboard(u"Dunmarrow \u00e9t\u00e9"));
  char16_t buffer[32];
  ASSERT_TRUE(PasteTextFromClipboard(buffer, 32));
  EXPECT_EQ(std::u16string(u"Dunmarrow \u00e9t\u00e9"), std::u16string(buffer));
  // Room for 3 of the 13 units and the terminator.
  ASSERT_TRUE(PasteTextFromClipboard(buffer, 4));
  EXPECT_EQ(std::u16string(u"Dun"), std::u16string(buffer));
  buffer[0] = u'x';
  // Only the terminator fits, but text was found, so the answer is true and the x is overwritten.
  ASSERT_TRUE(PasteTextFromClipboard(buffer, 1));
  EXPECT_EQ(u'\0', buffer[0]);
  EXPECT_FALSE(PasteTextFromClipboard(buffer, 0));
  EXPECT_FALSE(PasteTextFromClipboard(nullptr, 8));
  EXPECT_FALSE(CopyTextToClipboard(nullptr));
}

TEST(Clipboard, ACutNeverSplitsASurrogatePair) {
  ASSERT_TRUE(CopyTextToClipboard(u"ab\U0001F600c"));
  char16_t buffer[8];
  // 3 units would end in the first half of the pair, 0xD83D, so the count drops to 2.
  ASSERT_TRUE(PasteTextFromClipboard(buffer, 4));  // room for a, b and half a pair
  EXPECT_EQ(std::u16string(u"ab"), std::u16string(buffer));
  // 4 units end in the second half, 0xDE00, which is no high surrogate, so the pair stays and only
  // c is cut.
  ASSERT_TRUE(PasteTextFromClipboard(buffer, 5));
  EXPECT_EQ(std::u16string(u"ab\U0001F600"), std::u16string(buffer));
}

}  // namespace
