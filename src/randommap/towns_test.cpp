/*
 * Runs the town and village placement on small template libraries and checks the slots, the race
 * areas, the influence seeds and the starting stores. The fixture's State builds a reader whose
 * stronghold points are given by the test, so the outcome depends on those points, the library,
 * the constants and the generator's seed. Several tests recompute the placement's rules, and one
 * replays its random draws on a second generator, so a change in the draw order or in the margins
 * shows up here. The last test covers placing single templates by id and by name.
 */
#include "randommap/towns.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "randommap/rm_util.h"
#include "randommap/random_map_phases.h"
#include "randommap/noise_layer.h"
#include "randommap/rnd_map.h"
#include "randommap/settlement_test_support.h"
#include "randommap/template_reader.h"

namespace {

using settlement_test::SettlementTest;

// Fixture holding the settings next to the map and generator it inherits; State joins them into a
// reader.
class TownsTest : public SettlementTest {
 protected:
  // A generator state on a map of the size whose slots stand at the points
  // (slot i at points[i]; race by `races`).
  std::unique_ptr<TemplateReader> State(int32_t size, const std::vector<RmPoint>& points, const char* races) {
    // The map has to exist before the reader is built, as the reader is given GetCurrentMap().
    UseMap(size);
    settings = Settings(size, static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) settings.race[i] = races[i] == 'r' ? 1 : 0;
    // The reader gets the address of the settings member, so a test may still change the settings
    // after State returns, as the slot 2 case below does.
    auto state = std::make_unique<TemplateReader>(GetCurrentMap(), &settings, &rng);
    state->Bitmaps.points[BitmapTemplateSet::kPlayerStronghold] = points;
    state->Bitmaps.chosen.clear();
    // Eight entries are written in any case; -1 past the given points marks those slots as having
    // no stronghold, and the placement skips them.
    for (size_t i = 0; i < 8; ++i) state->Bitmaps.chosen.push_back(i < points.size() ? static_cast<int32_t>(i) : -1);
    return state;
  }
  TZNRandomMapSettings settings;
};

// Covers templates, spacing and margins together, with slot 2 closed by its team of -1 although it
// has a point and a chosen index.
TEST_F(TownsTest, EverySlotGetsATownOfItsRaceAndAVillageOnFreeGround) {
  WriteLibrary(settlement_test::TestLibrary());
  auto state = State(8192, {{2000, 2000}, {6000, 2000}, {2000, 6000}, {6000, 6000}}, "grgr");
  settings.teams[2] = -1;  // slot 2 has no player
  ASSERT_EQ(PlaceTownsAndVillages(state.get()), nullptr);
  const CZNRndMap& lib = *state->RndMap;
  EXPECT_EQ(state->RaceSlots[2].player, -1);
  EXPECT_EQ(state->RaceSlots[2].townTemplate, -1);
  EXPECT_EQ(state->RacePoints[0].size(), 1u) << "slot 2's point is no race point";
  EXPECT_EQ(state->RacePoints[1].size(), 2u);
  const TRect& m = GetCurrentMap()->rect;
  const int32_t margin = 8192 / 16;
  // Repeats the placement's own centring, with half the size rounded down on the left and top, so
  // the limits below are compared on the same box.
  auto box = [&](int32_t index, int32_t x, int32_t y, int32_t grow) {
    const CZNRndMap::SettlementRecord* r = lib.Record(index);
    const int32_t l = x - r->width / 2, t = y - r->height / 2;
    return TRect{l - grow, t - grow, l + r->width + grow, t + r->height + grow};
  };
  for (int32_t j : {0, 1, 3}) {
    const RaceSlot& s = state->RaceSlots[j];
    EXPECT_EQ(s.player, j);
    ASSERT_NE(lib.Record(s.townTemplate), nullptr);
    ASSERT_NE(lib.Record(s.villageTemplate), nullptr);
    const std::string race = settings.race[j] == 1 ? "Rome " : "Gaul ";
    EXPECT_EQ(lib.Record(s.townTemplate)->name, race + "Town A");
    EXPECT_EQ(lib.Record(s.villageTemplate)->name, race + "Village A");
    const double d = std::hypot(s.villageX - s.townX, s.villageY - s.townY);
    // Both offsets are cut to whole units, which can pull the village slightly inside the drawn
    // distance; hence the slack of one.
    EXPECT_GE(d, 1800 - 1);
    const TRect v = box(s.villageTemplate, s.villageX, s.villageY, 0);
    EXPECT_GE(v.left, m.left + margin);
    EXPECT_LE(v.right, m.right - margin);
    EXPECT_GE(v.top, m.top + margin);
    EXPECT_LE(v.bottom, m.bottom - margin);
    for (int32_t k : {0, 1, 3}) {
      if (k == j) continue;
      const RaceSlot& o = state->RaceSlots[k];
      EXPECT_FALSE(box(o.townTemplate, o.townX, o.townY, 256).Intersects(v)) << j << " meets town " << k;
      // Villages are compared with earlier ones alone, as in the search. As the test walks j
      // upwards, each pair is still met once, with the margin on the earlier village.
      if (k < j) {
        EXPECT_FALSE(box(o.villageTemplate, o.villageX, o.villageY, 128).Intersects(v)) << j << " " << k;
      }
    }
  }
  // Influence seeds: each slot's village objects, then its town objects.
  std::vector<RmPoint> seeds;
  CollectSlotBuildingPoints(state.get(), &seeds);
  ASSERT_EQ(seeds.size(), 5u + 3u + 3u);  // Gaul: village 2, town 3; each Rome: village 1, town 2
  // Slot 0's village comes first in the list, so the first seed is that village's position plus
  // the offset of its first object.
  const CZNRndMap::TemplateObject& first = lib.objects[static_cast<size_t>(lib.Record(state->RaceSlots[0].villageTemplate)->firstObject)];
  EXPECT_EQ(seeds[0].x, state->RaceSlots[0].villageX + first.x);
}

TEST_F(TownsTest, TheRingGrowsByOneUnitACandidate) {
  WriteLibrary(settlement_test::TestLibrary());
  // With an added range of 1 the drawn part is 0, which leaves the ring counter as the one source
  // of growth.
  WriteText("const.ini", "[RandomMap]\npxBaseVillageDist=1800\npxVillageDistAdd=1\nTeleportMinDist=40\n");
  ASSERT_EQ(g_constIni->Load("const.ini"), nullptr);
  // A town near the west edge: candidates to the west leave the inner
  // rectangle and are drawn again further out.
  auto state = State(8192, {{1400, 4096}}, "g");
  CLcgRandom replay;
  // The seed has to match the one the fixture's generator starts from, or the replay drifts from
  // the first angle on.
  replay.SetSeed(111);
  ASSERT_EQ(PlaceTownsAndVillages(state.get()), nullptr);
  // Replay the draws: no pick draws (one record each), then one angle a
  // candidate (a range of one value draws nothing).
  const CZNRndMap::SettlementRecord* v = state->RndMap->Record(state->RaceSlots[0].villageTemplate);
  int32_t n = 0, x = 0, y = 0;
  // Here n stands for the ring: candidate 0 lies at 1800, candidate 1 at 1801. Straight west of
  // the town the first would be at 1400 - 1800 = -400, outside the limit of 512.
  for (;; ++n) {
    const int32_t a = replay.Range(0, 627);
    x = 1400 + static_cast<int32_t>((1800 + n) * RmCos(a));
    y = 4096 + static_cast<int32_t>((1800 + n) * RmSin(a));
    // Checking the x limits is enough, because from y 4096 a radius near 1800 reaches about 2296
    // to 5896, well inside 512 to 7679.
    if (x - v->width / 2 >= 512 && x - v->width / 2 + v->width <= 8191 - 512) break;
  }
  EXPECT_EQ(state->RaceSlots[0].villageX, x);
  EXPECT_EQ(state->RaceSlots[0].villageY, y);
  // Equal generator states show that the placement drew nothing beyond the replayed angles.
  EXPECT_EQ(replay.GetState(), rng.GetState());
}

// The two village objects lie 8000 apart while the inner rectangle spans 512 to 7679, so the
// search runs through its whole allowance of candidates and must then return an error instead of
// looping on.
TEST_F(TownsTest, AHopelessVillageSearchEnds) {
  // A village template wider than the inner rectangle fits nowhere.
  WriteLibrary("<settlement name='Gaul Town A'><scriptobj class='GHall' x='1000' y='1000'/></settlement>"
               "<settlement name='Gaul Village A'><scriptobj class='GHall' x='0' y='1000'/>"
               "<scriptobj class='GHall' x='8000' y='1000'/></settlement>");
  auto state = State(8192, {{4096, 4096}}, "g");
  EXPECT_EQ(PlaceTownsAndVillages(state.get()), ERR_WHATAMESS);
}

TEST_F(TownsTest, AMissingVillageDistanceFailsBeforeAnyDraw) {
  WriteText("const.ini", "[RandomMap]\nTeleportMinDist=40\n");
  delete g_constIni;
  // Starting from a new object keeps the keys held by the former one out of this test, so the
  // distance is really absent.
  g_constIni = new CHashIni(32, 128, nullptr, false);
  ASSERT_EQ(g_constIni->Load("const.ini"), nullptr);
  auto state = State(8192, {{4096, 4096}}, "g");
  EXPECT_EQ(state->CheckSettlementConstants(), ERR_NOTFOUND);
}

TEST_F(TownsTest, RaceAreasGoToTheNearerTownAndTiesToRome) {
  auto state = State(8192, {}, "");
  EXPECT_EQ(QueryRaceArea(state.get(), 100, 100), 1) << "no towns: Rome";
  state->RacePoints[0] = {{0, 0}};
  EXPECT_EQ(QueryRaceArea(state.get(), 5000, 5000), 0) << "only Gaul towns";
  state->RacePoints[1] = {{1000, 1}};
  struct Case {
    // With Gaul at (0, 0) and Rome at (1000, 1), the point (500, 0) is 500 from the first and
    // 500.001 from the second, which the integer root makes equal: a tie, so Rome. At (499, 0) it
    // is 499 against 501, so Gaul.
    int32_t x, y, race;
  } cases[] = {{500, 0, 1}, {499, 0, 0}, {600, 0, 1}, {0, 4000, 0}, {1000, 4000, 1}};
  for (const Case& c : cases) EXPECT_EQ(QueryRaceArea(state.get(), c.x, c.y), c.race) << c.x << "," << c.y;
}

// The hall loses half its maximum population and its stores; the village changes its population
// alone, which is why its maximum is saved before the call and compared after it.
TEST_F(TownsTest, NeutralSettlementsStartSmall) {
  auto hall = KindOf<CZNBuilding>(New("GHall"));
  ASSERT_NE(hall, nullptr);
  hall->SetPos(TPoint{1000, 1000}, true, true);
  CZNSettlement* s = map->GetSettlement(CZNSettlement::FirstFreeIndex(map), 14, Class("GHall"));
  hall->AddToSettlement(s->id);
  ASSERT_EQ(s->maxpop, 25);
  AdjustGeneratedSettlement(s);
  EXPECT_EQ(s->maxpop, 12);
  EXPECT_EQ(s->population, 5);
  ASSERT_NE(s->GetWarehouse(), nullptr);
  EXPECT_EQ(s->GetWarehouse()->cur_gold, 0);
  EXPECT_EQ(s->GetWarehouse()->cur_food, 0);

  auto village = KindOf<CZNBuilding>(New("GVillage"));
  village->SetPos(TPoint{2000, 1000}, true, true);
  CZNSettlement* v = map->GetSettlement(CZNSettlement::FirstFreeIndex(map), 14, Class("GVillage"));
  village->AddToSettlement(v->id);
  const int32_t maxpop = v->maxpop;
  AdjustGeneratedSettlement(v);
  EXPECT_EQ(v->population, 10);
  EXPECT_EQ(v->maxpop, maxpop);
  // A null settlement must simply return.
  AdjustGeneratedSettlement(nullptr);
}

}  // namespace

namespace {

TEST_F(TownsTest, TheCommandFileStampsLibraryTemplates) {
  WriteLibrary(settlement_test::TestLibrary());
  auto state = State(8192, {{2000, 2000}}, "g");
  std::unique_ptr<NoiseLayer> layer(NoiseLayer::Create(256));
  // A constant layer keeps the noise from varying between cells.
  for (int32_t i = 0; i < layer->Cells(); ++i) layer->data[i] = 0.5f;
  EXPECT_EQ(TestPlace(state.get(), layer.get(), 0, 0, 4000, 1), nullptr);
  EXPECT_TRUE(Settlements().empty()) << "no position: nothing happens";
  EXPECT_EQ(TestPlace(state.get(), layer.get(), 99, 4000, 4000, 2), nullptr) << "an unknown id stamps record 0";
  ASSERT_EQ(Settlements().size(), 1u);
  // The argument 2 comes out as player number 1, and 16 as 15 further down: the functions count
  // players from one, the settlement from zero.
  EXPECT_EQ(Settlements()[0]->GetPlayerNumber(), 1);
  EXPECT_EQ(Settlements()[0]->buildinglist.Count(), 2);
  // On the finished map: by exact name only.
  state->RndMap->ImportSettlements("data/random_map.obj.xml", "data/none.grid");
  // The start of a name is not enough here, unlike in the slot placement, where "Gaul Town" finds
  // "Gaul Town A".
  EXPECT_EQ(PlaceSettlementByName(state.get(), "Gaul Village", 6000, 6000, 16), ERR_NOTFOUND);
  EXPECT_EQ(PlaceSettlementByName(state.get(), "Gaul Village A", 6000, 6000, 16), nullptr);
  EXPECT_EQ(Settlements().size(), 2u);
  EXPECT_EQ(Settlements()[1]->GetPlayerNumber(), 15);
}

}  // namespace
