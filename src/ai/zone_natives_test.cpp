// The zone script functions through the scripts' own calls, on three zones
// in vertical bands of the 4096-square map (zones 1 and 2 on land, zone 3
// on water; 1-2 and 2-3 adjacent): the zone count, the player's view of a
// zone and its priority order, the destination point through a stronghold's
// gate, distances to strongholds and strong squads, exploration through a
// teleport, the route memory, the strength of the squads in a zone by
// relation with the enemies remembered in an unrevealed zone, and the
// neutral answers for zone 0, a human player and numbers out of range.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/zone_natives_test_support.h"

namespace {

using ai_test::ZoneNativesTest;
using V = std::vector<int32_t>;

TEST_F(ZoneNativesTest, ZoneQueries) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{1000, 1000}, 1);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(Run("Note(GAIKACount()); Note(GetGAIKA(Point(1300, 5))); Note(GetGAIKA(3000, 4000)); "
                "Note(GetGAIKA(-1, 5)); Note(GetGAIKA(5000, 5)); Note(g2.ID()); Note(g1.Type()); Note(g2.Type()); "
                "Note(g9.Type()); p = g2.Center(); Note(p.x); Note(p.y); p = g9.Center(); Note(p.x); Note(p.y); " +
                B("g2.Empty()") + B("g3.Empty()") +
                "p = GetGaikaCenter(3); Note(p.x); p = GetGaikaCenter(0); Note(p.x); Note(p.y);", 0xFFFF, st->handle),
            (V{4, 2, 3, 0, 0, 2, 1, 0, 0, 1380, 2000, 0, 0, 1, 1, 2660, 0, 0}));
  // The zone's settlement as a handle on the stack.
  for (int32_t g : {1, 2, 0, 9}) {
    uint8_t buffer[64] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    stack.PushInt(g);
    AIZoneSettlement(&stack, nullptr);
    EXPECT_EQ(stack.PopRef().handle, g == 1 ? st->handle : kScriptNullHandle) << g;
    EXPECT_EQ(stack.sp, buffer);
  }
  delete g_globalAI;
  g_globalAI = nullptr;
  EXPECT_EQ(Run("Note(GAIKACount()); Note(GetGAIKA(3000, 4000)); Note(g1.Type()); " + B("g1.Empty()") +
                "p = GetGaikaCenter(1); Note(p.x);"),
            (V{0, 0, 0, 1, 0}));
}

TEST_F(ZoneNativesTest, ThePlayersViewFollowsPriorityAndMarks) {
  EXPECT_EQ(Run("g3.SetPriority(2, 10); Note(LAIKA(2, 1)); Note(g3.GetLAIKA(2)); Note(g3.GetPriority(2)); " +
                B("g3.Prioritized(2)") + B("g1.Prioritized(2)") + "Note(LAIKA(2, 0)); Note(LAIKA(2, 4)); " +
                "Note(LAIKA(2, -1)); Note(LAIKA(1, 1)); Note(LAIKA(17, 1)); "
                "g1.SetPriority(2, 5); Note(LAIKA(2, 1)); Note(LAIKA(2, 2)); Note(LAIKA(2, 3)); "),
            (V{3, 1, 10, 1, 0, 0, 0, 0, 0, 0, 3, 1, 2}));
  // Zone 0, a human player and numbers out of range: nothing found, nothing set.
  const std::string calls[] = {"g0, 2", "g1, 1", "g9, 2", "g1, 0", "g1, 17"};
  for (const std::string& args : calls) {
    EXPECT_EQ(Run("GAIKA::SetPriority(" + args + ", 50); GAIKA::Explore(" + args + ", true); GAIKA::SetNoAttack(" +
                  args + ", true); GAIKA::SetNoRecruit(" + args + ", true); Note(GAIKA::GetPriority(" + args +
                  ")); Note(GAIKA::GetLAIKA(" + args + ")); Note(GAIKA::LastSeen(" + args + ")); " +
                  B("GAIKA::Prioritized(" + args + ")") + B("GAIKA::Explored(" + args + ")") +
                  B("GAIKA::Revealed(" + args + ")") + B("GAIKA::NoAttack(" + args + ")") +
                  B("GAIKA::NoRecruit(" + args + ")") + B("GAIKA::CanExplore(" + args + ")") +
                  "Note(GAIKA::StratRunning(" + args + ")); GAIKA::RunStrat(" + args + ", 1);"),
              (V{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}))
        << args;
  }
  for (uint16_t z = 1; z <= 3; ++z) EXPECT_EQ(View(z).flags & ~LAIKA::kPrioritized, 0) << z;
  // The marks one by one.
  View(2).LastSeen = 777;
  EXPECT_EQ(Run("g2.Explore(2, true); " + B("g2.Explored(2)") + "g2.Explore(2, false); " + B("g2.Explored(2)") +
                "g2.SetNoAttack(2, true); " + B("g2.NoAttack(2)") + B("g2.NoRecruit(2)") +
                "g2.SetNoRecruit(2, true); g2.SetNoAttack(2, false); " + B("g2.NoAttack(2)") +
                B("g2.NoRecruit(2)") + "Note(g2.LastSeen(2));"),
            (V{1, 0, 1, 0, 0, 1, 777}));
}

TEST_F(ZoneNativesTest, RevealedFollowsTheFogSetting) {
  View(1).flags = LAIKA::kRevealed;
  View(2).flags = LAIKA::kExplored;
  const std::string reads = B("g1.Explored(2)") + B("g1.Revealed(2)") + B("g2.Explored(2)") + B("g2.Revealed(2)");
  EXPECT_EQ(Run(reads), (V{0, 1, 1, 0}));
  settings->fogofwar = 0;
  EXPECT_EQ(Run(reads), (V{0, 0, 1, 1}));
}

TEST_F(ZoneNativesTest, TheSettlementNameMarksTheSettlementsOwnZone) {
  // The first settlement has no zone: the second's zone is 3, not 2.
  Settled("BaseVillage", -1, TPoint{200, 200}, 0)->name = "Hamlet";
  Settled("BaseVillage", -1, TPoint{3000, 200}, 3)->name = "Ford";
  Settled("BaseVillage", -1, TPoint{3100, 200}, 0)->name = "ford";
  EXPECT_EQ(Run("SetNoAttack(\"Ford\", 2, true); SetNoRecruit(\"Ford\", 2, true); SetNoAttack(\"Hamlet\", 2, true); "
                "SetNoRecruit(\"ford\", 2, true); SetNoAttack(\"Nowhere\", 2, true); SetNoAttack(\"Ford\", 1, true); " +
                B("g2.NoAttack(2)") + B("g3.NoAttack(2)") + B("g3.NoRecruit(2)") +
                "SetNoRecruit(\"Ford\", 2, false); " + B("g3.NoRecruit(2)")),
            (V{0, 1, 1, 0}));
  EXPECT_EQ(View(1).flags, 0);
  EXPECT_EQ(View(2).flags, 0);
}

TEST_F(ZoneNativesTest, TheDestinationPointLiesBeyondTheNearestGate) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{1000, 1000}, 1);
  ASSERT_NE(st, nullptr);
  CZNUnit* u = Unit(1, TPoint{1000, 1600});
  const std::string dest = "p = g1.GetDestPoint(u); Note(p.x); Note(p.y); ";
  // No gate yet: the settlement's position.
  EXPECT_EQ(Run(dest, u->handle), (V{1000, 1000}));
  Gate(st, TPoint{1000, 1300});
  EXPECT_EQ(Run(dest, u->handle), (V{1000, 1750}));
  // The nearer of two gates.
  Gate(st, TPoint{1400, 1000});
  EXPECT_EQ(Run(dest, u->handle), (V{1000, 1750}));
  // 450 beyond the gate lies in zone 2: the gate itself.
  g_globalAI->GAIKASlots[(1750 >> 7) * 32 + (1000 >> 7)] = 2;
  EXPECT_EQ(Run(dest, u->handle), (V{1000, 1300}));
  // A gate on the settlement's own position gives no direction.
  EXPECT_TRUE(gates[0]->SetPos(1000, 1000));
  EXPECT_EQ(Run(dest, u->handle), (V{1000, 1000}));
  // A free zone, a missing zone, no unit.
  EXPECT_EQ(Run("p = g2.GetDestPoint(u); Note(p.x); Note(p.y); p = g9.GetDestPoint(u); Note(p.x); Note(p.y); ",
                u->handle),
            (V{1380, 2000, 0, 0}));
  EXPECT_EQ(Run(dest), (V{1000, 1000}));
}

TEST_F(ZoneNativesTest, DistancesToStrongholdsDoubleAcrossWater) {
  // Seen from zone 2's centre (1380, 2000).
  Settled("Townhall", 1, TPoint{1380, 1000}, 1);   // own, 1000 on land
  Settled("Townhall", 1, TPoint{1380, 1500}, 0);   // own, 500 but without zone: 1000
  Settled("Townhall", 3, TPoint{2980, 2000}, 3);   // enemy, 1600 across water: 3200
  Settled("Townhall", 3, TPoint{1380, 3900}, 2);   // enemy, 1900 on land
  Settled("Townhall", -1, TPoint{1380, 2010}, 2);  // no owner: skipped
  Settled("BaseVillage", 0, TPoint{1380, 2001}, 2);  // a partner's village: no stronghold
  const std::string call = "g2.GetDistToPlayers(2, a, b, c); Note(a); Note(b); Note(c); ";
  EXPECT_EQ(Run(call), (V{1000, -1, 1900}));
  Settled("Townhall", 0, TPoint{1380, 2300}, 2);
  EXPECT_EQ(Run(call), (V{1000, 300, 1900}));
  EXPECT_EQ(Run("a = 5; g9.GetDistToPlayers(2, a, b, c); Note(a); Note(b); Note(c); "
                "g2.GetDistToPlayers(17, a, b, c); Note(a); Note(b); Note(c);"),
            (V{-1, -1, -1, -1, -1, -1}));
}

TEST_F(ZoneNativesTest, DistanceToArmiesTakesStrongSquadsOfFriends) {
  // Zone 1's centre is (100, 2000).
  Squad(0, 4000, 2, 2, {Unit(0, TPoint{100, 2100})});
  TZNSquad* strong = Squad(1, 4001, 2, 2, {Unit(1, TPoint{100, 2500})});
  Squad(3, 9000, 1, 1, {Unit(3, TPoint{100, 2010})});  // an enemy
  Squad(0, 5000, 1, 1);                               // no leader
  EXPECT_EQ(Run("Note(g1.GetDistToArmies(2)); Note(g1.GetDistToArmies(4)); Note(g1.GetDistToArmies(0)); "
                "Note(g9.GetDistToArmies(2)); Note(g0.GetDistToArmies(2));"),
            (V{500, 10, 32000, 32000, 32000}));
  strong->eval = 4000;
  EXPECT_EQ(Run("Note(g1.GetDistToArmies(2));"), (V{32000}));
}

TEST_F(ZoneNativesTest, ExplorationReachesThroughNeighboursAndTeleports) {
  const std::string reads = B("g1.CanExplore(2)") + B("g2.CanExplore(2)") + B("g3.CanExplore(2)");
  EXPECT_EQ(Run(reads), (V{0, 0, 0}));
  View(1).flags = LAIKA::kExplored;
  EXPECT_EQ(Run(reads), (V{0, 1, 0}));
  // A teleport in zone 3 leads to a settlement in zone 1.
  CZNSettlement* here = Settled("Portal", -1, TPoint{3000, 500}, 3);
  CZNSettlement* there = Settled("Portal", -1, TPoint{500, 500}, 1);
  ASSERT_NE(here, nullptr);
  ASSERT_NE(there, nullptr);
  auto* a = KindOf<CZNTeleport>(here->GetCentralBuilding());
  auto* b = KindOf<CZNTeleport>(there->GetCentralBuilding());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->LinkWith(b);
  EXPECT_EQ(Run(reads + B("g3.CanExplore(1)") + B("g9.CanExplore(2)")), (V{0, 1, 1, 0, 0}));
}

TEST_F(ZoneNativesTest, ScriptsDecidePriorityNeedAndStrategy) {
  EXPECT_EQ(Run("Note(g1.CalcPriority(2)); Note(g3.CalcPriority(2)); Note(g1.CalcPriority(17)); "
                "Note(g2.MinNeed(2, 1, 2, 3)); Note(g2.MaxNeed(2, 1, 2, 3)); Note(g2.MinNeed(0, 1, 2, 3)); "
                "Note(g2.GetStrat(2)); Note(g2.GetStrat(-3));"),
            (V{201, 0, 0, 12321, 2321, 0, 2, 0}));
}

TEST_F(ZoneNativesTest, RouteMemoryTakesOnlyThreeDifferentZones) {
  EXPECT_EQ(Run("SetMAIKA(g1, g3, g2); SetMAIKA(g1, g1, g2); SetMAIKA(g0, g3, g2); SetMAIKA(g1, g3, g3); "
                "SetMAIKA(g3, g1, g2); DumpMAIKA(0, 0, 0); DumpMAIKA(1, 2, 3);"),
            V{});
  ASSERT_EQ(g_globalAI->MAIKAs.size(), 2u);
  EXPECT_EQ(g_globalAI->MAIKAs[0].src, 3);
  EXPECT_EQ(g_globalAI->MAIKAs[1].dst, 3);
  EXPECT_EQ(g_globalAI->MAIKAs[1].maika, 2);
}

// Zone 1 holds the computer player's 300 staying, its partner's 200 coming,
// an enemy's 500 staying and its own peaceful 100 staying.
class ZoneStrengthTest : public ZoneNativesTest {
 protected:
  void SetUp() override {
    ZoneNativesTest::SetUp();
    own = Squad(1, 300, 1, 1, {Unit(1, TPoint{100, 100}), Unit(1, TPoint{100, 100}, "Archer")});
    ally = Squad(0, 200, 2, 1, {Unit(0, TPoint{1300, 100})});
    enemy = Squad(3, 500, 1, 1, {Unit(3, TPoint{100, 100}, "Archer"), Unit(3, TPoint{100, 100}), Unit(3, TPoint{100, 100})});
    peaceful = Squad(1, 100, 1, 1, {Unit(1, TPoint{100, 100})});
    peaceful->flags |= SF_PEACEFUL;
    View(1).flags = LAIKA::kRevealed;
  }
  TZNSquad *own = nullptr, *ally = nullptr, *enemy = nullptr, *peaceful = nullptr;
};

TEST_F(ZoneStrengthTest, EvalSumsByRelationAndPresence) {
  EXPECT_EQ(Run("Note(g1.Eval(AI_ALL)); Note(g1.Eval(AI_STAYING)); Note(g1.Eval(AI_COMING)); "
                "Note(g1.Eval(AI_ALL, 2)); Note(g1.Eval(AI_ALL, 1)); Note(g1.Eval(AI_ALL, 2, AI_ENEMY)); "
                "Note(g1.Eval(AI_ALL, 2, AI_FRIENDLY)); Note(g1.Eval(AI_ALL, 17, AI_ALL)); "
                "g1.Eval(AI_ALL, 2, a, b, c); Note(a); Note(b); Note(c); "
                "g1.Eval(AI_ALL, 0, a, b, c); Note(a); Note(b); Note(c); "
                "g1.Count(AI_ALL, 2, a, b, c); Note(a); Note(b); Note(c); "
                "Note(g1.Count(AI_ALL, 2, \"Soldier\")); Note(g1.Count(AI_ENEMY, 2, \"Archer\")); "
                "Note(g1.Count(AI_ALL, 2, \"Nothing\")); "
                "Note(g2.Eval(AI_ALL)); Note(g9.Eval(AI_ALL)); a = 7; g0.Eval(AI_ALL, 2, a, b, c); Note(a);"),
            (V{1000, 800, 200, 300, 200, 500, 500, 0, 300, 200, 500, 1000, 0, 0, 2, 1, 3, 5, 1, 0, 200, 0, 0}));
}

TEST_F(ZoneStrengthTest, AnUnrevealedZoneShowsTheRememberedEnemies) {
  View(1).flags = 0;
  View(1).enemies = 150;
  EXPECT_EQ(Run("g1.Eval(AI_ALL, 2, a, b, c); Note(a); Note(b); Note(c); Note(g1.Eval(AI_STAYING, 2, AI_ENEMY)); "
                "Note(g1.Eval(AI_COMING, 2, AI_ENEMY)); Note(g1.Eval(AI_ALL, 2, AI_OWN)); "
                "g1.Count(AI_ALL, 2, a, b, c); Note(c); Note(g1.Eval(AI_ALL));"),
            (V{300, 200, 150, 150, 0, 300, 3, 1000}));
  // Without enemy squads the figure is the memory alone.
  g_globalAI->ChangeSquadZone(enemy->id, 1, 0);
  g_globalAI->ChangeSquadTarget(enemy->id, 1, 0);
  EXPECT_EQ(Run("g1.Eval(AI_STAYING, 2, a, b, c); Note(c);"), (V{150}));
}

TEST_F(ZoneStrengthTest, NeighboursLeaveOutStrongholdsAndTents) {
  // Zone 2's neighbours are 1 and 3; zone 3 holds an enemy 70 staying,
  // but zone 3 is not revealed and 40 were seen there last.
  Squad(3, 70, 3, 3, {Unit(3, TPoint{3000, 100})});
  View(3).enemies = 40;
  const std::string call = "g2.EvalNeighbors(AI_ALL, 2, a, b, c, false); Note(a); Note(b); Note(c); "
                           "g2.EvalNeighbors(AI_ALL, 2, a, b, c, true); Note(a); Note(b); Note(c); ";
  EXPECT_EQ(Run(call), (V{300, 200, 540, 300, 200, 500}));
  View(3).flags = LAIKA::kRevealed;
  EXPECT_EQ(Run(call), (V{300, 200, 570, 300, 200, 570}));
  Settled("TTent", 3, TPoint{3000, 300}, 3);
  EXPECT_EQ(Run(call), (V{300, 200, 500, 300, 200, 500}));
  Settled("Townhall", 3, TPoint{300, 300}, 1);
  EXPECT_EQ(Run(call + "g9.EvalNeighbors(AI_ALL, 2, a, b, c, false); Note(a);"), (V{0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ZoneStrengthTest, PresenceAndHolders) {
  CZNSettlement* st = Settled("Townhall", 3, TPoint{300, 300}, 1);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(Run(B("g1.MilitaryPresence(2)") + B("g1.MilitaryPresence(4)") + B("g2.MilitaryPresence(2)") +
                B("g1.MilitaryPresence(1)") + B("g9.MilitaryPresence(2)") + B("g1.AllEnemiesInHolder(2)") +
                B("g1.AllEnemiesInHolder(4)") + B("g2.AllEnemiesInHolder(2)")),
            (V{1, 1, 0, 0, 0, 0, 0, 0}));
  // The enemy's leader sits in a holder.
  KindOf<CZNUnit>(enemy->GetLeader())->holder = 1;
  EXPECT_EQ(Run(B("g1.AllEnemiesInHolder(2)") + B("g1.AllEnemiesInHolder(4)")), (V{1, 0}));
  KindOf<CZNUnit>(enemy->GetLeader())->holder = 0xFFFF;
}

TEST_F(ZoneStrengthTest, GetSquadsListsTheMatchingSquads) {
  const int32_t before = CountSquadListsInUse();
  EXPECT_EQ(Run("g1.GetSquads(l); Note(l.Size()); Note(l.Cur()); g1.GetSquads(l, AI_STAYING); Note(l.Size()); "
                "g1.GetSquads(l, AI_ALL, 2); Note(l.Size()); Note(l.Cur()); g1.GetSquads(l, AI_ALL, 2, AI_ENEMY + AI_ALLY); "
                "Note(l.Size()); Note(l.Cur()); g3.GetSquads(l); " + B("l.IsValid()") +
                "g1.GetSquads(l, AI_ALL, 2, AI_NONE); " + B("l.IsValid()") + "g1.GetSquads(l); g9.GetSquads(l, AI_ALL); " +
                B("l.IsValid()")),
            (V{4, own->id, 2, 1, own->id, 2, ally->id, 0, 0, 0}));
  EXPECT_EQ(CountSquadListsInUse(), before);
}

TEST_F(ZoneNativesTest, RecruitSendsWhatFitsTheSourceZones) {
  // In zone 3: 300 worth 80 and 250 worth 90; zone 3 gives up to 400.
  Squad(1, 300, 3, 3, {Unit(1, TPoint{3000, 100})});
  Squad(1, 250, 3, 3, {Unit(1, TPoint{3000, 200})});
  // After sorting 250 fits, 300 no longer: 250 is below 300.
  EXPECT_EQ(Run("a = 1000; Note(g1.Recruit(2, 300, 1000, a)); Note(a);"), (V{1, 2, 1, 0, 1000}));
  EXPECT_EQ(Run("a = 1000; Note(g1.Recruit(2, 200, 1000, a)); Note(a);"), (V{1, 2, 1, 3, 250, 750}));
  // A budget below nMin runs nothing.
  EXPECT_EQ(Run("a = 199; Note(g1.Recruit(2, 200, 1000, a)); Note(a);"), (V{0, 199}));
  // An army of SF_NOAI and peaceful squads recruits nothing and runs no script.
  for (int32_t i = 1; i < GetPlayerArmy(1)->SquadCount(); ++i)
    GetPlayerArmy(1)->GetSquad(i)->flags |= i % 2 ? SF_NOAI : SF_PEACEFUL;
  EXPECT_EQ(Run("a = 1000; Note(g1.Recruit(2, 1, 1000, a)); Note(a);"), (V{0, 1000}));
  // Neutral answers.
  EXPECT_EQ(Run("a = 1000; Note(g1.Recruit(1, 200, 1000, a)); Note(g1.Recruit(17, 200, 1000, a)); "
                "Note(g0.Recruit(2, 200, 1000, a)); Note(g9.Recruit(2, 200, 1000, a)); Note(a);"),
            (V{0, 0, 0, 0, 1000}));
}

TEST_F(ZoneNativesTest, RecruitSkipsPeacefulBlockedAndRefusedSquads) {
  TZNSquad* peaceful = Squad(1, 500, 2, 2, {Unit(1, TPoint{1300, 100})});
  peaceful->flags |= SF_PEACEFUL;
  Squad(1, 77, 1, 1, {Unit(1, TPoint{100, 100})});     // refused by SendSquad, already in the zone
  Squad(1, 120, 0, 0, {Unit(1, TPoint{100, 200})});    // in no zone: no route check
  Squad(1, 100, 2, 2, {Unit(1, TPoint{1300, 200})});   // in zone 2: the route check
  // Without routes everything but the peaceful squad goes (equal values
  // keep squad order); nMax 150 stops after the send that reaches it (77
  // refused, 120, then 100); the budget does not go below 0. Zones 1 and 2
  // are asked what they give once each.
  EXPECT_EQ(Run("a = 100; Note(g1.Recruit(2, 50, 150, a)); Note(a);"), (V{1, 2, 1, 1, 2, 3, 3, 3, 220, 0}));
  // The remembered route from 2 to 1 through zone 3 is refused: the squad
  // in zone 2 is dropped after one check; the route from 3 is not asked.
  g_globalAI->SetMAIKA(2, 1, 3);
  g_globalAI->SetMAIKA(3, 1, 2);
  EXPECT_EQ(Run("a = 1000; Note(g1.Recruit(2, 50, 1000, a)); Note(a);"), (V{1, 2, 1, 1, 2, 4, 3, 3, 120, 880}));
}

}  // namespace

