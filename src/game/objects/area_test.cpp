#include "game/objects/area.h"

#include <gtest/gtest.h>

#include <string>

#include "game/objects/objects_test_support.h"
#include "game/scriptapi/name_registry.h"

namespace {

using objects_test::ObjectsTest;

class AreaTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterAreaClass();
    dir.Write("classes/zone.sc.xml", "<class id='Zone' cpp_class='CZNArea'><method sig='idle' vs='s/idle.vs'/></class>");
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
    CreateNameRegistries();
  }
  void TearDown() override {
    for (CZNScriptObj* o : made) delete o;
    DestroyAllQueries();
    ObjectsTest::TearDown();
  }
  CZNScriptObj* Make(const char* className) {
    CZNScriptObj* o = New(className);
    if (o) made.push_back(o);
    return o;
  }
  CZNArea* MakeArea() { return KindOf<CZNArea>(Make("Zone")); }
  std::vector<CZNScriptObj*> made;
};

TEST_F(AreaTest, ShapesFromTheMapFileGiveCentreAndBounds) {
  struct Case {
    PropertyList properties;
    bool circular;
    TPoint centre;
    TRect bounds;
  } cases[] = {
      {{{"type", "1"}, {"ptx", "1000"}, {"pty", "900"}, {"r", "300"}}, true, {1000, 900}, {700, 600, 1300, 1200}},
      {{{"TYPE", "0"}, {"left", "2000"}, {"top", "2000"}, {"right", "2401"}, {"bottom", "2200"}},
       false,
       {2200, 2100},
       {2000, 2000, 2401, 2200}},
  };
  for (const Case& c : cases) {
    CZNArea* a = MakeArea();
    ASSERT_NE(a, nullptr);
    a->LoadProperties(c.properties);
    EXPECT_EQ(a->IsCircular(), c.circular);
    EXPECT_EQ(a->GetCenter().x, c.centre.x);
    EXPECT_EQ(a->GetCenter().y, c.centre.y);
    EXPECT_EQ(a->GetBoundingRect(), c.bounds);
    EXPECT_EQ(a->x, c.centre.x) << "the object stands at the centre";
  }
  CZNArea* a = MakeArea();
  a->SetCircle(50, 60, 10);
  a->LoadProperties({{"ptx", "1000"}, {"r", "5"}});
  EXPECT_EQ(a->GetBoundingRect(), (TRect{40, 50, 60, 70})) << "without a type the shape stays";
  EXPECT_NE(LogText().find("Can't read Area params"), std::string::npos);
}

TEST_F(AreaTest, GetAreaByNameGivesTheNamedAreaOrNull) {
  CZNArea* zone = MakeArea();
  zone->SetCircle(500, 500, 100);
  zone->SetName("North");
  Make("Dummy")->SetName("Gate");
  EXPECT_EQ(GetAreaByName("North"), zone);
  EXPECT_EQ(GetAreaByName("Gate"), nullptr) << "a named object that is no area";
  EXPECT_EQ(LogText().find("Cannot find area"), std::string::npos) << "both names are registered";
  EXPECT_EQ(GetAreaByName("South"), nullptr);
  EXPECT_NE(LogText().find("GetAreaByName: Cannot find area named South"), std::string::npos) << LogText();
  DestroyAllQueries();
  EXPECT_EQ(GetAreaByName("North"), nullptr) << "no registry outside a game's data";
  CreateNameRegistries();
}

}  // namespace
