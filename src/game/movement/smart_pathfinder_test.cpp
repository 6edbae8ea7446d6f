#include "game/movement/smart_pathfinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/movement/movement_test_support.h"
#include "game/movement/smart_graph_build.h"
#include "game/objects/gate.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_round_trip_test_support.h"

namespace {

// A graph of W 32 (a 512 map) drawn by hand: `n` areas with the given centres, grids
// zeroed, no links.
std::unique_ptr<TSmartPathData> HandGraph(const std::vector<TPoint>& centres) {
  auto g = std::make_unique<TSmartPathData>();
  g->W = 32;
  g->directionGrid.Create(32, 32);
  g->areaGrid.Create(32, 32);
  g->areas.resize(centres.size());
  for (size_t i = 0; i < centres.size(); ++i) {
    g->areas[i].center = centres[i];
    g->areas[i].idx = uint16_t(i);
  }
  g->tilePathfinder = new CZNTilePathfinder();
  return g;
}

void HandLink(TSmartPathData* g, uint16_t a, uint16_t b, uint16_t length, std::vector<TPoint> points = {}) {
  const auto idx = uint16_t(g->links.size());
  g->areas[a].links.push_back(TSmartAreaLink{b, idx});
  g->areas[b].links.push_back(TSmartAreaLink{a, idx});
  TLinkData l;
  l.length = length;
  l.points = std::move(points);
  g->links.push_back(l);
}

bool Same(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

class SmartTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    ResetHandles();
    RegisterPersistentClasses();
    RegisterMovementClasses();
  }
  void TearDown() override {
    gates.clear();
    MovementTest::TearDown();
    DestroyClassRegistry();
    ResetHandles();
  }
  // Builds the smart pathfinder of the current map and makes it global.
  CZNSmartPathfinder* Build() {
    DestroyPathfinder();
    auto* pf = new CZNSmartPathfinder(true);
    g_pathfinder = pf;
    return pf;
  }
  CZNGate* Gate(TPoint a, TPoint b) {
    gates.push_back(std::make_unique<CZNGate>(a, b));
    return gates.back().get();
  }
  std::vector<std::unique_ptr<CZNGate>> gates;
};

// ---------------------------------------------------------------------------
// Lookups

TEST_F(SmartTest, AreaLookupByBlockAndComplexCell) {
  NewMap(512, 512);
  auto g = HandGraph({{40, 40}, {100, 40}, {200, 200}});
  // Block (0, 0) is complex: every cell area 0 but cell (3, 0) area 1 and
  // cell (1, 1) without area; block (1, 0) is area 2.
  TComplexArea c;
  for (uint16_t& v : c.cells) v = 0;
  c.cells[12] = 1;
  c.cells[5] = kNoArea;
  g->complexAreas.push_back(c);
  g->areaGrid.Set(0, 0, 0x8000);
  g->areaGrid.Set(1, 0, 2);
  g->areaGrid.Set(2, 0, 0xFFFF);
  g->areaGrid.Set(3, 0, 0x8005);  // names no complex record
  struct Case {
    int32_t x, y;
    uint16_t area;
  };
  const Case cases[] = {
      {32, 32, 0},        // cell (2, 2): block (0, 0) entry 0
      {95, 40, 1},        // cell (5, 2): entry 12
      {48, 48, kNoArea},  // cell (3, 3): entry 5, no area
      {96, 40, 2},        // cell (6, 2): block (1, 0)
      {111, 95, 2},       // cell (6, 5), same block
      {31, 40, kNoArea},  // cell (1, 2): outside the blocks
      {40, 31, kNoArea},
      {-5, 40, kNoArea},
      {208, 40, kNoArea},  // cell (13, 2): block (2, 0) without area
      {30 * 16, 40, kNoArea},  // cell W - 2
      {40 * 16, 40, kNoArea},
  };
  for (const Case& k : cases) EXPECT_EQ(g->GetAreaAt(k.x, k.y), k.area) << k.x << "," << k.y;
  // A block value beyond the complex records answers no area.
  EXPECT_EQ(g->GetAreaAt(14 * 16, 40), 0xFFFF);
}

TEST_F(SmartTest, TraceToCenterWalksTheDirectionsAndDetectsCircles) {
  NewMap(512, 512);
  auto g = HandGraph({{5 * 16 + 8, 5 * 16 + 8}});
  // Inside the centre cell: only the point itself.
  std::vector<TPoint> out{{1, 1}};
  ASSERT_TRUE(g->TraceToCenter(&out, 85, 83, 0, false));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(Same(out[1], TPoint{85, 83}));
  // From (7, 5): two steps x - 1.
  g->directionGrid.Set(7, 5, 0);
  g->directionGrid.Set(6, 5, 0);
  out.clear();
  ASSERT_TRUE(g->TraceToCenter(&out, 120, 90, 0, false));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(Same(out[0], TPoint{120, 90}));
  EXPECT_TRUE(Same(out[1], TPoint{6 * 16 + 8, 88}));
  EXPECT_TRUE(Same(out[2], TPoint{88, 88}));
  out.clear();
  ASSERT_TRUE(g->TraceToCenter(&out, 120, 90, 0, true));
  EXPECT_TRUE(Same(out[0], TPoint{88, 88}));
  EXPECT_TRUE(Same(out[2], TPoint{120, 90}));
  // A two-cell loop: (9, 9) -> (10, 9) -> (9, 9) ... fails, appending nothing.
  g->directionGrid.Set(9, 9, 1);
  g->directionGrid.Set(10, 9, 0);
  out.assign(1, TPoint{7, 7});
  EXPECT_FALSE(g->TraceToCenter(&out, 9 * 16, 9 * 16, 0, false));
  EXPECT_EQ(out.size(), 1u);
  // A walk leaving the graph's cells fails too.
  g->directionGrid.Set(2, 8, 0);
  EXPECT_FALSE(g->TraceToCenter(&out, 2 * 16, 8 * 16, 0, false));
  EXPECT_FALSE(g->TraceToCenter(&out, 85, 83, 7, false));  // unknown area
}

TEST_F(SmartTest, AddLinkOrdersThePairAndAppendLinkPathFollowsTheTravel) {
  // A wall between the centres of areas 3 and 5 bends the link path.
  DrawMap(1024, {});
  for (int32_t y = 5; y <= 20; ++y) Block(20, y);
  std::vector<TPoint> centres(6, TPoint{8 * 16 + 8, 30 * 16 + 8});
  centres[3] = TPoint{15 * 16 + 8, 12 * 16 + 8};
  centres[5] = TPoint{25 * 16 + 8, 12 * 16 + 8};
  auto g = HandGraph(centres);
  g->W = 64;
  g->AddLink(5, 3);
  ASSERT_EQ(g->links.size(), 1u);
  ASSERT_EQ(g->areas[3].links.size(), 1u);
  EXPECT_EQ(g->areas[3].links[0].area, 5);
  EXPECT_EQ(g->areas[5].links[0].area, 3);
  const TLinkData link = g->links[0];
  ASSERT_GE(link.points.size(), 1u);
  EXPECT_EQ(g->linkPoints, int32_t(link.points.size()));
  EXPECT_GT(link.length, 160);
  // The same route as the tile pathfinder from area 3's centre.
  {
    CZNTilePathfinder tp;
    tp.safeLinearize = 1;
    CZNSPath path;
    g_localTileMap.SetupCircle(centres[5].x, centres[5].y, 0, nullptr);
    g_localTileMap.AddSample(centres[5].x, centres[5].y);
    PathRequest req;
    req.startX = centres[3].x;
    req.startY = centres[3].y;
    req.path = &path;
    tp.FindPath(req);
    ASSERT_EQ(path.points.size(), link.points.size() + 2);
    for (size_t i = 0; i < link.points.size(); ++i) EXPECT_TRUE(Same(path.points[i + 1], link.points[i]));
    EXPECT_EQ(link.length, uint16_t(path.pathleft >> 16));
  }
  // Repeats, self-links and missing partners change nothing.
  g->AddLink(3, 5);
  g->AddLink(5, 3);
  g->AddLink(2, 2);
  g->AddLink(2, kNoArea);
  g->AddLink(2, 0x8000);
  EXPECT_EQ(g->links.size(), 1u);
  EXPECT_EQ(g->areas[3].links.size(), 1u);

  std::vector<TPoint> fwd, back;
  g->AppendLinkPath(&fwd, 3, 5);
  g->AppendLinkPath(&back, 5, 3);
  ASSERT_EQ(fwd.size(), link.points.size() + 1);
  EXPECT_TRUE(Same(fwd[0], centres[3]));
  EXPECT_TRUE(Same(back[0], centres[5]));
  for (size_t i = 0; i < link.points.size(); ++i)
    EXPECT_TRUE(Same(fwd[1 + i], back[back.size() - 1 - i]));
}

// ---------------------------------------------------------------------------
// Build

TEST_F(SmartTest, NoPassableCellMakesNoArea) {
  std::vector<std::string> rows(32, std::string(32, '#'));
  DrawMap(512, rows);
  TAreaBuilder b;
  EXPECT_EQ(b.W, 32);
  EXPECT_FALSE(b.FindAreaStep());
  EXPECT_EQ(b.areaCount, 0);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) EXPECT_EQ(GetCurrentMap()->pass.Get(uint32_t(x), uint32_t(y)), 1u);
}

TEST_F(SmartTest, UnreachedPocketBecomesImpassableAndBordersStayOutside) {
  // An open map (open border too) with a walled single cell at (5, 5).
  DrawMap(512, {});
  for (int32_t x = 4; x <= 6; ++x) {
    Block(x, 4);
    Block(x, 6);
  }
  Block(4, 5);
  Block(6, 5);
  TAreaBuilder b;
  while (b.FindAreaStep()) {
  }
  EXPECT_GE(b.areaCount, 1);
  EXPECT_EQ(GetCurrentMap()->pass.Get(5, 5), 1u);
  // The outer rings join no area and keep their (open) bits.
  for (int32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(b.Cell(i, 0), kNoCell);
    EXPECT_EQ(b.Cell(1, i), kNoCell);
    EXPECT_EQ(b.Cell(30, i), kNoCell);
    EXPECT_EQ(GetCurrentMap()->pass.Get(uint32_t(i), 0), 0u);
    EXPECT_EQ(GetCurrentMap()->pass.Get(31, uint32_t(i)), 0u);
  }
  EXPECT_EQ(b.Cell(2, 2) & 0xFFFF, 0);
}

TEST_F(SmartTest, CorridorFrontierAtExactly48SeedsTheNextArea) {
  // A corridor along row 3 from column 3 to 60.
  std::vector<std::string> rows(64, std::string(64, '#'));
  for (int32_t x = 3; x <= 60; ++x) rows[3][size_t(x)] = '.';
  DrawMap(1024, rows);
  TAreaBuilder b;
  ASSERT_TRUE(b.FindAreaStep());
  EXPECT_EQ(b.Cell(51, 3), int32_t(48 << 16 | 0));
  // The limit's block (columns 50 to 53) is taken whole.
  EXPECT_EQ(b.Cell(53, 3), int32_t(50 << 16 | 0));
  EXPECT_EQ(b.Cell(54, 3), kNoCell);
  ASSERT_EQ(b.openTiles.size(), 4u);
  EXPECT_TRUE(std::any_of(b.openTiles.begin(), b.openTiles.end(),
                          [](const TPoint& p) { return Same(p, TPoint{54, 3}); }));
  // Only the cell at exactly 48 stays on the frontier and seeds area 1,
  // which takes back the cells nearer to it.
  ASSERT_TRUE(b.FindAreaStep());
  EXPECT_TRUE(Same(b.areaCenters[1], TPoint{51, 3}));
  EXPECT_EQ(b.Cell(51, 3), 1);
  EXPECT_EQ(b.Cell(28, 3), int32_t(23 << 16 | 1));
  // ... and the rest of the block it enters (columns 26 to 29).
  EXPECT_EQ(b.Cell(26, 3), int32_t(25 << 16 | 1));
  EXPECT_EQ(b.Cell(25, 3), int32_t(22 << 16 | 0));
  EXPECT_EQ(b.Cell(60, 3), int32_t(9 << 16 | 1));
  EXPECT_FALSE(b.FindAreaStep());
  EXPECT_EQ(b.areaCount, 2);
}

TEST_F(SmartTest, FillTakesTheWholeOwnBlockAndCellsNearerToItsSeed) {
  DrawMap(1024, {});
  TAreaBuilder b;
  // A foreign area over columns 2 to 40 of row 10 at large distances.
  for (int32_t x = 2; x <= 40; ++x) b.grid[size_t(10 * b.W + x)] = int32_t(uint32_t(40) << 16 | 7);
  b.grid[size_t(10 * b.W + 30)] = int32_t(7);  // its seed
  b.Fill(TPoint{7, 11}, 1, 2);
  // The block of (7, 11) spans columns 6 to 9 and rows 10 to 13: all taken,
  // also (9, 13) at distance 4 beyond the limit.
  EXPECT_EQ(b.Cell(6, 10) & 0xFFFF, 1);
  EXPECT_EQ(b.Cell(9, 13), int32_t(4 << 16 | 1));
  // Outside the block only within the limit and nearer than before.
  // Across the block's edge beyond the limit: a foreign cell whose own
  // predecessor is missing joins the fill.
  EXPECT_EQ(b.Cell(5, 10), int32_t(3 << 16 | 1));
  EXPECT_EQ(b.Cell(30, 10), 7);  // a foreign seed keeps its area
}

TEST_F(SmartTest, OpenMapBuildsOneLinkPerPairAndConsistentGrids) {
  DrawMap(2048, {});
  for (int32_t y = 10; y < 100; ++y) Block(60, y);
  CZNSmartPathfinder* pf = Build();
  ASSERT_NE(pf->data, nullptr);
  TSmartPathData& g = *pf->data;
  EXPECT_EQ(g.W, 128);
  ASSERT_GT(g.areas.size(), 4u);
  for (size_t i = 0; i < g.areas.size(); ++i) {
    const TSmartArea& a = g.areas[i];
    EXPECT_EQ(g.GetAreaAt(a.center.x, a.center.y), i) << i;
    std::vector<uint16_t> seen;
    for (const TSmartAreaLink& l : a.links) {
      EXPECT_EQ(std::count(seen.begin(), seen.end(), l.area), 0) << "duplicate link " << i << "-" << l.area;
      seen.push_back(l.area);
    }
  }
  // Every free cell of the graph traces to its area's centre.
  for (int32_t y = 2; y <= 125; y += 7)
    for (int32_t x = 2; x <= 125; x += 5) {
      if (TileBlocked(x, y)) continue;
      const uint16_t a = g.GetAreaAt(x * 16 + 8, y * 16 + 8);
      ASSERT_NE(a, kNoArea) << x << "," << y;
      std::vector<TPoint> t;
      EXPECT_TRUE(g.TraceToCenter(&t, x * 16 + 8, y * 16 + 8, a, false)) << x << "," << y;
    }
  EXPECT_GT(g.MemoryEstimate(), int64_t(g.areaGrid.GetDataSize() + g.directionGrid.GetDataSize()));
}

TEST_F(SmartTest, ShortcutsWhereTheWayThroughTheMiddleIsLong) {
  NewMap(512, 512);
  for (int32_t apart : {150, 160}) {
    auto g = HandGraph({{0, 0}, {75, 100}, {apart, 0}});
    HandLink(g.get(), 0, 1, 100);
    HandLink(g.get(), 1, 2, 100);
    std::vector<std::pair<int32_t, int32_t>> pairs;
    g->CollectShortcuts(3, &pairs, false);
    const bool has = std::count(pairs.begin(), pairs.end(), std::make_pair(0, 2)) == 1;
    EXPECT_EQ(has, apart == 150) << apart;
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), std::make_pair(2, 0)), apart == 150 ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------
// Search

TEST_F(SmartTest, RoutesAcrossAMazeToTheSample) {
  DrawMap(2048, {});
  // Walls with alternating gaps force a winding route.
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t x = 25 + 25 * k;
    for (int32_t y = 2; y < 126; ++y)
      if ((k % 2 == 0 && y < 115) || (k % 2 == 1 && y > 12)) Block(x, y);
  }
  Build();
  CZNSPath path;
  const TPoint from{10 * 16 + 8, 60 * 16 + 8}, to{118 * 16 + 8, 60 * 16 + 8};
  EXPECT_EQ(Route(from, to, 0, nullptr, &path), 1);
  EXPECT_EQ(path.success, kRouteReached);
  ASSERT_GE(path.points.size(), 3u);
  EXPECT_TRUE(Same(path.points.front(), from));
  EXPECT_TRUE(Same(path.points.back(), to));
  EXPECT_TRUE(RouteLinesFree(path));
  EXPECT_FALSE(g_lastSmartPath.empty());
}

TEST_F(SmartTest, BlockedStartMovesByTheOffsetOrder) {
  DrawMap(2048, {});
  for (int32_t y = 2; y < 120; ++y) Block(64, y);
  Block(10, 60);
  Build();
  CZNSPath path;
  const TPoint from{10 * 16 + 8, 60 * 16 + 8}, to{110 * 16 + 8, 60 * 16 + 8};
  EXPECT_EQ(Route(from, to, 0, nullptr, &path), 1);
  EXPECT_EQ(path.success, kRouteReached);
  EXPECT_TRUE(Same(path.points.front(), from));  // begins at the requested start
  ASSERT_FALSE(g_lastSmartPath.empty());
  // (0, 16) before (16, 0).
  EXPECT_TRUE(Same(g_lastSmartPath.back(), TPoint{from.x, from.y + 16}));
  // With every offset blocked (a building raised around the unit after the
  // graph was built) the tile search leads it out onto free ground toward
  // the sample (as far as its budget goes round the wall), and from there
  // the graph finds the rest of the way.
  for (int32_t dy = -2; dy <= 2; ++dy)
    for (int32_t dx = -2; dx <= 2; ++dx) Block(10 + dx, 60 + dy);
  EXPECT_EQ(Route(from, to, 0, nullptr, &path), 1);
  ASSERT_GE(path.points.size(), 2u);
  EXPECT_TRUE(Same(path.points.front(), from));
  const TPoint out = path.points.back();
  EXPECT_EQ(PassBitAt(out.x, out.y), 0u) << out.x << "," << out.y;
  EXPECT_EQ(TileBlocked(10, 61), 1u) << "the way out is blocked again";
  EXPECT_EQ(TileBlocked(10, 62), 1u);
  CZNSPath on;
  EXPECT_EQ(Route(out, to, 0, nullptr, &on), 1);
  EXPECT_EQ(on.success, kRouteReached);
  EXPECT_TRUE(Same(on.points.back(), to));
}

TEST_F(SmartTest, NoSamplesAndClosedOnlyLinkGiveTheirCodes) {
  // Two halves joined by one gap in a wall at column 64.
  DrawMap(2048, {});
  for (int32_t y = 0; y < 128; ++y)
    if (y != 60) Block(64, y);
  CZNSmartPathfinder* pf = Build();
  ASSERT_NE(pf->data, nullptr);
  const TPoint from{20 * 16 + 8, 20 * 16 + 8}, to{110 * 16 + 8, 100 * 16 + 8};
  CZNSPath path;
  EXPECT_EQ(Route(from, to, 0, nullptr, &path), 1);
  EXPECT_EQ(path.success, kRouteReached);
  // A destination outside the map holds no sample: code 1.
  g_localTileMap.SetupCircle(to.x, to.y, 0, nullptr);
  PathRequest req;
  req.startX = from.x;
  req.startY = from.y;
  req.path = &path;
  pf->FindPath(req);
  EXPECT_EQ(path.success, kRouteShort);
  // A gate over the gap closes the only links across: code 2, the route
  // stays on the near side.
  CZNGate* gate = Gate(TPoint{64 * 16 + 8, 58 * 16}, TPoint{64 * 16 + 8, 63 * 16});
  const int32_t closed = pf->CloseGateLinks(gate);
  EXPECT_GE(closed, 1);
  Route(from, to, 0, nullptr, &path);
  EXPECT_EQ(path.success, kRouteNone);
  EXPECT_FALSE(Same(path.points.back(), to));
  pf->OnGateOpened(gate);
  Route(from, to, 0, nullptr, &path);
  EXPECT_EQ(path.success, kRouteReached);
}

// ---------------------------------------------------------------------------
// Gates

TEST_F(SmartTest, GateTableCountsTouchingAndKeepsUnknownGatesOut) {
  NewMap(512, 512);
  CZNSmartPathfinder pf;
  pf.data = HandGraph({{40, 40}, {200, 40}, {40, 200}}).release();
  HandLink(pf.data, 0, 1, 160);
  HandLink(pf.data, 0, 2, 170, {{40, 120}});
  // Touching the first link's end point counts; collinear overlap with the
  // second's first segment counts.
  CZNGate* touch = Gate(TPoint{200, 0}, TPoint{200, 40});
  CZNGate* along = Gate(TPoint{40, 60}, TPoint{40, 80});
  CZNGate* none = Gate(TPoint{150, 150}, TPoint{160, 160});
  pf.OnGateOpened(touch);
  EXPECT_TRUE(pf.data->gateData.empty());
  EXPECT_EQ(pf.CloseGateLinks(touch), 1);
  EXPECT_EQ(pf.data->links[0].closed, 1);
  EXPECT_EQ(pf.CloseGateLinks(along), 1);
  EXPECT_EQ(pf.data->links[1].closed, 1);
  EXPECT_EQ(pf.CloseGateLinks(none), 0);
  EXPECT_EQ(pf.data->gateData.size(), 3u);
  pf.OnGateOpened(touch);
  EXPECT_EQ(pf.data->links[0].closed, 0);
  EXPECT_EQ(pf.data->links[1].closed, 1);

  // The table and the closed flags survive a save.
  const std::string bytes = SavePersistRoot(&pf);
  CZNPersistent* loaded = nullptr;
  ASSERT_EQ(LoadPersistRoot(bytes, &loaded), nullptr);
  std::unique_ptr<CZNSmartPathfinder> back(KindOf<CZNSmartPathfinder>(loaded));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->data, nullptr);
  EXPECT_EQ(back->data->gateData.size(), 3u);
  EXPECT_EQ(back->data->links[1].closed, 1);
  EXPECT_TRUE(back->data->gateData.at(none->handle)->linksToClose.empty());
  EXPECT_EQ(SavePersistRoot(back.get()), bytes);
}

// ---------------------------------------------------------------------------
// Saves

TEST_F(SmartTest, GraphSaveLoadSaveGivesEqualBytes) {
  DrawMap(1024, {});
  for (int32_t y = 5; y < 50; ++y) Block(30, y);
  CZNSmartPathfinder* pf = Build();
  ASSERT_NE(pf->data, nullptr);
  const std::string bytes = SavePersistRoot(pf);
  CZNPersistent* loaded = nullptr;
  ASSERT_EQ(LoadPersistRoot(bytes, &loaded), nullptr);
  std::unique_ptr<CZNSmartPathfinder> back(KindOf<CZNSmartPathfinder>(loaded));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(SavePersistRoot(back.get()), bytes);
  EXPECT_EQ(back->data->areas.size(), pf->data->areas.size());
  EXPECT_NE(back->data->tilePathfinder, nullptr);

  // Without a graph only "pdataisnull" 0.
  CZNSmartPathfinder empty;
  const std::string none = SavePersistRoot(&empty);
  EXPECT_EQ(none.size(), 3u);  // class id and the byte
  ASSERT_EQ(LoadPersistRoot(none, &loaded), nullptr);
  std::unique_ptr<CZNSmartPathfinder> nothing(KindOf<CZNSmartPathfinder>(loaded));
  ASSERT_NE(nothing, nullptr);
  EXPECT_EQ(nothing->data, nullptr);
}

TEST_F(SmartTest, DamagedGraphSavesFailWithTheirNames) {
  DrawMap(1024, {});
  CZNSmartPathfinder* pf = Build();
  ASSERT_NE(pf->data, nullptr);
  const std::string bytes = SavePersistRoot(pf);
  // Layout: class id (2), pdataisnull (1), direction header (20) and data
  // (64 * 64 / 4), area header (20) and data (64 * 64 / 8).
  const size_t dirHeader = 3, areaHeader = 3 + 20 + 64 * 64 / 4;
  CZNPersistent* loaded = nullptr;
  {
    std::string bad = bytes;
    bad[dirHeader] ^= 0x01;  // magic
    EXPECT_STREQ(LoadPersistRoot(bad, &loaded), "BADFILEFORMAT");
  }
  {
    // The two headers exchanged (their data sizes differ: shapes refused).
    std::string bad = bytes;
    for (size_t i = 4; i < 12; ++i) std::swap(bad[dirHeader + i], bad[areaHeader + i]);
    EXPECT_STREQ(LoadPersistRoot(bad, &loaded), "INVALIDFORMAT");
  }
  {
    // A grid value naming no area.
    std::string bad = bytes;
    bad[areaHeader + 20] = char(0xF0);
    bad[areaHeader + 21] = char(0x7F);
    EXPECT_STREQ(LoadPersistRoot(bad, &loaded), "INVALIDFORMAT");
  }
  for (size_t cut : {size_t(2), size_t(10), bytes.size() / 2, bytes.size() - 1}) {
    const char* err = LoadPersistRoot(bytes.substr(0, cut), &loaded);
    EXPECT_NE(err, nullptr) << cut;
  }
  // Another map side.
  DrawMap(2048, {});
  EXPECT_STREQ(LoadPersistRoot(bytes, &loaded), "INVALIDFORMAT");
}
