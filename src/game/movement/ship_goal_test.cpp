// Ships sent out of their reach: the landing place nearest to the point, on
// a coast whose deep water begins behind a band of shallows, with a harbour
// whose shallows are wider than a ship can land across, a second sea cut off
// by a wall, and a pocket of free water in the shallows.
#include "game/movement/ship_goal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/terrain.h"
#include "game/movement/path_coop.h"
#include "game/movement/path_retry_test_support.h"

namespace {

// 1024 x 1024 (64 x 64 tiles). Terrain: land in the 64-unit columns 0-3,
// shallows in 4-5, deep water from 6 on. Tiles: land x <= 13 (free), the
// shallows x 14-21 (blocked, but for the pocket (17, 39)), a harbour of
// shallows x 14-29 for y 0-36, sea A x >= 22 above the wall at y 41, sea B
// x >= 30 below it (columns 22-29 blocked there). A house blocks the land
// tiles (8-12, 10-14).
class ShipGoalTest : public RetryTest {
 protected:
  void SetUp() override {
    RetryTest::SetUp();
    std::vector<std::string> rows(64, std::string(64, '.'));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool shallows = x >= 14 && x <= 21;
        const bool harbour = x >= 14 && x <= 29 && y <= 36;
        const bool wall = (y == 41 && x >= 22) || (y >= 41 && x >= 22 && x <= 29);
        const bool house = x >= 8 && x <= 12 && y >= 10 && y <= 14;
        if (shallows || harbour || wall || house) rows[size_t(y)][size_t(x)] = '#';
      }
    rows[39][17] = '.';
    DrawMap(1024, rows);
    auto& types = GetCurrentMap()->terrain->types;
    for (uint32_t cy = 0; cy < 16; ++cy)
      for (uint32_t cx = 0; cx < 16; ++cx) types.Set(cx, cy, cx < 4 ? 0 : cx < 6 ? 12 : kTerrainWater);
  }
  CZNUnit* Ship(int32_t tx, int32_t ty) {
    CZNUnit* s = Unit(tx * 16 + 8, ty * 16 + 8);
    s->sailsOnWater = true;
    return s;
  }
};

TEST_F(ShipGoalTest, LandingGroundIsFreeLandOnly) {
  EXPECT_TRUE(IsLandingGround(TPoint{100, 300}));
  EXPECT_FALSE(IsLandingGround(TPoint{168, 200})) << "under the house";
  EXPECT_FALSE(IsLandingGround(TPoint{17 * 16 + 8, 39 * 16 + 8})) << "a free pocket in the shallows";
  EXPECT_FALSE(IsLandingGround(TPoint{700, 100})) << "deep water";
  EXPECT_TRUE(NearLandingGround(TPoint{23 * 16 + 8, 38 * 16 + 8})) << "land 10 tiles off";
  EXPECT_FALSE(NearLandingGround(TPoint{24 * 16 + 8, 38 * 16 + 8})) << "land 11 tiles off";
}

TEST_F(ShipGoalTest, AShipSentOutOfItsReachMakesForTheNearestLandingPlace) {
  struct Case {
    const char* what;
    TPoint ship;  // tile
    TPoint d;
    TPoint goal;
    bool landing;
  } cases[] = {
      {"open water of its sea", {50, 20}, {700, 100}, {700, 100}, false},
      {"its own tile", {50, 20}, {808, 328}, {808, 328}, false},
      // The reached tile nearest to it, (30, 18), lies 17 tiles off the land.
      {"land behind the harbour", {50, 20}, {100, 300}, {360, 600}, true},
      {"beside the house", {50, 20}, {168, 200}, {360, 600}, true},
      {"the other sea", {50, 20}, {800, 880}, {376, 648}, true},
      {"a pocket in the shallows", {50, 20}, {17 * 16 + 8, 39 * 16 + 8}, {360, 632}, true},
      {"off the map", {50, 20}, {-50, 2000}, {360, 648}, true},
      // Sea B has no land in reach: the nearest tile of it.
      {"land, from a sea without a landing place", {40, 50}, {100, 900}, {488, 904}, true},
      {"open water of a sea without a landing place", {40, 50}, {900, 900}, {900, 900}, false},
  };
  for (const Case& c : cases) {
    units.clear();
    CZNUnit* s = Ship(c.ship.x, c.ship.y);
    bool landing = !c.landing;
    const TPoint g = ShipGoal(TPoint{s->x, s->y}, c.d, &landing);
    EXPECT_EQ(g.x, c.goal.x) << c.what;
    EXPECT_EQ(g.y, c.goal.y) << c.what;
    EXPECT_EQ(landing, c.landing) << c.what;
  }
}

TEST_F(ShipGoalTest, AShipOnABlockedTileStillFindsItsSea) {
  CZNUnit* s = Ship(50, 20);
  GetCurrentMap()->pass.Set(50, 20, 1);
  bool landing = true;
  const TPoint g = ShipGoal(TPoint{s->x, s->y}, TPoint{700, 100}, &landing);
  EXPECT_EQ(g.x, 700);
  EXPECT_FALSE(landing);
}

// The landing order's walk: Goto (point, range 200, a lock wanted). The ship
// stops on the landing place, counts as there, and has land in its
// unboarding square; sent on to open water it sails there as before.
TEST_F(ShipGoalTest, TheWalkEndsOnTheLandingPlaceAndArrives) {
  CZNUnit* s = Ship(50, 20);
  s->classRadius = 40;
  CZNPathRetry* r = Give(s);
  EXPECT_EQ(r->SetDest(1, 100, 300, 200, 0, nullptr, 1), 1);
  EXPECT_GT(Walk(s), 5);
  const int32_t dx = s->x - 360, dy = s->y - 600;
  EXPECT_LE(dx * dx + dy * dy, kShipLandingRange * kShipLandingRange) << s->x << "," << s->y;
  EXPECT_EQ(r->IsAtDest(), 1);
  bool land = false;
  for (int32_t dy = -192; dy <= 192 && !land; dy += 16)
    for (int32_t dx = -192; dx <= 192 && !land; dx += 16) land = IsLandingGround(TPoint{s->x + dx, s->y + dy});
  EXPECT_TRUE(land) << "land within the unboarding square";
  // The same point again plans nothing more and stays arrived.
  const int32_t recasts = g_pathRecasts;
  r->SetDest(0, 100, 300, 200, 0, nullptr, 1);
  EXPECT_EQ(g_pathRecasts, recasts);
  EXPECT_EQ(r->IsAtDest(), 1);
  // A point of its own sea is the goal itself.
  EXPECT_EQ(r->SetDest(1, 700, 100, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(r->flags & kRetryShipGoal, 0);
  Walk(s);
  EXPECT_EQ(s->x, 700);
  EXPECT_EQ(s->y, 100);
  EXPECT_EQ(r->IsAtDest(), 1);
}

// A land unit keeps the plain search: sent into the sea it ends short.
TEST_F(ShipGoalTest, ALandUnitIsNotRedirected) {
  CZNUnit* u = Unit(100, 300);
  CZNPathRetry* r = Give(u);
  r->SetDest(1, 700, 100, 0, 0, nullptr, 0);
  Walk(u);
  EXPECT_EQ(r->flags & kRetryShipGoal, 0);
  EXPECT_LE(u->x, 13 * 16 + 15);
  EXPECT_EQ(r->IsAtDest(), 0);
}

}  // namespace
