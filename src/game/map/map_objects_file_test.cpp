#include "game/map/map_objects_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/xml_reader.h"
#include "game/map/map_test_support.h"
#include "game/map/terrain.h"
#include "game/shell/game_description.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/xml_out.h"

namespace {

class FactoryObj : public MapSlotObj {
 public:
  std::string cls;
  int32_t hp = 0;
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
    o->SetPos(num("x", -1), num("y", -1));
  }
  bool KeepObject(MapSlotObj* object) override {
    auto* o = static_cast<FactoryObj*>(object);
    return o->cls != "Hut" || settlementIds.count(o->settlement) > 0;
  }
  const char* ClassName(MapSlotObj* object) override {
    auto* o = static_cast<FactoryObj*>(object);
    return o->cls.empty() ? nullptr : o->cls.c_str();
  }
  const char* SaveProperties(MapSlotObj* object, XmlOut* out) override {
    auto* o = static_cast<FactoryObj*>(object);
    out->Raw("\r\n").Attr(2, "x", o->x).Raw("\r\n").Attr(2, "y", o->y).Raw("\r\n").Attr(2, "hp", o->hp);
    if (o->cls == "Hut") out->Raw("\r\n").Attr(2, "settlement", o->settlement);
    return out->Error();
  }
  bool IsScriptClass(const char* name) override { return CreateObjectName(name); }
  void OnSettlement(const SettlementRecord& r) override {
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
    SetMapObjectFactory(&factory);
  }
  void TearDown() override {
    SetMapObjectFactory(nullptr);
    UnmountMapFolder();
    UnmountCurrentGame();
    MapTest::TearDown();
  }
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

const char kFile[] =
    "<mapobject>\r\n"
    "\t<scriptobj class=\"Tree\" num=\"0\" x=\"100\" y=\"100\" hp=\"5\"/>\r\n"
    "\t<scriptobj class=\"Soldier\" num=\"1\" x=\"600\" y=\"50\" hp=\"30\"/>\r\n"
    "\t<scriptobj class=\"Dragon\" num=\"2\" x=\"10\" y=\"10\"/>\r\n"
    "\t<settlement id=\"4\" player=\"3\" classoffirstbuilding=\"Hut\" population=\"7\" name=\"Vil &amp; la\">\r\n"
    "\t\t<scriptobj class=\"Hut\" num=\"3\" x=\"2000\" y=\"2000\" settlement=\"4\"/>\r\n"
    "\t</settlement>\r\n"
    "\t<scriptobj class=\"Hut\" num=\"4\" x=\"3000\" y=\"2000\" settlement=\"9\"/>\r\n"
    "\t<settlement id=\"1024\" player=\"1\" classoffirstbuilding=\"Hut\"/>\r\n"
    "\t<settlement id=\"5\" player=\"17\" classoffirstbuilding=\"Hut\"/>\r\n"
    "\t<settlement id=\"6\" player=\"2\" classoffirstbuilding=\"Nothing\"/>\r\n"
    "\t<group name=\"g\" type=\"1\"><obj num=\"1\"/></group>\r\n"
    "\t<partyunit num=\"1\"/>\r\n"
    "</mapobject>\r\n";

TEST_F(MapObjects, ImportSkipsWhatItCannotMakeAndChecksSettlements) {
  CZNMap* map = NewMap(4096, 4096);
  dir.Write("m.obj.xml", kFile);
  new TestSlotObj(99, 1, 5, 5);  // deleted by the import
  ASSERT_EQ(MapImport(map, "m.obj.xml"), nullptr);
  EXPECT_EQ(Summary(map), (std::vector<std::string>{"Tree@100,100", "Soldier@600,50", "Hut@2000,2000"}));
  ASSERT_EQ(factory.settlements.size(), 1u);
  EXPECT_EQ(factory.settlements[0].id, 4);
  EXPECT_EQ(factory.settlements[0].player, 2);
  EXPECT_EQ(factory.settlements[0].population, 7);
}

TEST_F(MapObjects, ExportImportExportGivesEqualBytes) {
  CZNMap* map = NewMap(4096, 4096);
  dir.Write("m.obj.xml", kFile);
  ASSERT_EQ(MapImport(map, "m.obj.xml"), nullptr);
  ASSERT_EQ(ExportObjects(map, "out1.xml"), nullptr);
  std::string first = dir.Read("out1.xml");
  EXPECT_EQ(first.substr(0, 14), "\t<mapobject>\r\n");
  EXPECT_NE(first.find("\t<settlement\r\n\t\tid=\"4\"\r\n\t\tplayer=\"3\""), std::string::npos);
  EXPECT_NE(first.find("\t\t<scriptobj\r\n\t\t\tclass=\"Hut\""), std::string::npos);
  EXPECT_EQ(first.find("Dragon"), std::string::npos);
  factory.settlements.clear();
  factory.settlementIds.clear();
  CZNMap* again = NewMap(4096, 4096);
  ASSERT_EQ(MapImport(again, "out1.xml"), nullptr);
  ASSERT_EQ(ExportObjects(again, "out2.xml"), nullptr);
  EXPECT_EQ(dir.Read("out2.xml"), first);
  EXPECT_FALSE(dir.Exists("out2.xml.tmp"));
}

TEST_F(MapObjects, BrokenFileKeepsWhatWasRead) {
  CZNMap* map = NewMap(4096, 4096);
  dir.Write("bad.xml", "<mapobject><scriptobj class=\"Tree\" num=\"0\" x=\"1\" y=\"1\"/><scriptobj");
  EXPECT_NE(MapImport(map, "bad.xml"), nullptr);
  EXPECT_EQ(Summary(map).size(), 1u);
  EXPECT_NE(MapImport(map, "absent.xml"), nullptr);
}

TEST_F(MapObjects, MapLoadFromAPackFolder) {
  CZNMapData desc;
  desc.width = 16384;
  desc.height = 8192;
  desc.name = "m1";
  ASSERT_EQ(desc.WriteMapDescription("map.xml"), nullptr);
  CZNMap* scratch = NewMap(16384, 8192);
  scratch->terrain->heights.Set(3, 3, 42);
  scratch->terrain->light.Set(2, 2, 21);
  ASSERT_EQ(scratch->SaveGrids("terrain"), nullptr);
  std::map<std::string, std::string> files = {
      {"Maps/m1/map.xml", dir.Read("map.xml")},
      {"Maps/m1/map.obj.xml", "<mapobject><scriptobj class=\"Tree\" num=\"0\" x=\"8000\" y=\"8000\"/></mapobject>"}};
  for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"}) {
    files[std::string("Maps/m1/terrain") + s] = dir.Read(std::string("terrain") + s);
  }
  dir.Write("packs/.keep", "");
  ASSERT_EQ(WriteTestGamePack("packs/g.bfhp", files), nullptr);
  ASSERT_EQ(MountCurrentGame("packs/g"), nullptr);
  ASSERT_EQ(MountMapFolder("m1"), nullptr);
  CZNMapData loaded;
  ASSERT_EQ(MapLoad("CurrentMap/map.xml", &loaded, true, false), nullptr);
  CZNMap* map = GetCurrentMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Width(), 16384);
  EXPECT_EQ(map->Height(), 8192);
  EXPECT_EQ(map->terrain->heights.Get(3, 3), 42u);
  EXPECT_EQ(map->terrain->light.Get(2, 2), 21u);
  EXPECT_EQ(Summary(map), (std::vector<std::string>{"Tree@8000,8000"}));
  EXPECT_EQ(MountMapFolder("../m1"), ERR_ACCESSDENIED);
  EXPECT_EQ(MountMapFolder("a/b"), ERR_ACCESSDENIED);
}

TEST_F(MapObjects, MapLoadRefusesOtherSizes) {
  for (auto [w, h] : {std::pair{4000, 4096}, {0, 0}, {65536, 4096}, {4096, 36864}, {-4096, 4096}}) {
    CZNMapData desc;
    desc.width = w;
    desc.height = h;
    ASSERT_EQ(desc.WriteMapDescription("map.xml"), nullptr);
    CZNMapData loaded;
    EXPECT_EQ(MapLoad("map.xml", &loaded, true, false), ERR_INVALIDFORMAT) << w << "x" << h;
  }
}

}  // namespace
