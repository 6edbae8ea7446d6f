// The object hooks: the editor and the pending list before the global AI,
// ship counting, moves within one slot cell, attacks and the route memory,
// passengers of a moving ship, and strength sums through health changes,
// recomputed values and death.
#include "ai/object_hooks.h"

#include "ai/global_ai.h"
#include "ai/squad_test_support.h"
#include "game/movement/path_retry.h"
#include "game/objects/holder.h"
#include "game/objects/ship.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/game_loop.h"
#include "persist/object_handles.h"

namespace {

using ai_test::SquadTest;

// Checks the hooks against real units, squads and a global AI, mostly by calling them directly;
// the last test installs them and lets the game's own calls reach them. The fixture moves game
// time forward and recomputes the strength sums from the squad members, which gives an independent
// value to compare with the running totals. Where a test starts the global AI decides what it
// sees: before InitGlobalAI units only queue, afterwards they join squads. Tests that change the
// shared switches or the hook table put them back before they end.
class HookTest : public SquadTest {
 protected:
  void Run(uint32_t ms) { RunUntil(Sync()->GetCurrentTime() + ms); }
  // Every squad's eval and the army's totals equal the sums of the
  // members' strengths (low 16 bits).
  void ExpectSums(int32_t player) {
    const CZNArmy* army = Army(player);
    int32_t mil = 0, civ = 0;
    // Squads count from 1, so slot 0 is skipped.
    for (int32_t i = 1; i < army->SquadCount(); ++i) {
      const TZNSquad* s = army->GetSquad(i);
      int32_t sum = 0;
      for (uint16_t h : s->Units.handles) {
        const auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
        // The mask has to match the one in AdjustStrength, or a strength above 0xFFFF would make
        // the two sums differ.
        const int32_t v = EvalUnitStrength(u) & 0xFFFF;
        sum += v;
        (IsCivilUnit(u) ? civ : mil) += v;
      }
      EXPECT_EQ(s->eval, sum) << "squad " << i;
    }
    EXPECT_EQ(army->MilEval, mil);
    EXPECT_EQ(army->CivEval, civ);
  }
};

TEST_F(HookTest, NothingReachesTheAIInTheEditor) {
  CZNUnit* u = Make("Soldier", 1);
  g_shell.editor = true;
  AIRegisterObject(u);
  g_shell.editor = false;
  // No global AI exists here and the unit has an owner, so passing the filter would have put it
  // into the pending list.
  EXPECT_TRUE(PendingAIObjects().empty());
  g_config.aiEnabled = 0;
  AIRegisterObject(u);
  g_config.aiEnabled = 1;
  EXPECT_TRUE(PendingAIObjects().empty());
}

TEST_F(HookTest, UnitsMadeBeforeTheGlobalAIRegisterInCreationOrder) {
  CZNUnit* a = Make("Soldier", 2, 500, 500);
  // b and c stand 100 apart and end up sharing a squad, while a is far enough away to get its own.
  CZNUnit* b = Make("Soldier", 2, 3000, 3000);
  CZNUnit* c = Make("Soldier", 2, 3000, 3100);
  CZNUnit* ownerless = Make("Soldier", -1);
  for (CZNUnit* u : {a, b, c, ownerless}) AIRegisterObject(u);
  EXPECT_EQ(PendingAIObjects(), (std::vector<uint16_t>{a->handle, b->handle, c->handle}));
  EXPECT_EQ(a->squad, 0);
  InitGlobalAI(settings);
  EXPECT_TRUE(PendingAIObjects().empty());
  EXPECT_EQ(Index(GetUnitSquad(a)), 1);
  EXPECT_EQ(Index(GetUnitSquad(b)), 2);
  EXPECT_EQ(GetUnitSquad(c), GetUnitSquad(b));
  EXPECT_EQ(ownerless->squad, 0);
  EXPECT_EQ(Army(2)->MilUnits, 3);
}

TEST_F(HookTest, AShipRegisteredBeforeTheAIIsSetUpIsCountedButGetsNoSquad) {
  InitGlobalAI(settings);
  // Clearing the flag recreates the stage in which the global AI exists but Running() is still
  // false.
  AIInitted = 0;
  CZNUnit* ship = Make("Boat", 3, 2000, 2000);
  const uint16_t area = g_globalAI->GetLSAAt(2000, 2000);
  AIRegisterObject(ship);
  EXPECT_EQ(g_globalAI->GetShipCount(3, area), 1);
  EXPECT_EQ(ship->squad, 0);
  ASSERT_NE(g_globalAI->GetLSAShips(area), nullptr);
  EXPECT_TRUE(g_globalAI->GetLSAShips(area)->Contains(ship->handle));
  // Set up, the ship is counted again and squadded; removed, its count drops
  // but never below 0.
  AIInitted = 1;
  AIRegisterObject(ship);
  EXPECT_EQ(g_globalAI->GetShipCount(3, area), 2);
  ASSERT_NE(ship->squad, 0);
  // With the count forced to 0, the removal below has nothing to subtract and must leave 0, not
  // -1.
  g_globalAI->SetShipCount(3, area, 0);
  AIUnregisterObject(ship);
  EXPECT_EQ(g_globalAI->GetShipCount(3, area), 0);
  EXPECT_FALSE(g_globalAI->GetLSAShips(area)->Contains(ship->handle));
  EXPECT_EQ(ship->squad, 0);
  // The unit has no squad any more, so this call returns before it touches the count.
  AIUnregisterObject(ship);
  EXPECT_EQ(g_globalAI->GetShipCount(3, area), 0);
}

TEST_F(HookTest, AMoveWithinOneSlotCellDoesNothing) {
  InitGlobalAI(settings);
  CZNUnit* leader = Make("Soldier", 4, 1000, 1000);
  CZNUnit* walker = Make("Soldier", 4, 1000, 1000);
  AIRegisterObject(leader);
  AIRegisterObject(walker);
  TZNSquad* s = GetUnitSquad(leader);
  ASSERT_EQ(GetUnitSquad(walker), s);
  walker->SetPos(1900, 1000);
  // The hook compares only the coordinates passed in: x gives cell 14 for both 1792 and 1919, and
  // y gives 7 for both 1000 and 1023.
  AIOnUnitPositionChanged(walker, 1792, 1000, 1919, 1023);
  EXPECT_EQ(GetUnitSquad(walker), s);
  // Now x goes from cell 7 to cell 14, so the squad is chosen again, away from the leader at 1000.
  AIOnUnitPositionChanged(walker, 1000, 1000, 1900, 1000);
  EXPECT_NE(GetUnitSquad(walker), s);
  // A unit without a squad is registered instead.
  CZNUnit* fresh = Make("Soldier", 4, 1000, 1000);
  // Both points lie in cell 0, yet the unit registers, because the squad test comes before the
  // cell test.
  AIOnUnitPositionChanged(fresh, 10, 10, 20, 20);
  EXPECT_EQ(GetUnitSquad(fresh), s);
}

TEST_F(HookTest, AttacksKeepTheFirstAttackerOfAGameTimeAndRememberRoutesAwayFromBothEnds) {
  InitGlobalAI(settings);
  CZNUnit* u = Make("Soldier", 5);
  AIRegisterObject(u);
  TZNSquad* s = GetUnitSquad(u);
  ASSERT_NE(s, nullptr);
  Run(100);
  const auto now = static_cast<int32_t>(Sync()->GetCurrentTime());
  AIOnUnitAttacked(u, 0x111);
  // Game time stands still between the two calls, so the second one finds LastFight equal to now
  // and is dropped.
  AIOnUnitAttacked(u, 0x222);
  EXPECT_EQ(s->LastFight, now);
  EXPECT_EQ(s->LastAttacker, 0x111);
  struct Case {
    uint16_t src, in, dest;
    // Only the first row is attacked away from both ends. The others are still at the source,
    // already at the destination, without a source, and without a destination.
    bool remembered;
  } cases[] = {{1, 2, 3, true}, {1, 1, 3, false}, {1, 3, 3, false}, {0, 2, 3, false}, {1, 2, 0, false}};
  for (const Case& c : cases) {
    g_globalAI->MAIKAs.clear();
    s->SrcGAIKA = c.src;
    s->GAIKAIn = c.in;
    s->DestGAIKA = c.dest;
    // Time has to advance for each row, or the LastFight test would return before the route is
    // looked at.
    Run(10);
    AIOnUnitAttacked(u, 0x333);
    ASSERT_EQ(g_globalAI->MAIKAs.size(), c.remembered ? 1u : 0u) << c.src << c.in << c.dest;
    if (!c.remembered) continue;
    EXPECT_EQ(g_globalAI->MAIKAs.front().src, c.src);
    EXPECT_EQ(g_globalAI->MAIKAs.front().dst, c.dest);
    EXPECT_EQ(g_globalAI->MAIKAs.front().maika, c.in);
  }
}

TEST_F(HookTest, PassengersMoveWithTheShipAndHoldTheLockOnlyMeanwhile) {
  InitGlobalAI(settings);
  const uint16_t from = g_globalAI->GetGAIKAAt(500, 500);
  const uint16_t to = g_globalAI->GetGAIKAAt(3500, 3500);
  ASSERT_NE(from, to);
  auto* ship = KindOf<CZNShip>(Make("Boat", 6, 500, 500));
  CZNUnit* rider = Make("Soldier", 6, 500, 500);
  ASSERT_NE(ship, nullptr);
  AIRegisterObject(ship);
  AIRegisterObject(rider);
  ASSERT_EQ(rider->EnterHolder(ship->GetHolder(), true), 1);
  TZNSquad* rs = GetUnitSquad(rider);
  ASSERT_NE(rs, nullptr);
  // A flag other than the lock is set, so the final comparison shows both that the lock is gone
  // and that the rest survived.
  rs->flags = SF_ADVCHOOSER;
  ship->SetPos(3500, 3500);
  AIOnUnitPositionChanged(ship, 500, 500, 3500, 3500);
  EXPECT_EQ(GetUnitSquad(rider), rs);
  EXPECT_EQ(rs->DestGAIKA, to);
  EXPECT_EQ(rs->flags, SF_ADVCHOOSER);
  // The ship on the map keeps its squad's destination until its path ends.
  EXPECT_EQ(GetUnitSquad(ship)->DestGAIKA, from);
}

TEST_F(HookTest, StrengthSumsFollowHealthRecomputedValuesAndDeath) {
  std::vector<CZNUnit*> units;
  for (int32_t i = 0; i < 4; ++i) {
    // The hound is the civil unit among the four, so both army totals get a share.
    units.push_back(Make(i == 3 ? "Hound" : "Soldier", 7, 1000 + 100 * i, 1000));
    // Direct writes need no strength hooks yet, because the units are in no sum before they
    // register.
    units.back()->minattack = 20;
    units.back()->maxattack = 30;
  }
  // The hook table is shared between tests, so it is saved here and put back at the end.
  const AIHooks saved = GetAIHooks();
  InstallAIObjectHooks();
  InitGlobalAI(settings);
  for (CZNUnit* u : units) AIRegisterObject(u);
  ExpectSums(7);
  EXPECT_GT(Army(7)->CivEval, 0) << "the hound";
  // Nothing is subtracted or added by hand here; the sums hold only if the installed hooks run
  // inside SetHealth.
  units[0]->SetHealth(10);
  ExpectSums(7);
  units[1]->SetExperience(5000, true);
  units[1]->RecalcStats();
  ExpectSums(7);
  // A plain field write calls no hook, so the test brackets it with the pair itself.
  AISubtractUnitStrength(units[2]);
  units[2]->defensemelee = 40;
  AIAddUnitStrength(units[2]);
  ExpectSums(7);
  units[2]->Damage(1000);
  EXPECT_EQ(units[2]->squad, 0) << "the dead leave their squads";
  ExpectSums(7);
  GetAIHooks() = saved;
  SetAIOnUnitMoved(nullptr);
}

}  // namespace
