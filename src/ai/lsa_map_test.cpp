// Land and sea areas on drawn 4096-square grids: sizes, the drop threshold,
// types, coasts and hop distances.
#include <gtest/gtest.h>

#include "ai/global_ai.h"
#include "ai/lsa_map.h"
#include "ai/lsa_test_support.h"

namespace {

using lsa_test::TestGrids;

struct Built {
  CZNLSAMap map;
  CZNGlobalAI ai;
};

void Build(const TestGrids& g, Built* b) { ASSERT_EQ(b->map.Build(g.Input(), &b->ai), nullptr); }

TEST(LSAMap, AllBlockedGivesOnlyThePlaceholder) {
  TestGrids g(4096, 4096);
  g.BlockAll();
  Built b;
  Build(g, &b);
  EXPECT_EQ(b.ai.LSAs.size(), 1u);
  EXPECT_EQ(b.map.resx, 32);
  EXPECT_EQ(b.map.resy, 32);
  for (uint16_t cell : b.map.grid) ASSERT_EQ(cell, 0);
  EXPECT_EQ(b.map.built, 1);
}

TEST(LSAMap, OpenLandIsOneArea) {
  TestGrids g(4096, 4096);
  Built b;
  Build(g, &b);
  ASSERT_EQ(b.ai.LSAs.size(), 2u);
  EXPECT_EQ(b.ai.LSAs[1]->type, 2);
  EXPECT_EQ(b.ai.LSAs[1]->coverage, 256 * 256 - 32 * 32);
  EXPECT_TRUE(b.ai.LSAs[1]->adj.empty());
  EXPECT_EQ(b.ai.LSAs[1]->dists, (std::vector<uint16_t>{0xFFFF, 0}));
  EXPECT_EQ(b.map.Area(1)->slotCells, 1024);
  EXPECT_EQ(b.map.Area(1)->sample.x, 8 + 16);  // the second cell of the first slot cell
  for (uint16_t cell : b.map.grid) ASSERT_EQ(cell, 1);
}

// An island of w x 16 passability cells at slot cell (8, 8) inside a
// blocked map: 16 x 16 cells fill 2 x 2 slot cells (size 252, dropped);
// one cell wider spans 3 x 2 (size 266, kept).
TEST(LSAMap, IslandsBelowTheThresholdAreDroppedForGood) {
  struct Case {
    int32_t cellsWide;
    int32_t size;  // 0: dropped
  } cases[] = {{16, 0}, {17, 266}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cellsWide);
    TestGrids g(4096, 4096);
    g.BlockAll();
    g.Open(1024, 1024, 1024 + 16 * c.cellsWide, 1024 + 256);
    Built b;
    Build(g, &b);
    if (c.size == 0) {
      EXPECT_EQ(b.ai.LSAs.size(), 1u);
      for (uint16_t cell : b.map.grid) ASSERT_EQ(cell, 0);
    } else {
      ASSERT_EQ(b.ai.LSAs.size(), 2u);
      EXPECT_EQ(b.ai.LSAs[1]->coverage, c.size);
      EXPECT_EQ(b.map.AreaAt(8, 8), 1);
      EXPECT_EQ(b.map.AreaAt(10, 9), 1);
      EXPECT_EQ(b.map.AreaAt(11, 8), 0);
    }
  }
}

// A small island first in the scan reaches a slot cell it cannot keep; the
// big land area beside it never takes that cell.
TEST(LSAMap, ASlotCellOfADroppedAreaStaysEmpty) {
  TestGrids g(4096, 4096);
  g.Block(0, 0, 4096, 4096);
  g.Open(0, 0, 64, 64);         // 16 cells in slot cell (0, 0)
  g.Open(80, 0, 4096, 4096);    // the rest, split off by a blocked column
  g.Block(64, 0, 80, 4096);
  Built b;
  Build(g, &b);
  ASSERT_EQ(b.ai.LSAs.size(), 2u);
  EXPECT_EQ(b.map.AreaAt(0, 0), 0);
  EXPECT_EQ(b.map.AreaAt(1, 0), 1);
  EXPECT_EQ(b.map.AreaAt(0, 1), 1);
}

TEST(LSAMap, TwoIslandsInASea) {
  TestGrids g(4096, 4096);
  lsa_test::DrawTwoIslands(&g);
  Built b;
  Build(g, &b);
  ASSERT_EQ(b.ai.LSAs.size(), 4u);
  EXPECT_EQ(b.ai.LSAs[1]->type, 1);
  EXPECT_EQ(b.ai.LSAs[2]->type, 2);
  EXPECT_EQ(b.ai.LSAs[3]->type, 2);
  EXPECT_EQ(b.ai.LSAs[1]->adj, (std::vector<uint16_t>{2, 3}));
  EXPECT_EQ(b.ai.LSAs[2]->adj, (std::vector<uint16_t>{1}));
  EXPECT_EQ(b.ai.LSAs[2]->coverage, 64 * 64 - 64);
  EXPECT_EQ(b.ai.LSAs[2]->dists, (std::vector<uint16_t>{0xFFFF, 1, 0, 2}));
  EXPECT_EQ(b.ai.LSAs[3]->dists, (std::vector<uint16_t>{0xFFFF, 1, 2, 0}));
  EXPECT_EQ(b.ai.LSAs[1]->dists, (std::vector<uint16_t>{0xFFFF, 0, 1, 1}));
  EXPECT_EQ(b.map.AreaAt(3, 3), 1);
  EXPECT_EQ(b.map.AreaAt(4, 4), 2);
  EXPECT_EQ(b.map.AreaAt(27, 27), 3);
  EXPECT_TRUE(b.ai.LSAs[0]->dists.empty());
}

// A land area fenced off from the sea by whole blocked slot cells has no
// coast: no adjacency and 0xFFFF to every other area.
TEST(LSAMap, AnAreaWithoutCoastReachesNothing) {
  TestGrids g(4096, 4096);
  g.Water(0, 0, 4096, 4096);
  g.Block(3 * 128, 3 * 128, 13 * 128, 13 * 128);
  g.Open(4 * 128, 4 * 128, 12 * 128, 12 * 128);
  g.Terrain(4 * 128, 4 * 128, 12 * 128, 12 * 128, 1);
  Built b;
  Build(g, &b);
  ASSERT_EQ(b.ai.LSAs.size(), 3u);
  EXPECT_TRUE(b.ai.LSAs[2]->adj.empty());
  EXPECT_EQ(b.ai.LSAs[2]->dists, (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0}));
  EXPECT_EQ(b.ai.LSAs[1]->dists, (std::vector<uint16_t>{0xFFFF, 0, 0xFFFF}));
}

// One passable region over water and land cells is one area; its type
// follows the water share of its slot cells' centres.
TEST(LSAMap, MixedRegionTypeFollowsTheWaterShare) {
  struct Case {
    int32_t waterColumns;  // slot columns from the left that are water
    int32_t type;
  } cases[] = {{16, 2}, {17, 1}, {0, 2}, {32, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.waterColumns);
    TestGrids g(4096, 4096);
    g.Water(0, 0, c.waterColumns * 128, 4096);
    Built b;
    Build(g, &b);
    ASSERT_EQ(b.ai.LSAs.size(), 2u);
    EXPECT_EQ(b.ai.LSAs[1]->type, c.type);
  }
}

// Two lands side by side in a blocked map, parted by a strait in the middle
// of slot-cell column 12 (x 1600 to 1632), so that the slot cells of that
// column hold ground of both. They are one area only where a unit can step
// across along the four axes, as units walk the pass grid: a diagonal touch
// and a strait narrower than a slot cell keep them apart.
TEST(LSAMap, LandsAreOneAreaOnlyWhereUnitsCanWalkAcross) {
  enum class Strait { kClosed, kOneOpenCell, kDiagonalSteps };
  struct Case {
    const char* name;
    Strait strait;
    size_t areas;  // the placeholder included
  } cases[] = {
      {"closed", Strait::kClosed, 3},
      {"one open cell", Strait::kOneOpenCell, 2},
      {"diagonal steps only", Strait::kDiagonalSteps, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestGrids g(4096, 4096);
    g.BlockAll();
    g.Terrain(0, 0, 4096, 4096, 1);
    g.Open(512, 512, 1600, 1536);   // land A: x 512 to 1600
    g.Open(1632, 512, 2560, 1536);  // land B: x 1632 to 2560
    if (c.strait == Strait::kOneOpenCell) g.Open(1600, 1024, 1632, 1040);
    if (c.strait == Strait::kDiagonalSteps) {
      // A cell open beside A and one open beside B a row lower: they touch
      // at a corner only.
      g.Open(1600, 1024, 1616, 1040);
      g.Open(1616, 1040, 1632, 1056);
    }
    Built b;
    Build(g, &b);
    ASSERT_EQ(b.ai.LSAs.size(), c.areas);
    for (size_t a = 1; a < c.areas; ++a) EXPECT_EQ(b.ai.LSAs[a]->type, 2);
    // The slot cells of the strait's column belong to A, the first filled.
    EXPECT_EQ(b.map.AreaAt(11, 6), 1);
    EXPECT_EQ(b.map.AreaAt(12, 6), 1);
    const uint16_t east = c.areas == 3 ? 2 : 1;
    EXPECT_EQ(b.map.AreaAt(13, 6), east);
    EXPECT_EQ(b.map.AreaAt(19, 11), east);
    if (c.areas == 3) {
      // Two lands without a coast: no crossing leads from one to the other.
      EXPECT_EQ(b.ai.LSAs[1]->dists[2], 0xFFFF);
      EXPECT_EQ(b.ai.LSAs[2]->dists[1], 0xFFFF);
    }
  }
}

TEST(LSAMap, BadInputGivesAnErrorAndOnlyThePlaceholder) {
  TestGrids g(4096, 4096);
  LSAMapInput in = g.Input();
  in.width = 8192;  // grids of another size
  Built b;
  EXPECT_STREQ(b.map.Build(in, &b.ai), "INVALIDPARAM");
  EXPECT_EQ(b.ai.LSAs.size(), 1u);
  EXPECT_EQ(b.map.AreaCount(), 1u);
  in = LSAMapInput{};
  EXPECT_STREQ(b.map.Build(in, &b.ai), "INVALIDPARAM");
}

TEST(LSAMap, WaterTestOutsideTheMapIsFalse) {
  TestGrids g(4096, 4096);
  g.Water(0, 0, 4096, 4096);
  const LSAMapInput in = g.Input();
  EXPECT_TRUE(IsWaterAt(in, 4095, 4095));
  EXPECT_FALSE(IsWaterAt(in, 4096, 0));
  EXPECT_FALSE(IsWaterAt(in, -1, 0));
}

}  // namespace
