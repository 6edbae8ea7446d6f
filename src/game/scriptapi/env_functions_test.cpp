/*
 * Runs small scripts through the mission test fixture and compares what they leave in the
 * environment store, in the list of reported errors and in the notes. Most checks compare the
 * listing of the whole store, so an entry too many fails as surely as a missing one. The comma
 * splitter and part of the export are called directly. Listing dialogs are replaced by fakes whose
 * answers the test sets, which lets it watch a script wait and go on. The store, the configuration
 * switches, the command registry pointer and the dialog hooks are global, so the fixture and the
 * tests put them into a known state.
 */
#include "game/scriptapi/env_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/building.h"
#include "game/scriptapi/mission_api_test_support.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/config_ini.h"

namespace {

using mission_test::MissionApiTest;
using objapi_test::Ref;
using scriptapi_test::g_notes;

TEST(NextCommaItem, ItemsBlanksAndTheEnd) {
  struct Case {
    const char* text;
    std::vector<std::string> items;  // up to and including the empty end
  } cases[] = {
      {",,a,  b  ,,", {"a", "b", ""}},
      {"", {""}},
      {",,,", {""}},
      {"x", {"x", ""}},
      {" NameSet , Walls ,0", {"NameSet", "Walls", "0", ""}},
      {"a,,b", {"a", "b", ""}},
      {"a,   ,b", {"a", "", "b", ""}},  // an item of blanks is an empty item
  };
  // Asks for exactly as many items as expected, the last being the empty end. The position must
  // then be -1, which fails if the splitter finds an item more or less.
  for (const Case& c : cases) {
    int32_t pos = 0;
    std::vector<std::string> got;
    for (size_t i = 0; i < c.items.size(); ++i) got.push_back(NextCommaItem(c.text, &pos));
    EXPECT_EQ(got, c.items) << c.text;
    EXPECT_EQ(pos, -1) << c.text;
    EXPECT_EQ(NextCommaItem(c.text, &pos), "") << "past the end stays there";
    EXPECT_EQ(pos, -1);
  }
}

// Supplies a map named "Hills", a settlement with id 4 and a building that belongs to it, so that
// the scoped keys can be written out in the expectations.
class EnvFunctionsTest : public MissionApiTest {
 protected:
  void SetUp() override {
    MissionApiTest::SetUp();
    game->MountMap("Hills");  // the folder is missing; the name is what counts
    town = MakeListedSettlement("Town");
    town->id = 4;
    hut = new CZNBuilding(nullptr);
    objects.push_back(hut);
    // The link is a handle; through it BuildingEnvKey finds settlement 4 instead of falling back
    // to -1.
    hut->settlement = town->handle;
    // Both developer switches are off at the start, so a test that exports has to turn one on
    // itself.
    g_config.console = 0;
    g_config.debugKeys = 0;
    // Comes last so that anything reported during the setup does not count against the test.
    errors.clear();
  }
  void TearDown() override {
    // The pointer may refer to the fixture's own registry, which is destroyed with the fixture.
    g_cmdRegistry = nullptr;
    SetListingDialogHooks(ListingDialogHooks{});
    g_config.console = 0;
    MissionApiTest::TearDown();
  }
  // A str expression's value (scripts return no str to the test: it goes
  // through the entry "/out", removed again).
  std::string RunStr(const char* signature, const std::string& expression, const std::vector<ScriptArg>& args = {}) {
    // The expression is pasted into the script as source text, so quotes inside it must be valid
    // script code.
    Run(signature, ("{ EnvWriteString(\"/out\", " + expression + "); }").c_str(), args);
    const std::string value = g_environment->GetValue("/out");
    // Removed so that a later Listing() shows just what the test itself wrote.
    g_environment->Erase("/out");
    return value;
  }
  // An empty prefix matches every entry. The expected texts follow key order, with capitals before
  // small letters.
  std::string Listing() { return g_environment->FormatListing("", CZNEnvironment::kListPrefix); }
  void AddCommand(const char* name, const char* method, const char* param) {
    // Fills the three fields that the upgrade functions read: the name for messages, the method
    // for the player check and the param for the triples.
    auto* info = new TUCmdInfo();
    info->name = name;
    info->method = method;
    info->param = param;
    commands.AddCommandInfo(info);
    g_cmdRegistry = &commands;
  }

  CZNSettlement* town = nullptr;
  CZNBuilding* hut = nullptr;
  CCmdRegistry commands;
};

TEST_F(EnvFunctionsTest, PlainKeysTakeTheScriptsContext) {
  Run("void", "{ Context(\"/\"); EnvWriteInt(\"Gold\", 5); EnvWriteString(\"/Abs\", \"x\"); }");
  Run("void", "{ Context(\"/Conv1/\"); EnvWriteString(\"x\", \"in conv\"); }");
  // This run sets no context, so "rel" is stored as it stands, while "Gold" and "x" above became
  // "/Gold" and "/Conv1/x".
  Run("void", "{ EnvWriteString(\"rel\", \"no context\"); EnvWriteInt(\"/n\", -15); }");
  EXPECT_EQ(Listing(),
            "/Abs = \"x\"\r\n/Conv1/x = \"in conv\"\r\n/Gold = \"5\"\r\n/n = \"-15\"\r\nrel = \"no context\"\r\n");
  EXPECT_EQ(RunStr("void", "EnvReadString(\"/Gold\")"), "5");
  // 5 + -15 + 0 is -10: the missing entry counts as 0.
  EXPECT_EQ(Run("int", "{ Context(\"/\"); return EnvReadInt(\"Gold\") + EnvReadInt(\"n\") + EnvReadInt(\"none\"); }"),
            "-10");
  EXPECT_EQ(RunStr("void", "EnvReadString(\"missing\")"), "");
  Run("void", "{ _ClearEnv(); }");
  EXPECT_EQ(Listing(), "");
  EXPECT_TRUE(errors.empty());
}

TEST_F(EnvFunctionsTest, ScopedKeys) {
  // The handle is given out at run time, so this part of the key has to be computed.
  const std::string bld = "/Hills/Settlement4/Bld" + std::to_string(hut->handle) + "/";
  Run("void, Settlement s, Building b",
      "{ EnvWriteString(s, \"Tower\", \"up\"); EnvWriteInt(s, \"Level\", 2); EnvWriteInt(b, \"minlevel\", 3);"
      "  EnvWriteString(b, \"Name\", \"Hut\"); EnvWriteInt(3, \"maxtrainlevel\", 4);"
      "  EnvWriteString(-7, \"Odd\", \"any number\"); }",
      {Ref(town->handle), Ref(hut->handle)});
  // Player -7 and player 3 come out under keys of their own, which shows that the number is used
  // unchecked.
  EXPECT_EQ(Listing(), "/Hills/Player-7/Odd = \"any number\"\r\n/Hills/Player3/maxtrainlevel = \"4\"\r\n" + bld +
                           "Name = \"Hut\"\r\n" + bld + "minlevel = \"3\"\r\n" +
                           "/Hills/Settlement4/Level = \"2\"\r\n/Hills/Settlement4/Tower = \"up\"\r\n");
  // Gives each scope its own decimal digit, 2 * 100 + 3 * 10 + 4 = 234, so a mix-up between scopes
  // would show in the result.
  EXPECT_EQ(Run("int, Settlement s, Building b",
                "{ return EnvReadInt(s, \"Level\") * 100 + EnvReadInt(b, \"minlevel\") * 10 + EnvReadInt(3, \"maxtrainlevel\"); }",
                {Ref(town->handle), Ref(hut->handle)}),
            "234");
  EXPECT_EQ(RunStr("void, Settlement s", "EnvReadString(s, \"Tower\") + EnvReadString(-7, \"Odd\")",
                   {Ref(town->handle)}),
            "upany number");
  EXPECT_TRUE(errors.empty());
}

TEST_F(EnvFunctionsTest, MissingOrWrongObjectsReportAndChangeNothing) {
  // An object that exists but is neither a building nor a settlement, for the second round of the
  // loop.
  CZNScriptObj* soldier = New("Soldier", 100, 100);
  struct Case {
    const char* signature;
    const char* body;
    const char* result;
    const char* report;
  } cases[] = {
      {"int, Building b", "{ return EnvReadInt(b, \"k\"); }", "0",
       "Parameter #Building in function 'EnvReadInt' is uninitialized or invalid object."},
      {"void, Building b", "{ EnvWriteString(\"/out\", EnvReadString(b, \"k\")); }", "",
       "Parameter #Building in function 'EnvReadStr' is uninitialized or invalid object."},
      {"void, Building b", "{ EnvWriteString(b, \"k\", \"v\"); }", "",
       "Parameter #Building in function 'EnvWriteStr' is uninitialized or invalid object."},
      {"void, Building b", "{ EnvWriteInt(b, \"k\", 1); }", "",
       "Parameter #Building in function 'EnvWriteInt' is uninitialized or invalid object."},
      {"int, Settlement s", "{ return EnvReadInt(s, \"k\"); }", "0",
       "Parameter #Settlement in function 'EnvReadInt' is uninitialized or invalid object."},
      {"void, Settlement s", "{ EnvWriteString(\"/out\", EnvReadString(s, \"k\")); }", "",
       "Parameter #Settlement in function 'EnvReadStr' is uninitialized or invalid object."},
      {"void, Settlement s", "{ EnvWriteString(s, \"k\", \"v\"); }", "",
       "Parameter #Settlement in function 'EnvWriteStr' is uninitialized or invalid object."},
      {"void, Settlement s", "{ EnvWriteInt(s, \"k\", 1); }", "",
       "Parameter #Settlement in function 'EnvWriteInt' is uninitialized or invalid object."},
      {"void, Settlement s", "{ RegisterSettlementUpgrade(s, \"walls\"); }", "",
       "Parameter #Settlement in function 'RegisterSettlementUpgrade' is uninitialized or invalid object."},
  };
  // An unscoped entry under the same key as the cases use. A failed call that fell back to the
  // plain key would read or overwrite it.
  g_environment->SetValue("k", "kept");
  const std::string before = Listing();
  // A handle that names nothing, and one that names another kind of object.
  for (uint16_t handle : {uint16_t(0xFFF0), soldier->handle}) {
    for (const Case& c : cases) {
      // Each case must produce exactly one report, so the previous one is removed first.
      errors.clear();
      EXPECT_EQ(Run(c.signature, c.body, {Ref(handle)}), c.result) << c.body;
      // For the two text reads this shows that a failed call still pushes the empty text; the
      // other cases leave the entry unset.
      EXPECT_EQ(g_environment->GetValue("/out"), "") << c.body;
      g_environment->Erase("/out");
      EXPECT_EQ(errors, std::vector<std::string>{c.report}) << c.body;
    }
  }
  EXPECT_EQ(Listing(), before);
}

TEST_F(EnvFunctionsTest, Upgrades) {
  // This command and the next have the same triples and differ in their method, which matters to
  // the player form alone.
  AddCommand("walls", "upgrade", "NameSet, Walls ,0,SetsSet,Level,2");
  AddCommand("research_walls", "research", "NameSet, Walls ,0,SetsSet,Level,2");
  // For a player this writes Banner and Speed, the latter trimmed to "3", and passes over the
  // unknown kind "Other" and the settlement's Level.
  AddCommand("banner", "research", "NamePlr,Banner,0,SetsPlr,Speed, 3 ,Other,x,y,SetsSet,Level,9");
  // A is written, NamePlr stops the walk, and C is not reached.
  AddCommand("mixed", "upgrade", "SetsSet,A,1,NamePlr,B,0,SetsSet,C,2");
  // The last triple has no value, so B is written with an empty one.
  AddCommand("odd", "upgrade", "SetsSet,A,1,SetsSet,B");
  AddCommand("late", "research", "SetsPlr,A,1,NameSet,B,0,SetsPlr,C,2");
  const auto saved = town->id;
  town->id = 1;
  // The keys take the name of the map mounted now, so from here on they start with "/M/".
  game->MountMap("M");
  const ScriptArg s = Ref(town->handle);
  Run("void, Settlement s", "{ RegisterSettlementUpgrade(s, \"walls\"); }", {s});
  EXPECT_EQ(Listing(), "/M/Settlement1/Level = \"2\"\r\n/M/Settlement1/Walls = \"researched\"\r\n");
  EXPECT_TRUE(errors.empty());

  g_environment->Clear();
  // The method "research" passes the first check; it is the NameSet triple that refuses the
  // player.
  Run("void", "{ RegisterPlayerUpgrade(2, \"research_walls\"); }");
  EXPECT_EQ(errors, std::vector<std::string>{"research_walls is not player upgrade"});
  EXPECT_EQ(Listing(), "") << "stopped at the first triple";

  struct Case {
    const char* body;
    const char* listing;
    const char* report;
  } cases[] = {
      {"{ RegisterPlayerUpgrade(2, \"banner\"); }",
       "/M/Player2/Banner = \"researched\"\r\n/M/Player2/Speed = \"3\"\r\n", nullptr},
      {"{ RegisterPlayerUpgrade(2, \"walls\"); }", "", "walls is not upgrade command"},
      {"{ RegisterPlayerUpgrade(2, \"late\"); }", "/M/Player2/A = \"1\"\r\n", "late is not player upgrade"},
      {"{ RegisterPlayerUpgrade(2, \"nothing\"); }", "", "No such upgrade nothing"},
      {"{ RegisterSettlementUpgrade(s, \"nothing\"); }", "", "No such upgrade nothing"},
      {"{ RegisterSettlementUpgrade(s, \"mixed\"); }", "/M/Settlement1/A = \"1\"\r\n", "mixed is not settlement upgrade"},
      {"{ RegisterSettlementUpgrade(s, \"odd\"); }", "/M/Settlement1/A = \"1\"\r\n/M/Settlement1/B = \"\"\r\n", nullptr},
  };
  for (const Case& c : cases) {
    // Each expected listing is the whole store, so what the previous case wrote must go first.
    g_environment->Clear();
    errors.clear();
    Run("void, Settlement s", c.body, {s});
    EXPECT_EQ(Listing(), c.listing) << c.body;
    EXPECT_EQ(errors, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{}) << c.body;
  }
  town->id = saved;
}

TEST_F(EnvFunctionsTest, ListingWithoutADialogGoesOnAtOnce) {
  g_environment->SetValue("/Inns/", "1");
  g_environment->SetValue("/Inns/0", "x");
  g_environment->SetValue("/Other", "Finished");
  g_notes.clear();
  // Note(1) is reached only after all three listings have finished, so the note proves that none
  // of them waited.
  Start(New("Soldier", 10, 10), "{ EnvList(\"/Inns/\"); EnvFind(\"Fin\"); EnvList(\"\"); Note(1); }");
  RunUntil(Sync()->GetCurrentTime() + 10);
  EXPECT_EQ(g_notes, std::vector<int32_t>{1});
  // Without hooks each line goes to the log as well as to the console, and the log is what can be
  // read here.
  const std::string log = LogText();
  EXPECT_NE(log.find("/Inns/0 = \"x\""), std::string::npos) << log;
  EXPECT_NE(log.find("/Other = \"Finished\""), std::string::npos) << log;
}

// A fake dialog: its answer is set by the test.
struct FakeDialog {
  std::string title, listing;
  // Set by the test and read by the answered hook; the close hook only sets `closed`, so the
  // object can still be examined afterwards.
  bool answered = false;
  bool closed = false;
};
// Global because the hooks are plain function pointers, and a lambda that captures something does
// not convert to one.
std::vector<FakeDialog*> g_dialogs;

TEST_F(EnvFunctionsTest, ListingDialogKeepsTheScriptWaitingUntilAnswered) {
  g_dialogs.clear();
  ListingDialogHooks hooks;
  hooks.open = [](const char* title, const std::string& listing) -> void* {
    g_dialogs.push_back(new FakeDialog{title, listing});
    return g_dialogs.back();
  };
  hooks.answered = [](void* d) { return static_cast<FakeDialog*>(d)->answered; };
  hooks.close = [](void* d) { static_cast<FakeDialog*>(d)->closed = true; };
  SetListingDialogHooks(hooks);
  g_environment->SetValue("/Hills/Settlement4/Tower", "up");
  g_environment->SetValue("/Hills/Settlement5/Tower", "down");
  g_environment->SetValue("/Note", "down here");
  g_notes.clear();
  // The unset settlement finishes its EnvList at once and lets Note(1) run; the second EnvList
  // then holds the script before Note(2).
  Start(New("Soldier", 10, 10),
        "{ Settlement none; EnvList(none, \"Tower\"); Note(1); EnvList(town, \"Tower\"); Note(2);"
        "  EnvFind(\"down\"); Note(3); }",
        "void, Obj self, Settlement town", {Ref(town->handle)});
  // Time enough for many polls, yet there must still be one dialog and one note, since nobody has
  // answered.
  RunUntil(Sync()->GetCurrentTime() + 500);
  ASSERT_EQ(g_dialogs.size(), 1u) << "a missing settlement makes no dialog";
  EXPECT_EQ(g_notes, std::vector<int32_t>{1});
  EXPECT_EQ(g_dialogs[0]->title, "Environment");
  EXPECT_EQ(g_dialogs[0]->listing, "/Hills/Settlement4/Tower = \"up\"\r\n");
  g_dialogs[0]->answered = true;
  // The next poll sees the answer, closes the first dialog and lets the script run on to EnvFind,
  // which opens the second.
  RunUntil(Sync()->GetCurrentTime() + 500);
  EXPECT_TRUE(g_dialogs[0]->closed);
  ASSERT_EQ(g_dialogs.size(), 2u);
  // The text is found in two values. Settlement 4 holds "up" and stays out, although EnvList
  // showed it before.
  EXPECT_EQ(g_dialogs[1]->listing, "/Hills/Settlement5/Tower = \"down\"\r\n/Note = \"down here\"\r\n");
  g_dialogs[1]->answered = true;
  RunUntil(Sync()->GetCurrentTime() + 500);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 2, 3}));
  // The fake close hook frees nothing, so the test deletes the dialogs it made.
  for (FakeDialog* d : g_dialogs) delete d;
  g_dialogs.clear();
}

TEST_F(EnvFunctionsTest, ExportOnlyForDevelopersInsideTheGameFolder) {
  g_environment->SetValue("/a", "1");
  g_environment->SetValue("/b", "say \"hi\"");
  // Refused with both switches at 0, directly here and through the script below, and no file may
  // appear.
  EXPECT_EQ(ExportEnvironment("env.txt"), ERR_ACCESSDENIED);
  Run("void", "{ EnvExport(\"env.txt\"); }");
  EXPECT_FALSE(dir.Exists("env.txt"));
  g_config.console = 1;
  // Longer than the new contents, so that a file overwritten in place would keep a tail of the old
  // text.
  dir.Write("env.txt", "old contents that are longer than the new ones, to be replaced whole");
  Run("void", "{ EnvExport(\"env.txt\"); }");
  // The listing puts quotes around a value but does not escape the quotes inside it.
  EXPECT_EQ(dir.Read("env.txt"), "/a = \"1\"\r\n/b = \"say \"hi\"\"\r\n");
  // Console is on by now, so these refusals come from the path check: a parent folder, an absolute
  // path and a drive prefix.
  for (const char* bad : {"../env.txt", "/tmp/env.txt", "c:env.txt"})
    EXPECT_EQ(ExportEnvironment(bad), ERR_ACCESSDENIED) << bad;
  g_environment->Clear();
  // An empty store is no error: the export succeeds and replaces the earlier contents with an
  // empty file.
  EXPECT_EQ(ExportEnvironment("env.txt"), nullptr);
  EXPECT_EQ(dir.Read("env.txt"), "");
}

}  // namespace
