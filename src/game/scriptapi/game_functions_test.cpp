/*
 * Runs short scripts through the script host against a real game and map object, then checks the
 * returned text, the game's state and the messages collected in errors. The fixture builds on
 * ObjectApiTest and adds the registration of the game functions, a local player, an empty
 * constants table and an input controller; a view or an adventure game is made just by the tests
 * that need one. Much of what the functions touch is global (the shell, the view, the constants,
 * the end text), so SetUp and TearDown must leave it as the next test expects. Latent functions
 * are driven by Stepper, one slice at a time.
 */
#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/script_rules.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/scriptapi/input_controls.h"
#include "game/map/exploration.h"
#include "game/map/projection.h"
#include "game/objects/area.h"
#include "game/scriptapi/misc_functions.h"
#include "game/scriptapi/object_api_test_support.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game_adv.h"
#include "game/shell/shell_services.h"
#include "game/view/draw_item.h"
#include "game/view/view.h"
#include "foundation/translation_table.h"
#include "script/script_compiler.h"
#include "script/script_interpreter.h"
#include "text/language.h"

namespace {

using objapi_test::ObjectApiTest;

// An adventure game whose map table the test fills.
class TableAdventure : public CZNGameAdv {
 public:
  // The key is the map's folder and the value its name. ChangeMap searches by name and requests
  // the key, so tests use different texts for the two to show which one arrives.
  void AddMap(const std::string& key, const std::string& name) { m_mapList[key] = name; }
};

// Fixture for the game-level functions. Tests call Run from the base class, which gives the
// script's result as text, and read refused calls from errors. Script player numbers start at 1
// while GetPlayer takes an index from 0, so script player 1 is GetPlayer(0).
class GameFunctionsTest : public ObjectApiTest {
 protected:
  void SetUp() override {
    // The base fixture comes first: the temporary folder, the game and the map used below are its
    // work.
    ObjectApiTest::SetUp();
    // The object API's routines keep their ids; the game's two follow.
    static const ScriptRegistration routines[] = {RegisterScriptTypes,         RegisterQueryFunctions,
                                                  RegisterObjListMethods,      scriptapi_test::RegisterTestNotes,
                                                  RegisterGameFunctions,       RegisterMiscScriptFunctions};
    // Ids follow from the order of the routines, so the two new ones must stay at the end, game
    // functions before misc functions. BothRoutinesRegisterTheirRowsInOrderWithConsecutiveIds
    // relies on nothing being registered after them.
    ASSERT_EQ(InitScriptHost(routines, std::size(routines), nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    // The unit class "Scout" joins the fixture's classes.
    dir.Write("classes/scout.sc.xml", objapi_test::ReadTestData("classes/scout.sc.xml"));
    // The class registry is built anew after scout.sc.xml was written, because LoadAll reads the
    // folder once and would not notice a later file.
    delete g_scRegistry;
    g_scRegistry = new CZNSCRegistry();
    ASSERT_EQ(g_scRegistry->LoadAll("classes"), nullptr);
    CreateNameRegistries();
    game->SetLocalPlayer(0);
    // The player must be taking part, since the tests tell an ended game by the change from
    // kPlayerPlaying to kPlayerLost.
    game->GetPlayer(0)->status = kPlayerPlaying;
    // A known speed for the TogglePause test: 1000 is the value the second toggle has to bring
    // back.
    game->GetGameTime().SetSpeed(1000);
    // The constants table is a global, so the one in place is kept aside and put back by TearDown.
    // The replacement starts empty, and a constant that a test did not set reads as 0.
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    input = NewInputController(game->GetPlayer(0));
    SetEndGameText("");
    // The end text and the remembered NoTents answer outlive a single game, so a test would
    // otherwise see what the one before it left behind.
    ResetGameFunctionState();
  }
  void TearDown() override {
    // The controller was made for a player of this game and goes while that game still exists; the
    // base TearDown runs last.
    DeleteInputController(input);
    delete g_constIni;
    g_constIni = savedIni;
    if (adventure) {
      // The game object deletes the current map with it: the fixture's
      // map stays.
      g_shell.game = game;
      // With no current map, deleting the adventure has nothing of the fixture's to take along.
      // The map is put back afterwards for the base TearDown.
      SetCurrentMap(nullptr);
      delete adventure;
      SetCurrentMap(map);
    }
    // ChangeMap and SaveAdventure leave their requests in the shell, and no loop over games runs
    // here to serve them.
    g_shell.requests = ShellRequests();
    if (g_view) {
      delete g_view;
      FreeZBins();
    }
    DestroyAllQueries();
    ObjectApiTest::TearDown();
  }
  // A view over the map whose viewport (1024 x 768 at 0, 0) may go
  // anywhere, so that centring shows without the scroll bounds.
  void MakeView() {
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    // The result is dropped on purpose: the view makes itself reachable as g_view, and TearDown
    // deletes it through that pointer.
    new CZNView();
    // Wide bounds are set before the viewport. With the map's own limits a corner such as (-508,
    // -383) could be pushed back and hide the centring result.
    g_view->SetScrollBounds(TRect{-100000, -100000, 100000, 100000});
    // The rectangle includes its right and bottom edge, so 0 to 1023 is 1024 wide, and right -
    // left stays 1023 in the checks.
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  }
  // Makes the adventure the shell's current game while the fixture's own game stays alive;
  // TearDown swaps them back and deletes the adventure.
  TableAdventure* MakeAdventure() {
    adventure = new TableAdventure();
    g_shell.game = adventure;
    return adventure;
  }
  // Runs a script without arguments to its end (or its first wait: then
  // *interpreter keeps it); the first result.
  std::string Call(const char* signature, const char* body) { return Run(signature, body); }
  // The speed command last queued, executed as the pump would.
  int32_t ExecuteLastSpeed() {
    // List 0 belongs to the local player, index 0. The command is executed but not removed, so a
    // later call finds the newer one at the back and the caller can still inspect it.
    const auto& q = game->GetPump().GetLocalQueues().lists[0];
    EXPECT_FALSE(q.empty());
    if (q.empty()) return -1;
    // Null when the last queued command is of another kind. A function with a result cannot use
    // ASSERT, so it records the failure and returns -1, which matches no speed the tests expect.
    auto* cmd = dynamic_cast<CZNCmdSetSpeed*>(q.back());
    EXPECT_NE(cmd, nullptr);
    if (!cmd) return -1;
    cmd->Execute();
    return cmd->speed;
  }
  // Null when the object made is no CZNUnit, so tests check the result before using it.
  CZNUnit* NewUnit(int32_t x, int32_t y, int32_t player = 0) { return KindOf<CZNUnit>(New("Scout", x, y, player)); }

  // The constants table that was in place before SetUp, owned again by g_constIni after TearDown.
  CHashIni* savedIni = nullptr;
  UserInput* input = nullptr;
  // Null unless the test called MakeAdventure; TearDown uses this to decide whether the shell's
  // game has to be restored.
  TableAdventure* adventure = nullptr;
};

// Steps a compiled script slice by slice with a wait target, as a script
// thread runs it.
class Stepper {
 public:
  // Compiles the body as a script without parameters or result. If that fails the test is marked
  // as failed with the source text, and no interpreter is made.
  explicit Stepper(const char* body) {
    uint32_t size = 0;
    block = CompileScriptText(body, "void", &size);
    EXPECT_NE(block, nullptr) << body;
    if (block) in = new ScriptInterpreter(block, nullptr, 0);
  }
  // The interpreter runs on the compiled block, so it is deleted before the block is freed.
  ~Stepper() {
    delete in;
    if (block) FreeCompiledScript(block);
  }
  // One slice: the wait the script asked for (-2 when it finished).
  int32_t Slice() {
    // Needs a body that compiled. The value -2 stands for a finished script and cannot be confused
    // with the waits tested here, 500 and 2500.
    int32_t wait = -2;
    in->RunInterpreter(kScriptCompletionBudget, &wait);
    // The wait counts just while the script is still running; once it has ended, whatever was
    // written to wait is ignored.
    return in->GetStatus() == kScriptRunning ? wait : -2;
  }
  uint8_t* block = nullptr;
  ScriptInterpreter* in = nullptr;
};

TEST_F(GameFunctionsTest, BothRoutinesRegisterTheirRowsInOrderWithConsecutiveIds) {
  const auto& functions = GetScriptHost()->Functions();
  // ViewPos is the first row of the game functions, so its position marks where their ids begin,
  // whatever number of object functions was registered before it.
  size_t first = 0;
  while (first < functions.size() && std::string(functions[first].name) != "ViewPos") ++first;
  ASSERT_LT(first, functions.size());
  size_t count = 0;
  const ScriptApiRow* rows = GetGameFunctionRows(&count);
  // The count is fixed on purpose: a row added to the table makes this fail until the number is
  // raised, and a removed row, which would shift the ids in saved bytecode, shows up at once.
  ASSERT_EQ(count, 66u);
  std::vector<std::string> expected;
  for (size_t i = 0; i < count; ++i) expected.push_back(rows[i].name);
  // Without the computer opponent its GAIKA and Squad types are missing, so
  // its four rows take no id.
  for (const char* name : {"Unit::SetFreedom", "EndGame", "Hero::IsArmyOutside", "RandomPathCast", "DiplAreAllied"})
    expected.push_back(name);
  std::string names;
  for (size_t i = first; i < functions.size(); ++i) names += std::string(functions[i].name) + " ";
  // The sizes must agree before the loop compares entry by entry; on a mismatch the message lists
  // the names that were really registered.
  ASSERT_EQ(functions.size() - first, expected.size()) << names;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(functions[first + i].name, expected[i]) << i;
    // Ids have to run on without a gap, as saved bytecode refers to a native by its id alone.
    EXPECT_EQ(functions[first + i].id, functions[first].id + i) << expected[i];
  }
  // The overloads are told apart by their int parameters.
  EXPECT_GE(GetScriptHost()->FindFunction("Run", {kScriptStr, kScriptInt, kScriptInt, kScriptInt, kScriptInt, kScriptInt}), 0);
  EXPECT_GE(GetScriptHost()->FindFunction("IRun", {kScriptStr}), 0);
}

// Half the viewport is 511 by 383. For (2048, 2048) the screen y is 2048 * 181 / 256 = 1448, so
// top is 1448 - 383 = 1065; left is 2048 - 511 = 1537, cut to 1536. For x = 0 the left edge -511
// becomes -508, not -512, because the cut goes toward zero.
TEST_F(GameFunctionsTest, ViewCentresOnPointsOfTheMapEdgeAndIgnoresPointsOutside) {
  MakeView();
  struct Case {
    int32_t x, y;
    bool inside;
    int32_t left, top;  // the viewport's corner after View
  };
  // Screen y = y * 181 / 256; the left edge moves toward zero to a multiple
  // of 4.
  const Case cases[] = {
      {0, 0, true, -508, -383},        {4095, 4095, true, 3584, 2512}, {4095, 0, true, 3584, -383},
      {0, 4095, true, -508, 2512},     {2048, 2048, true, 1536, 1065}, {-1, 0, false, 0, 0},
      {0, -1, false, 0, 0},            {4096, 100, false, 0, 0},       {100, 4096, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Back to the corner (0, 0) and unlocked before each case, so that a point outside the map
    // shows as nothing having moved and no lock being set.
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    game->SetViewLocked(false);
    Run("void", ("View(Point(" + std::to_string(c.x) + ", " + std::to_string(c.y) + "), true);").c_str());
    const TRect v = g_view->GetViewport();
    EXPECT_EQ(v.left, c.left) << c.x << "," << c.y;
    EXPECT_EQ(v.top, c.top) << c.x << "," << c.y;
    EXPECT_EQ(v.right - v.left, 1023);
    EXPECT_EQ(v.bottom - v.top, 767);
    EXPECT_EQ(game->IsViewLocked(), c.inside) << c.x << "," << c.y;
  }
  // A point outside keeps the lock as it was.
  game->SetViewLocked(true);
  Run("void", "View(Point(-1, 5), false);");
  EXPECT_TRUE(game->IsViewLocked());
  Run("void", "View(Point(2048, 2048), false);");
  EXPECT_FALSE(game->IsViewLocked());
  // The map point under the viewport's centre, within the rounding of the
  // projection.
  int x = 0, y = 0;
  // ViewPos goes the other way, from the screen back to the map. The 181 / 256 scale and the cut
  // to multiples of 4 lose a little, hence the tolerance of 2.
  const std::string pos = Run("point", "return ViewPos();");
  ASSERT_EQ(std::sscanf(pos.c_str(), "(%d, %d)", &x, &y), 2) << pos;
  EXPECT_LE(std::abs(x - 2048), 2) << pos;
  EXPECT_LE(std::abs(y - 2048), 2) << pos;
}

TEST_F(GameFunctionsTest, LockFollowAndStopKeepTheGamesFlags) {
  CZNUnit* u = NewUnit(100, 100);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(Run("bool", "LockView(); return IsViewLocked();"), "true");
  EXPECT_EQ(Run("bool", "UnlockView(); return IsViewLocked();"), "false");
  Run("void, Unit u", "StartViewFollow(u);", {objapi_test::Ref(u->handle)});
  EXPECT_TRUE(game->IsViewLocked());
  EXPECT_EQ(GetGameFollowedUnit(), 0xFFFF) << "a bare game object follows nothing";
  // The handle 0xFFFF stands for no object. The call is reported with the parameter's number and
  // the function's name.
  Run("void, Unit u", "StartViewFollow(u);", {objapi_test::Ref(0xFFFF)});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Parameter #1 in function 'StartViewFollow' is uninitialized or invalid object.");
  Run("void", "StopViewFollow();");
  // Stopping also releases the lock that the first StartViewFollow had set.
  EXPECT_FALSE(game->IsViewLocked());
  // A named object that is no unit is refused as dead; a named unit locks.
  New("Soldier", 400, 400)->SetName("Post");
  u->SetName("Runner");
  errors.clear();
  Run("void", "StartViewFollow(GetNamedObj(\"Post\"));");
  EXPECT_EQ(errors, std::vector<std::string>{"StartViewFollow: Named object is dead"});
  EXPECT_FALSE(game->IsViewLocked());
  Run("void", "StartViewFollow(GetNamedObj(\"Runner\"));");
  EXPECT_TRUE(game->IsViewLocked());
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(GameFunctionsTest, RandDrawsFromTheSynchronisedGenerator) {
  // The upper bound is exclusive: rand(1) can give nothing but 0, and rand(1000) below matches a
  // draw from 0 to 999.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Run("int", "return rand(1);"), "0");
  const std::string zero = Run("int", "return rand(0);");
  EXPECT_TRUE(zero == "0" || zero == "-1") << zero;
  // A copy by value taken before the script runs. Drawing from the copy predicts the next number
  // without advancing the game's own generator.
  CLcgRandom copy = game->GetSyncRandom();
  const int32_t expected = copy.Range(0, 999);
  EXPECT_EQ(Run("int", "return rand(1000);"), std::to_string(expected));
  // RandomOffset draws y first, then x.
  CLcgRandom again = game->GetSyncRandom();
  // The order of the two declarators matters: they are evaluated left to right, so y gets the
  // first draw. Swapping them would exchange the expected coordinates.
  const int32_t y = again.Range(-50, 50), x = again.Range(-50, 50);
  EXPECT_EQ(Run("point", "return RandomOffset(50);"), "(" + std::to_string(x) + ", " + std::to_string(y) + ")");
}

// Speed changes go through the command queue and take effect when the command is executed, not
// when the script calls. The first toggle queues 1 and remembers 1000; the second finds the paused
// speed and queues 1000 again.
TEST_F(GameFunctionsTest, TogglePauseTwiceRestoresTheSpeedAndSetSpeedQueuesACommand) {
  Run("void", "TogglePause();");
  EXPECT_EQ(ExecuteLastSpeed(), 1);
  EXPECT_EQ(Run("int", "return GetSpeed();"), "1");
  Run("void", "TogglePause();");
  EXPECT_EQ(ExecuteLastSpeed(), 1000);
  EXPECT_EQ(game->GetGameTime().GetSpeed(), 1000);
  Run("void", "SetSpeed(250);");
  EXPECT_EQ(ExecuteLastSpeed(), 250);
  // The command carries the local player as its sender.
  EXPECT_EQ(game->GetPump().GetLocalQueues().lists[0].back()->player, game->GetPlayer(0));
}

// The integers after the file name arrive in the script as i1 to i5. IRun hands back the script's
// result, 6 * 7 = 42, and gives 0 when the file does not compile.
TEST_F(GameFunctionsTest, RunAndIRunPassTheirIntsAndAnUncompilableScriptRunsNothing) {
  dir.Write("mul.vs", "{ return i1 * i2; }");
  dir.Write("sum5.vs", "{ return i1 + i2 + i3 + i4 + i5; }");
  dir.Write("note.vs", "{ Note(i1); Note(i2); Note(i3); }");
  dir.Write("broken.vs", "{ Note(; }");
  EXPECT_EQ(Run("int", "return IRun(\"mul.vs\", 6, 7);"), "42");
  EXPECT_EQ(Run("int", "return IRun(\"sum5.vs\", 1, 2, 3, 4, 5);"), "15");
  EXPECT_EQ(Run("int", "return IRun(\"broken.vs\", 6, 7);"), "0");
  scriptapi_test::g_notes.clear();
  Run("void", "Run(\"note.vs\", 4, 5, 6); Run(\"broken.vs\");");
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{4, 5, 6}));
  // The compile error goes to the log, while the calling script carries on.
  EXPECT_NE(LogText().find("Error compiling broken.vs: "), std::string::npos);
  // _Run starts a script in the map's slot 9; a script that starts itself
  // again keeps running its own code to its end.
  dir.Write("again.vs", "{ Note(1); _Run(\"again.vs\"); Note(2); }");
  scriptapi_test::g_notes.clear();
  Run("void", "Run(\"again.vs\");");
  // A new start runs none of its code at once: if it did, a second 1 would stand between these
  // notes. It waits in slot 9 until the map steps its scripts.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(map->IsScriptRunning(9));
  EXPECT_EQ(Run("bool", "return _Run(\"again.vs\");"), "true");
  EXPECT_EQ(Run("bool", "return _Run(\"\");"), "false");
  EXPECT_EQ(Run("bool", "return _Run(\"broken.vs\");"), "false");
  EXPECT_NE(LogText().find("Cannot run 'broken.vs' script"), std::string::npos);
}

TEST_F(GameFunctionsTest, ExploreCircleTakesPlayersOneToSixteenByTheirViewFlags) {
  ASSERT_NE(map->exploration, nullptr);
  // Player 16 (index 15) shares its view with player index 2; the others
  // see only themselves.
  for (int32_t n = 0; n < 16; ++n) game->GetPlayer(n)->viewflags = 1u << n;
  game->GetPlayer(15)->viewflags = 1u << 2;
  const TPoint c{1000, 1000}, far{1400, 1000};
  // The numbers 0 and 17 lie just outside the valid range and are ignored without a report.
  Run("void", "ExploreCircle(0, Point(1000, 1000), 200); ExploreCircle(17, Point(1000, 1000), 200);");
  for (int32_t p = 0; p < 8; ++p) EXPECT_FALSE(map->exploration->IsExplored(c, p)) << p;
  Run("void", "ExploreCircle(16, Point(1000, 1000), 200);");
  EXPECT_TRUE(map->exploration->IsExplored(c, 2));
  // This point is 400 units from the centre, beyond the radius of 200.
  EXPECT_FALSE(map->exploration->IsExplored(far, 2));
  for (int32_t p : {0, 1, 3, 7}) EXPECT_FALSE(map->exploration->IsExplored(c, p)) << p;
  // A named area: its centre, out to its bounding rectangle's bottom.
  auto* camp = new CZNArea(nullptr);
  camp->Init();
  objects.push_back(camp);
  // A circle of radius 300 around y = 2500 reaches down to 2800, so 2790 is explored below and
  // 2900 is not.
  camp->SetCircle(2500, 2500, 300);
  camp->SetName("Camp");
  // Script player 5 is index 4, but its flags name bit 5. The exploration must therefore appear
  // for 5 and not for 4, which shows that the flags decide and not the player number.
  game->GetPlayer(4)->viewflags = 1u << 5;
  Run("void", "ExploreArea(5, \"Camp\"); ExploreArea(17, \"Camp\");");
  EXPECT_TRUE(map->exploration->IsExplored(TPoint{2500, 2500}, 5));
  EXPECT_TRUE(map->exploration->IsExplored(TPoint{2500, 2790}, 5));
  EXPECT_FALSE(map->exploration->IsExplored(TPoint{2500, 2900}, 5));
  EXPECT_FALSE(map->exploration->IsExplored(TPoint{2500, 2500}, 4));
  // ExploreArea(17) passes silently, like a bad number in ExploreCircle; an unknown area name is
  // reported.
  EXPECT_TRUE(errors.empty());
  Run("void", "ExploreArea(1, \"nowhere\");");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Could not find area named 'nowhere' in function 'ExploreArea'. Check the spelling.");
}

TEST_F(GameFunctionsTest, SelectionAveragesRoundAndCountUnitsOnly) {
  std::vector<uint16_t> handles;
  for (int32_t level : {1, 2, 4}) {
    CZNUnit* u = NewUnit(100 * level, 100);
    ASSERT_NE(u, nullptr);
    u->level = level;
    u->food = level * 10 + 1;
    handles.push_back(u->handle);
  }
  // With nothing selected the average level is 1 and the average food 0, so no division by zero
  // takes place.
  EXPECT_EQ(Run("int", "return SelAvgLevel();"), "1");
  EXPECT_EQ(Run("int", "return SelAvgFood();"), "0");
  // A handle without an object must count in neither the sum nor the divisor: 73 / 4 would give 18
  // instead of 24.
  handles.push_back(0xFFFF);
  SetInputSelectionHandles(handles);
  EXPECT_EQ(Run("int", "return SelAvgLevel();"), "2");  // 7 / 3 rounds to 2
  EXPECT_EQ(Run("int", "return SelAvgFood();"), "24");  // 73 / 3 rounds to 24
  // The units carry 73 food between them, yet these two totals stay at 0: they do not read a
  // unit's own food.
  EXPECT_EQ(Run("int", "return SelectionGold() + SelectionFood();"), "0");
}

// One selected hero stands for three: its food 10 plus the 20 and 31 of its army make 61, divided
// by the three that exist. The level average is the hero's own.
TEST_F(GameFunctionsTest, SelectionFoodCountsAHerosArmy) {
  CZNHero* hero = NewHero("Soldier", 100, 100);
  ASSERT_NE(hero, nullptr);
  // The army is followed just for objects with this flag, so the class Soldier has to carry it for
  // the test to mean anything.
  ASSERT_TRUE(hero->dwFlags & kMapObjHero);
  hero->food = 10;
  CZNUnit* a = NewUnit(200, 100);
  CZNUnit* b = NewUnit(300, 100);
  ASSERT_TRUE(a && b);
  a->food = 20;
  b->food = 31;
  // A gone member counts nothing; the army is counted only through its hero.
  hero->army.handles = {a->handle, 60000, b->handle};
  SetInputSelectionHandles({static_cast<uint16_t>(hero->handle)});
  EXPECT_EQ(Run("int", "return SelAvgFood();"), "20");  // 61 / 3
  EXPECT_EQ(Run("int", "return SelAvgLevel();"), std::to_string(hero->GetLevel()));
}

// The direction from the first point to the second is scaled to the given length: (3, 4) has
// length 5, so length 10 doubles it to (6, 8). A negative length turns it round. In the last case
// the difference is 4000000000, more than an int32 holds, so it must be computed in a wider type.
TEST_F(GameFunctionsTest, GetVecScalesAndTwoEqualPointsGiveZero) {
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"GetVec(Point(0, 0), Point(3, 4), 10)", "(6, 8)"},
      {"GetVec(Point(3, 4), Point(0, 0), 10)", "(-6, -8)"},
      {"GetVec(Point(5, 5), Point(5, 5), 10)", "(0, 0)"},
      {"GetVec(Point(0, 0), Point(1, 0), -3)", "(-3, 0)"},
      {"GetVec(Point(-2000000000, 0), Point(2000000000, 0), 7)", "(7, 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run("point", (std::string("return ") + c.call + ";").c_str()), c.result) << c.call;
  EXPECT_TRUE(errors.empty());
}

TEST_F(GameFunctionsTest, ConstantsDifficultySeasonAndPassability) {
  g_constIni->SetInt("GamePlay", "Answer", 42);
  g_constIni->SetString("GamePlay", "Word", "abc");
  EXPECT_EQ(Run("int", "return GetConst(\"Answer\");"), "42");
  EXPECT_EQ(Run("int", "return GetConst(\"Missing\");"), "0");
  // A constant that is text and not a number reads as 0, the same as a missing one.
  EXPECT_EQ(Run("int", "return GetConst(\"Word\");"), "0");
  // The refused value 3 leaves the difficulty at 2 and adds one report.
  EXPECT_EQ(Run("int", "SetDifficulty(2); SetDifficulty(3); return GetDifficulty();"), "2");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "SetDifficulty: The difficulties allowed are 0, 1 and 2 (easy/normal/hard)");
  EXPECT_EQ(Run("rect", "return GetMapRect();"), "(0, 0, 4095, 4095)");
  map->pass.Set(10, 10, 1);  // the cell of map units 160..175
  EXPECT_EQ(Run("bool", "return IsPassable(Point(150, 150));"), "true");
  EXPECT_EQ(Run("bool", "return IsPassable(Point(165, 165));"), "false");
  EXPECT_EQ(Run("bool", "return IsPassable(Point(4096, 0));"), "false");
  // The test reaches one map unit to each side. From x = 158 it touches 159, still in the free
  // cell before 160; from 159 it touches 160 and fails. At x = 0 it would touch -1, outside the
  // map, and fails as well.
  EXPECT_EQ(Run("bool", "return IsPassable3x3(Point(158, 165));"), "true");
  EXPECT_EQ(Run("bool", "return IsPassable3x3(Point(159, 165));"), "false");
  EXPECT_EQ(Run("bool", "return IsPassable3x3(Point(0, 5));"), "false");
  EXPECT_EQ(Run("bool", "return NoTents();"), "true");
}

// The second argument true means a defeat: the player's status becomes kPlayerLost. Numbers
// outside 1 to 16 are reported in both forms of the function, and neither touches the text.
TEST_F(GameFunctionsTest, EndGameRefusesPlayersOutsideOneToSixteenAndSetsTheTextForTheLocalPlayer) {
  game->GetPlayer(1)->status = kPlayerPlaying;
  game->GetPlayer(2)->status = kPlayerPlaying;
  SetEndGameText("before");
  Run("void", "EndGame(0, true); EndGame(17, true, \"x\");");
  EXPECT_EQ(errors, (std::vector<std::string>{"EndGame: player should be between 1 and 16",
                                              "EndGame: player should be between 1 and 16"}));
  EXPECT_EQ(GetEndGameText(), "before");
  // Another player's end leaves the text.
  Run("void", "EndGame(3, true, \"Player three is out\");");
  EXPECT_EQ(game->GetPlayer(2)->status, kPlayerLost);
  EXPECT_EQ(GetEndGameText(), "before");
  // The local player's takes its text; the first form always empties it.
  Run("void", "EndGame(1, true, \"You lost\");");
  EXPECT_EQ(GetEndGameText(), "You lost");
  EXPECT_EQ(game->GetPlayer(0)->status, kPlayerLost);
  // Player 2 is not the local player, yet the form without a text still clears what player 1's end
  // had set.
  Run("void", "EndGame(2, false);");
  EXPECT_EQ(GetEndGameText(), "");
}

// Team numbers run from 1 to 16, player numbers for the win-lose status from 1 to 8. The expected
// values come from records written straight into the players' statistics.
TEST_F(GameFunctionsTest, TeamScoresAndWinLoseStatusCheckTheirNumbers) {
  // No fights: military 10; nothing spent or owned: overall 0.
  EXPECT_EQ(Run("int", "return GetTeamOverallScore(1) + GetTeamMilitaryScore(16);"), "10");
  EXPECT_TRUE(errors.empty());
  // Team 1 is player 0's (alone while its allied flag is not set).
  GetPlayerStatsRecord(0).kill_healths = 400;
  GetPlayerStatsRecord(0).damage_inflicted = 1000;
  GetPlayerStatsRecord(0).gold = 1499;
  GetPlayerStatsRecord(0).power_score = 6;
  EXPECT_EQ(Run("int", "return GetTeamMilitaryScore(1);"), "22");
  EXPECT_EQ(Run("int", "return GetTeamAchievementsScore(1);"), "2");
  // Player 0's record must not leak into another team: team 2 keeps the 10 of a team without
  // fights.
  EXPECT_EQ(Run("int", "return GetTeamMilitaryScore(2);"), "10");
  // A player not taking part keeps its stored power.
  game->GetPlayer(0)->status = kPlayerLost;
  EXPECT_EQ(Run("int", "return GetTeamPowerScore(1);"), "6");
  // Integer arithmetic: 6 * 22 = 132, and 132 / 100 counts as 1, to which the achievements score
  // of 2 is added.
  EXPECT_EQ(Run("int", "return GetTeamOverallScore(1);"), "3");  // 6 * 22 / 100 + 2
  // This fixture's game made no team status with data: one on its manager.
  if (!GetTeamStatus()) CreateTeamStatus();
  ASSERT_NE(GetTeamStatus(), nullptr);
  std::string text;
  // Starts at -1 so that a written 0 or 1 can be told from a value never set.
  int32_t important = -1;
  // Script player 8 is index 7 when the status is read back.
  Run("void", "SetWinLoseStatus(8, \"ok\", true);");
  ASSERT_TRUE(GetWinLoseStatus(7, &text, &important));
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(important, 1);
  // The form without a player number writes the same text to all eight entries.
  Run("void", "SetWinLoseStatus(\"all\", false);");
  for (int32_t n = 0; n < 8; ++n) {
    ASSERT_TRUE(GetWinLoseStatus(n, &text, &important));
    EXPECT_EQ(text, "all");
    EXPECT_EQ(important, 0);
  }
  Run("int", "return GetTeamPowerScore(0);");
  Run("int", "return GetTeamAchievementsScore(17);");
  Run("void", "SetWinLoseStatus(8, \"ok\", true); SetWinLoseStatus(9, \"no\", true); SetWinLoseStatus(\"all\", false);");
  // The valid calls in the same script add no message; just the three numbers out of range do.
  EXPECT_EQ(errors, (std::vector<std::string>{"GetTeamPowerScore: team should be between 1 and 16",
                                              "GetTeamAchievementsScore: team should be between 1 and 16",
                                              "SetWinLoseStatus: player should be between 1 and 8"}));
  // The team status is a global, removed here so that it does not reach the next test.
  DestroyTeamStatus();
}

TEST_F(GameFunctionsTest, ChangeMapOutsideAnAdventureOrToAnUnknownMapReportsAndDumpsTheTable) {
  // Without an adventure the shell's game has no map table to search, so the call is refused
  // before any lookup.
  Run("void", "ChangeMap(\"Beta\", \"\");");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "ChangeMap: Maps can be changed only in adventure mode");
  TableAdventure* adv = MakeAdventure();
  adv->AddMap("a", "Alpha");
  adv->AddMap("b", "Beta");
  // The second name differs from Beta just in its first letter: names are compared with regard to
  // case.
  for (const char* name : {"nosuch", "beta"}) {
    errors.clear();
    Run("void", (std::string("ChangeMap(\"") + name + "\", \"\");").c_str());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string("ChangeMap: No map is named ") + name);
    const std::string log = LogText();
    EXPECT_NE(log.find(std::string("Map ") + name + " not found, dumping all maps:"), std::string::npos) << log;
    EXPECT_NE(log.find("a->Alpha"), std::string::npos);
    EXPECT_NE(log.find("b->Beta"), std::string::npos);
  }
  // A refused change must leave no request behind for the loop over games.
  EXPECT_EQ(g_shell.requests.changeMap, 0);
}

TEST_F(GameFunctionsTest, ChangeMapRequestsTheKeyAndEntryThenWaits) {
  TableAdventure* adv = MakeAdventure();
  adv->AddMap("folder_b", "Beta");
  {
    Stepper s("ChangeMap(\"Beta\", \"EntryB\"); Note(1);");
    scriptapi_test::g_notes.clear();
    // The request and the entry point are set in the first slice, before the wait, and the
    // statement after ChangeMap has not run yet.
    EXPECT_EQ(s.Slice(), 2500);
    EXPECT_EQ(g_shell.requests.changeMap, 1);
    EXPECT_EQ(g_shell.requests.changeMapName, "folder_b");
    EXPECT_EQ(adv->GetEntryPoint(), "EntryB");
    EXPECT_TRUE(scriptapi_test::g_notes.empty());
    // Nothing in the test cleared the request, yet the script goes on: ChangeMap waits once, where
    // SaveAdventure waits again as long as its request is pending.
    EXPECT_EQ(s.Slice(), -2);
    EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{1});
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(GameFunctionsTest, SaveAdventureRequestsAPlainNameInTheProfileFolderAndWaitsUntilServed) {
  Run("void", "SaveAdventure(\"Save1\");");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "SaveAdventure called in a non-adventure game!");
  MakeAdventure();
  errors.clear();
  // Six names, each breaking the rule in its own way, one report apiece. The backslash is escaped
  // twice, once for C++ and once for the script, which sees a\b.
  for (const char* bad : {"", "../up", "a/b", "a\\\\b", "c:x", ".."}) {
    Run("void", (std::string("SaveAdventure(\"") + bad + "\");").c_str());
    EXPECT_EQ(g_shell.requests.save, 0) << bad;
  }
  EXPECT_EQ(errors.size(), 6u);
  for (const std::string& e : errors) EXPECT_EQ(e, "SaveAdventure: the name must be a plain file name");
  errors.clear();
  Stepper s("SaveAdventure(\"Save1\"); Note(2);");
  scriptapi_test::g_notes.clear();
  EXPECT_EQ(s.Slice(), 500);
  EXPECT_EQ(g_shell.requests.save, 1);
  // The script gives just the plain name; the profile folder and the extension .adv are added to
  // it.
  EXPECT_EQ(g_shell.requests.path, GetProfileFolder() + "/Save1.adv");
  EXPECT_EQ(g_shell.requests.path, "profiles/default/Save1.adv");
  EXPECT_EQ(s.Slice(), 500) << "the save is still pending";
  // Clearing the flag is what the loop over games does after saving. The next slice sees it and
  // lets the script go on to Note(2).
  g_shell.requests.save = 0;  // served
  EXPECT_EQ(s.Slice(), -2);
  EXPECT_EQ(scriptapi_test::g_notes, std::vector<int32_t>{2});
  EXPECT_TRUE(errors.empty());
}

// No movie is shown here, so the answer is false. The second call is made with input already
// blocked: PlayMovie has to put back the state it found, not simply unblock.
TEST_F(GameFunctionsTest, PlayMovieAnswersFalseAndLeavesInputAndPauseAsTheyWere) {
  EXPECT_EQ(Run("bool", "return PlayMovie(\"intro.avi\");"), "false");
  EXPECT_FALSE(IsPlayerInputBlocked());
  EXPECT_FALSE(game->IsPaused());
  Run("void", "BlockUserInput();");
  EXPECT_TRUE(IsPlayerInputBlocked());
  EXPECT_EQ(Run("bool", "return PlayMovie(\"intro.avi\");"), "false");
  EXPECT_TRUE(IsPlayerInputBlocked());
  Run("void", "UnblockUserInput();");
  EXPECT_FALSE(IsPlayerInputBlocked());
}

TEST_F(GameFunctionsTest, TranslateUsesTheGameTableThenTheLocalOneAndTranslatefHasNoFixedBuffer) {
  // The script compares the result with the expected text.
  auto same = [&](const std::string& call, const std::string& expected) {
    // The expected text is pasted into a script literal, so it must contain no quote or backslash.
    return Run("bool", ("return " + call + " == \"" + expected + "\";").c_str()) == "true";
  };
  EXPECT_TRUE(same("Translate(\"plain\")", "plain"));
  // Before the tables exist the text comes back with its placeholders unfilled. Once they are
  // loaded, parameters are filled in even for a text that has no entry, as the "abc" case shows.
  EXPECT_TRUE(same("Translatef(\"%s1 and %s2\", \"a\", \"b\")", "%s1 and %s2"));
  g_gameTranslation = new CTranslationTable();
  g_localTranslation = new CTranslationTable();
  dir.Write("game.xml",
            "<translationtable><translationtableentry text=\"hello\" result=\"bonjour\"/>"
            "<translationtableentry text=\"%s1 and %s2\" result=\"%s2 et %s1\"/></translationtable>");
  dir.Write("local.xml", "<translationtable><translationtableentry text=\"quest\" result=\"la quete\"/>"
                         "<translationtableentry text=\"got %s1\" result=\"recu %s1\"/></translationtable>");
  ASSERT_EQ(g_gameTranslation->Load("game.xml"), nullptr);
  ASSERT_EQ(g_localTranslation->Load("local.xml"), nullptr);
  EXPECT_TRUE(same("Translate(\"hello\")", "bonjour"));
  // The game table has no entry for this text, so the local table answers.
  EXPECT_TRUE(same("Translate(\"quest\")", "la quete"));
  // The translation reverses the placeholders. They are filled by number and not by position,
  // which gives "b et a".
  EXPECT_TRUE(same("Translatef(\"%s1 and %s2\", \"a\", \"b\")", "b et a"));
  EXPECT_TRUE(same("Translatef(\"got %s1\", \"x\")", "recu x"));
  EXPECT_TRUE(same("Translatef(\"%s1%s2%s3\", \"a\", \"b\", \"c\")", "abc"));
  // A parameter of 5120 characters comes through whole.
  EXPECT_EQ(Run("bool",
                "str s = \"0123456789\"; int i = 0; while (i < 9) { s = s + s; i = i + 1; }"
                "return Translatef(\"<%s1>\", s) == \"<\" + s + \">\";"),
            "true");
  delete g_gameTranslation;
  delete g_localTranslation;
  // Other tests expect no translation tables, so the globals go back to null once both are
  // deleted.
  g_gameTranslation = g_localTranslation = nullptr;
}

TEST_F(GameFunctionsTest, TheOpponentsRowsAnswerAsAPlayerWithoutAIAndPathCastLeavesNothing) {
  CZNUnit* u = NewUnit(300, 300);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(Run("bool", "return DiplAreAllied(1, 1) && !DiplAreAllied(0, 1);"), "true");
  Run("void, Unit u", "u.SetFreedom(true);", {objapi_test::Ref(u->handle)});
  // The flag on the unit itself is the effect to check, since no computer opponent is there to
  // take note of it.
  EXPECT_NE(u->dwUnitFlags & kUnitFreedom, 0u);
  Run("void", "RandomPathCast();");
  EXPECT_EQ(Run("bool", "return IsMultiplayer();"), "false");
}

}  // namespace

namespace {

// Reads a file of the game data folder as raw bytes, without line-end conversion. A file that
// cannot be opened gives an empty string, which the caller has to check.
std::string ReadBundled(const std::string& rel) {
  std::ifstream in(std::string(DM_GAMEDATA) + "/folder/" + rel, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(GameFunctionsTest, TheVictoryScriptEndsTheGameOfAPlayerWithNothingLeft) {
  const std::string source = ReadBundled("data/GameScripts/1 Elimination.vs");
  ASSERT_FALSE(source.empty());
  dir.Write("elimination.vs", source);
  // The signature fixes what RunScriptVarargs must pass below: the player number, then a text.
  ASSERT_EQ(g_scriptRegistry->LoadScriptFile("elimination.vs", "elimination.vs", "void, int player, str param", false),
            nullptr)
      << "line " << g_scriptCompileLine << " column " << g_scriptCompileColumn;
  // The bundled classes' roots: every unit derives from "Unit", every
  // building from "Building".
  dir.Write("classes/unit.sc.xml", "<class id='Unit' parent='Soldier' cpp_class='CZNUnit'/>");
  dir.Write("classes/building.sc.xml", "<class id='Building' parent='Soldier' cpp_class='CZNBuilding'/>");
  dir.Write("classes/footman.sc.xml", "<class id='Footman' parent='Unit' cpp_class='CZNUnit'/>");
  dir.Write("classes/hut.sc.xml", "<class id='Hut' parent='Building' cpp_class='CZNBuilding'/>");
  // The classes just written replace the registry from SetUp, so this has to come before the first
  // New, which looks up Footman and Hut.
  delete g_scRegistry;
  g_scRegistry = new CZNSCRegistry();
  const char* loadError = g_scRegistry->LoadAll("classes");
  ASSERT_EQ(loadError, nullptr) << loadError << LogText();
  for (int32_t n = 0; n < 3; ++n) game->GetPlayer(n)->status = kPlayerPlaying;
  // Player 1 keeps a unit, player 3 a building; player 2 has nothing.
  ASSERT_NE(New("Footman", 500, 500, 0), nullptr);
  ASSERT_NE(New("Hut", 900, 500, 2), nullptr);
  // The script is run once per player number, also for players who take no part. Index 3 was never
  // set to playing and must stay kPlayerNotPlaying instead of turning into a lost player.
  for (int32_t player = 1; player <= 8; ++player)
    ASSERT_EQ(g_scriptRegistry->RunScriptVarargs("elimination.vs", {ScriptArg::Int(player), ScriptArg::Text("")}),
              nullptr);
  EXPECT_EQ(game->GetPlayer(0)->status, kPlayerPlaying);
  EXPECT_EQ(game->GetPlayer(1)->status, kPlayerLost);
  // Player 3 owns a building and no unit, which is enough to stay in the game.
  EXPECT_EQ(game->GetPlayer(2)->status, kPlayerPlaying);
  EXPECT_EQ(game->GetPlayer(3)->status, kPlayerNotPlaying);
  EXPECT_EQ(errors, std::vector<std::string>{});
}

}  // namespace
