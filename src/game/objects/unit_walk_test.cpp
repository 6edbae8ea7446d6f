// Units walking along their paths on the game's thread manager.

#include <gtest/gtest.h>

#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"

namespace {

using objects_test::ObjectsTest;

class UnitWalkTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    CreatePathfinder(false);
    // The walk animation 0 from state 0 to 0, 64 map units a cycle.
    CZNEntity* e = objects_test::MakeEntity({{0, 0, 0, 300, 150}});
    e->anims[0]->step = 64;
    GiveEntity("Soldier", e);
  }
  void TearDown() override {
    DestroyPathfinder();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/soldier.sc.xml",
              "<class id='Soldier' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' speed='128' minattack='2' maxattack='10'/>"
              "</class>");
  }
  CZNUnit* NewUnit(int32_t x, int32_t y) {
    CZNUnit* u = KindOf<CZNUnit>(New("Soldier"));
    EXPECT_NE(u, nullptr);
    if (u) u->SetPos(x, y);
    return u;
  }
};

TEST_F(UnitWalkTest, WalkCycleFollowsSpeedAndFactor) {
  CZNUnit* u = NewUnit(1000, 1000);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->GetPathMedia(), 64);
  EXPECT_EQ(u->GetMoveSpeed(), 500);
  u->speedfactor = 50;
  EXPECT_EQ(u->GetMoveSpeed(), 1000);
  // A factor of 0 or below never divides: the animation's own duration.
  u->speedfactor = 0;
  EXPECT_EQ(u->GetMoveSpeed(), 300);
  u->speedfactor = -5;
  EXPECT_EQ(u->GetMoveSpeed(), 300);
  u->Delete();
}

TEST_F(UnitWalkTest, TenStepsEastOnOpenGround) {
  CZNUnit* u = NewUnit(1000, 1000);
  ASSERT_NE(u, nullptr);
  RunUntil(10);
  auto* path = new CZNPathRetry(u);
  u->SetPath(path);
  ASSERT_EQ(path->SetDest(0, 1640, 1000, 0, 0, nullptr, 0), 1);
  const uint32_t start = u->GetNow();
  u->SetActionValue(kActionMoving);
  u->ScheduleAnimThread(1);
  // Each step lasts its 500 ms cycle plus the 1 ms start of an animation.
  RunUntil(start + 9 * 501 - 5);
  EXPECT_EQ(u->GetPos().x, 1000 + 9 * 64);
  RunUntil(start + 1 + 10 * 501 + 5);
  EXPECT_EQ(u->GetPos().x, 1640);
  EXPECT_EQ(u->GetPos().y, 1000);
  EXPECT_EQ(u->GetPath(), nullptr);  // no latent waits: the unit stands
  u->Delete();
}

}  // namespace
