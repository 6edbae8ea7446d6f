// The fixture of the player AI tests: a game object with a map and its
// synchronised thread manager, a game folder with "data/ai/" (the shared
// ai.ini, a profile folder "Default", a hidden folder, a "_Teuton" profile
// and a plain file) and a script host with the AI's interface, the AI's
// classes and the current settings (player index 1 a computer player).
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/ai.h"
#include "ai/ai_constants.h"
#include "ai/ai_lifecycle.h"
#include "ai/ai_profiles.h"
#include "ai/ai_records.h"
#include "ai/ai_script_table.h"
#include "ai/global_ai.h"
#include "ai/squad_list.h"
#include "game/objects/objects_test_support.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_settings.h"

namespace ai_test {

inline void CollectReport(const char* text, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(text);
}

class AICoreTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    WriteAIFiles();
    FreeScriptHost();
    ResetAIConstants();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives,
                                                  RegisterUnitScriptFunctions, RegisterAIScriptFunctions};
    ASSERT_EQ(InitScriptHost(routines, 5, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    RegisterAIRecordClasses();
    RegisterAIClass();
    SetScriptErrorSink(CollectReport, &reports);
    settings = new TZNGameSettings();
    settings->playerdata[1].control = 1;
    settings->playerdata[1].AI = "Default";
    settings->playerdata[1].difficulty = 2;
    g_shell.settings = settings;
    savedEnabled = g_config.aiEnabled;
    g_config.aiEnabled = 1;
    CompileAIOnGameStart();
  }
  void TearDown() override {
    ShutdownAI();
    g_config.aiEnabled = savedEnabled;
    g_shell.settings = nullptr;
    delete settings;
    SetScriptErrorSink(nullptr, nullptr);
    ResetAIConstants();
    ObjectsTest::TearDown();
  }
  // The ai.ini files and scripts; a test may add its own before SetUp ends
  // by overriding ExtraAIFiles.
  void WriteAIFiles() {
    dir.Write("data/ai/ai.ini",
              "[SquadStates]\nattack=\n[Vars.Easy]\nPace=7\n[Vars.Hard]\nPace=12\nBits=2\n"
              "[Scripts]\nMain.vs=void\nGetGAIKAStrat.vs=int, GAIKA g, int idPlayer\n"
              "EvalRecruit.vs=int, Squad sq, GAIKA g, int *nSrc\nIRun.vs=int, int a, int b\n"
              "Stop.vs=void\nBad.vs=void\nSleepy.vs=void\n");
    dir.Write("data/ai/Main.vs", "{ Note(1); while (true) { Sleep(1000); } }\n");
    dir.Write("data/ai/Sleepy.vs", "{ while (true) { Sleep(1000); } }\n");
    dir.Write("data/ai/GetGAIKAStrat.vs", "return 0;\n");
    dir.Write("data/ai/EvalRecruit.vs", "{ Note(sq); nSrc = g; return 9; }\n");
    dir.Write("data/ai/IRun.vs", "return a * 10 + b;\n");
    dir.Write("data/ai/Stop.vs", "{ AIStop(2); Note(5); }\n");
    dir.Write("data/ai/Bad.vs", "{ this is no script }\n");
    dir.Write("data/ai/Default/ai.ini",
              "[GAIKAStrat]\nZeal=\n[EconomyScripts]\ngrow=\n[Vars.Hard]\nPace=40\n[Scripts]\nMain.vs=void\n");
    dir.Write("data/ai/Default/Main.vs", "{ Note(2); while (true) { Sleep(1000); } }\n");
    dir.Write("data/ai/Zeal.vs", "{ Note(gaika); while (true) { Sleep(1000); } }\n");
    dir.Write("data/ai/.hidden/ai.ini", "[SquadStates]\nhiddenstate=\n");
    dir.Write("data/ai/_Teuton/ai.ini", "[Vars.Normal]\nTeutonic=1\n");
    dir.Write("data/ai/notes.txt", "not a profile\n");
    ExtraAIFiles();
  }
  virtual void ExtraAIFiles() {}

  TZNGameSettings* settings = nullptr;
  int32_t savedEnabled = 0;
  std::vector<std::string> reports;
};

}  // namespace ai_test
