/*
 * Checks the brush arithmetic, the stroke over the work heights and the commit to the map. The
 * value tests need no map; the HeightOps fixture gives the others one whose ground starts at
 * height 0. Stroke results are read through Work and Mark, committed results through the map's own
 * heights, because a stroke alone leaves the map as it was.
 */
#include "editor/tools/height_ops.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "editor/tools/tool_map_test_support.h"
#include "game/map/terrain.h"

namespace {

using toolstest::ToolMapTest;

// The expected values pin the truncation: -50 gives 50 * 256 / 201 = 63, then 31 - 64 = -33, and
// picking from 128 gives 12928 / 256 = 50.
TEST(HeightValues, AmountsLevelsAndPicks) {
  const std::pair<int32_t, int32_t> deltas[] = {{-100, -64}, {-50, -33}, {0, -1}, {1, 0}, {50, 31}, {100, 63}};
  for (auto [amount, delta] : deltas) EXPECT_EQ(RaiseDelta(amount), delta) << amount;
  const std::pair<int32_t, int32_t> levels[] = {{0, 0}, {50, 126}, {100, 253}};
  for (auto [level, height] : levels) EXPECT_EQ(LevelHeight(level), height) << level;
  EXPECT_EQ(PickLevel(128), 50);
  EXPECT_EQ(PickLevel(0), 0);
  EXPECT_EQ(PickLevel(255), 100);
}

TEST(HeightValues, RightDragMovesTheAmountWithinTheModesRange) {
  EXPECT_EQ(DragAmount(kHeightRaise, 0, 10, 20), -15);
  EXPECT_EQ(DragAmount(kHeightRaise, 0, -400, 0), 100);
  EXPECT_EQ(DragAmount(kHeightRaise, 0, 400, 0), -100);
  // 10 - 20 would be -10; set mode stops at 0 where raise mode would go on to -100.
  EXPECT_EQ(DragAmount(kHeightSet, 10, 40, 0), 0);
  EXPECT_EQ(DragAmount(kHeightSet, 10, 3, 0), 9) << "(3 + 0) / 2 = 1";
}

// H and SetH go straight to the map's heights. A stroke built earlier does not see a SetH until
// Reload.
class HeightOps : public ToolMapTest {
 protected:
  uint32_t H(int32_t cx, int32_t cy) const { return map->terrain->heights.Get(uint32_t(cx), uint32_t(cy)); }
  void SetH(int32_t cx, int32_t cy, uint32_t v) { map->terrain->heights.Set(uint32_t(cx), uint32_t(cy), v); }
};

TEST_F(HeightOps, BrushDiscsGrowWithTheSize) {
  // Cells in the discs of radius 1, 3, 5, 7 and 9.
  const int32_t cells[] = {5, 29, 81, 149, 253};
  for (int32_t size = 0; size <= 4; ++size) {
    HeightStroke stroke(map);
    stroke.SetMode(kHeightSet);
    stroke.SetAmount(100);
    stroke.SetBrushSize(size);
    stroke.Begin(60, 60);
    int32_t n = 0;
    // The window reaches 20 cells each way from the centre, well past the largest radius of 9, so
    // no marked cell is missed.
    for (int32_t y = 40; y <= 80; ++y)
      for (int32_t x = 40; x <= 80; ++x) n += stroke.Mark(x, y) == 1;
    EXPECT_EQ(n, cells[size]) << "size " << size;
    // The cell straight below at exactly the radius belongs to the disc; the one after it keeps
    // height 0.
    EXPECT_EQ(stroke.Work(60, 60 + HeightBrushRadius(size)), 253);
    EXPECT_EQ(stroke.Work(60, 61 + HeightBrushRadius(size)), 0);
  }
}

TEST_F(HeightOps, SmoothingTakesTheNeighboursInPlace) {
  // With four neighbours the divisor is 168: 26 * 400 / 168 = 61 for the second row and 64 * 200 /
  // 168 = 76 for the third.
  struct Row {
    uint32_t centre, neighbours, want;
  } rows[] = {{100, 100, 100}, {0, 100, 61}, {200, 0, 76}};
  for (const Row& r : rows) {
    SetH(20, 20, r.centre);
    SetH(19, 20, r.neighbours);
    SetH(21, 20, r.neighbours);
    SetH(20, 19, r.neighbours);
    SetH(20, 21, r.neighbours);
    // The stroke is built after the heights are set, since its constructor is what copies them
    // from the map.
    HeightStroke stroke(map);
    stroke.SetMode(kHeightSmooth);
    TRect changed;
    changed.Set(640, 640, 640, 640);
    stroke.SmoothPixel(20, 20, &changed);
    EXPECT_EQ(stroke.Work(20, 20), r.want) << r.centre << " amid " << r.neighbours;
    EXPECT_EQ(stroke.Mark(20, 20), 2);
  }
  // A corner cell has two neighbours: (64 * 0 + 26 * 200) / (64 + 52) = 44.
  SetH(0, 0, 0);
  SetH(1, 0, 100);
  SetH(0, 1, 100);
  HeightStroke stroke(map);
  TRect changed;
  changed.Set(0, 0, 0, 0);
  // Called directly, the pixel operation does not look at the mode, so none is set for this
  // stroke.
  stroke.SmoothPixel(0, 0, &changed);
  EXPECT_EQ(stroke.Work(0, 0), 44);
}

TEST_F(HeightOps, AStillPressRaisesOnceThenAgainAfterEightSteps) {
  HeightStroke stroke(map);
  stroke.SetMode(kHeightRaise);
  stroke.SetAmount(100);
  stroke.SetBrushSize(0);
  stroke.Begin(30, 30);
  EXPECT_EQ(stroke.Work(30, 30), 63);
  // The press leaves mark 1. Seven steps age it to 8, which still blocks; the eighth makes it 9
  // and the cell rises by another 63.
  for (int step = 1; step <= 7; ++step) {
    stroke.Step(30, 30);
    EXPECT_EQ(stroke.Work(30, 30), 63) << "step " << step;
  }
  stroke.Step(30, 30);
  EXPECT_EQ(stroke.Work(30, 30), 126);
}

// The work buffers have room for the largest map; a press clears the marks
// and takes the stroke base over the rows of the map only, which must still
// reach its last row and column.
TEST_F(HeightOps, APressStartsAfreshUpToTheMapsLastCell) {
  const int32_t last = int32_t(map->terrain->heights.CellsX()) - 1, lastRow = int32_t(map->terrain->heights.CellsY()) - 1;
  ASSERT_GT(last, 10);
  ASSERT_GT(lastRow, 10);
  HeightStroke stroke(map);
  stroke.SetMode(kHeightRaise);
  stroke.SetAmount(100);
  stroke.SetBrushSize(0);
  stroke.Begin(last, lastRow);
  EXPECT_EQ(stroke.Work(last, lastRow), 63);
  EXPECT_EQ(stroke.Mark(last, lastRow), 1);
  // Work heights outlive a new press: the corner keeps its 63 and that value goes into the new
  // base, while its mark returns to 0.
  stroke.Begin(last - 10, lastRow - 10);
  EXPECT_EQ(stroke.Mark(last, lastRow), 0) << "the new press clears the last cell's mark";
  EXPECT_EQ(stroke.Mark(last - 10, lastRow - 10), 1);
  // The drag reaches the last cell, which rises again from the base the
  // press took (63), not from the map's untouched 0.
  stroke.Step(last, lastRow);
  EXPECT_EQ(stroke.Work(last, lastRow), 126);
  EXPECT_EQ(stroke.Work(last - 5, lastRow - 5), 63);
  // The step aged this mark from 1 to 2, and the walk's first application on the same cell was
  // then blocked.
  EXPECT_EQ(stroke.Mark(last - 10, lastRow - 10), 2);
}

TEST_F(HeightOps, ADragPaintsTheLineBetweenTheCells) {
  HeightStroke stroke(map);
  stroke.SetMode(kHeightSet);
  stroke.SetAmount(50);
  stroke.SetBrushSize(0);
  stroke.Begin(10, 10);
  const TRect changed = stroke.Step(20, 14);
  for (int32_t x = 10; x <= 20; ++x) {
    // The same truncated interpolation as in Step: at x = 13 it gives 10 + 12 / 10 = 11.
    const int32_t y = 10 + 4 * (x - 10) / 10;
    EXPECT_EQ(stroke.Work(x, y), 126) << x;
  }
  // One cell beyond each end of the line, because size 0 still has a radius of 1.
  EXPECT_EQ(changed.left, 9 * 32);
  EXPECT_EQ(changed.right, 21 * 32 + 31);
  EXPECT_EQ(stroke.Mark(10, 10), 1) << "the walk starts on the last cell";
  stroke.Step(30, 14);
  // The second drag starts at (20, 14), far enough away that its discs do not mark this cell
  // again.
  EXPECT_EQ(stroke.Mark(10, 10), 6) << "a set cell of an earlier step";
  EXPECT_EQ(stroke.Mark(20, 14), 1);
}

TEST_F(HeightOps, ARaisedDiscIsCommittedWithItsSlopes) {
  HeightStroke stroke(map);
  stroke.SetMode(kHeightRaise);
  stroke.SetAmount(100);
  stroke.SetBrushSize(0);
  const TRect changed = stroke.Begin(50, 50);
  TRect pushed;
  // An inverted rectangle, so the check below fails unless the callback has run.
  pushed.Set(0, 0, -1, -1);
  const TRect committed = ApplyHeightEdits(map, changed, nullptr, [&](const TRect& r) { pushed = r; });
  EXPECT_FALSE(pushed.IsEmpty()) << "the undo snapshot comes before the heights change";
  // The stroke changed just cells 49 to 51; the wider rectangle comes from the adjust pass, which
  // adds the slopes.
  EXPECT_LE(committed.left, 45 * 32);
  EXPECT_GE(committed.right, 55 * 32);
  // Four-neighbour distance from the five raised cells: 0 -> 63, then 43, 23, 3, 0.
  const uint32_t byDistance[] = {63, 43, 23, 3, 0, 0};
  for (int32_t y = 42; y <= 58; ++y) {
    for (int32_t x = 42; x <= 58; ++x) {
      const int32_t manhattan = std::abs(x - 50) + std::abs(y - 50);
      const int32_t fromDisc = std::max(0, manhattan - 1);
      EXPECT_EQ(H(x, y), byDistance[std::min(fromDisc, 5)]) << x << "," << y;
    }
  }
}

TEST_F(HeightOps, RaisingWaterTurnsItToShoreAndReloadFollowsTheMap) {
  for (uint32_t j = 0; j < 20; ++j)
    for (uint32_t i = 0; i < 20; ++i) map->terrain->types.Set(i, j, 13);
  HeightStroke stroke(map);
  stroke.SetMode(kHeightSet);
  stroke.SetAmount(100);
  stroke.SetBrushSize(1);
  ApplyHeightEdits(map, stroke.Begin(10, 10), nullptr, nullptr);
  EXPECT_EQ(map->terrain->types.Get(5, 5), 11u) << "raised water becomes 11";
  EXPECT_EQ(H(10, 10), 253u);
  // Changes the map without the stroke's knowledge, as an undo does, so that Reload has something
  // to fetch.
  SetH(10, 10, 7);
  TRect r;
  // Exactly cell (10, 10), as 10 * 32 = 320 and the right edge is inclusive.
  r.Set(320, 320, 351, 351);
  stroke.Reload(r);
  EXPECT_EQ(stroke.Work(10, 10), 7);
}

TEST_F(HeightOps, ADragFarOffTheMapStaysShortAndTouchesOnlyTheEdge) {
  HeightStroke stroke(map);
  stroke.SetMode(kHeightSet);
  stroke.SetAmount(100);
  stroke.SetBrushSize(4);
  stroke.Begin(120, 60);
  const TRect changed = stroke.Step(2000000000, 60);
  // The map is 128 cells wide here, so its last unit is 128 * 32 - 1 = 4095.
  EXPECT_LE(changed.right, 4095);
  EXPECT_EQ(stroke.Work(127, 60), 253);
  // The far target is held to 128 + 9 = 137, which makes the walk from 120 just 18 applications.
  EXPECT_EQ(stroke.LastCell().x, 137) << "held at the reach of the largest brush";
}

// The rectangle is empty once clipped to the map, so the function returns before it reaches the
// undo callback.
TEST_F(HeightOps, ARectangleOutsideTheMapCommitsNothing) {
  TRect outside;
  outside.Set(5000, 5000, 6000, 6000);
  bool pushed = false;
  EXPECT_TRUE(ApplyHeightEdits(map, outside, nullptr, [&](const TRect&) { pushed = true; }).IsEmpty());
  EXPECT_FALSE(pushed);
}

}  // namespace

namespace {

TEST(HeightStatus, NamesTheModeSizeAndAmount) {
  EXPECT_EQ(HeightStatusText(kHeightRaise, 2, -30), "Mode: Raise/lower, Size: 2, amount: -30");
  EXPECT_EQ(HeightStatusText(kHeightSet, 4, 100), "Mode: Set height, Size: 4, level: 100");
  // The amount of 55 is left out because smoothing does not use one.
  EXPECT_EQ(HeightStatusText(kHeightSmooth, 0, 55), "Mode: Smooth, Size: 0");
}

}  // namespace
