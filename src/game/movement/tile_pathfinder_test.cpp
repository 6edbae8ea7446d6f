#include "game/movement/tile_pathfinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "foundation/random.h"
#include "game/movement/movement_test_support.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

class TileSearchTest : public MovementTest {
 protected:
  void TearDown() override {
    units.clear();
    MovementTest::TearDown();
  }
  CZNUnit* Unit(int32_t x, int32_t y, int32_t radius = 16) {
    units.push_back(std::make_unique<CZNUnit>());
    CZNUnit* u = units.back().get();
    u->classRadius = radius;
    u->SetPos(x, y);
    return u;
  }
  // The 1024-unit map walled at tile column 32 except row 10
  // (testdata/movement/wall_gap.txt), the gap closed when asked.
  void WalledMap(bool gap) {
    ASSERT_TRUE(LoadTextMap("wall_gap.txt", 1024));
    if (!gap) Block(32, 10);
    CreatePathfinder(false);
  }
  std::vector<std::unique_ptr<CZNUnit>> units;
};

TEST_F(TileSearchTest, CrossesTheWallOnlyInTheGap) {
  WalledMap(true);
  CZNSPath path(20);
  EXPECT_EQ(Route({100, 500}, {900, 500}, 0, nullptr, &path), 1);
  EXPECT_EQ(path.GetResultCode(), kRouteReached);
  ASSERT_GE(path.points.size(), 3u);
  EXPECT_EQ(path.points.front().x, 100);
  EXPECT_EQ(path.points.front().y, 500);
  EXPECT_EQ(path.points.back().x, 900);
  EXPECT_EQ(path.points.back().y, 500);
  EXPECT_TRUE(RouteLinesFree(path));
  // The corner bends at the gap, within two tiles of the obstacle.
  ASSERT_EQ(path.points.size(), 3u);
  EXPECT_LE(std::abs((path.points[1].x >> 4) - 32), 2);
  EXPECT_LE(std::abs((path.points[1].y >> 4) - 10), 2);
  // The same request again gives the same route (blocks are reset).
  CZNSPath again(20);
  Route({100, 500}, {900, 500}, 0, nullptr, &again);
  ASSERT_EQ(again.points.size(), path.points.size());
  for (size_t i = 0; i < path.points.size(); ++i) {
    EXPECT_EQ(again.points[i].x, path.points[i].x);
    EXPECT_EQ(again.points[i].y, path.points[i].y);
  }
}

TEST_F(TileSearchTest, ClosedWallLeadsToTheNearestReachedTile) {
  WalledMap(false);
  CZNSPath path(20);
  EXPECT_EQ(Route({100, 500}, {900, 500}, 0, nullptr, &path), 1);
  EXPECT_EQ(path.GetResultCode(), kRouteNone);
  ASSERT_EQ(path.points.size(), 2u);
  EXPECT_EQ(path.points[0].x, 100);
  EXPECT_EQ(path.points[0].y, 500);
  EXPECT_EQ(path.points[1].x, 504);
  EXPECT_EQ(path.points[1].y, 504);
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  EXPECT_EQ(tiles->LastPops(), 32 * 64);  // the whole west half, then an empty heap
}

TEST_F(TileSearchTest, AUnitIsCutBackToASpotWithRoom) {
  WalledMap(false);
  CZNUnit* routed = Unit(100, 500, 16);
  Unit(504, 504, 16);  // standing on the nearest reached tile
  CZNSPath path(20);
  EXPECT_EQ(Route({100, 500}, {900, 500}, 0, routed, &path), 1);
  EXPECT_EQ(path.GetResultCode(), kRouteNone);
  // Back along the parents: the first tile centre 32 or more from it.
  ASSERT_EQ(path.points.size(), 2u);
  EXPECT_EQ(path.points[1].x, 504 - 32);
  EXPECT_EQ(path.points[1].y, 504);
}

TEST_F(TileSearchTest, AnEnclosedTargetGivesCodeTwo) {
  WalledMap(true);
  CZNSPath path(20);
  EXPECT_EQ(Route({100, 500}, {50 * 16 + 8, 50 * 16 + 8}, 0, nullptr, &path), 1);
  EXPECT_EQ(path.GetResultCode(), kRouteNone);
  // The route leads to the reached tile nearest the target: beside the pocket.
  const TPoint end = path.points.back();
  EXPECT_LE(std::abs((end.x >> 4) - 50), 5);
  EXPECT_LE(std::abs((end.y >> 4) - 50), 5);
  EXPECT_EQ(PassBitAt(end.x, end.y), 0u);
}

// A unit standing on the target takes away every sample round it: the
// search then only looks for the reached tile nearest the target, so it
// ends when it takes the target's own tile (here past the gap), after as
// many tiles as the search that reaches a sample there, instead of running
// on through the rest of the map.
TEST_F(TileSearchTest, WithoutSamplesTheSearchEndsAtTheTargetTile) {
  WalledMap(true);
  CZNUnit* routed = Unit(100, 500, 12);
  CZNUnit* standing = Unit(904, 504, 12);
  standing->health = 10;
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  // Without a routed unit no sample is taken away.
  CZNSPath reached(20);
  EXPECT_EQ(Route({100, 500}, {904, 504}, 0, nullptr, &reached), 1);
  EXPECT_EQ(reached.GetResultCode(), kRouteReached);
  const int32_t pops = tiles->LastPops();
  CZNSPath path(20);
  EXPECT_EQ(Route({100, 500}, {904, 504}, 0, routed, &path), 1);
  EXPECT_FALSE(g_localTileMap.HasSamples());
  EXPECT_EQ(path.GetResultCode(), kRouteShort);
  EXPECT_EQ(tiles->LastPops(), pops);
  EXPECT_LT(pops, 64 * 64 - 64);  // not every tile west and east of the wall
  // Cut back along the parents from the target's tile to a spot with room.
  const TPoint end = path.points.back();
  const int32_t dx = end.x - 904, dy = end.y - 504;
  EXPECT_GE(dx * dx + dy * dy, 24 * 24) << end.x << "," << end.y;
  EXPECT_LE(dx * dx + dy * dy, 48 * 48) << end.x << "," << end.y;
  EXPECT_TRUE(RouteLinesFree(path));
}

TEST_F(TileSearchTest, EmptyDestinationMapGivesCodeOne) {
  WalledMap(true);
  Block(900 >> 4, 500 >> 4);  // the only sample is impassable
  CZNSPath path(20);
  EXPECT_EQ(Route({100, 500}, {900, 500}, 0, nullptr, &path), 1);
  EXPECT_EQ(path.GetResultCode(), kRouteShort);
}

TEST_F(TileSearchTest, BlockedStartIsSearchedAndRestored) {
  WalledMap(true);
  Block(100 >> 4, 500 >> 4);
  CZNSPath path(20);
  EXPECT_EQ(Route({100, 500}, {900, 500}, 0, nullptr, &path), 1);
  EXPECT_EQ(path.GetResultCode(), kRouteReached);
  EXPECT_EQ(PassBitAt(100, 500), 1u);
}

TEST_F(TileSearchTest, BudgetEndsTheSearch) {
  // A 4096-unit map (256 tiles) with the target enclosed: the search
  // expands 8000 tiles and stops with code 2.
  DrawMap(4096, {});
  for (int32_t i = 200; i <= 210; ++i) {
    Block(i, 200);
    Block(i, 210);
    Block(200, i);
    Block(210, i);
  }
  CreatePathfinder(false);
  CZNSPath path(20);
  EXPECT_EQ(Route({16 * 20, 16 * 20}, {16 * 205, 16 * 205}, 0, nullptr, &path), 1);
  EXPECT_EQ(path.GetResultCode(), kRouteNone);
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  EXPECT_EQ(tiles->LastPops(), CZNTilePathfinder::kBudget + 1);
  EXPECT_GT(tiles->BlockBytes(), 0u);
  EXPECT_EQ(tiles->BlockBytes() % 1280, 0u);
}

TEST_F(TileSearchTest, EveryIntersectingBlockIsReleasedEverySixteenthSearch) {
  WalledMap(true);
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  size_t before = 0;
  for (int i = 1; i <= 16; ++i) {
    CZNSPath path(20);
    g_localTileMap.SetupCircle(900, 500, 0, nullptr);
    g_localTileMap.AddRing(900, 500, 0);
    std::vector<TPoint> chain;
    tiles->TileSearch(100, 500, 0, 0, nullptr, &chain);
    if (i == 15) before = tiles->BlockBytes();
  }
  EXPECT_GT(before, 0u);
  // The 16th search released the blocks first and allocated what it used.
  EXPECT_LE(tiles->BlockBytes(), before);
  EXPECT_EQ(tiles->SearchCount(), 16);
}

// A walk ordered to a point at the end of the coordinate range: its rings
// reach past the range and every sample lies off the map, so none is taken
// (and none is converted from a value an int cannot hold).
TEST_F(TileSearchTest, RingsPastTheCoordinateRangeTakeNoSample) {
  WalledMap(true);
  for (const TPoint at : {TPoint{INT32_MAX - 100, INT32_MAX - 100}, TPoint{INT32_MIN + 100, 500}}) {
    g_localTileMap.SetupCircle(at.x, at.y, 400, nullptr);
    for (int32_t r = 400; r >= 0; r -= 40) g_localTileMap.AddRing(at.x, at.y, r);
    g_localTileMap.Finalize();
    EXPECT_FALSE(g_localTileMap.HasSamples());
  }
  // The same rings on the map do take samples.
  g_localTileMap.SetupCircle(900, 500, 400, nullptr);
  for (int32_t r = 400; r >= 0; r -= 40) g_localTileMap.AddRing(900, 500, r);
  g_localTileMap.Finalize();
  EXPECT_TRUE(g_localTileMap.HasSamples());
}

// Reachability from the start tile by breadth-first search.
std::vector<int> Reach(int32_t w, int32_t sx, int32_t sy) {
  std::vector<int> seen(size_t(w * w), 0);
  std::deque<TPoint> q{{sx, sy}};
  seen[size_t(sy * w + sx)] = 1;
  while (!q.empty()) {
    TPoint p = q.front();
    q.pop_front();
    const int32_t d[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (const auto& s : d) {
      int32_t x = p.x + s[0], y = p.y + s[1];
      if (x < 0 || y < 0 || x >= w || y >= w || seen[size_t(y * w + x)] || TileBlocked(x, y)) continue;
      seen[size_t(y * w + x)] = 1;
      q.push_back(TPoint{x, y});
    }
  }
  return seen;
}

TEST_F(TileSearchTest, SeededGridsAgreeWithBreadthFirstReachability) {
  DrawMap(1024, {});
  CreatePathfinder(false);
  CRandom rnd;
  rnd.SetSeed(25);
  for (int round = 0; round < 40; ++round) {
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) Block(x, y, rnd.Range(0, 99) < 30 ? 1 : 0);
    TPoint s{rnd.Range(0, 63), rnd.Range(0, 63)}, t{rnd.Range(0, 63), rnd.Range(0, 63)};
    Block(s.x, s.y, 0);
    Block(t.x, t.y, 0);
    std::vector<int> reach = Reach(64, s.x, s.y);
    CZNSPath path(20);
    TPoint from{s.x * 16 + 3, s.y * 16 + 11}, to{t.x * 16 + 8, t.y * 16 + 8};
    auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
    tiles->safeLinearize = round & 1;
    Route(from, to, 0, nullptr, &path);
    const bool reached = reach[size_t(t.y * 64 + t.x)] != 0;
    EXPECT_EQ(path.GetResultCode(), reached ? kRouteReached : kRouteNone) << round;
    ASSERT_GE(path.points.size(), 1u);
    EXPECT_EQ(path.points.front().x, from.x);
    if (reached) {
      EXPECT_EQ(path.points.back().x, to.x) << round;
      EXPECT_EQ(path.points.back().y, to.y) << round;
    }
    // Every corner is a reachable tile; with SafeLinearize every leg is a
    // free tile line both ways (without it a corner lies on the last free
    // line, and the leg toward it may differ from that line by a tile).
    for (const TPoint& p : path.points) EXPECT_TRUE(reach[size_t((p.y >> 4) * 64 + (p.x >> 4))]) << round;
    if (tiles->safeLinearize) {
      EXPECT_TRUE(RouteLinesFree(path)) << round;
      std::reverse(path.points.begin(), path.points.end());
      EXPECT_TRUE(RouteLinesFree(path)) << round;
    }
  }
}

}  // namespace

namespace {

// A checksum of the routes and pop counts of seeded searches: any change to
// the search order (heap ties, relaxation, budget) shows here, for the plain
// search and for the one that weighs far targets.
TEST_F(TileSearchTest, SeededRoutesKeepTheirChecksum) {
  DrawMap(2048, {});
  CreatePathfinder(false);
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  const struct {
    bool farWeighting;
    uint32_t sum;
  } kCases[] = {{false, 0xfa64fadau}, {true, 0x5ae5d6f4u}};
  for (const auto& c : kCases) {
    tiles->SetFarWeighting(c.farWeighting);
    CRandom rnd;
    rnd.SetSeed(4711);
    for (int32_t y = 0; y < 128; ++y)
      for (int32_t x = 0; x < 128; ++x) Block(x, y, rnd.Range(0, 99) < 28 ? 1 : 0);
    uint32_t sum = 0;
    for (int round = 0; round < 60; ++round) {
      TPoint s{rnd.Range(0, 2047), rnd.Range(0, 2047)}, t{rnd.Range(0, 2047), rnd.Range(0, 2047)};
      CZNSPath path(20);
      Route(s, t, round % 3 == 0 ? 0 : 80, nullptr, &path);
      sum = sum * 31 + uint32_t(tiles->LastPops());
      sum = sum * 31 + uint32_t(path.GetResultCode());
      for (const TPoint& p : path.points) sum = (sum * 31 + uint32_t(p.x)) * 31 + uint32_t(p.y);
    }
    EXPECT_EQ(sum, c.sum) << "far weighting " << c.farWeighting;
  }
}


}  // namespace

namespace {

struct SearchAnswer {
  std::vector<TPoint> tiles;
  int32_t result = -1;
  TPoint end{0, 0};
  int32_t pops = -1;
};

void ExpectSameAnswer(const SearchAnswer& a, const SearchAnswer& b, int round, int repeat) {
  SCOPED_TRACE(testing::Message() << "round " << round << " repeat " << repeat);
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.pops, b.pops);
  EXPECT_EQ(a.end.x, b.end.x);
  EXPECT_EQ(a.end.y, b.end.y);
  ASSERT_EQ(a.tiles.size(), b.tiles.size());
  for (size_t i = 0; i < a.tiles.size(); ++i) {
    EXPECT_EQ(a.tiles[i].x, b.tiles[i].x) << i;
    EXPECT_EQ(a.tiles[i].y, b.tiles[i].y) << i;
  }
}

// Long searches asked again are answered from the pathfinder's memory: on
// seeded maps every answer equals that of a pathfinder that searches every
// time, also when pass bits inside or outside the searched area, the
// destination samples or the units standing along the chain change between
// the askings.
TEST_F(TileSearchTest, RememberedSearchesAnswerAsFreshOnes) {
  DrawMap(2048, {});
  CRandom rnd;
  rnd.SetSeed(8123);
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x) Block(x, y, rnd.Range(0, 99) < 22 ? 1 : 0);
  auto fresh = std::make_unique<CZNTilePathfinder>();
  fresh->SetMemory(false);
  auto remembering = std::make_unique<CZNTilePathfinder>();
  CZNUnit* routed = Unit(0, 0, 12);
  std::vector<CZNUnit*> standing;
  for (int i = 0; i < 30; ++i) {
    standing.push_back(Unit(rnd.Range(0, 2047), rnd.Range(0, 2047), 12));
    standing.back()->health = 10;
  }
  auto ask = [&](CZNTilePathfinder& pf, TPoint from, TPoint to, int32_t range, CZNUnit* unit) {
    g_localTileMap.SetupCircle(to.x, to.y, range, unit);
    if (range >= 0) g_localTileMap.AddRing(to.x, to.y, range);
    SearchAnswer a;
    pf.TileSearch(from.x, from.y, 0, 0, unit, &a.tiles);
    a.result = pf.LastResult();
    a.end = pf.LastEnd();
    a.pops = pf.LastPops();
    return a;
  };
  for (int round = 0; round < 50; ++round) {
    // Far apart, so that most searches are long ones.
    const TPoint from{rnd.Range(0, 400), rnd.Range(0, 2047)};
    const TPoint to{rnd.Range(1500, 2047), rnd.Range(0, 2047)};
    Block(from.x >> 4, from.y >> 4, 0);
    if (round % 3 == 0) {
      // A closed box round the target: the search runs its whole budget.
      for (int32_t d = -2; d <= 2; ++d) {
        Block(std::clamp((to.x >> 4) + d, 0, 127), std::clamp((to.y >> 4) - 2, 0, 127));
        Block(std::clamp((to.x >> 4) + d, 0, 127), std::clamp((to.y >> 4) + 2, 0, 127));
        Block(std::clamp((to.x >> 4) - 2, 0, 127), std::clamp((to.y >> 4) + d, 0, 127));
        Block(std::clamp((to.x >> 4) + 2, 0, 127), std::clamp((to.y >> 4) + d, 0, 127));
      }
    }
    const int32_t ranges[] = {0, 40, 120, -1};  // -1: no sample at all
    int32_t range = ranges[rnd.Range(0, 3)];
    CZNUnit* unit = rnd.Range(0, 3) ? routed : nullptr;
    if (unit) routed->SetPos(from, false, false);
    SearchAnswer last;
    for (int repeat = 0; repeat < 7; ++repeat) {
      const SearchAnswer a = ask(*fresh, from, to, range, unit);
      const SearchAnswer b = ask(*remembering, from, to, range, unit);
      ExpectSameAnswer(a, b, round, repeat);
      last = a;
      switch (repeat) {
        case 1: {
          // A tile on the chain, or anywhere, changes.
          const TPoint t = rnd.Range(0, 1) && !last.tiles.empty()
                               ? last.tiles[size_t(rnd.Range(0, int32_t(last.tiles.size()) - 1))]
                               : TPoint{rnd.Range(0, 127), rnd.Range(0, 127)};
          if (t.x != from.x >> 4 || t.y != from.y >> 4) Block(t.x, t.y, TileBlocked(t.x, t.y) ^ 1u);
          break;
        }
        case 2: {
          // A unit comes to stand on the chain (room along it changes).
          if (!last.tiles.empty()) {
            const TPoint t = last.tiles[size_t(rnd.Range(0, int32_t(last.tiles.size()) - 1))];
            standing[size_t(rnd.Range(0, 29))]->SetPos(TPoint{t.x * 16 + 8, t.y * 16 + 8}, false, false);
          }
          break;
        }
        case 3:
          // Other samples round the same target.
          range = range == 120 ? 40 : 120;
          break;
        case 4:
          // A unit comes to stand on the sample facing the start: the routed
          // unit loses it, the target tile stays.
          standing[size_t(rnd.Range(0, 29))]->SetPos(TPoint{to.x - range + 1, to.y}, false, false);
          break;
        default: break;  // asked again unchanged
      }
    }
  }
  EXPECT_GT(remembering->RecalledSearches(), 10);
}

}  // namespace

namespace {

// Saves or loads only the pathfinder's own fields through its Persist.
class OwnFieldsRoot : public CZNPersistent {
 public:
  explicit OwnFieldsRoot(CZNTilePathfinder* pf) : pathfinder(pf) {}
  void Persist(CZNPersistStream* stream) override { pathfinder->Persist(stream); }
  CZNTilePathfinder* pathfinder;
};

// A pathfinder that loads its fields while it has searched before starts
// its search count again: its searches afterwards equal a new pathfinder's
// (nodes and remembered searches of before the load are not taken for
// fresh ones).
TEST_F(TileSearchTest, ALoadIntoASearchedPathfinderSearchesAsANewOne) {
  DrawMap(2048, {});
  CRandom rnd;
  rnd.SetSeed(515);
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x) Block(x, y, rnd.Range(0, 99) < 25 ? 1 : 0);
  auto used = std::make_unique<CZNTilePathfinder>();
  std::vector<std::pair<TPoint, TPoint>> pairs;
  for (int i = 0; i < 6; ++i) pairs.emplace_back(TPoint{rnd.Range(0, 500), rnd.Range(0, 2047)},
                                                 TPoint{rnd.Range(1500, 2047), rnd.Range(0, 2047)});
  std::vector<TPoint> tiles;
  auto search = [&](CZNTilePathfinder& pf, const std::pair<TPoint, TPoint>& p) {
    g_localTileMap.SetupCircle(p.second.x, p.second.y, 0, nullptr);
    g_localTileMap.AddRing(p.second.x, p.second.y, 0);
    pf.TileSearch(p.first.x, p.first.y, 0, 0, nullptr, &tiles);
    return tiles;
  };
  // Other searches than the ones after the load, so that stale nodes would
  // show.
  for (int i = 0; i < 5; ++i) search(*used, {pairs[size_t(i + 1)].second, pairs[size_t(i)].first});
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    OwnFieldsRoot root(used.get());
    save.PersistObjectRef(root, "root");
    save.Close();
  }
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    OwnFieldsRoot root(used.get());
    load.PersistObjectRef(root, "root");
  }
  EXPECT_EQ(used->SearchCount(), 0);
  auto fresh = std::make_unique<CZNTilePathfinder>();
  for (const auto& p : pairs) {
    const std::vector<TPoint> a = search(*fresh, p);
    const int32_t pops = fresh->LastPops();
    const std::vector<TPoint> b = search(*used, p);
    EXPECT_EQ(used->LastPops(), pops);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y) << i;
  }
}

}  // namespace

namespace {

// A squad sent far off on a diagonal across open ground: the plain search
// spends its whole budget on a lens of tiles and ends half-way; the far
// search reaches the target in a few hundred expansions along a route
// hardly longer than the straight line.
TEST_F(TileSearchTest, AFarDiagonalTargetIsReachedWithinAFractionOfTheBudget) {
  DrawMap(4096, {});
  // A short wall across the middle of the way rules out the straight walk.
  for (int32_t i = -8; i <= 8; ++i) Block(110 + i, 95 - i);
  CreatePathfinder(false);
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  const TPoint from{16 * 20 + 8, 16 * 20 + 8}, to{16 * 200 + 8, 16 * 170 + 8};
  tiles->SetFarWeighting(false);
  CZNSPath plain(20);
  Route(from, to, 0, nullptr, &plain);
  EXPECT_EQ(plain.GetResultCode(), kRouteNone);
  EXPECT_EQ(tiles->LastPops(), CZNTilePathfinder::kBudget + 1);
  tiles->SetFarWeighting(true);
  CZNSPath far(20);
  EXPECT_EQ(Route(from, to, 0, nullptr, &far), 1);
  EXPECT_TRUE(tiles->LastSearchWasFar());
  EXPECT_EQ(far.GetResultCode(), kRouteReached);
  EXPECT_LT(tiles->LastPops(), 1000);
  EXPECT_EQ(far.points.back().x, to.x);
  EXPECT_EQ(far.points.back().y, to.y);
  const double straight = std::hypot(double(to.x - from.x), double(to.y - from.y));
  EXPECT_LE(double(far.GetRemaining()), straight * 1.1);
  EXPECT_TRUE(RouteLinesFree(far));
}

// Only a start more than kFarTiles from the target searches the far way;
// nearer searches are the plain search, route and expansions alike.
TEST_F(TileSearchTest, OnlyStartsBeyondTheFarDistanceWeighTheEstimate) {
  DrawMap(2048, {});
  CRandom rnd;
  rnd.SetSeed(99);
  for (int32_t y = 0; y < 128; ++y)
    for (int32_t x = 0; x < 128; ++x) Block(x, y, rnd.Range(0, 99) < 20 ? 1 : 0);
  CreatePathfinder(false);
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  const int32_t far = CZNTilePathfinder::kFarTiles;
  const struct {
    int32_t dx, dy;
    bool isFar;
  } kCases[] = {{far, 0, false}, {far + 1, 0, true}, {0, -far, false}, {0, -far - 1, true},
                {33, 34, false}, {34, 34, true}, {3, 2, false}, {-60, 40, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    const TPoint t{64, 64}, s{t.x + c.dx, t.y + c.dy};
    Block(s.x, s.y, 0);
    Block(t.x, t.y, 0);
    SearchAnswer answer[2];
    for (int weigh = 0; weigh < 2; ++weigh) {
      tiles->SetFarWeighting(weigh != 0);
      g_localTileMap.SetupCircle(t.x * 16 + 8, t.y * 16 + 8, 0, nullptr);
      g_localTileMap.AddRing(t.x * 16 + 8, t.y * 16 + 8, 0);
      tiles->TileSearch(s.x * 16 + 8, s.y * 16 + 8, 0, 0, nullptr, &answer[weigh].tiles);
      answer[weigh].result = tiles->LastResult();
      answer[weigh].end = tiles->LastEnd();
      answer[weigh].pops = tiles->LastPops();
      EXPECT_EQ(tiles->LastSearchWasFar(), weigh != 0 && c.isFar);
    }
    if (!c.isFar) ExpectSameAnswer(answer[0], answer[1], 0, 0);
  }
}

// On seeded maps a far search finds the target exactly when it can be
// reached (the maps are small enough for the plain budget to tell), along
// a route at most half again as long as the shortest, whose corners lie on
// reachable tiles and whose legs are free.
TEST_F(TileSearchTest, SeededFarRoutesReachWhatIsReachableAndStayShort) {
  DrawMap(1024, {});
  CreatePathfinder(false);
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  tiles->safeLinearize = 1;
  CRandom rnd;
  rnd.SetSeed(31);
  int farRounds = 0;
  for (int round = 0; round < 60; ++round) {
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) Block(x, y, rnd.Range(0, 99) < (round % 2 ? 35 : 22) ? 1 : 0);
    TPoint s{rnd.Range(0, 7), rnd.Range(0, 63)}, t{rnd.Range(56, 63), rnd.Range(0, 63)};
    if (round % 3 == 0) std::swap(s, t);
    Block(s.x, s.y, 0);
    Block(t.x, t.y, 0);
    // Breadth-first steps from the start.
    std::vector<int32_t> steps(64 * 64, -1);
    std::deque<TPoint> q{s};
    steps[size_t(s.y * 64 + s.x)] = 0;
    while (!q.empty()) {
      const TPoint p = q.front();
      q.pop_front();
      const int32_t d[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
      for (const auto& e : d) {
        const int32_t x = p.x + e[0], y = p.y + e[1];
        if (x < 0 || y < 0 || x >= 64 || y >= 64 || steps[size_t(y * 64 + x)] >= 0 || TileBlocked(x, y)) continue;
        steps[size_t(y * 64 + x)] = steps[size_t(p.y * 64 + p.x)] + 1;
        q.push_back(TPoint{x, y});
      }
    }
    const TPoint from{s.x * 16 + 8, s.y * 16 + 8}, to{t.x * 16 + 8, t.y * 16 + 8};
    CZNSPath path(20);
    Route(from, to, 0, nullptr, &path);
    if (!tiles->LastSearchWasFar()) continue;
    farRounds += 1;
    SCOPED_TRACE(testing::Message() << "round " << round);
    const int32_t shortest = steps[size_t(t.y * 64 + t.x)];
    EXPECT_LE(tiles->LastPops(), CZNTilePathfinder::kBudget);
    EXPECT_EQ(path.GetResultCode(), shortest >= 0 ? kRouteReached : kRouteNone);
    for (const TPoint& p : path.points) EXPECT_GE(steps[size_t((p.y >> 4) * 64 + (p.x >> 4))], 0);
    EXPECT_TRUE(RouteLinesFree(path));
    if (shortest >= 0) {
      EXPECT_EQ(path.points.back().x, to.x);
      EXPECT_EQ(path.points.back().y, to.y);
      // Steps along the axes are at most sqrt(2) times the legs' length.
      EXPECT_LE(path.GetRemaining(), shortest * 16 * 3 / 2 + 32);
    }
  }
  EXPECT_GE(farRounds, 40);
}

}  // namespace
