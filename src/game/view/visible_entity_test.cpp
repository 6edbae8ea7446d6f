/*
 * Drives entity visuals through a real map view and a real thread manager, without drawing
 * anything. Game time advances when a test calls RunUntil, and the results are read from the
 * visual's position and frame, its pending thread record, the view's dirty rectangles and its
 * collected draw items. The fixture sets up the view before a visual exists, because visuals link
 * their items into it when constructed. Visuals are locals of the tests, so they are gone before
 * the fixture tears the view down.
 */
#include "game/view/visible_entity.h"

#include <vector>

#include <gtest/gtest.h>

#include "game/view/view.h"
#include "game/view/view_test_support.h"
#include "game/view/visual_test_support.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"

namespace {

using namespace visualtest;

class VisualTest : public ViewFolderTest {
 protected:
  VisualTest() {
    ResetHandles();
    m_dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    m_view = new CZNView;
    m_view->SetScrollBoundsFromRect(TRect{0, 0, 4095, 4095});
    m_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    // Setting bounds and viewport may leave dirty rectangles; they are fetched until none remain,
    // so a test sees just its own marks.
    TRect drain[512];
    while (m_view->GetDirtyRects(drain, 512)) {
    }
  }
  ~VisualTest() override {
    DestroyMapView();
    ResetHandles();
  }
  // Fetching removes the rectangles from the view, so a call also clears the pending marks; some
  // tests call it for that alone.
  bool AnyDirty() {
    TRect rects[512];
    return m_view->GetDirtyRects(rects, 512) > 0;
  }
  ThreadManager m_manager{1000, 32};
  CZNView* m_view;
};

TEST_F(VisualTest, MovingAnimationStepsEveryFrameAndAtMost150ms) {
  auto e = MakeEntity(MakeImage(8, 8, 1, 3, TRect{1, 1, 6, 6}), TPoint{-4, -8}, 0, {100, 600, 100});
  CZNVisibleEntity v(e.get(), &m_manager);
  v.PlayAnim(0, 0, 0, 0, 0, 800, 0, 800);
  std::vector<uint32_t> runs;
  std::vector<int32_t> xs;
  for (uint32_t t = 1; t <= 1200; ++t) {
    // The record is looked up before time advances to t, because running it changes its target
    // time or ends it.
    ThreadRecord* r = v.GetThreadable()->FindThread(kThreadVisualAnim);
    if (r && r->targetTime == t) runs.push_back(t);
    const int32_t before = v.GetX();
    m_manager.RunUntil(t);
    if (v.GetX() != before) xs.push_back(v.GetX());
  }
  // The 600 ms frame from 100 to 700 is cut at 250, 400 and 550. The run at 800 ends the animation
  // without placing the visual, so 800 is missing from the positions.
  EXPECT_EQ(runs, (std::vector<uint32_t>{100, 250, 400, 550, 700, 800}));
  EXPECT_EQ(xs, (std::vector<int32_t>{100, 250, 400, 550, 700}));
  EXPECT_EQ(v.GetX(), 700);
  EXPECT_EQ(v.GetFrame(), 3);
  EXPECT_EQ(v.GetThreadable()->FindThread(kThreadVisualAnim), nullptr);
}

TEST_F(VisualTest, PlayAnimFindsTheFrameOfTheScaledTimeSkippingZeroFrames) {
  auto e = MakeEntity(MakeImage(8, 8, 1, 4, TRect{1, 1, 6, 6}), TPoint{0, 0}, 0,
                      {100, 0, 100, 100});
  CZNVisibleEntity v(e.get(), &m_manager);
  m_manager.RunUntil(1250);
  v.PlayAnim(0, 1000, 0, 0, 0, 0, 0, 600);
  // 250 ms into a 600 ms play of a 300 ms animation is 125 on its own scale: past frame 0, over
  // the empty frame 1, into frame 2.
  EXPECT_EQ(v.GetFrame(), 2);
  ThreadRecord* r = v.GetThreadable()->FindThread(kThreadVisualAnim);
  ASSERT_NE(r, nullptr);
  // Frame 2 ends at 200 of 300, so the step is due at 1000 + 600 * 200 / 300 = 1400.
  EXPECT_EQ(r->targetTime, 1400u);
}

TEST_F(VisualTest, DurationZeroOrAnOverAnimationShowsTheEndStateAtOnce) {
  struct Case {
    std::vector<int32_t> durations;
    uint32_t start, duration;
  } cases[] = {
      {{0, 0}, 0, 0},         // total 0
      {{100, 100}, 0, 0},     // played over its own 200 ms, all over at 5000
      {{100, 100}, 4000, 1},  // requested 1 ms, over
  };
  for (const Case& c : cases) {
    auto e = MakeEntity(MakeImage(8, 8, 1, 2, TRect{1, 1, 6, 6}), TPoint{0, 0}, 0, c.durations);
    CZNVisibleEntity v(e.get(), &m_manager);
    m_manager.RunUntil(5000);
    v.PlayAnim(0, c.start, 0, 0, 0, 30, 40, c.duration);
    // kFirstState itself is state 0, the end state of these animations. The position is the move's
    // end point although no step ever ran.
    EXPECT_EQ(v.GetCurrent(), CZNVisibleEntity::kFirstState);
    EXPECT_EQ(v.GetX(), 30);
    EXPECT_EQ(v.GetY(), 40);
    EXPECT_EQ(v.GetThreadable()->FindThread(kThreadVisualAnim), nullptr);
  }
}

TEST_F(VisualTest, LongMovesDoNotOverflow) {
  auto e = MakeEntity(MakeImage(8, 8, 1, 3, TRect{1, 1, 6, 6}), TPoint{0, 0}, 0,
                      {100000, 100000, 100000});
  CZNVisibleEntity v(e.get(), &m_manager);
  m_manager.RunUntil(150000);
  // 150000 * 30000 exceeds 32 bits.
  v.PlayAnim(0, 0, 0, 0, 0, 30000, 0, 300000);
  // Half of the 300000 ms have passed, so half of the 30000 is covered; 150000 lies in the second
  // frame, which spans 100000 to 199999.
  EXPECT_EQ(v.GetX(), 15000);
  EXPECT_EQ(v.GetFrame(), 1);
}

TEST_F(VisualTest, SetAnimMarksOnlyWhatChanged) {
  auto e = MakeEntity(MakeImage(8, 8, 1, 1, TRect{0, 0, 7, 7}), TPoint{-4, -8}, 0);
  CZNVisibleEntity v(e.get(), &m_manager);
  const TPoint at{100, 100};
  v.SetAnim(0, 0, &at);
  // The 8 x 8 cell at offset (-4, -8) from (100, 100) spans 96 to 103 and 92 to 99, both ends
  // included.
  EXPECT_EQ(v.GetRect(), (TRect{96, 92, 103, 99}));
  // Also clears the marks, so the repeated SetAnim below is judged alone.
  EXPECT_TRUE(AnyDirty());
  v.SetAnim(0, 0, &at);
  EXPECT_FALSE(AnyDirty());
  const TPoint moved{200, 100};
  v.SetAnim(0, 0, &moved);
  EXPECT_TRUE(m_view->IsRectDirty(TRect{96, 92, 103, 99}));
  EXPECT_TRUE(m_view->IsRectDirty(TRect{196, 92, 203, 99}));
}

TEST_F(VisualTest, HiddenVisualIsNotMarkedAndUnhidingMarks) {
  auto e = MakeEntity(MakeImage(8, 8, 1, 1, TRect{0, 0, 7, 7}), TPoint{0, 0}, 0);
  CZNVisibleEntity v(e.get(), &m_manager);
  const TPoint at{300, 300};
  v.SetAnim(0, 0, &at);
  AnyDirty();
  v.SetHidden(1);
  // Hiding itself marks the area once; that mark is discarded so the MarkDirty below is tested by
  // itself.
  AnyDirty();
  v.MarkDirty();
  EXPECT_FALSE(AnyDirty());
  v.SetHidden(0);
  EXPECT_TRUE(m_view->IsRectDirty(v.GetRect()));
}

TEST_F(VisualTest, HitTestNeedsAnOpaquePixel) {
  // Opaque 2..5 x 2..5 inside an 8 x 8 cell drawn at (-4, -8).
  auto e = MakeEntity(MakeImage(8, 8, 1, 1, TRect{2, 2, 5, 5}), TPoint{-4, -8}, 700);
  CZNVisibleEntity v(e.get(), &m_manager);
  const TPoint at{100, 100};
  v.SetAnim(0, 0, &at);
  struct Case {
    int32_t x, y;
    // The opaque square lands on x 98 to 101 (100 - 4 + 2 and up) and y 94 to 97. The cases take
    // two opposite corners inside it and points just outside its edges; a miss must leave depth at
    // 0.
    bool hit;
  } cases[] = {{98, 94, true}, {101, 97, true}, {97, 94, false}, {102, 94, false},
               {98, 93, false}, {96, 92, false}};
  for (const Case& c : cases) {
    int32_t depth = 0;
    EXPECT_EQ(v.HitTest(c.x, c.y, &depth, true), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(depth, c.hit ? 700 : 0);
  }
}

TEST_F(VisualTest, ItemsFollowThePositionAndUnlinkWithTheVisual) {
  auto e = MakeEntity(MakeImage(8, 8, 1, 1, TRect{0, 0, 7, 7}), TPoint{0, 0}, 0);
  {
    CZNVisibleEntity a(e.get(), &m_manager), b(e.get(), &m_manager);
    const TPoint pa{10, 50}, pb{10, 20};
    a.SetAnim(0, 0, &pa);
    b.SetAnim(0, 0, &pb);
    std::vector<CZNDrawItem*> items;
    m_view->CollectDrawItems(&items, true);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->visible, &b);  // smaller y first
    // Moves b from y 20 to 80, past a at 50, so the order flips just because MoveTo re-sorts the
    // items.
    b.MoveTo(10, 80);
    m_view->CollectDrawItems(&items, true);
    EXPECT_EQ(items[0]->visible, &a);
  }
  std::vector<CZNDrawItem*> items;
  m_view->CollectDrawItems(&items, true);
  EXPECT_TRUE(items.empty());
}

TEST_F(VisualTest, OtherThreadIdsAreReportedAndIgnored) {
  auto e = MakeEntity(MakeImage(8, 8, 1, 2, TRect{0, 0, 7, 7}), TPoint{0, 0}, 0, {100, 100});
  CZNVisibleEntity v(e.get(), &m_manager);
  v.GetThreadable()->AllocThreadSlots();
  // The base visual has no use for id 56: the record runs at 10, is reported and not rescheduled,
  // and so is gone by 20.
  v.GetThreadable()->Schedule(56, 10);
  m_manager.RunUntil(20);
  EXPECT_EQ(v.GetThreadable()->FindThread(56), nullptr);
}

}  // namespace
