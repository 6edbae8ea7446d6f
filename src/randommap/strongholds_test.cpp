/*
 * Checks how BitmapTemplateSet rates and chooses player strongholds, from hand-placed points with
 * known distances. The fixture fills the set's fields directly, without reading a template. Some
 * tests then rate a fixed assignment through EvaluateDanger, and others run PlaceStrongholds and
 * look at the places it left in chosen. An assignment holds one place index per slot, with -1 for
 * a slot without a player.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "randommap/bitmap_template.h"
#include "randommap/random_map_test_support.h"

namespace {

class StrongholdTest : public RandomMapTest {
 protected:
  // A set with the given places (cells), regions and slot teams.
  void Setup(int32_t extent, std::vector<RmPoint> places, std::vector<int32_t> regions, std::vector<int32_t> teams) {
    // Entry i of regions describes entry i of places, while entry i of teams describes player slot
    // i.
    set.mapExtent = extent;
    set.points[BitmapTemplateSet::kPlayerStronghold] = places;
    set.strongholdRegions = regions;
    set.slotTeams = teams;
  }
  float Danger(std::vector<int32_t> assignment, int32_t* worst) { return set.EvaluateDanger(assignment, worst); }
  BitmapTemplateSet set{&rng};
};

TEST_F(StrongholdTest, LoneEnemiesAreInDangerByTheirDistance) {
  // The wanted 684 is the distance 300 plus 384: differing regions lengthen the distance at extent
  // 16384, but at 8192 it stays 300.
  const struct {
    int32_t extent;
    int32_t secondRegion;
    float want;
  } cases[] = {{16384, 2, 64.0f / 300}, {16384, 3, 64.0f / 684}, {8192, 3, 64.0f / 300}};
  for (const auto& c : cases) {
    Setup(c.extent, {{100, 200}, {400, 200}}, {2, c.secondRegion}, {0, 1});
    // Starts at -2, which is neither a slot nor the -1 of a pair that is too close, so a result
    // that was never written shows up.
    int32_t worst = -2;
    EXPECT_FLOAT_EQ(Danger({0, 1}, &worst), c.want) << c.extent << " " << c.secondRegion;
    EXPECT_EQ(worst, 0);
  }
}

TEST_F(StrongholdTest, AlliesCloseTogetherOnARectangle) {
  // Slots 0, 1 (team 1) 200 apart on the short side, enemies 300 away.
  Setup(16384, {{100, 100}, {100, 300}, {400, 100}, {400, 300}}, {2, 2, 2, 2}, {1, 1, 2, 2});
  int32_t worst = -2;
  // Each slot has one enemy straight across at 300 and one on the diagonal at about 360.6, so the
  // mean is about 330.3.
  const double meanE = (300 + std::sqrt(300.0 * 300 + 200 * 200)) / 2;
  const double want = std::sqrt(200 / meanE) * (512.0 / 300) * (512.0 / 200) * (512.0 / 200) * 2;
  EXPECT_NEAR(Danger({0, 1, 2, 3}, &worst), want, 1e-3);
  EXPECT_NEAR(want, 17.41, 0.01);
  EXPECT_EQ(worst, 0);
}

TEST_F(StrongholdTest, TooCloseOrTooNearTheEdgeIsInfinite) {
  const struct {
    RmPoint a, b;
    float want;
    // A slot too near the edge is named by its index, but a pair too close together gives -1.
    int32_t worst;
  } cases[] = {
      {{100, 200}, {209, 200}, BitmapTemplateSet::kInfiniteDanger, -1},  // 109 apart
      {{100, 200}, {210, 200}, 64.0f / 110, 0},                          // 110 apart
      {{20, 200}, {400, 200}, BitmapTemplateSet::kInfiniteDanger, 0},    // inside the border
      {{100, 200}, {500, 200}, BitmapTemplateSet::kInfiniteDanger, 1},
  };
  for (const auto& c : cases) {
    Setup(16384, {c.a, c.b}, {2, 2}, {0, 1});
    int32_t worst = -2;
    EXPECT_FLOAT_EQ(Danger({0, 1}, &worst), c.want);
    EXPECT_EQ(worst, c.worst);
  }
}

TEST_F(StrongholdTest, SinglePlayerHasNoDangerAndKeepsItsFirstPlace) {
  Setup(16384, {{100, 100}, {300, 300}, {400, 100}}, {2, 2, 2}, {0});
  int32_t worst = -2;
  EXPECT_EQ(Danger({1}, &worst), 0.0f);
  EXPECT_EQ(worst, 0);
  ASSERT_EQ(set.PlaceStrongholds(), nullptr);
  ASSERT_EQ(set.chosen.size(), 1u);
}

TEST_F(StrongholdTest, OnlyClosePlacesFailAfterTheAttempts) {
  // Even the diagonal is only about 71 cells, below the 110 that a pair needs, so no assignment
  // can succeed.
  Setup(16384, {{100, 100}, {150, 100}, {100, 150}, {150, 150}}, {2, 2, 2, 2}, {0, 1});
  EXPECT_STREQ(set.PlaceStrongholds(), "WHATAMESS");
}

TEST_F(StrongholdTest, SearchFindsFarPlacesAndRepeatsWithTheSameSeed) {
  const std::vector<RmPoint> places = {{100, 100}, {140, 110}, {400, 400}, {120, 390}, {390, 120}, {256, 256}};
  Setup(16384, places, std::vector<int32_t>(places.size(), 2), {0, 1, -1, 2});
  ASSERT_EQ(set.PlaceStrongholds(), nullptr);
  const std::vector<int32_t> first = set.chosen;
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[2], -1);
  int32_t worst = 0;
  EXPECT_LT(Danger(first, &worst), BitmapTemplateSet::kInfiniteDanger);
  // Restarts the generator so that the second search makes the same draws as the first.
  rng.SetSeed(111);
  BitmapTemplateSet again{&rng};
  again.mapExtent = 16384;
  again.points[BitmapTemplateSet::kPlayerStronghold] = places;
  again.strongholdRegions = set.strongholdRegions;
  again.slotTeams = set.slotTeams;
  ASSERT_EQ(again.PlaceStrongholds(), nullptr);
  EXPECT_EQ(again.chosen, first);
}

TEST_F(StrongholdTest, RandomAssignmentsUseDistinctPlaces) {
  // Three places for three players leave no spare, so each draw must use every place exactly once.
  Setup(16384, {{100, 100}, {200, 200}, {300, 300}}, {2, 2, 2}, {0, -1, 1, 2});
  for (int i = 0; i < 20; ++i) {
    std::vector<int32_t> a = set.RandomAssignment();
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[1], -1);
    EXPECT_NE(a[0], a[2]);
    EXPECT_NE(a[0], a[3]);
    EXPECT_NE(a[2], a[3]);
  }
}

}  // namespace
