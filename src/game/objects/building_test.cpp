#include "game/objects/building.h"

#include <gtest/gtest.h>

#include "game/objects/building_natives.h"
#include "game/objects/fire_smoke.h"
#include "game/objects/holder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"

namespace {

class BuildingTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    SetBuildingStateConstants(TBuildingStateConstants{75, 50, 33, 5, 50});
    SetFakeTowerClass(nullptr);
  }
  void TearDown() override {
    SetBuildingStateConstants(TBuildingStateConstants{});
    SetPopulationRepairBase(-1);
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("s/broken.vs", "// void, Obj this\n{ Note(3); Sleep(100000); }\n");
    dir.Write("classes/house.sc.xml",
              "<class id='House' parent='Dummy' cpp_class='CZNBuilding'>"
              " <method sig='broken' vs='s/broken.vs'/>"
              " <properties maxhealth='100' house_pop_bonus='10'/></class>");
    dir.Write("classes/hall.sc.xml",
              "<class id='Hall' parent='Dummy' cpp_class='CZNBuilding'>"
              " <properties maxhealth='200' is_central_building='1'/></class>");
    dir.Write("classes/faketower.sc.xml",
              "<class id='FakeTower' parent='Dummy' cpp_class='CZNBuilding'><properties maxhealth='100'/></class>");
    dir.Write("classes/fire.sc.xml", "<class id='Fire' cpp_class='CZNMapObj'><method sig='idle' vs='s/idle.vs'/></class>");
    dir.Write("classes/smoke.sc.xml",
              "<class id='FireSmoke' cpp_class='CZNMapObj'><method sig='idle' vs='s/idle.vs'/></class>");
  }
  CZNBuilding* NewBuilding(const char* c) {
    CZNBuilding* b = KindOf<CZNBuilding>(New(c));
    EXPECT_NE(b, nullptr);
    return b;
  }
};

// The hysteresis table: (health in percent before, after, state expected).
TEST_F(BuildingTest, DamageStateFollowsThresholdsWithHysteresis) {
  CZNBuilding* b = NewBuilding("House");
  ASSERT_NE(b, nullptr);
  struct Step {
    int32_t health, state;
  } steps[] = {{80, 0}, {72, 0}, {70, 1}, {78, 1}, {80, 0}, {75, 0}, {74, 0}, {70, 1}, {30, 3}, {100, 0}};
  for (const Step& s : steps) {
    b->SetHealth(s.health);
    b->UpdateDamageState();
    EXPECT_EQ(b->GetDamageState(), s.state) << "health " << s.health;
  }
  delete b;
}

TEST_F(BuildingTest, MaxHealthZeroKeepsTheState) {
  CZNBuilding* b = NewBuilding("House");
  b->damagestate = 2;
  b->maxhealth = 0;
  b->health = 0;
  b->UpdateDamageState();
  EXPECT_EQ(b->GetDamageState(), 2);
  delete b;
}

TEST_F(BuildingTest, OneHitToThirtyPercentBreaksOnceAndTheBuildingLives) {
  CZNBuilding* b = NewBuilding("House");
  b->Damage(70);
  EXPECT_EQ(b->health, 30);
  EXPECT_EQ(b->GetDamageState(), 3);
  EXPECT_FALSE(b->IsDead());
  ASSERT_NE(b->GetCommand(0), nullptr);
  EXPECT_EQ(b->GetCommand(0)->method, "broken");
  b->Damage(100);
  EXPECT_EQ(b->health, 0);
  EXPECT_FALSE(b->IsDead());
  // Still broken: no second "broken" order was queued behind the first.
  int32_t broken = 0;
  for (int32_t i = 0; i < b->GetCommandCount(); ++i) broken += b->GetCommand(i)->method == "broken";
  EXPECT_EQ(broken, 1);
  delete b;
}

TEST_F(BuildingTest, RRepairLeavesTheBrokenState) {
  CZNBuilding* b = NewBuilding("Hall");
  b->SetHealth(0);
  b->UpdateDamageState();
  ASSERT_EQ(b->GetDamageState(), 3);
  b->RRepair();
  EXPECT_EQ(b->health, 78);
  EXPECT_EQ(b->GetDamageState(), 2);
  delete b;
}

TEST_F(BuildingTest, BrokenBuildingWithoutAutoRepairIsNotRepaired) {
  CZNBuilding* b = NewBuilding("House");
  b->Damage(100);
  EXPECT_EQ(b->Repair(50), 0);
  b->RRepair();
  const int32_t missing = b->maxhealth - b->health;
  EXPECT_EQ(b->Repair(1000), missing);
  EXPECT_EQ(b->GetDamageState(), 0);
  delete b;
}

TEST_F(BuildingTest, CentralBuildingWithoutGarrisonKeepsItsShare) {
  CZNBuilding* b = NewBuilding("Hall");
  b->SetHealth(100);
  b->Damage(10);  // share max(10 * 100 / 200, 1) = 5
  EXPECT_EQ(b->health, 95);
  EXPECT_EQ(b->damagetaken, 5);
  b->SetHealth(1);
  b->Damage(10);  // share max(0, 1) = 1
  EXPECT_EQ(b->health, 0);
  delete b;
}

TEST_F(BuildingTest, FakeTowerTakesNoDamage) {
  CZNBuilding* b = NewBuilding("FakeTower");
  ASSERT_EQ(GetFakeTowerClass(), Class("FakeTower"));
  b->Damage(50);
  EXPECT_EQ(b->health, 100);
  EXPECT_EQ(b->damagetaken, 0);
  delete b;
}

TEST_F(BuildingTest, TeutonLevelFollowsGameTime) {
  EXPECT_EQ(TeutonLevelAt(0), 1);
  EXPECT_EQ(TeutonLevelAt(50u * 60000u), 8);
  EXPECT_EQ(TeutonLevelAt(60u * 60000u), 12);
  EXPECT_EQ(TeutonLevelAt(25u * 60000u), 4);
}

TEST_F(BuildingTest, FireAtAmountZeroLeavesNoPointOnAnIntactBuilding) {
  CZNEntity* e = objects_test::MakeEntity({{0, -1, -1, 300, 0}, {1, -1, -1, 300, 0}, {2, -1, -1, 300, 0}});
  GiveEntity("Fire", e);
  Class("FireSmoke")->SetEntity(e);
  CZNBuilding* b = NewBuilding("House");
  b->SetPos(TPoint{1000, 1000}, true, true);
  b->SetFireAt(TPoint{1000, 990}, 0);
  ASSERT_EQ(b->GetFireSmokes().size(), 1u);
  RunUntil(5000);
  EXPECT_TRUE(b->GetFireSmokes().empty());
  Class("FireSmoke")->SetEntity(nullptr);
  delete b;
}

TEST_F(BuildingTest, FireOnAnIntactBuildingIsCappedAndChangesPerAnimationLimited) {
  CZNEntity* e = objects_test::MakeEntity({{0, -1, -1, 100000, 0}, {1, -1, -1, 100000, 0}, {2, -1, -1, 100000, 0}});
  GiveEntity("Fire", e);
  Class("FireSmoke")->SetEntity(e);
  CZNBuilding* b = NewBuilding("House");
  b->SetPos(TPoint{1000, 1000}, true, true);
  b->SetFireAt(TPoint{1000, 990}, 90);
  CZNFireSmokePoint* p = b->GetFireSmokes()[0];
  ASSERT_NE(p->fire, nullptr);
  EXPECT_EQ(p->fire->amount, 60);
  // Four more changes are allowed in this animation, the sixth is ignored.
  for (int32_t i = 0; i < 4; ++i) p->fire->Add(-1);
  EXPECT_EQ(p->fire->amount, 56);
  p->fire->Add(-10);
  EXPECT_EQ(p->fire->amount, 56);
  Class("FireSmoke")->SetEntity(nullptr);
  delete b;
}

TEST_F(BuildingTest, SmokeOfADamagedBuildingStaysAtForty) {
  CZNEntity* e = objects_test::MakeEntity({{0, -1, -1, 100000, 0}, {1, -1, -1, 100000, 0}, {2, -1, -1, 100000, 0}});
  GiveEntity("Fire", e);
  Class("FireSmoke")->SetEntity(e);
  CZNBuilding* b = NewBuilding("Hall");
  b->SetPos(TPoint{1000, 1000}, true, true);
  b->damagestate = 1;
  auto* p = new CZNFireSmokePoint(b, TPoint{1, 1}, Class("Fire"), Class("FireSmoke"));
  b->firesmokes.push_back(p);
  p->smoke = new CZNFireSmoke(Class("FireSmoke"), TPoint{1, 1}, p);
  p->smoke->amount = 46;
  p->AddFire(30);
  EXPECT_EQ(p->smoke->amount, 40);
  Class("FireSmoke")->SetEntity(nullptr);
  delete b;
}

TEST_F(BuildingTest, HolderCapacityForceAndRepairRate) {
  CZNHolder h(0xFFFF, 1);
  CZNUnit a, c;
  a.repair_rate = 9;
  c.repair_rate = 7;
  EXPECT_EQ(h.AddUnit(a.handle, false), 1);
  EXPECT_EQ(h.AddUnit(a.handle, false), 1);
  EXPECT_EQ(h.units, 1);
  EXPECT_EQ(h.AddUnit(c.handle, false), 0);
  EXPECT_EQ(h.AddUnit(c.handle, true), 1);
  EXPECT_EQ(h.units, 2);
  EXPECT_EQ(h.GetRepairRate(), 4);  // IntSqrt(16)
  h.RemoveUnit(a.handle);
  h.RemoveUnit(a.handle);
  EXPECT_EQ(h.units, 1);
  h.RemoveUnit(c.handle);
}

TEST_F(BuildingTest, NegativeRepairSumGivesRateZero) {
  CZNHolder h(0xFFFF, 5);
  CZNUnit a;
  a.repair_rate = -30;
  h.AddUnit(a.handle, false);
  EXPECT_EQ(h.GetRepairRate(), 0);
  h.RemoveUnit(a.handle);
}

TEST_F(BuildingTest, DeletingAHolderDeletesTheUnitsInside) {
  auto* h = new CZNHolder(0xFFFF, 5);
  auto* a = new CZNUnit();
  auto* c = new CZNUnit();
  ASSERT_EQ(a->EnterHolder(h, false), 1);
  ASSERT_EQ(c->EnterHolder(h, false), 1);
  const uint16_t ha = a->handle, hc = c->handle;
  EXPECT_EQ(a->holder, h->handle);
  EXPECT_FALSE(a->IsOnMap());
  delete h;
  RunUntil(10);
  EXPECT_EQ(GetObjectByHandle(ha), nullptr);
  EXPECT_EQ(GetObjectByHandle(hc), nullptr);
}

}  // namespace
