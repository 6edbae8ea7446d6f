// Squad forming on a flat map without zones: joining, founding, the member
// limit, the join distance, the kinds that never mix, locked squads, a
// leader given a new destination, re-forming with SquadizeUnits, collecting
// squads, and send orders carried into a new squad.
#include "ai/squad_test_support.h"
#include "ai/ai_install.h"
#include "game/shell/ai_hooks.h"

namespace {

using ai_test::SquadTest;

// The walk in AssignSquad starts at index 1 and takes the first compatible squad. The second to
// tenth unit therefore find the first unit's squad, while the eleventh finds none and founds its
// own.
TEST_F(SquadTest, ElevenUnitsStandingTogetherFormSquadsOfTenAndOne) {
  std::vector<CZNUnit*> units;
  for (int32_t i = 0; i < 11; ++i) {
    units.push_back(Make("Soldier", 2));
    ASSERT_NE(AssignSquad(units.back(), 5), nullptr);
  }
  TZNSquad* first = GetUnitSquad(units[0]);
  TZNSquad* last = GetUnitSquad(units[10]);
  ASSERT_NE(first, last);
  EXPECT_EQ(Index(first), 1);
  EXPECT_EQ(Index(last), 2);
  // The limit is tested as `Count() >= kMaxSquadMembers` before joining: the tenth unit sees 9
  // members and is let in, the eleventh sees 10 and is refused.
  EXPECT_EQ(first->Units.Count(), 10);
  EXPECT_EQ(last->Units.Count(), 1);
  EXPECT_EQ(first->GetLeader(), units[0]);
  EXPECT_EQ(first->DestGAIKA, 5);
  EXPECT_EQ(last->DestGAIKA, 5);
  // A reference packs the table index above the four player bits: index 1 of player 2 gives 16 + 2
  // = 18.
  EXPECT_EQ(first->id, (1 << 4) | 2);
  // A squad's `eval` adds only the low 16 bits of each strength, so the mask goes on the single
  // strength before the multiplication, not on the product.
  EXPECT_EQ(Army(2)->SumSquadEval(), 11 * (EvalUnitStrength(units[0]) & 0xFFFF));
}

TEST_F(SquadTest, AUnitJoinsWithin256MapUnitsOfTheLeader) {
  struct Case {
    int32_t dx, dy;
    // WithinJoinDistance accepts a squared distance below 257 * 257 = 66049. 256 straight gives
    // 65536 and joins, 257 gives exactly 66049 and does not. On the diagonal, 181 gives 65522 and
    // joins, 182 gives 66248 and does not.
    bool joins;
  } cases[] = {{256, 0, true}, {257, 0, false}, {0, -256, true}, {181, 181, true}, {182, 182, false}};
  int32_t x = 300;
  for (const Case& c : cases) {
    CZNUnit* leader = Make("Soldier", 1, x, 2000);
    CZNUnit* u = Make("Soldier", 1, x + c.dx, 2000 + c.dy);
    // A zone of its own keeps each case apart from the others.
    const auto zone = static_cast<uint16_t>(x);
    AssignSquad(leader, zone);
    AssignSquad(u, zone);
    EXPECT_EQ(GetUnitSquad(u) == GetUnitSquad(leader), c.joins) << c.dx << "," << c.dy;
    x += 600;
  }
  // Another destination never joins.
  CZNUnit* a = Make("Soldier", 1, 100, 100);
  CZNUnit* b = Make("Soldier", 1, 100, 100);
  // Both units stand on the same spot, so only the destination can keep them apart.
  AssignSquad(a, 7);
  AssignSquad(b, 8);
  EXPECT_NE(GetUnitSquad(a), GetUnitSquad(b));
}

TEST_F(SquadTest, FreedomDruidsAndShipsOnlyJoinTheirOwnKind) {
  // The freedom and druid tests compare leader and unit both ways, so a mismatch fails in either
  // direction and two alike units join. Ships differ: a ship as the unit skips the walk over the
  // table, and a ship as the leader is refused by Compatible, so even two boats stay apart.
  struct Case {
    const char* leaderClass;
    bool leaderFree;
    const char* unitClass;
    bool unitFree;
    bool joins;
  } cases[] = {
      {"Soldier", false, "Soldier", true, false}, {"Soldier", true, "Soldier", false, false},
      {"Soldier", true, "Soldier", true, true},   {"Soldier", false, "Priest", false, false},
      {"Priest", false, "Soldier", false, false}, {"Priest", false, "Priest", false, true},
      {"Soldier", false, "Boat", false, false},   {"Boat", false, "Soldier", false, false},
      {"Boat", false, "Boat", false, false},
  };
  uint16_t zone = 20;
  for (const Case& c : cases) {
    CZNUnit* leader = Make(c.leaderClass, 3);
    CZNUnit* u = Make(c.unitClass, 3);
    // The flags must be set before AssignSquad, which compares them at the moment of joining;
    // changing them later moves nobody.
    leader->SetUnitFlags(kUnitFreedom, c.leaderFree);
    u->SetUnitFlags(kUnitFreedom, c.unitFree);
    AssignSquad(leader, zone);
    TZNSquad* s = AssignSquad(u, zone);
    // A unit that is refused still founds a squad, so the comparison below never passes merely
    // because the result is null.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s == GetUnitSquad(leader), c.joins) << c.leaderClass << c.leaderFree << " " << c.unitClass << c.unitFree;
    // Leaders of earlier cases still stand on the map; a new zone for each case keeps their squads
    // from being compatible.
    ++zone;
  }
}

TEST_F(SquadTest, AShipAlwaysEndsInASquadOfItsOwn) {
  CZNUnit* ship = Make("Boat", 4);
  TZNSquad* s = AssignSquad(ship, 3);
  ASSERT_NE(s, nullptr);
  // A new destination: it stays and its squad follows.
  EXPECT_EQ(AssignSquad(ship, 4), s);
  // The ship leads its squad of one, so AssignSquad changes that squad's destination in place
  // instead of founding another.
  EXPECT_EQ(s->DestGAIKA, 4);
  EXPECT_EQ(s->Units.Count(), 1);
}

TEST_F(SquadTest, ALockedSquadKeepsAWalkerAndItsLeaderStillChangesTheDestination) {
  CZNUnit* leader = Make("Soldier", 5, 1000, 1000);
  CZNUnit* walker = Make("Soldier", 5, 1000, 1000);
  TZNSquad* s = AssignSquad(leader, 6);
  ASSERT_EQ(AssignSquad(walker, 6), s);
  s->flags |= SF_LOCK;
  walker->SetPos(3000, 3000);
  // A locked member that does not lead is returned its squad before zone or distance is looked at,
  // so neither the long walk nor zone 9 has an effect.
  EXPECT_EQ(AssignSquad(walker, 9), s);
  EXPECT_EQ(s->DestGAIKA, 6);
  // For a locked leader the search for another squad is skipped, the destination is set, and the
  // members are not reassigned.
  EXPECT_EQ(AssignSquad(leader, 7), s);
  EXPECT_EQ(s->DestGAIKA, 7);
  EXPECT_EQ(Members(s), (std::vector<uint16_t>{leader->handle, walker->handle}));
  // Unlocked, the walker far away leaves.
  s->flags &= ~SF_LOCK;
  // Zone 7 is already the squad's destination, so distance alone decides here: the walker stands
  // about 2828 units from the leader, far over 256.
  EXPECT_NE(AssignSquad(walker, 7), s);
  EXPECT_EQ(s->Units.Count(), 1);
}

TEST_F(SquadTest, ALeaderSentElsewhereStaysAloneAndTheRestRegroup) {
  std::vector<CZNUnit*> u;
  for (int32_t i = 0; i < 4; ++i) u.push_back(Make("Soldier", 6));
  TZNSquad* s = AssignSquad(u[0], 5);
  for (int32_t i = 1; i < 4; ++i) ASSERT_EQ(AssignSquad(u[i], 5), s);
  // The squad's destination becomes 9 before the others are reassigned to the previous zone 5. In
  // the reverse order each of them would still match its old leader nearby and stay.
  EXPECT_EQ(AssignSquad(u[0], 9), s);
  EXPECT_EQ(s->DestGAIKA, 9);
  EXPECT_EQ(Members(s), std::vector<uint16_t>{u[0]->handle});
  TZNSquad* rest = GetUnitSquad(u[1]);
  ASSERT_NE(rest, nullptr);
  EXPECT_NE(rest, s);
  EXPECT_EQ(rest->DestGAIKA, 5);
  // u[1] is reassigned first and founds the squad; u[2] and u[3] then find it in the table, which
  // keeps the joining order.
  EXPECT_EQ(Members(rest), (std::vector<uint16_t>{u[1]->handle, u[2]->handle, u[3]->handle}));
}

TEST_F(SquadTest, ALeaderJoiningAnotherSquadPullsItsMembersAfterIt) {
  CZNUnit* a = Make("Soldier", 7, 1000, 1000);
  TZNSquad* target = AssignSquad(a, 4);
  // Another squad bound for the same zone, 400 away.
  CZNUnit* c = Make("Soldier", 7, 1000, 1400);
  CZNUnit* b = Make("Soldier", 7, 1000, 1400);
  CZNUnit* d = Make("Soldier", 7, 1000, 1400);
  TZNSquad* old = AssignSquad(c, 4);
  ASSERT_NE(old, target);
  ASSERT_EQ(AssignSquad(b, 4), old);
  ASSERT_EQ(AssignSquad(d, 4), old);
  // c walks to a and joins a's squad; b, now 200 from a, follows; d, still
  // 400 away, stays behind alone.
  c->SetPos(1000, 1000);
  b->SetPos(1000, 1200);
  // Once c has left, b leads the old squad. Its reassignment finds a at 200 units and joins, which
  // in turn reassigns d; at 400 units d fits nowhere else and keeps the old squad as its leader.
  EXPECT_EQ(AssignSquad(c, 4), target);
  EXPECT_EQ(Members(target), (std::vector<uint16_t>{a->handle, c->handle, b->handle}));
  EXPECT_EQ(Members(old), std::vector<uint16_t>{d->handle});
  EXPECT_EQ(old->DestGAIKA, 4);
}

TEST_F(SquadTest, SquadizeMergesTwoSquadsStandingTogetherIntoOneFreshSquad) {
  std::vector<CZNUnit*> u{Make("Soldier", 8), Make("Soldier", 8), Make("Soldier", 8, 1400, 1000)};
  TZNSquad* s1 = AssignSquad(u[0], 5);
  ASSERT_EQ(AssignSquad(u[1], 5), s1);
  TZNSquad* s2 = AssignSquad(u[2], 5);
  ASSERT_NE(s2, s1);
  u[2]->SetPos(1000, 1000);
  ObjList list;
  // The list order decides who founds: u[2] comes first and so leads the fresh squad.
  for (int32_t i : {2, 0, 1}) list.handles.push_back(u[i]->handle);
  int32_t out = -1;
  SquadizeUnits(list, &out, 3);
  ASSERT_GE(out, 0);
  const std::vector<uint32_t> made = ListOf(out);
  // Each unit first gets a squad of its own, then AssignSquad may merge it into an earlier one.
  // Only a unit still alone afterwards has its squad listed, so u[0] and u[1] add no entry.
  ASSERT_EQ(made.size(), 1u);
  TZNSquad* fresh = GetSquadByRef(made[0]);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(Members(fresh), (std::vector<uint16_t>{u[2]->handle, u[0]->handle, u[1]->handle}));
  EXPECT_EQ(fresh->state, 3);
  EXPECT_EQ(fresh->DestGAIKA, 5);
  EXPECT_EQ(s1->eval, 0) << "left free";
  EXPECT_EQ(s2->eval, 0);
  // Again: the old list is freed and a new one made.
  int32_t again = out;
  SquadizeUnits(list, &again, 4);
  EXPECT_EQ(ListOf(again).size(), 1u);
  EXPECT_EQ(GetSquadByRef(ListOf(again)[0])->state, 4);
  // Nothing to re-form: no list.
  ObjList none;
  SquadizeUnits(none, &again, 1);
  EXPECT_EQ(again, -1);
  FreeSquadList(again);
}

TEST_F(SquadTest, SquadizeKeepsUnitsOfOtherFlagsApart) {
  CZNUnit* a = Make("Soldier", 8);
  CZNUnit* b = Make("Soldier", 8);
  TZNSquad* s = AssignSquad(a, 5);
  ASSERT_EQ(AssignSquad(b, 5), s);
  CZNUnit* c = Make("Soldier", 8);
  // This unit flag adds SF_NOAI to the key, and squad flags must be equal for a join.
  c->SetUnitFlags(0x40000, true);
  ObjList list;
  for (CZNUnit* x : {a, c, b}) list.handles.push_back(x->handle);
  int32_t out = -1;
  SquadizeUnits(list, &out, 0);
  const std::vector<uint32_t> made = ListOf(out);
  ASSERT_EQ(made.size(), 2u);
  // b comes after c in the list but still reaches a's squad, because the walk passes over squads
  // that do not match.
  EXPECT_EQ(Members(GetSquadByRef(made[0])), (std::vector<uint16_t>{a->handle, b->handle}));
  EXPECT_EQ(Members(GetSquadByRef(made[1])), std::vector<uint16_t>{c->handle});
  EXPECT_EQ(GetSquadByRef(made[1])->flags, SF_NOAI);
  FreeSquadList(out);
}

TEST_F(SquadTest, CollectListsEachSquadOnce) {
  CZNUnit* a = Make("Soldier", 9);
  CZNUnit* b = Make("Soldier", 9);
  CZNUnit* c = Make("Soldier", 9, 3000, 3000);
  CZNUnit* loose = Make("Soldier", 9);
  AssignSquad(a, 1);
  AssignSquad(b, 1);
  AssignSquad(c, 1);
  ObjList list;
  for (CZNUnit* x : {b, loose, c, a}) list.handles.push_back(x->handle);
  // The no-object handle becomes a null unit, which must be skipped like a unit without a squad.
  list.handles.push_back(0xFFFF);
  int32_t out = 77;  // not a list in use: freeing it does nothing
  CollectUnitSquads(list, &out);
  EXPECT_EQ(ListOf(out), (std::vector<uint32_t>{b->squad, c->squad}));
  FreeSquadList(out);
}

TEST_F(SquadTest, AUnitLeavingASquadWithASendOrderTakesACopy) {
  // Orders live in the execution queue of the player's AI; without one, no pending order would be
  // found or copied.
  GiveAI(10);
  CExecutionAI* queue = GetPlayerAI(10)->GetExecution();
  CZNUnit* a = Make("Soldier", 10);
  CZNUnit* b = Make("Soldier", 10);
  TZNSquad* s = AssignSquad(a, 5);
  ASSERT_EQ(AssignSquad(b, 5), s);
  ASSERT_EQ(queue->AddOrder(12, kOrderSendSquad, Index(s), 8), 0);
  EXPECT_EQ(s->GetOrderDest(), 8);
  // b is re-assigned to another destination: it founds a squad that takes
  // a copy of the order.
  TZNSquad* t = AssignSquad(b, 6);
  ASSERT_NE(t, s);
  ASSERT_GE(t->order, 0);
  EXPECT_EQ(t->GetOrderDest(), 8);
  EXPECT_EQ(queue->GetOrder(t->order)->weight, 12);
  // The copy is a second queue entry; the old squad keeps its own order at index 0.
  EXPECT_EQ(s->order, 0);
}

TEST_F(SquadTest, ExcludedUnitsGetNoSquad) {
  CZNUnit* hidden = Make("Soldier", 11);
  hidden->SetUnitFlags(kUnitNoSelect, true);
  EXPECT_EQ(AssignSquad(hidden, 2), nullptr);
  EXPECT_EQ(hidden->squad, 0);
  // A unit without an owner has no army, and so no table to search or found in.
  CZNUnit* stray = Make("Soldier", -1);
  EXPECT_EQ(AssignSquad(stray, 2), nullptr);
  EXPECT_EQ(AssignSquad(nullptr, 2), nullptr);
}

}  // namespace

TEST_F(SquadTest, ATransportLandingGivesEachLandedSquadTheShipsOrder) {
  CZNUnit* a = Make("Soldier", 9);
  CZNUnit* b = Make("Soldier", 9);
  CZNUnit* c = Make("Soldier", 9, 3000, 3000);
  CZNUnit* loose = Make("Soldier", 9);
  TZNSquad* near = AssignSquad(a, 1);
  ASSERT_EQ(AssignSquad(b, 1), near);
  TZNSquad* far = AssignSquad(c, 1);
  ASSERT_NE(far, near);
  near->flags |= SF_ADVCHOOSER;
  near->state = 4;
  const int32_t listsBefore = CountSquadListsInUse();
  // The hook table is shared, so a copy is kept and put back after the call; otherwise the
  // installed hooks would stay active for later tests.
  const AIHooks saved = GetAIHooks();
  InstallAIHooks();
  ASSERT_NE(GetAIHooks().landTransport, nullptr);
  ObjList landed;
  // b is left out on purpose: it must get the order through its squad, while `loose` is landed but
  // has no squad to receive it.
  for (CZNUnit* x : {a, loose, c}) landed.handles.push_back(x->handle);
  GetAIHooks().landTransport(landed, "walk", 640, 480);
  GetAIHooks() = saved;
  EXPECT_EQ(near->flags & SF_ADVCHOOSER, 0) << "the landing clears the chooser flag";
  EXPECT_EQ(near->state, 4) << "each squad keeps its state";
  for (CZNUnit* x : {a, b, c}) EXPECT_EQ(x->GetMethod(), "walk") << "the whole squad is ordered";
  EXPECT_NE(loose->GetMethod(), "walk");
  EXPECT_EQ(CountSquadListsInUse(), listsBefore) << "the squad list is freed";
}
