// Test helpers of the map objects file: a small factory ("Tree", "Soldier"
// a unit, "Hut" a building with a settlement) and a fixture that installs
// it over the map tests' fixture.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/xml_reader.h"
#include "game/map/map_objects_file.h"
#include "game/map/map_test_support.h"
#include "game/map/xml_out.h"

class FactoryObj : public MapSlotObj {
 public:
  std::string cls;
  int32_t hp = 0;
  // -1 stands for no settlement.
  int32_t settlement = -1;
};

// Classes "Tree", "Soldier" (a unit) and "Hut" (a building with a
// settlement); properties x, y, hp and, for buildings, settlement.
class TestFactory : public MapObjectFactory {
 public:
  MapSlotObj* CreateObject(const char* className) override {
    std::string c = className;
    if (c != "Tree" && c != "Soldier" && c != "Hut") return nullptr;
    auto* o = new FactoryObj;
    o->cls = c;
    // The flag word is written directly because the object stands in no cell yet: there is no
    // union or entry copy to keep equal.
    if (c == "Soldier") o->dwFlags = kMapObjUnit;
    if (c == "Hut") o->dwFlags = kMapObjBuilding;
    return o;
  }
  void LoadProperties(MapSlotObj* object, const XmlElement* e) override {
    auto* o = static_cast<FactoryObj*>(object);
    auto num = [&](const char* n, int32_t d) {
      const char* v = e->FindAttribute(n);
      int32_t out = d;
      if (v) XmlParseInt(v, &out);
      return out;
    };
    o->hp = num("hp", 0);
    o->settlement = num("settlement", -1);
    // Placing comes last and links the object into its cell on the current map. An element without
    // x and y gives (-1, -1), which leaves the object in no cell.
    o->SetPos(num("x", -1), num("y", -1));
  }
  bool KeepObject(MapSlotObj* object) override {
    auto* o = static_cast<FactoryObj*>(object);
    // A Hut stays only when OnSettlement has already seen its id, so the settlement must come
    // earlier in the file.
    return o->cls != "Hut" || settlementIds.count(o->settlement) > 0;
  }
  const char* ClassName(MapSlotObj* object) override {
    auto* o = static_cast<FactoryObj*>(object);
    return o->cls.empty() ? nullptr : o->cls.c_str();
  }
  const char* SaveProperties(MapSlotObj* object, XmlOut* out) override {
    auto* o = static_cast<FactoryObj*>(object);
    // Each attribute starts with its own line break because ExportObject ends "num" without one.
    out->Raw("\r\n").Attr(2, "x", o->x).Raw("\r\n").Attr(2, "y", o->y).Raw("\r\n").Attr(2, "hp", o->hp);
    // Without this attribute the Hut would read back with settlement -1 and KeepObject would
    // refuse it.
    if (o->cls == "Hut") out->Raw("\r\n").Attr(2, "settlement", o->settlement);
    return out->Error();
  }
  // Just compares the name; no object is made.
  bool IsScriptClass(const char* name) override { return CreateObjectName(name); }
  void OnSettlement(const SettlementRecord& r) override {
    // The vector keeps the records in reading order for the export, and the set answers
    // KeepObject. A test that starts afresh with the same factory must clear both.
    settlements.push_back(r);
    settlementIds.insert(r.id);
  }
  std::vector<SettlementRecord> Settlements() override { return settlements; }
  int32_t SettlementOf(MapSlotObj* object) override { return static_cast<FactoryObj*>(object)->settlement; }

  static bool CreateObjectName(const char* n) {
    std::string c = n;
    return c == "Tree" || c == "Soldier" || c == "Hut";
  }
  std::vector<SettlementRecord> settlements;
  std::set<int32_t> settlementIds;
};

class MapObjects : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    // Installed after the base set-up and taken out before the base tear-down. The factory is a
    // member of the fixture, so the global pointer must not outlive it.
    SetMapObjectFactory(&factory);
  }
  void TearDown() override {
    SetMapObjectFactory(nullptr);
    MapTest::TearDown();
  }
  // Gives "class@x,y" for each object, cell by cell in row order and in list order within a cell.
  // The cast is unchecked, so the map may hold only objects made by the factory when this is
  // called.
  std::vector<std::string> Summary(CZNMap* map) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < map->SlotRows() * 128; ++i) {
      for (MapSlotObj* o = map->slots[i].first; o; o = o->next) {
        auto* f = static_cast<FactoryObj*>(o);
        out.push_back(f->cls + "@" + std::to_string(o->x) + "," + std::to_string(o->y));
      }
    }
    return out;
  }
  TestFactory factory;
};
