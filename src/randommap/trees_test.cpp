/*
 * Runs tree placement and the height operations on small maps and compares the results with exact
 * or statistical expectations. The tree tests fill a noise layer, set influence and group tables
 * directly on the reader state, run PlaceTrees and then read back two things: the counts in its
 * trace line and the decor grid. The trace reaches the tests through a global sink, so the vector
 * behind it is emptied before each run. The height tests write cells into the terrain grids and
 * compare the smoothing with a slow reference, and check the flat marking cell by cell.
 */
#include "randommap/trees.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/map/map.h"
#include "game/map/terrain.h"
#include "randommap/influence.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_phases.h"
#include "randommap/random_map_test_support.h"
#include "randommap/rm_util.h"
#include "randommap/template_reader.h"

namespace {

// Lives outside the fixture because the sink is a plain function without a context pointer.
std::vector<std::string> g_treesTrace;
void TreesCapture(const char* line) { g_treesTrace.emplace_back(line); }

// The four numbers of the trace line. The start value -1 differs from every expected count, so a
// run without a trace line can't pass by accident.
struct Counts {
  int marked = -1, near = -1, fresh = -1, anew = -1;
};

// A 16384 map (256 x 256 decor cells) and a layer of 256 cells over it.
class TreesTest : public RandomMapTest {
 protected:
  void SetUp() override {
    RandomMapTest::SetUp();
    map = NewMap(16384, 16384);
    settings = Settings(16384, 2);
    state = std::make_unique<TemplateReader>(map, &settings, &rng);
    layer.reset(NoiseLayer::Create(256));
    // With every noise value at 1.0, above the 0.7 that Place passes as threshold, density alone
    // decides where trees stand. Tests that need gaps overwrite the data.
    for (int i = 0; i < layer->Cells(); ++i) layer->data[i] = 1.0f;
    g_treesTrace.clear();
    SetRandomMapTraceSink(TreesCapture);
  }
  void TearDown() override {
    // The sink is detached first, and the reader, which was built on the map pointer, goes before
    // the base class tears down.
    SetRandomMapTraceSink(nullptr);
    state.reset();
    RandomMapTest::TearDown();
  }
  // Every influence cell at `value`.
  void FlatInfluence(int value) {
    state->InfluenceW = state->InfluenceH = 128;
    // The value sits above the low four bits, which are set to 1 here: an influence of 25 is
    // stored as 25 * 16 + 1 = 401.
    state->InfluenceMap.assign(128 * 128, static_cast<uint32_t>(value) << 4 | 1);
  }
  // One group of sub-groups with the given weights, each with the types.
  void Groups(const std::vector<std::pair<int, std::vector<uint16_t>>>& subs) {
    state->TreeGroupCount = 1;
    // One group owns all sub-groups. Each sub-group names its types by a start index and a length
    // in the shared TreeTypeList, so the start must be taken before its types are appended.
    state->TreeGroupRules[0] = TreeGroupRule{0, 100, 0, static_cast<uint16_t>(subs.size()), 0};
    state->TreeSubGroupCount = 0;
    state->TreeTypeCount = 0;
    for (const auto& [weight, types] : subs) {
      state->TreeSubGroupRules[state->TreeSubGroupCount++] =
          TreeSubGroupRule{0, static_cast<uint16_t>(weight), state->TreeTypeCount, static_cast<uint16_t>(types.size()), 0};
      for (uint16_t t : types) state->TreeTypeList[state->TreeTypeCount++] = t;
    }
  }
  Counts Place(float dens, int infMax, int r1, int r2) {
    // Old lines have to go first, or the loop below would return the counts of an earlier run.
    g_treesTrace.clear();
    PlaceTrees(state.get(), layer.get(), 0.7f, dens, infMax, r1, r2);
    Counts c;
    for (const std::string& line : g_treesTrace)
      if (std::sscanf(line.c_str(), "\n--- Trees placed: %d (N: %d F: %d A: %d)", &c.marked, &c.near, &c.fresh, &c.anew) == 4)
        return c;
    ADD_FAILURE() << "no tree trace";
    return c;
  }
  int CountDecor(int type) {
    int n = 0;
    for (uint32_t y = 0; y < map->decor.CellsY(); ++y)
      for (uint32_t x = 0; x < map->decor.CellsX(); ++x) n += (map->decor.Get(x, y) & 0xFF) == static_cast<uint32_t>(type);
    // Only the low byte is the decor type; the bits above it hold the spot within the cell.
    return n;
  }
  CZNMap* map = nullptr;
  TZNRandomMapSettings settings;
  std::unique_ptr<TemplateReader> state;
  std::unique_ptr<NoiseLayer> layer;
};

TEST_F(TreesTest, DensityFallsToHalfAtTheInfluenceLimit) {
  const struct {
    // The shares follow density * (1 - influence / (2 * limit)): 12 of 25 gives 0.1 * 0.76 =
    // 0.076, within the tolerance of 0.075. Above the limit nothing grows, and a limit of 0 still
    // allows half the density at influence 0.
    int influence, infMax;
    double share;
  } cases[] = {{0, 25, 0.10}, {25, 25, 0.05}, {12, 25, 0.075}, {26, 25, 0.0}, {0, 0, 0.05}, {0, -5, 0.0}};
  for (const auto& c : cases) {
    map->decor.Clear();
    FlatInfluence(c.influence);
    const Counts n = Place(0.1f, c.infMax, 3, 6);
    // The tolerance of 0.006 is about 393 of 65536 cells, some five standard deviations at a share
    // of 0.1.
    EXPECT_NEAR(n.marked / 65536.0, c.share, 0.006) << c.influence << " of " << c.infMax;
    EXPECT_EQ(CountDecor(kDefaultTreeDecor), n.marked) << c.influence;
  }
}

TEST_F(TreesTest, CellsBelowTheThresholdStayFree) {
  // Even cells hold exactly the threshold, which still counts as forest; odd cells lie just below
  // it.
  for (int i = 0; i < layer->Cells(); ++i) layer->data[i] = i % 2 ? 0.69f : 0.7f;
  const Counts n = Place(1.0f, 25, 3, 6);
  EXPECT_EQ(n.marked, 65536 / 2);
  EXPECT_EQ(map->decor.Get(0, 0) & 0xFF, kDefaultTreeDecor);
  EXPECT_EQ(map->decor.Get(1, 0), 0u);
}

TEST_F(TreesTest, TheTypingRadiiDecideNearFreshAndAnew) {
  Groups({{50, {1}}, {50, {2}}});
  const struct {
    int r1, r2;
    // The first tree has no neighbour to copy, hence the single anew. With r1 at 3 every later
    // tree takes its kind from a near one, with only r2 set they all count as fresh, and with both
    // at 0 each tree draws anew.
    Counts expected;
  } cases[] = {{3, 6, {65536, 65535, 0, 1}}, {0, 6, {65536, 0, 65535, 1}}, {0, 0, {65536, 0, 0, 65536}}};
  for (const auto& c : cases) {
    const Counts n = Place(1.0f, 25, c.r1, c.r2);
    EXPECT_EQ(n.marked, c.expected.marked) << c.r1 << " " << c.r2;
    EXPECT_EQ(n.near, c.expected.near) << c.r1 << " " << c.r2;
    EXPECT_EQ(n.fresh, c.expected.fresh) << c.r1 << " " << c.r2;
    EXPECT_EQ(n.anew, c.expected.anew) << c.r1 << " " << c.r2;
  }
}

TEST_F(TreesTest, AHugeSearchRadiusEnds) {
  Groups({{50, {1}}, {50, {2}}});
  // Only the two opposite corners carry trees. Adding a radius of INT32_MAX to a cell coordinate
  // would overflow, and a search over the unclamped square would practically never end.
  for (int i = 0; i < layer->Cells(); ++i) layer->data[i] = i == 0 || i == 65535 ? 1.0f : 0.0f;
  const Counts n = Place(1.0f, 25, INT32_MAX, INT32_MAX);
  EXPECT_EQ(n.marked, 2);
  EXPECT_EQ(n.anew, 1);
  EXPECT_EQ(n.near, 1);  // the far corner still finds the first tree
}

TEST_F(TreesTest, NeighboursShareTheirKindWithinR1) {
  Groups({{50, {1}}, {50, {2}}});
  Place(1.0f, 25, 3, 6);
  EXPECT_EQ(CountDecor(1) + CountDecor(2), 65536);
  EXPECT_TRUE(CountDecor(1) == 0 || CountDecor(2) == 0);  // one patch of the first tree's kind
}

TEST_F(TreesTest, SubGroupsAreDrawnByWeight) {
  Groups({{300, {1}}, {100, {2}}});
  // Radii of 0 make every tree draw for itself; otherwise neighbours would copy each other and the
  // share would not show the weights 300 / (300 + 100) = 0.75.
  Place(1.0f, 25, 0, 0);
  EXPECT_NEAR(CountDecor(1) / 65536.0, 0.75, 0.01);
  EXPECT_EQ(state->TreeSubGroupRules[0].placed + state->TreeSubGroupRules[1].placed, 65536);
  EXPECT_EQ(state->TreeGroupRules[0].placed, 65536);
}

TEST_F(TreesTest, OneKindVariesOnlyItsSpotInTheCell) {
  Groups({{100, {9}}});
  Place(0.1f, 25, 3, 6);
  std::vector<int> spots(256, 0);
  int trees = 0;
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t v = map->decor.Get(x, y);
      if (!v) continue;
      ++trees;
      EXPECT_EQ(v & 0xFF, 9u);
      // The bits above the type byte index the spot. About 6500 trees over 256 spots is some 25
      // per spot, so more than 200 used spots is a loose bound.
      ++spots[v >> 8];
    }
  int used = 0;
  for (int s : spots) used += s > 0;
  EXPECT_GT(trees, 5000);
  EXPECT_GT(used, 200);
}

TEST_F(TreesTest, WithoutGroupsOrTypesTreesAreTheDefaultDecor) {
  // A sub-group with an empty type list has to fall back to the default decor just as missing
  // groups do below.
  Groups({{100, {}}});
  Place(0.1f, 25, 3, 6);
  const int withEmptySubGroup = CountDecor(kDefaultTreeDecor);
  EXPECT_GT(withEmptySubGroup, 5000);
  state->TreeGroupCount = 0;
  state->TreeSubGroupCount = 0;
  map->decor.Clear();
  const Counts n = Place(0.1f, 25, 3, 6);
  EXPECT_EQ(CountDecor(kDefaultTreeDecor), n.marked);
}

TEST_F(TreesTest, TreesBeyondTheMapAreSkipped) {
  std::unique_ptr<NoiseLayer> wide(NoiseLayer::Create(512));
  for (int i = 0; i < wide->Cells(); ++i) wide->data[i] = 1.0f;
  // The summary's tree count is compared as a difference, so whatever it held before doesn't
  // matter. Of the 512 x 512 layer cells only 256 x 256 lie on the map.
  const int32_t before = LastTerrainSummary().trees;
  PlaceTrees(state.get(), wide.get(), 0.7f, 1.0f, 25, 3, 6);
  EXPECT_EQ(CountDecor(kDefaultTreeDecor), 65536);
  EXPECT_EQ(LastTerrainSummary().trees - before, 65536);
}

// Smoothing and flat ground on a 4096 map: 128 x 128 height cells.
class HeightsTest : public RandomMapTest {
 protected:
  void SetUp() override {
    RandomMapTest::SetUp();
    map = NewMap(4096, 4096);
  }
  ZNGrid32x8& H() { return map->terrain->heights; }
  CZNMap* map = nullptr;
};

// The plain mean of the rule, cell by cell.
void ReferenceSmooth(ZNGrid32x8& g, int left, int top, int right, int bottom, int r) {
  // Needs r of at least 1: with r at 0 no neighbour is counted and the mean would divide by zero.
  // It writes into the grid it reads, so later cells see smoothed values, as the rule demands.
  const int W = static_cast<int>(g.CellsX()), Hh = static_cast<int>(g.CellsY());
  left = std::max(left, 0), top = std::max(top, 0), right = std::min(right, W - 1), bottom = std::min(bottom, Hh - 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      int64_t sum = 0, n = 0;
      for (int yy = y - r; yy <= y + r; ++yy)
        for (int xx = x - r; xx <= x + r; ++xx)
          if (xx >= 0 && yy >= 0 && xx < W && yy < Hh && (xx != x || yy != y)) sum += g.Get(xx, yy), ++n;
      g.Set(x, y, static_cast<uint32_t>(sum / n));
    }
}

TEST_F(HeightsTest, OnePeakSmoothsInPlace) {
  H().Set(10, 10, 80);
  SmoothAllHeights(map, 1);
  // Worked in row order: (9, 9) sees only the peak, 80 / 8 = 10; (10, 9) adds that 10, 90 / 8 =
  // 11; (9, 10) sees 10 + 11 + 80 = 101, giving 12. The peak, itself excluded, sees 10 + 11 + 11 +
  // 12 = 44, giving 5.
  EXPECT_EQ(H().Get(9, 9), 10u);
  EXPECT_EQ(H().Get(10, 9), 11u);
  EXPECT_EQ(H().Get(9, 10), 12u);
  EXPECT_EQ(H().Get(10, 10), 5u);
}

TEST_F(HeightsTest, RunningSumsEqualThePlainMean) {
  CLcgRandom fill;
  fill.SetSeed(5);
  const struct {
    // The rectangles cover clamping on each side, a column one cell wide, a corner block and a
    // radius larger than the map.
    int left, top, right, bottom, radius;
  } cases[] = {{0, 0, 60000, 60000, 1}, {0, 0, 60000, 60000, 2},   {-7, 3, 50, 90, 5},  {100, 100, 127, 127, 30},
               {5, 0, 5, 127, 3},       {0, 0, 60000, 60000, 200}, {120, -4, 300, 9, 7}};
  for (const auto& c : cases) {
    for (uint32_t y = 0; y < 128; ++y)
      for (uint32_t x = 0; x < 128; ++x) H().Set(x, y, static_cast<uint32_t>(fill.Range(0, 255)));
    std::vector<uint32_t> expected;
    {
      ZNGrid32x8 copy(4096, 4096);
      copy.CopyFrom(H());
      // The reference works on a copy taken before SmoothHeights runs, since both change their
      // grid in place.
      ReferenceSmooth(copy, c.left, c.top, c.right, c.bottom, c.radius);
      for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 128; ++x) expected.push_back(copy.Get(x, y));
    }
    SmoothHeights(map, c.left, c.top, c.right, c.bottom, c.radius);
    size_t at = 0, wrong = 0;
    for (uint32_t y = 0; y < 128; ++y)
      for (uint32_t x = 0; x < 128; ++x) wrong += H().Get(x, y) != expected[at++];
    EXPECT_EQ(wrong, 0u) << c.left << "," << c.top << " - " << c.right << "," << c.bottom << " radius " << c.radius;
  }
}

TEST_F(HeightsTest, ARadiusBelowOneOrAnEmptyRectangleChangesNothing) {
  H().Set(10, 10, 80);
  for (int r : {0, -1, -1000000}) SmoothAllHeights(map, r);
  // The first rectangle has its right edge before its left; the second lies wholly beyond the 128
  // columns.
  SmoothHeights(map, 50, 50, 40, 60, 2);
  SmoothHeights(map, 200, 0, 300, 10, 2);
  EXPECT_EQ(H().Get(10, 10), 80u);
  EXPECT_EQ(H().Get(9, 9), 0u);
}

TEST_F(HeightsTest, FlatGroundIsMarkedByTheLastCellOfEachTypeCell) {
  ZNGrid64x4& types = map->terrain->types;
  // Filled with a type that is neither 0 nor 11, so a cell that MarkFlatTerrain left out would
  // show.
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) types.Set(x, y, 5);
  H().Set(21, 21, 5);  // not flat against its left: type cell (10, 10) is 0
  // A 2 x 2 plateau: only its last cell is flat, and it decides (11, 11).
  for (uint32_t y = 22; y <= 23; ++y)
    for (uint32_t x = 22; x <= 23; ++x) H().Set(x, y, 5);
  // Type cell (x, y) is decided by height cell (2x + 1, 2y + 1), here (31, 41), whose upper
  // neighbour is now 9 while it stays 0.
  H().Set(31, 40, 9);  // above the last cell of (15, 20)
  MarkFlatTerrain(map);
  EXPECT_EQ(types.Get(10, 10), 0u);
  EXPECT_EQ(types.Get(11, 11), 11u);
  EXPECT_EQ(types.Get(15, 20), 0u);
  EXPECT_EQ(types.Get(0, 0), 11u);
  EXPECT_EQ(types.Get(63, 63), 11u);
  EXPECT_EQ(types.Get(30, 2), 11u);
}

}  // namespace
