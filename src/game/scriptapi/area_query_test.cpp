#include "game/scriptapi/area_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/scriptapi/object_api_test_support.h"

namespace {

using objapi_test::ObjectApiTest;
using Handles = std::deque<uint16_t>;
using Strings = std::vector<std::string>;

class AreaQueryTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    ObjectApiTest::SetUp();
    CreateNameRegistries();
  }
  void TearDown() override {
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
  static TRect R(int32_t l, int32_t t, int32_t r, int32_t b) {
    TRect out;
    out.Set(l, t, r, b);
    return out;
  }
};

TEST_F(AreaQueryTest, RectanglesAreClippedAndTakeTheirBorders) {
  CZNScriptObj* corner = New("Soldier", 0, 0);
  CZNScriptObj* edge = New("Soldier", 1000, 700);    // on the right border
  CZNScriptObj* outside = New("Soldier", 1001, 700);
  CZNScriptObj* far = New("Soldier", 4095, 4095);
  CZNScriptObj* dead = New("Soldier", 500, 500);
  dead->health = 0;
  CZNScriptObj* templ = New("Soldier", 600, 500);
  templ->dwFlags |= kMapObjTemplate;
  (void)outside;
  EXPECT_EQ(FindOrCreateRectAreaQuery(R(-500, -500, 1000, 700), "Soldier")->GetResult().handles,
            (Handles{corner->handle, edge->handle}));
  EXPECT_EQ(FindOrCreateRectAreaQuery(R(4000, 4000, 90000, 90000), "Soldier")->GetResult().handles,
            (Handles{far->handle}));
  EXPECT_TRUE(FindOrCreateRectAreaQuery(R(5000, 5000, 9000, 9000), "Soldier")->GetResult().handles.empty());
}

TEST_F(AreaQueryTest, CirclesTakeTheirRimIn64Bits) {
  CZNScriptObj* centre = New("Soldier", 2000, 2000);
  CZNScriptObj* rim = New("Archer", 2300, 2400);      // distance exactly 500
  CZNScriptObj* outside = New("Soldier", 2301, 2400);
  CZNScriptObj* side = New("Military", 2000, 2499);   // beside an edge's middle
  (void)outside;
  EXPECT_EQ(FindOrCreateCircleAreaQuery(2000, 2000, 500, "Soldier")->GetResult().handles,
            (Handles{centre->handle, side->handle, rim->handle}))
      << "walk order: rows, then columns";
  // A radius whose square passes 32 bits takes the whole map.
  EXPECT_EQ(FindOrCreateCircleAreaQuery(0, 0, 50000, "Soldier")->GetResult().Count(), 4);
  EXPECT_EQ(FindOrCreateCircleAreaQuery(2000, 2000, 500, "Archer")->GetResult().handles, (Handles{rim->handle}));
}

TEST_F(AreaQueryTest, StopModeOnlyFindsAndClassListsSplitAtCommas) {
  CZNScriptObj* a = New("Archer", 100, 100);
  CZNScriptObj* b = New("Military", 200, 100);
  (void)b;
  ObjList out;
  out.handles = {7};
  bool found = false;
  SearchRectArea(R(0, 0, 4095, 4095), ClassList("Soldier"), false, &out, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ(out.handles, (Handles{7})) << "the result is left alone";
  EXPECT_EQ(ClassList("Archer,Military").size(), 2u);
  EXPECT_EQ(ClassList("Archer, Military").size(), 1u) << "spaces are kept: \" Military\" is no class";
  EXPECT_EQ(ClassList(",,Nope,").size(), 0u);
  EXPECT_EQ(FindOrCreateCircleAreaQuery(0, 0, 1000, "Archer, Military")->GetResult().handles, (Handles{a->handle}));
}

TEST_F(AreaQueryTest, DueAnswersAndSharing) {
  CZNScriptObj* a = New("Soldier", 100, 100);
  CZNRectAreaQuery* q = FindOrCreateRectAreaQuery(R(0, 0, 500, 500), "Soldier");
  EXPECT_EQ(FindOrCreateRectAreaQuery(R(0, 0, 500, 500), "Soldier"), q);
  EXPECT_NE(FindOrCreateRectAreaQuery(R(0, 0, 500, 500), "soldier"), q);
  EXPECT_FALSE(q->IsEmpty());
  EXPECT_TRUE(q->Contains(a->handle));
  EXPECT_TRUE(q->IsDue());
  a->SetPos(TPoint{900, 900}, false, false);
  EXPECT_FALSE(q->Contains(a->handle));
  EXPECT_TRUE(q->IsEmpty());
}

TEST_F(AreaQueryTest, ScriptFunctionsAndTheirTexts) {
  New("Archer", 100, 100);
  New("Military", 200, 100);
  EXPECT_EQ(Run("int", "{ return ObjsInCircle(Point(0, 0), 1000, \"Archer,Military\").count(); }"), "2");
  const std::vector<ScriptArg> box = {ScriptArg::Rect(0, 0, 150, 150)};
  EXPECT_EQ(Run("int, rect r", "{ return ObjsInRect(r, \"Soldier\").count(); }", box), "1");
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Run("bool, rect r", "{ return ObjsInRect(r, \"A,B\").IsValid(); }", box), "false");
  EXPECT_EQ(Run("bool", "{ return ObjsInCircle(Point(0, 0), 10, \"Nope\").IsValid(); }"), "false");
  EXPECT_EQ(Run("bool", "{ return AreaObjs(\"Hill\", \"Soldier\").IsValid(); }"), "false");
  EXPECT_EQ(errors, (Strings{"Could not find class named 'A,B' in function 'ObjsInRect'. Check the spelling.",
                             "Could not find class named 'Nope' in function 'ObjsInCircle'. Check the spelling.",
                             "Could not find area named 'Hill' in function 'AreaObjs'. Check the spelling."}));
}

}  // namespace
