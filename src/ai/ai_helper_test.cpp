// AI helper scripts: starting with the declared signature, refusals with
// their reports, ending by themselves, one id used twice, the script
// functions, and saved helpers compiled again at load.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_helper.h"
#include "ai/ai_records.h"
#include "ai/ai_records_test_support.h"
#include "game/objects/objects_test_support.h"

namespace {

// Sink for script error reports. The user pointer is the fixture's reports vector, and each text
// is copied into a string there, so a test can compare reports after the call that raised them.
void CollectReport(const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); }

class AIHelperTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The host again, with the helper functions.
    FreeScriptHost();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives, RegisterUnitScriptFunctions,
                                                  RegisterAIHelperFunctions};
    // The 5 is the length of routines and must change with it, or a registration added at the end
    // is left out.
    ASSERT_EQ(InitScriptHost(routines, 5, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    RegisterAIRecordClasses();
    SetScriptErrorSink(CollectReport, &reports);
    // The helper runs on the base fixture's synchronised threads, so its scripts advance only
    // while a test runs game time.
    helper = CreateAIHelper(Sync());
  }
  void TearDown() override {
    // The helper goes before the base fixture tears down the threads it was created on. The
    // pointer may be null here if a load test stopped early, and deleting null does nothing.
    delete helper;
    // The sink holds a pointer to reports, which dies with the fixture.
    SetScriptErrorSink(nullptr, nullptr);
    ObjectsTest::TearDown();
  }
  // The first line of each script declares its signature. Walk and Once take one string and Loop
  // takes nothing. IntArg wants an int, which the string arguments of RunAIHelper cannot match,
  // and Bad does not compile. Walk and Loop run until stopped, while Once ends after its 50 ms
  // sleep.
  void WriteScripts() override {
    ObjectsTest::WriteScripts();
    dir.Write("data/ai helpers/Walk.vs", "// void, str a\n{ Note(1); while (true) { Sleep(100); } }\n");
    dir.Write("data/ai helpers/Once.vs", "// void, str a\n{ Note(2); Sleep(50); }\n");
    dir.Write("data/ai helpers/Loop.vs", "// void\n{ while (true) { Sleep(100); } }\n");
    dir.Write("data/ai helpers/IntArg.vs", "// void, int n\n{ }\n");
    dir.Write("data/ai helpers/Bad.vs", "// void\n{ this is no script }\n");
  }
  // RunUntil takes an absolute time, so the span is added to the current synchronised time.
  void Run(uint32_t ms) { RunUntil(Sync()->GetCurrentTime() + ms); }
  bool SlotRunning(int32_t slot) { return helper->IsScriptRunning(slot); }

  CZNAIHelper* helper = nullptr;
  std::vector<std::string> reports;
};

TEST_F(AIHelperTest, RunsWithItsDeclaredSignatureOnly) {
  EXPECT_EQ(GetAIHelper(), helper);
  EXPECT_EQ(helper->GetMaxScripts(), kAIHelperSlots);
  EXPECT_EQ(helper->RunAIHelper("w", "Walk", {"x"}), nullptr);
  EXPECT_TRUE(helper->IsAIHelperRunning("w"));
  // Starting a helper does not execute its body; Note(1) comes with its first slice, which needs
  // game time to pass.
  Run(1);
  EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{1});
  struct Case {
    const char* helperName;
    std::vector<std::string> args;
    const char* error;
    std::string report;
  };
  const Case cases[] = {
      {"Walk", {"x", "y"}, ERR_BADPARAMS, "Invalid parms for data/ai helpers/Walk.vs AI helper"},
      {"Walk", {}, ERR_BADPARAMS, "Invalid parms for data/ai helpers/Walk.vs AI helper"},
      {"IntArg", {"1"}, ERR_BADPARAMS, "Invalid parms for data/ai helpers/IntArg.vs AI helper"},
      {"Nope", {}, ERR_NOTFOUND, "AI helper data/ai helpers/Nope.vs not found"},
      {"Bad", {}, ERR_NOTFOUND, "AI helper data/ai helpers/Bad.vs not found"},
  };
  // IntArg compiles before its signature is refused, so it joins compiledhelpers, while Nope and
  // Bad do not. The list check after the loop depends on this.
  for (const Case& c : cases) {
    reports.clear();
    EXPECT_EQ(helper->RunAIHelper("v", c.helperName, c.args), c.error) << c.helperName;
    EXPECT_EQ(reports, std::vector<std::string>{c.report});
    EXPECT_FALSE(helper->IsAIHelperRunning("v"));
    // Slot 0 belongs to "w", so slot 1 is the one a wrongly started helper would take.
    EXPECT_FALSE(SlotRunning(1));
  }
  // Compiled helpers are listed once each, in first-use order.
  EXPECT_EQ(helper->compiledhelpers,
            (std::vector<std::string>{"data/ai helpers/Walk.vs", "data/ai helpers/IntArg.vs"}));
}

TEST_F(AIHelperTest, RunningTurnsFalseOnceTheHelperEnds) {
  ASSERT_EQ(helper->RunAIHelper("o", "Once", {"x"}), nullptr);
  Run(10);
  EXPECT_TRUE(helper->IsAIHelperRunning("o"));
  // By now 210 ms have passed, well beyond the 50 ms sleep, and finishing has removed the id's
  // entry.
  Run(200);
  EXPECT_FALSE(helper->IsAIHelperRunning("o"));
  EXPECT_TRUE(helper->idmap.empty());
}

TEST_F(AIHelperTest, StoppingAnIdUsedTwiceStopsTheSecondHelper) {
  ASSERT_EQ(helper->RunAIHelper("x", "Loop", {}), nullptr);
  ASSERT_EQ(helper->RunAIHelper("x", "Loop", {}), nullptr);
  // The second start overwrites the entry: the first helper stays in slot 0 with no id leading to
  // it, and "x" now names slot 1.
  EXPECT_EQ(helper->idmap.at("x"), 1);
  Run(10);
  helper->StopAIHelper("x");
  EXPECT_FALSE(helper->IsAIHelperRunning("x"));
  EXPECT_TRUE(SlotRunning(0));
  EXPECT_FALSE(SlotRunning(1));
  helper->StopAIHelper("x");  // nothing left under the id
  EXPECT_TRUE(SlotRunning(0));
}

TEST_F(AIHelperTest, ScriptFunctionsStartTestAndStopHelpers) {
  // The last start passes two strings to a one-string helper, so it is refused with one report and
  // "t" stays unused, which gives Note(7).
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "mission", "{ RunAIHelper(\"s\", \"Walk\", \"q\"); if (IsAIHelperRunning(\"s\")) Note(5);"
                           " StopAIHelper(\"s\"); if (!IsAIHelperRunning(\"s\")) Note(6);"
                           " RunAIHelper(\"t\", \"Walk\", \"q\", \"r\"); if (!IsAIHelperRunning(\"t\")) Note(7); }",
                "void", false),
            nullptr)
      << LogText();
  ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("mission", {}), nullptr);
  // No 1 appears, because Walk was stopped before its first slice.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{5, 6, 7}));
  EXPECT_EQ(reports, std::vector<std::string>{"Invalid parms for data/ai helpers/Walk.vs AI helper"});
}

TEST_F(AIHelperTest, SavedHelpersResumeAfterLoading) {
  ASSERT_EQ(helper->RunAIHelper("w", "Walk", {"x"}), nullptr);
  ASSERT_EQ(helper->RunAIHelper("l", "Loop", {}), nullptr);
  Run(150);
  const std::string bytes = ai_test::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(helper, "aihelper"); });
  // With the old helper gone, whatever GetAIHelper returns after the load must be the loaded one.
  delete helper;
  helper = nullptr;
  EXPECT_EQ(GetAIHelper(), nullptr);
  CZNPersistent* loaded = nullptr;
  const ai_test::LoadResult r =
      ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { loaded = s->PersistObject(nullptr, "aihelper"); });
  ASSERT_EQ(r.error, nullptr) << LogText();
  EXPECT_EQ(r.left, 0u);
  // The fixture takes over the loaded object, and TearDown deletes it.
  helper = KindOf<CZNAIHelper>(loaded);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(GetAIHelper(), helper);
  EXPECT_TRUE(helper->IsAIHelperRunning("w"));
  EXPECT_TRUE(helper->IsAIHelperRunning("l"));
  EXPECT_TRUE(SlotRunning(0));
  EXPECT_TRUE(SlotRunning(1));
  Run(300);
  helper->StopAIHelper("w");
  EXPECT_FALSE(SlotRunning(0));
}

TEST_F(AIHelperTest, UncompilableHelperFailsTheLoad) {
  // The path is pushed directly because RunAIHelper lists only helpers that compile.
  helper->compiledhelpers.push_back("data/ai helpers/Bad.vs");
  const std::string bytes = ai_test::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(helper, "aihelper"); });
  CZNPersistent* loaded = nullptr;
  const ai_test::LoadResult r =
      ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { loaded = s->PersistObject(nullptr, "aihelper"); });
  EXPECT_EQ(r.error, ERR_INVALIDFORMAT);
  EXPECT_EQ(GetAIHelper(), helper);  // the failed object is gone, the current one stays
}

TEST_F(AIHelperTest, IdMapNamingASlotBeyondTheHelpersIsRefused) {
  // Slots run from 0 to 127, so 128 is the first value out of range.
  helper->idmap["z"] = kAIHelperSlots;
  const std::string bytes = ai_test::SaveBytes([&](CZNPersistStream* s) { s->PersistObject(helper, "aihelper"); });
  // The bytes already hold the bad entry; clearing it keeps the live helper's map valid.
  helper->idmap.clear();
  const ai_test::LoadResult r = ai_test::LoadBytes(bytes, [&](CZNPersistStream* s) { s->PersistObject(nullptr, "aihelper"); });
  EXPECT_EQ(r.error, ERR_INVALIDFORMAT);
}

}  // namespace
