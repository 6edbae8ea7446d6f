// AI profiles and ai.ini: the profile list, the state and variable
// constants, variables per difficulty, script paths per player, compile
// errors, AIVar and the place of the AI's functions among the natives.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai_core_test_support.h"
#include "ai/ai_script_site.h"
#include "script/compiled_script_registry.h"

namespace {

using AIProfilesTest = ai_test::AICoreTest;

TEST_F(AIProfilesTest, ProfilesAreTheVisibleFoldersInUpperCase) {
  EXPECT_EQ(AIProfileList(), (std::vector<std::string>{"DEFAULT", "_TEUTON"}));
  EXPECT_EQ(AIUpperCase("aZ_\xc3\xa9x"), "AZ_\xc3\xa9X") << "ASCII letters only";
}

TEST_F(AIProfilesTest, StatesOfEveryIniShareOneByteOrderedNumbering) {
  EXPECT_STREQ(GetAIStateName(0), "SS_IDLE");
  EXPECT_EQ(FindAIState("Zeal"), 1);
  EXPECT_EQ(FindAIState("attack"), 2);
  EXPECT_EQ(FindAIState("grow"), 3);
  EXPECT_EQ(FindAIState("hiddenstate"), -1) << "a hidden folder is no profile";
  EXPECT_STREQ(GetAIStateName(4), "?!?");
  EXPECT_STREQ(GetAIStateName(0xFFFFFFFF), "?!?");
  EXPECT_EQ(GetAIVarCount(), 3);
  EXPECT_STREQ(GetAIVarName(0), "Bits");
  EXPECT_STREQ(GetAIVarName(1), "Pace");
  EXPECT_STREQ(GetAIVarName(2), "Teutonic");
  EXPECT_STREQ(GetAIVarName(3), "?!?");
  const ScriptHost* h = GetScriptHost();
  const int32_t aiVar = h->FindFunction("AIVar", {kScriptInt, kScriptInt});
  ASSERT_GT(aiVar, 0);
  EXPECT_EQ(aiVar, GetAIScriptRowId("LsaStr", nullptr) + 113);
  EXPECT_EQ(h->Constants()[GetAIStateBase()].value, 0);
  EXPECT_STREQ(h->Constants()[GetAIVarBase() + 1].name, "Pace");
}

TEST_F(AIProfilesTest, VariablesComeFromTheProfileFirstForTheDifficulty) {
  InitGlobalAI(settings);
  const struct {
    const char* profile;
    int32_t difficulty;
    int32_t pace;
    int32_t bits;
  } cases[] = {{"DEFAULT", 3, 40, 2}, {"DEFAULT", 1, 7, 0}, {"DEFAULT", 2, 0, 0}, {nullptr, 3, 12, 2}};
  for (const auto& c : cases) {
    settings->playerdata[1].AI = "";
    StartPlayerAI(1, c.profile, c.difficulty);
    CZNAI* ai = GetPlayerAI(1);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->Vars, (std::vector<int32_t>{c.bits, c.pace, 0}))
        << (c.profile ? c.profile : "none") << " difficulty " << c.difficulty;
  }
  // AIVar and SetAIVar: player numbers 1..16 with an AI, bits modulo 32.
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "t/vars.vs",
                "{ Note(AIVar(2, 1)); if (AIVar(2, 0, 33)) Note(1); else Note(0); "
                "if (AIVar(2, 0, 32)) Note(1); else Note(0); Note(AIVar(0, 1)); Note(AIVar(17, 1)); "
                "Note(AIVar(2, 3)); Note(AIVar(1, 1)); SetAIVar(2, 1, 5); SetAIVar(2, 1, 35, true); "
                "SetAIVar(1, 1, 9); SetAIVar(2, 7, 9); Note(AIVar(2, 1)); SetAIVar(2, 1, 0, false); "
                "Note(AIVar(2, 1)); }",
                "void", true),
            nullptr);
  ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("t/vars.vs", {}), nullptr);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{12, 1, 0, 0, 0, 0, 0, 13, 12}));
}

TEST_F(AIProfilesTest, OnlyAnUpperCaseProfileFindsItsOwnScripts) {
  settings->playerdata[1].AI = "Default";
  InitGlobalAI(settings);
  EXPECT_STREQ(ResolveAIScriptPath(1, "Main.vs"), "data/ai/Main.vs");
  StartPlayerAI(1, "default", 0);
  EXPECT_STREQ(ResolveAIScriptPath(1, "Main.vs"), "data/ai/DEFAULT/Main.vs");
  EXPECT_STREQ(ResolveAIScriptPath(1, "IRun.vs"), "data/ai/IRun.vs") << "not in the profile";
  EXPECT_STREQ(ResolveAIScriptPath(-1, "Main.vs"), "data/ai/Main.vs");
  EXPECT_STREQ(ResolveAIScriptPath(16, "Main.vs"), "data/ai/Main.vs");
  EXPECT_STREQ(ResolveAIScriptPath(0, "Main.vs"), "data/ai/Main.vs") << "a player without AI";
  // The script found with the path is the one compiled under that path; a
  // name compiled nowhere answers none, with the shared folder's path.
  for (int32_t player : {1, 0, -1, 16})
    for (const char* name : {"Main.vs", "IRun.vs", "EvalRecruit.vs", "Bad.vs", "Nowhere.vs", ""}) {
      const char* path = nullptr;
      const CompiledScriptEntry* entry = FindAIScript(player, name, &path);
      ASSERT_NE(path, nullptr);
      const std::string resolved = path;
      EXPECT_EQ(resolved, ResolveAIScriptPath(player, name)) << player << " " << name;
      EXPECT_EQ(entry, g_scriptRegistry->FindCompiledScript(resolved.c_str())) << player << " " << name;
    }
  const char* path = nullptr;
  EXPECT_NE(FindAIScript(1, "Main.vs", &path), FindAIScript(0, "Main.vs", &path)) << "the profile's own";
}

// The runners find their scripts by name many times over: what they find
// follows scripts compiled later and a profile that changes.
TEST_F(AIProfilesTest, AScriptFoundByNameFollowsTheRegistryAndTheProfile) {
  InitGlobalAI(settings);
  StartPlayerAI(1, "default", 0);
  const auto expectFound = [&](int32_t player, const char* name, const char* wanted) {
    for (int round = 0; round < 2; ++round) {
      const char* path = nullptr;
      const CompiledScriptEntry* entry = FindAIScript(player, name, &path);
      ASSERT_NE(path, nullptr);
      EXPECT_STREQ(path, wanted) << player << " " << name << " round " << round;
      EXPECT_EQ(entry, g_scriptRegistry->FindCompiledScript(wanted)) << player << " " << name << " round " << round;
    }
  };
  expectFound(1, "IRun.vs", "data/ai/IRun.vs");
  expectFound(-1, "IRun.vs", "data/ai/IRun.vs");
  expectFound(1, "Main.vs", "data/ai/DEFAULT/Main.vs");
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("data/ai/DEFAULT/IRun.vs", "return a;", "int, int a, int b",
                                                       false),
            nullptr);
  expectFound(1, "IRun.vs", "data/ai/DEFAULT/IRun.vs");
  expectFound(-1, "IRun.vs", "data/ai/IRun.vs");
  GetPlayerAI(1)->profile = "_TEUTON";
  expectFound(1, "IRun.vs", "data/ai/IRun.vs");
  expectFound(1, "Main.vs", "data/ai/Main.vs");
  GetPlayerAI(1)->profile = "DEFAULT";
  expectFound(1, "Main.vs", "data/ai/DEFAULT/Main.vs");
  // A name whose text changes at the same address.
  char name[16] = "Main.vs";
  expectFound(1, name, "data/ai/DEFAULT/Main.vs");
  std::strcpy(name, "IRun.vs");
  expectFound(1, name, "data/ai/DEFAULT/IRun.vs");
}

// A runner's own kept lookups answer what FindAIScript answers at every
// step: scripts compiled later, a profile changed to another of the same
// length, an AI given and taken away, another registry put in place (made
// without changing any registry), and players outside the kept ones.
TEST_F(AIProfilesTest, ASitesKeptAnswersFollowTheRegistryAndTheProfile) {
  InitGlobalAI(settings);
  StartPlayerAI(1, "default", 0);
  AIScriptSite mainSite("Main.vs");
  AIScriptSite iRunSite("IRun.vs");
  AIScriptSite laterSite("Later.vs");
  int step = 0;
  const auto expectSame = [&] {
    ++step;
    for (AIScriptSite* site : {&mainSite, &iRunSite, &laterSite})
      for (int32_t player : {1, 0, -1, 15, 16, -2})
        for (int round = 0; round < 2; ++round) {
          const char* path = nullptr;
          EXPECT_EQ(site->Find(player), FindAIScript(player, site->Name(), &path))
              << "step " << step << ": " << site->Name() << " for player " << player << " round " << round;
        }
  };
  expectSame();
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("data/ai/DEFAULT/IRun.vs", "return a;", "int, int a, int b",
                                                       false),
            nullptr);
  expectSame();
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("data/ai/Later.vs", "return 1;", "int", false), nullptr);
  expectSame();
  const char* path = nullptr;
  ASSERT_NE(laterSite.Find(1), nullptr);
  ASSERT_NE(mainSite.Find(1), FindAIScript(0, "Main.vs", &path)) << "the profile's own";
  GetPlayerAI(1)->profile = "_TEUTON";  // as long as "DEFAULT"
  expectSame();
  EXPECT_EQ(mainSite.Find(1), FindAIScript(-1, "Main.vs", &path)) << "_TEUTON has no Main.vs of its own";
  GetPlayerAI(1)->profile = "DEFAULT";
  expectSame();
  SetPlayerAI(1, nullptr);
  expectSame();
  StartPlayerAI(1, "default", 0);
  expectSame();
  // Another registry in place, made and installed without any registry
  // changing: only the registry's identity tells the kept answers apart.
  CompiledScriptRegistry* const shared = g_scriptRegistry;
  CompiledScriptRegistry other;
  ASSERT_EQ(other.CompileAndRegisterScript("data/ai/Main.vs", "return 2;", "int", false), nullptr);
  expectSame();
  g_scriptRegistry = &other;
  expectSame();
  EXPECT_EQ(mainSite.Find(1), other.FindCompiledScript("data/ai/Main.vs"));
  g_scriptRegistry = shared;
  expectSame();
}

TEST_F(AIProfilesTest, AScriptThatDoesNotCompileIsLoggedAndLeftOut) {
  const std::string log = LogText();
  EXPECT_NE(log.find("Error compiling data/ai/Bad.vs: "), std::string::npos) << log;
  EXPECT_EQ(Count(log, "Error compiling"), 6u) << "Bad.vs and the five missing order scripts: " << log;
  EXPECT_EQ(g_scriptRegistry->FindCompiledScript("data/ai/Bad.vs"), nullptr);
  for (const char* path : {"data/ai/Main.vs", "data/ai/DEFAULT/Main.vs", "data/ai/EvalRecruit.vs", "data/ai/Stop.vs"})
    EXPECT_NE(g_scriptRegistry->FindCompiledScript(path), nullptr) << path;
}

TEST_F(AIProfilesTest, AMissingIniAddsNothing) {
  AIStateNameSet().clear();
  EXPECT_EQ(LoadAIIni("data/ai/none.ini"), ERR_FILENOTFOUND);
  EXPECT_TRUE(AIStateNameSet().empty());
  AIStateNameSet().clear();
  AIVarNameSet().clear();
}

}  // namespace
