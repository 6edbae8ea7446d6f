#include "game/map/height_edit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "game/map/map_test_support.h"
#include "game/map/terrain.h"

namespace {

class HeightEdit : public MapTest {};

TEST_F(HeightEdit, OneFixedCellSpreadsAManhattanCone) {
  CZNMap* map = NewMap(4096, 4096);
  uint8_t* h = nullptr;
  uint8_t* marks = nullptr;
  SnapshotHeights(map, &h, &marks);
  const int ci = 40, cj = 30;
  h[cj * 1024 + ci] = 100;
  marks[cj * 1024 + ci] = 1;
  TRect r;
  r.Set(ci * 32, cj * 32, ci * 32 + 31, cj * 32 + 31);
  AdjustHeights(map, &r);
  CommitHeightEdits(map, &r, false);
  const ZNGrid32x8& g = map->terrain->heights;
  for (int dj = -7; dj <= 7; ++dj) {
    for (int di = -7; di <= 7; ++di) {
      int want = std::max(0, 100 - 20 * (std::abs(di) + std::abs(dj)));
      EXPECT_EQ(static_cast<int>(g.Get(ci + di, cj + dj)), want) << di << "," << dj;
    }
  }
  ComputeLight(g, &map->terrain->light, 0, 0, 4095, 4095);
  const ZNGrid32x8& l = map->terrain->light;
  EXPECT_EQ(l.Get(ci, cj), 21u);
  EXPECT_EQ(l.Get(ci + 1, cj), 21u);
  EXPECT_EQ(l.Get(ci, cj + 1), 21u);
  EXPECT_EQ(l.Get(ci - 1, cj), 16u);
  EXPECT_EQ(l.Get(ci, cj - 1), 16u);
  EXPECT_EQ(l.Get(127, 5), 16u);
  EXPECT_EQ(l.Get(5, 127), 16u);
  EXPECT_EQ(l.Get(0, 0), 16u);
}

TEST_F(HeightEdit, TwoFixedCellsAHundredApartEnd) {
  CZNMap* map = NewMap(4096, 4096);
  uint8_t* h = nullptr;
  uint8_t* marks = nullptr;
  SnapshotHeights(map, &h, &marks);
  h[10 * 1024 + 10] = 150;
  h[10 * 1024 + 11] = 50;
  marks[10 * 1024 + 10] = marks[10 * 1024 + 11] = 1;
  TRect r;
  r.Set(320, 320, 383, 351);
  AdjustHeights(map, &r);
  CommitHeightEdits(map, &r, false);
  const ZNGrid32x8& g = map->terrain->heights;
  for (int j = 1; j < 30; ++j) {
    for (int i = 1; i < 30; ++i) {
      EXPECT_LE(std::abs(int(g.Get(i, j)) - int(g.Get(i - 1, j))), 20);
      EXPECT_LE(std::abs(int(g.Get(i, j)) - int(g.Get(i, j - 1))), 20);
    }
  }
}

TEST_F(HeightEdit, RaisedGroundInDeepWaterBecomesShore) {
  CZNMap* map = NewMap(4096, 4096);
  ZNGrid64x4& t = map->terrain->types;
  for (uint32_t j = 0; j < 64; ++j)
    for (uint32_t i = 0; i < 64; ++i) t.Set(i, j, 13);
  TRect r;
  FlattenTerrain(map, 2048, 2048, 2048 + 31, 2048 + 31, 60, &r);
  EXPECT_EQ(t.GetAt(2048, 2048), 11u);
  EXPECT_EQ(map->terrain->heights.GetAt(2048, 2048), 60u);
  EXPECT_EQ(map->terrain->heights.GetAt(2048 + 32, 2048), 40u);
  // Deep water next to the new shore turns shallow; far away it stays deep.
  EXPECT_EQ(t.GetAt(2048 - 64 * 4, 2048), 12u);
  EXPECT_EQ(t.GetAt(64, 64), 13u);
  EXPECT_LE(r.left, 2048 - 160);
  EXPECT_EQ(map->terrain->light.GetAt(2048, 2048), 21u);
  EXPECT_FALSE(IsWaterSurrounded(map, 2048 - 64, 2048));
  EXPECT_TRUE(IsWaterSurrounded(map, 64, 64));
  EXPECT_EQ(t.GetAt(2048 - 64, 2048 - 64 * 5), 12u);
  EXPECT_TRUE(NearDeepWater(map, 2048 - 64, 2048 - 64 * 5));   // shallow beside deep
  EXPECT_FALSE(NearDeepWater(map, 2048 - 64 * 5, 2048 - 64 * 5));  // deep amid water
}

TEST_F(HeightEdit, DirectionalLightRefusesAZeroDirection) {
  CZNMap* map = NewMap(4096, 4096);
  ZNGrid32x8& l = map->terrain->light;
  l.Set(3, 3, 7);
  TRect all;
  all.Set(0, 0, 4095, 4095);
  EXPECT_EQ(PreLit(map->terrain->heights, &l, all, 4, 0, 0, 0), ERR_BADPARAMS);
  EXPECT_EQ(RayOfLight(map->terrain->heights, &l, all, 4, 0, 0, 0), ERR_BADPARAMS);
  EXPECT_EQ(l.Get(3, 3), 7u);
  // Light from below (lz = -1) and from straight above (lz = 1) on flat
  // ground: both divisions by zero give the neutral 16.
  EXPECT_EQ(RayOfLight(map->terrain->heights, &l, all, 4, 0, 0, -5), nullptr);
  EXPECT_EQ(l.Get(3, 3), 16u);
  EXPECT_EQ(PreLit(map->terrain->heights, &l, all, 4, 0, 0, 5), nullptr);
  EXPECT_EQ(l.Get(3, 3), 16u);
  EXPECT_EQ(PreLit(map->terrain->heights, &l, all, 4, 0, 0, -5), nullptr);
  EXPECT_EQ(l.Get(3, 3), 16u);
}

TEST_F(HeightEdit, PreLitShadesTheFarSideOfAHill) {
  CZNMap* map = NewMap(4096, 4096);
  ZNGrid32x8& h = map->terrain->heights;
  for (int j = 0; j < 128; ++j)
    for (int i = 60; i < 64; ++i) h.Set(i, j, 200);
  TRect all;
  all.Set(0, 0, 4095, 4095);
  ASSERT_EQ(PreLit(h, &map->terrain->light, all, 2, 10, 0, 10), nullptr);
  // West of the wall, the wall stands between the cell and the light.
  EXPECT_LT(map->terrain->light.Get(58, 50), 16u);
  EXPECT_EQ(map->terrain->light.Get(20, 50), 16u);
}

}  // namespace

namespace {

TEST(RoundedDistance, IsTheSmallestNWhoseSquareReachesTheDistance) {
  const struct {
    int32_t dx, dy;
    int32_t want;
  } rows[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}, {3, 4, 5}, {2, 3, 4}, {-10, -10, 15}, {10, 0, 10}, {11, 0, 0xFF}};
  for (const auto& r : rows) EXPECT_EQ(RoundedDistance(r.dx, r.dy), r.want) << r.dx << "," << r.dy;
}

class AmidWater : public MapTest {};

TEST_F(AmidWater, NeedsWaterOrShoreWithinFourCellsInsideTheMap) {
  CZNMap* map = NewMap(4096, 4096);
  // A lake of shallow water (12) over cells 10..30 with deep water (13) inside.
  for (uint32_t j = 10; j <= 30; ++j)
    for (uint32_t i = 10; i <= 30; ++i) map->terrain->types.Set(i, j, (i > 12 && i < 28) ? 13 : 12);
  // The map's top-left corner: water up to 4 cells out; the rest lies outside.
  for (uint32_t j = 0; j <= 4; ++j)
    for (uint32_t i = 0; i <= 4; ++i) map->terrain->types.Set(i, j, 13);
  const struct {
    int32_t x, y;
    bool amid;
  } rows[] = {
      {20 * 64, 20 * 64, true},            // the middle of the lake
      {14 * 64, 20 * 64, true},            // 4 cells from the shore line's land
      {13 * 64, 20 * 64, false},           // land 4 cells to the west (cell 9)
      {12 * 64 + 40, 12 * 64 + 40, false}, // diagonal land within reach
      {0, 0, true},                        // cells beyond the map are not looked at
      {5 * 64, 0, false},                  // the corner's land is one cell away
  };
  for (const auto& r : rows) EXPECT_EQ(IsAmidWater(map, r.x, r.y), r.amid) << r.x << "," << r.y;
}

}  // namespace
