// The settlement and building functions of the AI scripts: kinds and
// relations for own, partner, enemy and independent settlements, index
// lookups, the stronghold to supply from on the same land, the least busy
// barrack, settlement counts at the distance limit, the ruin to rebuild
// drawn from the game's generator, and the reports for missing settlements.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/settlement_ai_natives.h"
#include "ai/zone_natives_test_support.h"
#include "foundation/random.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/objects/cmd.h"
#include "game/scriptapi/environment.h"
#include "game/shell/basic_game.h"
#include "script/script_stack.h"

namespace {

using V = std::vector<int32_t>;

// Tests the handlers by two routes. Some cases run script text whose noted values come back as one
// list, compared whole; others call a handler directly on a hand-built stack and compare the
// handle it leaves. Settlements are indexed in the order a test creates them, so the expected
// numbers depend on that order. Players count from 0 when a settlement is made but from 1 in
// scripts: a settlement made for player 1 is own for script player 2. Script errors gather in the
// shared reports list, which a test that provokes them compares and then clears.
class SettlementAINativesTest : public ai_test::ZoneNativesTest {
 protected:
  // The handle a handler answers for a settlement and an int.
  static uint16_t Answer(ScriptHandler fn, const CZNSettlement* st, int32_t n) {
    // The stack is empty when its pointer equals its base, and pushes must stay within these 64
    // bytes.
    alignas(8) uint8_t buffer[64] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    // A missing settlement is passed as the null handle, which lets a test reach the handler's
    // branch for invalid objects. The settlement goes before the int because the handler expects
    // its arguments in that order.
    stack.PushRef(ScriptRef{st ? st->handle : kScriptNullHandle, 0});
    stack.PushInt(n);
    fn(&stack, nullptr);
    const uint16_t h = stack.PopRef().handle;
    // Back at the base after the result is popped, the stack shows that the handler took both
    // arguments and left exactly one value.
    EXPECT_EQ(stack.sp, buffer);
    return h;
  }
  // Appends commands until the queue holds n.
  void Queue(CZNBuilding* b, int32_t n) {
    // Only adds, so a queue already longer than n fails the closing check. A failed assertion here
    // leaves this helper but not the test that called it.
    while (b->GetCommandCount() < n) {
      CZNCmd* c = CreateCommand(b, "drill", 0, CmdArgs{});
      ASSERT_NE(c, nullptr);
      ASSERT_TRUE(b->GiveCommand(c, false));
    }
    ASSERT_EQ(b->GetCommandCount(), n);
  }
};

TEST_F(SettlementAINativesTest, KindsAndRelations) {
  Settled("Townhall", 1, TPoint{300, 300}, 1);       // own for player 2
  Settled("BaseVillage", 0, TPoint{1400, 300}, 2);   // its partner's
  Settled("Outpost", 3, TPoint{3000, 300}, 3);       // an enemy's
  Settled("Townhall", 14, TPoint{300, 900}, 0);      // independent
  Settled("BaseVillage", 15, TPoint{300, 1500}, 0);  // independent
  // Set for the CanBeCaptured call in the second script, which expects 1 from settlement 0 and 0
  // from a missing one.
  map->settlements[0]->canbecaptured = 1;
  std::string body;
  for (int i = 0; i < 5; ++i) {
    const std::string t = "IdxToSet(" + std::to_string(i) + ")";
    body += "Note(SetToIdx(" + t + ")); Note(" + t + ".GetRel(2)); " + B(t + ".IsOwn(2)") + B(t + ".IsAlly(2)") +
            B(t + ".IsEnemy(2)") + B(t + ".IsIndependent()") + B(t + ".IsStronghold()") +
            B(t + ".IsGaulStronghold()") + B(t + ".IsVillage()") + B(t + ".IsOutpost()");
  }
  // One row per settlement, ten values each: index, relation, then the eight yes/no answers in the
  // order of the loop. An own settlement also counts as an ally (row 0: relation 1, own 1, ally
  // 1), and an independent one also counts as an enemy (row 3: relation 4, enemy 1, independent
  // 1).
  EXPECT_EQ(Run(body), (V{0, 1, 1, 1, 0, 0, 1, 1, 0, 0,  //
                          1, 2, 0, 1, 0, 0, 0, 0, 1, 0,  //
                          2, 4, 0, 0, 1, 0, 0, 0, 0, 1,  //
                          3, 4, 0, 0, 1, 1, 1, 1, 0, 0,  //
                          4, 4, 0, 0, 1, 1, 0, 0, 1, 0}));
  // Covers the edges. An index equal to the count, or -1, gives no settlement and converts back to
  // -1. Script players 0 and 17 have relation 0 and are neither ally nor enemy. Index 9 is past
  // the five settlements, so each question about it answers 0.
  EXPECT_EQ(Run("Note(MaxSetIdx()); Note(SetToIdx(IdxToSet(MaxSetIdx()))); Note(SetToIdx(IdxToSet(-1))); "
                "Note(IdxToSet(0).GetRel(0)); Note(IdxToSet(0).GetRel(17)); " +
                B("IdxToSet(0).IsAlly(17)") + B("IdxToSet(0).IsEnemy(0)") + B("IdxToSet(0).CanBeCaptured()") +
                "Note(IdxToSet(0).MaxPopulation()); " + B("IdxToSet(9).IsStronghold()") + B("IdxToSet(9).IsAlly(2)") +
                B("IdxToSet(9).IsIndependent()") + "Note(IdxToSet(9).GetRel(2)); Note(IdxToSet(9).MaxPopulation()); "
                "Note(IdxToSet(9).UnitsInHolderEval()); " + B("IdxToSet(9).CanBeCaptured()")),
            (V{static_cast<int32_t>(map->settlements.size()), -1, -1, 0, 0, 0, 0, 1, 1000, 0, 0, 0, 0, 0, 0, 0}));
  // Of the seven calls on the missing settlement only these two report; the yes/no questions and
  // GetRel answer 0 silently. The two messages are worded differently, so both texts are pinned.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Parameter #1 in function 'Settlement::MaxPopulation' is uninitialized or invalid object.",
                         "The function 'Settlement::UnitsInHolderEval' called for an uninitialized or invalid object."}));
  reports.clear();
}

TEST_F(SettlementAINativesTest, BestToSupplyIsTheNearestStrongholdOnTheSameLand) {
  Settled("Townhall", 1, TPoint{300, 300}, 1);        // 0: zone 1
  Settled("Townhall", 1, TPoint{1400, 300}, 2);       // 1: zone 2
  Settled("Townhall", 1, TPoint{3000, 300}, 3);       // 2: zone 3, on water
  Settled("BaseVillage", 1, TPoint{1300, 350}, 0);    // 3: no zone
  Settled("BaseVillage", 1, TPoint{1280, 900}, 1);    // 4: zone 1, nearer to 1 but 0 is on the same land too
  Settled("BaseVillage", 3, TPoint{1300, 2000}, 2);   // 5: another owner's
  Settled("BaseVillage", 1, TPoint{3500, 2000}, 3);   // 6: zone 3
  Settled("Townhall", 1, TPoint{1400, 300}, 2);       // 7: as near as 1, later
  std::string body;
  // Expected answers: strongholds 0, 1 and 2 are their own nearest. Settlement 3 gets -1 for want
  // of a zone although 1 is close by, and 5 gets -1 because its owner has no stronghold.
  // Settlement 4 in zone 1 gets 1 in zone 2, so land is wider than a zone. Settlement 7 stands
  // exactly on 1 and still answers 1, as the earlier of equals wins.
  for (int i = 0; i < 8; ++i) body += "Note(SetToIdx(IdxToSet(" + std::to_string(i) + ").BestToSupply())); ";
  // 4 at (1280, 900): 0 is 1140 away, 1 is 626 away, both on land.
  EXPECT_EQ(Run(body + "Note(SetToIdx(IdxToSet(20).BestToSupply()));"), (V{0, 1, 2, -1, 1, -1, 2, 1, -1}));
  // Only the call on index 20 reports; finding no stronghold for 3 and 5 is an ordinary answer.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Parameter #1 in function 'Settlement::BestToSupply' is uninitialized or invalid object."}));
  reports.clear();
}

TEST_F(SettlementAINativesTest, BestBarrackTakesTheShortestQueueBelowTheLimit) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{300, 300}, 1);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(Answer(AISettlementBestBarrack, st, 5), kScriptNullHandle);
  CZNBuilding* a = Building("Barrack", st, TPoint{400, 300});
  // A building of another class between the barracks, which must not be chosen.
  Building("Shed", st, TPoint{450, 300});
  CZNBuilding* b = Building("Barrack", st, TPoint{500, 300});
  CZNBuilding* c = Building("Barrack", st, TPoint{600, 300});
  ASSERT_NE(c, nullptr);
  // An idle barrack may hold its idle command: counts are taken as they are.
  const int32_t idle = b->GetCommandCount();
  ASSERT_EQ(c->GetCommandCount(), idle);
  Queue(a, idle + 2);
  // With a at idle + 2 and b and c both at idle, b wins as the earlier of equals. The limit is
  // strict: idle + 1 still admits b, while a limit of idle admits none, and zero or negative
  // limits give the null handle too.
  const struct {
    int32_t minQueue;
    uint16_t expected;
  } cases[] = {{idle + 3, b->handle}, {idle + 1, b->handle}, {idle, kScriptNullHandle}, {0, kScriptNullHandle},
               {-4, kScriptNullHandle}};
  for (const auto& k : cases) EXPECT_EQ(Answer(AISettlementBestBarrack, st, k.minQueue), k.expected) << k.minQueue;
  // Now a holds idle + 2, b idle + 1 and c idle, so the choice moves to the last barrack. This
  // shows that length decides before order does.
  Queue(b, idle + 1);
  EXPECT_EQ(Answer(AISettlementBestBarrack, st, idle + 3), c->handle);
  EXPECT_EQ(Answer(AISettlementBestBarrack, nullptr, 3), kScriptNullHandle);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SettlementAINativesTest, FindBuildingTakesTheFirstOfTheClass) {
  CZNSettlement* st = Settled("Townhall", 1, TPoint{300, 300}, 1);
  ASSERT_NE(st, nullptr);
  Building("Shed", st, TPoint{400, 300});
  CZNBuilding* a = Building("Barrack", st, TPoint{500, 300});
  Building("Barrack", st, TPoint{600, 300});
  // Builds its own stack because this handler takes a class name where Answer pushes an int.
  const auto find = [&](const CZNSettlement* s, const char* cls) {
    alignas(8) uint8_t buffer[64] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    stack.PushRef(ScriptRef{s ? s->handle : kScriptNullHandle, 0});
    stack.PushStr(MakeScriptString(cls));
    AISettlementFindBuilding(&stack, nullptr);
    const uint16_t h = stack.PopRef().handle;
    EXPECT_EQ(stack.sp, buffer);
    return h;
  };
  EXPECT_EQ(find(st, "Barrack"), a->handle);
  EXPECT_EQ(find(st, "BaseTownhall"), st->centralbuilding);
  // Neither name matches a building here, and both give the null handle without a report; only the
  // missing settlement below is reported.
  EXPECT_EQ(find(st, "Portal"), kScriptNullHandle);
  EXPECT_EQ(find(st, "NoSuchClass"), kScriptNullHandle);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(find(nullptr, "Barrack"), kScriptNullHandle);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "The function 'Settlement::FindBuilding' called for an uninitialized or invalid object."}));
  reports.clear();
}

TEST_F(SettlementAINativesTest, SettlementCountLeavesOutTheExactDistance) {
  Settled("Townhall", 1, TPoint{1000, 1000}, 1);
  Settled("Townhall", 3, TPoint{1000, 1500}, 1);  // exactly 500 away
  Settled("BaseVillage", 3, TPoint{1000, 1100}, 1);
  Settled("Townhall", 3, TPoint{1300, 1400}, 1);  // 500 away too
  Settled("Townhall", 3, TPoint{1299, 1400}, 1);  // 499 away
  // Distances from the centre are 0, 500, 100, 500 and just over 499. Limit 500 therefore counts
  // two town halls, and 501 adds the two at exactly 500. "Dummy" takes in the village as well,
  // making 5. Limit 0 leaves out even the settlement on the centre, while -1 means no limit.
  EXPECT_EQ(Run("Note(SettlementCount(Point(1000, 1000), 500, \"BaseTownhall\")); "
                "Note(SettlementCount(Point(1000, 1000), 501, \"BaseTownhall\")); "
                "Note(SettlementCount(Point(1000, 1000), 501, \"Dummy\")); "
                "Note(SettlementCount(Point(1000, 1000), 501, \"Nothing\")); "
                "Note(SettlementCount(Point(1000, 1000), 0, \"Dummy\")); "
                "Note(SettlementCount(Point(1000, 1000), -1, \"Dummy\"));"),
            (V{2, 4, 5, 0, 0, 5}));
}

TEST_F(SettlementAINativesTest, FindRuinsDrawsFromTheGamesGenerator) {
  CZNItemType relic;
  relic.id = "relic";
  std::vector<CZNBuilding*> ruins;
  for (int i = 0; i < 6; ++i) {
    CZNSettlement* st = Settled("BaseRuins", -1, TPoint{200 + 150 * i, 1000}, 1);
    ASSERT_NE(st, nullptr);
    ruins.push_back(st->GetCentralBuilding());
    ASSERT_TRUE(ruins.back()->AddItem(new CZNItem(&relic)));
  }
  // One without items, one across the water.
  CZNSettlement* bare = Settled("BaseRuins", -1, TPoint{1100, 1000}, 2);
  // At x 2700 this ruin is 2100 from the search point, well inside the 3000 limit, so only the
  // water can rule it out.
  CZNSettlement* wet = Settled("BaseRuins", -1, TPoint{2700, 1000}, 3);
  ASSERT_NE(wet->GetCentralBuilding()->AddItem(new CZNItem(&relic)), false);
  (void)bare;
  // Remembers whether this test made the environment, so that one already present is neither
  // replaced here nor destroyed at the end.
  const bool ownEnvironment = g_environment == nullptr;
  if (ownEnvironment) CreateEnvironment();
  for (size_t i = 0; i < ruins.size(); ++i) {
    // The key joins the settlement's index with the building's handle. The loop counter can serve
    // as that index only because the six ruins were the first settlements created.
    const std::string key = "/" + game->GetGameName() + "/Settlement" + std::to_string(i) + "/Bld" +
                            std::to_string(ruins[i]->handle) + "/minlevel";
    // Level 3 then admits ruins 1 to 5 (minlevel 2) and refuses ruin 0 (minlevel 5); level 1
    // refuses all six.
    g_environment->WriteInt(key.c_str(), i == 0 ? 5 : 2);
  }
  const auto pick = [&](uint32_t seed, int32_t level) {
    // Reseeding before each call makes the result independent of earlier draws, so calls can be
    // compared with one another.
    game->GetSyncRandom().SetSeed(seed);
    alignas(8) uint8_t buffer[64] = {};
    ScriptStack stack;
    stack.base = stack.sp = buffer;
    stack.end = buffer + sizeof buffer;
    stack.PushPoint(ScriptPoint{600, 1000});
    stack.PushInt(3000);
    stack.PushInt(level);
    AIFindRuins(&stack, nullptr);
    const uint16_t h = stack.PopRef().handle;
    EXPECT_EQ(stack.sp, buffer);
    return h;
  };
  // The same seed, the same ruin; the generator is the only chooser.
  std::vector<uint16_t> picks;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    const uint16_t h = pick(seed, 3);
    EXPECT_EQ(pick(seed, 3), h) << seed;
    picks.push_back(h);
    EXPECT_NE(h, ruins[0]->handle) << "its minlevel is 5";
    EXPECT_NE(h, bare->GetCentralBuilding()->handle) << "no items";
    EXPECT_NE(h, wet->GetCentralBuilding()->handle) << "across the water";
  }
  // Sorting comes first because unique drops only neighbouring repeats.
  std::sort(picks.begin(), picks.end());
  EXPECT_GT(std::unique(picks.begin(), picks.end()) - picks.begin(), 1) << "different seeds pick different ruins";
  // The draws follow the candidates in map order: the last one drawing 1.
  game->GetSyncRandom().SetSeed(7);
  // Replays the choice by hand: one draw of 0 or 1 for each of ruins 1 to 5, a later 1 replacing
  // an earlier one. Draws 1, 0, 1, 0, 0 would give ruin 3, and five zeros leave the null handle.
  // Ruin 0 is skipped because a refused ruin must not use up a draw, or the later ones would
  // shift.
  uint16_t expected = kScriptNullHandle;
  for (size_t i = 1; i < ruins.size(); ++i)
    if (game->GetSyncRandom().Range(0, 1) == 1) expected = ruins[i]->handle;
  EXPECT_EQ(pick(7, 3), expected);
  for (uint32_t seed = 1; seed <= 8; ++seed) EXPECT_EQ(pick(seed, 1), kScriptNullHandle) << "below every minlevel";
  if (ownEnvironment) DestroyEnvironment();
}

}  // namespace
