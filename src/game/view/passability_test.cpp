#include "game/view/passability.h"

#include <memory>

#include <gtest/gtest.h>

#include "game/map/map_test_support.h"
#include "game/map/terrain.h"
#include "game/map/zn_grid.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/terrain_type.h"
#include "game/view/visual_test_support.h"

namespace {

using namespace visualtest;

class PassTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    map = NewMap(4096, 4096);
  }
  void TearDown() override {
    g_decorTypes = DecorTypeTables();
    FreeGameTerrainTypes();
    MapTest::TearDown();
  }
  // An entity whose footprint has the given cells (footprint units) set.
  std::unique_ptr<CZNEntity> Footprint(std::initializer_list<TPoint> cells) {
    auto e = std::make_unique<CZNEntity>();
    e->footprint = new ZNGrid16x1(2048, 2048);
    for (TPoint c : cells) e->footprint->SetAt(c.x, c.y, 1);
    return e;
  }
  int32_t Blocked() const {
    int32_t n = 0;
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) n += map->pass.Get(x, y);
    return n;
  }
  CZNMap* map = nullptr;
};

TEST_F(PassTest, FlatLandBlocksOnlyTheBorders) {
  map->pass.Set(100, 100, 1);
  RebuildPassability(0, 0, 4095, 4095);
  EXPECT_EQ(Blocked(), 9088);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      const bool border = y <= 3 || y >= 228 || x <= 1 || x >= 254;
      ASSERT_EQ(map->pass.Get(x, y), border ? 1u : 0u) << x << "," << y;
    }
}

TEST_F(PassTest, FootprintBounds) {
  auto one = Footprint({{1008, 1024}});
  UpdateFootprintBounds(one.get());
  EXPECT_EQ(one->footprintBounds, (TRect{992, 1008, 1024, 1040}));
  auto none = std::make_unique<CZNEntity>();
  UpdateFootprintBounds(none.get());
  EXPECT_EQ(none->footprintBounds, (TRect{2047, 2047, 0, 0}));
  auto empty = Footprint({});
  UpdateFootprintBounds(empty.get());
  EXPECT_EQ(empty->footprintBounds, (TRect{2031, 2031, 16, 16}));
  StampEntityFootprint(empty.get(), 2048, 2048, map->rect);
  StampEntityFootprint(none.get(), 2048, 2048, map->rect);
  EXPECT_EQ(Blocked(), 0);
}

TEST_F(PassTest, OneCellFootprintBlocksOnePassCellAndDecidesPlacement) {
  auto e = Footprint({{1008, 1024}});
  StampEntityFootprint(e.get(), 2048, 2048, map->rect);
  EXPECT_EQ(Blocked(), 1);
  EXPECT_EQ(map->pass.Get(127, 128), 1u);
  RebuildPassability(0, 0, 4095, 4095);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048), 1);
  map->pass.Set(127, 128, 1);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048), 0);
  EXPECT_EQ(TestEntityPlacement(nullptr, 2048, 2048), 1);
}

TEST_F(PassTest, TallFootprintLeavesNoGaps) {
  std::initializer_list<TPoint> cells = {};
  auto e = Footprint(cells);
  for (int32_t cy = 208; cy <= 1024; cy += 16) e->footprint->SetAt(1016, cy, 1);
  StampEntityFootprint(e.get(), 2048, 2048, map->rect);
  int32_t first = -1, last = -1;
  for (uint32_t y = 0; y < 256; ++y)
    if (map->pass.Get(127, y)) {
      if (first < 0) first = static_cast<int32_t>(y);
      last = static_cast<int32_t>(y);
    }
  ASSERT_GE(first, 0);
  EXPECT_GT(last - first, 40);
  for (int32_t y = first; y <= last; ++y) EXPECT_EQ(map->pass.Get(127, y), 1u) << y;
  EXPECT_EQ(Blocked(), last - first + 1);
}

TEST_F(PassTest, ObjectsOutsideASmallRebuildStillStampIntoIt) {
  RebuildPassability(0, 0, 4095, 4095);
  // Offset -904 in x: the object 1000 units right of the cell it blocks.
  auto e = Footprint({{112, 1024}});
  TestOwner near(e.get(), 3000, 2048, 0x800000);
  auto far = Footprint({{112, 1024}});
  TestOwner away(far.get(), 3300, 2400, 0x800000);  // 1100 right of the rectangle
  RebuildPassability(2000, 2000, 2200, 2200);
  EXPECT_EQ(map->pass.Get((3000 - 904) / 16, 128), 1u);
  EXPECT_EQ(map->pass.Get((3300 - 904) / 16, (2400 + 7) / 16), 0u);
}

TEST_F(PassTest, EditorIgnoresBuildingsInPlacementButPlayDoesNot) {
  RebuildPassability(0, 0, 4095, 4095);
  auto e = Footprint({{992, 1008}, {1008, 1008}, {1024, 1008}, {992, 1024}, {1008, 1024},
                      {1024, 1024}, {992, 1040}, {1008, 1040}, {1024, 1040}});
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048, false), 1);
  TestOwner building(nullptr, 2042, 2056, 0x800000);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048, true), 1);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048, false), 0);
  TestOwner unit(nullptr, 2042, 2056, 0x400000);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048, true), 0);
}

TEST_F(PassTest, WaterBlocksTheLandAroundIt) {
  g_terrainTypes[13].passable = 0;
  map->terrain->types.SetAt(2048, 2048, 13);
  RebuildPassability(0, 0, 4095, 4095);
  // The pass cells sampling the water cell (x + 32, y + 32 inside it) and
  // their neighbours are blocked; farther land is not.
  EXPECT_EQ(map->pass.GetAt(2048 - 32, 2048 - 32), 1u);
  EXPECT_EQ(map->pass.GetAt(2048 - 48, 2048 - 32), 1u);
  EXPECT_EQ(map->pass.GetAt(2048 - 80, 2048 - 32), 0u);
}

TEST_F(PassTest, DecorFootprintsStampAtTheirSubcell) {
  auto e = Footprint({{1008, 1024}});
  g_decorTypes.entities[5] = e.get();
  // Sub-cell 0x11: offset (4, 4).
  map->decor.SetAt(2048 - 4, 2048 - 4 - 64, 0x1105);
  RebuildPassability(0, 0, 4095, 4095);
  EXPECT_EQ(Blocked(), 9088 + 1);
  ClearDecorArea(1900, 1900, 2100, 2100);
  EXPECT_EQ(Blocked(), 9088);
  g_decorTypes.entities[5] = nullptr;
}

}  // namespace

namespace {

TEST_F(PassTest, TwoBuildingsMayStandEdgeToEdge) {
  // A 3 x 3 footprint; at (2048, 2048) its columns block pass columns 126
  // to 128. A cell is an edge cell when a neighbour to its left or above or
  // below is not set, so the left column is all edge cells and the middle
  // and right cells of the middle row are inner cells.
  std::initializer_list<TPoint> none = {};
  auto e = Footprint(none);
  for (int32_t cx : {992, 1008, 1024})
    for (int32_t cy : {1008, 1024, 1040}) e->footprint->SetAt(cx, cy, 1);
  StampEntityFootprint(e.get(), 2048, 2048, map->rect);
  for (uint32_t x : {126u, 127u, 128u}) EXPECT_EQ(map->pass.Get(x, 128), 1u) << x;
  EXPECT_EQ(map->pass.Get(125, 128), 0u);
  EXPECT_EQ(map->pass.Get(129, 128), 0u);
  // 48 to the right the second building's left edge lies in column 129,
  // right beside the first: its edge cells need only their own pass cell.
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048 + 48, 2048), 1);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048 + 32, 2048), 0);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048), 0);
  // To the left the second building's right inner cell needs the 3 x 3
  // block around it, which reaches one column further: one column stays free.
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048 - 48, 2048), 0);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048 - 64, 2048), 1);
  // On free ground: a blocked cell beside the left edge is no obstacle, one
  // beside the right inner cell is.
  RebuildPassability(0, 0, 4095, 4095);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048), 1);
  map->pass.Set(125, 128, 1);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048), 1);
  map->pass.Set(129, 128, 1);
  EXPECT_EQ(TestEntityPlacement(e.get(), 2048, 2048), 0);
}

}  // namespace
