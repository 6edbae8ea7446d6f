// Zones around settlements on drawn grids: the settlement table, the cell
// under each central building, a central building without land, shipyard
// areas (the sea of an inland shipyard, of its water exit point, none
// without sea), the game's zone lookups, and a saved and loaded build.
#include <gtest/gtest.h>

#include "ai/ai_records_test_support.h"
#include "ai/global_ai.h"
#include "ai/lsa_test_support.h"
#include "ai/squad_list.h"
#include "ai/zone_invariants.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"
#include "game/shell/ai_hooks.h"

namespace {

using lsa_test::TestGrids;

class ZoneSettlementsTest : public objects_test::ObjectsTest {
 protected:
  void TearDown() override {
    delete g_globalAI;
    g_globalAI = nullptr;
    FreeAllSquadLists();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    const char* central = "' cpp_class='CZNBuilding'><properties is_central_building='1'/></class>";
    const char* rows[][2] = {{"BaseTownhall", "Dummy"}, {"BaseVillage", "Dummy"}, {"BaseShipyard", "Dummy"},
                             {"Hut", "Dummy"},          {"Hall", "BaseTownhall"}, {"Village", "BaseVillage"},
                             {"Dock", "BaseShipyard"}};
    for (const auto& r : rows)
      dir.Write(std::string("classes/") + r[0] + ".sc.xml",
                std::string("<class id='") + r[0] + "' parent='" + r[1] + central);
    dir.Write("classes/tower.sc.xml", "<class id='Tower' parent='Dummy' cpp_class='CZNBuilding'/>");
    dir.Write("classes/house.sc.xml", "<class id='House' parent='Dummy' cpp_class='CZNBuilding'/>");
  }
  CZNSettlement* Settle(int32_t id, int32_t player, const char* cls, TPoint p) {
    CZNSettlement* s = map->GetSettlement(id, player, Class(cls));
    EXPECT_NE(s, nullptr) << cls;
    s->KillAllThreads();
    Add(s, cls, p);
    return s;
  }
  CZNBuilding* Add(CZNSettlement* s, const char* cls, TPoint p) {
    auto* b = KindOf<CZNBuilding>(New(cls));
    EXPECT_NE(b, nullptr) << cls;
    b->SetPos(p, true, true);
    b->SetPlayer(s->GetPlayerNumber());
    b->pointsready = 1;  // no exit points: the building's own cell starts the seed search
    s->AddBuilding(b->handle);
    return b;
  }
  void BuildOn(const TestGrids& g) {
    delete g_globalAI;
    g_globalAI = new CZNGlobalAI;
    g_globalAI->BuildLSAs(g.Input(), map->settlements);
    const std::string problem = CheckZoneInvariants(*g_globalAI, static_cast<uint32_t>(map->settlements.size()));
    EXPECT_TRUE(problem.empty()) << problem;
  }
};

TEST_F(ZoneSettlementsTest, EachCentralBuildingNamesItsZone) {
  TestGrids g(4096, 4096);
  CZNSettlement* a = Settle(0, 1, "Hall", TPoint{1000, 1000});
  Add(a, "House", TPoint{1400, 1000});
  Add(a, "Tower", TPoint{1000, 1500});
  CZNSettlement* b = Settle(1, 2, "Village", TPoint{3000, 3000});
  CZNSettlement* hut = Settle(2, 3, "Hut", TPoint{3000, 600});  // not a known central class
  BuildOn(g);
  CZNGlobalAI& ai = *g_globalAI;
  for (const CZNSettlement* s : {a, b}) {
    SCOPED_TRACE(s->id);
    const uint16_t z = ai.GetSettlementGAIKA(s);
    ASSERT_NE(z, 0);
    EXPECT_EQ(ai.setgaika[s->id], z);
    EXPECT_EQ(ai.GAIKAs[z]->settlement, s->id);
    const TPoint p = s->GetPos();
    EXPECT_EQ(ai.GetGAIKAAt(p.x, p.y), z);
    EXPECT_EQ(ai.GAIKAs[z]->ptm.x, (p.x >> 7) * 128 + 64);
    EXPECT_EQ(GetGAIKASettlementIndexAt(p.x, p.y), s->id);
    EXPECT_EQ(GetObjectGAIKASettlementIndex(s->GetCentralBuilding()), s->id);
  }
  EXPECT_EQ(ai.GetSettlementGAIKA(hut), 0);
  EXPECT_EQ(GetGAIKASettlementIndexAt(3000, 600), -1);
  // The house and tower cells joined their settlement's zone.
  EXPECT_EQ(ai.GetGAIKAAt(1400, 1000), ai.GetSettlementGAIKA(a));
  EXPECT_EQ(ai.GetGAIKAAt(1000, 1500), ai.GetSettlementGAIKA(a));
  EXPECT_EQ(GetGAIKASettlementIndexAt(-1, -1), -1);
}

TEST_F(ZoneSettlementsTest, TheGameReachesTheLookupsThroughItsHooks) {
  TestGrids g(4096, 4096);
  CZNSettlement* a = Settle(0, 1, "Hall", TPoint{1000, 1000});
  AIHooks& h = GetAIHooks();
  const AIHooks saved = h;
  EXPECT_EQ(GetGAIKASettlementAt(1000, 1000), -1);  // no hook: no zone
  h.getGAIKASettlementAt = GetGAIKASettlementIndexAt;
  h.getObjectGAIKASettlement = GetObjectGAIKASettlementIndex;
  EXPECT_EQ(GetGAIKASettlementAt(1000, 1000), -1);  // no global AI
  BuildOn(g);
  EXPECT_EQ(GetGAIKASettlementAt(1000, 1000), a->id);
  EXPECT_EQ(GetObjectGAIKASettlement(a->GetCentralBuilding()), a->id);
  EXPECT_EQ(GetObjectGAIKASettlement(nullptr), -1);
  h = saved;
}

// Settlement 1's tower stands on settlement 0's central cell and wins it on
// equal weight (the later seed): settlement 0's fill takes nothing, yet the
// cell under its central building stays its zone (coverage 1), also after
// settlement 1's fill passed by.
TEST_F(ZoneSettlementsTest, TheCellUnderACentralBuildingStaysItsSettlements) {
  TestGrids g(4096, 4096);
  CZNSettlement* a = Settle(0, 1, "Hall", TPoint{10 * 128 + 64, 10 * 128 + 64});
  CZNSettlement* b = Settle(1, 2, "Hall", TPoint{14 * 128 + 64, 10 * 128 + 64});
  Add(b, "Tower", TPoint{10 * 128 + 64, 10 * 128 + 64});
  BuildOn(g);
  const uint16_t za = g_globalAI->GetSettlementGAIKA(a), zb = g_globalAI->GetSettlementGAIKA(b);
  ASSERT_NE(za, 0);
  ASSERT_NE(zb, 0);
  EXPECT_NE(za, zb);
  EXPECT_EQ(g_globalAI->GetGAIKAAt(10 * 128, 10 * 128), za);
  EXPECT_EQ(g_globalAI->GAIKAs[za]->coverage, 1);
  EXPECT_EQ(g_globalAI->GetGAIKAAt(14 * 128, 10 * 128), zb);
  EXPECT_EQ(g_globalAI->GetGAIKAAt(11 * 128, 10 * 128), zb);
}

TEST_F(ZoneSettlementsTest, ACentralBuildingWithoutLandGetsNoZone) {
  TestGrids g(4096, 4096);
  g.Block(0, 0, 1024, 1024);  // slot cells 0..7 blocked: no area there
  CZNSettlement* a = Settle(0, 1, "Hall", TPoint{300, 300});
  Add(a, "House", TPoint{1500, 300});
  BuildOn(g);
  EXPECT_EQ(g_globalAI->setgaika[0], 0);
  // The house's cells are free zones.
  const uint16_t z = g_globalAI->GetGAIKAAt(1500, 300);
  ASSERT_NE(z, 0);
  EXPECT_EQ(g_globalAI->GAIKAs[z]->settlement, -1);
  EXPECT_EQ(g_globalAI->GetGAIKAAt(300, 300), 0);
}

// On the two-island map a shipyard on island A: its land area is its zone's,
// its water area the sea the ring search finds from its exit point.
TEST_F(ZoneSettlementsTest, ShipyardAreas) {
  TestGrids g(4096, 4096);
  lsa_test::DrawTwoIslands(&g);
  CZNSettlement* s = Settle(0, 1, "Dock", TPoint{4 * 128 + 100, 7 * 128});
  CZNBuilding* dock = s->GetCentralBuilding();
  dock->exitLand.AddPoint(4 * 128 + 20, 7 * 128);
  CZNSettlement* bare = Settle(1, 1, "Dock", TPoint{22 * 128, 22 * 128});
  BuildOn(g);
  EXPECT_EQ(dock->lsaGround, 2);
  EXPECT_EQ(dock->lsaWater, 1);
  CZNGlobalAI& ai = *g_globalAI;
  const uint16_t here = ai.GetGAIKAAt(4 * 128 + 20, 7 * 128);
  const uint16_t sea = ai.FindNearbyZoneOfLSAType(4 * 128 + 20, 7 * 128, true, 2);
  EXPECT_EQ(ai.GAIKAs[sea]->LSA, 1);
  EXPECT_EQ(ai.GAIKAs[sea]->settlement, -1);
  // The ring keeps the free sea zone of the largest coverage it meets.
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t k = 0; k <= 2 * r; ++k) {
      const uint16_t z = ai.GetGAIKAAt(4 * 128 + 20 - 128 * r, 7 * 128 - 128 * r + 128 * k);
      if (z && ai.GAIKAs[z]->LSA == 1) {
        EXPECT_LE(ai.GAIKAs[z]->coverage, ai.GAIKAs[sea]->coverage);
      }
    }
  // A point in a wanted zone answers that zone; nothing wanted nearby: the zone at the point.
  EXPECT_EQ(ai.FindNearbyZoneOfLSAType(3 * 128, 7 * 128, true, 2), ai.GetGAIKAAt(3 * 128, 7 * 128));
  EXPECT_EQ(ai.FindNearbyZoneOfLSAType(4 * 128 + 20, 7 * 128, true, 1), here);
  // Without an exit point there is no water area.
  EXPECT_EQ(bare->GetCentralBuilding()->lsaGround, 3);
  EXPECT_EQ(bare->GetCentralBuilding()->lsaWater, 0);
}

// A shipyard whose first exit point lies deep inland, more than the ring
// search's three slot cells from any sea: its water area is still the sea
// its island borders, never the island's own land.
TEST_F(ZoneSettlementsTest, InlandShipyardGetsTheSeaOfItsShore) {
  TestGrids g(4096, 4096);
  lsa_test::DrawTwoIslands(&g);
  CZNSettlement* s = Settle(0, 1, "Dock", TPoint{7 * 128 + 100, 7 * 128 + 64});
  CZNBuilding* dock = s->GetCentralBuilding();
  dock->exitLand.AddPoint(7 * 128 + 64, 7 * 128 + 64);  // island A spans slot cells 4..11
  BuildOn(g);
  CZNGlobalAI& ai = *g_globalAI;
  // The ring search alone finds no sea and answers the land zone there.
  const uint16_t ring = ai.FindNearbyZoneOfLSAType(7 * 128 + 64, 7 * 128 + 64, true, 2);
  ASSERT_NE(ring, 0);
  EXPECT_EQ(ai.GAIKAs[ring]->LSA, 2);
  EXPECT_EQ(dock->lsaGround, 2);
  EXPECT_EQ(dock->lsaWater, 1);
}

// Two seas parted by a wall, joined by one island across it: a shipyard
// whose first exit point lies inland nearer the west sea, with its water
// exit point on the east sea, gets the east sea (where its ships launch);
// the same shipyard without a water exit point gets the nearer west sea.
TEST_F(ZoneSettlementsTest, ShipyardSeaIsTheOneItsShipsLaunchOnto) {
  TestGrids g(4096, 4096);
  g.Water(0, 0, 4096, 4096);
  g.Block(2048, 0, 2048 + 16, 4096);
  // The island: slot cells 10..21 x 8..19, ringed by a blocked band. Both
  // first exit points lie more than three cells inside it, five from the
  // west sea's cells and eight from the east sea's.
  g.Block(10 * 128 - 16, 8 * 128 - 16, 22 * 128 + 16, 20 * 128 + 16);
  g.Open(10 * 128, 8 * 128, 22 * 128, 20 * 128);
  g.Terrain(10 * 128, 8 * 128, 22 * 128, 20 * 128, 1);
  CZNSettlement* a = Settle(0, 1, "Dock", TPoint{14 * 128 + 100, 12 * 128 + 64});
  CZNBuilding* east = a->GetCentralBuilding();
  east->exitLand.AddPoint(14 * 128 + 64, 12 * 128 + 64);
  east->exitWater.AddPoint(22 * 128 + 64, 12 * 128 + 64);
  CZNSettlement* b = Settle(1, 1, "Dock", TPoint{14 * 128 + 100, 15 * 128 + 64});
  CZNBuilding* west = b->GetCentralBuilding();
  west->exitLand.AddPoint(14 * 128 + 64, 15 * 128 + 64);
  BuildOn(g);
  CZNGlobalAI& ai = *g_globalAI;
  const uint16_t westSea = ai.GetLSAAt(5 * 128, 13 * 128), eastSea = ai.GetLSAAt(27 * 128, 13 * 128);
  const uint16_t island = ai.GetLSAAt(14 * 128 + 64, 12 * 128 + 64);
  ASSERT_NE(westSea, 0);
  ASSERT_NE(eastSea, 0);
  ASSERT_NE(westSea, eastSea);
  EXPECT_EQ(ai.GetLSA(westSea)->type, 1);
  EXPECT_EQ(ai.GetLSA(eastSea)->type, 1);
  EXPECT_EQ(ai.GetLSA(island)->type, 2);
  // The ring search finds no sea around either first exit point.
  EXPECT_EQ(ai.GAIKAs[ai.FindNearbyZoneOfLSAType(14 * 128 + 64, 12 * 128 + 64, true, island)]->LSA, island);
  EXPECT_EQ(ai.GAIKAs[ai.FindNearbyZoneOfLSAType(14 * 128 + 64, 15 * 128 + 64, true, island)]->LSA, island);
  EXPECT_EQ(east->lsaGround, island);
  EXPECT_EQ(east->lsaWater, eastSea);
  EXPECT_EQ(west->lsaGround, island);
  EXPECT_EQ(west->lsaWater, westSea);
}

// A shipyard on a map without sea has no water area (0), not its land.
TEST_F(ZoneSettlementsTest, ShipyardWithoutSeaHasNoWaterArea) {
  TestGrids g(4096, 4096);
  CZNSettlement* s = Settle(0, 1, "Dock", TPoint{2000, 2000});
  CZNBuilding* dock = s->GetCentralBuilding();
  dock->exitLand.AddPoint(1936, 2000);
  dock->exitWater.AddPoint(1900, 2100);
  BuildOn(g);
  EXPECT_EQ(dock->lsaGround, 1);
  EXPECT_EQ(dock->lsaWater, 0);
}

TEST_F(ZoneSettlementsTest, SaveAndLoadKeepRecordsBytesAndShipyardAreas) {
  TestGrids g(4096, 4096);
  lsa_test::DrawTwoIslands(&g);
  CZNSettlement* s = Settle(0, 1, "Dock", TPoint{4 * 128 + 100, 7 * 128});
  s->GetCentralBuilding()->exitLand.AddPoint(4 * 128 + 20, 7 * 128);
  BuildOn(g);
  g_globalAI->SetMAIKA(1, 2, 3);
  g_globalAI->SetMAIKA(2, 1, 3);
  const std::string bytes = ai_test::SaveBytes([](CZNPersistStream* st) { g_globalAI->Persist(st); });
  CZNGlobalAI copy;
  const ai_test::LoadResult r = ai_test::LoadBytes(bytes, [&](CZNPersistStream* st) { copy.Persist(st); });
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(copy.GAIKASlots, g_globalAI->GAIKASlots);
  EXPECT_EQ(copy.setgaika, g_globalAI->setgaika);
  ASSERT_EQ(copy.GAIKACount(), g_globalAI->GAIKACount());
  for (uint32_t z = 0; z < copy.GAIKACount(); ++z) {
    EXPECT_EQ(copy.GAIKAs[z]->adj, g_globalAI->GAIKAs[z]->adj);
    EXPECT_EQ(copy.GAIKAs[z]->ptm.x, g_globalAI->GAIKAs[z]->ptm.x);
    EXPECT_EQ(copy.GAIKAs[z]->settlement, g_globalAI->GAIKAs[z]->settlement);
  }
  for (uint32_t a = 0; a < copy.LSACount(); ++a) EXPECT_EQ(copy.LSAs[a]->dists, g_globalAI->LSAs[a]->dists);
  EXPECT_EQ(copy.MAIKAs.front().src, 2);
  EXPECT_EQ(ai_test::SaveBytes([&](CZNPersistStream* st) { copy.Persist(st); }), bytes);
  // The building keeps its areas through its own save.
  CZNBuilding* dock = s->GetCentralBuilding();
  EXPECT_EQ(dock->lsaGround, 2);
  EXPECT_EQ(dock->lsaWater, 1);
}

// Random land, water and blocked blobs with settlements of every kind
// scattered over them (some on blocked or wet ground): the build keeps the
// invariants, and every settlement with a zone names it under its central
// building.
TEST_F(ZoneSettlementsTest, RandomMapsWithSettlementsKeepTheInvariants) {
  uint32_t seed = 99;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  static const char* const kKinds[] = {"Hall", "Village", "Dock", "Hut"};
  for (int32_t round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    TestGrids g(4096, 4096);
    for (int32_t k = 0; k < 25; ++k) {
      const int32_t x = static_cast<int32_t>(next(4096)) & ~63, y = static_cast<int32_t>(next(4096)) & ~63;
      const int32_t x1 = std::min<int32_t>(x + 64 * static_cast<int32_t>(1 + next(20)), 4096);
      const int32_t y1 = std::min<int32_t>(y + 64 * static_cast<int32_t>(1 + next(20)), 4096);
      const uint32_t what = next(3);
      if (what == 0) g.Block(x, y, x1, y1);
      if (what == 1) g.Water(x, y, x1, y1);
      if (what == 2) g.Open(x, y, x1, y1);
    }
    const int32_t count = static_cast<int32_t>(2 + next(8));
    for (int32_t s = 0; s < count; ++s) {
      const TPoint p{static_cast<int32_t>(next(4096)), static_cast<int32_t>(next(4096))};
      CZNSettlement* set = Settle(s, s % 4, kKinds[next(4)], p);
      for (uint32_t n = next(4); n > 0; --n)
        Add(set, next(2) ? "House" : "Tower",
            TPoint{std::min<int32_t>(p.x + static_cast<int32_t>(next(1500)), 4095), p.y});
    }
    BuildOn(g);
    for (int32_t s = 0; s < count; ++s) {
      const CZNSettlement* set = map->settlements[s];
      const uint16_t z = g_globalAI->GetSettlementGAIKA(set);
      if (z) {
        EXPECT_EQ(g_globalAI->GetGAIKAAt(set->GetPos().x, set->GetPos().y), z) << s;
      }
    }
    map->DeleteSettlements();
  }
}

}  // namespace
