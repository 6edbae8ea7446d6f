#include "randommap/shipyards.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "randommap/random_map_phases.h"
#include "randommap/random_map_test_support.h"
#include "randommap/template_reader.h"
#include "randommap/terrain_finish.h"

namespace {

struct Placed {
  std::string name;
  int32_t x, y, player;
};
std::vector<Placed> g_placed;

const char* RecordPlacement(TemplateReader*, const char* name, int32_t x, int32_t y, int32_t player) {
  g_placed.push_back(Placed{name, x, y, player});
  return nullptr;
}

// Terrain drawn from text: each character is 4 x 4 cells of 64 units, '~'
// water, anything else land. A 4096 map is 16 x 16 characters.
class ShipyardsTest : public RandomMapTest {
 protected:
  void SetUp() override {
    RandomMapTest::SetUp();
    dir.Write("classes/base.sc.xml", "<class id='BaseShipyard' cpp_class='CZNTownHall'/>");
    for (const char* name : {"GaulShipyard", "GaulAlpha", "RomanShipyard", "XShipyard"})
      dir.Write(std::string("classes/") + name + ".sc.xml",
                std::string("<class id='") + name + "' parent='BaseShipyard' cpp_class='CZNTownHall'>"
                "<properties importsettlement='" + name + " harbour'/></class>");
    dir.Write("classes/farm.sc.xml", "<class id='GFarm' cpp_class='CZNBuilding'/>");
    ASSERT_EQ(registry.Load("classes"), nullptr);
    ASSERT_EQ(registry.LinkParents(), nullptr);
    savedRegistry = g_scRegistry;
    g_scRegistry = &registry;
    // Land two cells north of the spot, water three cells south of it.
    shoreFacingSouth.pointCount = 3;
    shoreFacingSouth.points[0] = TZNEntityPoint{0, 192, 5};
    shoreFacingSouth.points[1] = TZNEntityPoint{0, -128, 6};
    shoreFacingSouth.points[2] = TZNEntityPoint{5000, 5000, 2};  // other types are ignored
    for (const char* name : {"GaulShipyard", "GaulAlpha", "RomanShipyard", "XShipyard"})
      registry.FindClass(name)->SetEntity(&shoreFacingSouth);
    registry.FindClass("GaulAlpha")->SetEntity(&never);
    never.pointCount = 1;
    never.points[0] = TZNEntityPoint{0, 100000, 5};
    g_placed.clear();
  }
  void TearDown() override {
    state.reset();
    g_scRegistry = savedRegistry;
    RandomMapTest::TearDown();
  }
  void Draw(const std::vector<std::string>& rows, int size = 4096) {
    map = NewMap(static_cast<uint32_t>(size), static_cast<uint32_t>(size));
    settings = Settings(size, 2);
    state = std::make_unique<TemplateReader>(map, &settings, &rng);
    state->TerrainKeys.minLakeIslandArea = 24;
    state->TerrainKeys.shipyardMinDistSame = 24;
    state->TerrainKeys.shipyardMinDistDiff = 16;
    state->ShipyardPlacer = RecordPlacement;
    ZNGrid64x4& types = map->terrain->types;
    for (uint32_t y = 0; y < types.CellsY(); ++y)
      for (uint32_t x = 0; x < types.CellsX(); ++x) {
        const size_t r = y / 4, c = x / 4;
        const bool water = r < rows.size() && c < rows[r].size() && rows[r][c] == '~';
        types.Set(x, y, water ? static_cast<uint32_t>(kTerrainDeepWater) : 0u);
      }
  }
  uint16_t Label(int x, int y) { return state->RegionGrid[static_cast<size_t>(y) * state->RegionW + x]; }
  static bool IsWater(uint16_t v) { return v >= kWaterRegionFirst && v < kLandRegionFirst; }
  static bool IsLand(uint16_t v) { return v >= kLandRegionFirst && v < kShoreFirst; }
  static bool IsShore(uint16_t v) { return v >= kShoreFirst; }

  CZNSCRegistry registry;
  CZNSCRegistry* savedRegistry = nullptr;
  CZNEntity shoreFacingSouth, never;
  CZNMap* map = nullptr;
  TZNRandomMapSettings settings;
  std::unique_ptr<TemplateReader> state;
};

const std::vector<std::string> kTwoLakes = {
    "................", "................", "................", "................",
    ".....~~~~.......", ".....~~~~.......", ".....~~~~.......", ".....~~~~.......",
    "................", "..........~.....", "................", "................",
    "................", "................", "................", "................"};

TEST_F(ShipyardsTest, ClassesComeFromBaseShipyardByTheirFirstLetter) {
  Draw(kTwoLakes);
  CollectShipyardClasses(state.get());
  ASSERT_EQ(state->GaulShipyards.size(), 2u);
  EXPECT_EQ(state->GaulShipyards[0]->GetId(), "GaulAlpha");
  EXPECT_EQ(state->GaulShipyards[1]->GetId(), "GaulShipyard");
  ASSERT_EQ(state->RomeShipyards.size(), 1u);
  EXPECT_EQ(state->RomeShipyards[0]->GetId(), "RomanShipyard");
}

TEST_F(ShipyardsTest, ASmallLakeIsLandAndGetsNoShore) {
  Draw(kTwoLakes);
  ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
  EXPECT_TRUE(IsLand(Label(42, 38)));  // inside the small lake
  EXPECT_TRUE(IsWater(Label(26, 24)));
  ASSERT_FALSE(g_placed.empty());
  for (const RmShipyardPlacement& p : state->PlacedShipyards) {
    EXPECT_EQ(p.row, 15);  // the land row above the big lake
    EXPECT_EQ(p.waterRegion, Label(26, 24));
    EXPECT_EQ(p.className, "RomanShipyard");  // the area's race first
  }
  EXPECT_EQ(g_placed[0].name, "RomanShipyard harbour");
  EXPECT_EQ(g_placed[0].player, 16);
  EXPECT_EQ(g_placed[0].y, 15 * 64);
}

TEST_F(ShipyardsTest, ASmallIslandIsPartOfTheSea) {
  std::vector<std::string> rows(16, std::string(16, '~'));
  for (int r = 4; r < 10; ++r) rows[static_cast<size_t>(r)] = "~~~~......~~~~~~";
  rows[12][12] = '.';
  Draw(rows);
  ASSERT_TRUE(LabelRegions(state.get()));
  EXPECT_TRUE(IsWater(Label(49, 49)));
  EXPECT_NE(Label(49, 49), Label(0, 0));  // a region of its own, but of water
  const auto shores = CollectShores(state.get());
  ASSERT_EQ(shores.size(), 1u);
}

TEST_F(ShipyardsTest, ACellWithWaterRightAndBelowJoinsOneShore) {
  std::vector<std::string> rows(16, std::string(16, '~'));
  for (int r = 0; r < 8; ++r) rows[static_cast<size_t>(r)] = "........~~~~~~~~";
  Draw(rows);
  ASSERT_TRUE(LabelRegions(state.get()));
  const auto shores = CollectShores(state.get());
  ASSERT_EQ(shores.size(), 1u);
  EXPECT_EQ(shores.begin()->second.size(), 32u + 32u - 1u);
  int corner = 0;
  for (const RmPoint& p : shores.begin()->second) corner += p.x == 31 && p.y == 31;
  EXPECT_EQ(corner, 1);
}

TEST_F(ShipyardsTest, NoShipyardWithin768OfTheEdge) {
  Draw(kTwoLakes);
  ASSERT_TRUE(LabelRegions(state.get()));
  CollectShipyardClasses(state.get());
  CZNEntity anywhere;  // no water or land points: fits wherever it may stand
  registry.FindClass("RomanShipyard")->SetEntity(&anywhere);
  const struct {
    int column, row;
    bool found;
  } cases[] = {{11, 30, false}, {12, 30, true}, {51, 30, true}, {52, 30, false},
               {30, 11, false}, {30, 12, true}, {30, 51, true}, {30, 52, false}, {-1, -1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(FindShipyardClass(state.get(), c.column, c.row) != nullptr, c.found) << c.column << "," << c.row;
}

TEST_F(ShipyardsTest, OnlyTheGaulOneFitsARomeArea) {
  registry.FindClass("RomanShipyard")->SetEntity(&never);
  Draw(kTwoLakes);
  ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
  ASSERT_FALSE(state->PlacedShipyards.empty());
  for (const RmShipyardPlacement& p : state->PlacedShipyards) EXPECT_EQ(p.className, "GaulShipyard");
}

TEST_F(ShipyardsTest, FitsNeedsAnEntityAndPointsOnTheGrid) {
  Draw(kTwoLakes);
  ASSERT_TRUE(LabelRegions(state.get()));
  CZNScriptClass* cls = registry.FindClass("RomanShipyard");
  EXPECT_TRUE(ShipyardFitsAt(state.get(), cls, 26 * 64, 15 * 64));
  EXPECT_FALSE(ShipyardFitsAt(state.get(), cls, 26 * 64, 12 * 64));  // its water point on the shore row
  EXPECT_FALSE(ShipyardFitsAt(state.get(), cls, 26 * 64, 24 * 64));  // its land point in the lake
  EXPECT_FALSE(ShipyardFitsAt(state.get(), cls, 26 * 64, -1000));
  EXPECT_FALSE(ShipyardFitsAt(state.get(), cls, 26 * 64, 4090));
  CZNEntity offGrid;
  offGrid.pointCount = 1;
  offGrid.points[0] = TZNEntityPoint{-64 * 30, 0, 6};
  cls->SetEntity(&offGrid);
  EXPECT_FALSE(ShipyardFitsAt(state.get(), cls, 5 * 64, 5 * 64));
  EXPECT_TRUE(ShipyardFitsAt(state.get(), cls, 40 * 64, 5 * 64));
  cls->SetEntity(nullptr);
  cls->ResetEntity();
}

TEST_F(ShipyardsTest, ShipyardsOnOneShoreKeepTheirDistance) {
  std::vector<std::string> rows(16, std::string(16, '~'));
  for (int r = 0; r < 8; ++r) rows[static_cast<size_t>(r)] = std::string(16, '.');
  for (int same : {24, 8, 0}) {
    g_placed.clear();
    Draw(rows);
    state->TerrainKeys.shipyardMinDistSame = same;
    ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
    const auto& placed = state->PlacedShipyards;
    ASSERT_GE(placed.size(), 2u) << same;
    for (size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].row, 31);
      for (size_t j = 0; j < i; ++j)
        EXPECT_GE(std::abs(placed[i].column - placed[j].column), same * 3 / 4) << same;
    }
    if (same == 0) {
      EXPECT_EQ(placed.size(), 40u);  // every spot from column 12 to 51
    }
  }
}

// A map with open sea along its southern edge and a lake inland whose shore
// is the longer: ships of a shipyard on the lake would never reach the sea,
// so every shipyard stands on the sea's shore.
TEST_F(ShipyardsTest, WithOpenSeaNoShipyardStandsOnALake) {
  std::vector<std::string> rows(16, std::string(16, '.'));
  for (int r = 3; r < 7; ++r) rows[static_cast<size_t>(r)] = "...~~~~~~~~~~...";
  for (int r = 12; r < 16; ++r) rows[static_cast<size_t>(r)] = std::string(16, '~');
  Draw(rows);
  ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
  const uint16_t sea = Label(30, 60), lake = Label(30, 20);
  ASSERT_TRUE(IsWater(sea));
  ASSERT_TRUE(IsWater(lake));
  ASSERT_NE(sea, lake);
  ASSERT_FALSE(state->PlacedShipyards.empty());
  for (const RmShipyardPlacement& p : state->PlacedShipyards) {
    EXPECT_EQ(p.waterRegion, sea) << p.column << "," << p.row;
    EXPECT_EQ(p.row, 47) << p.column;
  }
  // The fit itself asks for the sea: the spot above the lake fits no more.
  CollectShipyardClasses(state.get());
  EXPECT_FALSE(ShipyardFitsAt(state.get(), registry.FindClass("RomanShipyard"), 30 * 64, 9 * 64));
  EXPECT_TRUE(ShipyardFitsAt(state.get(), registry.FindClass("RomanShipyard"), 30 * 64, 47 * 64));
}

// A strait two cells wide joins the sea at both edges: a shipyard's water
// point fits on it, but a launch (a tile of deep water and its glide 100
// units south, both clear of the shore's edge) finds no room, so none is
// placed there; at three cells it is.
TEST_F(ShipyardsTest, AStraitTooNarrowToLaunchInGetsNoShipyard) {
  CZNEntity nearWater;
  nearWater.pointCount = 2;
  nearWater.points[0] = TZNEntityPoint{0, 64, 5};
  nearWater.points[1] = TZNEntityPoint{0, -128, 6};
  for (const char* name : {"GaulShipyard", "RomanShipyard"}) registry.FindClass(name)->SetEntity(&nearWater);
  for (int wide : {2, 3}) {
    g_placed.clear();
    Draw({});
    for (uint32_t y = 30; y < 30u + static_cast<uint32_t>(wide); ++y)
      for (uint32_t x = 0; x < 64; ++x) map->terrain->types.Set(x, y, kTerrainDeepWater);
    ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
    if (wide == 2) {
      EXPECT_TRUE(state->PlacedShipyards.empty()) << state->PlacedShipyards.front().row;
      continue;
    }
    ASSERT_FALSE(state->PlacedShipyards.empty());
    for (const RmShipyardPlacement& p : state->PlacedShipyards) EXPECT_EQ(p.row, 29) << p.column;
  }
  for (const char* name : {"GaulShipyard", "RomanShipyard"}) registry.FindClass(name)->SetEntity(&shoreFacingSouth);
}

// The mainland holds a stronghold and runs to the east edge in a strip
// that parts two seas, both open at the map's edges: sea A to the south,
// sea B to the north with two islands in it, I (the longer shore) and a
// smaller one, P. Shipyards face south (land two cells north, water three
// south): they fit on the strip's south shore (sea A) and on the islands'
// (sea B), not on the mainland's shore of sea B. No soldier walks to an
// island, so a shipyard there can be taken only by a ship of sea B from a
// shipyard on a stronghold's ground: with the only stronghold on the
// mainland none is placed on sea B. With a second stronghold on P (each
// start on its own island) P's shipyard sails sea B, and I's, placed
// before it, stays.
TEST_F(ShipyardsTest, AShipyardNoStrongholdWalksToSharesItsSeaWithOneItDoes) {
  const struct {
    bool strongholdOnP;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    std::vector<std::string> rows(16, "........~~~~~~~~");
    rows[1] = rows[2] = "........~~~..~~~";
    rows[3] = "........~.~..~~~";
    rows[4] = "........~.~~~~~~";
    rows[7] = rows[8] = std::string(16, '.');
    g_placed.clear();
    Draw(rows);
    state->TerrainKeys.shipyardMinDistDiff = 4;
    state->RaceSlots[0].player = 0;
    state->RaceSlots[0].townX = 10 * 64;
    state->RaceSlots[0].townY = 40 * 64;
    if (c.strongholdOnP) {
      state->RaceSlots[1].player = 1;
      state->RaceSlots[1].townX = 37 * 64;
      state->RaceSlots[1].townY = 14 * 64;
    }
    ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
    int onA = 0, firstI = -1, firstP = -1;
    for (size_t i = 0; i < state->PlacedShipyards.size(); ++i) {
      const RmShipyardPlacement& p = state->PlacedShipyards[i];
      if (p.row == 35) ++onA;
      else if (p.column >= 44 && p.row <= 15) firstI = firstI < 0 ? static_cast<int>(i) : firstI;
      else if (p.column >= 36 && p.column <= 39 && p.row <= 19) firstP = firstP < 0 ? static_cast<int>(i) : firstP;
      else ADD_FAILURE() << c.strongholdOnP << ": a shipyard at " << p.column << "," << p.row;
    }
    EXPECT_GE(onA, 1) << c.strongholdOnP;
    EXPECT_EQ(firstI >= 0, c.strongholdOnP) << "a shipyard on I; stronghold on P " << c.strongholdOnP;
    EXPECT_EQ(firstP >= 0, c.strongholdOnP) << "a shipyard on P; stronghold on P " << c.strongholdOnP;
    if (c.strongholdOnP) {
      EXPECT_LT(firstI, firstP);
    }
    EXPECT_EQ(g_placed.size(), state->PlacedShipyards.size());
  }
}

TEST_F(ShipyardsTest, TheLongestShoreGoesFirst) {
  std::vector<std::string> rows(16, std::string(16, '.'));
  rows[4] = "....~~.........";
  rows[5] = "....~~.........";
  rows[9] = "......~~~~~~~...";
  rows[10] = "......~~~~~~~...";
  Draw(rows);
  ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
  ASSERT_GE(state->PlacedShipyards.size(), 2u);
  EXPECT_EQ(state->PlacedShipyards[0].waterRegion, Label(30, 38));
  EXPECT_NE(state->PlacedShipyards.back().waterRegion, Label(30, 38));
}

TEST_F(ShipyardsTest, TooManyRegionsPlaceNothing) {
  Draw({}, 16384);
  ZNGrid64x4& types = map->terrain->types;
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) types.Set(x, y, (x + y) % 2 ? static_cast<uint32_t>(kTerrainDeepWater) : 0u);
  state->TerrainKeys.minLakeIslandArea = 1;
  EXPECT_FALSE(LabelRegions(state.get()));
  ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
  EXPECT_TRUE(g_placed.empty());
  // Relabelled small regions count against the other kind's labels too.
  state->TerrainKeys.minLakeIslandArea = 2;
  EXPECT_FALSE(LabelRegions(state.get()));
}

TEST_F(ShipyardsTest, AMapWithoutWaterPlacesNone) {
  Draw({});
  ASSERT_EQ(PlaceShipyards(state.get()), nullptr);
  EXPECT_TRUE(g_placed.empty());
  EXPECT_TRUE(CollectShores(state.get()).empty());
}

TEST(PointDistance, IsTheFlooredLength) {
  const struct {
    RmPoint p;
    int32_t x, y, d;
  } cases[] = {{{0, 0}, 3, 4, 5}, {{10, 10}, 10, 10, 0}, {{0, 0}, 1, 1, 1}, {{-5, 0}, 5, 0, 10},
               {{INT32_MIN, 0}, INT32_MAX, 0, INT32_MAX}, {{0, INT32_MIN}, 0, INT32_MAX, INT32_MAX}};
  for (const auto& c : cases) EXPECT_EQ(PointDistance(c.p, c.x, c.y), c.d) << c.x;
}

}  // namespace
