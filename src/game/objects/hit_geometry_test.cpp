// Blows that involve buildings, splash damage around a point and the
// points where an attacker strikes its target.

#include <string>

#include <gtest/gtest.h>

#include "game/map/projection.h"
#include "game/objects/hit.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"

namespace {

class HitGeometryTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    SetUnitConstants(TUnitConstants{5, 8, 5, 20});
    SetHitConstants(THitConstants{});
    SetMaximumDamage(false);
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/soldier.sc.xml",
              "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' minattack='2' maxattack='10' radius='16' damage_type='slash'"
              "  defense_slash='0' defense_pierce='0'/></class>");
    dir.Write("classes/hut.sc.xml",
              "<class id='Hut' parent='Dummy' cpp_class='CZNScriptObj'><properties maxhealth='75' radius='64'/></class>");
    dir.Write("classes/stone.sc.xml",
              "<class id='Stone' parent='Dummy' cpp_class='CZNScriptObj'>"
              " <properties splash_radius='100' maxattack='40'/></class>");
  }
  CZNUnit* Soldier(int32_t player, int32_t x = -1, int32_t y = -1) {
    CZNUnit* u = KindOf<CZNUnit>(New("Soldier"));
    EXPECT_NE(u, nullptr);
    if (!u) return nullptr;
    u->SetPlayer(player);
    if (x >= 0) u->SetPos(TPoint{x, y}, true, true);
    return u;
  }
  CZNScriptObj* Hut(int32_t player, int32_t x = -1, int32_t y = -1) {
    CZNScriptObj* h = New("Hut");
    EXPECT_NE(h, nullptr);
    if (!h) return nullptr;
    h->AddFlags(kMapObjBuilding);
    h->SetPlayer(player);
    if (x >= 0) h->SetPos(TPoint{x, y}, true, true);
    return h;
  }
  int32_t Blow(CZNScriptObj* a, CZNScriptObj* t, int32_t* attackerChange = nullptr) {
    int32_t ac = 7, tc = 7;
    ComputeHitDamage(a, t, &ac, &tc);
    if (attackerChange) *attackerChange = ac;
    return tc;
  }
};

TEST_F(HitGeometryTest, ABuildingTargetMeetsDefenceOneAndNoSpecialBlows) {
  THitConstants k{};
  k.deathBlowPerc = 50;
  k.spikePerc = 50;
  SetHitConstants(k);
  CZNUnit* a = Soldier(0);
  CZNScriptObj* hut = Hut(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(hut, nullptr);
  // Level 1 with rating -10 against defence 1: f = 10, 2 + 8 x 10 / 20.
  a->SetAttackRating(-10);
  EXPECT_EQ(Blow(a, hut), -6);
  // A death blow would finish a unit this weak; a building takes the base
  // damage, and nothing strikes the attacker back.
  a->dwUnitFlags |= kUnitDeathBlow;
  hut->health = 10;
  int32_t ac = 0;
  EXPECT_EQ(Blow(a, hut, &ac), -6);
  EXPECT_EQ(ac, 0);
  // A blow computing to 0 against a building stays 0.
  a->minattack = 0;
  a->maxattack = 0;
  EXPECT_EQ(Blow(a, hut), 0);
  a->Delete();
  hut->Delete();
}

TEST_F(HitGeometryTest, ABuildingAttackerStrikesWithAttackLevelOne) {
  CZNScriptObj* tower = Hut(0);
  CZNUnit* t = Soldier(1);
  ASSERT_NE(tower, nullptr);
  ASSERT_NE(t, nullptr);
  tower->minattack = 3;
  tower->maxattack = 9;
  EXPECT_EQ(Blow(tower, t), -9);  // level 1 against 1 + 0
  t->SetExperience(18, true);      // level 11: f = 1 - 11 + 20
  ASSERT_EQ(t->GetLevel(), 11);
  EXPECT_EQ(Blow(tower, t), -6);
  t->SetExperience(ExperienceForLevel(21), true);
  EXPECT_EQ(Blow(tower, t), -3);  // the minimum attack
  tower->Delete();
  t->Delete();
}

TEST_F(HitGeometryTest, SplashFallsOffWithTheSquareOfTheDistanceFromTheEdge) {
  // "Stone": splash_radius 100, maxattack 40. Soldiers have radius 16 and
  // 50 health, the hut radius 64 and 75 health.
  struct Case {
    const char* name;
    bool hut;
    int32_t dx;  // east of the impact at (2000, 2000)
    int32_t health;
  } cases[] = {
      {"soldier at its edge (d 0)", false, 16, 50 - 40},
      {"soldier on the point (d < 0)", false, 0, 50 - 40},
      {"soldier at d 50", false, 66, 50 - 10},
      {"soldier at d 90", false, 106, 50 - 0},  // 40 x 10 x 10 / 10000 = 0
      {"soldier at d 80", false, 96, 50 - 1},
      {"soldier at d 100 (the radius)", false, 116, 50},
      {"hut at its edge (d 0)", true, 64, 75 - 40},
      {"hut at d 20", true, 84, 75 - 25},  // 40 x 80 x 80 / 10000 = 25
      {"hut at d 100", true, 164, 75},
  };
  for (const Case& c : cases) {
    CZNScriptObj* o = c.hut ? Hut(1, 2000 + c.dx, 2000) : Soldier(1, 2000 + c.dx, 2000);
    ASSERT_NE(o, nullptr) << c.name;
    ApplySplashDamage(Class("Stone"), 2000, 2000);
    EXPECT_EQ(o->health, c.health) << c.name;
    o->Delete();
  }
  // A class without a splash radius damages nothing.
  CZNUnit* u = Soldier(1, 2000, 2000);
  ASSERT_NE(u, nullptr);
  ApplySplashDamage(Class("Soldier"), 2000, 2000);
  ApplySplashDamage(nullptr, 2000, 2000);
  EXPECT_EQ(u->health, 50);
  u->Delete();
}

TEST_F(HitGeometryTest, AttackPointsTieToTheFirstInPointOrder) {
  // The soldier's entity has two strike points (kind 3) 10 pixels left and
  // right of its foot; the hut has no points: its position is the target.
  CZNEntity* e = objects_test::MakeEntity({{0, 0, 0, 300, 150}});
  e->points[0] = TZNEntityPoint{-10, 0, 3};
  e->points[1] = TZNEntityPoint{10, 0, 3};
  e->pointCount = 2;
  GiveEntity("Soldier", e);
  CZNUnit* a = Soldier(0, 1000, 1000);
  ASSERT_NE(a, nullptr);
  const TPoint s = MapToScreen(TPoint{1000, 1000});
  const TPoint left = ScreenToMap(TPoint{s.x - 10, s.y});
  const TPoint right = ScreenToMap(TPoint{s.x + 10, s.y});
  struct Case {
    const char* name;
    TPoint target;
    TPoint want;
  } cases[] = {
      {"straight below: both points tie, the first wins", {1000, 1400}, left},
      {"straight above: a tie again", {1000, 600}, left},
      {"to the east: the second is closer", {1400, 1000}, right},
      {"to the west: the first is closer", {600, 1000}, left},
  };
  for (const Case& c : cases) {
    CZNScriptObj* hut = Hut(1, c.target.x, c.target.y);
    ASSERT_NE(hut, nullptr);
    TPoint p{-1, -1}, q{-1, -1};
    FindClosestAttackPoints(a, hut, &p, &q);
    EXPECT_EQ(p.x, c.want.x) << c.name;
    EXPECT_EQ(p.y, c.want.y) << c.name;
    EXPECT_EQ(q.x, c.target.x) << c.name;
    EXPECT_EQ(q.y, c.target.y) << c.name;
    hut->Delete();
  }
  a->Delete();
}

}  // namespace
