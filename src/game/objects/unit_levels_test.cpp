// Levels and hits of units made from script classes: the class values a
// level rebuilds from, items counting once per type, the bonus table and
// level gaps in a blow, and spikes against a shooter.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "game/gameplay/combat_bonus.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/objects/hit.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"

namespace {

class UnitLevelsTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    SetUnitConstants(TUnitConstants{5, 8, 5, 20});
    SetHitConstants(THitConstants{});
    SetMaximumDamage(false);
    savedBonus = g_combatBonus;
    g_combatBonus = nullptr;
  }
  void TearDown() override {
    g_combatBonus = savedBonus;
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/military.sc.xml", "<class id='Military' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/soldier.sc.xml",
              "<class id='Soldier' parent='Military' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' minattack='2' maxattack='10' defense_slash='0' defense_pierce='0'"
              "  damage_type='slash' range='20' min_range='0' inventory_size='4' display_name='Soldier'/></class>");
    dir.Write("classes/archer.sc.xml",
              "<class id='Archer' parent='Military' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' minattack='2' maxattack='10' damage_type='slash'"
              "  projectile_class='Dummy'/></class>");
    dir.Write("classes/giant.sc.xml",
              "<class id='Giant' parent='Military' cpp_class='CZNUnit'><properties maxhealth='100000'/></class>");
    dir.Write("classes/peasant.sc.xml",
              "<class id='Peasant' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='30' display_name='Peasant'/></class>");
  }
  CZNUnit* Make(const char* cls, int32_t player) {
    CZNUnit* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr) << cls;
    if (u) u->SetPlayer(player);
    return u;
  }
  // The target's health change of one blow of a against t.
  int32_t Blow(CZNUnit* a, CZNUnit* t, int32_t* attackerChange = nullptr) {
    int32_t ac = 0, tc = 0;
    ComputeHitDamage(a, t, &ac, &tc);
    if (attackerChange) *attackerChange = ac;
    return tc;
  }

  CZNCombatBonusTable* savedBonus = nullptr;
};

TEST_F(UnitLevelsTest, NegativeExperienceIsLevelZeroWithOneLevelLessHealth) {
  CZNUnit* u = Make("Soldier", 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->GetLevel(), 1);
  EXPECT_EQ(u->maxhealth, 50);
  u->SetExperience(-1, true);
  EXPECT_EQ(u->GetLevel(), 0);
  EXPECT_EQ(u->maxhealth, 45);
  u->SetExperience(1, true);
  EXPECT_EQ(u->GetLevel(), 2);
  EXPECT_EQ(u->maxhealth, 55);
  u->Delete();
}

TEST_F(UnitLevelsTest, LevelMaxFollowsMilitaryClassesOnly) {
  CZNUnit* soldier = Make("Soldier", 0);
  CZNUnit* peasant = Make("Peasant", 0);
  ASSERT_NE(soldier, nullptr);
  ASSERT_NE(peasant, nullptr);
  CZNPlayer* owner = GetGamePlayer(0);
  ASSERT_NE(owner, nullptr);
  GetPlayerStatsRecord(owner->id).level_max = 0;
  GetPlayerStatsRecord(owner->id).level_max_unit.clear();
  peasant->SetExperience(18, true);  // T[10]: level 11
  EXPECT_EQ(peasant->GetLevel(), 11);
  EXPECT_EQ(GetPlayerStatsRecord(owner->id).level_max, 0);
  soldier->SetExperience(3, true);  // T[2]: level 3
  EXPECT_EQ(GetPlayerStatsRecord(owner->id).level_max, 3);
  EXPECT_EQ(GetPlayerStatsRecord(owner->id).level_max_unit, "Soldier");
  soldier->Delete();
  peasant->Delete();
}

TEST_F(UnitLevelsTest, TwoItemsOfOneTypeCountOnce) {
  CZNItemType ring;
  ring.id = "ring";
  ring.bonusHealth = 10;
  ring.bonusAttack = 1;
  ring.bonusExperience = 1;  // 0 + 1 = T[1]: one level more
  CZNItemType charm;
  charm.id = "charm";
  charm.bonusDefenseSlash = 3;
  charm.bonusLevel = 2;
  CZNUnit* u = Make("Soldier", 0);
  ASSERT_NE(u, nullptr);
  ASSERT_TRUE(u->AddItem(new CZNItem(&ring)));
  EXPECT_EQ(u->maxhealth, 60);
  EXPECT_EQ(u->GetLevel(), 2);
  ASSERT_TRUE(u->AddItem(new CZNItem(&ring)));
  EXPECT_EQ(u->maxhealth, 60);
  EXPECT_EQ(u->minattack, 3);
  EXPECT_EQ(u->maxattack, 11);
  EXPECT_EQ(u->GetLevel(), 2);
  ASSERT_TRUE(u->AddItem(new CZNItem(&charm)));
  EXPECT_EQ(u->defensemelee, 3);
  EXPECT_EQ(u->GetLevel(), 4);
  EXPECT_EQ(u->experience, 0);  // item experience never becomes the unit's own
  while (u->GetItemCount() > 0) u->RemoveItem(0, true);
  EXPECT_EQ(u->maxhealth, 50);
  EXPECT_EQ(u->GetLevel(), 1);
  u->Delete();
}

TEST_F(UnitLevelsTest, BlowsOfClassUnits) {
  // Level-1 soldiers, attack 2-10, no defence: 10; the bonus table's 150: 15;
  // against a defender twenty levels higher: the minimum attack 2.
  CZNUnit* a = Make("Soldier", 0);
  CZNUnit* t = Make("Soldier", 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Blow(a, t), -10);
  dir.Write("bonus.xml", "<bonuses><bonus attacker='Soldier' defender='Soldier' bonus='150'/></bonuses>");
  CZNCombatBonusTable table;
  ASSERT_EQ(table.Load("bonus.xml"), nullptr);
  g_combatBonus = &table;
  EXPECT_EQ(Blow(a, t), -15);
  g_combatBonus = nullptr;
  t->SetExperience(ExperienceForLevel(21), true);
  ASSERT_EQ(t->GetLevel(), 21);
  EXPECT_EQ(Blow(a, t), -2);
  // Defence lowers the blow through the defender's level term.
  t->SetExperience(0, true);
  t->defensemelee = 10;
  EXPECT_EQ(Blow(a, t), -6);
  a->Delete();
  t->Delete();
}

TEST_F(UnitLevelsTest, SpikesSpareAShooter) {
  THitConstants k{};
  k.spikePerc = 20;
  SetHitConstants(k);
  CZNUnit* soldier = Make("Soldier", 0);
  CZNUnit* archer = Make("Archer", 0);
  CZNUnit* spiky = Make("Soldier", 1);
  ASSERT_NE(soldier, nullptr);
  ASSERT_NE(archer, nullptr);
  ASSERT_NE(spiky, nullptr);
  spiky->dwUnitFlags |= kUnitSpikes;
  int32_t ac = 0;
  EXPECT_EQ(Blow(soldier, spiky, &ac), -10);
  EXPECT_EQ(ac, -2);
  EXPECT_EQ(Blow(archer, spiky, &ac), -10);
  EXPECT_EQ(ac, 0);
  soldier->Delete();
  archer->Delete();
  spiky->Delete();
}

TEST_F(UnitLevelsTest, TrainingUnitsOfAlliesNeverKillAndLearn) {
  CZNUnit* a = Make("Soldier", 0);
  CZNUnit* t = Make("Soldier", 1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(t, nullptr);
  a->SetPos(TPoint{1000, 1000}, true, true);
  t->SetPos(TPoint{1030, 1000}, true, true);
  GetGamePlayer(0)->relations[1] |= 1;
  GetGamePlayer(1)->relations[0] |= 1;
  // Without the training bits allies never hit each other.
  EXPECT_FALSE(a->ResolveHit(t));
  EXPECT_EQ(t->health, 50);
  a->AddFlags(kMapObjTraining);
  t->AddFlags(kMapObjTraining);
  // Band 0 of MaxTrain1Level 5 is T[4] - T[0] = 7 wide: 50 to 40 of 50 is
  // 7 - 5 = 2 experience.
  ASSERT_TRUE(a->ResolveHit(t));
  EXPECT_EQ(t->health, 40);
  EXPECT_EQ(a->experience, 2);
  int32_t before = a->experience;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(a->ResolveHit(t)) << i;
    EXPECT_GE(a->experience, before) << i;
    before = a->experience;
  }
  // The floor of a tenth of the maximum: the target lives on at 5.
  EXPECT_EQ(t->health, 5);
  EXPECT_FALSE(t->IsDead());
  EXPECT_GT(a->experience, 2);
  // A blow that would compute to 0 costs nothing in training.
  a->minattack = 0;
  a->maxattack = 0;
  int32_t ac = 0, tc = 7;
  ComputeHitDamage(a, t, &ac, &tc);
  EXPECT_EQ(tc, 0);
  // Training damage is no part of the statistics.
  EXPECT_EQ(GetPlayerStatsRecord(0).damage_inflicted, 0);
  EXPECT_EQ(GetPlayerStatsRecord(1).damage_taken, 0);
  EXPECT_EQ(GetPlayerStatsRecord(0).units_killed, 0);
  GetGamePlayer(0)->relations[1] &= ~1;
  GetGamePlayer(1)->relations[0] &= ~1;
  a->Delete();
  t->Delete();
}

TEST_F(UnitLevelsTest, HealthKeepsItsShareOfTheMaximum) {
  CZNUnit* u = Make("Soldier", 0);
  ASSERT_NE(u, nullptr);
  u->health = 25;  // half of 50
  u->SetExperience(3, true);  // level 3: 60
  EXPECT_EQ(u->maxhealth, 60);
  EXPECT_EQ(u->health, 30);
  // An old maximum of 0 never divides: health stays.
  u->maxhealth = 0;
  u->health = 7;
  u->SetExperience(1, true);
  EXPECT_EQ(u->maxhealth, 55);
  EXPECT_EQ(u->health, 7);
  u->Delete();
  // health x maxhealth leaves 32 bits: 100000 x 100005.
  CZNUnit* g = Make("Giant", 0);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->health, 100000);
  g->SetExperience(1, true);
  EXPECT_EQ(g->maxhealth, 100005);
  EXPECT_EQ(g->health, 100005);
  g->Delete();
}

TEST_F(UnitLevelsTest, ANamelessUnitGoesByItsClassName) {
  CZNUnit* u = Make("Soldier", 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->GetUserName(), "Soldier");
  u->SetUserName("Brok");
  EXPECT_EQ(u->GetUserName(), "Brok");
  u->SetUserName("");
  EXPECT_EQ(u->GetUserName(), "Soldier");
  u->Delete();
}

}  // namespace
