#include "game/map/projection.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "game/map/map_test_support.h"
#include "game/map/terrain.h"

namespace {

bool Same(TPoint a, TPoint b) { return a.x == b.x && a.y == b.y; }

using Projection = MapTest;

TEST_F(Projection, FlatMapRoundTrips) {
  NewMap(4096, 4096);
  EXPECT_EQ(ScreenToMap(TPoint{70, 1453}).y, 2055);
  EXPECT_EQ(ScreenToMap(TPoint{70, 1453}).x, 70);
  for (int32_t sy : {0, 1, 100, 707, 1448, 2000, 2800}) {
    const int32_t y = ScreenToMap(TPoint{5, sy}).y;
    EXPECT_NEAR(y, sy * 256 / 181, 1) << sy;
    EXPECT_NEAR(MapToScreen(TPoint{5, y}).y, sy, 1) << sy;
  }
  EXPECT_TRUE(Same(MapToScreen(TPoint{9, 2048}), TPoint{9, 1448}));
  // Negative y: the shift rounds towards minus infinity.
  EXPECT_EQ(MapToScreen(TPoint{0, -1}).y, -1);
  EXPECT_TRUE(Same(ScreenToMapNear(TPoint{0, 1453}, TPoint{7, 100}), TPoint{7, 2055}));
  EXPECT_EQ(ScreenToMapNear(TPoint{0, 10}, TPoint{7, 3000}).y, 14);
}

TEST_F(Projection, HeightsLiftAndSearchesStayInTheMap) {
  CZNMap* map = NewMap(4096, 4096);
  // A ridge at row 64 (map y 2048) rises 100.
  for (uint32_t c = 0; c < 128; ++c) map->terrain->heights.Set(c, 64, 100);
  EXPECT_EQ(MapToScreen(TPoint{0, 2048}).y, 1448 - 100);
  // The ridge's near slope at y 2060 projects to 1393, where the ground in
  // front of the ridge (y 1970) projects too: the downward search answers
  // the first crossing.
  const int32_t sy = MapToScreen(TPoint{0, 2060}).y;
  EXPECT_EQ(sy, 1393);
  EXPECT_EQ(ScreenToMap(TPoint{0, sy}).y, 1970);
  EXPECT_NEAR(ScreenToMap(MapToScreen(TPoint{0, 1000})).y, 1000, 1);
  // Below the map's last row: the last row reached, never past the map.
  EXPECT_LE(ScreenToMap(TPoint{0, 5000}).y, 4095);
  EXPECT_GE(ScreenToMap(TPoint{0, -500}).y, 0);
  EXPECT_LE(ScreenToMapNear(TPoint{0, 9000}, TPoint{0, 100}).y, 4095);
  EXPECT_GE(ScreenToMapNear(TPoint{0, -900}, TPoint{0, 4000}).y, 0);
}

TEST_F(Projection, ASteepSlopeInterpolatesAndTheMapTopAnswersItsRow) {
  CZNMap* map = NewMap(4096, 4096);
  // Row 63 (y 2016) at height 255, the rest flat: y 2016 projects to
  // (2016 * 181 >> 8) - 255 = 1425 - 255 = 1170, y 2048 to 1448 and y 2080 to
  // 1470. A screen row on the steep slope between them interpolates there:
  // sy 1445 gives 2016 + (1445 - 1170) * 32 / (1448 - 1170) = 2016 + 31.
  for (uint32_t c = 0; c < 128; ++c) map->terrain->heights.Set(c, 63, 255);
  EXPECT_EQ(MapToScreen(TPoint{0, 2016}).y, 1170);
  EXPECT_EQ(ScreenToMap(TPoint{0, 1445}).y, 2047);
  EXPECT_EQ(ScreenToMap(TPoint{70, 1445}).x, 70);
  // sy 1435: 2016 + 265 * 32 / 278 = 2046; sy 1455, between 2048 (1448) and
  // 2080 (1470): 2048 + 7 * 32 / 22 = 2058. The slope is the same in every
  // column, so both corners agree.
  const TRect r = ScreenRectToMap(TRect{0, 1435, 100, 1455});
  EXPECT_EQ(r.top, 2046);
  EXPECT_EQ(r.bottom, 2058);
  // Row 1 (y 32) at height 100 rises steeply in front of row 0: y 0 projects
  // to 0, y 32 to 22 - 100 = -78 and y 64 to 45. Screen row -50 lies above
  // row 0's projection: ScreenToMap answers row 0. Searched from row 0, the
  // difference to the next row (-78 - 0) is negative, so the search answers
  // the row it reached rather than dividing by it; searched from row 32 it
  // interpolates on the rise's back slope: 32 + (-50 + 78) * 32 / 123 = 39.
  for (uint32_t c = 0; c < 128; ++c) map->terrain->heights.Set(c, 1, 100);
  EXPECT_EQ(MapToScreen(TPoint{0, 32}).y, -78);
  EXPECT_EQ(MapToScreen(TPoint{0, 64}).y, 45);
  EXPECT_EQ(ScreenToMap(TPoint{0, -50}).y, 0);
  EXPECT_EQ(ScreenToMapNear(TPoint{0, -50}, TPoint{0, 0}).y, 0);
  EXPECT_EQ(ScreenToMapNear(TPoint{0, -50}, TPoint{0, 40}).y, 39);
}

TEST_F(Projection, ScreenRectToMapTakesTheOuterCorners) {
  CZNMap* map = NewMap(4096, 4096);
  // Column 0 lifted by 64 everywhere: at x 0 every row projects 64 higher;
  // at x 100 the ground is flat.
  for (uint32_t r = 0; r < 128; ++r) map->terrain->heights.Set(0, r, 64);
  // Flat, sy 200 lies between y 256 (181) and y 288 (203): 256 + 19 * 32 / 22
  // = 283. Lifted, between y 352 (248 - 64 = 184) and y 384 (271 - 64 = 207):
  // 352 + 16 * 32 / 23 = 374.
  EXPECT_EQ(ScreenToMap(TPoint{100, 200}).y, 283);
  EXPECT_EQ(ScreenToMap(TPoint{0, 200}).y, 374);
  // Flat, sy 400 lies between y 544 (384) and y 576 (407): 544 + 16 * 32 / 23
  // = 566. Lifted, between y 640 (452 - 64 = 388) and y 672 (475 - 64 = 411):
  // 640 + 12 * 32 / 23 = 656.
  EXPECT_EQ(ScreenToMap(TPoint{100, 400}).y, 566);
  EXPECT_EQ(ScreenToMap(TPoint{0, 400}).y, 656);
  // The top is the smaller y of the top corners (the right one), the bottom
  // the larger of the bottom corners (the left one).
  const TRect r = ScreenRectToMap(TRect{0, 200, 100, 400});
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 283);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.bottom, 656);
}

TEST_F(Projection, HeightQueriesClampIntoTheGrid) {
  CZNMap* map = NewMap(4096, 4096);
  map->terrain->heights.Set(0, 0, 10);
  map->terrain->heights.Set(1, 0, 20);
  map->terrain->heights.Set(127, 127, 90);
  EXPECT_EQ(map->terrain->GetHeight(16, 0), 15);
  EXPECT_EQ(map->terrain->GetHeight(-50, -7), 10);
  EXPECT_EQ(map->terrain->GetHeight(99999, 99999), 90);
  EXPECT_EQ(map->terrain->GetHeight(4095, 70000), 90);
}

TEST_F(Projection, PointsFarOutsideTheMapSaturateInsteadOfOverflowing) {
  NewMap(4096, 4096);
  // Start points of a damaged file reach the projection as they are.
  EXPECT_EQ(MapToScreen(TPoint{0, INT32_MIN}).y, int32_t((int64_t(INT32_MIN) * 181) >> 8));
  EXPECT_EQ(MapToScreen(TPoint{0, INT32_MAX}).y, int32_t((int64_t(INT32_MAX) * 181) >> 8));
  EXPECT_EQ(MapToScreen(TPoint{INT32_MAX, 20000000}).y, int32_t((int64_t(20000000) * 181) >> 8));
  // Screen points far away answer the map's edge rows.
  for (int32_t sy : {INT32_MIN, -20000000, 20000000, INT32_MAX}) {
    const int32_t y = ScreenToMap(TPoint{0, sy}).y;
    EXPECT_GE(y, 0) << sy;
    EXPECT_LE(y, 4095) << sy;
    const int32_t near = ScreenToMapNear(TPoint{0, sy}, TPoint{0, 2000}).y;
    EXPECT_GE(near, 0) << sy;
    EXPECT_LE(near, 4095) << sy;
  }
}

}  // namespace
