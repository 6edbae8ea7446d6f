#include "game/movement/tile_path.h"

#include <gtest/gtest.h>

#include <string>

#include "game/movement/movement_test_support.h"
#include "game/movement/pathfinder.h"

namespace {

class LinearizeTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    DrawMap(512, {});
  }
};

std::vector<TPoint> Chain(TPoint from, TPoint to) {
  // x first, then y.
  std::vector<TPoint> c{from};
  TPoint p = from;
  while (p.x != to.x) {
    p.x += p.x < to.x ? 1 : -1;
    c.push_back(p);
  }
  while (p.y != to.y) {
    p.y += p.y < to.y ? 1 : -1;
    c.push_back(p);
  }
  return c;
}

TEST_F(LinearizeTest, OneTileAndStraightChains) {
  std::vector<TPoint> out;
  LinearizeTilePath({{3, 4}}, &out, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].x, 56);
  EXPECT_EQ(out[0].y, 72);
  out.clear();
  LinearizeTilePath({{3, 4}, {4, 4}, {3, 4}}, &out, 0);  // first equals last
  EXPECT_EQ(out.size(), 1u);
  for (int32_t safe : {0, 1}) {
    out.clear();
    LinearizeTilePath(Chain({2, 2}, {20, 9}), &out, safe);  // an L, but the line is free
    ASSERT_EQ(out.size(), 1u) << safe;
    EXPECT_EQ(out[0].x, 2 * 16 + 8);
  }
  LinearizeTilePath({}, &out, 0);  // nothing to pull
  EXPECT_EQ(out.size(), 1u);
}

// True when the tile line of every leg, traced from its far end back as the
// linearisation checks it, and the leg from the last corner to the end tile
// are free.
bool LegsFree(const std::vector<TPoint>& corners, TPoint endTile) {
  std::vector<TPoint> tiles;
  for (const TPoint& p : corners) tiles.push_back(TPoint{p.x >> 4, p.y >> 4});
  tiles.push_back(endTile);
  for (size_t i = 1; i < tiles.size(); ++i) {
    TileTrace t;
    TraceTileLine(tiles[i].x, tiles[i].y, tiles[i - 1].x, tiles[i - 1].y, &t);
    if (!t.clear) return false;
  }
  return true;
}

std::string Tiles(const std::vector<TPoint>& points) {
  std::string s;
  for (const TPoint& p : points) s += "(" + std::to_string(p.x >> 4) + "," + std::to_string(p.y >> 4) + ")";
  return s;
}

TEST_F(LinearizeTest, BendsNearTheObstacle) {
  // A wall from (10, 0) to (10, 12) between the ends of a U-shaped chain
  // (5, 5) down to (5, 14), right to (15, 14), up to (15, 5). The straight
  // line is blocked; the route bends once, at the chain tile straight below
  // the wall's end, (10, 14): from (11, 14) the line back to (5, 5) crosses
  // the wall at (10, 12), from (10, 14) it passes (9, 13), and from (10, 14)
  // the end is in sight.
  for (int32_t y = 0; y <= 12; ++y) Block(10, y);
  std::vector<TPoint> chain = Chain({5, 5}, {5, 14});
  std::vector<TPoint> rest = Chain({5, 14}, {15, 14});
  chain.insert(chain.end(), rest.begin() + 1, rest.end());
  std::vector<TPoint> more = Chain({15, 14}, {15, 5});
  chain.insert(chain.end(), more.begin() + 1, more.end());
  for (int32_t safe : {0, 1}) {
    std::vector<TPoint> out;
    LinearizeTilePath(chain, &out, safe);
    EXPECT_EQ(Tiles(out), "(5,5)(10,14)") << safe;
    for (const TPoint& p : out) EXPECT_TRUE((p.x & 15) == 8 && (p.y & 15) == 8) << "tile centres";
    EXPECT_TRUE(LegsFree(out, TPoint{15, 5})) << safe << " " << Tiles(out);
  }
}

TEST_F(LinearizeTest, ABlockedChainEndsInsteadOfLooping) {
  // Chain tiles that are themselves blocked: no line is ever free, so after
  // as many restarts as the chain has tiles the whole chain comes back tile
  // by tile, each centre once.
  for (int32_t x = 0; x < 32; ++x)
    for (int32_t y = 0; y < 32; ++y) Block(x, y);
  std::vector<TPoint> chain = Chain({1, 1}, {25, 20});
  ASSERT_EQ(chain.size(), 44u);
  for (int32_t safe : {0, 1}) {
    std::vector<TPoint> out;
    LinearizeTilePath(chain, &out, safe);
    ASSERT_EQ(out.size(), chain.size()) << safe;
    for (size_t i = 0; i < chain.size(); ++i) {
      EXPECT_EQ(out[i].x, chain[i].x * 16 + 8) << safe << " " << i;
      EXPECT_EQ(out[i].y, chain[i].y * 16 + 8) << safe << " " << i;
    }
  }
}

TEST(SegmentsIntersect, Table) {
  struct Case {
    TPoint p1, p2, q1, q2;
    bool hit;
    TPoint at;
  } cases[] = {
      {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true, {5, 5}},
      {{0, 0}, {10, 0}, {5, -5}, {5, 5}, true, {5, 0}},
      {{0, 0}, {10, 0}, {10, 0}, {10, 5}, true, {10, 0}},   // end points count
      {{0, 0}, {10, 0}, {11, -5}, {11, 5}, false, {}},
      {{0, 0}, {10, 0}, {0, 1}, {10, 1}, false, {}},        // parallel apart
      {{0, 0}, {10, 0}, {5, 0}, {20, 0}, true, {5, 0}},     // one horizontal line
      {{3, 0}, {3, 10}, {3, 20}, {3, 8}, true, {3, 8}},     // one vertical line
      {{0, 0}, {10, 0}, {11, 0}, {20, 0}, false, {}},       // same line, apart
      {{0, 0}, {3, 7}, {0, 7}, {3, 0}, true, {2, 3}},       // Q2 + (Q1 - Q2) * m / l, truncated
  };
  for (const Case& c : cases) {
    TPoint at{-1, -1};
    EXPECT_EQ(SegmentsIntersect(c.p1, c.p2, c.q1, c.q2, &at), c.hit) << c.p1.x << "," << c.q1.x;
    if (c.hit) {
      EXPECT_EQ(at.x, c.at.x) << c.q1.x;
      EXPECT_EQ(at.y, c.at.y) << c.q1.y;
    }
  }
}

TEST(RouteCrossings, FirstCrossingAndRectangleSides) {
  CZNSPath path(20);
  path.points = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  int32_t len = -1;
  // A line crossed twice (legs 1 and 3) is measured to its first crossing.
  EXPECT_TRUE(PathCrossesSegment(path, {50, -10}, {50, 110}, &len));
  EXPECT_EQ(len, 50);
  EXPECT_TRUE(PathCrossesSegment(path, {90, 50}, {110, 50}, &len));
  EXPECT_EQ(len, 150);
  EXPECT_FALSE(PathCrossesSegment(path, {200, 0}, {200, 100}, &len));
  CZNSPath one(20);
  one.points = {{5, 5}};
  EXPECT_FALSE(PathCrossesSegment(one, {0, 0}, {10, 10}, &len));
  EXPECT_TRUE(PathCrossesRect(path, TRect{40, -20, 60, 20}));
  EXPECT_TRUE(PathCrossesRect(path, TRect{100, 100, 140, 140}));  // touches a corner
  EXPECT_FALSE(PathCrossesRect(path, TRect{20, 20, 80, 80}));     // inside the loop
}

}  // namespace
