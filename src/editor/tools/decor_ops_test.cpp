/*
 * Runs the brush operations directly on the map, without the tool window, and reads the results
 * from the decor grid and the passability bits. The fixture counts decorated cells and can give
 * type 1 a footprint, which the tests of blocked and freed ground need. Tests that draw random
 * numbers seed the generator first, so their draws repeat from run to run. The last test covers
 * the two conversions from a pointer position to a cell.
 */
#include "editor/tools/decor_ops.h"

#include <gtest/gtest.h>

#include <memory>

#include "editor/tools/tool_map_test_support.h"
#include "foundation/random.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/passability.h"

namespace {

using toolstest::ToolMapTest;

class DecorOps : public ToolMapTest {
 protected:
  // The global type table points at this fixture's entity, so it is emptied before the entity goes
  // with the fixture.
  void TearDown() override {
    g_decorTypes = DecorTypeTables();
    ToolMapTest::TearDown();
  }
  uint32_t D(int32_t cx, int32_t cy) const { return map->decor.Get(uint32_t(cx), uint32_t(cy)); }
  // Both bounds are inclusive, and a cell counts by its type byte alone: a place without a type is
  // still empty.
  int32_t Decorated(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    int32_t n = 0;
    for (int32_t j = y0; j <= y1; ++j)
      for (int32_t i = x0; i <= x1; ++i) n += (D(i, j) & 0xFF) != 0;
    return n;
  }
  // Type 1 blocks a square of about 160 units around its place.
  void GiveTypeOneAFootprint() {
    entity = std::make_unique<CZNEntity>();
    entity->footprint = new ZNGrid16x1(2048, 2048);
    for (int32_t cy = 920; cy <= 1144; cy += 16)
      for (int32_t cx = 936; cx <= 1096; cx += 16) entity->footprint->SetAt(uint32_t(cx), uint32_t(cy), 1);
    g_decorTypes.entities[1] = entity.get();
  }
  std::unique_ptr<CZNEntity> entity;
  CRandom random;
};

TEST_F(DecorOps, DiscsOfEachSize) {
  // Size index 4 means radius 5, hence the jump from 29 cells to 81; a radius of 4 would give 49.
  const int32_t cells[] = {1, 5, 13, 29, 81};
  for (int32_t size = 0; size <= 4; ++size) {
    for (uint32_t j = 0; j < 64; ++j)
      for (uint32_t i = 0; i < 64; ++i) map->decor.Set(i, j, 0x0502);
    DeleteDecors(map, TPoint{30 * 64, 30 * 64}, size);
    EXPECT_EQ(Decorated(0, 0, 63, 63), 64 * 64 - cells[size]) << "size " << size;
    EXPECT_EQ(D(30, 30), 0u);
  }
}

TEST_F(DecorOps, DensityDecidesHowManyCellsGetOne) {
  const std::vector<uint16_t> types = {2, 3};
  struct Row {
    int32_t density;
    // With 80 cells free, density 50 gives about 40, and density 1 succeeds just for r = 0, less
    // than one cell on average.
    int32_t low, high;  // placed cells of the 81
  } rows[] = {{0, 0, 0}, {100, 80, 80}, {50, 20, 60}, {1, 0, 8}};
  for (const Row& r : rows) {
    map->decor.Clear();
    map->decor.Set(31, 30, 0x0007);  // an occupied cell stays as it was
    random.SetSeed(99);
    PutDecorBrush(map, TPoint{30 * 64, 30 * 64}, 4, types, r.density, &random);
    const int32_t placed = Decorated(0, 0, 63, 63) - 1;
    EXPECT_GE(placed, r.low) << "density " << r.density;
    EXPECT_LE(placed, r.high) << "density " << r.density;
    EXPECT_EQ(D(31, 30), 0x0007u);
  }
  for (int32_t j = 25; j <= 35; ++j)
    for (int32_t i = 25; i <= 35; ++i) {
      const uint32_t v = D(i, j) & 0xFF;
      EXPECT_TRUE(v == 0 || v == 2 || v == 3 || v == 7) << v;
    }
}

TEST_F(DecorOps, NoDecorationWallsInAUnit) {
  GiveTypeOneAFootprint();
  TestSlotObj unit(1, kMapObjUnit | 1, 30 * 64 + 32, 30 * 64 + 32);
  TestSlotObj far(2, kMapObjUnit | 1, 3000, 3000);
  random.SetSeed(5);
  // At density 100 the brush tries the whole disc of 13 cells. The unit stands 32 units from the
  // cell point on both axes, well within the checked (2 + 1) * 64 = 192; the far one does not.
  PutDecorBrush(map, TPoint{30 * 64, 30 * 64}, 2, {1}, 100, &random);
  EXPECT_EQ(D(30, 30), 0u) << "the unit's own cell stays empty";
  EXPECT_FALSE(GetBitRef(map->pass, 30 * 64 + 32, 30 * 64 + 32).Get()) << "and its ground passable";
  EXPECT_GT(Decorated(0, 0, 63, 63), 0) << "cells away from the unit get one";
  unit.SetPos(-1, -1);
  far.SetPos(-1, -1);
}

TEST_F(DecorOps, ASinglePlacementReplacesTheOldDecorationFirst) {
  GiveTypeOneAFootprint();
  const TPoint cell{20 * 64, 20 * 64};
  PutDecorSingle(map, cell, 0x22, 1);
  EXPECT_EQ(D(20, 20), 0x2201u);
  // Place 0x22 is 34 = 2 + 16 * 2, an offset of (8, 8), so the point is (1288, 1288).
  const TPoint at{20 * 64 + SubcellOffsets[0x22].x, 20 * 64 + SubcellOffsets[0x22].y};
  EXPECT_TRUE(GetBitRef(map->pass, uint32_t(at.x), uint32_t(at.y)).Get());
  // A type without footprint replaces it: the old footprint's ground is free again.
  PutDecorSingle(map, cell, 0x00, 4);
  EXPECT_EQ(D(20, 20), 0x0004u);
  EXPECT_FALSE(GetBitRef(map->pass, uint32_t(at.x), uint32_t(at.y)).Get());
  EXPECT_TRUE(PutDecorSingle(map, TPoint{5000, 10}, 0, 4).IsEmpty()) << "outside the map: nothing";
}

TEST_F(DecorOps, DeletingRestoresThePassability) {
  GiveTypeOneAFootprint();
  PutDecorSingle(map, TPoint{640, 640}, 0, 1);
  // Without this the check after deleting would also pass if the ground had never been blocked.
  ASSERT_TRUE(GetBitRef(map->pass, 650, 650).Get());
  DeleteDecors(map, TPoint{640, 640}, 0);
  EXPECT_EQ(D(10, 10), 0u);
  EXPECT_FALSE(GetBitRef(map->pass, 650, 650).Get());
}

TEST_F(DecorOps, CellsOfThePointer) {
  EXPECT_EQ(DecorBrushCell(TPoint{100, 95}).x, 128);
  EXPECT_EQ(DecorBrushCell(TPoint{100, 95}).y, 64);
  EXPECT_EQ(DecorBrushCell(TPoint{0, 31}).y, 0);
  struct Row {
    TPoint p;
    TPoint cell;
    int32_t index;
  } rows[] = {
      {{64, 64}, {64, 64}, 0},
      {{64 + 6, 64 + 9}, {64, 64}, 2 + 16 * 2},     // 6 / 4 rounds to 2, 9 / 4 to 2
      {{64 + 62, 64}, {128, 64}, 0},                // 16 moves to the next cell
      {{4095, 4095}, {4032, 4032}, 15 + 16 * 15},   // no next cell: held in this one
  };
  for (const Row& r : rows) {
    TPoint cell;
    // -1 is no valid place, so an index left unwritten shows up as a failure.
    int32_t index = -1;
    DecorSingleCell(map, r.p, &cell, &index);
    EXPECT_EQ(cell.x, r.cell.x) << r.p.x << "," << r.p.y;
    EXPECT_EQ(cell.y, r.cell.y) << r.p.x << "," << r.p.y;
    EXPECT_EQ(index, r.index) << r.p.x << "," << r.p.y;
  }
}

}  // namespace
