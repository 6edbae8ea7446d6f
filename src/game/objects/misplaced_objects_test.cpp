// The map-edit object fix-ups of height_edit.h on real map objects: objects
// on the wrong ground go (settlements with their central building), and
// template settlements near an edit are stamped again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/map/height_edit.h"
#include "game/map/terrain.h"
#include "game/objects/area.h"
#include "game/objects/building.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/settlement.h"
#include "persist/object_handles.h"

namespace {

using objects_test::ObjectsTest;

class MisplacedObjects : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterAreaClass();
    // Deep water over the cells (10..19, 10..19): map units 640..1279.
    for (uint32_t j = 10; j < 20; ++j)
      for (uint32_t i = 10; i < 20; ++i) map->terrain->types.Set(i, j, 13);
  }
  void TearDown() override {
    GetMapEditHooks() = MapEditHooks();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/zone.sc.xml", "<class id='Zone' cpp_class='CZNArea'><method sig='idle' vs='s/idle.vs'/></class>");
    dir.Write("classes/boat.sc.xml",
              "<class id='Skiff' parent='Dummy' cpp_class='CZNScriptObj'><properties water_unit='1'/></class>");
    dir.Write("classes/hall.sc.xml",
              "<class id='Hall' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='200' is_central_building='1'/></class>");
    dir.Write("classes/hut.sc.xml", "<class id='Hut' parent='Dummy' cpp_class='CZNBuilding'/>");
    dir.Write("classes/harbour.sc.xml",
              "<class id='Harbour' parent='Dummy' cpp_class='CZNBuilding'><properties importsettlement='Port'/></class>");
  }
  uint16_t Put(const char* cls, int32_t x, int32_t y, int32_t player = 0) {
    CZNScriptObj* o = New(cls);
    EXPECT_NE(o, nullptr) << cls;
    o->SetPlayer(player);
    o->SetPos(TPoint{x, y}, true, true);
    return o->handle;
  }
  static bool Alive(uint16_t h) { return GetObjectByHandle(h) != nullptr; }
  static TRect R(int32_t l, int32_t t, int32_t r, int32_t b) {
    TRect x;
    x.Set(l, t, r, b);
    return x;
  }
};

TEST_F(MisplacedObjects, ObjectsOnTheWrongGroundGo) {
  struct Row {
    const char* cls;
    int32_t x, y;
    bool stays;
  };
  const Row rows[] = {
      {"Dummy", 700, 700, false},    // a land object on deep water
      {"Dummy", 300, 300, true},     // on land
      {"Skiff", 800, 800, true},     // a water unit on deep water
      {"Skiff", 400, 300, false},    // ... on land
      {"Zone", 900, 900, true},      // areas are never misplaced
      {"Harbour", 1000, 700, true},  // template settlements keep their ground
      {"Dummy", 3000, 3000, true},   // outside the rectangle (but on land anyway)
      {"Skiff", 3000, 3100, true},   // outside the rectangle, on land
  };
  std::vector<uint16_t> handles;
  for (const Row& r : rows) handles.push_back(Put(r.cls, r.x, r.y));
  TRect screen = R(0, 0, -1, -1);
  EXPECT_EQ(RemoveMisplacedObjects(map, R(0, 0, 2047, 2047), &screen), 2);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(Alive(handles[i]), rows[i].stays) << i;
  EXPECT_TRUE(screen.IsEmpty()) << "no view: no visual boxes";
}

TEST_F(MisplacedObjects, ACentralBuildingTakesItsSettlementAlong) {
  const uint16_t hall = Put("Hall", 700, 1000);
  const uint16_t hut = Put("Hut", 300, 1000);  // on land, same settlement
  const int32_t id = CZNSettlement::FirstFreeIndex(map);
  auto* st = new CZNSettlement(id, 0, Class("Hall"), 100, 20, 5, 0, 0, 1000, 1000);
  if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
  map->settlements[static_cast<size_t>(id)] = st;
  st->AddBuilding(hall);
  st->AddBuilding(hut);
  const uint16_t lonelyHut = Put("Hut", 720, 720);  // a plain building on water
  EXPECT_EQ(RemoveMisplacedObjects(map, R(0, 0, 4095, 4095), nullptr), 2);
  EXPECT_FALSE(Alive(hall));
  EXPECT_FALSE(Alive(hut)) << "the settlement's buildings go with it";
  EXPECT_FALSE(Alive(lonelyHut));
  EXPECT_EQ(map->settlements[static_cast<size_t>(id)], nullptr);
}

std::vector<uint16_t> g_removed;

TEST_F(MisplacedObjects, TheEditorsHooksDoTheDeleting) {
  GetMapEditHooks().objectRemoved = [](CZNMapObj* o) {
    g_removed.push_back(o->handle);
    o->SetPos(TPoint{-1, -1}, true, true);
    delete o;
  };
  g_removed.clear();
  const uint16_t wet = Put("Dummy", 700, 700);
  const uint16_t dry = Put("Skiff", 200, 200);
  Put("Dummy", 200, 300);
  EXPECT_EQ(RemoveMisplacedObjects(map, R(0, 0, 1500, 1500), nullptr), 2);
  EXPECT_EQ(g_removed, (std::vector<uint16_t>{dry, wet})) << "in slot-cell order";
}

// A library of templates whose shipyard boxes are given; it records the stamps.
class FakeLibrary : public SettlementTemplateLibrary {
 public:
  int32_t TemplateCount() const override { return int32_t(boxes.size()); }
  bool ShipyardFootprintBox(int32_t i, TRect* box) const override {
    ++asked;
    if (boxes[size_t(i)].IsEmpty()) return false;
    *box = boxes[size_t(i)];
    return true;
  }
  void Restamp(const std::string& name, int32_t x, int32_t y, int32_t player) override {
    stamps.push_back(name + " " + std::to_string(x) + "," + std::to_string(y) + " p" + std::to_string(player));
  }
  std::vector<TRect> boxes;
  std::vector<std::string> stamps;
  mutable int32_t asked = 0;
};

TEST_F(MisplacedObjects, TemplateSettlementsNearAnEditAreStampedAgain) {
  FakeLibrary lib;
  // 100 wide and 200 high: E = max(100, 1.42 * 200) / 2 = 142; the empty
  // box (a template without shipyard) does not count.
  lib.boxes = {R(-50, -100, 49, 99), R(0, 0, -1, -1), R(0, 0, 59, 59)};
  Put("Harbour", 2000, 2000, 3);  // 100 right of the edit: within E
  Put("Harbour", 2300, 2000, 1);  // 400 right: too far
  Put("Hut", 1950, 1950);         // no template
  TRect edit = R(1800, 1800, 1900, 1900);
  ASSERT_TRUE(RestampSettlementsNear(map, &edit, &lib));
  EXPECT_EQ(lib.stamps, std::vector<std::string>{"Port 2000,2000 p3"});
  EXPECT_EQ(edit, R(1658, 1658, 2042, 2042));
  const int32_t asked = lib.asked;
  TRect far = R(100, 3500, 200, 3600);
  EXPECT_FALSE(RestampSettlementsNear(map, &far, &lib));
  EXPECT_EQ(far, R(100, 3500, 200, 3600)) << "unchanged without a settlement";
  EXPECT_EQ(lib.asked, asked) << "the reach is computed once";
  EXPECT_FALSE(RestampSettlementsNear(map, &far, nullptr));
}

}  // namespace
