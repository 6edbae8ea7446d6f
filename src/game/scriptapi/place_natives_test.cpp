#include "game/scriptapi/place_natives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "game/map/map.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/object_api_test_support.h"
#include "persist/object_handles.h"

namespace {

using objapi_test::ObjectApiTest;

class PlaceTest : public ObjectApiTest {
 protected:
  // The fixture's classes plus a unit class, "Recruit".
  void SetUp() override {
    ObjectApiTest::SetUp();
    dir.Write("classes/recruit.sc.xml", "<class id='Recruit' parent='Soldier' cpp_class='CZNUnit'/>");
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr);
  }
  void TearDown() override {
    // What the scripts placed on the map, then the settlement (which takes
    // its garrison with it).
    for (uint16_t h : placed) {
      auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
      auto* u = KindOf<CZNUnit>(o);
      if (o && (!u || u->holder == 0xFFFF)) delete o;
    }
    map->DeleteSettlements();
    ObjectApiTest::TearDown();
  }
  // Runs a placement and answers the handle it gave (0xFFFF for none).
  uint16_t Place(const std::string& call) {
    const std::string body = "{ return " + call + "; }";
    const std::string r = Run("Obj", body.c_str());
    unsigned h = 0xFFFF;
    int offset = 0;
    EXPECT_EQ(std::sscanf(r.c_str(), "ref(%u, %d)", &h, &offset), 2) << r;
    if (h != 0xFFFF) placed.push_back(static_cast<uint16_t>(h));
    return static_cast<uint16_t>(h);
  }
  // The objects standing on the map's cells.
  uint32_t ObjectsOnMap() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < map->SlotRows() * 128; ++i)
      for (const MapSlotObj* o = map->slots[i].first; o; o = o->next) ++n;
    return n;
  }
  std::vector<uint16_t> placed;
};

// Refusals: nothing made, the error text, the invalid object.
TEST_F(PlaceTest, RefusalsMakeNothingAndReport) {
  map->GetSettlement(0, 0, nullptr, -1, -1, -1, -1, -1, -1, -1, "Keep");
  const struct {
    const char* call;
    const char* text;
  } cases[] = {
      {"Place(\"Soldier\", Point(10, 10), 0)", "Function \"Place\": Player number should be between 1 and 16"},
      {"Place(\"Soldier\", Point(10, 10), 17)", "Function \"Place\": Player number should be between 1 and 16"},
      {"Place(\"Soldier\", Point(4096, 10), 1)", "Function Place used with invalid position"},
      {"Place(\"Soldier\", Point(-1, 0), 1)", "Function Place used with invalid position"},
      {"Place(\"Nope\", Point(10, 10), 1)", "Could not find class named 'Nope' in function 'Place'. Check the spelling."},
      {"PlaceInHolder(\"Soldier\", \"Keep\", 0)",
       "Function \"PlaceInHolder\": Player number should be between 1 and 16"},
      {"PlaceInHolder(\"Soldier\", \"keep\", 1)",
       "Could not find settlement named 'keep' in function 'PlaceInHolder'. Check the spelling."},
      {"PlaceInHolder(\"Nope\", \"Keep\", 1)",
       "Could not find class named 'Nope' in function 'PlaceInHolder'. Check the spelling."},
      {"PlaceInHolder(\"Soldier\", \"Keep\", 1)",
       "Function PlaceInHolder could not create a non-unit object (Soldier), and returned empty value"},
  };
  const uint32_t before = ObjectsOnMap();
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_EQ(Place(c.call), 0xFFFF) << c.call;
    ASSERT_EQ(errors.size(), 1u) << c.call;
    EXPECT_EQ(errors[0], c.text) << c.call;
  }
  EXPECT_EQ(ObjectsOnMap(), before);
  EXPECT_EQ(map->settlements[0]->GetHolder()->units, 0);
}

TEST_F(PlaceTest, PlaceMakesAnObjectOfThePlayerAtThePointOrNowhere) {
  const uint16_t h = Place("Place(\"Soldier\", Point(4095, 200), 3)");
  auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetPlayerNumber(), 2);
  EXPECT_EQ(o->GetPos().x, 4095);
  EXPECT_EQ(o->GetPos().y, 200);
  auto* nowhere = KindOf<CZNScriptObj>(GetObjectByHandle(Place("Place(\"Soldier\", Point(-1, -1), 1)")));
  ASSERT_NE(nowhere, nullptr);
  EXPECT_EQ(nowhere->GetPos().x, -1);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// The new unit enters the named settlement's garrison, forced past its
// capacity, and stands on no map cell.
TEST_F(PlaceTest, PlaceInHolderPutsTheUnitIntoTheGarrison) {
  map->GetSettlement(0, 0, nullptr, -1, -1, -1, -1, -1, -1, -1, "Other");
  CZNSettlement* keep = map->GetSettlement(1, 1, nullptr, -1, -1, -1, -1, -1, -1, -1, "Keep");
  ASSERT_NE(keep, nullptr);
  const uint32_t before = ObjectsOnMap();
  const uint16_t h = Place("PlaceInHolder(\"Recruit\", \"Keep\", 2)");
  auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->GetPlayerNumber(), 1);
  EXPECT_EQ(u->holder, keep->GetHolder()->handle);
  EXPECT_TRUE(keep->GetHolder()->Contains(h));
  EXPECT_EQ(keep->GetHolder()->units, 1);
  EXPECT_EQ(map->settlements[0]->GetHolder()->units, 0);
  EXPECT_EQ(ObjectsOnMap(), before);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

}  // namespace
