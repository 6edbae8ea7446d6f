// Shared fixture of the game-screen bar and key tests: a headless 1024 x 768
// desktop on a stepped clock that is also the game's real-time clock, a
// single-player game with player 0 playing, the input controller on the
// desktop's message queue, the six bar layouts of both races, script
// classes (soldiers, a hero, wagons, the bar classes) and command
// descriptions with button pictures and verifiers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/player.h"
#include "game/hud/cmd_interface.h"
#include "game/hud/empty_selection_menu.h"
#include "game/hud/interface_wnd.h"
#include "game/hud/user_input.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/objects/wagon.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_base.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/shared_bitmap.h"
#include "os/file.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "testsupport/temp_dir.h"
#include "ui/button.h"
#include "ui/headless_host.h"

namespace bars_test {

// HostClock is a plain function without a context argument, so it reaches the host through this
// pointer. It is valid only between SetUp and TearDown; outside that the clock reads 0.
inline CUIHeadlessHost* g_host = nullptr;
inline uint32_t HostClock() { return g_host ? g_host->Now() : 0; }

// A single-player game that may claim to play a replay.
class TestGame : public CZNGameSingle {
 public:
  // Read from the flag on each call, so a test can turn playback on or off in a running game.
  bool IsReplayPlayback() const override { return replay; }
  bool replay = false;
};

// A derived fixture calls this SetUp before its own work and this TearDown after it, as windows it
// makes on the desktop must go while the host still exists. The raw pointers map and game, and
// everything in objects, are owned here and deleted by TearDown.
class BarsTest : public ::testing::Test {
 protected:
  BarsTest() : cd(dir.Path()) {}

  void SetUp() override {
    os::ForgetPathCache();
    FileMountTableInit(4);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    // Must come before the command registry and the classes are loaded below, since both read
    // these files.
    WriteContent();
    GetLog()->SetErrorsEnabled(true);
    // A relative name: cd has made the temporary folder current, which is where LogText looks for
    // the file.
    ASSERT_EQ(GetLog()->Open("test.log"), nullptr);
    ResetHandles();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    ParseCommandSignatures();
    g_scriptRegistry = &scripts;
    // Kept so that TearDown can put it back. A test may delete g_constIni and set another table,
    // because TearDown deletes whichever one is current.
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    // No delays and no autohide, so bars show at once unless a test sets these keys before
    // LoadCommandBars.
    for (const char* key : {"UIShowDelay", "UIHideDelay", "UIAutohide"}) g_constIni->SetInt("UIBars", key, 0);
    g_constIni->SetInt("UIBars", "UIRefreshTime", 200);
    g_constIni->SetInt("UIBars", "CmdBarMaxButtons", 16);
    // This value and the next differ from the controller's fallbacks of 500 and 256, so a value
    // that was read can be told from a default.
    g_constIni->SetInt("GamePlay", "UserInputCenterSelectionWaitTime", 400);
    g_constIni->SetInt("GamePlay", "UserInputViewDontChangeLimit", 100);
    ASSERT_EQ(CreateCommandRegistry("data/commands.xml"), nullptr);
    g_scRegistry = &classes;
    ASSERT_EQ(classes.LoadAll("classes"), nullptr);
    // Needs both sides ready: the commands created above refer to classes by name, and the classes
    // have just been loaded.
    g_cmdRegistry->Resolve(&classes);
    host = std::make_unique<CUIHeadlessHost>(1024, 768, 1000);
    g_host = host.get();
    SetRealTimeClock(HostClock);
    SetAppDesktop(host->Desktop());
    map = new CZNMap(8192, 8192);
    SetCurrentMap(map);
    // The pointer is not kept here; from the next line on the view is reached through g_view.
    new CZNView();
    g_view->SetScrollBoundsFromRect(map->rect);
    // The corners are inclusive, so 0 to 1023 by 0 to 767 covers the whole 1024 x 768 desktop.
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    // Comes after the map and view are in place, because UseGame sets both aside and restores them
    // around the deletion of the old game.
    UseGame(new TestGame());
    SetUserInput(&input);
    input.SetMessageQueue(host->Queue());
  }

  void TearDown() override {
    // The controller lets go of its pending command, selection and bars first, while the objects,
    // the desktop and the message queue they use still exist.
    input.SetPendingCommand(nullptr);
    input.ClearSelection(true);
    input.DestroyBars();
    input.SetMessageQueue(nullptr);
    SetUserInput(nullptr);
    // The objects were constructed from classes in the registry, so they go before classes.Clear()
    // below.
    for (CZNScriptObj* o : objects) delete o;
    objects.clear();
    // View and map are destroyed here and the current map is cleared before the game is deleted.
    // The game would otherwise take them with it, and the map would be deleted twice.
    DestroyMapView();
    SetCurrentMap(nullptr);
    delete map;
    g_shell.game = nullptr;
    delete game;
    // Deleting null is harmless, so tests that never had settings need no check.
    delete g_shell.settings;
    g_shell.settings = nullptr;
    SetAppDesktop(nullptr);
    // The clock function and g_host are withdrawn before the host they depend on is destroyed.
    SetRealTimeClock(nullptr);
    g_host = nullptr;
    host.reset();
    DestroyCommandRegistry();
    classes.Clear();
    g_scRegistry = nullptr;
    delete g_constIni;
    g_constIni = savedIni;
    g_scriptRegistry = nullptr;
    GetLog()->Close();
    FileMountTableFree();
    FileHooksReset();
    ResetHandles();
  }

  // Replaces the running game; player 0 is local and plays.
  void UseGame(CZNBasicGame* g) {
    // Takes ownership of g, which must have players 0 and 1. Pointers obtained earlier from New,
    // NewBuilding or the old game's players are dead after this call. On the first call, from
    // SetUp, there are no objects and game is null, so nothing is deleted.
    input.ClearSelection(true);
    for (CZNScriptObj* o : objects) delete o;
    objects.clear();
    // Switched before the old game is deleted, so the shell never points at a destroyed one.
    g_shell.game = g;
    // The old game would take the map and the view with it.
    CZNMap* keptMap = GetCurrentMap();
    CZNView* keptView = g_view;
    SetCurrentMap(nullptr);
    g_view = nullptr;
    delete game;
    g_view = keptView;
    SetCurrentMap(keptMap);
    game = g;
    game->SetLocalPlayer(0);
    game->SetGameOver(false);
    game->GetPlayer(0)->status = kPlayerPlaying;
    game->GetPlayer(1)->status = kPlayerPlaying;
    // The controller still holds the deleted game's player until this line, so it must follow
    // every change of game.
    input.SetPlayer(game->GetPlayer(0));
  }

  // 120 x 40 (three 40-wide columns) and 180 x 40 button pictures of both
  // races, and a 1 x 1 picture a command may use.
  static void WritePicture(const std::string& path, int16_t w, int16_t h) {
    // Asserts in a helper return only from the helper: a failure marks the test failed, but
    // WriteContent carries on with the next file.
    CBitmap b;
    ASSERT_EQ(b.Create(w, h, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) b.SetPixel(x, y, x == 0 && y == 0 ? 0 : 0x3DEF);
    ASSERT_EQ(SaveBitmapFile(path.c_str(), &b, 1), nullptr);
  }

  void WriteContent() {
    // The comment opening each script is its signature, and it decides how a command behaves. A
    // method with a "point pt" parameter makes its command wait for a target; one with only "Obj
    // this" can be queued at once.
    dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
    dir.Write("s/move.vs", "// void, Obj this, point pt\n{ }\n");
    dir.Write("s/now.vs", "// void, Obj this\n{ }\n");
    // The three verifiers cover the possible answers: refusal with a reason gives a disabled
    // button with that text as help, silent refusal gives no button, and true gives a normal one.
    // Rest, Hide and Sing use one each and share hotkey x, so tests can see which of them a key
    // reaches.
    dir.Write("s/refuse.vs", "// bool, ObjList objs, str OUT reasonText\n{ reasonText = \"Too tired\"; return false; }\n");
    dir.Write("s/silent.vs", "// bool, ObjList objs, str OUT reasonText\n{ return false; }\n");
    dir.Write("s/allow.vs", "// bool, ObjList objs, str OUT reasonText\n{ return true; }\n");
    // Commands 0-9; "Halt" runs at once (its method is "void, Obj this").
    dir.Write("data/commands.xml",
              "<commands>"
              "<cmd name='Move' button='b40.bmp' rollover='Walk' key='m' help='topic_move'><src obj='Soldier'/></cmd>"
              "<cmd name='Guard' method='Move' button='b40.bmp' rollover='Guard' key='g'><src obj='Soldier'/></cmd>"
              "<cmd name='Charge' method='Move' button='b60.bmp' rollover='Charge' key='c'><src obj='Soldier'/></cmd>"
              "<cmd name='Rest' method='Move' button='b40.bmp' rollover='Rest' key='x' groupverifier='s/refuse.vs'><src obj='Soldier'/></cmd>"
              "<cmd name='Hide' method='Move' button='b40.bmp' rollover='Hide' key='x' groupverifier='s/silent.vs'><src obj='Soldier'/></cmd>"
              "<cmd name='Sing' method='Move' button='b40.bmp' rollover='Sing' key='x' groupverifier='s/allow.vs'><src obj='Soldier'/></cmd>"
              "<cmd name='Ctrl' method='Move' button='b40.bmp' rollover='Only with Ctrl' mod='yes'><src obj='Soldier'/></cmd>"
              "<cmd name='NoCtrl' method='Move' button='b40.bmp' rollover='Never with Ctrl' mod='no'><src obj='Soldier'/></cmd>"
              "<cmd name='Halt' method='halt' button='b40.bmp' rollover='Halt' key='h'><src obj='Soldier'/></cmd>"
              "<cmd name='Blank' method='Move' rollover='No picture'><src obj='Soldier'/></cmd>"
              "</commands>");
    // Every class gets the same three methods, so any command's method is found whichever class is
    // selected.
    const char* cls =
        "<method sig='idle' vs='s/idle.vs'/><method sig='Move' vs='s/move.vs'/><method sig='halt' vs='s/now.vs'/>";
    // Adds the methods and the closing tag, so callers pass only the opening "class" tag.
    auto write = [&](const char* file, const std::string& head) {
      dir.Write(std::string("classes/") + file, head + cls + "</class>");
    };
    write("soldier.sc.xml", "<class id='Soldier' cpp_class='CZNUnit'>");
    write("archer.sc.xml", "<class id='Archer' parent='Soldier' cpp_class='CZNUnit'>");
    write("hero.sc.xml", "<class id='Hero' cpp_class='CZNUnit'>");
    // Knight is a hero by descent only, and Cart likewise a wagon through Mule, so tests that
    // select them depend on the parent link.
    write("knight.sc.xml", "<class id='Knight' parent='Hero' cpp_class='CZNUnit'>");
    write("mule.sc.xml", "<class id='Mule' altid='Wagon' cpp_class='CZNWagon'>");
    write("cart.sc.xml", "<class id='Cart' parent='Mule' cpp_class='CZNWagon'>");
    write("house.sc.xml", "<class id='House' cpp_class='CZNScriptObj'>");
    // Names that GetBarClass looks up for the selection: for example none selected gives Empty, a
    // mixed one Multi. Without them in the registry it returns null.
    for (const char* bar : {"Empty", "Unit", "Multi", "Wagons", "WagonFood", "WagonGold"})
      write((std::string(bar) + ".sc.xml").c_str(), std::string("<class id='") + bar + "' cpp_class='CZNScriptObj'>");
    // Both folders get the same pictures under the same names, so a test can remove one race's
    // copy and tell which folder a button was loaded from.
    for (const char* folder : {"gameres/cmdbar/", "gameres/cmdbarRome/"}) {
      // Written first so that the folder exists when the bitmaps are saved into it.
      dir.Write(std::string(folder) + "keep", "");
      WritePicture(std::string(folder) + "b40.bmp", 120, 40);
      // Three columns of 60, so Charge is wider than the 40-wide buttons and row layout has to use
      // each button's own width.
      WritePicture(std::string(folder) + "b60.bmp", 180, 40);
    }
    // The layouts: the Gaul empty bar is 400 wide, the Roman one 300; the
    // command bars hold the cancel button of target mode.
    auto dialog = [](const std::string& root, int w, int h, const std::string& objects) {
      // The objects text continues the "Objects" section, so it must start with the "Name="
      // entries and only then open sections of its own. For the command bar this gives [cmdbar],
      // its size, [cmdbar Objects], "Cancel=" and then [Cancel].
      return "[" + root + "]\nType=Dialog\nRectWH=0, 0, " + std::to_string(w) + ", " + std::to_string(h) + "\n[" +
             root + " Objects]\n" + objects;
    };
    const std::string cancel =
        "Cancel=\n[Cancel]\nType=Button\nId=0x7003\nRectWH=0, 0, 30, 20\nImageType=AABBC\n";
    dir.Write("gameini/cmdbar/cmdbar.ini", dialog("cmdbar", 1024, 54, cancel));
    dir.Write("gameini/cmdbar/cmdbarrome.ini", dialog("cmdbarrome", 1024, 54, cancel));
    dir.Write("gameini/infobar/infobar_gaul.ini", dialog("infobar_gaul", 1024, 80, ""));
    dir.Write("gameini/infobar/infobar_rome.ini", dialog("infobar_rome", 1024, 80, ""));
    // Names and sections are gathered apart, because all nine names must stand in the list before
    // the first button section begins.
    std::string buttons;
    std::string sections;
    for (int i = 1; i <= 9; ++i) {
      const std::string name = "B" + std::to_string(i);
      buttons += name + "=\n";
      // Button i starts at i * 40 and is 36 wide, which leaves gaps of 4: B1 covers 40 to 75 and
      // B2 starts at 80. The ids run from 0x1001 to 0x1009.
      sections += "[" + name + "]\nType=Button\nId=0x100" + std::to_string(i) + "\nRectWH=" + std::to_string(i * 40) +
                  ", 4, 36, 36\nImageType=AABBC\n";
    }
    dir.Write("gameini/cmdbar/empty_gaul.ini", dialog("empty_gaul", 400, 54, buttons + sections));
    dir.Write("gameini/cmdbar/empty_rome.ini", dialog("empty_rome", 300, 54, buttons + sections));
  }

  std::string LogText() {
    // Closed so that everything written is in the file before it is read, then opened again for
    // the rest of the test. The check below is an EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    GetLog()->Close();
    const std::string text = dir.Read("test.log");
    EXPECT_EQ(GetLog()->Open("test.log"), nullptr);
    return text;
  }

  template <class T = CZNUnit>
  T* New(const char* cls, int32_t player, int32_t x, int32_t y = 500) {
    // The fixture owns the object, so tests must not delete it. T needs a constructor taking the
    // script class.
    auto* o = new T(classes.FindClass(cls));
    o->AddFlags(kMapObjUnit);
    o->SetPlayer(player);
    o->SetPos(TPoint{x, y}, false, false);
    objects.push_back(o);
    return o;
  }
  CZNScriptObj* NewBuilding(const char* cls, int32_t player, int32_t x) {
    auto* o = new CZNScriptObj(classes.FindClass(cls));
    // The flag is what sets this apart from New: the object counts as a building, not as a unit.
    o->AddFlags(kMapObjBuilding);
    o->SetPlayer(player);
    o->SetPos(TPoint{x, 500}, false, false);
    objects.push_back(o);
    return o;
  }
  void SelectAll(std::initializer_list<CZNScriptObj*> list) {
    // Adds to the current selection instead of replacing it; a test that wants only these objects
    // calls ClearSelection first. The update follows once, after all handles are in, and also runs
    // for an empty list.
    for (CZNScriptObj* o : list) input.primary.Add(o->handle);
    input.UpdateSelection(true);
  }
  int32_t Id(const char* command) const { return g_cmdRegistry->FindCommandId(command); }
  // Null both when nothing is pending and when the pending command is of another type.
  CZNCmdUI* Pending() const { return dynamic_cast<CZNCmdUI*>(input.GetPendingCommand()); }
  std::vector<CZNCmdBase*> Queued() {
    // The vector is a snapshot of list 0; the commands themselves stay in the game's queue.
    const auto& q = game->GetPump().GetLocalQueues().lists[0];
    return std::vector<CZNCmdBase*>(q.begin(), q.end());
  }
  std::string QueuedNames() {
    std::string out;
    // Class names in queue order with single spaces between, so one string comparison checks both
    // the commands and their order.
    for (CZNCmdBase* c : Queued()) out += std::string(out.empty() ? "" : " ") + c->GetClassName();
    return out;
  }
  // A null window is neither visible nor disabled, so a false result alone does not prove that the
  // window exists. Only the window's own style bit is tested, not its parents'.
  static bool Visible(CWindow* w) { return w && (w->GetStyle() & kUiVisible); }
  static bool Disabled(CWindow* w) { return w && (w->GetStyle() & kUiDisabled); }

  TempDir dir;
  ScopedChdir cd;
  CompiledScriptRegistry scripts;
  CZNSCRegistry classes;
  CHashIni* savedIni = nullptr;
  std::unique_ptr<CUIHeadlessHost> host;
  // Null until the first UseGame, which relies on that when it deletes the previous game.
  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
  // A member, so it outlives the game, map and host that TearDown deletes, which is why TearDown
  // detaches it from the queue and the bars by hand.
  UserInput input;
  std::vector<CZNScriptObj*> objects;
};

}  // namespace bars_test
