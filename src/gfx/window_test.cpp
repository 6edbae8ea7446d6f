/*
 * Tests the window tree through its visible effects: hit results, painted pixels, dirty
 * rectangles, flags and delivered messages. The fixture tests hang windows under a shared desktop,
 * change them, then read back the dirty list or the log the windows write to. Windows are made
 * with new and left to their parent to delete, so a test deletes one itself only after unlinking
 * it or to test destruction. Setup calls pass false for redraw or invalidate, or are followed by a
 * flush, so that the dirty list holds just what the tested step added. The last two tests build
 * their own desktop or queue instead.
 */
#include "gfx/window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gfx/desktop_test_support.h"

using namespace wtest;

namespace {

class WindowTest : public DesktopFixture {
 protected:
  // Empties the dirty list by painting it.
  void Flush() {
    desktop->Repaint();
    // An ASSERT in a helper leaves only the helper, so after a failure here the calling test still
    // runs on.
    ASSERT_EQ(0, desktop->GetDirtyCount());
  }
  // Returns a copy, so the result stays valid after a later repaint empties the desktop's list.
  std::vector<TShortRect> Dirty() {
    return {desktop->GetDirtyRects(), desktop->GetDirtyRects() + desktop->GetDirtyCount()};
  }
  // Looks for an exact rectangle at any position, for tests that should not depend on the order in
  // which areas were marked.
  static bool Has(const std::vector<TShortRect>& list, const TShortRect& r) {
    return std::find(list.begin(), list.end(), r) != list.end();
  }
};

TEST_F(WindowTest, NewWindowsGoOnTopAndAreHitAndDrawnInZOrder) {
  auto* a = new LogWindow(desktop, R(10, 10, 29, 19), "a", &log, 0x7C00);
  // Created second, so AddChild links b in front of a. The two share columns 20 to 29 and rows 15
  // to 19, where b must win both the hit test and the painting.
  auto* b = new LogWindow(desktop, R(20, 15, 39, 29), "b", &log, 0x03E0);
  EXPECT_EQ(b, desktop->FirstChild());
  EXPECT_EQ(a, desktop->LastChild());
  EXPECT_EQ(desktop, a->Desktop());
  EXPECT_EQ(b, desktop->ChildFromPoint(P(25, 17)));
  EXPECT_EQ(a, desktop->WindowFromPoint(P(15, 12)));
  EXPECT_EQ(desktop, desktop->WindowFromPoint(P(2, 2)));
  // The desktop spans columns 0 to 63, so x = 64 fails the root's own HitTest and the answer is
  // null rather than the desktop.
  EXPECT_EQ(nullptr, desktop->WindowFromPoint(P(64, 2)));

  desktop->Invalidate(nullptr, false);
  FillSurface();
  Tick();
  EXPECT_EQ(0x7C00, main->Pixel(15, 12));  // a alone
  // Column 29 is a's last one, and row 14 lies just above b's top row 15.
  EXPECT_EQ(0x7C00, main->Pixel(29, 14));  // a's inclusive corner, outside b
  EXPECT_EQ(0x03E0, main->Pixel(25, 17));  // b drawn over a
  EXPECT_EQ(0x03E0, main->Pixel(39, 29));
  EXPECT_EQ(0, main->Pixel(9, 10));        // the desktop's black background
  EXPECT_EQ(0, main->Pixel(40, 29));
  EXPECT_EQ(0, main->Pixel(63, 47));
  ASSERT_FALSE(main->copied.empty());
}

TEST_F(WindowTest, EmptyAndHiddenWindowsAreNeitherHitNorPainted) {
  auto* empty = new CWindow(desktop, nullptr, kWsVisible);
  EXPECT_EQ(R(1, 1, 0, 0), empty->Rect());
  // With edges (1, 1, 0, 0) a point would need 1 <= x <= 0, so neither corner value can be inside.
  EXPECT_FALSE(empty->HitTest(P(1, 1)));
  EXPECT_FALSE(empty->HitTest(P(0, 0)));
  auto* hidden = new LogWindow(desktop, R(0, 0, 9, 9), "h", &log, 0x7C00, 0);
  EXPECT_FALSE(hidden->HitTest(P(5, 5)));
  EXPECT_EQ(desktop, desktop->WindowFromPoint(P(5, 5)));
  desktop->Invalidate(nullptr, false);
  Tick();
  EXPECT_EQ(0, hidden->paints);
  EXPECT_EQ(0, main->Pixel(5, 5));
}

TEST_F(WindowTest, TreeOperations) {
  auto* a = new CWindow(desktop, nullptr, kWsVisible);
  auto* b = new CWindow(desktop, nullptr, kWsVisible);
  auto* c = new CWindow(a, nullptr, kWsVisible);
  EXPECT_TRUE(desktop->IsChild(a));
  EXPECT_FALSE(desktop->IsChild(c));
  // c is a grandchild of the desktop. RemoveChild compares the direct parent only, and
  // BringToFront gives up when RemoveChild does, before any link changes.
  EXPECT_FALSE(desktop->RemoveChild(c, false));
  EXPECT_FALSE(desktop->RemoveChild(nullptr, false));
  EXPECT_FALSE(desktop->BringToFront(c, false));

  EXPECT_TRUE(desktop->BringToFront(a, false));
  EXPECT_EQ(a, desktop->FirstChild());
  EXPECT_EQ(b, desktop->LastChild());
  EXPECT_TRUE(desktop->SendToBack(a, false));
  EXPECT_EQ(b, desktop->FirstChild());
  EXPECT_EQ(a, desktop->LastChild());
  EXPECT_EQ(a, b->Next());
  EXPECT_EQ(b, a->Prev());

  // Re-parenting keeps the sibling lists sound; cycles are refused.
  c->SetParent(b, false);
  EXPECT_EQ(b, c->Parent());
  EXPECT_EQ(nullptr, a->FirstChild());
  EXPECT_EQ(c, b->FirstChild());
  // c now lies under b, so the walk up from c meets b and SetParent returns before unlinking
  // anything. AddChild below makes the same check, which is why b keeps its place under the
  // desktop both times.
  b->SetParent(c, false);
  EXPECT_EQ(desktop, b->Parent());
  c->AddChild(b, false);
  EXPECT_EQ(desktop, b->Parent());
  // AddChild of a child that is still linked elsewhere moves it whole.
  a->AddChild(c, false);
  EXPECT_EQ(a, c->Parent());
  EXPECT_EQ(nullptr, b->FirstChild());
  EXPECT_EQ(nullptr, b->LastChild());

  EXPECT_TRUE(desktop->RemoveChild(b, false));
  EXPECT_EQ(nullptr, b->Parent());
  EXPECT_EQ(nullptr, b->Next());
  EXPECT_EQ(desktop, b->Desktop());  // an unlinked window keeps its desktop
  EXPECT_EQ(a, desktop->FirstChild());
  EXPECT_EQ(a, desktop->LastChild());
  // After RemoveChild no parent owns b, so the test has to delete it.
  delete b;
}

TEST_F(WindowTest, UnlinkedWindowOutlivingItsDesktopIsHarmless) {
  auto* orphan = new CWindow(desktop, nullptr, kWsVisible);
  // Must come before the main window goes: a window still linked would be deleted together with
  // the desktop. RemoveChild leaves the desktop pointer set, so from here on only the IsLive check
  // keeps the orphan from following a dead pointer.
  desktop->RemoveChild(orphan, false);
  system.DestroyMainWindow(main);  // destroys the desktop too
  main = nullptr;
  orphan->SetStyle(0, true);
  EXPECT_EQ(-1, orphan->Invalidate(nullptr, false));
  // Null is also what a successful post returns; here it means BuildMessage found no live desktop
  // and nothing was queued.
  EXPECT_EQ(nullptr, orphan->PostWindowMessage(orphan, 1, 0, 0, 0));
  delete orphan;
}

TEST_F(WindowTest, SetRectMovesDescendantsAndMarksOldAndNewArea) {
  auto* parent = new CWindow(desktop, nullptr, kWsVisible);
  parent->SetRect(R(10, 10, 19, 19), false, false);
  auto* child = new CWindow(parent, nullptr, kWsVisible);
  child->SetRect(R(12, 12, 13, 13), false, false);
  auto* grandchild = new CWindow(child, nullptr, kWsVisible);
  grandchild->SetRect(R(12, 13, 12, 13), false, false);
  Flush();

  // The top-left corner moves by (20, 10), so the child goes from (12, 12) to (32, 22), and the
  // recursion passes the same shift to the grandchild. Descendants are moved without invalidating,
  // and the old and new areas do not overlap, so exactly two rectangles are marked.
  parent->SetRect(R(30, 20, 39, 29), true, true);
  EXPECT_EQ(R(32, 22, 33, 23), child->Rect());
  EXPECT_EQ(R(32, 23, 32, 23), grandchild->Rect());
  const auto dirty = Dirty();
  ASSERT_EQ(2u, dirty.size());
  EXPECT_TRUE(Has(dirty, R(10, 10, 19, 19)));
  EXPECT_TRUE(Has(dirty, R(30, 20, 39, 29)));

  // Without moveChildren the children stay; an unchanged rectangle does nothing.
  Flush();
  parent->SetRect(R(30, 20, 39, 29), true, true);
  EXPECT_EQ(0, desktop->GetDirtyCount());
  parent->SetRect(R(0, 0, 9, 9), false, false);
  EXPECT_EQ(R(32, 22, 33, 23), child->Rect());
  EXPECT_EQ(0, desktop->GetDirtyCount());
}

TEST_F(WindowTest, HidingMarksWhileVisibleAndHiddenAncestorsMarkNothing) {
  auto* w = new CWindow(desktop, nullptr, kWsVisible);
  w->SetRect(R(5, 5, 14, 14), false, false);
  auto* child = new CWindow(w, nullptr, kWsVisible);
  child->SetRect(R(6, 6, 7, 7), false, false);
  Flush();
  desktop->UpdateRegion(true);

  // SetStyle marks the area before it stores the new style, because a window that is already
  // hidden adds no dirty rectangle. The changed kWsVisible bit is what raises the region flag
  // besides the hover flag.
  w->SetStyle(0, true);
  EXPECT_EQ(std::vector<TShortRect>{R(5, 5, 14, 14)}, Dirty());
  EXPECT_TRUE(desktop->RegionFlag());
  EXPECT_TRUE(desktop->HoverFlag());
  Flush();
  // The child of a hidden window adds nothing.
  EXPECT_EQ(-1, child->Invalidate(nullptr, false));
  EXPECT_EQ(-1, child->Invalidate(nullptr, true));
  EXPECT_EQ(0, desktop->GetDirtyCount());
  // Showing marks the area after the style is stored.
  w->SetStyle(kWsVisible, true);
  EXPECT_EQ(std::vector<TShortRect>{R(5, 5, 14, 14)}, Dirty());
  // A style change without redraw marks nothing; the same style does nothing.
  Flush();
  w->SetStyle(kWsVisible | kWsCursorWhole, false);
  // Asks for a redraw, but the style equals the stored one, so SetStyle returns before marking
  // anything.
  w->SetStyle(kWsVisible | kWsCursorWhole, true);
  EXPECT_EQ(0, desktop->GetDirtyCount());
  w->ModifyStyle(0, kWsCursorWhole, false);
  EXPECT_EQ(uint32_t{kWsVisible}, w->GetStyle());
  EXPECT_TRUE(w->HasStyle(kWsVisible));
  // HasStyle wants all the given bits, so one missing bit makes it false.
  EXPECT_FALSE(w->HasStyle(kWsVisible | kWsTransparent));
}

TEST_F(WindowTest, PaletteDependentWindowsStartWithARefresh) {
  auto* w = new CWindow(desktop, nullptr, kWsVisible | kWsPaletteDependent);
  EXPECT_TRUE(w->HasStyle(kWsPaletteRefresh));
  // Clears the bit the constructor added, so that finding it set later proves the palette event
  // did it.
  w->ModifyStyle(0, kWsPaletteRefresh, false);
  auto* plain = new CWindow(w, nullptr, kWsVisible);
  Event(kEvPaletteChanged);
  EXPECT_TRUE(w->HasStyle(kWsPaletteRefresh));
  EXPECT_FALSE(plain->HasStyle(kWsPaletteRefresh));
  EXPECT_TRUE(desktop->HasStyle(kWsPaletteRefresh));
  EXPECT_EQ(std::vector<TShortRect>{R(0, 0, 63, 47)}, Dirty());
}

TEST_F(WindowTest, CursorIsChosenByStylesOnTheWayDown) {
  CCursor whole, own;
  auto* parent = new CWindow(desktop, nullptr, kWsVisible | kWsCursorWhole);
  parent->SetRect(R(0, 0, 29, 29), false, false);
  parent->SetCursor(&whole);
  auto* child = new CWindow(parent, nullptr, kWsVisible);
  child->SetRect(R(10, 10, 19, 19), false, false);
  auto* other = new CWindow(desktop, nullptr, kWsVisible | kWsCursorOwnArea);
  other->SetRect(R(40, 0, 59, 19), false, false);
  other->SetCursor(&own);
  auto* otherChild = new CWindow(other, nullptr, kWsVisible);
  otherChild->SetRect(R(40, 0, 44, 4), false, false);

  struct Case {
    TShortPoint point;
    CWindow* window;
    CCursor* cursor;
  } cases[] = {
      {P(15, 15), child, &whole},     // the child keeps its ancestor's choice
      {P(5, 5), parent, &whole},
      {P(50, 10), other, &own},       // own area, no child there
      {P(42, 2), otherChild, nullptr},  // a child covers the point
      {P(2, 40), desktop, nullptr},
  };
  for (const Case& c : cases) {
    // Reset for each case, since GetCursorAt leaves the pointer untouched when no window on the
    // path sets a cursor. For (42, 2) the call returns from the child before the parent's own-area
    // cursor is considered, so null must survive.
    CCursor* cursor = nullptr;
    EXPECT_EQ(c.window, desktop->GetCursorAt(c.point, &cursor));
    EXPECT_EQ(c.cursor, cursor);
  }
}

TEST_F(WindowTest, RectUncoveredAndVisibleRects) {
  auto* w = new CWindow(desktop, nullptr, kWsVisible);
  w->SetRect(R(0, 0, 19, 19), false, false);
  auto* above = new CWindow(desktop, nullptr, kWsVisible);
  // Edges are inclusive, so both windows contain pixel (19, 19) and nothing else in common.
  above->SetRect(R(19, 19, 29, 29), false, false);  // one pixel of overlap
  EXPECT_FALSE(w->IsRectUncovered(nullptr));
  const TShortRect topLeft = R(0, 0, 9, 9);
  EXPECT_TRUE(w->IsRectUncovered(&topLeft));
  above->SetStyle(0, false);
  EXPECT_TRUE(w->IsRectUncovered(nullptr));
  above->SetStyle(kWsVisible, false);

  TShortRect out[4];
  uint16_t count = 4;
  ASSERT_EQ(nullptr, w->GetVisibleRects(out, &count, nullptr));
  ASSERT_EQ(2, count);  // everything but the shared corner pixel
  int64_t area = 0;
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_FALSE(out[i].left <= 19 && 19 <= out[i].right && out[i].top <= 19 &&
                 19 <= out[i].bottom);
    area += (out[i].right - out[i].left + 1) * (out[i].bottom - out[i].top + 1);
  }
  // 20 x 20 pixels less the shared one. Summing the areas also shows that the two pieces do not
  // overlap, given that neither holds the corner.
  EXPECT_EQ(399, area);
  // The count is the room on entry and the number written on return, so it is set again before
  // each call. One slot cannot hold the two pieces.
  count = 1;
  EXPECT_EQ(ERR_BUFFERTOOSMALL, w->GetVisibleRects(out, &count, nullptr));
  count = 4;
  ASSERT_EQ(nullptr, w->GetVisibleRects(out, &count, &topLeft));
  ASSERT_EQ(1, count);
  EXPECT_EQ(topLeft, out[0]);

  // A child sticking out of its parent; then the parent hidden.
  auto* child = new CWindow(w, nullptr, kWsVisible);
  child->SetRect(R(15, 0, 24, 5), false, false);
  // No sibling covers the child, but its right edge 24 passes the parent's 19, and an ancestor
  // must hold the whole rectangle.
  EXPECT_FALSE(child->IsRectUncovered(nullptr));
  count = 4;
  ASSERT_EQ(nullptr, child->GetVisibleRects(out, &count, nullptr));
  ASSERT_EQ(1, count);
  EXPECT_EQ(R(15, 0, 19, 5), out[0]);
  w->SetStyle(0, false);
  count = 4;
  // A hidden ancestor is not an error: the call succeeds with a count of 0.
  EXPECT_EQ(nullptr, child->GetVisibleRects(out, &count, nullptr));
  EXPECT_EQ(0, count);
  EXPECT_FALSE(child->IsRectUncovered(nullptr));

  // The view of the main window limits what is visible.
  auto* wide = new CWindow(desktop, nullptr, kWsVisible);
  wide->SetRect(R(-10, 30, 100, 40), false, false);
  count = 4;
  ASSERT_EQ(nullptr, wide->GetVisibleRects(out, &count, nullptr));
  ASSERT_EQ(1, count);
  EXPECT_EQ(R(0, 30, 63, 40), out[0]);
}

TEST_F(WindowTest, PostedMessagesArriveInDueOrder) {
  auto* a = new LogWindow(desktop, R(0, 0, 1, 1), "a", &log);
  auto* b = new LogWindow(desktop, R(0, 0, 1, 1), "b", &log);
  // Set before posting, because each message takes its sent time from this clock. The due times
  // become 5030, 5010, 5020 and 5010.
  system.now = 5000;
  ASSERT_EQ(nullptr, a->PostWindowMessage(b, 0x30, 0, 0, 30));
  ASSERT_EQ(nullptr, a->PostWindowMessage(b, 0x10, 0, 0, 10));
  ASSERT_EQ(nullptr, b->PostWindowMessage(a, 0x20, 0, 0, 20));
  ASSERT_EQ(nullptr, a->PostWindowMessage(b, 0x11, 0, 0, 10));  // same due time: posted later
  EXPECT_EQ(4u, queue.GetCount());

  // One millisecond before the earliest due time, so nothing may arrive. The next call stops at
  // 5020 and still delivers the message due at exactly that time.
  queue.ProcessUntil(5009, 100);
  EXPECT_TRUE(log.empty());
  queue.ProcessUntil(5020, 100);
  EXPECT_EQ((std::vector<std::string>{"b:msg:10", "b:msg:11", "a:msg:20"}), log);
  EXPECT_EQ(5000u, a->lastMessage.sentTime);
  EXPECT_EQ(5020u, a->lastMessage.dueTime);
  EXPECT_EQ(kMsgAddrWindow, a->lastMessage.sender.kind);
  // The address is made from a CWindow pointer, so the expected value is cast to that type before
  // it becomes an integer; a pointer to the derived class need not have the same value.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<CWindow*>(b)), a->lastMessage.sender.ptr);
  log.clear();
  queue.ProcessUntil(6000, 100);
  EXPECT_EQ(std::vector<std::string>{"b:msg:30"}, log);
}

TEST_F(WindowTest, SentMessagesAreDeliveredAtOnceWithPointerSizedParameters) {
  auto* a = new LogWindow(desktop, R(0, 0, 1, 1), "a", &log);
  // The value needs 45 bits, so on a 64-bit build a parameter cut to 32 bits anywhere on the way
  // would show.
  const uintptr_t big = uintptr_t{0x1234567} << 20;
  // The delay of 5 only enters the due time in the record; sending does not wait for it. The
  // sequence stays 0 because only posting draws a number from the counter.
  EXPECT_EQ(42, a->SendWindowMessage(a, 0x77, 41, big, 5));
  EXPECT_EQ(std::vector<std::string>{"a:msg:77"}, log);
  EXPECT_EQ(big, a->lastMessage.param2);
  EXPECT_EQ(0u, a->lastMessage.sequence);
  EXPECT_EQ(0u, queue.GetCount());
}

TEST_F(WindowTest, DestroyedWindowsNeverReceiveTheirQueuedMessages) {
  auto* a = new LogWindow(desktop, R(0, 0, 1, 1), "a", &log);
  auto* b = new LogWindow(desktop, R(0, 0, 1, 1), "b", &log);
  a->PostWindowMessage(b, 0x1, 0, 0, 0);
  b->PostWindowMessage(a, 0x2, 0, 0, 0);
  delete b;
  // Cancelling keeps the record in its slot, so the count does not drop. The message b had sent to
  // a is still delivered, but its sender address is marked cancelled so that a cannot reach the
  // deleted window through it.
  EXPECT_EQ(2u, queue.GetCount());  // left in the queue, cancelled
  queue.ProcessUntil(system.now, 100);
  EXPECT_EQ(std::vector<std::string>{"a:msg:2"}, log);
  EXPECT_EQ(kMsgAddrCancelled, a->lastMessage.sender.kind);
}

TEST(WindowWithoutMainWindow, PostingIsDroppedSilently) {
  CMessageQueue queue(16, 2);
  auto* desktop = new CDesktop(nullptr);
  std::vector<std::string> log;
  auto* w = new LogWindow(desktop, R(0, 0, 1, 1), "w", &log);
  // Without a main window BuildMessage yields no queue. Posting then returns null just as on
  // success, so the empty log is what shows that nothing was delivered.
  EXPECT_EQ(nullptr, w->PostWindowMessage(w, 1, 0, 0, 0));
  EXPECT_EQ(0, w->SendWindowMessage(w, 1, 0, 0, 0));
  EXPECT_TRUE(log.empty());
  // Deletes w too, as a child of the desktop.
  delete desktop;
}

TEST(MessageQueue, DeliversWindowRecordsAndOtherKindsAsTheHeapDoes) {
  CMessageQueue queue(CMessageQueue::kCapacity, CMessageQueue::kFilters);
  EXPECT_EQ(1024u, queue.GetCapacity());
  HeapMessage msg;
  msg.target = {kMsgAddrWindow, 0};
  // A window record with a null address is answered with 0.
  EXPECT_EQ(0, queue.FilterAndDispatch(&msg));
  // Static, so the lambda can count without a capture. Only a captureless lambda turns into the
  // plain function pointer that the record carries as an integer.
  static int calls = 0;
  msg.target = {kMsgAddrCallback, reinterpret_cast<uintptr_t>(+[](HeapMessage*) -> int32_t {
                  ++calls;
                  return 7;
                })};
  EXPECT_EQ(7, queue.FilterAndDispatch(&msg));
  EXPECT_EQ(1, calls);
  EXPECT_EQ(0, queue.Dispatch(nullptr));
}

}  // namespace
