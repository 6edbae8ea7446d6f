/*
 * Runs the terrain brush on a small map and checks the resulting cells by layer. Tests fill the
 * type cells with a known layer, make one PutTerrainPixel call and count the layers with Census or
 * read single cells with T. The fixture supplies a table of sixteen layer types, on which the
 * water rules and the group paints depend. The remaining tests cover the conversion of palette
 * lists to paints, the status text and the palette search, which uses a small hand-linked tree.
 */
#include "editor/tools/terrain_ops.h"

#include <gtest/gtest.h>

#include <map>

#include "editor/tools/tool_map_test_support.h"
#include "editor/tree_browser.h"
#include "foundation/random.h"
#include "game/map/terrain.h"
#include "game/view/terrain_type.h"

namespace {

using toolstest::ToolMapTest;

class TerrainOps : public ToolMapTest {
 protected:
  void SetUp() override {
    ToolMapTest::SetUp();
    // Layers 0-3 grass, 4-5 ground, 6 sand, 12 shore and 13 water (type 4).
    const int32_t types[16] = {1, 1, 1, 1, 2, 2, 3, 5, 6, 6, 5, 3, 4, 4, 7, 7};
    // The type table is global and not part of the map, so it is filled for each test and freed in
    // TearDown. Type 7 of layers 14 and 15 lies outside the six named types on purpose.
    for (int32_t i = 0; i < 16; ++i) {
      g_terrainTypes[i].type = types[i];
      g_terrainTypes[i].displayName = "Layer " + std::to_string(i);
    }
    g_terrainTypes[13].displayName = "Deep water";
  }
  void TearDown() override {
    FreeGameTerrainTypes();
    ToolMapTest::TearDown();
  }
  // Takes cell indices, while PutTerrainPixel takes map units: cell 30 is painted at 30 * 64 =
  // 1920.
  int32_t T(int32_t cx, int32_t cy) const { return int32_t(map->terrain->types.Get(uint32_t(cx), uint32_t(cy))); }
  void Fill(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t v) {
    for (int32_t j = y0; j <= y1; ++j)
      for (int32_t i = x0; i <= x1; ++i) map->terrain->types.Set(uint32_t(i), uint32_t(j), uint32_t(v));
  }
  // Only layers that occur get an entry, so comparing the whole map also proves that no other
  // layer was written.
  std::map<int32_t, int32_t> Census(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    std::map<int32_t, int32_t> n;
    for (int32_t j = y0; j <= y1; ++j)
      for (int32_t i = x0; i <= x1; ++i) ++n[T(i, j)];
    return n;
  }
  static TerrainPaint Single(int32_t layer) {
    TerrainPaint p;
    p.layer = layer;
    return p;
  }
};

TEST_F(TerrainOps, APressAtOneHundredPaintsAroundCellTwoTwo) {
  // 100 + 32 = 132 is 4 past a multiple of 64, giving 128, which is cell 2. 95 + 32 = 127 falls
  // just short of 128 and gives 64.
  EXPECT_EQ(RoundToTerrainCell(100), 128);
  EXPECT_EQ(RoundToTerrainCell(95), 64);
  EXPECT_EQ(RoundToTerrainCell(0), 0);
  PutTerrainPixel(map, Single(3), 0, RoundToTerrainCell(100), RoundToTerrainCell(100), false, nullptr, nullptr);
  EXPECT_EQ(T(2, 2), 3);
  // 11 by 11 cells make 121, so one painted cell leaves 120 untouched.
  EXPECT_EQ((Census(0, 0, 10, 10)), (std::map<int32_t, int32_t>{{0, 120}, {3, 1}}));
}

TEST_F(TerrainOps, BrushDiscsOfEachSize) {
  // Cell counts of the discs with radius 0, 1, 2, 3 and 5. The 5 for radius 1 shows that the
  // diagonal neighbours are left out.
  const int32_t cells[] = {1, 5, 13, 29, 81};
  for (int32_t size = 0; size <= 4; ++size) {
    Fill(0, 0, 63, 63, 0);
    PutTerrainPixel(map, Single(2), size, 30 * 64, 30 * 64, false, nullptr, nullptr);
    EXPECT_EQ(Census(0, 0, 63, 63)[2], cells[size]) << "size " << size;
  }
}

TEST_F(TerrainOps, WaterIsFringedWithShore) {
  // Up to size 3 the disc is too small for any cell to be amid water, so all of it stays shore. At
  // size 4 its 81 cells split into 76 shore and 5 deep, the centre and its four neighbours. Shift
  // skips the test and makes all 81 deep.
  struct Row {
    int32_t size;
    bool shift;
    int32_t shore, water;
  } rows[] = {{0, false, 1, 0}, {1, false, 5, 0}, {2, false, 13, 0}, {3, false, 29, 0},
              {4, false, 76, 5},  {4, true, 0, 81}};
  for (const Row& r : rows) {
    Fill(0, 0, 63, 63, 1);
    PutTerrainPixel(map, Single(13), r.size, 30 * 64, 30 * 64, r.shift, nullptr, nullptr);
    auto census = Census(0, 0, 63, 63);
    EXPECT_EQ(census[12], r.shore) << r.size << (r.shift ? " shift" : "");
    EXPECT_EQ(census[13], r.water) << r.size << (r.shift ? " shift" : "");
    if (r.size == 4 && !r.shift) {
      for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) EXPECT_EQ(T(30 + dx, 30 + dy), 13);
    }
  }
}

TEST_F(TerrainOps, ShorePaintsOverWater) {
  Fill(0, 0, 63, 63, 13);
  PutTerrainPixel(map, Single(12), 2, 30 * 64, 30 * 64, false, nullptr, nullptr);
  // Exactly the brush's 13 cells change. Painting shore does not convert the deep water around it.
  EXPECT_EQ(Census(0, 0, 63, 63)[12], 13);
}

TEST_F(TerrainOps, GrassByALakeTurnsTheNearWaterToShore) {
  Fill(0, 0, 63, 63, 1);
  // The lake is filled in directly with no shore, which shows that the repair works only around
  // the brush and does not fix the whole map.
  Fill(20, 10, 40, 50, 13);  // a lake 21 cells wide
  PutTerrainPixel(map, Single(0), 0, 19 * 64, 30 * 64, false, nullptr, nullptr);  // grass on the shore line
  // Within the 9 x 9 square of the painted cell (19, 30): water with land
  // within 4 cells becomes shore; water further out stays.
  for (int32_t x = 20; x <= 23; ++x) EXPECT_EQ(T(x, 30), 12) << x;
  // The painted column is 19, so the scan reaches 19 + 4 = 23 and cell 24 lies just beyond it.
  EXPECT_EQ(T(24, 30), 13) << "out of the 9 x 9 square";
  EXPECT_EQ(T(22, 26), 12);
  EXPECT_EQ(T(30, 30), 13);
}

TEST_F(TerrainOps, PaintingWaterLevelsTheGround) {
  // Height cells are half the size of type cells, 32 units, so the type cell at 1920 starts at
  // height index 60. The levelled square ends at 2015, and index 63 at 2016 is the first one
  // outside it, where the slope begins.
  for (uint32_t j = 0; j < 128; ++j)
    for (uint32_t i = 0; i < 128; ++i) map->terrain->heights.Set(i, j, 100);
  map->decor.SetAt(30 * 64, 30 * 64, 0x0101);
  PutTerrainPixel(map, Single(13), 0, 30 * 64, 30 * 64, false, nullptr, nullptr);
  EXPECT_EQ(map->terrain->heights.Get(60, 60), 0u);
  EXPECT_EQ(map->terrain->heights.Get(61, 61), 0u);
  EXPECT_EQ(map->terrain->heights.Get(63, 61), 20u) << "slopes up from the levelled square";
  EXPECT_EQ(map->terrain->heights.Get(63, 63), 40u);
  EXPECT_EQ(map->decor.GetAt(30 * 64, 30 * 64), 0u);
  // Shore (12) is of the water type too; grass is not.
  map->terrain->heights.Set(100, 100, 100);
  PutTerrainPixel(map, Single(0), 0, 50 * 64, 50 * 64, false, nullptr, nullptr);
  EXPECT_EQ(map->terrain->heights.Get(100, 100), 100u);
}

TEST_F(TerrainOps, GroupPaintDrawsEachCellFromTheGroup) {
  const int32_t grass[] = {0, 1, 2, 3};
  const TerrainPaint paint = TerrainPaintFromList(grass, 4, g_terrainTypes);
  EXPECT_EQ(paint.groupType, 1);
  EXPECT_EQ(paint.layer, -1);
  CLcgRandom random;
  // A fixed seed makes the drawn layers the same on every run. Layer 9 as background is not in the
  // group, so the sum of 81 counts only painted cells.
  random.SetSeed(7);
  Fill(0, 0, 63, 63, 9);
  PutTerrainPixel(map, paint, 4, 30 * 64, 30 * 64, false, &random, nullptr);
  auto census = Census(0, 0, 63, 63);
  EXPECT_EQ(census[0] + census[1] + census[2] + census[3], 81);
  EXPECT_GE(census.size(), 4u) << "more than one layer drawn";
}

TEST_F(TerrainOps, PaletteListsBecomeAPaint) {
  struct Row {
    const char* name;
    std::vector<int32_t> ids;
    int32_t layer, groupType;
    std::string status;
  } rows[] = {
      {"one layer", {5}, 5, 0, "Terrain [ Layer 5 ]"},
      {"the water group", {12, 13}, 13, 0, "Terrain [ Deep water ]"},
      {"grass", {0, 1, 2, 3}, -1, 1, "Terrain type [ Grass ]"},
      {"a type without a name", {14, 15}, -1, 7, "Terrain type [ 7 ]"},
      {"nothing", {}, -1, 0, "Terrain [  ]"},
  };
  for (const Row& r : rows) {
    const TerrainPaint p = TerrainPaintFromList(r.ids.data(), int32_t(r.ids.size()), g_terrainTypes);
    EXPECT_EQ(p.layer, r.layer) << r.name;
    EXPECT_EQ(p.groupType, r.groupType) << r.name;
    EXPECT_EQ(TerrainStatusText(p, g_terrainTypes), r.status) << r.name;
  }
}

TEST_F(TerrainOps, ALongPaletteListKeepsSixteenLayersInTableOrder) {
  std::vector<int32_t> ids;
  // 7 and 20 share no factor, so the 80 steps give every value from -2 to 17 four times. That
  // covers all valid layers as well as ids on both sides of the range.
  for (int32_t i = 0; i < 80; ++i) ids.push_back((i * 7) % 20 - 2);  // repeats, negatives and ids past 15
  const TerrainPaint p = TerrainPaintFromList(ids.data(), int32_t(ids.size()), g_terrainTypes);
  ASSERT_LE(p.layers.size(), 16u);
  EXPECT_TRUE(std::is_sorted(p.layers.begin(), p.layers.end()));
  for (int32_t l : p.layers) EXPECT_TRUE(l >= 0 && l < 16);
  EXPECT_EQ(LayersOfType(g_terrainTypes, 5), (std::vector<int32_t>{7, 10}));
}

TEST_F(TerrainOps, PaintingAtTheMapEdgesStaysInside) {
  for (int32_t size = 0; size <= 4; ++size) {
    // 4032 is the corner of the last cell, 63 * 64. The points at -64 and 4096 have their brush
    // centre off the map, so only larger brushes reach any cell.
    for (auto [x, y] : {std::pair{0, 0}, {4032, 4032}, {4032, 0}, {-64, 2000}, {4096, 4096}}) {
      const TerrainPaintResult r = PutTerrainPixel(map, Single(13), size, x, y, false, nullptr, nullptr);
      EXPECT_GE(r.changed.left, 0);
      EXPECT_LE(r.changed.right, 4095);
    }
  }
  // The loop above left water along the edges, so the ground is reset before single cells are
  // compared.
  Fill(0, 0, 63, 63, 1);
  PutTerrainPixel(map, Single(13), 1, 0, 0, false, nullptr, nullptr);
  PutTerrainPixel(map, Single(13), 1, 4032, 4032, false, nullptr, nullptr);
  EXPECT_EQ(T(0, 0), 12);
  EXPECT_EQ(T(63, 63), 12);
  EXPECT_EQ(T(62, 63), 12);
  EXPECT_EQ(T(61, 63), 1);
}

// Palette items with id lists, linked by hand under "Terrains".
class PaletteItem : public CUITreeBrowseable {
 public:
  PaletteItem(const char* caption, std::vector<int32_t> ids) : CUITreeBrowseable(caption, false), ids(std::move(ids)) {}
  // Links the child behind the existing siblings, so children are searched in the order they were
  // appended. Nothing is owned here: the items are locals of the test and must outlive the search.
  void Append(PaletteItem* child) {
    child->Node()->parent = Node();
    UITreeItem** link = &Node()->firstChild;
    while (*link) link = &(*link)->next;
    *link = child->Node();
  }
  std::vector<int32_t> ids;
};

TEST_F(TerrainOps, ThePaletteFindsTheGroupAndEntryOfALayer) {
  PaletteItem terrains("Terrains", {}), grass("Grass", {0, 1, 2, 3}), g0("Meadow", {0}), g2("Moss", {2}),
      water("Water", {12, 13}), shore("Shore", {12}), deep("Deep", {13});
  terrains.Append(&grass);
  grass.Append(&g0);
  grass.Append(&g2);
  terrains.Append(&water);
  water.Append(&shore);
  water.Append(&deep);
  // The cast holds because every item in this tree is a PaletteItem. The returned pointer refers
  // to the item's own list and stays valid as long as the item does.
  const PaletteLayers layersOf = [](CBrowseable* item) { return &static_cast<PaletteItem*>(item)->ids; };
  PaletteMatch m = FindTerrainInPalette(&terrains, 13, layersOf);
  EXPECT_EQ(m.group, &water);
  EXPECT_EQ(m.entry, &deep);
  // Layer 1 is in the list of Grass, but its children start with 0 and 2, so the group is found
  // without an entry.
  m = FindTerrainInPalette(&terrains, 1, layersOf);
  EXPECT_EQ(m.group, &grass);
  EXPECT_EQ(m.entry, nullptr) << "no entry lists layer 1 first";
  EXPECT_EQ(FindTerrainInPalette(&terrains, 9, layersOf).group, nullptr);
  // Water matches through its first id, 12, whose type is 4. No group starts with a layer of type
  // 6.
  EXPECT_EQ(FindTerrainGroupInPalette(&terrains, 4, layersOf, g_terrainTypes), &water);
  EXPECT_EQ(FindTerrainGroupInPalette(&terrains, 6, layersOf, g_terrainTypes), nullptr);
}

}  // namespace
