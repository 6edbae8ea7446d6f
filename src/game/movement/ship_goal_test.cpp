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

// Ground a unit cannot stand on and can never step off by itself: a ship
// moored on the outer column of the map's blocked rim (blocked here, as the
// pass grid's border is, in the two outermost tile columns of sea A), and a
// soldier left inside the house (a building raised around it). Each leaves
// by the shortest way to its own ground and goes on from there.
class WayOutTest : public ShipGoalTest {
 protected:
  void SetUp() override {
    ShipGoalTest::SetUp();
    for (int32_t y = 0; y < 41; ++y) {
      Block(62, y);
      Block(63, y);
    }
  }
  // True when every point the walk stepped to on ground it leaves, and
  // its last point, lies on a free tile of the unit's ground.
  static bool OnOwnGround(const CZNUnit* u) {
    return TileFitsGround(u->x >> 4, u->y >> 4, WalkGroundOf(u));
  }
};

TEST_F(WayOutTest, TheWayOutLeadsToTheNearestTileOfTheUnitsGround) {
  struct Case {
    const char* what;
    TPoint start;  // tile
    WalkGround ground;
    std::vector<TPoint> way;  // empty: none
  } cases[] = {
      {"a free tile needs none", {50, 20}, WalkGround::kWater, {}},
      {"the rim's outer column", {63, 20}, WalkGround::kWater, {{63, 20}, {62, 20}, {61, 20}}},
      {"the rim's inner column: the next tile is free", {62, 20}, WalkGround::kWater, {{62, 20}, {61, 20}}},
      // South first, as the search steps, of the equally near ways out.
      {"the middle of the house", {10, 12}, WalkGround::kLand, {{10, 12}, {10, 13}, {10, 14}, {10, 15}}},
      // The shallows are blocked, but for a pocket of free water no land
      // unit may end on; the land lies west of them.
      {"a soldier in the shallows", {20, 50}, WalkGround::kLand,
       {{20, 50}, {19, 50}, {18, 50}, {17, 50}, {16, 50}, {15, 50}, {14, 50}, {13, 50}}},
      // Through the shallows and the wall into sea B: the free pocket in the
      // shallows is no water to stay on, and sea A lies two tiles farther.
      {"a ship in the shallows", {15, 50}, WalkGround::kWater,
       {{15, 50}, {16, 50}, {17, 50}, {18, 50}, {19, 50}, {20, 50}, {21, 50}, {22, 50}, {23, 50}, {24, 50},
        {25, 50}, {26, 50}, {27, 50}, {28, 50}, {29, 50}, {30, 50}}},
      {"off the map", {64, 20}, WalkGround::kAny, {}},
  };
  for (const Case& c : cases) {
    std::vector<TPoint> way{{-1, -1}};
    FindWayOut(c.ground, c.start.x, c.start.y, &way);
    ASSERT_EQ(way.size(), c.way.size()) << c.what;
    for (size_t i = 0; i < way.size(); ++i) {
      EXPECT_EQ(way[i].x, c.way[i].x) << c.what << " " << i;
      EXPECT_EQ(way[i].y, c.way[i].y) << c.what << " " << i;
    }
  }
  // No ground of its own in reach: none.
  std::vector<std::string> rows(64, std::string(64, '#'));
  DrawMap(1024, rows);
  std::vector<TPoint> way;
  FindWayOut(WalkGround::kAny, 30, 30, &way);
  EXPECT_TRUE(way.empty());
}

TEST_F(WayOutTest, AShipMooredOverTheRimSailsOut) {
  struct Case {
    const char* what;
    TPoint d;
    TPoint end;
    int32_t lock;
  } cases[] = {
      {"to open water, as a move order sends it", {700, 100}, {700, 100}, 0},
      {"to open water, with a lock", {700, 100}, {700, 100}, 1},
      // Land out of its reach: the landing place nearest to it.
      {"to land behind the harbour", {100, 300}, {360, 600}, 1},
  };
  for (const Case& c : cases) {
    units.clear();
    CZNUnit* s = Ship(63, 20);
    s->classRadius = 40;
    CZNPathRetry* r = Give(s);
    r->SetDest(1, c.d.x, c.d.y, c.d.x == c.end.x ? 0 : 200, 0, nullptr, c.lock);
    EXPECT_GT(Walk(s), 5) << c.what;
    const int32_t dx = s->x - c.end.x, dy = s->y - c.end.y;
    EXPECT_LE(dx * dx + dy * dy, kShipLandingRange * kShipLandingRange) << c.what << ": " << s->x << "," << s->y;
    EXPECT_TRUE(OnOwnGround(s)) << c.what;
    EXPECT_EQ(r->IsAtDest(), 1) << c.what;
    // The tiles opened for its way out are blocked again.
    EXPECT_EQ(TileBlocked(62, 20), 1u) << c.what;
    EXPECT_EQ(TileBlocked(63, 20), 1u) << c.what;
  }
}

// The goal of a ship on the rim lies in the sea its way out leads to, never
// on that way.
TEST_F(WayOutTest, AShipOnTheRimAimsAtTheSeaItsWayOutLeadsTo) {
  struct Case {
    const char* what;
    TPoint d;
    TPoint goal;
    bool landing;
  } cases[] = {
      {"open water", {700, 100}, {700, 100}, false},
      {"land behind the harbour", {100, 300}, {360, 600}, true},
      // The way out's blocked tile is no goal: the nearest landing place.
      {"the rim's inner column", {1000, 328}, {376, 600}, true},
  };
  for (const Case& c : cases) {
    bool landing = !c.landing;
    const TPoint g = ShipGoal(TPoint{1016, 328}, c.d, &landing);
    EXPECT_EQ(g.x, c.goal.x) << c.what;
    EXPECT_EQ(g.y, c.goal.y) << c.what;
    EXPECT_EQ(landing, c.landing) << c.what;
  }
}

// A walk that leaves blocked ground ends on the unit's own ground, also
// when the destination is out of reach: a soldier in the house sent into the
// sea ends on the shore, a ship in the rim sent to a sea of its own ends in
// that sea, never on a tile opened only to let it out.
TEST_F(WayOutTest, AWalkOffBlockedGroundEndsOnTheUnitsOwnGround) {
  struct Case {
    const char* what;
    bool ship;
    TPoint start;  // tile
    TPoint d;
  } cases[] = {
      {"a soldier in the house, sent to land", false, {10, 12}, {100, 500}},
      {"a soldier in the house, sent into the sea", false, {10, 12}, {700, 100}},
      {"a soldier in the house, sent into the house", false, {10, 12}, {160, 180}},
      {"a ship in the rim, sent to the other sea", true, {63, 20}, {800, 880}},
      {"a ship in the rim, sent onto the rim", true, {63, 20}, {1016, 600}},
  };
  for (const Case& c : cases) {
    for (int32_t lock = 0; lock <= 1; ++lock) {
      units.clear();
      CZNUnit* u = c.ship ? Ship(c.start.x, c.start.y) : Unit(c.start.x * 16 + 8, c.start.y * 16 + 8);
      CZNPathRetry* r = Give(u);
      r->SetDest(1, c.d.x, c.d.y, 0, 0, nullptr, lock);
      EXPECT_GT(Walk(u), 0) << c.what << " lock " << lock;
      EXPECT_TRUE(OnOwnGround(u)) << c.what << " lock " << lock << ": ends at " << u->x << "," << u->y;
    }
  }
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
