#include "game/map/projection.h"

#include <gtest/gtest.h>

#include <algorithm>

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

TEST_F(Projection, SteepRiseAnswersTheRowReached) {
  CZNMap* map = NewMap(4096, 4096);
  // Row 63 (y 2016) very high, row 64 low: just above row 64 the terrain
  // projects higher than row 64 itself, so no interpolation is possible.
  for (uint32_t c = 0; c < 128; ++c) map->terrain->heights.Set(c, 63, 255);
  const int32_t sy = MapToScreen(TPoint{0, 2048}).y - 3;  // just above row 64
  const TPoint p = ScreenToMap(TPoint{0, sy});
  EXPECT_GE(p.y, 0);
  EXPECT_LE(p.y, 4095);
  const TRect r = ScreenRectToMap(TRect{0, sy - 10, 100, sy + 10});
  EXPECT_LE(r.top, r.bottom);
}

TEST_F(Projection, ScreenRectToMapTakesTheOuterCorners) {
  CZNMap* map = NewMap(4096, 4096);
  map->terrain->heights.Set(3, 10, 60);  // lifts the right corner's ground
  const TRect r = ScreenRectToMap(TRect{0, 200, 100, 400});
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 100);
  EXPECT_EQ(r.top, std::min(ScreenToMap(TPoint{0, 200}).y, ScreenToMap(TPoint{100, 200}).y));
  EXPECT_EQ(r.bottom, std::max(ScreenToMap(TPoint{0, 400}).y, ScreenToMap(TPoint{100, 400}).y));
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

}  // namespace
