// Unit::Goto's timing on open ground: ten 500 ms steps answered 5011 ms
// after the calling slice, and a walk whose interval runs out first keeps
// going while the script gets false.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/movement/pathfinder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "script/script_arg.h"

namespace {

using scriptapi_test::g_notes;

class UnitGotoTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    CreatePathfinder(false);
    // The walk animation 0 from state 0 to 0, 64 map units a cycle.
    CZNEntity* e = objects_test::MakeEntity({{0, 0, 0, 300, 150}});
    e->anims[0]->step = 64;
    GiveEntity("Walker", e);
    SetUnitConstants(TUnitConstants{5, 8, 5, 20});
    u = KindOf<CZNUnit>(New("Walker"));
    ASSERT_NE(u, nullptr);
    u->SetPlayer(0);
    u->SetPos(TPoint{1000, 1000}, true, true);
    RunUntil(1000);
    g_notes.clear();
  }
  void TearDown() override {
    DestroyPathfinder();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/unitlike.sc.xml",
              "<class id='Walker' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' speed='128'/></class>");
  }
  CZNUnit* u = nullptr;
};

TEST_F(UnitGotoTest, TenStepsAnswer5011MsAfterTheFirstSlice) {
  Order(u, "{ Unit v; v = this.AsUnit(); Note(Now());"
           "  if (v.Goto(Point(1640, 1000), 0, 10000, false, -1)) Note(Now()); Sleep(100000); }");
  RunUntil(u->GetNow() + 20000);
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[1] - g_notes[0], 5011);
  EXPECT_EQ(u->GetPos().x, 1640);
  EXPECT_EQ(u->GetPos().y, 1000);
  EXPECT_EQ(u->GetPath(), nullptr);
}

TEST_F(UnitGotoTest, AnIntervalRunningOutAnswersFalseAndTheWalkGoesOn) {
  Order(u, "{ Unit v; v = this.AsUnit(); Note(Now());"
           "  if (v.Goto(Point(1640, 1000), 0, 2000, false, -1)) Note(1); else Note(Now());"
           "  Note(v.pos().x);"
           "  if (v.Goto(Point(1640, 1000), 0, 10000, false, -1)) Note(Now()); Sleep(100000); }");
  RunUntil(u->GetNow() + 20000);
  ASSERT_EQ(g_notes.size(), 4u);
  const int32_t start = g_notes[0];
  EXPECT_EQ(g_notes[1] - start, 2000);
  // Under way: between its third and fifth point.
  EXPECT_GT(g_notes[2], 1000 + 3 * 64 - 1);
  EXPECT_LT(g_notes[2], 1000 + 5 * 64);
  // The second call follows the same walk to its end: no time is lost.
  EXPECT_EQ(g_notes[3] - start, 5011);
  EXPECT_EQ(u->GetPos().x, 1640);
  EXPECT_EQ(u->GetPath(), nullptr);
}

TEST_F(UnitGotoTest, AfterAnIntervalTheUnitStandsAtItsDestination) {
  Order(u, "{ Unit v; v = this.AsUnit(); if (v.Goto(Point(1640, 1000), 0, 1000, false, -1)) Note(1); else Note(0);"
           "  Sleep(100000); }");
  RunUntil(u->GetNow() + 20000);
  EXPECT_EQ(g_notes, std::vector<int32_t>{0});
  // Nobody waits at the end: the last step drops the path.
  EXPECT_EQ(u->GetPos().x, 1640);
  EXPECT_EQ(u->GetPath(), nullptr);
}

}  // namespace
