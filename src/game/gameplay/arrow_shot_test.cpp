/*
 * Fires arrows between plain unit objects, runs the game clock past the landing and checks the
 * target's health, covering training hits, ordinary hits and targets lost in flight. Two further
 * tests check the kill experience divider and the lookup of combat bonuses through parent classes.
 */
#include "game/gameplay/arrow_shot.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/hash_ini.h"
#include "game/gameplay/combat_bonus.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"

namespace {

class ArrowShotTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    GiveEntity("Arrow", objects_test::MakeEntity({{0, 0, 0, 300, 150}}));
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/arrow.sc.xml", "<class id='Arrow' parent='Dummy' cpp_class='CZNMapObj'/>");
  }
  // A maxattack of 20 makes each hit in these tests worth 20, which the expected healths rely on.
  CZNScriptObj* Unit(int32_t health, bool training) {
    CZNScriptObj* o = New("Dummy");
    o->SetPos(TPoint{1000, 1000}, true, false);
    o->dwFlags |= kMapObjUnit | (training ? kMapObjTraining : 0);
    o->maxhealth = 100;
    o->health = health;
    o->maxattack = 20;
    return o;
  }
  // Shoots and lets the arrow land; the target's health afterwards.
  int32_t Shoot(CZNScriptObj* shooter, CZNScriptObj* target) {
    // Not deleted here: the arrow deletes itself on landing, so the pointer is dead once RunUntil
    // has passed that moment.
    auto* arrow = new CZNArrowShot(Class("Arrow"), shooter, target, 900, 900, 1000, 1000);
    arrow->Init();
    RunUntil(Sync()->GetCurrentTime() + 1000);
    return target->health;
  }
};

TEST_F(ArrowShotTest, TrainingHitsStopAtATenthOfHealth) {
  struct Case {
    int32_t health;
    // The floor is 10. From 15 only 5 may be lost, at 10 and 5 nothing, and from 60 there is room
    // for the full 20.
    int32_t after;
  } cases[] = {{15, 10}, {10, 10}, {5, 5}, {60, 40}};
  for (const Case& c : cases) {
    CZNScriptObj* shooter = Unit(100, true);
    CZNScriptObj* target = Unit(c.health, true);
    EXPECT_EQ(Shoot(shooter, target), c.after) << c.health;
    shooter->Delete();
    target->Delete();
  }
}

TEST_F(ArrowShotTest, OrdinaryHitsAndTargetsGoneInFlight) {
  CZNScriptObj* shooter = Unit(100, false);
  CZNScriptObj* target = Unit(100, true);
  EXPECT_EQ(Shoot(shooter, target), 80);  // not both training: a full hit
  auto* arrow = new CZNArrowShot(Class("Arrow"), shooter, target, 900, 900, 1000, 1000);
  // The damage is already known before Init, since the constructor computes it.
  EXPECT_EQ(arrow->damage, 20);
  arrow->Init();
  target->SetHealth(0);  // dead in flight
  RunUntil(Sync()->GetCurrentTime() + 1000);
  EXPECT_EQ(target->health, 0);
  CZNScriptObj* other = Unit(100, false);
  arrow = new CZNArrowShot(Class("Arrow"), shooter, other, 900, 900, 1000, 1000);
  arrow->Init();
  // The handle is copied while the arrow still exists, because reading it through the pointer
  // after the landing would touch freed memory.
  const uint16_t arrowHandle = arrow->handle;
  other->Delete();  // gone in flight
  RunUntil(Sync()->GetCurrentTime() + 1000);
  EXPECT_EQ(GetObjectByHandle(arrowHandle), nullptr);  // the arrow removed itself
  shooter->Delete();
  target->Delete();
}

TEST_F(ArrowShotTest, KillExperienceUsesTheDivider) {
  // The constants are shared state, so they are put back at the end. The checks are EXPECT rather
  // than ASSERT, which lets the test reach that restore even after a failure.
  const TUnitConstants saved = UnitConstants();
  SetUnitConstants(TUnitConstants{5, 8, 5, 20});
  // 17 / 8 is 2.125 and 17 / 5 is 3.4; the expected values are the next whole numbers, 3 and 4.
  EXPECT_EQ(KillExperience(17), 3);  // divider 8
  SetUnitConstants(TUnitConstants{5, 5, 5, 20});
  EXPECT_EQ(KillExperience(17), 4);
  SetUnitConstants(TUnitConstants{5, 0, 5, 20});
  EXPECT_EQ(KillExperience(17), 3);  // a zero divider takes the initial 8
  SetUnitConstants(saved);
}

// The table names only the parents, so a match has to climb from Busy to Dummy and from Wolf to
// Animal. The pair is directional: with the roles swapped, or with no defender, the result is the
// neutral 100.
TEST_F(ArrowShotTest, BonusForObjectsFollowsTheirClasses) {
  dir.Write("bonus.xml", "<b><bonus attacker='Dummy' defender='Animal' bonus='130'/></b>");
  CZNCombatBonusTable table;
  ASSERT_EQ(table.Load("bonus.xml"), nullptr);
  CZNScriptObj* a = New("Busy");  // derives from Dummy
  CZNScriptObj* wolf = New("Wolf");  // derives from Animal
  EXPECT_EQ(table.GetBonusForObjects(a, wolf), 130);
  EXPECT_EQ(table.GetBonusForObjects(wolf, a), 100);
  EXPECT_EQ(table.GetBonusForObjects(a, nullptr), 100);
  a->Delete();
  wolf->Delete();
}

}  // namespace
