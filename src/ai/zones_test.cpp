// Zones built on drawn grids without settlements: the free seeds' split of
// an open map, the invariants on random grids, and the build from the
// current map.
#include <random>

#include <gtest/gtest.h>

#include "ai/global_ai.h"
#include "ai/lsa_map.h"
#include "ai/lsa_test_support.h"
#include "ai/zone_invariants.h"

namespace {

using lsa_test::TestGrids;

TEST(Zones, OpenLandSplitsIntoFourFreeZones) {
  TestGrids g(4096, 4096);
  CZNGlobalAI ai;
  ai.BuildLSAs(g.Input(), {});
  ASSERT_EQ(ai.GAIKAs.size(), 5u);
  struct Expect {
    int16_t l, t, r, b;
    int32_t x, y;
    uint16_t coverage;
  } expect[] = {{0, 0, 7, 7, 384, 384, 64},
                {8, 0, 31, 7, 2432, 384, 192},
                {0, 8, 7, 31, 384, 2432, 192},
                {8, 8, 31, 31, 2432, 2432, 576}};
  for (uint32_t z = 1; z < 5; ++z) {
    SCOPED_TRACE(z);
    const TGAIKA& r = *ai.GAIKAs[z];
    const Expect& e = expect[z - 1];
    EXPECT_EQ(r.left, e.l);
    EXPECT_EQ(r.top, e.t);
    EXPECT_EQ(r.right, e.r);
    EXPECT_EQ(r.bottom, e.b);
    EXPECT_EQ(r.ptm.x, e.x);
    EXPECT_EQ(r.ptm.y, e.y);
    EXPECT_EQ(r.coverage, e.coverage);
    EXPECT_EQ(r.LSA, 1);
    EXPECT_EQ(r.settlement, -1);
    std::vector<uint16_t> others;
    for (uint16_t o = 1; o < 5; ++o)
      if (o != z) others.push_back(o);
    EXPECT_EQ(r.adj, others);
  }
  EXPECT_EQ(ai.GetGAIKAAt(0, 0), 1);
  EXPECT_EQ(ai.GetGAIKAAt(1023, 0), 1);
  EXPECT_EQ(ai.GetGAIKAAt(1024, 0), 2);
  EXPECT_EQ(ai.GetGAIKAAt(4095, 4095), 4);
  EXPECT_EQ(ai.GetLSAAt(4095, 4095), 1);
  EXPECT_TRUE(CheckZoneInvariants(ai, 0).empty());
}

TEST(Zones, QueriesOutsideTheGridAnswerZero) {
  TestGrids g(4096, 4096);
  CZNGlobalAI ai;
  ai.BuildLSAs(g.Input(), {});
  const int32_t points[][2] = {{-1, -1}, {-5, 100}, {100, -5}, {4096, 0}, {0, 4096}, {INT32_MAX, 0}};
  for (const auto& p : points) {
    EXPECT_EQ(ai.GetGAIKAAt(p[0], p[1]), 0) << p[0] << "," << p[1];
    EXPECT_EQ(ai.GetLSAAt(p[0], p[1]), 0);
  }
  EXPECT_EQ(ai.GetObjectGAIKA(nullptr), 0);
  EXPECT_EQ(ai.GetSettlementGAIKA(nullptr), 0);
}

// A small free zone with no neighbour in its own area keeps its place; a
// free zone whose box is wholly blocked keeps the centre of its first cell.
TEST(Zones, SmallZoneWithoutSameAreaNeighbourStays) {
  TestGrids g(4096, 4096);
  lsa_test::DrawTwoIslands(&g);
  CZNGlobalAI ai;
  ai.BuildLSAs(g.Input(), {});
  EXPECT_TRUE(CheckZoneInvariants(ai, 0).empty());
  const uint16_t a = ai.GetGAIKAAt(4 * 128, 4 * 128);
  const uint16_t b = ai.GetGAIKAAt(20 * 128, 20 * 128);
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  EXPECT_EQ(ai.GAIKAs[a]->LSA, 2);
  EXPECT_EQ(ai.GAIKAs[b]->LSA, 3);
  EXPECT_EQ(ai.GAIKAs[ai.GetGAIKAAt(0, 0)]->LSA, 1);
}

// A one-row strip of land above a larger land area: the strip's first free
// zone (8 x 1 cells) merges into the strip's second, and the last zone of
// the list moves into its slot.
TEST(Zones, ASmallFreeZoneMergesAndTheLastZoneTakesItsIndex) {
  TestGrids g(4096, 4096);
  g.Block(0, 128, 4096, 1280);  // rows 1..9 blocked
  CZNGlobalAI ai;
  ai.BuildLSAs(g.Input(), {});
  EXPECT_TRUE(CheckZoneInvariants(ai, 0).empty());
  ASSERT_EQ(ai.GAIKAs.size(), 6u);
  const TGAIKA& strip = *ai.GAIKAs[2];
  EXPECT_EQ(strip.left, 0);
  EXPECT_EQ(strip.right, 31);
  EXPECT_EQ(strip.top, 0);
  EXPECT_EQ(strip.bottom, 0);
  EXPECT_EQ(strip.coverage, 32);
  EXPECT_EQ(strip.LSA, 1);
  EXPECT_EQ(strip.ptm.x, 15 * 128);  // the middle cell is free: its corner
  EXPECT_EQ(strip.ptm.y, 0);
  for (int32_t x = 0; x < 4096; x += 128) EXPECT_EQ(ai.GetGAIKAAt(x, 0), 2) << x;
  // The former last zone, the lower right one of the large area, is zone 1 now.
  const TGAIKA& moved = *ai.GAIKAs[1];
  EXPECT_EQ(moved.left, 8);
  EXPECT_EQ(moved.top, 18);
  EXPECT_EQ(moved.right, 31);
  EXPECT_EQ(moved.bottom, 31);
  EXPECT_EQ(moved.LSA, 2);
  EXPECT_EQ(ai.GetGAIKAAt(4095, 4095), 1);
}

TEST(Zones, RandomGridsKeepTheInvariants) {
  std::mt19937 rng(4242);
  for (int32_t round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const uint32_t size = 4096u * (1 + rng() % 2);
    TestGrids g(size, size);
    // Blobs of blocked cells, water and land.
    for (int32_t k = 0; k < 30; ++k) {
      const int32_t x = static_cast<int32_t>(rng() % size) & ~15, y = static_cast<int32_t>(rng() % size) & ~15;
      const int32_t w = 16 * static_cast<int32_t>(1 + rng() % 40), h = 16 * static_cast<int32_t>(1 + rng() % 40);
      const int32_t x1 = std::min<int32_t>(x + w, size), y1 = std::min<int32_t>(y + h, size);
      switch (rng() % 3) {
        case 0:
          g.Block(x, y, x1, y1);
          break;
        case 1:
          g.Water(x & ~63, y & ~63, x1, y1);
          break;
        default:
          g.Open(x, y, x1, y1);
      }
    }
    CZNGlobalAI ai;
    ai.BuildLSAs(g.Input(), {});
    const std::string problem = CheckZoneInvariants(ai, 0);
    EXPECT_TRUE(problem.empty()) << problem;
  }
}

}  // namespace
