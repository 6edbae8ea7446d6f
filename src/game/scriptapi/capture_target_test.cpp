// Obj::IsValidCaptureTarget: a "Military" object may capture a building of a
// settlement that can be captured, unless the building is a tower, wall,
// gate or catapult; a building outside every settlement cannot be.

#include <gtest/gtest.h>

#include "game/objects/settlement.h"
#include "game/scriptapi/object_api_test_support.h"

namespace {

using objapi_test::ObjectApiTest;
using objapi_test::Ref;

class CaptureTargetTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    dir.Write("classes/building.sc.xml", "<class id='Building' cpp_class='CZNBuilding'><method sig='idle' vs='s/idle.vs'/><properties maxhealth='100'/></class>");
    dir.Write("classes/house.sc.xml", "<class id='House' parent='Building' cpp_class='CZNBuilding'/>");
    dir.Write("classes/tower.sc.xml", "<class id='Tower' parent='Building' cpp_class='CZNBuilding'/>");
    dir.Write("classes/guardtower.sc.xml", "<class id='GuardTower' parent='Tower' cpp_class='CZNBuilding'/>");
    dir.Write("classes/shed.sc.xml", "<class id='Shed' cpp_class='CZNBuilding'><method sig='idle' vs='s/idle.vs'/><properties maxhealth='100'/></class>");
    // The registry loads its folder once: a new one reads the classes above.
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
  }
  // A building of the class in a new settlement (no threads) whose
  // "canbecaptured" is as given.
  CZNScriptObj* Settled(const char* c, int32_t capturable) {
    CZNScriptObj* b = New(c, 1000, 1000, 1);
    const int32_t id = CZNSettlement::FirstFreeIndex(map);
    auto* st = new CZNSettlement(id, 1, nullptr, 0, 0, 0, 0, 0, 0, 0);
    if (static_cast<size_t>(id) >= map->settlements.size()) map->settlements.resize(static_cast<size_t>(id) + 1);
    map->settlements[static_cast<size_t>(id)] = st;
    st->deletebuildings = 0;  // the fixture deletes its objects
    st->canbecaptured = capturable;
    st->AddBuilding(b->handle);
    return b;
  }
  std::string Capture(CZNScriptObj* who, CZNScriptObj* what) {
    return Run("bool, Obj a, Obj b", "{ return a.IsValidCaptureTarget(b); }", {Ref(who->handle), Ref(what->handle)});
  }
};

TEST_F(CaptureTargetTest, MilitaryCapturesBuildingsOfCapturableSettlements) {
  CZNScriptObj* soldier = New("Military", 900, 900);
  CZNScriptObj* civilian = New("Soldier", 900, 900);
  struct Case {
    const char* cls;
    int32_t capturable;
    const char* military;
  } cases[] = {
      {"House", 1, "true"},   {"House", 0, "false"},       {"Tower", 1, "false"},
      {"GuardTower", 1, "false"}, {"Shed", 1, "false"},    // not of class "Building"
  };
  for (const Case& c : cases) {
    CZNScriptObj* b = Settled(c.cls, c.capturable);
    EXPECT_EQ(Capture(soldier, b), c.military) << c.cls << " " << c.capturable;
    EXPECT_EQ(Capture(civilian, b), "false") << c.cls;
  }
  // Outside every settlement, or not a building at all.
  CZNScriptObj* lone = New("House", 2000, 2000, 1);
  EXPECT_EQ(Capture(soldier, lone), "false");
  EXPECT_EQ(Capture(soldier, civilian), "false");
  EXPECT_TRUE(errors.empty());
}

}  // namespace
