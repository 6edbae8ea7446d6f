/*
 * Checks outlines of rectangles and circles on a flat map against positions worked out by hand.
 * Point and segment lists are compared first, then the screen boxes, and at last real drawing into
 * a bitmap whose lit pixels must lie in the box.
 */
#include "game/view/outlines.h"

#include <gtest/gtest.h>

#include "game/map/map_test_support.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"

namespace {

// Turns a point into a pair, which the test library can compare and print with both coordinates.
std::pair<int32_t, int32_t> P(TPoint p) { return {p.x, p.y}; }

class OutlineTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    // The new map has no heights, so the tests can expect screen x to equal map x and screen y to
    // be (y * 181) >> 8.
    NewMap(4096, 4096);
  }
};

// Takes radii on both sides of the limits 40 and 150. The largest circle, 1000 around (2000,
// 2000), still lies inside the map.
TEST_F(OutlineTest, CircleSegmentCounts) {
  struct Case {
    int32_t r, n;
  } cases[] = {{1, 16}, {39, 16}, {40, 32}, {149, 32}, {150, 64}, {1000, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(CircleSegmentCount(c.r), c.n) << c.r;
    std::vector<OutlineSegment> s;
    MapCircleOutlineSegments(2000, 2000, c.r, &s);
    EXPECT_EQ(static_cast<int32_t>(s.size()), c.n);
  }
}

TEST_F(OutlineTest, RectangleOutlineHas36PointsAlongTheMapEdge) {
  std::vector<TPoint> p;
  MapRectOutlinePoints(100, 200, 500, 600, &p);
  ASSERT_EQ(p.size(), 36u);
  EXPECT_EQ(P(p[0]), (std::pair<int32_t, int32_t>{100, (600 * 181) >> 8}));
  EXPECT_EQ(P(p[1]), (std::pair<int32_t, int32_t>{100, (200 * 181) >> 8}));
  EXPECT_EQ(P(p[3]), (std::pair<int32_t, int32_t>{100 + 25, (200 * 181) >> 8}));  // 401 / 16 rounded
  // Index 18 is the top right corner: two left corners and 16 steps come before it.
  EXPECT_EQ(P(p[18]), (std::pair<int32_t, int32_t>{500, (200 * 181) >> 8}));
  // One unit wide: still 36 points, the steps rounding onto its two columns.
  MapRectOutlinePoints(300, 200, 300, 600, &p);
  ASSERT_EQ(p.size(), 36u);
  for (const TPoint& q : p) EXPECT_TRUE(q.x >= 299 && q.x <= 301) << q.x;
  // Partly outside the map: along the map's edge.
  MapRectOutlinePoints(-100, -50, 200, 300, &p);
  for (const TPoint& q : p) {
    EXPECT_GE(q.x, 0);
    EXPECT_GE(q.y, 0);
  }
  std::vector<OutlineSegment> s;
  MapRectOutlineSegments(100, 200, 500, 600, &s);
  ASSERT_EQ(s.size(), 36u);
  EXPECT_EQ(s.back().x2, s.front().x1);
  EXPECT_EQ(s.back().y2, s.front().y1);
}

// The circle's centre projects to y 707, and the box runs from 707 - 162 to 545 + 325. On flat
// ground the rectangle's box is just its projected corners.
TEST_F(OutlineTest, ScreenBoxes) {
  EXPECT_EQ(MapCircleScreenBox(1000, 1000, 100), (TRect{900, 545, 1100, 870}));
  EXPECT_EQ(MapRectScreenBox(100, 200, 500, 600),
            (TRect{100, (200 * 181) >> 8, 500, (600 * 181) >> 8}));
}

TEST_F(OutlineTest, DrawnOutlinesStayInsideTheirBoxes) {
  CBitmap b;
  ASSERT_EQ(b.Create(1200, 900, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  CMemoryDC dc(&b);
  dc.FillRect(TShortRect{0, 0, 1199, 899}, 0);
  DrawMapCircleOutline(&dc, 1000, 1000, 100, 0x7FFF);
  const TRect box = MapCircleScreenBox(1000, 1000, 100);
  int32_t lit = 0;
  for (int32_t y = 0; y < 900; ++y)
    for (int32_t x = 0; x < 1200; ++x)
      if (b.GetPixel(x, y) == 0x7FFF) {
        ++lit;
        EXPECT_TRUE((TPoint{x, y}.InRect(box))) << x << "," << y;
      }
  // Without this the loop above would also pass if nothing had been drawn.
  EXPECT_GT(lit, 100);
  DrawIsoCircle(&dc, 600, 300, 39, 0x001F);
  // The circle starts at x + r, so 600 + 39 must be lit.
  EXPECT_EQ(b.GetPixel(639, 300), 0x001Fu);
}

}  // namespace
