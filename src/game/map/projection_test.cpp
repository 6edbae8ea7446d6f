#include "game/map/projection.h"

#include <gtest/gtest.h>

#include "game/map/map_test_support.h"
#include "game/map/terrain.h"

namespace {

class Projection : public MapTest {};

TEST_F(Projection, FlatGroundRoundTrips) {
  NewMap(4096, 4096);
  EXPECT_EQ(MapToScreen(TPoint{100, 256}).y, 181);
  for (int32_t sy = 0; sy < 2800; sy += 37) {
    // The rows' projections are truncated, so the answer projects back within
    // one unit and lies within two units of sy * 256 / 181.
    TPoint m = ScreenToMap(TPoint{500, sy});
    EXPECT_NEAR(m.y, sy * 256 / 181, 2) << sy;
    EXPECT_NEAR(MapToScreen(m).y, sy, 1);
    EXPECT_EQ(m.x, 500);
    TPoint n = ScreenToMapNear(TPoint{500, sy}, TPoint{500, 2000});
    EXPECT_EQ(n.y, m.y) << sy;
  }
}

TEST_F(Projection, HillsLiftTheScreenPoint) {
  CZNMap* map = NewMap(4096, 4096);
  for (uint32_t j = 0; j < 128; ++j)
    for (uint32_t i = 0; i < 128; ++i) map->terrain->heights.Set(i, j, 64);
  EXPECT_EQ(MapToScreen(TPoint{64, 512}).y, 362 - 64);
  TPoint back = ScreenToMap(TPoint{64, 362 - 64});
  EXPECT_NEAR(back.y, 512, 1);
  TRect r = ScreenRectToMap(TRect{0, 0, 100, 298});
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 100);
  EXPECT_NEAR(r.bottom, 512, 1);
  EXPECT_EQ(MapScrollBounds(map->rect), (TRect{0, 0, 4095 - 32, ((4095 * 181) >> 8) - 287}));
}

}  // namespace
