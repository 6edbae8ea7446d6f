// One attack cycle of a unit: the attack animation lasts its duration
// scaled by the speed factor (a factor of 0 or below keeps the duration),
// the blow lands at the animation's action time and the script gets its
// answer at the end.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/objects/hit.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "script/script_arg.h"

namespace {

using scriptapi_test::g_notes;

class UnitAttackTimingTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // Walk 0, attack 4: 400 ms with the blow at 200.
    CZNEntity* e = objects_test::MakeEntity({{0, 0, 0, 300, 150}, {4, 0, 0, 400, 200}});
    e->anims[0]->step = 64;
    GiveEntity("Fighter", e);
    SetUnitConstants(TUnitConstants{5, 8, 5, 20});
    SetHitConstants(THitConstants{});
    SetMaximumDamage(false);
  }
  void TearDown() override {
    objects_test::TestFoes().clear();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/fighter.sc.xml",
              "<class id='Fighter' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' speed='128' minattack='2' maxattack='10' range='20' min_range='0'"
              "  defense_slash='0' defense_pierce='0' damage_type='slash'/></class>");
  }
  CZNUnit* Fighter(int32_t player, int32_t x) {
    CZNUnit* u = KindOf<CZNUnit>(New("Fighter"));
    EXPECT_NE(u, nullptr);
    if (!u) return nullptr;
    u->SetPlayer(player);
    u->SetPos(TPoint{x, 1000}, true, true);
    return u;
  }
  // The time one Unit::Attack takes with the speed factor, and the target's
  // health halfway through the animation and after it.
  struct Cycle {
    int32_t answer = -1, took = -1, healthBeforeBlow = -1, healthAfter = -1;
  };
  Cycle Attack(int32_t speedfactor) {
    Cycle c;
    CZNUnit* a = Fighter(0, 1000);
    CZNUnit* t = Fighter(1, 1040);  // edge distance 40 - 2 x 16 = 8
    if (!a || !t) return c;
    a->speedfactor = speedfactor;
    objects_test::TestFoes()[a->handle] = t->handle;
    g_notes.clear();
    Order(a, "{ Unit v; v = this.AsUnit(); Note(Now()); if (v.Attack(Foe(this))) Note(1); else Note(0);"
             "  Note(Now()); Sleep(100000); }");
    const uint32_t start = a->GetNow();
    RunUntil(start + 150);
    c.healthBeforeBlow = t->health;
    RunUntil(start + 3000);
    c.healthAfter = t->health;
    if (g_notes.size() == 3) {
      c.answer = g_notes[1];
      c.took = g_notes[2] - g_notes[0];
    }
    objects_test::TestFoes().clear();
    a->Delete();
    t->Delete();
    return c;
  }
};

TEST_F(UnitAttackTimingTest, TheSpeedFactorScalesTheAttackAndZeroNeverDivides) {
  const Cycle normal = Attack(100);
  ASSERT_EQ(normal.answer, 1) << LogText();
  EXPECT_EQ(normal.healthBeforeBlow, 50) << "the blow lands at the action time";
  EXPECT_EQ(normal.healthAfter, 40);
  EXPECT_GE(normal.took, 400);
  EXPECT_LE(normal.took, 402);
  const Cycle slow = Attack(50);
  ASSERT_EQ(slow.answer, 1);
  EXPECT_EQ(slow.took - normal.took, 400);
  EXPECT_EQ(slow.healthAfter, 40);
  const Cycle fast = Attack(200);
  ASSERT_EQ(fast.answer, 1);
  EXPECT_EQ(normal.took - fast.took, 200);
  for (int32_t factor : {0, -5}) {
    const Cycle kept = Attack(factor);
    ASSERT_EQ(kept.answer, 1) << factor;
    EXPECT_EQ(kept.took, normal.took) << factor;
    EXPECT_EQ(kept.healthAfter, 40) << factor;
  }
}

TEST_F(UnitAttackTimingTest, AnAllyOrATargetOutOfRangeAnswersFalseAtOnce) {
  // Each target is one the attack cycle above would strike, but for the one
  // difference: an ally in range (player 1 at cease fire with the attacker's
  // player 0), or an enemy out of range (edge distance 400 - 32 = 368 > 20).
  struct Case {
    const char* name;
    int32_t x;
    bool ceaseFire;
  };
  const Case cases[] = {{"an ally in range", 1040, true}, {"an enemy out of range", 1400, false}};
  for (const Case& c : cases) {
    CZNUnit* a = Fighter(0, 1000);
    CZNUnit* t = Fighter(1, c.x);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(t, nullptr);
    if (c.ceaseFire) GetGamePlayer(0)->relations[1] |= kRelCeaseFire;
    objects_test::TestFoes()[a->handle] = t->handle;
    g_notes.clear();
    Order(a, "{ Unit v; v = this.AsUnit(); Note(Now()); if (v.Attack(Foe(this))) Note(1); else Note(0);"
             "  Note(Now()); Sleep(100000); }");
    RunUntil(a->GetNow() + 1000);
    ASSERT_EQ(g_notes.size(), 3u) << c.name;
    EXPECT_EQ(g_notes[1], 0) << c.name;
    EXPECT_EQ(g_notes[2], g_notes[0]) << c.name << ": answered in the calling slice";
    EXPECT_EQ(t->health, 50) << c.name;
    GetGamePlayer(0)->relations[1] &= ~kRelCeaseFire;
    objects_test::TestFoes().clear();
    a->Delete();
    t->Delete();
  }
}

}  // namespace
