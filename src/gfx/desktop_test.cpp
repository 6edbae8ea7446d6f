/*
 * Drives a desktop through a substitute main window and checks what its windows are told, what
 * gets painted and what is copied to the screen. Events enter as the main window would send them.
 * Test windows append each notification to a shared log as name, kind and hexadecimal code, so
 * comparing logs checks order as well as content. Painting is checked through the dirty list,
 * pixel values and copied rectangles. Rectangles include their right and bottom edges, so R(0, 0,
 * 9, 9) is 10 by 10 pixels, and the fixture's desktop is 64 by 48.
 */
#include "gfx/desktop.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gfx/desktop_test_support.h"

using namespace wtest;

namespace {

using Log = std::vector<std::string>;

class DesktopTest : public DesktopFixture {
 protected:
  // Sends a single mouse event, by default a left press without its release. The point is in
  // drawing-area coordinates, so after a scroll the windows see it moved by the origin.
  void Click(int x, int y, uint32_t code = kEvLButtonDown) { Event(code, Packed(x, y)); }
  void Clear() { log.clear(); }
  // Returns a copy, which stays valid when a later call merges or empties the desktop's own list.
  std::vector<TShortRect> Dirty() {
    return {desktop->GetDirtyRects(), desktop->GetDirtyRects() + desktop->GetDirtyCount()};
  }
};

TEST_F(DesktopTest, ClickReachesTheTopmostVisibleWindow) {
  auto* a = new LogWindow(desktop, R(10, 10, 29, 19), "a", &log);
  // Overlaps `a` at (25, 17) and was created later, so it would win the hit if it were visible.
  auto* b = new LogWindow(desktop, R(20, 15, 39, 29), "b", &log, 0, 0);  // hidden, on top
  Click(25, 17);
  EXPECT_EQ((Log{"a:mouse:1", "a:mouse:111"}), log);
  EXPECT_EQ(P(25, 17).Pack(), a->lastPoint.Pack());

  Clear();
  b->SetStyle(kWsVisible, false);
  b->SetStyle(kWsVisible | kWsTransparent, false);  // transparency does not affect hits
  // No move event precedes this release. The hover window is re-evaluated before a mouse event is
  // delivered, so `a` is left and `b` entered first, and the release goes to `b` although the
  // press went to `a`.
  Click(25, 17, kEvLButtonUp);
  EXPECT_EQ((Log{"a:mouse:2", "b:mouse:1", "b:mouse:112"}), log);
  EXPECT_EQ(b, desktop->GetHoverWindow());

  // After a scroll, event points are moved by the origin.
  Clear();
  Event(kEvScroll, 5, 3);
  EXPECT_EQ(P(5, 3).Pack(), desktop->GetOrigin().Pack());
  Click(15, 10);  // drawing area (15, 10) is desktop (20, 13): a only
  EXPECT_EQ((Log{"b:mouse:2", "a:mouse:1", "a:mouse:111"}), log);
  EXPECT_EQ(P(20, 13).Pack(), a->lastPoint.Pack());
  EXPECT_EQ(P(20, 13).Pack(), desktop->GetMousePosition().Pack());
}

TEST_F(DesktopTest, DoubleClickAfterAPressElsewhereIsAPlainPress) {
  new LogWindow(desktop, R(0, 0, 9, 9), "a", &log);
  new LogWindow(desktop, R(20, 0, 29, 9), "b", &log);
  Click(5, 5);
  Click(5, 5, kEvLButtonUp);
  Clear();
  // The earlier press went to `a`, so `b` has no left press on record and the double click 0x113
  // arrives as the press 0x111. That press counts for `b`, and the release does not clear it, so
  // the next double click passes unchanged. The right button is tracked separately: its double
  // click still becomes the press 0x121.
  Click(25, 5, kEvLButtonDouble);
  Click(25, 5, kEvLButtonUp);
  Click(25, 5, kEvLButtonDouble);
  Click(25, 5, kEvRButtonDouble);
  EXPECT_EQ((Log{"a:mouse:2", "b:mouse:1", "b:mouse:111", "b:mouse:112", "b:mouse:113",
                 "b:mouse:121"}),
            log);
}

TEST_F(DesktopTest, CaptureReceivesAllMouseInput) {
  auto* a = new LogWindow(desktop, R(0, 0, 9, 9), "a", &log);
  auto* b = new LogWindow(desktop, R(20, 0, 29, 9), "b", &log);
  Click(25, 5, kEvMouseMove);
  Clear();
  desktop->SetCapture(a);
  EXPECT_EQ(a, desktop->GetCapture());
  EXPECT_EQ(main, system.captured);
  // The pointer rests over `b`, which may no longer be hovered once `a` holds the capture. `a` is
  // not entered either, because the pointer is outside it.
  EXPECT_EQ(Log{"b:mouse:2"}, log);
  EXPECT_EQ(nullptr, desktop->GetHoverWindow());

  Clear();
  Click(25, 5, kEvMouseMove);
  Click(5, 5, kEvMouseMove);
  Click(25, 5, kEvLButtonDown);
  // During a capture, enter and leave still tell the capture window whether the pointer is over
  // it: (25, 5) is outside `a`, (5, 5) inside. `b` hears nothing even when the pointer is above
  // it.
  EXPECT_EQ((Log{"a:mouse:101", "a:mouse:1", "a:mouse:101", "a:mouse:2", "a:mouse:111"}), log);

  Clear();
  desktop->SetCapture(b);
  EXPECT_EQ((Log{"a:mouse:3"}), log);
  desktop->SetCapture(nullptr);
  EXPECT_EQ((Log{"a:mouse:3", "b:mouse:3"}), log);
  EXPECT_EQ(nullptr, system.captured);

  // Destroying the capture window releases the capture.
  desktop->SetCapture(a);
  // No SetCapture(nullptr) comes first: destruction itself must drop both the desktop's pointer
  // and the operating-system capture, or input would go to a freed window.
  delete a;
  EXPECT_EQ(nullptr, desktop->GetCapture());
  EXPECT_EQ(nullptr, system.captured);
}

TEST_F(DesktopTest, HoverFollowsTheTreeAndThePointerLeavingTheMainWindow) {
  auto* a = new LogWindow(desktop, R(0, 0, 19, 19), "a", &log);
  auto* b = new LogWindow(desktop, R(0, 0, 9, 9), "b", &log);
  Click(5, 5, kEvMouseMove);
  Tick();
  EXPECT_EQ((Log{"b:mouse:1", "b:mouse:101"}), log);
  Clear();
  // Hides `b` without any mouse event. The next tick has to notice that the window under the
  // resting pointer changed, so `a` gets an enter with no move code after it.
  b->SetStyle(0, false);
  Tick();
  EXPECT_EQ((Log{"b:mouse:2", "a:mouse:1"}), log);
  Clear();
  Event(kEvMouseLeft);
  EXPECT_EQ(Log{"a:mouse:2"}, log);
  EXPECT_FALSE(desktop->IsMouseInside());
  EXPECT_EQ(nullptr, desktop->GetHoverWindow());

  // With a capture, leaving ends the capture and tells no leave.
  Click(5, 5, kEvMouseMove);
  desktop->SetCapture(a);
  Clear();
  Event(kEvMouseLeft);
  EXPECT_EQ(Log{"a:mouse:3"}, log);
  EXPECT_EQ(nullptr, desktop->GetCapture());
  EXPECT_EQ(nullptr, system.captured);
}

TEST_F(DesktopTest, KeyboardGoesToTheFocusWindow) {
  auto* a = new LogWindow(desktop, R(0, 0, 9, 9), "a", &log);
  auto* b = new LogWindow(desktop, R(20, 0, 29, 9), "b", &log);
  desktop->SetFocus(a);
  desktop->SetFocus(b);
  // The old window hears of its loss before the new one hears of its gain.
  EXPECT_EQ((Log{"a:key:204", "a:key:205", "b:key:204"}), log);
  EXPECT_EQ(b, desktop->GetFocus());
  // Right after a SetFocus this is the window that was just focused, not the one that held the
  // focus before.
  EXPECT_EQ(b, desktop->GetPreviousFocus());
  EXPECT_EQ(main, system.focused);

  Clear();
  // The high half of param1 becomes value1 (0x41) and the low half value2 ('a').
  Event(kEvKeyDown, (0x41u << 16) | 'a', kEvModShift);
  EXPECT_EQ(Log{"b:key:201"}, log);
  EXPECT_EQ(0x41u, b->lastValue1);
  EXPECT_EQ(uintptr_t{'a'}, b->lastValue2);
  uint8_t accept = 0;
  Event(kEvCompositionStart, reinterpret_cast<uintptr_t>(&accept));
  EXPECT_EQ(0u, b->lastValue1);
  // The pointer travels whole in value2 because it may not fit in two 16-bit halves. With value1
  // at 0, the shared formula still gives it back.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&accept), (b->lastValue1 << 16) | b->lastValue2);

  // Losing and regaining the main window's keyboard focus.
  Clear();
  Event(kEvFocusLost);
  Event(kEvKeyDown, 0x42u << 16);
  // A second loss in a row must not produce another 0x205, and the key sent in between reaches no
  // window. The log therefore holds one loss and one gain.
  Event(kEvFocusLost);
  Event(kEvFocusGained);
  EXPECT_EQ((Log{"b:key:205", "b:key:204"}), log);
  // 1 marks a change caused by the main window; SetFocus would give 0.
  EXPECT_EQ(1u, b->lastValue1);
  EXPECT_EQ(b, desktop->GetFocus());

  // Destroying the focus window posts a note to the desktop.
  delete b;
  EXPECT_EQ(nullptr, desktop->GetFocus());
  ASSERT_EQ(1u, queue.GetCount());
  const HeapMessage* note = queue.GetAt(1);
  EXPECT_EQ(kMsgFocusWindowDestroyed, note->id);
  // The queue holds a CWindow address, so the desktop pointer is converted to that base before its
  // value is compared.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<CWindow*>(desktop)), note->target.ptr);
  EXPECT_EQ(note->target.ptr, note->sender.ptr);
}

TEST_F(DesktopTest, ModalWindowTakesTheMouseAndFiltersTheKeyboard) {
  auto* outside = new LogWindow(desktop, R(0, 0, 19, 19), "o", &log);
  auto* dialog = new LogWindow(desktop, R(30, 0, 59, 29), "d", &log);
  auto* button = new LogWindow(dialog, R(35, 5, 44, 14), "btn", &log);
  // A grandchild of the dialog. The keyboard filter accepts the modal window and its direct
  // children, so focus here receives nothing, although the pointer could still hit it.
  auto* inner = new LogWindow(button, R(36, 6, 37, 7), "in", &log);
  desktop->SetModalWindow(dialog);
  EXPECT_EQ(main, system.GetModalWindow());

  Click(5, 5);  // over the outside window: the dialog gets it
  Click(40, 10);
  EXPECT_EQ((Log{"d:mouse:1", "d:mouse:111", "d:mouse:2", "btn:mouse:1", "btn:mouse:111"}), log);

  struct Case {
    CWindow* focus;
    bool reaches;
  } cases[] = {{outside, false}, {dialog, true}, {button, true}, {inner, false}};
  for (const Case& c : cases) {
    desktop->SetFocus(c.focus);
    Clear();
    Event(kEvChar, 'x');
    Event(kEvMouseWheel, Packed(1, 1), static_cast<uintptr_t>(-1));
    // The character and the wheel each add one log entry, so a window that passes the filter has
    // two. The wheel follows the focus like a key, not the pointer at (1, 1).
    EXPECT_EQ(c.reaches ? 2u : 0u, log.size()) << static_cast<LogWindow*>(c.focus)->name;
    if (c.reaches) {
      EXPECT_EQ(static_cast<uintptr_t>(-1), static_cast<LogWindow*>(c.focus)->lastMessage.param2);
    }
  }
  desktop->SetFocus(nullptr);
  // Takes its children along and ends the modal state in both the desktop and the system object,
  // after which the outside window can be clicked again.
  delete dialog;
  EXPECT_EQ(nullptr, desktop->GetModalWindow());
  EXPECT_EQ(nullptr, system.GetModalWindow());
  Clear();
  Click(5, 5);
  EXPECT_EQ((Log{"o:mouse:1", "o:mouse:111"}), log);
}

TEST_F(DesktopTest, DirtyRectanglesMergeWhenThatSavesArea) {
  // Empties the list, so that the counts and indices below start from zero.
  desktop->Repaint();
  desktop->AddDirtyRect(R(0, 0, 9, 9), nullptr, true);
  desktop->AddDirtyRect(R(2, 2, 11, 11), nullptr, true);
  // Two areas of 100 pixels share a bounding box of 12 by 12 = 144, less than the 200 they cost
  // apart, so they merge.
  EXPECT_EQ(std::vector<TShortRect>{R(0, 0, 11, 11)}, Dirty());
  desktop->AddDirtyRect(R(30, 30, 31, 31), nullptr, true);
  EXPECT_EQ((std::vector<TShortRect>{R(0, 0, 11, 11), R(30, 30, 31, 31)}), Dirty());
  desktop->AddDirtyRect(R(3, 3, 4, 4), nullptr, true);  // inside an entry
  EXPECT_EQ(2, desktop->GetDirtyCount());
  // Side by side: the bounding box saves nothing, so they stay apart.
  desktop->AddDirtyRect(R(40, 0, 44, 4), nullptr, true);
  // Each is 5 by 5 and the box around both is 10 by 5: 50 against 50, no gain.
  desktop->AddDirtyRect(R(45, 0, 49, 4), nullptr, true);
  EXPECT_EQ(4, desktop->GetDirtyCount());
  EXPECT_EQ(-1, desktop->AddDirtyRect(R(70, 0, 80, 5), nullptr, true));  // off the desktop
  EXPECT_EQ(-1, desktop->AddDirtyRect(R(5, 5, 4, 4), nullptr, true));
}

TEST_F(DesktopTest, TheFiftyFirstDirtyRectangleFoldsIntoTheFiftieth) {
  desktop->Repaint();
  // Single pixels six apart: joining two neighbours would cost at least 7 pixels instead of 2, so
  // each keeps its own entry and the index returned equals `i`.
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(i, desktop->AddDirtyRect(R((i % 10) * 6, (i / 10) * 6, (i % 10) * 6, (i / 10) * 6),
                                       nullptr, true));
  ASSERT_EQ(50, desktop->GetDirtyCount());
  // Touching the 50th (54, 24) without overlap: no merge saves area, so it folds.
  EXPECT_EQ(49, desktop->AddDirtyRect(R(55, 24, 55, 24), nullptr, true));
  EXPECT_EQ(50, desktop->GetDirtyCount());
  EXPECT_EQ(R(54, 24, 55, 24), desktop->GetDirtyRects()[49]);
  // Far from everything: folding makes a wide rectangle that swallows others.
  desktop->AddDirtyRect(R(0, 40, 0, 40), nullptr, true);
  EXPECT_LE(desktop->GetDirtyCount(), 50);
  // Which entries were joined does not matter here. Every pixel entered earlier must still lie in
  // some rectangle, or it would never be repainted.
  for (int i = 0; i < 50; ++i) {
    const TShortPoint p = P((i % 10) * 6, (i / 10) * 6);
    bool covered = false;
    for (const TShortRect& r : Dirty())
      covered |= r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
    EXPECT_TRUE(covered) << i;
  }
}

// Trimming moves an edge onto the covering window's own edge, not past it, so one hidden row stays
// in: a bottom of 25 under a cover starting at 20 becomes 20, not 19. A cover in the middle of the
// rectangle changes nothing, since one rectangle cannot leave out a band.
TEST_F(DesktopTest, OpaqueWindowsAboveTrimTheRowsTheyHide) {
  auto* under = new LogWindow(desktop, R(0, 0, 63, 47), "u", &log);
  auto* child = new LogWindow(under, R(0, 0, 63, 9), "c", &log);
  auto* cover = new LogWindow(desktop, R(0, 20, 63, 29), "t", &log);
  struct Case {
    uint32_t coverStyle;
    TShortRect rect;
    bool includeSelf;
    TShortRect expected;
  } cases[] = {
      {kWsVisible, R(0, 10, 63, 25), false, R(0, 10, 63, 20)},   // bottom edge pulled up
      {kWsVisible, R(0, 25, 63, 35), false, R(0, 29, 63, 35)},   // top edge pushed down
      {kWsVisible, R(0, 10, 63, 39), false, R(0, 10, 63, 39)},   // spans it: unchanged
      {kWsVisible, R(10, 10, 50, 25), false, R(10, 10, 50, 20)},
      {kWsVisible | kWsTransparent, R(0, 10, 63, 25), false, R(0, 10, 63, 25)},
      {0, R(0, 10, 63, 25), false, R(0, 10, 63, 25)},
      {kWsVisible, R(0, 0, 63, 15), true, R(0, 9, 63, 15)},      // own child on top
      {kWsVisible, R(0, 0, 63, 15), false, R(0, 0, 63, 15)},
  };
  for (const Case& c : cases) {
    cover->SetStyle(c.coverStyle, false);
    // Runs after the style change, so whatever is dirty by then is gone and the list shows the
    // result of Invalidate alone.
    desktop->Repaint();
    under->Invalidate(&c.rect, c.includeSelf);
    EXPECT_EQ(std::vector<TShortRect>{c.expected}, Dirty())
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  }
  (void)child;
}

TEST_F(DesktopTest, RepaintStartsAtTheDeepestWindowCoveringMoreThanHalf) {
  auto* outer = new LogWindow(desktop, R(0, 0, 39, 39), "o", &log, 0x1111);
  auto* inner = new LogWindow(outer, R(0, 0, 29, 29), "i", &log, 0x2222);
  auto* glass = new LogWindow(inner, R(0, 0, 4, 4), "g", &log, 0x3333,
                              kWsVisible | kWsTransparent);
  desktop->Repaint();
  outer->paints = inner->paints = glass->paints = 0;

  desktop->AddDirtyRect(R(10, 10, 19, 19), nullptr, true);
  desktop->Repaint();
  EXPECT_EQ(0, outer->paints);
  EXPECT_EQ(1, inner->paints);
  EXPECT_EQ(R(10, 10, 19, 19), inner->lastClip);

  // 5 of its 10 columns lie in `inner`, 50 of 100 pixels. More than half is required, so painting
  // starts at `outer` and `inner` then draws its part over it.
  desktop->AddDirtyRect(R(25, 0, 34, 9), nullptr, true);  // exactly half inside `inner`
  desktop->Repaint();
  EXPECT_EQ(1, outer->paints);
  EXPECT_EQ(R(25, 0, 34, 9), outer->lastClip);  // painted whole from `outer`
  EXPECT_EQ(2, inner->paints);
  EXPECT_EQ(R(25, 0, 29, 9), inner->lastClip);

  // A transparent window starts painting at its opaque ancestor.
  FillSurface();
  desktop->AddDirtyRect(R(0, 0, 2, 2), nullptr, true);
  desktop->Repaint();
  // The area lies wholly in `glass`, but what shows through must be drawn first, so `inner` paints
  // before it.
  EXPECT_EQ(3, inner->paints);
  EXPECT_EQ(1, glass->paints);
  EXPECT_EQ(0x3333, main->Pixel(1, 1));
  EXPECT_EQ(0x5555, main->Pixel(3, 3));  // outside the dirty rectangle
  EXPECT_EQ(std::vector<TShortRect>{R(0, 0, 2, 2)}, main->copied);

  // Suspended painting keeps the dirty list.
  desktop->ModifyStyle(kDsPaintSuspended, 0, false);
  desktop->AddDirtyRect(R(6, 6, 6, 6), nullptr, true);
  Tick();
  EXPECT_EQ(0x5555, main->Pixel(6, 6));
  EXPECT_EQ(1, desktop->GetDirtyCount());
  desktop->ModifyStyle(0, kDsPaintSuspended, false);
  Tick();
  EXPECT_EQ(0x2222, main->Pixel(6, 6));
  EXPECT_EQ(0, desktop->GetDirtyCount());
}

TEST_F(DesktopTest, ScreenRegionLeavesExcludedAreasOut) {
  new LogWindow(desktop, R(10, 10, 19, 19), "x", &log, 0, kWsVisible | kWsExcludedArea);
  Tick();
  ASSERT_GE(main->regionCalls, 1);
  int64_t area = 0;
  for (const TShortRect& r : main->region) {
    area += (r.right - r.left + 1) * (r.bottom - r.top + 1);
    EXPECT_TRUE(r.right < 10 || r.left > 19 || r.bottom < 10 || r.top > 19);
  }
  // 3072 - 100 = 2972. As no rectangle touches the excluded square, a gap or an overlap alone
  // would change this sum.
  EXPECT_EQ(64 * 48 - 100, area);

  // Unchanged tree: no new region. A scroll moves it by the origin.
  const int calls = main->regionCalls;
  Tick();
  EXPECT_EQ(calls, main->regionCalls);
  Event(kEvScroll, 4, 0);
  // The scroll event recomputes the region at once, without a tick. The region is in drawing-area
  // coordinates, so columns 10 to 19 move to 6 to 15.
  EXPECT_EQ(calls + 1, main->regionCalls);
  for (const TShortRect& r : main->region)
    EXPECT_TRUE(r.right < 6 || r.left > 15 || r.bottom < 10 || r.top > 19);
}

TEST_F(DesktopTest, ResizeFollowsTheMainWindowUnlessKept) {
  auto* a = new LogWindow(desktop, R(0, 0, 9, 9), "a", &log);
  new LogWindow(desktop, R(10, 0, 19, 9), "b", &log);
  desktop->Repaint();
  main->Resize(80, 60);
  Event(kEvMovedOrResized);
  EXPECT_EQ(R(0, 0, 79, 59), desktop->Rect());
  // Children are told from the topmost down, and the desktop leaves their rectangles alone: `a`
  // keeps its own.
  EXPECT_EQ((Log{"b:msg:2897123", "a:msg:2897123"}), log);
  EXPECT_EQ(std::vector<TShortRect>{R(0, 0, 79, 59)}, main->copied);
  EXPECT_EQ(R(0, 0, 9, 9), a->Rect());

  Clear();
  desktop->ModifyStyle(kDsKeepRect, 0, false);
  main->Resize(40, 30);
  // The next expectation equals the previous one, so an old entry left here would satisfy it.
  main->copied.clear();
  Event(kEvMovedOrResized);
  EXPECT_EQ(R(0, 0, 79, 59), desktop->Rect());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(std::vector<TShortRect>{R(0, 0, 79, 59)}, main->copied);
}

TEST_F(DesktopTest, PaintRequestWithABackBufferChangesNothing) {
  desktop->Repaint();
  const int begins = main->beginCount;
  Event(kEvPaint, (0u << 16) | 0u, (9u << 16) | 9u);
  EXPECT_EQ(begins, main->beginCount);
  EXPECT_EQ(0, desktop->GetDirtyCount());
}

TEST(DesktopWithoutBackBuffer, PaintRequestRepaintsTheArea) {
  CMessageQueue queue(64, 4);
  TestSystem system(&queue);
  auto* main = new TestMainWindow(&system, 32, 32, false);
  auto* desktop = new CDesktop(main);
  desktop->Repaint();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) main->canvas.SetPixel(x, y, 0x5555);
  // The area is packed as left and top in param1, right and bottom in param2, with the horizontal
  // value in the high half: (2, 3) to (9, 8). The pixel at (10, 8) is the first one outside.
  main->SendEvent(kEvPaint, (2u << 16) | 3u, (9u << 16) | 8u, nullptr);
  EXPECT_EQ(std::vector<TShortRect>{R(2, 3, 9, 8)}, main->copied);
  EXPECT_EQ(0, main->Pixel(2, 3));
  EXPECT_EQ(0, main->Pixel(9, 8));
  EXPECT_EQ(0x5555, main->Pixel(10, 8));
}

TEST_F(DesktopTest, DestroyingTheMainWindowDestroysTheDesktopAndItsWindows) {
  struct Counted : CWindow {
    Counted(CWindow* parent, int* count) : CWindow(parent, nullptr, kWsVisible), count(count) {}
    ~Counted() override { ++*count; }
    int* count;
  };
  int destroyed = 0;
  auto* parent = new Counted(desktop, &destroyed);
  new Counted(parent, &destroyed);
  parent->PostWindowMessage(parent, 5, 0, 0, 0);
  system.DestroyMainWindow(main);
  main = nullptr;
  EXPECT_EQ(2, destroyed);
  // The pointer dangles by now, so IsLive has to decide by its value without reading the object.
  EXPECT_FALSE(CDesktop::IsLive(desktop));
  // Messages of a destroyed window stay in the queue but lose their target, so they cannot be
  // delivered to freed memory.
  EXPECT_EQ(kMsgAddrCancelled, queue.GetAt(1)->target.kind);
}

// A closed dialog (with its controls) or menu leaves nothing of its picture:
// the next tick paints what it covered from the windows beneath and copies
// that area to the screen. A window that was not shown, or one closed with
// its parent, adds no further work.
TEST_F(DesktopTest, AClosedWindowLeavesNoPictureBehind) {
  auto* back = new LogWindow(desktop, R(0, 0, 63, 47), "back", &log, 0x1111);
  auto* dialog = new LogWindow(desktop, R(10, 10, 29, 29), "dialog", &log, 0x2222);
  new LogWindow(dialog, R(12, 12, 19, 19), "control", &log, 0x3333);
  Tick();
  ASSERT_EQ(0x2222, main->Pixel(25, 25));
  ASSERT_EQ(0x3333, main->Pixel(15, 15));
  ASSERT_EQ(0, desktop->GetDirtyCount());

  delete dialog;
  // One entry for dialog and control: the child destroyed with its parent adds none.
  EXPECT_EQ(std::vector<TShortRect>{R(10, 10, 29, 29)}, Dirty());
  Tick();
  for (TShortPoint p : {P(25, 25), P(15, 15), P(10, 10), P(29, 29)})
    EXPECT_EQ(0x1111, main->Pixel(p.x, p.y)) << p.x << "," << p.y;
  EXPECT_EQ(std::vector<TShortRect>{R(10, 10, 29, 29)}, main->copied);

  // Closed under another window: only what still shows is painted again.
  auto* under = new LogWindow(desktop, R(30, 0, 49, 19), "under", &log, 0x4444);
  auto* over = new LogWindow(desktop, R(30, 0, 49, 9), "over", &log, 0x5555);
  Tick();
  delete under;
  // `over` hides rows 0 to 9, so the top edge is pushed down to 9, its last row.
  EXPECT_EQ(std::vector<TShortRect>{R(30, 9, 49, 19)}, Dirty());
  Tick();
  EXPECT_EQ(0x1111, main->Pixel(40, 15));
  EXPECT_EQ(0x5555, main->Pixel(40, 5));

  auto* hidden = new LogWindow(desktop, R(0, 30, 9, 39), "hidden", &log, 0x6666, 0);
  Tick();
  delete hidden;
  delete over;
  // The hidden window contributes nothing; the single entry comes from `over`.
  EXPECT_EQ(std::vector<TShortRect>{R(30, 0, 49, 9)}, Dirty());
  (void)back;
}

TEST_F(DesktopTest, AWindowDestroyedByItsLeaveNotificationIsNotUsedAfterwards) {
  // Destroys another window from inside its leave notification, at the moment when the desktop has
  // already chosen that window as the next one to enter.
  struct SelfDestroying : LogWindow {
    using LogWindow::LogWindow;
    void OnMouseNotify(uint32_t code, TShortPoint point) override {
      LogWindow::OnMouseNotify(code, point);
      if (code == kMouseLeave) delete victim;
    }
    CWindow* victim = nullptr;
  };
  auto* a = new SelfDestroying(desktop, R(0, 0, 9, 9), "a", &log);
  auto* b = new LogWindow(desktop, R(20, 0, 29, 9), "b", &log);
  a->victim = b;
  Click(5, 5, kEvMouseMove);
  Clear();
  Click(25, 5);  // a leaves and destroys b, which was to be entered
  // Neither the enter nor the press may reach `b`, and the hover window must end up null, not a
  // stale pointer.
  EXPECT_EQ(Log{"a:mouse:2"}, log);
  EXPECT_EQ(nullptr, desktop->GetHoverWindow());
}

}  // namespace
