// Units: the level table and functions, hit resolution and the unit's own
// editor properties and flags.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/hash_ini.h"
#include "game/objects/hit.h"
#include "game/objects/unit.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"

namespace {

class UnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHandles();
    saved = g_constIni;
    ini.SetInt("GamePlay", "ExpA", 100);
    ini.SetInt("GamePlay", "ExpB", 180);
    ini.SetInt("GamePlay", "ExpT", 10);
    g_constIni = &ini;
    BuildExperienceTable();
    SetUnitConstants(TUnitConstants{5, 8, 5, 20});
    SetHitConstants(THitConstants{});
    SetMaximumDamage(false);
    game = new CZNBasicGame();
    g_shell.game = game;
  }
  void TearDown() override {
    units.clear();
    g_shell.game = nullptr;
    delete game;
    g_constIni = saved;
    ResetHandles();
  }
  // A level-1 unit of player p with the given values and no defence.
  CZNUnit* Unit(int32_t p, int32_t minattack = 2, int32_t maxattack = 10, int32_t health = 100) {
    units.push_back(std::make_unique<CZNUnit>());
    CZNUnit* u = units.back().get();
    u->SetPlayer(p);
    u->minattack = minattack;
    u->maxattack = maxattack;
    u->maxhealth = 100;
    u->health = health;
    return u;
  }

  CHashIni ini{8, 32, nullptr, false};
  CHashIni* saved = nullptr;
  CZNBasicGame* game = nullptr;
  std::vector<std::unique_ptr<CZNUnit>> units;
};

TEST_F(UnitTest, ThresholdsAndLevels) {
  const std::pair<int32_t, int32_t> thresholds[] = {{0, 0}, {1, 1}, {2, 3}, {10, 18}, {11, 20}, {12, 24}, {1000, 492345}};
  for (const auto& [i, t] : thresholds) EXPECT_EQ(ExperienceThreshold(i), t) << i;
  const std::pair<int32_t, int32_t> levels[] = {{0, 1}, {1, 2}, {2, 2}, {3, 3}, {492345, 1001}, {INT32_MAX, 1001},
                                                {-1, 0}, {INT32_MIN, 0}};
  for (const auto& [e, l] : levels) {
    EXPECT_EQ(LevelFromExperience(e), l) << e;
    EXPECT_EQ(LevelFromExperienceFrom(0, 1, e), l) << e;
  }
  // Indices outside the table are clamped.
  EXPECT_EQ(ExperienceForLevel(0), 0);
  EXPECT_EQ(ExperienceForLevel(5000), 492345);
  EXPECT_EQ(ExperienceThreshold(-7), 0);
}

TEST_F(UnitTest, SetExperienceFollowsTheLevel) {
  CZNUnit* u = Unit(0);
  u->SetExperience(1, true);
  EXPECT_EQ(u->GetLevel(), 2);
  u->SetExperience(1, true);  // the same value changes nothing
  EXPECT_EQ(u->GetLevel(), 2);
  u->SetExperience(-1, true);
  EXPECT_EQ(u->GetLevel(), 0);
  u->SetExperience(492345, true);
  EXPECT_EQ(u->GetLevel(), 1001);
}

TEST_F(UnitTest, TrainingExperience) {
  CZNUnit* a = Unit(0);
  a->experience = 3;  // level 3 trains in band 0, top 4: width T[4] - T[0] = 7
  EXPECT_EQ(TrainingExperience(a, 80, 100, -10), 4);
  // A band width below 1 grants nothing.
  SetUnitConstants(TUnitConstants{0, 8, 5, 20});
  EXPECT_EQ(TrainingExperience(a, 80, 100, -10), 3);
  SetUnitConstants(TUnitConstants{-2, 8, 5, 20});
  EXPECT_EQ(TrainingExperience(a, 80, 100, -10), 3);
}

TEST_F(UnitTest, KillExperience) {
  CZNUnit* t = Unit(1);
  EXPECT_EQ(KillExperience(t), 1);
  t->level = 16;
  EXPECT_EQ(KillExperience(t), 3);
  SetUnitConstants(TUnitConstants{5, 0, 5, 20});  // a divider of 0 counts as 8
  EXPECT_EQ(KillExperience(t), 3);
}

struct HitCase {
  const char* name;
  uint32_t specialities;  // the attacker's
  uint32_t targetSpecialities;
  int32_t targetLevel;
  int32_t attackerHealth, targetHealth;
  THitConstants k;
  int32_t wantTarget, wantAttacker;
};

TEST_F(UnitTest, HitTable) {
  THitConstants none{};
  THitConstants death = none, berserk = none, spread = none, spike = none;
  death.deathBlowPerc = 10;
  berserk.berserkPerc = 50;
  spread.spreadPerc = 50;
  spike.spikePerc = 20;
  const HitCase cases[] = {
      {"equal levels", 0, 0, 1, 100, 100, none, -10, 0},
      {"death blow", kUnitDeathBlow, 0, 1, 100, 15, death, -15, 0},
      {"death blow above the threshold", kUnitDeathBlow, 0, 1, 100, 50, death, -10, 0},
      {"death blow exactly at the threshold", kUnitDeathBlow, 0, 1, 100, 20, death, -20, 0},  // 10 + 10
      {"death blow one above the threshold", kUnitDeathBlow, 0, 1, 100, 21, death, -10, 0},
      {"berserk", kUnitBerserk, 0, 1, 40, 100, berserk, -13, 0},
      {"spread", kUnitSpread, 0, 1, 100, 50, spread, -8, 0},
      {"spikes", 0, kUnitSpikes, 1, 100, 100, spike, -10, -2},
      {"defensive stand before any attack", 0, kUnitDefensiveStand, 1, 100, 100, none, 0, 0},
  };
  for (const HitCase& c : cases) {
    SetHitConstants(c.k);
    CZNUnit* a = Unit(0, 2, 10, c.attackerHealth);
    CZNUnit* t = Unit(1, 2, 10, c.targetHealth);
    a->dwUnitFlags = c.specialities;
    t->dwUnitFlags = c.targetSpecialities;
    t->level = c.targetLevel;
    int32_t ac = 7, tc = 7;
    ComputeHitDamage(a, t, &ac, &tc);
    EXPECT_EQ(tc, c.wantTarget) << c.name;
    EXPECT_EQ(ac, c.wantAttacker) << c.name;
  }
}

TEST_F(UnitTest, VampireAndZeroHits) {
  THitConstants k{};
  k.vampireBlowPerc = 25;
  SetHitConstants(k);
  CZNUnit* a = Unit(0, 12, 12);
  CZNUnit* t = Unit(1);
  a->dwUnitFlags = kUnitVampire;
  int32_t ac = 0, tc = 0;
  ComputeHitDamage(a, t, &ac, &tc);
  EXPECT_EQ(tc, -12);
  EXPECT_EQ(ac, 3);
  // Twenty levels below the defender: the minimum attack (a classless
  // attacker meets defence 1, so its own level term is lowered).
  CZNUnit* low = Unit(0);
  low->SetAttackRating(-20);
  ComputeHitDamage(low, t, &ac, &tc);
  EXPECT_EQ(tc, -2);
  // A hit that computes to 0 still costs 1.
  CZNUnit* weak = Unit(0, 0, 0);
  ComputeHitDamage(weak, t, &ac, &tc);
  EXPECT_EQ(tc, -1);
}

TEST_F(UnitTest, BerserkAndSpreadAgainstMaxHealthZeroAddNothing) {
  THitConstants k{};
  k.berserkPerc = 50;
  k.spreadPerc = 50;
  SetHitConstants(k);
  CZNUnit* a = Unit(0);
  CZNUnit* t = Unit(1);
  a->dwUnitFlags = kUnitBerserk | kUnitSpread;
  a->maxhealth = 0;
  t->maxhealth = 0;
  int32_t ac = 0, tc = 0;
  ComputeHitDamage(a, t, &ac, &tc);
  EXPECT_EQ(tc, -10);
}

TEST_F(UnitTest, TrainingHitAtCeaseFireStopsAtATenth) {
  CZNUnit* a = Unit(0);
  CZNUnit* t = Unit(1, 2, 10, 8);
  t->maxhealth = 50;
  GetGamePlayer(0)->relations[1] = 1;
  a->dwFlags |= kMapObjTraining;
  int32_t ac = 0, tc = 0;
  ComputeHitDamage(a, t, &ac, &tc);
  EXPECT_EQ(t->health + tc, 5);
}

TEST_F(UnitTest, IsDeadOrNull) {
  EXPECT_TRUE(IsDeadOrNull(static_cast<const CZNScriptObj*>(nullptr)));
  CZNUnit* u = Unit(0);
  EXPECT_FALSE(IsDeadOrNull(u));
  u->health = 0;
  EXPECT_TRUE(IsDeadOrNull(u));
}

TEST_F(UnitTest, ThreadCountAndFlags) {
  CZNUnit* u = Unit(0);
  EXPECT_EQ(u->GetThreadCount(), u->CZNScriptable::GetThreadCount() + 4);
  EXPECT_NE(u->dwFlags & kMapObjUnit, 0u);
  EXPECT_EQ(u->SetUnitFlags(kUnitCommanded, true), kUnitCommanded);
  EXPECT_FALSE(u->IsInFormation());
  EXPECT_EQ(u->GetSacrifice(), 0xFFFF);
}

}  // namespace

namespace {

TEST_F(UnitTest, DangerRisesWithSelectionsAndDecays) {
  CZNUnit* t = Unit(1);
  for (int i = 0; i < 5; ++i) t->AddDanger(1);
  EXPECT_EQ(t->GetDanger(), 5);
  t->AddDanger(5);
  EXPECT_EQ(t->GetDanger(), 6);  // at most 6
  // One less per full 1024 ms.
  ThreadManager* m = game->GetSyncThreadManager();
  m->RunUntil(1023);
  EXPECT_EQ(t->GetDanger(), 6);
  m->RunUntil(2049);
  EXPECT_EQ(t->GetDanger(), 4);
}

TEST_F(UnitTest, SearchScores) {
  CZNUnit* a = Unit(0);
  a->range = 100;
  a->SetPos(1000, 1000);
  CZNUnit* far = Unit(1);
  far->SetPos(1300, 1000);  // beyond range: score 300 is kept
  CZNUnit* near = Unit(1);
  near->SetPos(1030, 1000);  // in range, score 30: ends the search
  TargetSearch s(a, false, nullptr);
  EXPECT_TRUE(s.Consider(far));
  EXPECT_EQ(s.best, far);
  EXPECT_EQ(s.score, 300);
  EXPECT_FALSE(s.Consider(near));
  EXPECT_EQ(s.best, near);
  EXPECT_EQ(s.Finish(), near);
  EXPECT_EQ(near->danger, 1);
  // A wrong class costs 200 and never ends the search.
  TargetSearch named(a, false, "Knight");
  EXPECT_TRUE(named.Consider(near));
  EXPECT_EQ(named.score, 30 + 40 + 200);  // its danger 1 adds 40
  a->SetPos(-1, -1);
  far->SetPos(-1, -1);
  near->SetPos(-1, -1);
}

}  // namespace

namespace {

TEST_F(UnitTest, FiveQuickSelectionsAsTargetGiveDangerFive) {
  CZNUnit* a = Unit(0);
  a->range = 100;
  a->SetPos(1000, 1000);
  CZNUnit* t = Unit(1);
  t->SetPos(1030, 1000);
  for (int i = 0; i < 5; ++i) {
    TargetSearch s(a, false, nullptr);
    s.Consider(t);
    EXPECT_EQ(s.Finish(), t);
  }
  EXPECT_EQ(t->GetDanger(), 5);
  // Reading decays it only after more than 1024 ms, one per full 1024 ms,
  // counted from the last decay.
  ThreadManager* m = game->GetSyncThreadManager();
  m->RunUntil(1024);
  EXPECT_EQ(t->GetDanger(), 5);
  m->RunUntil(1025);
  EXPECT_EQ(t->GetDanger(), 4);
  m->RunUntil(2048);
  EXPECT_EQ(t->GetDanger(), 4);
  m->RunUntil(2050);
  EXPECT_EQ(t->GetDanger(), 3);
  m->RunUntil(2050 + 2 * 1024 + 1);  // two full periods
  EXPECT_EQ(t->GetDanger(), 1);
  m->RunUntil(100000);
  EXPECT_EQ(t->GetDanger(), 0);
  a->SetPos(-1, -1);
  t->SetPos(-1, -1);
}

// The view builds a unit's missing visual through SetPosFromView when the
// unit comes near the screen. That is drawing, not a move: the computer
// opponent must not hear of it, or each machine of a network game would
// form squads for the units its own screen shows and the games would part.
TEST_F(UnitTest, SetPosFromViewIsNoMoveForTheOpponent) {
  static int moves = 0;
  static int registered = 0;
  moves = registered = 0;
  const AIHooks savedHooks = GetAIHooks();
  GetAIHooks().onUnitPositionChanged = [](CZNUnit*, int32_t, int32_t, int32_t, int32_t) { ++moves; };
  GetAIHooks().registerObject = [](CZNUnit*) { ++registered; };
  CZNUnit* u = Unit(1);
  u->SetPos(1000, 1200);
  const int movesBefore = moves;
  u->SetPosFromView();
  const int movesAfter = moves;
  GetAIHooks() = savedHooks;
  EXPECT_EQ(movesBefore, 1) << "a real move is told";
  EXPECT_EQ(movesAfter, movesBefore);
  EXPECT_EQ(registered, 0);
  EXPECT_EQ(u->GetPos().x, 1000);
  EXPECT_EQ(u->GetPos().y, 1200);
  u->SetPos(-1, -1);
}

}  // namespace
