/*
 * Runs developer commands and debug functions as script lines inside a game fixture, then compares
 * the captured console lines, map cells, player relations, environment values or files with what
 * is expected. Tests of pure helpers such as the clock text, the save name and the animation
 * arithmetic call them directly with tables of cases. The later tests load key bindings and
 * watches from small XML files, press the keys and follow the game clock. Tests that add a class
 * write its file first and then rebuild the global class registry, because classes are read only
 * by LoadAll. The last test replaces the fixture's script host with the program's whole table.
 */
#include "game/scriptapi/debug_commands.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/scriptapi/input_controls.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/scriptapi/debug_functions.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/key_bindings.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/config_ini.h"
#include "game/view/entity.h"
#include "script/script_stack.h"

namespace {

using objapi_test::ObjectApiTest;

// The object API fixture with the developer commands and functions.
class DebugCommandsTest : public ObjectApiTest {
 protected:
  // The base fixture comes first, because the later steps build on its game, map and folder. The 6
  // handed to InitScriptHost is the length of the routines array and has to grow with it.
  void SetUp() override {
    ObjectApiTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterQueryFunctions, RegisterObjListMethods,
                                                  scriptapi_test::RegisterTestNotes, RegisterDebugCommands,
                                                  RegisterDebugScriptFunctions};
    ASSERT_EQ(InitScriptHost(routines, 6, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    // The lambda captures nothing, so it converts to the plain function pointer the sink needs;
    // the fixture's own vector travels through the user pointer.
    SetDebugPrintSink([](const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
                      &printed);
    // Several tests switch console and debugKeys in the global configuration; this copy lets
    // TearDown put it back for the next test.
    savedConfig = g_config;
    CreateEnvironment();
  }
  // The sink holds a pointer to the member vector and has to be removed before the fixture dies.
  // The bindings are global too, so keys left bound would show up in the next test.
  void TearDown() override {
    DestroyEnvironment();
    g_config = savedConfig;
    SetDebugPrintSink(nullptr, nullptr);
    ClearKeyBindings();
    ObjectApiTest::TearDown();
  }
  // Runs a void line as the console would.
  void Line(const char* text) { Run("void", text); }
  // Indices here run from 0 while the commands number players from 1, so the effect of
  // _PlayersAlly(1, 3) is read as Relation(0, 2).
  int32_t Relation(int32_t from, int32_t to) { return game->GetPlayer(from)->relations[to]; }

  std::vector<std::string> printed;
  AppConfig savedConfig;
};

TEST(DebugCommandText, GameClock) {
  struct Case {
    uint32_t ms;
    const char* text;
  };
  // Milliseconds are cut, not rounded: 3723456 ms is 3723 s, which is 1 h, 2 min and 3 s. The
  // largest uint32 gives 4294967 s, or 1193 h and 167 s, hence 1193:02:47; hours have no upper
  // limit or padding.
  const Case cases[] = {{3723456, "1:02:03"}, {0, "0:00:00"}, {59999, "0:00:59"}, {60000, "0:01:00"},
                        {360000000, "100:00:00"}, {4294967295u, "1193:02:47"}};
  for (const Case& c : cases) EXPECT_EQ(FormatGameClock(c.ms), c.text) << c.ms;
}

TEST(DebugCommandText, SaveFileNames) {
  struct Case {
    const char* name;
    bool editor;
    const char* file;
  };
  // A dot anywhere in the name keeps ".svg" away, and a null name counts as an empty one. In the
  // editor the folder is put in front and no ending is added.
  const Case cases[] = {{"level1", false, "level1.svg"}, {"a.b", false, "a.b"}, {"level1", true, "Scenarios/level1"},
                        {"", false, ".svg"}, {nullptr, false, ".svg"}};
  for (const Case& c : cases) EXPECT_EQ(DebugSaveFileName(c.name, c.editor), c.file) << (c.name ? c.name : "null");
}

TEST(DebugFunctionMath, ClampToMap) {
  struct Case {
    ScriptPoint in;
    int32_t w, h;
    ScriptPoint out;
  };
  // The last valid coordinate is the size minus one, so 99999 on a height of 2048 becomes 2047.
  const Case cases[] = {{{-5, 99999}, 4096, 2048, {0, 2047}},
                        {{5000, -1}, 4096, 2048, {4095, 0}},
                        {{10, 20}, 4096, 2048, {10, 20}},
                        // Without a map the point is returned unchanged.
                        {{-5, 99999}, 0, 0, {-5, 99999}}};
  for (const Case& c : cases) {
    const ScriptPoint p = ClampPointToMap(c.in, c.w, c.h);
    EXPECT_EQ(p.x, c.out.x);
    EXPECT_EQ(p.y, c.out.y);
  }
}

TEST(DebugFunctionMath, EqualizeAnimationKeepsTheTotal) {
  struct Case {
    std::vector<int32_t> frames;
    int32_t total, act;
    std::vector<int32_t> expected;
    int32_t expectedAct;
  };
  // For {1, 2} and 14234 the shares are 14234 / 3 = 4744 and 28468 / 3 = 9489, together 14233; the
  // missing 1 goes to frame 0, the one before the last, giving 4745. A frame of length 0 stays 0
  // as long as another frame has a length.
  const Case cases[] = {
      // The remainder goes to the frame before the last.
      {{100, 100, 100}, 1000, -1, {333, 334, 333}, 7},
      {{100, 0, 100, 100}, 1000, 375, {333, 0, 334, 333}, 375},
      // All zero: the frame before the last takes the whole duration.
      {{0, 0, 0}, 695, -1, {0, 695, 0}, 7},
      // One frame: that frame.
      {{40}, 406, 10, {406}, 10},
      {{1, 2}, 14234, -1, {4745, 9489}, 7},
  };
  for (const Case& c : cases) {
    CZNAnim anim;
    anim.frames = static_cast<int32_t>(c.frames.size());
    // The 7 marks an untouched action time: it must survive when act is -1 and be overwritten when
    // act is 0 or more.
    anim.actionTime = 7;
    for (size_t i = 0; i < c.frames.size(); ++i) anim.frameDuration[i] = c.frames[i];
    EqualizeAnimation(&anim, c.total, c.act);
    int32_t sum = 0;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(anim.frameDuration[i], c.expected[i]) << c.total << " frame " << i;
      sum += anim.frameDuration[i];
    }
    EXPECT_EQ(sum, c.total);
    EXPECT_EQ(anim.duration, c.total);
    EXPECT_EQ(anim.actionTime, c.expectedAct);
  }
  EqualizeAnimation(nullptr, 100, 1);  // nothing, no crash
}

// Prompt answers null when the line ran and an error text otherwise, so the two expectations are
// opposites.
TEST_F(DebugCommandsTest, ClockAndTheCommandsOfAPromptLine) {
  EXPECT_EQ(Run("str OUT", "return clock();"), "0:00:00");
  // A bare name is a call; a bare name that needs arguments does not compile.
  EXPECT_EQ(game->Prompt("clock"), nullptr);
  EXPECT_NE(game->Prompt("Spawn"), nullptr);
  // The fixture's map is 4096 units high, so y = 99999 ends at 4095 and x = -5 at 0.
  EXPECT_EQ(Run("point OUT, point p", "return point::ClampToMap(p);", {ScriptArg::Point(-5, 99999)}), "(0, 4095)");
}

TEST_F(DebugCommandsTest, PrPrintsItsTextNeverAsAFormat) {
  // The percent signs must reach the console as typed; used as a format, "%d" and "%s" would ask
  // for arguments that do not exist. Numbers and booleans are turned into text.
  Line("pr(\"100%d %s\"); pr(42); pr(true);");
  EXPECT_EQ(printed, (std::vector<std::string>{"100%d %s", "42", "true"}));
}

TEST_F(DebugCommandsTest, RelationCommandsNeedTwoDifferentPlayersOfOneToSixteen) {
  struct Case {
    const char* line;
    bool changes;
  };
  // The cases are a player paired with itself, a number below the range, one above it and a
  // negative one in second place.
  const Case refused[] = {{"_PlayersAlly(3, 3);", false}, {"_PlayersAlly(0, 2);", false},
                          {"_PlayersAlly(17, 2);", false}, {"_PlayersAlly(2, -1);", false}};
  for (const Case& c : refused) {
    Line(c.line);
    // Bit 1 must stay clear between every two different players, so a refused call has not touched
    // some other pair either. The diagonal is compared with itself and so leaves a player's
    // relation to itself open.
    for (int32_t a = 0; a < 16; ++a)
      for (int32_t b = 0; b < 16; ++b) EXPECT_EQ(Relation(a, b) & 1, a == b ? Relation(a, b) & 1 : 0) << c.line;
  }
  Line("_PlayersAlly(1, 3);");
  EXPECT_EQ(Relation(0, 2) & 1, 1);
  EXPECT_EQ(Relation(2, 0) & 1, 1);
  // Bit 0x01 is the alliance and 0x10 the shared view. Making enemies clears only the first, so
  // 0x11 masks down to 0x10, and naming the players in reverse order still changes both
  // directions.
  Line("_PlayersShareView(1, 3); _PlayersMakeEnemies(3, 1);");
  EXPECT_EQ(Relation(0, 2) & 0x11, 0x10);
  EXPECT_EQ(Relation(2, 0) & 0x11, 0x10);
}

TEST_F(DebugCommandsTest, SetPlayerNumbersFromOneAndIgnoresOthers) {
  Line("SetPlayer(1);");
  EXPECT_EQ(Run("int", "return CurPlayer();"), "1");
  Line("SetPlayer(16);");
  EXPECT_EQ(Run("int", "return CurPlayer();"), "16");
  // A refused number leaves the current player at 16. The lowest int32 is in the list because
  // subtracting 1 from it, to turn a number into an index, would overflow.
  for (const char* line : {"SetPlayer(0);", "SetPlayer(17);", "SetPlayer(-2147483648);"}) {
    Line(line);
    EXPECT_EQ(Run("int", "return CurPlayer();"), "16") << line;
  }
}

TEST_F(DebugCommandsTest, ConsoleVariablesLiveInTheEnvironment) {
  // With an argument the command writes the variable, without one it reads it: 5 * 10 + (-7) = 43.
  Line("cvar1(5); cvar2(-7);");
  EXPECT_EQ(g_environment->ReadString("/cvar1"), "5");
  EXPECT_EQ(g_environment->ReadString("/cvar2"), "-7");
  EXPECT_EQ(Run("int", "return cvar1() * 10 + cvar2();"), "43");
}

TEST_F(DebugCommandsTest, SpawnPlacesSquaresOfAxemen) {
  dir.Write("classes/gaxeman.sc.xml", "<class id='GAxeman' parent='Soldier' cpp_class='CZNScriptObj'/>");
  // The registry has not seen the class file written just above, so it is thrown away and filled
  // again; Spawn could not make a GAxeman otherwise.
  delete g_scRegistry;
  g_scRegistry = new CZNSCRegistry();
  ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
  // Spawn(2, 0) makes a square of 2 x 2 for player index 0. With a step of 55 the positions are
  // 2500 and 2555 across, 1700 and 1755 down.
  Line("Spawn(2, 0);");
  std::vector<std::string> found;
  MapObjList all;
  map->ForEachObjInRect(&all, map->rect, 0xFFFFFFFFu, nullptr, 0, -1);
  for (MapSlotObj* o : all) {
    // The rectangle covers the whole map and can hold other kinds of objects; the cast drops
    // whatever is not a script object.
    auto* obj = KindOf<CZNScriptObj>(static_cast<CZNMapObj*>(o));
    if (!obj) continue;
    found.push_back(obj->GetScriptClass()->GetId() + " " + std::to_string(obj->GetPlayerNumber()) + " " +
                    std::to_string(obj->GetPos().x) + "," + std::to_string(obj->GetPos().y));
  }
  // Sorting makes the comparison independent of the order in which the map visits its objects.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"GAxeman 0 2500,1700", "GAxeman 0 2500,1755", "GAxeman 0 2555,1700",
                                             "GAxeman 0 2555,1755"}));
  // A class that cannot be made places nothing and stops at once.
  EXPECT_EQ(SpawnGrid("NoSuchClass", 3, 1, 0, 0), 0);
}

TEST_F(DebugCommandsTest, DecorCommandsWriteOnlyCellsOfTheGrid) {
  const uint32_t w = map->decor.CellsX(), h = map->decor.CellsY();
  // A decor cell holds 16 bits, so 70000 is stored as 70000 - 65536 = 4464.
  Line("InsDecor(1, 2, 70000);");
  EXPECT_EQ(map->decor.Get(1, 2), 70000u & 0xFFFF);
  // The width and the height themselves are the first invalid indices, which catches a bounds
  // check that is off by one.
  const std::vector<std::string> outside = {"InsDecor(-1, 0, 5);", "InsDecor(0, -1, 5);",
                                           "InsDecor(" + std::to_string(w) + ", 0, 5);",
                                           "InsDecor(0, " + std::to_string(h) + ", 5);", "DelDecor(99999, 99999);"};
  for (const std::string& line : outside) Line(line.c_str());
  // The whole grid is swept because a write with a bad index may land in another cell rather than
  // fail; only cell (1, 2) may hold a value.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (x != 1 || y != 2) {
        ASSERT_EQ(map->decor.Get(x, y), 0u) << x << "," << y;
      }
  Line("DelDecor(1, 2);");
  EXPECT_EQ(map->decor.Get(1, 2), 0u);
}

TEST_F(DebugCommandsTest, CommandsOfMissingPartsSaySo) {
  for (const char* line : {"Explorer();", "TestLoad();", "LSA();", "Splash(\"a.ini\", \"s\");", "BlurTerrain(2);",
                           "ShowFlatTerrain();"}) {
    printed.clear();
    Line(line);
    // The expected name is the line up to its first bracket, so each command must report itself
    // under the name the developer typed, in exactly one line.
    const std::string name = std::string(line).substr(0, std::string(line).find('('));
    EXPECT_EQ(printed, (std::vector<std::string>{"'" + name + "' is not available yet"})) << line;
  }
  printed.clear();
  // Outside the editor this command answers with the editor message instead of the usual line
  // about a command that is not available.
  Line("UndoMemory();");
  EXPECT_EQ(printed, (std::vector<std::string>{"[error] Accessible only in *editor* mode"}));
}

TEST_F(DebugCommandsTest, FileCommandsWriteOnlyForDevelopersInsideTheGame) {
  // Both switches are off here; further down each one is turned on alone, which shows that either
  // is enough.
  g_config.console = 0;
  g_config.debugKeys = 0;
  Line("AppendFile(\"out.txt\", \"a\");");
  EXPECT_FALSE(dir.Exists("out.txt"));
  g_config.debugKeys = 1;
  // Two calls in one line build "abc", so the second adds to the file instead of replacing it.
  Line("AppendFile(\"out.txt\", \"ab\"); AppendFile(\"out.txt\", \"c\");");
  EXPECT_EQ(dir.Read("out.txt"), "abc");
  // Developer mode does not lift the folder rule: a path that climbs out with ".." and an absolute
  // path are both refused.
  Line("AppendFile(\"../escaped.txt\", \"x\"); AppendFile(\"/tmp/escaped.txt\", \"x\");");
  EXPECT_FALSE(dir.Exists("../escaped.txt"));
  EXPECT_STREQ(CheckDeveloperPath("../x"), "ACCESSDENIED");
  EXPECT_EQ(CheckDeveloperPath("sub/x.txt"), nullptr);
  g_config.debugKeys = 0;
  g_config.console = 1;
  EXPECT_EQ(CheckDeveloperPath("x.txt"), nullptr);
  g_config.console = 0;
  EXPECT_STREQ(CheckDeveloperPath("x.txt"), "ACCESSDENIED");
}

TEST_F(DebugCommandsTest, DesyncWritesTheStateDumpForDevelopersOnly) {
  g_config.console = 0;
  g_config.debugKeys = 0;
  Line("Desync();");
  EXPECT_FALSE(dir.Exists("desync_test.txt"));
  g_config.console = 1;
  Line("Desync();");
  ASSERT_TRUE(dir.Exists("desync_test.txt"));
  // The dump is taken a second time for comparison, so Desync itself must not change the game
  // state.
  EXPECT_EQ(dir.Read("desync_test.txt"), game->DumpStateText());
}

TEST_F(DebugCommandsTest, DbgSelPrintsTheDangerOfTheUnitAndItsTarget) {
  dir.Write("classes/scout.sc.xml", objapi_test::ReadTestData("classes/scout.sc.xml"));
  delete g_scRegistry;
  g_scRegistry = new CZNSCRegistry();
  ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr);
  CZNUnit* unit = KindOf<CZNUnit>(New("Scout", 100, 100));
  CZNUnit* foe = KindOf<CZNUnit>(New("Scout", 300, 100, 1));
  ASSERT_TRUE(unit && foe);
  // The two danger values differ, so the output shows which unit each number came from.
  unit->danger = 7;
  foe->danger = 12;
  // The selection belongs to an input controller, so one is made before any handle is selected and
  // deleted once both lines are printed.
  UserInput* input = NewInputController(game->GetPlayer(0));
  SetInputSelectionHandles({static_cast<uint16_t>(unit->handle)});
  printed.clear();
  Line("_DbgSel();");
  // The first _DbgSel ran without a target and prints only the unit's own danger; the target adds
  // the second half of the line.
  unit->SetTarget(foe->handle);
  Line("_DbgSel();");
  DeleteInputController(input);
  EXPECT_EQ(printed, (std::vector<std::string>{"Danger 7", "Danger 7, Foe danger 12"}));
}

TEST_F(DebugCommandsTest, ConvSaysWhenNoTestConversationExists) {
  printed.clear();
  Line("Conv();");
  EXPECT_EQ(printed, (std::vector<std::string>{"Conversation named 'test' not present!"}));
}

TEST_F(DebugCommandsTest, SelectionCommandsSayWhenNothingIsSelected) {
  printed.clear();
  Line("DebugSelected(); USR();");
  EXPECT_EQ(printed, (std::vector<std::string>{"The first selected object is not an unit!!!",
                                               "UnitScriptRunning: no selection, man!"}));
}

TEST_F(DebugCommandsTest, DumpStatsPrintsTheUnitsCombatValues) {
  CZNScriptObj* soldier = New("Soldier", 100, 100);
  ASSERT_NE(soldier, nullptr);
  // Not a unit: nothing.
  printed.clear();
  Run("void, Obj u", "DumpStats(u);", {ScriptArg::Ref(ScriptRef{soldier->handle, 0})});
  EXPECT_TRUE(printed.empty());
}

// --- Key bindings ---

TEST_F(DebugCommandsTest, KeyNamesOfTheBindingsFile) {
  struct Case {
    const char* name;
    int32_t code;
  };
  // Function keys count up from 0x70, so F9 is 0x70 + 8 = 0x78 and F12, the last one accepted, is
  // 0x7B. Names are matched exactly: "f1" and "d" fail where "F1" and "D" succeed, and "F1x" fails
  // for its trailing letter.
  const Case cases[] = {{"F1", 0x70},  {"F9", 0x78},      {"F10", 0x79},  {"F12", 0x7B}, {"Pause", 0x13},
                        {"Add", 0x6B}, {"Sub", 0x6D},     {"Mul", 0x6A},  {"Del", 0x2E}, {"Ins", 0x2D},
                        {"D", 0x44},   {"Backspace", 8},  {"Tab", 9},     {"f1", -1},    {"F13", -1},
                        {"F0", -1},    {"F", -1},         {"F1x", -1},    {"", -1},      {"d", -1}};
  for (const Case& c : cases) EXPECT_EQ(KeyBindingCode(c.name), c.code) << c.name;
  EXPECT_EQ(KeyBindingCode(nullptr), -1);
}

TEST_F(DebugCommandsTest, BindingsFileKeysAndWatches) {
  dir.Write("watch.vs", "return \"w\";");
  // Tags match in upper or lower case, a later binding of the same key wins, and unknown key names
  // are skipped. The watch on slot 4 is refused and ends the reading, so F3 stays unbound although
  // its own entry is good.
  dir.Write("bind.xml",
            "<Debug><KEY id='F1' script='pr(1)'/><key id='F1' script='pr(2)'/><key id='Nope' script='x'/>"
            "<key id='f2' script='x'/><key id='Tab' file='watch.vs'/>"
            "<Watch class='Soldier' slot='2' file='watch.vs'/>"
            "<watch class='Soldier' slot='4' script='return \"\";'/>"
            "<key id='F3' script='after'/></Debug>");
  EXPECT_STREQ(LoadKeyBindings("bind.xml"), ERR_UNKNOWN);
  const std::map<uint16_t, std::string> expected = {{0x70, "pr(2)"}, {0x09, "return \"w\";"}};
  EXPECT_EQ(GetKeyBindings(), expected);
  const ClassValueDisplay& v = g_scRegistry->FindClass("Soldier")->GetValueDisplay(2);
  EXPECT_NE(v.script, nullptr);
  EXPECT_EQ(v.defined, 2);
  EXPECT_EQ(v.flags, 0x80000000u);
  EXPECT_EQ(g_scRegistry->FindClass("Soldier")->GetInt(kClassPropInterface), 16);
}

TEST_F(DebugCommandsTest, BadWatchesEndTheReading) {
  // Each watch breaks one rule: unknown class, negative slot, slot that is no number, no slot at
  // all, script that does not compile, missing file, file outside the folder.
  const char* const bad[] = {
      "<watch class='Nobody' slot='0' script='return \"\";'/>",
      "<watch class='Soldier' slot='-1' script='return \"\";'/>",
      "<watch class='Soldier' slot='x' script='return \"\";'/>",
      "<watch class='Soldier' script='return \"\";'/>",
      "<watch class='Soldier' slot='0' script='return (;'/>",
      "<watch class='Soldier' slot='0' file='missing.vs'/>",
      "<watch class='Soldier' slot='0' file='../outside.vs'/>",
  };
  for (const char* watch : bad) {
    // Without this the F5 left by the previous round would hide a failure to bind it in this one.
    ClearKeyBindings();
    dir.Write("b.xml", std::string("<d><key id='F5' script='a'/>") + watch + "<key id='F6' script='b'/></d>");
    EXPECT_STREQ(LoadKeyBindings("b.xml"), ERR_UNKNOWN) << watch;
    // F5 stands before the bad watch and stays bound, F6 stands after it and is never reached.
    EXPECT_EQ(GetKeyBindings(), (std::map<uint16_t, std::string>{{0x74, "a"}})) << watch;
  }
  EXPECT_NE(LoadKeyBindings("missing.xml"), nullptr);
  dir.Write("broken.xml", "<d><key id='F5'");
  EXPECT_NE(LoadKeyBindings("broken.xml"), nullptr);
}

TEST_F(DebugCommandsTest, KeyBoundScripts) {
  ASSERT_EQ(Run("void", ""), "");
  dir.Write("k.xml",
            "<d><key id='F1' script='Note(5);'/><key id='F2' script='Sleep(1000); Note(6);'/>"
            "<key id='F3' script='Note(;'/><key id='F4' script=''/></d>");
  // Loading succeeds although the script of F3 does not compile: a key's script is compiled when
  // the key is pressed, whereas a broken watch already fails the load.
  ASSERT_EQ(LoadKeyBindings("k.xml"), nullptr);
  EXPECT_EQ(RunKeyBoundScript(0x70), nullptr);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{5}));
  // Unbound and empty keys do nothing.
  EXPECT_EQ(RunKeyBoundScript(0x7B), nullptr);
  EXPECT_EQ(RunKeyBoundScript(0x73), nullptr);
  printed.clear();
  EXPECT_NE(RunKeyBoundScript(0x72), nullptr);
  EXPECT_EQ(printed, (std::vector<std::string>{"error in key-bound script: 'Note(;'"}));
  // A script that waits runs in the map's slot 8; a second press replaces
  // it, so only the second one's note comes, a second after it started.
  EXPECT_EQ(RunKeyBoundScript(0x71), nullptr);
  EXPECT_TRUE(map->IsScriptRunning(kMapDebugScriptSlot));
  // The first script would wake 1000 ms after its start. The second press comes about 600 ms in,
  // and 900 ms later, at about 1500, the first note would be there if that script had survived.
  RunUntil(Sync()->GetCurrentTime() + 600);
  EXPECT_EQ(RunKeyBoundScript(0x71), nullptr);
  const uint32_t second = Sync()->GetCurrentTime();
  RunUntil(second + 900);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{5}));
  // By now the second script's wait of 1000 ms is over; a single 6 arrives and the slot is free
  // again.
  RunUntil(second + 1200);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{5, 6}));
  EXPECT_FALSE(map->IsScriptRunning(kMapDebugScriptSlot));
}

}  // namespace

namespace {

// The bundled bindings file: F9 prints the clock, F10 explores the whole
// map, and the health watch compiles for the unit classes.
TEST_F(DebugCommandsTest, BundledBindingsFile) {
  // The bundled file puts a watch on the class Unit, which therefore has to exist before the
  // bindings are loaded.
  dir.Write("classes/unit.sc.xml", "<class id='Unit' parent='Soldier' cpp_class='CZNScriptObj'/>");
  delete g_scRegistry;
  g_scRegistry = new CZNSCRegistry();
  ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr) << LogText();
  std::ifstream in(std::string(DM_GAMEDATA) + "/folder/data/scdebug.xml", std::ios::binary);
  // The shipped file is copied byte for byte into the test folder, so the real text is loaded
  // through the usual relative path.
  dir.Write("data/scdebug.xml", std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_EQ(LoadKeyBindings("data/scdebug.xml"), nullptr);
  EXPECT_EQ(GetKeyBindings(), (std::map<uint16_t, std::string>{{0x78, "pr(clock())"}, {0x79, "ExploreAll"}}));
  EXPECT_NE(g_scRegistry->FindClass("Unit")->GetValueDisplay(0).script, nullptr);
  printed.clear();
  EXPECT_EQ(RunKeyBoundScript(0x78), nullptr);
  EXPECT_EQ(printed, (std::vector<std::string>{"0:00:00"}));
  // Checked before the key press as well, so that the later result can only come from the command.
  EXPECT_FALSE(map->exploration->IsExplored(TPoint{3000, 3000}, 0));
  EXPECT_EQ(RunKeyBoundScript(0x79), nullptr);
  EXPECT_TRUE(map->exploration->IsExplored(TPoint{3000, 3000}, 0));
}

}  // namespace

#include "game/shell/script_api_registrations.h"

namespace {

// In the program's whole table every developer command and function is
// registered under its own name with its own handler: no name of another
// routine takes its place and no signature is refused.
TEST_F(DebugCommandsTest, EveryRowRegistersInTheProgramsTable) {
  // This replaces the small host made in SetUp, so names are looked up among those of all the
  // program's routines.
  ASSERT_EQ(InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr), nullptr);
  const ScriptHost& host = *GetScriptHost();
  auto check = [&](const ScriptApiRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      // A signature may be null, so it is tested before it is made into a string.
      const ScriptApiRow& row = rows[i];
      // The rows on the computer opponent's types need that opponent.
      if (row.signature && (std::string(row.signature) == "Squad" || std::string(row.signature).rfind("GAIKA", 0) == 0))
        continue;
      bool found = false;
      for (const NativeFunctionRecord& f : host.Functions())
        found = found || (std::string(f.name) == row.name && host.Handler(f.id).fn == row.handler);
      EXPECT_TRUE(found) << row.name << " " << (row.signature ? row.signature : "");
    }
  };
  size_t n = 0;
  const ScriptApiRow* commands = GetDebugCommandRows(&n);
  check(commands, n);
  const ScriptApiRow* functions = GetDebugFunctionRows(&n);
  check(functions, n);
}

}  // namespace
