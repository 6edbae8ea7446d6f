// Fixture of the map tool tests: the object tests' game and 4096 x 4096 map
// with a small family of classes (units, buildings, town halls, houses,
// towers, walls, gates, caves, shipyards), each with an in-memory entity
// without footprint, and helpers that found settlements.
#pragma once

#include <memory>
#include <vector>

#include "game/map/terrain.h"
#include "game/objects/building.h"
#include "game/objects/building_kinds.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"

namespace toolstest {

// Base for tests that place objects. Classes hold plain pointers to the entities owned here, so
// the entities must outlive every use through a class; SetUp and TearDown are ordered for that.
class ToolsTest : public objects_test::ObjectsTest {
 protected:
  // The base set-up comes first because Class() needs the script classes to be loaded. Classes
  // outside the list, such as the bases Tower and Wall, get no entity from here.
  void SetUp() override {
    ObjectsTest::SetUp();
    for (const char* c : {"Soldier", "Boat", "GaulTownHall", "GaulHouse", "GTower01", "GTower02", "GWall1",
                          "GGate1", "Cave", "Shipyard", "Rock", "Inn", "Hut", "Archer", "Worker", "RTower02", "GWall2"}) {
      auto e = std::make_unique<CZNEntity>();
      // The class receives a borrowed pointer. If a name is unknown, the entity is still stored
      // and simply stays unused.
      if (CZNScriptClass* cls = Class(c)) cls->SetEntity(e.get());
      entities.push_back(std::move(e));
    }
  }
  void TearDown() override {
    // Every class drops its entity pointer first, and the entities are freed last, after the base
    // teardown, so no class is left with a pointer to freed memory.
    for (const auto& [name, cls] : g_scRegistry->Classes()) cls->ResetEntity();
    ObjectsTest::TearDown();
    entities.clear();
  }
  // A derived fixture that adds classes calls this version first, then writes its own files next
  // to these.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // Pairs of file name part and class text. GTower01, GTower02, GWall1, GWall2 and GGate1 share
    // the set "Wooden palisade"; RTower02 alone is in "Stone wall", so tests can tell whether a
    // tool keeps to its set. Tower, Wall and Gate exist as bases because the wall tool sorts
    // pieces by descent from them.
    const char* classes[][2] = {
        {"object", "<class id='Object' parent='Dummy' cpp_class='CZNScriptObj'/>"},
        {"unit", "<class id='Unit' parent='Object' cpp_class='CZNUnit'/>"},
        {"soldier", "<class id='Soldier' parent='Unit' cpp_class='CZNUnit'><properties radius='16' can_be_cloned='1'/></class>"},
        {"boat", "<class id='Boat' parent='Unit' cpp_class='CZNUnit'><properties water_unit='1'/></class>"},
        {"building", "<class id='Building' parent='Object' cpp_class='CZNBuilding'/>"},
        {"hall", "<class id='GaulTownHall' parent='Building' cpp_class='CZNTownHall'>"
                 "<properties radius='70' is_central_building='1' house_pop_bonus='0'/></class>"},
        {"house", "<class id='GaulHouse' parent='Building' cpp_class='CZNBuilding'>"
                  "<properties radius='34' can_be_cloned='1' house_pop_bonus='5'/></class>"},
        {"tower", "<class id='Tower' parent='Building' cpp_class='CZNBuilding'/>"},
        {"gtower1", "<class id='GTower01' parent='Tower' cpp_class='CZNBuilding'><properties radius='34'"
                    " wall_set='Wooden palisade'/></class>"},
        {"gtower2", "<class id='GTower02' parent='Tower' cpp_class='CZNBuilding'><properties radius='34'"
                    " wall_set='Wooden palisade'/></class>"},
        {"wall", "<class id='Wall' parent='Building' cpp_class='CZNBuilding'/>"},
        {"gwall", "<class id='GWall1' parent='Wall' cpp_class='CZNBuilding'><properties wall_set='Wooden palisade'/></class>"},
 {"gwall2", "<class id='GWall2' parent='Wall' cpp_class='CZNBuilding'><properties wall_set='Wooden palisade'/></class>"},
        {"gate", "<class id='Gate' parent='Building' cpp_class='CZNBuilding'/>"},
        {"ggate", "<class id='GGate1' parent='Gate' cpp_class='CZNBuilding'><properties wall_set='Wooden palisade'/></class>"},
        {"teleport", "<class id='Teleport' parent='Building' cpp_class='CZNTeleport'/>"},
        {"cave", "<class id='Cave' parent='Teleport' cpp_class='CZNTeleport'><properties is_central_building='1'"
                 " radius='40'/></class>"},
        {"baseshipyard", "<class id='BaseShipyard' parent='Building' cpp_class='CZNBuilding'/>"},
        {"shipyard", "<class id='Shipyard' parent='BaseShipyard' cpp_class='CZNBuilding'><properties radius='40'/></class>"},
        {"rock", "<class id='Rock' parent='Object' cpp_class='CZNMapObj'/>"},
        {"rtower2", "<class id='RTower02' parent='Tower' cpp_class='CZNBuilding'><properties radius='34'"
                    " wall_set='Stone wall'/></class>"},
        {"archer", "<class id='Archer' parent='Soldier' cpp_class='CZNUnit'><properties radius='16'/></class>"},
        {"worker", "<class id='Worker' parent='Unit' cpp_class='CZNUnit'><properties radius='16'/></class>"},
        {"inn", "<class id='Inn' parent='Building' cpp_class='CZNTownHall'><properties radius='40'"
                " is_central_building='1' is_single_building='1'/></class>"},
        {"hut", "<class id='Hut' parent='Building' cpp_class='CZNBuilding'><properties radius='34'"
                " importsettlement='village'/></class>"},
    };
    // The pair "gwall" becomes classes/t_gwall.sc.xml, so a new entry needs a first part not used
    // by another one or it overwrites that file.
    for (const auto& c : classes) dir.Write((std::string("classes/t_") + c[0] + ".sc.xml").c_str(), c[1]);
  }
  // Every terrain cell of the map set to one type.
  void FillTerrain(uint32_t type) {
    // Writes the grid directly, cell by cell, without going through a tool. Coordinates here are
    // cell indices, not map units.
    for (uint32_t y = 0; y < map->terrain->types.CellsY(); ++y)
      for (uint32_t x = 0; x < map->terrain->types.CellsX(); ++x) map->terrain->types.Set(x, y, type);
  }
  // The player is set before the position, so the object already has its owner when it is put on
  // the map. An unknown class is reported and gives null; EXPECT is used because a fatal assertion
  // cannot appear in a function that returns a value.
  CZNScriptObj* Put(const char* cls, int32_t x, int32_t y, int32_t player = 0) {
    CZNScriptObj* o = New(cls);
    EXPECT_NE(o, nullptr) << cls;
    if (!o) return nullptr;
    o->SetPlayer(player);
    o->SetPos(TPoint{x, y}, true, true);
    return o;
  }
  // A central building of the class at (x, y) in a new settlement of the
  // player.
  CZNBuilding* Found(const char* cls, int32_t x, int32_t y, int32_t player) {
    // Null when the class is not a building; in that case no settlement is made.
    auto* b = KindOf<CZNBuilding>(Put(cls, x, y, player));
    if (!b) return nullptr;
    // A free index makes the GetSettlement call below set up a new settlement instead of finding
    // an existing one. The building then joins by that id.
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    map->GetSettlement(id, player, Class(cls), -1, -1, -1, -1, -1, -1, -1, "");
    b->AddToSettlement(id);
    return b;
  }
  // A building joined to the settlement of `town`.
  CZNBuilding* Join(const char* cls, int32_t x, int32_t y, CZNBuilding* town) {
    // The new building takes the town's player. The town must not be null; if it has no
    // settlement, the building is returned without joining one.
    auto* b = KindOf<CZNBuilding>(Put(cls, x, y, town->GetPlayerNumber()));
    if (b && town->GetSettlement()) b->AddToSettlement(town->GetSettlement()->id);
    return b;
  }
  // Owns the entities for the length of one test.
  std::vector<std::unique_ptr<CZNEntity>> entities;
};

}  // namespace toolstest
