/*
 * Checks the influence grid, the water mask and the reading of their constants with numbers that
 * can be worked out by hand. The fixture provides a reader and a flat height layer; a typical test
 * narrows the constants to the seeds it wants, builds the map and reads single cells through At.
 * Stamps and descents then work on a grid built that way. The last tests swap the global constants
 * ini, so they have to leave a usable one behind.
 */
#include "randommap/influence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/object.h"
#include "game/map/map.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map.h"
#include "randommap/random_map_phases.h"
#include "randommap/random_map_test_support.h"
#include "randommap/rm_util.h"
#include "randommap/rnd_map.h"
#include "randommap/template_reader.h"

namespace {

// A dry map of 16384 units without towns: 128 x 128 influence cells.
class InfluenceTest : public RandomMapTest {
 protected:
  void SetUp() override {
    RandomMapTest::SetUp();
    map = NewMap(16384, 16384);
    settings = Settings(16384, 2);
    state = std::make_unique<TemplateReader>(map, &settings, &rng);
    ASSERT_EQ(ReadTerrainConstants(state.get()), nullptr);
    // 512 samples over 16384 units make one per 32 units, so the layer and the water mask share
    // their indexes. At 1.0 none of them lies at the bottom.
    heights.reset(NoiseLayer::Create(512));
    for (int i = 0; i < heights->Cells(); ++i) heights->data[i] = 1.0f;
  }
  void TearDown() override {
    // The reader was built on the fixture's map, so it goes before the base class cleans up.
    state.reset();
    RandomMapTest::TearDown();
  }
  // Player 0's town at (x, y): a library template of one building at its
  // centre, so the town seeds the one cell under it.
  void TownOfOneBuildingAt(int32_t x, int32_t y) {
    CZNRndMap& lib = *state->RndMap;
    CZNRndMap::SettlementRecord r;
    r.name = "Gaul Town 1";
    // Taken before the push, so it is the index of the object added next. The template's index is
    // taken after its push and needs the - 1.
    r.firstObject = static_cast<int32_t>(lib.objects.size());
    r.objectCount = 1;
    lib.objects.push_back(CZNRndMap::TemplateObject{"Hall", 0, 0});
    lib.records.push_back(r);
    RaceSlot& slot = state->RaceSlots[0];
    slot.player = 0;
    slot.townTemplate = static_cast<int32_t>(lib.records.size()) - 1;
    slot.townX = x;
    slot.townY = y;
  }
  // Builds with only the given border constants.
  void BuildBorderOnly(int seed, int fade) {
    TemplateReader::TerrainConstants& k = state->TerrainKeys;
    // Drops the constants read in SetUp, so that their other seeds cannot disturb the border's
    // values.
    k = TemplateReader::TerrainConstants();
    k.borderSeed = seed;
    k.borderFade = fade;
    ASSERT_EQ(BuildInfluenceMap(state.get(), heights.get()), nullptr);
  }
  int At(int cx, int cy) { return InfluenceAt(state.get(), cx * 128, cy * 128); }
  CZNMap* map = nullptr;
  TZNRandomMapSettings settings;
  std::unique_ptr<TemplateReader> state;
  std::unique_ptr<NoiseLayer> heights;
};

TEST_F(InfluenceTest, TheBorderRadiatesInward) {
  BuildBorderOnly(10, 2);
  EXPECT_EQ(state->InfluenceW, 128);
  EXPECT_EQ(state->InfluenceH, 128);
  // The top and bottom rows hold 10 + 2 * 2 = 14, the sides 10. Each cell inward costs 2, so three
  // cells from a side leave 4, and the middle is out of reach.
  const struct {
    int cx, cy, value;
  } cells[] = {{0, 0, 14}, {77, 0, 14}, {127, 127, 14}, {5, 1, 12}, {3, 60, 4}, {124, 60, 4}, {0, 60, 10}, {64, 64, 0}};
  for (const auto& c : cells) EXPECT_EQ(At(c.cx, c.cy), c.value) << c.cx << "," << c.cy;
}

// The sink is a plain function without state of its own, so its lines gather here. The test takes
// the sink off again, or later builds would go on adding to them.
std::vector<std::string> g_trace;
void Capture(const char* line) { g_trace.emplace_back(line); }

TEST_F(InfluenceTest, TheSweepSpreadsDownInOnePassAndUpOneRowAPass) {
  g_trace.clear();
  SetRandomMapTraceSink(Capture);
  BuildBorderOnly(10, 2);
  SetRandomMapTraceSink(nullptr);
  // The bottom row's 14 climbs one row a pass (12, 10, 8, 6, 4, 2: six
  // passes), then a pass without change; the smallest spreading n is 2.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"\nInfluence map built for 7 passes, max dist: 2\n"}));
  // Six rows in from either edge, 14 - 6 * 2 = 2: the sweep's direction changes the number of
  // passes, not the values.
  EXPECT_EQ(At(64, 121), 2);
  EXPECT_EQ(At(64, 6), 2);
}

TEST_F(InfluenceTest, ASeedNotAboveItsFadeSpreadsNothing) {
  TownOfOneBuildingAt(40 * 128, 40 * 128);
  // A neighbour gets seed - fade only when that is above 0: 3 - 2 = 1 arrives, 2 - 2 does not. The
  // -3 stays, because neighbours at 0 have nothing to spread into it.
  const struct {
    int seed, fade, centre, next;
  } cases[] = {{0, 2, 0, 0}, {-3, 2, -3, 0}, {2, 2, 2, 0}, {3, 2, 3, 1}};
  for (const auto& c : cases) {
    TemplateReader::TerrainConstants& k = state->TerrainKeys;
    k = TemplateReader::TerrainConstants();
    k.borderSeed = -2;  // the top and bottom rows at 0
    k.buildingSeed = c.seed;
    k.buildingFade = c.fade;
    ASSERT_EQ(BuildInfluenceMap(state.get(), heights.get()), nullptr);
    EXPECT_EQ(At(40, 40), c.centre) << c.seed;
    EXPECT_EQ(At(41, 40), c.next) << c.seed;
    EXPECT_EQ(At(5, 1), 0) << c.seed;
  }
}

TEST_F(InfluenceTest, MountainSegmentsSeedTheirEndsAndTheMiddleOfLongOnes) {
  TemplateReader::TerrainConstants& k = state->TerrainKeys;
  k = TemplateReader::TerrainConstants();
  k.mountainSeed = 12;
  k.mountainFade = 7;  // neighbours get 5, their neighbours nothing
  // The first ridge is exactly 128 long, which is not enough for a middle seed; its ends fall in
  // cells 7 and 8. The second ends in cells 7 and 10.
  state->Bitmaps.ridges = {{1000, 1000, 1128, 1000}, {1000, 3000, 1300, 3000}};
  ASSERT_EQ(BuildInfluenceMap(state.get(), heights.get()), nullptr);
  EXPECT_EQ(At(7, 7), 12);
  EXPECT_EQ(At(8, 7), 12);
  EXPECT_EQ(At(7, 23), 12);
  EXPECT_EQ(At(8, 23), 12);  // the middle of a segment longer than 128
  EXPECT_EQ(At(9, 23), 5);
  EXPECT_EQ(At(10, 23), 12);
}

TEST_F(InfluenceTest, BuildingsAndWaterSeedTheirCells) {
  TemplateReader::TerrainConstants& k = state->TerrainKeys;
  k = TemplateReader::TerrainConstants();
  k.buildingSeed = 14;
  k.buildingFade = 2;
  k.waterSeed = 10;
  k.waterFade = 3;
  TownOfOneBuildingAt(5000, 6000);
  state->WaterLevel = 0.1f;
  heights->At(4 * 100, 4 * 90) = 0.05f;  // influence cell (100, 90) lies under water
  ASSERT_EQ(BuildInfluenceMap(state.get(), heights.get()), nullptr);
  // Each seed falls by its own fade: the town's 14 loses 2 a cell and is 10 after two, the water's
  // 10 loses 3 and is 7 after one.
  EXPECT_EQ(At(5000 / 128, 6000 / 128), 14);
  EXPECT_EQ(At(5000 / 128 + 2, 6000 / 128), 10);
  EXPECT_EQ(At(100, 90), 10);
  EXPECT_EQ(At(101, 90), 7);
}

TEST_F(InfluenceTest, TheWaterMaskHoldsTheCellsAtTheBottom) {
  heights->At(7, 3) = 0.0f;
  // Just above the bottom and therefore land, since the mask asks for exactly 0.0.
  heights->At(8, 3) = 0.01f;
  ASSERT_EQ(BuildInfluenceMap(state.get(), heights.get()), nullptr);
  EXPECT_EQ(state->WaterMask.size(), 512u * 512u);
  EXPECT_EQ(IsWaterCell(state.get(), 7 * 32 + 31, 3 * 32), 1);
  EXPECT_EQ(IsWaterCell(state.get(), 8 * 32, 3 * 32), 0);
  // Off the grid and before any build: land.
  for (auto p : {std::pair{-1, 3}, std::pair{16384, 0}, std::pair{0, 16384}, std::pair{7 * 32, -32}})
    EXPECT_EQ(IsWaterCell(state.get(), p.first, p.second), 0) << p.first << "," << p.second;
  TemplateReader fresh(map, &settings, &rng);
  EXPECT_EQ(IsWaterCell(&fresh, 7 * 32, 3 * 32), 0);
}

TEST_F(InfluenceTest, AStampFallsOffInDiamondRings) {
  BuildBorderOnly(0, 1);
  // The offsets 5 and 100 stay inside cell 64. A cell gets 20 - 5 * d, where d adds its steps
  // along both axes: (2, 1) is 3 steps away and gets 5.
  StampInfluence(state.get(), 64 * 128 + 5, 64 * 128 + 100, 20, 5);
  const struct {
    int dx, dy, value;
  } cells[] = {{0, 0, 20}, {1, 0, 15}, {0, -1, 15}, {1, 1, 10}, {-2, 0, 10}, {2, 1, 5}, {0, -3, 5}, {4, 0, 0}, {2, 2, 0}};
  for (const auto& c : cells) EXPECT_EQ(At(64 + c.dx, 64 + c.dy), c.value) << c.dx << "," << c.dy;
  // A lower stamp leaves higher cells as they are.
  StampInfluence(state.get(), 64 * 128, 64 * 128, 12, 6);
  // 12 does not beat the 20 at the centre, so the second stamp ends with its first ring.
  EXPECT_EQ(At(64, 64), 20);
  EXPECT_EQ(At(66, 64), 10);
}

TEST_F(InfluenceTest, AStampStartingAtZeroChangesNothingElse) {
  BuildBorderOnly(0, 1);
  StampInfluence(state.get(), 64 * 128, 64 * 128, 0, 3);
  for (int y = 60; y < 68; ++y)
    for (int x = 60; x < 68; ++x) EXPECT_EQ(At(x, y), 0) << x << "," << y;
  // Off the grid, and without an influence map: no effect, no fault.
  StampInfluence(state.get(), -500, 64 * 128, 9, 1);
  // 20000 / 128 = 156 lies past the last cell, 127. The first ring is the centre alone, and as it
  // raises nothing, the stamp ends there.
  StampInfluence(state.get(), 20000, 20000, 9, 1);
  EXPECT_EQ(At(0, 64), 0);
  TemplateReader fresh(map, &settings, &rng);
  StampInfluence(&fresh, 100, 100, 9, 1);
  EXPECT_TRUE(fresh.InfluenceMap.empty());
}

TEST_F(InfluenceTest, AStampWithAFadeBelowOneStillEnds) {
  BuildBorderOnly(0, 1);
  // The fade of 0 is taken as 1, so two cells out hold 6 - 2 = 4.
  StampInfluence(state.get(), 64 * 128, 64 * 128, 6, 0);
  EXPECT_EQ(At(64, 64), 6);
  EXPECT_EQ(At(66, 64), 4);
  EXPECT_EQ(At(64, 70), 0);
  // A start beyond the cells' range ends once the rings leave the grid.
  StampInfluence(state.get(), 64 * 128, 64 * 128, 30000, -3);
  // The corner is 64 + 64 = 128 rings out and gets 30000 - 128 = 29872, which a cell's 11 bits
  // read back as -848. The check therefore asks only for something other than 0.
  EXPECT_NE(At(0, 0), 0);
}

TEST_F(InfluenceTest, DescentWalksToTheFirstLowEnoughCell) {
  BuildBorderOnly(0, 1);
  StampInfluence(state.get(), 64 * 128, 64 * 128, 20, 5);
  int32_t x = 64 * 128 + 77, y = 64 * 128 + 3;
  // At or below the limit: accepted where it is.
  EXPECT_TRUE(DescendInfluence(state.get(), &x, &y, 20));
  EXPECT_EQ(x, 64 * 128 + 77);
  // Left is taken first among equal neighbours: 15, then 10 to the left.
  EXPECT_TRUE(DescendInfluence(state.get(), &x, &y, 10));
  EXPECT_EQ(x, 62 * 128);
  EXPECT_EQ(y, 64 * 128);
  // Nowhere to go below 0.
  x = 64 * 128, y = 64 * 128;
  // The walk gets down to a cell at 0, finds none lower and gives up.
  EXPECT_FALSE(DescendInfluence(state.get(), &x, &y, -1));
}

TEST_F(InfluenceTest, APlateauIsNoDescent) {
  BuildBorderOnly(0, 1);
  // With the fade equal to the start, a stamp fills one cell, as the next ring would get 0. Nine
  // of them make a flat block whose middle has no lower neighbour, although 0 lies two cells away.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) StampInfluence(state.get(), (40 + dx) * 128, (40 + dy) * 128, 9, 9);
  int32_t x = 40 * 128, y = 40 * 128;
  EXPECT_FALSE(DescendInfluence(state.get(), &x, &y, 5));
  EXPECT_EQ(x, 40 * 128);
}

TEST_F(InfluenceTest, DescentOffTheGridSaysNoAndBeforeABuildSaysYes) {
  BuildBorderOnly(10, 2);
  // The limit of 100 is above the grid's highest value of 14, so only the position can cause a
  // refusal.
  for (auto p : {std::pair{-1, 500}, std::pair{500, -129}, std::pair{16384, 500}, std::pair{500, 16384}}) {
    int32_t x = p.first, y = p.second;
    EXPECT_FALSE(DescendInfluence(state.get(), &x, &y, 100)) << p.first << "," << p.second;
  }
  TemplateReader fresh(map, &settings, &rng);
  int32_t x = -5, y = 7;
  EXPECT_TRUE(DescendInfluence(&fresh, &x, &y, 0));
  EXPECT_EQ(x, -5);
}

TEST_F(InfluenceTest, ConstantsAreReadWithoutDefaults) {
  EXPECT_EQ(state->TerrainKeys.borderSeed, 10);
  EXPECT_EQ(state->TerrainKeys.mountainFade, 3);
  EXPECT_EQ(state->TerrainKeys.shipyardMinDistDiff, 16);
  // Fades outside 1 .. 7 are brought inside, seeds within 0 .. 1000.
  g_constIni->SetInt("RandomMap", "WaterInfFade", 0);
  g_constIni->SetInt("RandomMap", "BorderInfFade", -4);
  g_constIni->SetInt("RandomMap", "MountainInfFade", 12);
  g_constIni->SetInt("RandomMap", "BuildingInfSeed", 5000);
  ASSERT_EQ(ReadTerrainConstants(state.get()), nullptr);
  EXPECT_EQ(state->TerrainKeys.waterFade, 1);
  EXPECT_EQ(state->TerrainKeys.borderFade, 1);
  EXPECT_EQ(state->TerrainKeys.mountainFade, 7);
  EXPECT_EQ(state->TerrainKeys.buildingSeed, 1000);
  for (const char* missing : {"BuildingInfSeed", "MountainInfFade", "MinLakeIslandArea", "SYMinDistDiffBound"}) {
    delete g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    SetTerrainTestConstants(g_constIni);
    CHashIni* full = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    // Copies each key but one from the complete ini. The list has to match the keys of
    // ReadTerrainConstants, or a key absent here would make all cases fail for the wrong reason.
    for (const char* key : {"BuildingInfSeed", "BuildingInfFade", "WaterInfSeed", "WaterInfFade", "BorderInfSeed",
                            "BorderInfFade", "MountainInfSeed", "MountainInfFade", "MinLakeIslandArea",
                            "SYMinDistSameBound", "SYMinDistDiffBound"}) {
      int32_t v = 0;
      full->GetInt("RandomMap", key, &v);
      if (std::string(key) != missing) g_constIni->SetInt("RandomMap", key, v);
    }
    delete full;
    const TemplateReader::TerrainConstants before = state->TerrainKeys;
    EXPECT_EQ(ReadTerrainConstants(state.get()), ERR_NOTFOUND) << missing;
    // A failed read must leave the earlier constants in place, even those whose keys were found.
    EXPECT_EQ(state->TerrainKeys.buildingSeed, before.buildingSeed) << missing;
  }
  CHashIni* held = g_constIni;
  g_constIni = nullptr;
  EXPECT_EQ(ReadTerrainConstants(state.get()), ERR_NOTFOUND);
  g_constIni = held;
}

}  // namespace

namespace {

TEST_F(InfluenceTest, AMissingKeyStopsAGenerationBeforeAnyDraw) {
  CHashIni* full = g_constIni;
  // This ini lives on the stack, so the full one has to be back in g_constIni before the test
  // returns.
  CHashIni partial(8, 64, nullptr, false);
  partial.SetInt("RandomMap", "BuildingInfSeed", 14);
  g_constIni = &partial;
  TZNRandomMapSettings s = Settings(16384, 2);
  // A random race calls for a draw, so the unchanged generator state shows that the constants are
  // checked first.
  s.race[0] = TZNRandomMapSettings::kRandomRace;
  CZNMap* held = map;
  const uint32_t before = rng.GetState();
  EXPECT_EQ(GenerateRandomMap(&s, &held, &rng), ERR_NOTFOUND);
  EXPECT_EQ(held, map);
  EXPECT_EQ(GetCurrentMap(), map);
  EXPECT_EQ(rng.GetState(), before);
  // The empty template needs none of them.
  s.templ = "data/RandomMap/empty.rm.xml";
  EXPECT_EQ(GenerateRandomMap(&s, &held, &rng), nullptr);
  g_constIni = full;
  // A successful run may put another map into held, and the fixture has to follow it.
  map = held;
}

}  // namespace
