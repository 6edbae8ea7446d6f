/*
 * Checks the terrain finishing functions, mostly by reading single cells of the height and type
 * grids of a 4096 map, and the ridges also on a larger map that holds settlements. H and T take
 * cell indices, 32 and 64 map units wide, so map positions are divided before the call. Random
 * results are checked by loose bounds or with a twin generator that replays the draws. Tests of
 * the kept distances pair a segment inside the limit with one outside it.
 */
#include "randommap/terrain_finish.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/map/terrain.h"
#include "game/objects/building.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_test_support.h"
#include "randommap/rnd_map.h"
#include "randommap/settlement_test_support.h"
#include "randommap/template_reader.h"

namespace {

class TerrainFinishTest : public RandomMapTest {
 protected:
  void SetUp() override {
    RandomMapTest::SetUp();
    map = NewMap(4096, 4096);
  }
  uint32_t H(uint32_t cx, uint32_t cy) { return map->terrain->heights.Get(cx, cy); }
  uint32_t T(uint32_t cx, uint32_t cy) { return map->terrain->types.Get(cx, cy); }
  void FillTypes(uint32_t v) {
    for (uint32_t y = 0; y < map->terrain->types.CellsY(); ++y)
      for (uint32_t x = 0; x < map->terrain->types.CellsX(); ++x) map->terrain->types.Set(x, y, v);
  }
  CZNMap* map = nullptr;
};

TEST_F(TerrainFinishTest, FlatMap) {
  MakeFlatMap(map);
  for (uint32_t y = 0; y < 64; y += 9)
    for (uint32_t x = 0; x < 64; x += 7) EXPECT_EQ(T(x, y), 3u);
  for (uint32_t y = 0; y < 128; y += 13)
    for (uint32_t x = 0; x < 128; x += 11) EXPECT_EQ(H(x, y), 128u);
}

TEST_F(TerrainFinishTest, HeightsRiseBy21ACellAndFallAtOnce) {
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(128));
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) layer->At(x, y) = y < 10 ? 0.0f : (y < 40 ? 1.0f : 0.0f);
  // Row 10 stands one step of 21 above row 9, so row 21 is at 12 * 21 = 252 and row 22 at 255
  // instead of 273. Row 40 falls from 255 to 0 at once.
  WriteHeights(layer.get(), map);
  EXPECT_EQ(H(5, 9), 0u);
  EXPECT_EQ(H(5, 10), 21u);
  EXPECT_EQ(H(5, 11), 42u);
  EXPECT_EQ(H(5, 21), 252u);
  EXPECT_EQ(H(5, 22), 255u);
  EXPECT_EQ(H(5, 39), 255u);
  EXPECT_EQ(H(5, 40), 0u);
  for (int y = 0; y < 128; ++y) layer->At(0, y) = 1;
  WriteHeights(layer.get(), map);
  EXPECT_EQ(H(0, 0), 255u) << "row 0 is not capped";
}

TEST_F(TerrainFinishTest, RidgesNearAPlayersTownAreDropped) {
  const struct {
    int32_t distance;
    int32_t drawn;
  } cases[] = {{2303, 0}, {2304, 1}};
  for (const auto& c : cases) {
    RaceSlot slots[8];
    slots[0].player = 0;
    slots[0].townX = 800;
    slots[0].townY = 2000;
    // The ridge runs away from the town's row, so its start is its nearest point and lies exactly
    // c.distance to the east.
    std::vector<RmSegment> ridges = {{800 + c.distance, 2000, 800 + c.distance, 2000 + 600}};
    EXPECT_EQ(ApplyMountains(map, &rng, ridges, RidgeKeepClearPoints(map, slots)), c.drawn) << c.distance;
  }
}

TEST_F(TerrainFinishTest, SegmentDistanceIsExact) {
  // The points beyond an end lie 300 and 400 from it along the axes, which must give exactly 500;
  // measuring to the endless line instead would give 400.
  const struct {
    RmSegment segment;
    int32_t x, y;
    uint64_t distance;
  } cases[] = {
      {{0, 0, 1000, 0}, 500, 300, 300},                     // beside the middle
      {{0, 0, 1000, 0}, 1300, 400, 500},                    // beyond the end
      {{1000, 0, 0, 0}, -300, -400, 500},                   // beyond the other end
      {{5, 5, 5, 5}, 8, 9, 5},                              // a segment of no length
      {{0, 0, 10, 10}, 0, 10, 7},                           // 7.07 rounds down
      {{0, 0, 32767, 32767}, 0, 32767, 23169},              // 23169.4 across a whole map
      {{0, 0, 32767, 32767}, 20000, 20000, 0},              // on the segment
      {{32767, 0, 0, 32767}, 32767, 32767, 23169},          // the other diagonal, from its far side
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SegmentDistance(c.segment, c.x, c.y), c.distance)
        << c.segment.x1 << "," << c.segment.y1 << "-" << c.segment.x2 << "," << c.segment.y2 << " to " << c.x << ","
        << c.y;
  }
}

// Whatever stands near any point of a ridge segment, not only near its
// ends, keeps the segment from being drawn.
TEST_F(TerrainFinishTest, RidgesKeepClearAlongTheirWholeLength) {
  map = NewMap(8192, 8192);
  const RmSegment ridge{500, 4000, 7500, 4000};  // 7000 long
  // The points leave their distance at the default of 2304. The one at x -1 lies only 501 from the
  // ridge's start, so it would drop the ridge if negative coordinates were not passed over.
  const struct {
    const char* what;
    RidgeClearPoint point;
    int32_t drawn;
  } cases[] = {
      {"on the middle, both ends 3500 away", {4000, 4000}, 0},
      {"2303 beside the middle, both ends over 4000 away", {4000, 4000 + 2303}, 0},
      {"2304 beside the middle", {4000, 4000 + 2304}, 1},
      {"2303 beside a quarter point", {2250, 4000 - 2303}, 0},
      {"2303 beyond an end", {7500 + 2303, 4000}, 0},
      {"2304 beyond an end", {7500 + 2304, 4000}, 1},
      {"far from every point", {4000, 7900}, 1},
      {"a point that stands for none", {-1, 4000}, 1},
  };
  for (const auto& c : cases) {
    // The point at (100, 100) is over 3900 from the ridge and cannot drop it. It stands first so
    // that the search has to go on to the second.
    const std::vector<RidgeClearPoint> keepClear = {{100, 100}, c.point};
    EXPECT_EQ(ApplyMountains(map, &rng, {ridge}, keepClear), c.drawn) << c.what;
  }
  // Each segment is judged alone: the far one is drawn beside the dropped one.
  const std::vector<RmSegment> two = {ridge, {500, 7000, 7500, 7000}};
  EXPECT_EQ(ApplyMountains(map, &rng, two, {{4000, 4000}}), 1);
}

TEST_F(TerrainFinishTest, MountainsRaiseGroundAndMarkItsType) {
  FillTypes(0);
  RaceSlot slots[8];
  std::vector<RmSegment> ridges = {{1000, 2000, 3000, 2000}};
  EXPECT_EQ(ApplyMountains(map, &rng, ridges, RidgeKeepClearPoints(map, slots)), 1);
  EXPECT_GT(H(2000 / 32, 2000 / 32), 100u);
  EXPECT_EQ(T(2000 / 64, 2000 / 64), kTerrainMountain);
  // Cones sit at most 350 off the line on each axis and reach 384 further, so nothing changes more
  // than 734 units away along x or y. Type cell (2, 2) ends at 192, while the ridge starts at
  // (1000, 2000).
  EXPECT_EQ(T(2, 2), 0u);
}

TEST_F(TerrainFinishTest, ConeAtACornerOnlyRaises) {
  map->terrain->heights.Set(1, 1, 250);
  // Neighbours lose 20 a cell, so (1, 1) would get 160 and its 250 must stay. Cell 12 begins at
  // 384, where the cone's loops have already stopped.
  RaiseCone(map, 0, 0, 200);
  EXPECT_EQ(H(0, 0), 200u);
  EXPECT_EQ(H(1, 0), 180u);
  EXPECT_EQ(H(1, 1), 250u) << "never lowered";
  EXPECT_EQ(H(12, 0), 0u) << "768 units across";
  // The points step from x - 384 and stay below the right bound.
  RaiseCone(map, 4095, 4095, 255);
  // In steps of 32 from 3711, the point 4063 falls into cell 126. It is one step from the centre
  // on both axes, so the level is 255 - 2 * 20 = 215.
  EXPECT_EQ(H(126, 126), 215u);
}

TEST_F(TerrainFinishTest, LoneWaterCellBecomesBeach) {
  FillTypes(2);
  map->terrain->types.Set(20, 20, kTerrainDeepWater);
  SpreadTerrainBorder(map, kTerrainBeach, kTerrainDeepWater, 1);
  EXPECT_EQ(T(20, 20), kTerrainBeach);
  SpreadTerrainBorder(map, kTerrainShallow, kTerrainDeepWater, 2);
  EXPECT_EQ(T(20, 20), kTerrainBeach);
  SpreadTerrainBorder(map, kTerrainShallow, kTerrainBeach, 17);  // refused radius
  EXPECT_EQ(T(20, 20), kTerrainBeach);
}

TEST_F(TerrainFinishTest, ShoreBandsAroundALake) {
  FillTypes(2);
  for (uint32_t y = 10; y < 30; ++y)
    for (uint32_t x = 10; x < 30; ++x) map->terrain->types.Set(x, y, kTerrainDeepWater);
  SpreadTerrainBorder(map, kTerrainBeach, kTerrainDeepWater, 1);
  // Works inwards from the beach at column 10, which columns 11 and 12 have within two cells.
  // Column 13 reaches only to 11, which still counts as deep water while the pass searches.
  SpreadTerrainBorder(map, kTerrainShallow, kTerrainDeepWater, 2);
  EXPECT_EQ(T(10, 20), kTerrainBeach);
  EXPECT_EQ(T(11, 20), kTerrainShallow);
  EXPECT_EQ(T(12, 20), kTerrainShallow);
  EXPECT_EQ(T(13, 20), kTerrainDeepWater);
}

TEST_F(TerrainFinishTest, PaintingDecidesEachTypeCellOnce) {
  FillTypes(kTerrainUnassigned);
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(128));
  for (int i = 0; i < layer->Cells(); ++i) layer->data[i] = 0.9f;
  CLcgRandom twin;
  twin.SetSeed(rng.GetState());
  PaintTerrainByNoise(map, layer.get(), 0, 1, &rng);
  // Four height cells share a type cell, but the first one settles it, so 4096 draws are expected
  // and not 16384.
  for (int i = 0; i < 64 * 64; ++i) twin.Range(0, 99);
  EXPECT_EQ(rng.GetState(), twin.GetState()) << "one draw per type cell";
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) ASSERT_LE(T(x, y), 2u);
  // Flat low ground only becomes deep water.
  FillTypes(kTerrainUnassigned);
  for (int i = 0; i < layer->Cells(); ++i) layer->data[i] = 0.01f;
  // Two bumps on the diagonal spoil all four height cells of type cell (20, 20). With (40, 40)
  // alone, (41, 41) would still have equal neighbours and get the cell painted.
  map->terrain->heights.Set(40, 40, 9);
  map->terrain->heights.Set(41, 41, 9);
  PaintTerrainByHeight(map, layer.get(), kTerrainDeepWater, 1, 0, 0.05f, true);
  EXPECT_EQ(T(5, 5), kTerrainDeepWater);
  EXPECT_EQ(T(20, 20), kTerrainUnassigned) << "its cells beside the bump are not flat";
}

TEST_F(TerrainFinishTest, RoadsRaiseABandToTheLevel) {
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(128));
  for (int i = 0; i < layer->Cells(); ++i) layer->data[i] = 0;
  // The road moves one row in six columns. Near column 10 its centre stays on row 10, so a half
  // width of 4 ends at row 14. The last centre is in column 69, which leaves column 100 out of
  // reach.
  RaiseRoad(layer.get(), map, 320, 320, 2240, 640, 0.1f, 4);
  EXPECT_EQ(layer->At(10, 10), 0.1f);
  EXPECT_EQ(layer->At(10, 14), 0.1f);
  EXPECT_EQ(layer->At(10, 15), 0.0f);
  EXPECT_EQ(layer->At(69, 20), 0.1f);
  EXPECT_EQ(layer->At(100, 20), 0.0f);
  RaiseRoad(layer.get(), map, -1, 0, 100, 100, 1, 4);
  EXPECT_EQ(layer->At(1, 1), 0.0f);
}

// Ridges and what earlier phases and the command file placed on the map.
class RidgeSettlementTest : public settlement_test::SettlementTest {
 protected:
  // Adds a library record of the objects, centred on the record's point.
  int32_t AddRecord(const std::string& name, std::vector<CZNRndMap::TemplateObject> objs) {
    CZNRndMap::SettlementRecord r;
    r.name = name;
    r.classoffirstbuilding = objs[0].className;
    // Taken before the objects are appended, so that the record points at its own run in the
    // shared list.
    r.firstObject = static_cast<int32_t>(lib.objects.size());
    r.objectCount = static_cast<int32_t>(objs.size());
    r.width = r.height = 600;
    r.centred = true;
    for (const auto& o : objs) lib.objects.push_back(o);
    lib.records.push_back(r);
    return static_cast<int32_t>(lib.records.size()) - 1;
  }
  CZNRndMap lib;
};

// A neutral town, a camp of huts without a central building and a lone
// building outside any settlement, each placed before the ridges at its own
// corner of the map: a segment whose end comes within 1500 of one is
// dropped, one 1800 from the nearest of its buildings is drawn (only the
// players' towns and villages keep ridges 2304 away).
TEST_F(RidgeSettlementTest, RidgesKeepClearOfWhatIsAlreadyOnTheMap) {
  CZNMap* m = UseMap(16384);
  // GHall gives the town a central building. The camp has only huts, so its points come building
  // by building, and the lone hut enters as a building without a settlement. The assertions below
  // make sure that the three cases really differ in this way.
  const int32_t town = AddRecord("Gaul Town A", {{"GHall", 0, 0}, {"Hut", 200, 0}, {"Footman", 100, 150}});
  const int32_t camp = AddRecord("Gaul Camp", {{"Hut", -200, 0}, {"Hut", 200, 0}});
  const struct {
    const char* what;
    int32_t x, y;
  } placed[] = {{"neutral town", 3072, 3072}, {"camp of huts", 12288, 3072}, {"lone building", 3072, 12288}};
  CZNScriptObj* last = nullptr;
  int32_t settlement = -1;
  ASSERT_EQ(lib.ImportMapObjects(m, nullptr, 0.1f, town, placed[0].x, placed[0].y, 16, &last, nullptr, &settlement),
            nullptr);
  ASSERT_NE(GetSettlementById(settlement)->GetCentralBuilding(), nullptr);
  ASSERT_EQ(lib.ImportMapObjects(m, nullptr, 0.1f, camp, placed[1].x, placed[1].y, 16, &last, nullptr, &settlement),
            nullptr);
  ASSERT_EQ(GetSettlementById(settlement)->GetCentralBuilding(), nullptr);
  CZNScriptObj* hut = New("Hut");
  hut->SetPos(TPoint{placed[2].x, placed[2].y}, true, true);
  ASSERT_EQ(GetSettlementByHandle(KindOf<CZNBuilding>(hut)->GetSettlementHandle()), nullptr);

  RaceSlot noPlayers[8];
  for (const auto& p : placed) {
    // 1500 from the town's centre or the lone hut, and 1300 from the camp's hut at +200, so under
    // 1536 in each case.
    const std::vector<RmSegment> nearEnd = {{p.x + 1500, p.y, p.x + 1500, p.y + 900}};
    EXPECT_EQ(ApplyMountains(m, &rng, nearEnd, RidgeKeepClearPoints(m, noPlayers)), 0) << p.what;
    // 2000 from the placed point and 1800 from the camp's nearer hut. Both are above 1536 but
    // below the players' 2304, so the segment is drawn only if the smaller distance is in use.
    const std::vector<RmSegment> clear = {{p.x + 2000, p.y - 900, p.x + 2000, p.y + 900}};
    EXPECT_EQ(ApplyMountains(m, &rng, clear, RidgeKeepClearPoints(m, noPlayers)), 1) << p.what;
  }
}

}  // namespace
