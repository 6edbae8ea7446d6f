// The player AI context and the AI's life in a game: zone priorities, script
// slots, strategy and economy scripts out of range, the running script's
// player, AIStart / AIStop / AIAssist, and the saved AI state.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "ai/ai_records_test_support.h"
#include "ai/execution_ai.h"
#include "game/gameplay/player.h"
#include "script/compiled_script_registry.h"
#include "script/script_interpreter.h"

namespace {

// Exercises the AI through three doors: direct calls on a CZNAI, script text run through the
// registry, and byte streams written and read back. Most tests call InitGlobalAI first, which
// gives player 1 an AI whose main script sits in slot 3, and then step the clock with Run so that
// queued scripts execute. Scripts leave numbers in scriptapi_test::g_notes and script errors land
// in reports, so the exact contents of those lists show which scripts ran, how often and in what
// order.
class AITest : public ai_test::AICoreTest {
 protected:
  // RunUntil takes an absolute time, so the step is added to the current synchronized time.
  void Run(uint32_t ms) { RunUntil(Sync()->GetCurrentTime() + ms); }
  // Runs script text to completion (compiled under a name of its own).
  void RunText(const std::string& text) {
    // A failed ASSERT here leaves only this helper; the calling test carries on with its next
    // statement.
    ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("t/run.vs", text.c_str(), "void", true), nullptr);
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("t/run.vs", {}), nullptr);
  }
  static std::string SlotScript(CZNAI* ai, int32_t slot) {
    // The slot is checked before its thread is fetched, so an idle slot gives "(none)" instead of
    // a null dereference.
    ScriptThreadRecord* st = ai->IsScriptRunning(slot) ? ai->GetScriptThread(slot) : nullptr;
    return st ? st->scriptId : std::string("(none)");
  }
  std::string SaveState() { return ai_test::SaveBytes([](CZNPersistStream* s) { ZNAIPersist(s); }); }
};

// SetLAIKAPriority takes a position in LAIKAs, not a zone number. GAIKAMap goes the other way,
// from zone to position, and both must change together whenever a zone moves.
TEST_F(AITest, RaisingAZoneMovesItInFrontAndTiesKeepTheirOrder) {
  CZNAI ai(Sync(), 1, 8);
  // Zone 5 moves from position 5 to 1, which pushes zones 1 to 4 back to positions 2 to 5.
  ai.SetLAIKAPriority(5, 10);
  EXPECT_EQ(ai.LAIKAs[1].GAIKA, 5);
  EXPECT_EQ(ai.GAIKAMap[5], 1);
  for (uint16_t z = 1; z <= 4; ++z) {
    EXPECT_EQ(ai.GAIKAMap[z], z + 1) << "zone " << z;
    EXPECT_EQ(ai.LAIKAs[z + 1].GAIKA, z);
  }
  EXPECT_TRUE(ai.LAIKAs[1].flags & LAIKA::kPrioritized);
  // The same priority again changes nothing, not even the flag.
  ai.LAIKAs[1].flags = 0;
  // The flag was cleared by hand so that a needless move or re-marking would show up as a set bit.
  ai.SetLAIKAPriority(1, 10);
  EXPECT_EQ(ai.LAIKAs[1].flags, 0);
  // Zone 3 (now at position 4) raised to the same priority stops behind zone 5.
  ai.SetLAIKAPriority(ai.GAIKAMap[3], 10);
  EXPECT_EQ(ai.GAIKAMap[3], 2);
  EXPECT_EQ(ai.GAIKAMap[5], 1);
  // Lowered again, it goes behind every zone of a higher priority.
  ai.SetLAIKAPriority(2, -1);
  // Of positions 0 to 7 this is the last, since the other zones still have priorities above -1.
  EXPECT_EQ(ai.GAIKAMap[3], 7);
  // Position 0 and positions past the list are ignored.
  ai.SetLAIKAPriority(0, 50);
  ai.SetLAIKAPriority(8, 50);
  EXPECT_EQ(ai.LAIKAs[0].priority, 0);
  // Whatever moves took place, looking up a zone's position and reading the record there must give
  // the same zone back.
  for (uint16_t z = 0; z < 8; ++z) EXPECT_EQ(ai.LAIKAs[ai.GAIKAMap[z]].GAIKA, z);
}

TEST_F(AITest, NamedScriptsTakeSlotsThreeToThirtyOne) {
  InitGlobalAI(settings);
  CZNAI* ai = GetPlayerAI(1);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(SlotScript(ai, 3), "data/ai/Main.vs") << "profile \"Default\" is not upper case";
  // Slot -1 asks for the first free one. With slot 3 taken by Main.vs, 28 calls fill slots 4 to
  // 31.
  for (int32_t slot = 4; slot <= 31; ++slot) EXPECT_EQ(ai->RunScript("Sleepy.vs", "void", -1, nullptr, 0), slot);
  EXPECT_EQ(ai->RunScript("Sleepy.vs", "void", -1, nullptr, 0), -1) << "29 busy slots";
  EXPECT_EQ(ai->RunScript("Nothing.vs", "void", 5, nullptr, 0), -1) << "not compiled";
  EXPECT_EQ(ai->RunScript("Bad.vs", "void", 5, nullptr, 0), -1) << "did not compile";
  Run(1);
  // The single note comes from Main.vs; the sleeping scripts add none.
  EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{1});
}

TEST_F(AITest, AStrategyOrEconomyOutsideTheTablesDoesNothing) {
  ASSERT_EQ(g_scriptRegistry->LoadScriptFile("data/ai/Zeal.vs", "data/ai/Zeal.vs", "void, GAIKA gaika", false),
            nullptr);
  InitGlobalAI(settings);
  CZNAI* ai = GetPlayerAI(1);
  ASSERT_NE(ai, nullptr);
  // The stand-in build has only the placeholder zone; give the AI three.
  ai->LAIKAs.resize(3);
  ai->GAIKAMap = {0, 1, 2};
  ai->LAIKAs[1].GAIKA = 1;
  ai->LAIKAs[2].GAIKA = 2;
  const uint16_t zeal = static_cast<uint16_t>(FindAIState("Zeal"));
  const int32_t slots = ai->GetMaxScripts();
  // Zone 0 is the placeholder, 3 is one past the end, and 40000 is far outside the table.
  for (uint32_t zone : {0u, 3u, 40000u}) {
    ai->RunStrat(zone, zeal);
    EXPECT_EQ(ai->StratRunning(zone), 0) << zone;
  }
  // The first index is one past the last settlement. 70000 does not fit in 16 bits and would turn
  // into 4464 if it were narrowed before the range check.
  for (uint32_t s : {uint32_t(ai->SettlementES.size()), 70000u}) {
    ai->RunEconomyScript(s, zeal);
    EXPECT_EQ(ai->EconomyScriptRunning(s), 0) << s;
  }
  // A refused start must not grow the script slot table either.
  EXPECT_EQ(ai->GetMaxScripts(), slots);
  ai->RunStrat(2, zeal);
  EXPECT_EQ(ai->StratRunning(2), zeal);
  Run(1);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1, 2}));
  // State 0 means no strategy: it stops the running script and frees the zone's slot, which is
  // kZoneSlotBase plus the zone number.
  ai->RunStrat(2, 0);
  EXPECT_EQ(ai->StratRunning(2), 0);
  EXPECT_FALSE(ai->IsScriptRunning(CZNAI::kZoneSlotBase + 2));
}

TEST_F(AITest, OnlyADecimalContextFrom0To15NamesAPlayer) {
  const struct {
    const char* context;
    // The context must be the number's plain form, so a leading zero ("05") or trailing text
    // ("1x") gives -1 just as an out-of-range number does.
    int32_t player;
  } cases[] = {{"0", 0}, {"7", 7}, {"15", 15}, {"16", -1}, {"-1", -1}, {"", -1}, {"x", -1}, {"1x", -1},
               {"05", -1}, {"100", -1}};
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("t/ctx.vs", "{ }", "void", true), nullptr);
  EXPECT_EQ(GetRunningScriptPlayer(), -1) << "no script runs";
  for (const auto& c : cases) {
    ScriptInterpreter in(g_scriptRegistry->FindCompiledScript("t/ctx.vs")->block, {});
    in.SetContext(c.context);
    // The scope makes this interpreter the running one. Declared after it, the scope is destroyed
    // first, so it never outlives the interpreter it points to.
    ScriptRunningScope scope(&in);
    EXPECT_EQ(GetRunningScriptPlayer(), c.player) << '"' << c.context << '"';
  }
  ScriptInterpreter none(g_scriptRegistry->FindCompiledScript("t/ctx.vs")->block, {});
  ScriptRunningScope scope(&none);
  EXPECT_EQ(GetRunningScriptPlayer(), -1) << "a script without context";
}

TEST_F(AITest, AIStartChecksThePlayerTheProfileAndTheDifficulty) {
  InitGlobalAI(settings);
  // Eight calls give seven reports, because stopping player 4, who has no AI, is silent. The call
  // with both a bad profile and a bad difficulty reports only the profile, which shows that it is
  // checked first.
  RunText("{ AIStart(0); AIStart(17); AIStart(3, \"nosuch\"); AIStart(3, \"default\", 7); AIStart(3, \"x\", 7); "
          "AIStop(0); AIStop(17); AIStop(4); }");
  const std::string player = "Function \"AIStart\": Player number should be between 1 and 16";
  EXPECT_EQ(reports, (std::vector<std::string>{player, player, "AIStart: invalid AI profile",
                                                "AIStart: invalid diffivulty", "AIStart: invalid AI profile",
                                                "Function \"AIStop\": Player number should be between 1 and 16",
                                                "Function \"AIStop\": Player number should be between 1 and 16"}));
  // Scripts count players from 1 and the engine from 0, so AIStart(3) concerns index 2. Index 1 is
  // left out because InitGlobalAI already gave it an AI.
  for (int32_t p : {0, 2, 3}) EXPECT_EQ(GetPlayerAI(p), nullptr) << p;
  reports.clear();
  RunText("AIStart(3, \"default\");");
  CZNAI* ai = GetPlayerAI(2);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->player, 2);
  // AIStart stores the name in upper case, which lets it match the DEFAULT script folder that the
  // mixed-case "Default" misses.
  EXPECT_EQ(ai->profile, "DEFAULT");
  EXPECT_EQ(ai->difficulty, 3) << "the settings' difficulty";
  EXPECT_EQ(SlotScript(ai, 3), "data/ai/DEFAULT/Main.vs");
  EXPECT_EQ(ai->Vars[1], 40) << "the profile's hard Pace";
  // Started again, it is replaced by a fresh one of the new difficulty.
  RunText("AIStart(3, \"_teuton\", 1);");
  CZNAI* again = GetPlayerAI(2);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->profile, "_TEUTON");
  EXPECT_EQ(again->difficulty, 1);
  EXPECT_EQ(again->Vars[1], 7) << "the shared easy Pace";
  // This profile falls back to the shared main script.
  EXPECT_EQ(SlotScript(again, 3), "data/ai/Main.vs");
  RunText("AIStop(3);");
  EXPECT_EQ(GetPlayerAI(2), nullptr);
  EXPECT_TRUE(reports.empty());
  Run(1);
  // Only player 1's Main.vs has left a note. Both AIs of player index 2 were gone before the clock
  // moved.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1}));
}

TEST_F(AITest, AIAssistHandsTheLocalPlayerToTheHardDefaultProfile) {
  InitGlobalAI(settings);
  game->SetLocalPlayer(0);
  RunText("AIAssist();");
  CZNAI* ai = GetPlayerAI(0);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->profile, "DEFAULT");
  EXPECT_EQ(ai->difficulty, 3);
}

TEST_F(AITest, WithoutAGlobalAIStartingAPlayerAIDoesNothing) {
  g_config.aiEnabled = 0;
  InitGlobalAI(settings);
  EXPECT_EQ(AIInitted, 0);
  EXPECT_EQ(g_globalAI, nullptr);
  EXPECT_EQ(GetPlayerAI(1), nullptr);
  StartPlayerAI(1, "DEFAULT", 3);
  EXPECT_EQ(GetPlayerAI(1), nullptr);
}

TEST_F(AITest, AScriptThatStopsItsOwnAIEndsItsSliceFirst) {
  ASSERT_EQ(g_scriptRegistry->LoadScriptFile("data/ai/Stop.vs", "data/ai/Stop.vs", "void", false), nullptr);
  InitGlobalAI(settings);
  CZNAI* ai = GetPlayerAI(1);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->RunScript("Stop.vs", "void", -1, nullptr, 0), 4);
  Run(1);
  EXPECT_EQ(GetPlayerAI(1), nullptr);
  // The 5 comes from Stop.vs, which still left its note although its AI is gone by the end of the
  // step.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1, 5}));
  // Two more seconds add no notes, so no script of the stopped AI is still scheduled.
  Run(2000);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1, 5}));
}

TEST_F(AITest, WithoutAITheStateIsTheTwoFlags) {
  g_config.aiEnabled = 0;
  InitGlobalAI(settings);
  const std::string bytes = SaveState();
  // Two four-byte flags, both zero, and nothing after them.
  EXPECT_EQ(bytes, std::string(8, '\0'));
  // Set to the opposite of the saved value, so that the 0 found after loading must have come from
  // the stream.
  g_config.aiEnabled = 1;
  const ai_test::LoadResult r = ai_test::LoadBytes(bytes, [](CZNPersistStream* s) { ZNAIPersist(s); });
  EXPECT_EQ(r.error, nullptr);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(g_config.aiEnabled, 0) << "the saved switch";
  EXPECT_EQ(g_globalAI, nullptr);
}

TEST_F(AITest, TheStateSavesLoadsAndSavesTheSameBytesAndRunsUnderAIDisabled) {
  InitGlobalAI(settings);
  CZNAI* ai = GetPlayerAI(1);
  ASSERT_NE(ai, nullptr);
  ai->Vars[0] = -5;
  // Lets Main.vs start and leave its note, so the saved state holds a script in mid-run.
  Run(700);
  const std::string first = SaveState();
  g_config.aiEnabled = 0;
  const ai_test::LoadResult r = ai_test::LoadBytes(first, [](CZNPersistStream* s) { ZNAIPersist(s); });
  ASSERT_EQ(r.error, nullptr);
  EXPECT_EQ(r.left, 0u);
  EXPECT_EQ(g_config.aiEnabled, 1) << "the saved switch";
  EXPECT_EQ(AIInitted, 1);
  // Loading replaces the contexts, so the AI is fetched again rather than reached through the
  // older pointer.
  CZNAI* loaded = GetPlayerAI(1);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->profile, "Default");
  EXPECT_EQ(loaded->Vars[0], -5);
  EXPECT_TRUE(loaded->IsScriptRunning(3));
  EXPECT_EQ(SaveState(), first);
  // Its Main.vs goes on in its loop, and its execution tick keeps coming.
  Run(3000);
  EXPECT_TRUE(loaded->IsScriptRunning(3));
  // Still one note: the loaded Main.vs resumed where it was saved. A restart would have added a
  // second 1.
  EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{1});
}

TEST_F(AITest, AContextWhoseTablesDisagreeIsRefused) {
  InitGlobalAI(settings);
  CZNAI* ai = GetPlayerAI(1);
  ASSERT_NE(ai, nullptr);
  const std::string good = ai_test::SaveBytes([ai](CZNPersistStream* s) { ai->Persist(s); });
  struct Case {
    const char* what;
    void (*spoil)(CZNAI*);
  };
  const Case cases[] = {
      {"zone map not a permutation", [](CZNAI* a) { a->GAIKAMap[0] = 1; }},
      {"more records than zones", [](CZNAI* a) {
         a->LAIKAs.resize(2);
         a->GAIKAMap.push_back(1);
         a->LAIKAs[1].GAIKA = 1;
       }},
      {"economy entries not the settlements", [](CZNAI* a) { a->SettlementES.push_back(0); }},
      {"player out of range", [](CZNAI* a) { a->player = 16; }},
  };
  // The saved AI goes first: its script's stack handle comes back with each
  // loaded copy.
  StopPlayerAI(1);
  for (const Case& c : cases) {
    std::string bad;
    {
      CZNAI copy;
      const char* err = ai_test::LoadBytes(good, [&copy](CZNPersistStream* s) { copy.Persist(s); }).error;
      ASSERT_EQ(err, nullptr) << err;
      c.spoil(&copy);
      bad = ai_test::SaveBytes([&copy](CZNPersistStream* s) { copy.Persist(s); });
    }
    CZNAI target;
    // EXPECT_EQ on two char pointers compares addresses, so the loader must return this very
    // constant and not merely equal text.
    EXPECT_EQ(ai_test::LoadBytes(bad, [&target](CZNPersistStream* s) { target.Persist(s); }).error, ERR_INVALIDFORMAT)
        << c.what;
  }
  // Cut anywhere, the bytes are refused with an error name.
  for (size_t n = 0; n < good.size(); n += 3) {
    CZNAI target;
    EXPECT_NE(ai_test::LoadBytes(good.substr(0, n), [&target](CZNPersistStream* s) { target.Persist(s); }).error,
              nullptr)
        << n;
  }
}

TEST_F(AITest, ShutdownFreesEverySquadList) {
  InitGlobalAI(settings);
  // The lists are deliberately not released here, so the count of zero below must be the work of
  // ShutdownAI.
  for (int i = 0; i < 5; ++i) EXPECT_GE(AllocSquadList(), 0);
  ShutdownAI();
  EXPECT_EQ(CountSquadListsInUse(), 0);
  EXPECT_EQ(GetPlayerAI(1), nullptr);
  EXPECT_EQ(g_globalAI, nullptr);
  EXPECT_EQ(AIInitted, 0);
}

}  // namespace
