/*
 * Checks the drain arithmetic with a table, then runs live ghosts against game time in a small
 * scripted world. The fixture installs its own ini with damage 15 and floor 30 percent, defines
 * one ghost class and two target classes, and places a ghost for player 1 at (1000, 1000). Tests
 * put units around it, advance the clock with RunUntil or call DrainStep directly, and compare
 * health and marks. The expected times follow from a scan every 1000 ms and a mark lasting 500 ms.
 */
#include "game/objects/ghost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/objects/objects_test_support.h"
#include "persist/thread_dispatch.h"

namespace {

TEST(GhostDrainAmount, Table) {
  struct Case {
    int32_t health, maxhealth, damage, floor, taken;
  };
  // In the first row the floor is 200 * 30 / 100 = 60, leaving 140 above it, so the damage of 15
  // is the limit. In the second only 10 is left above the same floor, and that becomes the limit.
  const Case cases[] = {
      {200, 200, 15, 30, 15},  // a full step
      {70, 200, 15, 30, 10},   // down to the floor of 60
      {60, 200, 15, 30, 0},    // at the floor
      {50, 200, 15, 30, 0},    // already below it
      {200, 200, 0, 30, 0},    // no damage set
      {2000000000, 2000000000, 15, 99, 15},  // the floor product needs 64 bits
      {5, 0, 15, 30, 5},       // no maximum: floor 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(GhostDrainAmount(c.health, c.maxhealth, c.damage, c.floor), c.taken) << c.health << "/" << c.maxhealth;
}

class GhostTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    // The test ini must be in place before the ghost is created, since its constructor reads the
    // two shared values from g_constIni.
    saved = g_constIni;
    ini.SetInt("GamePlay", "GhostDamage", 15);
    ini.SetInt("GamePlay", "GhostMinHealthPercent", 30);
    g_constIni = &ini;
    ObjectsTest::SetUp();
    ghost = Ghost(TPoint{1000, 1000});
  }
  void TearDown() override {
    ObjectsTest::TearDown();
    // The global points at a member of this fixture, so it has to be put back before the fixture
    // is destroyed.
    g_constIni = saved;
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    // A range of 300 reaches the units placed about 100 away and misses the one 500 away. Only
    // Victim has the damaged_by_ghost property; Immune is the same kind of unit without it.
    dir.Write("classes/wraith.sc.xml",
              "<class id='Wraith' parent='Dummy' cpp_class='CZNGhost'><properties maxhealth='100' range='300'/></class>");
    dir.Write("classes/victim.sc.xml",
              "<class id='Victim' parent='Dummy' cpp_class='CZNUnit'>"
              "<properties maxhealth='200' damaged_by_ghost='1'/></class>");
    dir.Write("classes/immune.sc.xml",
              "<class id='Immune' parent='Dummy' cpp_class='CZNUnit'><properties maxhealth='200'/></class>");
  }
  CZNGhost* Ghost(TPoint at, int32_t player = 1) {
    auto* g = KindOf<CZNGhost>(New("Wraith"));
    EXPECT_NE(g, nullptr);
    // The player must be set for the ghost to have enemies: DrainStep takes them from the owner's
    // enemyflags.
    g->SetPlayer(player);
    g->SetPos(at, true, true);
    return g;
  }
  CZNUnit* Unit(const char* cls, TPoint at, int32_t player = 2) {
    auto* u = KindOf<CZNUnit>(New(cls));
    EXPECT_NE(u, nullptr);
    u->SetPlayer(player);
    u->SetPos(at, true, true);
    return u;
  }

  CHashIni ini{8, 32, nullptr, false};
  CHashIni* saved = nullptr;
  CZNGhost* ghost = nullptr;
};

TEST_F(GhostTest, DrainsEnemiesOnceASecondDownToTheFloor) {
  EXPECT_EQ(CZNGhost::GhostDamage(), 15);
  EXPECT_EQ(CZNGhost::GhostMinHealthPercent(), 30);
  EXPECT_FALSE(ghost->IsFeeding());
  CZNUnit* victim = Unit("Victim", TPoint{1100, 1000});
  CZNUnit* immune = Unit("Immune", TPoint{1100, 1050});
  CZNUnit* friendly = Unit("Victim", TPoint{1050, 1100}, 1);
  CZNUnit* far = Unit("Victim", TPoint{1500, 1000});
  // The count is compared with its value before the run, so damage recorded earlier does not
  // matter.
  const int32_t dealt = GetPlayerStats(1).damage_inflicted;
  RunUntil(999);
  EXPECT_EQ(victim->health, 200);
  RunUntil(1000);
  EXPECT_EQ(victim->health, 185);
  EXPECT_EQ(victim->damage_magic, ghost->handle);
  EXPECT_EQ(GetPlayerStats(1).damage_inflicted, dealt + 15);
  EXPECT_EQ(immune->health, 200);
  EXPECT_EQ(immune->damage_magic, 0xFFFF);
  EXPECT_EQ(friendly->health, 200);
  EXPECT_EQ(far->health, 200);
  // 70 is 10 above the floor of 60, so the next step takes 10 instead of 15 and the one after it
  // takes nothing.
  victim->health = 70;
  RunUntil(2000);
  EXPECT_EQ(victim->health, 60);
  RunUntil(3000);
  EXPECT_EQ(victim->health, 60);
  // Below the floor the step neither drains nor heals, yet it still renews the mark.
  victim->health = 50;
  RunUntil(4000);
  EXPECT_EQ(victim->health, 50);
  // The mark lasts 500 ms after the last drain step that saw the unit.
  EXPECT_EQ(victim->damage_magic, ghost->handle);
  // Both units go out of range right after the step at 4000, so no later step renews the mark and
  // it runs out at 4500.
  far->SetPos(TPoint{3000, 3000}, true, true);
  victim->SetPos(TPoint{3000, 3000}, true, true);
  RunUntil(4499);
  EXPECT_EQ(victim->damage_magic, ghost->handle);
  RunUntil(4500);
  EXPECT_EQ(victim->damage_magic, 0xFFFF);
}

TEST_F(GhostTest, AMarkedUnitBelongsToItsGhostUntilTheMarkEnds) {
  CZNUnit* victim = Unit("Victim", TPoint{1100, 1000});
  RunUntil(1000);
  ASSERT_EQ(victim->health, 185);
  // A second ghost joins between the first one's steps.
  CZNGhost* second = Ghost(TPoint{1200, 1000});
  RunUntil(2000);  // both step at 2000: only the first one drains
  EXPECT_EQ(victim->health, 170);
  EXPECT_EQ(victim->damage_magic, ghost->handle);
  // The last mark of the first ghost was set at 2000 and ends at 2500, so the second ghost finds
  // the unit free in its step at 3000 and takes 170 down to 155.
  ghost->SetPos(TPoint{3500, 3500}, true, true);  // the first ghost leaves
  RunUntil(2600);
  EXPECT_EQ(victim->damage_magic, 0xFFFF);
  RunUntil(3000);
  EXPECT_EQ(victim->health, 155);
  EXPECT_EQ(victim->damage_magic, second->handle);
  // A ghost that goes clears the marks it holds.
  second->Delete();
  EXPECT_EQ(victim->damage_magic, 0xFFFF);
}

TEST_F(GhostTest, APlaceholderGhostStopsForGoodUntilANewInit) {
  CZNUnit* victim = Unit("Victim", TPoint{1100, 1000});
  ghost->dwFlags |= kMapObjTemplate;
  RunUntil(1000);
  EXPECT_EQ(victim->health, 200);
  // The step at 1000 returned without scheduling another, so clearing the flag below is not enough
  // to restart the ghost.
  EXPECT_EQ(ghost->FindThread(kThreadGhostScan), nullptr);
  ghost->dwFlags &= ~kMapObjTemplate;
  RunUntil(3000);
  EXPECT_EQ(victim->health, 200);
  // Init at 3000 schedules a new scan, which drains at 4000.
  ghost->Init();
  RunUntil(4000);
  EXPECT_EQ(victim->health, 185);
}

TEST_F(GhostTest, ADeadGhostOrOneWithoutEnemiesDrainsNothing) {
  CZNUnit* victim = Unit("Victim", TPoint{1100, 1000});
  GetGamePlayer(1)->SetDiplomacy(GetGamePlayer(2), 1);  // cease fire
  // DrainStep is called directly, so the clock stands still and only these calls can change the
  // victim's health.
  EXPECT_EQ(ghost->DrainStep(), 0);
  EXPECT_EQ(victim->health, 200);
  GetGamePlayer(1)->SetDiplomacy(GetGamePlayer(2), 0);
  EXPECT_EQ(ghost->DrainStep(), 1);
  // Zero health makes the ghost dead, and the victim keeps the 185 left by the one successful
  // step.
  ghost->health = 0;
  EXPECT_EQ(ghost->DrainStep(), 0);
  EXPECT_EQ(victim->health, 185);
}

}  // namespace
