// The AI runners: result mappings, the recruit evaluation's output zone,
// missing scripts, the route-memory search, the generic functions, and no
// temporary handle left behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai.h"
#include "ai/ai_core_test_support.h"
#include "ai/ai_runners.h"
#include "ai/ai_script_table.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/order_natives.h"
#include "ai/squad.h"
#include "game/gameplay/player.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"

namespace {

class AIRunnersTest : public ai_test::AICoreTest {
 protected:
  void Compile(const char* path, const char* text, const char* signature) {
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(path, text, signature, true), nullptr) << path;
  }
  void TearDown() override {
    EXPECT_EQ(AIRunnerCellsInUse(), 0u) << "a runner kept its handle";
    AICoreTest::TearDown();
  }
};

TEST_F(AIRunnersTest, TheStrategyIsTheLow16BitsOfANonNegativeAnswer) {
  const struct {
    const char* text;
    uint16_t strat;
  } cases[] = {{"return -3;", 0}, {"return 70000;", 4464}, {"return 2;", 2}, {"{ KillScript(); return 5; }", 0}};
  for (const auto& c : cases) {
    Compile("data/ai/GetGAIKAStrat.vs", c.text, "int, GAIKA g, int idPlayer");
    EXPECT_EQ(AIGetGAIKAStrat(1, 1), c.strat) << c.text;
  }
}

TEST_F(AIRunnersTest, TheRecruitEvaluationRunsOnlyForAStrongSquadAndChecksItsZone) {
  InitGlobalAI(settings);
  CZNPlayer* player = game->GetPlayer(1);
  player->ReleaseArmy();
  player->army = NewArmyForPlayer(1);
  CZNArmy* army = KindOf<CZNArmy>(player->army);
  ASSERT_NE(army, nullptr);
  TZNSquad* squad = army->NewSquad();
  ASSERT_NE(squad, nullptr);
  const uint32_t index = squad->id >> 4;
  uint16_t out = 77;
  EXPECT_EQ(AIEvalRecruit(1, index, 0, &out), 0) << "eval 0: no run";
  EXPECT_EQ(out, 77);
  EXPECT_TRUE(scriptapi_test::g_notes.empty());
  squad->eval = 5;
  const uint16_t zones = static_cast<uint16_t>(g_globalAI->GAIKACount());
  EXPECT_EQ(AIEvalRecruit(1, index, zones, &out), 9);
  EXPECT_EQ(out, 0) << "a zone index equal to the zone count is no zone";
  EXPECT_EQ(AIEvalRecruit(1, index, 0, &out), 9);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{int32_t(squad->id), int32_t(squad->id)}));
}

TEST_F(AIRunnersTest, MissingScriptsGiveTheDefaults) {
  InitGlobalAI(settings);
  EXPECT_EQ(AICheckMAIKA(1, 1, 2, 3), 1) << "no CheckMAIKA.vs";
  g_globalAI->MAIKAs = {{1, 2, 3}, {1, 4, 5}};
  EXPECT_EQ(AISearchMAIKAs(1, 0, 0), 0) << "no CheckMAIKA.vs";
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 0, 0, 0), 0);
  EXPECT_FALSE(AISendSquad(1, 1, 1));
  EXPECT_EQ(AICalcMaxTake(1, 1), 0);
  EXPECT_EQ(AIGetEconomyScript(0xFFFF, 1), 0);
  EXPECT_EQ(AICalcGAIKAPriority(1, 1), 0);
  // With the script: the first matching route it still fears, front first.
  Compile("data/ai/CheckMAIKA.vs", "{ Note(maika); if (dst == 4) return 0; return 1; }",
          "int, int idPlayer, int src, int dst, int maika");
  EXPECT_EQ(AISearchMAIKAs(1, 1, 0), 5);
  EXPECT_EQ(AISearchMAIKAs(1, 0, 2), 0);
  EXPECT_EQ(AICheckMAIKA(1, 1, 4, 9), 0);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{3, 5, 3, 9}));
}

TEST_F(AIRunnersTest, TheGenericFunctionsRunScriptsOrLogThePathTried) {
  InitGlobalAI(settings);
  Compile("data/ai/Three.vs", "{ Note(a + b + c); }", "void, int a, int b, int c");
  Compile("data/ai/OnZone.vs", "{ Note(g * 100 + idPlayer); }", "void, GAIKA g, int idPlayer");
  Compile("t/generic.vs",
          "{ Note(AIIRun(1, \"nosuch.vs\")); Note(AIIRun(2, \"IRun.vs\", 4, 2)); AIRun(1, \"Three.vs\", 1, 2, 3); "
          "AIRun(99, \"nosuch.vs\"); GetGAIKA(7).AIRun(\"OnZone.vs\", 2); }",
          "void");
  ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("t/generic.vs", {}), nullptr);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{0, 42, 6, 702}));
  const std::string log = LogText();
  EXPECT_EQ(Count(log, "Unknown script: data/ai/nosuch.vs"), 2u) << log;
}

// A decision script and a script of a generic runner run for their player's
// AI: the functions acting for the running AI find it (outside every AI,
// AIGetPlayer answers 0).
TEST_F(AIRunnersTest, RunScriptsActForTheirPlayersAI) {
  InitGlobalAI(settings);
  InstallOrderNatives();
  for (int32_t p : {1, 2}) SetPlayerAI(p, new CZNAI(Sync(), p, g_globalAI->GAIKACount()));
  Compile("data/ai/CalcMaxTake.vs", "{ return AIGetPlayer() * 10 + idPlayer; }", "int, int idPlayer, GAIKA g");
  const struct {
    int32_t player;
    int32_t take;
  } cases[] = {{1, 22}, {2, 33}, {3, 4}};
  for (const auto& c : cases) EXPECT_EQ(AICalcMaxTake(c.player, 1), c.take) << "player " << c.player;
  Compile("data/ai/Who.vs", "{ Note(AIGetPlayer()); }", "void");
  Compile("t/who.vs", "{ AIRun(2, \"Who.vs\"); AIRun(3, \"Who.vs\"); AIRun(4, \"Who.vs\"); }", "void");
  ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("t/who.vs", {}), nullptr);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{2, 3, 0}));
  for (int32_t p : {1, 2}) SetPlayerAI(p, nullptr);
  // The other suites of this program start with the rows' own handlers.
  SetAIScriptHandler("AIGetPlayer", "int", nullptr);
  SetAIScriptHandler("AIO_SendSquad", "void, int nSquad, int nGAIKA, int nWeight", nullptr);
  SetAIScriptHandler("AIO_Train", "void, int nSetIdx, str UnitType, int nCount, int nWeight", nullptr);
}

// The army-need runner as the zone natives call it: a script compiled
// again, a profile's own script and a changed profile count from the next
// call; a run that fails (stopped) or a missing script answers 0; a
// script that asks for the need again from inside (GAIKA::MinNeed, level
// within level, deeper than the interpreters kept for nested runs) gets
// each level's answer, the innermost one failing and answering 0 there only.
TEST_F(AIRunnersTest, TheArmyNeedFollowsItsScriptAndProfileAndNests) {
  InitGlobalAI(settings);
  SetPlayerAI(1, new CZNAI(Sync(), 1, g_globalAI->GAIKACount()));
  const char* const signature = "int, GAIKA g, int idPlayer, int bMin, int own, int ally, int enemy";
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 2, 3, 4), 0) << "no script";
  Compile("data/ai/GetArmyNeed.vs", "return g * 10000 + bMin * 1000 + own + ally * 10 + enemy * 100 + idPlayer * 100000;",
          signature);
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 2, 3, 4), 211432);
  EXPECT_EQ(AIGetArmyNeed(3, 0, 0, 5, 6, 7), 130765) << "player 0 (no AI)";
  Compile("data/ai/GetArmyNeed.vs", "return own * 2;", signature);
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 2, 3, 4), 4) << "compiled again";
  CZNAI* const ai = GetPlayerAI(1);
  ASSERT_NE(ai, nullptr);
  ai->profile = "DEFAULT";
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 2, 3, 4), 4) << "the profile has none of its own";
  Compile("data/ai/DEFAULT/GetArmyNeed.vs", "return own * 3;", signature);
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 2, 3, 4), 6) << "the profile's own, compiled later";
  EXPECT_EQ(AIGetArmyNeed(1, 0, 1, 2, 3, 4), 4) << "player 0 keeps the shared one";
  ai->profile = "_TEUTON";
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 2, 3, 4), 4) << "another profile of the same length";
  ai->profile = "DEFAULT";
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 2, 3, 4), 6);
  Compile("data/ai/DEFAULT/GetArmyNeed.vs", "{ KillScript(); return own; }", signature);
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 2, 3, 4), 0) << "a run that fails";
  Compile("data/ai/DEFAULT/GetArmyNeed.vs",
          "if (own <= 0) {\n  KillScript();\n  return enemy;\n}\nreturn g.MinNeed(idPlayer, own - 1, ally, enemy) * 2 + own;\n",
          signature);
  for (int32_t depth : {0, 1, 5, 20}) {
    int32_t expected = 0;  // the innermost level fails
    for (int32_t level = 1; level <= depth; ++level) expected = expected * 2 + level;
    EXPECT_EQ(AIGetArmyNeed(1, 1, 1, depth, 3, 4), expected) << "depth " << depth;
  }
  EXPECT_EQ(AIGetArmyNeed(1, 0, 1, 5, 3, 4), 10) << "player 0 runs the shared one";
  SetPlayerAI(1, nullptr);
  EXPECT_EQ(AIGetArmyNeed(1, 1, 1, 5, 3, 4), 10) << "without its AI the player runs the shared one";
}

// A run takes the first two free asynchronous handles (the result cell's,
// then the stack's) and gives them back to the end of the list, the stack's
// first; nested runs give theirs back innermost first: after a run nested
// d levels deep the list lost its first 2 (d + 1) handles from the front
// and has them at its end in the reverse order.
TEST_F(AIRunnersTest, NestedRunsGiveTheirHandlesBackInnermostFirst) {
  InitGlobalAI(settings);
  SetPlayerAI(1, new CZNAI(Sync(), 1, g_globalAI->GAIKACount()));
  Compile("data/ai/GetArmyNeed.vs",
          "if (own <= 0) {\n  return 1;\n}\nreturn g.MinNeed(idPlayer, own - 1, ally, enemy) + 1;\n",
          "int, GAIKA g, int idPlayer, int bMin, int own, int ally, int enemy");
  for (int32_t depth : {0, 1, 3, 20}) {
    const HandleFreeLists before = GetHandleFreeLists();
    std::vector<uint16_t> front;
    for (int32_t h = before.firstFreeAsync; front.size() < 2u * (depth + 1) + 1; h = GetHandleLink(uint16_t(h))) {
      ASSERT_NE(h, before.lastFreeAsync) << "too few free handles";
      front.push_back(static_cast<uint16_t>(h));
    }
    EXPECT_EQ(AIGetArmyNeed(1, 1, 1, depth, 0, 0), depth + 1);
    const HandleFreeLists after = GetHandleFreeLists();
    EXPECT_EQ(after.firstFreeAsync, front.back()) << "depth " << depth;
    EXPECT_EQ(after.lastFreeAsync, front[0]) << "depth " << depth;
    std::vector<uint16_t> appended;
    for (int32_t h = before.lastFreeAsync; h != after.lastFreeAsync && appended.size() < front.size();) {
      h = GetHandleLink(static_cast<uint16_t>(h));
      appended.push_back(static_cast<uint16_t>(h));
    }
    const std::vector<uint16_t> reversed(front.rbegin() + 1, front.rend());
    EXPECT_EQ(appended, reversed) << "depth " << depth;
    for (uint16_t h : front) EXPECT_EQ(GetObjectByHandle(h), nullptr) << h;
    EXPECT_EQ(before.firstFreeSync, after.firstFreeSync);
    EXPECT_EQ(before.lastFreeSync, after.lastFreeSync);
  }
}

}  // namespace
