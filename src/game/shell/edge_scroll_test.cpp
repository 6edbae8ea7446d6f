/*
 * Drives EdgeScrollFilter directly with hand-made mouse and timed messages against a fake clock,
 * so no queue has to deliver anything. The fixture swaps in an empty constants table, default
 * settings, a cleared state and a real view. A test sets the flags through Mouse, or writes them
 * into the state, then plays timed messages with Step and compares how far the viewport moved. A
 * scroll started by Mouse takes its start time from the fake clock, so the clock has to be right
 * before the call.
 */
#include "game/shell/edge_scroll.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/message_heap.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/view.h"
#include "gfx/system_window.h"

namespace {

uint32_t g_edgeScrollNow = 0;
uint32_t EdgeScrollFakeClock() { return g_edgeScrollNow; }

class EdgeScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    GetEdgeScrollSettings() = EdgeScrollSettings();
    LoadScrollSettings();
    GetEdgeScrollState() = EdgeScrollState();
    SetEdgeScrollClock(EdgeScrollFakeClock);
    SetScrollSpeedOption(50);
    g_edgeScrollNow = 0;
    // OnStep moves g_view while the checks read this pointer, so both must be the same object.
    view = new CZNView;
    view->SetScrollBoundsFromRect(TRect{0, 0, 8191, 8191});
    view->SetViewport(TRect{4000, 2000, 5023, 2633}, nullptr);
  }
  void TearDown() override {
    DestroyMapView();
    SetEdgeScrollClock(nullptr);
    SetScrollSpeedOption(-1);
    GetEdgeScrollSettings() = EdgeScrollSettings();
    delete g_constIni;
    g_constIni = saved;
  }
  int32_t Mouse(int32_t x, int32_t y) {
    HeapMessage m;
    m.id = kEvMouseMove;
    m.param1 = TShortPoint{static_cast<int16_t>(x), static_cast<int16_t>(y)}.Pack();
    return EdgeScrollFilter(&m);
  }
  // The timed message of the current (or a given) generation at `t`.
  int32_t Step(uint32_t t, int64_t generation = -1) {
    g_edgeScrollNow = t;
    HeapMessage m;
    m.id = kEdgeScrollMsg;
    // The default of -1 takes the current generation; the wider type leaves room for it beside
    // every uint32_t value.
    m.param1 = generation < 0 ? GetEdgeScrollState().generation : static_cast<uint32_t>(generation);
    return EdgeScrollFilter(&m);
  }
  TRect Viewport() const { return view->GetViewport(); }

  CHashIni* saved = nullptr;
  CZNView* view = nullptr;
};

// Each 10 ms are worth 12.8 units. After five messages 64 units have been scrolled and nothing is
// left over, so the pattern 16, 16, 0, 16, 16 starts again.
TEST_F(EdgeScrollTest, TheLeftBorderScrollsInAlignedSteps) {
  Mouse(0, 300);
  EXPECT_EQ(GetEdgeScrollState().flags, 8u);
  std::vector<int32_t> steps;
  int32_t left = Viewport().left;
  for (uint32_t t = 10; t <= 100; t += 10) {
    EXPECT_EQ(Step(t), 1);
    steps.push_back(left - Viewport().left);
    left = Viewport().left;
  }
  // 1280 map units a second at the middle speed: 128 in 100 ms.
  EXPECT_EQ(steps, (std::vector<int32_t>{16, 16, 0, 16, 16, 16, 16, 0, 16, 16}));
  EXPECT_EQ(Viewport().top, 2000);
}

// The distance scrolled in a time is the speed's, however often the timed
// message comes: two seconds at the middle speed (1280 map units a second)
// and at the slowest (512) scroll that far, within one step.
TEST_F(EdgeScrollTest, TheSpeedDoesNotGrowWithTheMessageRate) {
  // At option 0 and 1 ms a message is worth 0.512 units, so without the carried fraction the view
  // would stand still.
  const struct {
    int32_t option;
    uint32_t interval;
  } cases[] = {{50, 1}, {50, 3}, {50, 10}, {50, 16}, {50, 40}, {0, 1}, {0, 16}, {100, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "option " << c.option << " every " << c.interval << " ms");
    SetScrollSpeedOption(c.option);
    GetEdgeScrollState() = EdgeScrollState();
    // From the map's left edge: four thousand map units to the right stay
    // inside the scroll bounds.
    view->SetViewport(TRect{0, 2000, 1023, 2633}, nullptr);
    // Goes back to 0 before Mouse, which copies the clock into lastStep; a start time left from
    // the case before would make the first elapsed time wrap.
    g_edgeScrollNow = 0;
    Mouse(2000, 300);
    ASSERT_EQ(GetEdgeScrollState().flags, 4u);
    for (uint32_t t = c.interval; t <= 2000; t += c.interval) Step(t);
    const int32_t speed = 512 + (2048 - 512) * c.option / 100;
    const int32_t moved = Viewport().left;
    // Allows one alignment step plus the distance of one interval: 16 + 51 around 2560 for option
    // 50 at 40 ms.
    EXPECT_NEAR(moved, speed * 2, 16 + speed * c.interval / 1000);
    Mouse(500, 300);
  }
}

// In the row starting 2, 3, 0 the alignment 2 / 4 * 4 is 0 and is raised to 4; 3 / 4 is 0 too, so
// the largest step becomes one alignment.
TEST_F(EdgeScrollTest, SettingsNormaliseAlignmentAndLargestStep) {
  const struct {
    int32_t alignment, stepMax, refresh;
    int32_t wantAlignment, wantMax, wantRefresh;
  } rows[] = {{6, 64, 10, 4, 64, 10}, {16, 70, 10, 16, 64, 10}, {16, 8, 10, 16, 16, 10}, {2, 3, 0, 4, 4, 1},
              {16, 64, -5, 16, 64, 1}};
  for (const auto& r : rows) {
    GetEdgeScrollSettings() = EdgeScrollSettings();
    g_constIni->SetInt("Scroll", "StepAlignment", r.alignment);
    g_constIni->SetInt("Scroll", "ScrollStepMax", r.stepMax);
    g_constIni->SetInt("Scroll", "ScrollRefresh", r.refresh);
    g_constIni->SetInt("Scroll", "ScrollDelay", 0);
    LoadScrollSettings();
    EXPECT_EQ(GetEdgeScrollSettings().alignment, r.wantAlignment) << r.alignment;
    EXPECT_EQ(GetEdgeScrollSettings().stepMax, r.wantMax) << r.stepMax;
    EXPECT_EQ(GetEdgeScrollSettings().refresh, r.wantRefresh) << r.refresh;
    EXPECT_EQ(GetEdgeScrollSettings().delay, 1);
  }
}

TEST_F(EdgeScrollTest, LeavingTheBorderMakesThePendingMessageStale) {
  Mouse(0, 300);
  const uint32_t generation = GetEdgeScrollState().generation;
  EXPECT_EQ(Step(10), 1);
  Mouse(500, 300);
  EXPECT_EQ(GetEdgeScrollState().flags, 0u);
  const TRect before = Viewport();
  // Refused on two counts: the flags are 0, and the message carries generation 1 while the state
  // has reached 2.
  EXPECT_EQ(Step(20, generation), 0);
  EXPECT_EQ(Viewport(), before);
}

TEST_F(EdgeScrollTest, OppositeDirectionsGoRightAndDown) {
  GetEdgeScrollState().flags = 1 | 2 | 4 | 8;
  GetEdgeScrollState().lastStep = 0;
  const TRect before = Viewport();
  EXPECT_EQ(Step(50), 1);
  EXPECT_EQ(Viewport().left - before.left, 64);
  EXPECT_EQ(Viewport().top - before.top, 64);
}

TEST_F(EdgeScrollTest, CornersScrollDiagonallyAndNothingWithoutFlags) {
  Mouse(1023, 767);
  EXPECT_EQ(GetEdgeScrollState().flags, 4u | 1u);
  const TRect before = Viewport();
  EXPECT_EQ(Step(50), 1);
  EXPECT_EQ(Viewport().left - before.left, 64);
  EXPECT_EQ(Viewport().top - before.top, 64);
  Mouse(500, 300);
  EXPECT_EQ(Step(100), 0);
}

TEST_F(EdgeScrollTest, NothingWhileTheViewIsLocked) {
  CZNBasicGame game;
  g_shell.game = &game;
  game.SetViewLocked(true);
  // The flags are set even under the lock; it is the timed step that is refused.
  Mouse(0, 300);
  const TRect before = Viewport();
  EXPECT_EQ(Step(50), 0);
  EXPECT_EQ(Viewport(), before);
  game.SetViewLocked(false);
  // The refused step left lastStep at 0, so the full 60 ms count here.
  EXPECT_EQ(Step(60), 1);
  EXPECT_NE(Viewport(), before);
  // The game lives on this test's stack, so the global pointer must not outlast it.
  g_shell.game = nullptr;
}

}  // namespace
