// Units walking along their paths on the game's thread manager.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/movement/path_retry.h"
#include "game/objects/hit.h"
#include "persist/object_handles.h"
#include "game/movement/pathfinder.h"
#include "game/objects/objects_test_support.h"
#include "game/objects/unit.h"
#include "persist/persist_stream_binary.h"
#include "script/script_arg.h"
#include "storage/hpfs_test_file.h"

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

// The walk step the paths and formations read is the animation's from the
// unit's creation on, before it ever had a path, and follows a changed
// speedfactor at once: no value cached at the last step can differ between
// the game that saved and the game that loaded.
TEST_F(UnitWalkTest, WalkStepIsTheAnimationsBeforeAnyPath) {
  CZNUnit* u = NewUnit(1000, 1000);
  ASSERT_NE(u, nullptr);
  struct Row {
    int32_t speedfactor;
    int32_t length, duration;
  } rows[] = {{100, 64, 500}, {50, 64, 1000}, {200, 64, 250}, {0, 64, 300}};
  for (const Row& r : rows) {
    u->speedfactor = r.speedfactor;
    int32_t length = 0, duration = 0;
    u->GetWalkStep(&length, &duration);
    EXPECT_EQ(length, r.length) << "speedfactor " << r.speedfactor;
    EXPECT_EQ(duration, r.duration) << "speedfactor " << r.speedfactor;
    EXPECT_EQ(u->GetWalkStepLength(), r.length);
    EXPECT_EQ(u->GetStepDuration(), r.duration);
  }
  u->Delete();
  // A unit without a class keeps the values set on it.
  CZNUnit bare;
  bare.walkStepLength = 24;
  bare.stepDuration = 400;
  int32_t length = 0, duration = 0;
  bare.GetWalkStep(&length, &duration);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(duration, 400);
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

namespace {

class UnitFightTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    CreatePathfinder(false);
    // Walk 0, attack 4 (400 ms, the blow at 200), death 8.
    CZNEntity* e = objects_test::MakeEntity({{0, 0, 0, 300, 150}, {4, 0, 0, 400, 200}, {8, 0, 0, 300, 150}});
    e->anims[0]->step = 64;
    GiveEntity("Fighter", e);
  }
  void TearDown() override {
    objects_test::TestFoes().clear();
    DestroyPathfinder();
    ObjectsTest::TearDown();
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("s/fight.vs",
              "// void, Obj this\n"
              "{ Unit u; Obj f; u = this.AsUnit(); f = Foe(this);\n"
              "  if (u.Goto(Meet(this), 0, 20000, false, -1)) Note(1000);\n"
              "  while (u.Attack(f)) { Note(u.level()); }\n"
              "  Note(-u.level());\n"
              "  while (true) { Sleep(1000); } }\n");
    dir.Write("classes/military.sc.xml", "<class id='Military' parent='Dummy' cpp_class='CZNUnit'/>");
    dir.Write("classes/fighter.sc.xml",
              "<class id='Fighter' parent='Military' cpp_class='CZNUnit'>"
              " <method sig='idle' vs='s/fight.vs'/>"
              " <properties maxhealth='50' speed='128' minattack='2' maxattack='10' range='20' min_range='0'"
              "  defense_slash='0' defense_pierce='0' damage_type='slash' display_name='Fighter'/>"
              "</class>");
  }
};

TEST_F(UnitFightTest, TwoHostileUnitsMeetAndFight) {
  SetUnitConstants(TUnitConstants{5, 8, 5, 20});
  SetHitConstants(THitConstants{});
  CZNScriptable* ao = nullptr;
  CZNScriptable* bo = nullptr;
  ASSERT_EQ(g_scRegistry->CreateInstance("Fighter", &ao), nullptr);
  ASSERT_EQ(g_scRegistry->CreateInstance("Fighter", &bo), nullptr);
  CZNUnit* a = KindOf<CZNUnit>(ao);
  CZNUnit* b = KindOf<CZNUnit>(bo);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const uint16_t ah = a->handle, bh = b->handle;
  objects_test::TestFoes()[ah] = bh;
  objects_test::TestFoes()[bh] = ah;
  a->SetPlayer(0);
  b->SetPlayer(1);
  a->SetPos(1600, 2000);
  b->SetPos(2400, 2000);
  RunUntil(60000);
  CZNUnit* winner = KindOf<CZNUnit>(GetObjectByHandle(ah));
  CZNUnit* loser = KindOf<CZNUnit>(GetObjectByHandle(bh));
  if (!winner || winner->IsDead()) std::swap(winner, loser);
  ASSERT_NE(winner, nullptr) << LogText();
  EXPECT_FALSE(winner->IsDead());
  EXPECT_TRUE(loser == nullptr || loser->IsDead());
  EXPECT_EQ(winner->experience, 1);
  EXPECT_EQ(winner->GetLevel(), 2);
  EXPECT_EQ(winner->maxhealth, 55);
  const CZNPlayer* owner = winner->GetOwner();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(GetPlayerStatsRecord(owner->id).units_killed, 1);
  EXPECT_EQ(GetPlayerStatsRecord(owner->id).kill_healths, 50);
  EXPECT_EQ(GetPlayerStatsRecord(owner->id).damage_inflicted, 50);
  // Both reached the meeting point by Unit::Goto; the winner's last attack
  // answered false (its target dead) at level 2; every hit took 10.
  const auto count = [](int32_t v) { return std::count(scriptapi_test::g_notes.begin(), scriptapi_test::g_notes.end(), v); };
  std::string trace;
  for (int32_t v : scriptapi_test::g_notes) trace += std::to_string(v) + " ";
  EXPECT_EQ(count(1000), 2) << trace;
  EXPECT_EQ(count(-2), 1);
  EXPECT_EQ(winner->health, 11);  // 10 of 50 left, kept as a share of 55
  EXPECT_NE(MapObjectLine(winner).find(" health 11 level 2 order idle\n"), std::string::npos) << MapObjectLine(winner);
}

}  // namespace

namespace {

class UnitShootTest : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    GiveEntity("Arrow", objects_test::MakeEntity({{0, 0, 0, 300, 150}}));
  }
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("classes/arrow.sc.xml", "<class id='Arrow' parent='Dummy' cpp_class='CZNMapObj'/>");
    dir.Write("classes/archer.sc.xml",
              "<class id='Archer' parent='Dummy' cpp_class='CZNUnit'>"
              " <properties maxhealth='50' minattack='3' maxattack='8' range='400' damage_type='pierce'"
              "  projectile_class='Arrow'/></class>");
  }
};

TEST_F(UnitShootTest, RangedBlowsFlyAsArrows) {
  CZNUnit* a = KindOf<CZNUnit>(New("Archer"));
  CZNUnit* t = KindOf<CZNUnit>(New("Archer"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(t, nullptr);
  a->SetPlayer(0);
  t->SetPlayer(1);
  a->SetPos(1000, 1000);
  t->SetPos(1300, 1000);
  ASSERT_TRUE(a->ResolveHit(t));
  EXPECT_EQ(t->health, 50);  // still in flight
  RunUntil(Sync()->GetCurrentTime() + 1000);
  EXPECT_EQ(t->health, 42);  // equal levels, no defence: the maximum
  t->SetPos(1700, 1000);     // beyond range + 150
  EXPECT_FALSE(a->ResolveHit(t));
}

}  // namespace

namespace {

class UnitFightSaveTest : public UnitFightTest {
 protected:
  void WriteScripts() override {
    UnitFightTest::WriteScripts();
    dir.Write("classes/dummyunit.sc.xml",
              "<class id='Stander' parent='Dummy' cpp_class='CZNUnit'><properties maxhealth='50'/></class>");
  }
};

// A save taken between an attack's start and its blow, loaded into the same
// moment, deals the same blow at the same time as the game that went on;
// saving changes nothing in the game that saved.
TEST_F(UnitFightSaveTest, SaveDuringAnAttackKeepsTheCycle) {
  SetUnitConstants(TUnitConstants{5, 8, 5, 20});
  SetHitConstants(THitConstants{});
  CZNScriptable* ao = nullptr;
  CZNScriptable* bo = nullptr;
  ASSERT_EQ(g_scRegistry->CreateInstance("Fighter", &ao), nullptr);
  ASSERT_EQ(g_scRegistry->CreateInstance("Stander", &bo), nullptr);
  CZNUnit* a = KindOf<CZNUnit>(ao);
  CZNUnit* b = KindOf<CZNUnit>(bo);
  a->SetPlayer(0);
  b->SetPlayer(1);
  a->SetPos(2000, 2000);
  b->SetPos(2050, 2000);
  objects_test::TestFoes()[a->handle] = b->handle;
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "strike", "{ Unit u; u = this.AsUnit(); if (u.Attack(Foe(this))) Note(Now()); Sleep(100000); }",
                "void, Obj this", false),
            nullptr);
  a->ClearCommands(true);
  a->StopScript(0, false, true);
  const ScriptArg self = ScriptArg::Ref(ScriptRef{a->handle, 0});
  ASSERT_EQ(a->StartScript(0, "strike", 1, 0, &self, 1), nullptr);
  const uint32_t start = a->GetNow();
  RunUntil(start + 100);  // the attack animation plays; the blow comes at 200
  ASSERT_EQ(a->GetAction(), kActionAttacking);
  const uint32_t seed = game->GetSyncRandom().GetState();
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    Sync()->Persist(&save);
    save.PersistObject(a, "a");
    save.PersistObject(b, "b");
    save.Close();
  }
  RunUntil(start + 2000);
  ASSERT_EQ(scriptapi_test::g_notes.size(), 1u);
  const int32_t answered = scriptapi_test::g_notes[0];
  const int32_t health = b->health;
  EXPECT_LT(health, 50);
  a->Delete();
  b->Delete();
  RunUntil(start + 2010);
  scriptapi_test::g_notes.clear();
  game->GetSyncRandom().SetSeed(seed);
  CZNPersistent* pa = nullptr;
  CZNPersistent* pb = nullptr;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    Sync()->Persist(&load);
    ASSERT_EQ(load.LoadObject(&pa, "a"), nullptr);
    ASSERT_EQ(load.LoadObject(&pb, "b"), nullptr);
  }
  ASSERT_TRUE(KindOf<CZNUnit>(pa) && KindOf<CZNUnit>(pb));
  RunUntil(start + 2000);
  EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{answered});
  EXPECT_EQ(KindOf<CZNUnit>(pb)->health, health);
  KindOf<CZNUnit>(pa)->Delete();
  KindOf<CZNUnit>(pb)->Delete();
  RunUntil(start + 2020);
}

}  // namespace
