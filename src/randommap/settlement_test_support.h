// The fixture of the settlement tests: the object tests' game with a small
// class tree of towns, villages, houses, units, a teleport and a class
// without entity, in-memory entities (buildings stand on a footprint of
// 4 x 4 cells of 32 units), the generator's constants and a writer of the
// settlement template library.
#pragma once

#include <memory>
#include <string>

#include "foundation/hash_ini.h"
#include "foundation/random.h"
#include "game/map/zn_grid.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/shell/setup_records.h"
#include "game/view/entity.h"
#include "persist/object_handles.h"
#include "randommap/random_map_test_support.h"

namespace settlement_test {

// A building entity whose footprint covers map cells (-2 .. 1) x (-2 .. 1)
// of 32 units around the object's point.
inline CZNEntity* MakeBuildingEntity() {
  auto* e = new CZNEntity();
  e->footprint = new ZNGrid<16, 1>(2048, 2048);
  for (uint32_t row = 62; row <= 66; ++row)
    for (uint32_t col = 61; col <= 66; ++col) e->footprint->Set(col, row, 1);
  return e;
}

class SettlementTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    for (int32_t i = 0; i < 16; ++i) game->GetPlayer(i)->SetID(i);
    buildingEntity.reset(MakeBuildingEntity());
    unitEntity = std::make_unique<CZNEntity>();
    for (const char* c : {"GHall", "RHall", "GVillage", "Hut", "Teleport", "Gate2", "Big"}) Class(c)->SetEntity(buildingEntity.get());
    for (const char* c : {"Walker", "Wolf", "Footman"}) Class(c)->SetEntity(unitEntity.get());
    WriteText("const.ini", RandomMapTestConstants());
    g_constIni = new CHashIni(32, 128, nullptr, false);
    ASSERT_EQ(g_constIni->Load("const.ini"), nullptr);
    SetTerrainTestConstants(g_constIni);
    rng.SetSeed(111);
  }
  void TearDown() override {
    delete g_constIni;
    g_constIni = nullptr;
    // Objects made on the map, then the settlements.
    for (uint32_t h = 0; h < kSyncHandleCount; ++h) {
      auto* m = KindOf<CZNMapObj>(GetObjectByHandle(h));
      auto* u = KindOf<CZNUnit>(m);
      if (m && (!u || u->holder == 0xFFFF)) delete m;
    }
    if (CZNMap* current = GetCurrentMap()) current->DeleteSettlements();
    if (GetCurrentMap() != map) {
      delete GetCurrentMap();
      SetCurrentMap(map);
    }
    for (const char* c : {"GHall", "RHall", "GVillage", "Hut", "Teleport", "Gate2", "Big", "Walker", "Wolf", "Footman"})
      Class(c)->ResetEntity();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/townhall.sc.xml",
              "<class id='TownHall' altid='BaseTownhall' parent='Dummy' cpp_class='CZNTownHall'>"
              " <properties maxhealth='200' is_central_building='1' max_population='25' population='15'"
              "  settlement_gold='100' settlement_food='100' settlement_maxgold='500' settlement_maxfood='500'"
              "  selection_radius='40'/></class>");
    dir.Write("classes/ghall.sc.xml", "<class id='GHall' parent='BaseTownhall' cpp_class='CZNTownHall'/>");
    dir.Write("classes/rhall.sc.xml", "<class id='RHall' parent='BaseTownhall' cpp_class='CZNTownHall'/>");
    dir.Write("classes/village.sc.xml",
              "<class id='Village' altid='BaseVillage' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='100' is_central_building='1' population='4' max_population='20'/></class>");
    dir.Write("classes/gvillage.sc.xml", "<class id='GVillage' parent='BaseVillage' cpp_class='CZNBuilding'/>");
    dir.Write("classes/hut.sc.xml",
              "<class id='Hut' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='100' house_pop_bonus='3' radius='60'/></class>");
    dir.Write("classes/teleport.sc.xml",
              "<class id='Teleport' parent='Dummy' cpp_class='CZNTeleport'><properties maxhealth='100'/></class>");
    dir.Write("classes/gate2.sc.xml", "<class id='Gate2' parent='Teleport' cpp_class='CZNTeleport'/>");
    dir.Write("classes/big.sc.xml",
              "<class id='Big' parent='Dummy' cpp_class='CZNBuilding'><properties selection_radius='2100'/></class>");
    dir.Write("classes/wolf.sc.xml", "<class id='Wolf' parent='Animal' cpp_class='CZNUnit'/>");
    dir.Write("classes/footman.sc.xml", "<class id='Footman' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/ghost.sc.xml", "<class id='Ghostly' parent='Dummy' cpp_class='CZNUnit'/>");
  }
  // A new current map of the size (the fixture's map stays for TearDown).
  CZNMap* UseMap(int32_t size) {
    if (GetCurrentMap() != map) delete GetCurrentMap();
    auto* m = new CZNMap(static_cast<uint32_t>(size), static_cast<uint32_t>(size));
    SetCurrentMap(m);
    return m;
  }
  CZNMap* NewMap(uint32_t w, uint32_t h) {
    CZNMap* m = UseMap(static_cast<int32_t>(w));
    (void)h;
    return m;
  }
  // Writes the library "data/random_map.obj.xml" with the settlements.
  void WriteLibrary(const std::string& settlements) {
    FileMakeDir(".", "data");
    WriteText("data/random_map.obj.xml", "<library>" + settlements + "</library>");
  }
  TZNRandomMapSettings Settings(int32_t size, int players) {
    TZNRandomMapSettings s;
    s.templ = "t.rm.xml";
    s.mapsize = size;
    for (int i = 0; i < 8; ++i) {
      s.teams[i] = i < players ? static_cast<int8_t>(i + 1) : -1;
      s.race[i] = i < players ? 0 : 0xFF;
    }
    return s;
  }
  // The map's settlements that exist, in number order.
  std::vector<CZNSettlement*> Settlements() const {
    std::vector<CZNSettlement*> out;
    if (const CZNMap* m = GetCurrentMap())
      for (CZNSettlement* s : m->settlements)
        if (s) out.push_back(s);
    return out;
  }
  std::unique_ptr<CZNEntity> buildingEntity, unitEntity;
  CLcgRandom rng;
};

// A library of one Gaul and one Rome town and village, in the shape of the
// game's own: a hall with a hut and a unit, a village with a unit.
inline std::string TestLibrary() {
  return "<settlement name='Gaul Town A' classoffirstbuilding='GHall' maxpopulation='25'>"
         " <scriptobj class='GHall' x='1000' y='1000'/><scriptobj class='Hut' x='1200' y='1000'/>"
         " <scriptobj class='Footman' x='1100' y='1150'/></settlement>"
         "<settlement name='Rome Town A' classoffirstbuilding='RHall'>"
         " <scriptobj class='RHall' x='3000' y='1000'/><scriptobj class='Hut' x='3200' y='1000'/></settlement>"
         "<settlement name='Gaul Village A' classoffirstbuilding='GVillage'>"
         " <scriptobj class='GVillage' x='1000' y='3000'/><scriptobj class='Footman' x='1100' y='3100'/></settlement>"
         "<settlement name='Rome Village A' classoffirstbuilding='GVillage'>"
         " <scriptobj class='GVillage' x='3000' y='3000'/></settlement>";
}

}  // namespace settlement_test
