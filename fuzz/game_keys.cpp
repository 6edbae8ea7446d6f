// Fuzz entry point: key sequences on a small game with its screen. A world
// is made once: a headless 1024 x 768 desktop whose clock is the game's real
// time, a single-player game with player 0 playing, its three bars built
// from layouts in memory, and five units of player 0 (one a hero) and one of
// player 1, in control groups 1 and 2. Each input is a sequence of 3-byte
// events: a key code, a flag byte (bit 0 release, bit 1 Ctrl held, bit 2
// Shift held, bit 3 the clock moves 300 ms first) and a selection byte
// (bit 7 set: first select the units its low bits name). Every event goes
// to UserInput::HandleInputEvent; afterwards the selections hold only live
// handles and every command button belongs to the bar's capacity. The
// orders the keys queue are dropped between inputs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/gameplay/player.h"
#include "game/hud/cmd_interface.h"
#include "game/hud/user_input.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/unit.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_time.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "mem_files.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "ui/headless_host.h"

namespace {

CUIHeadlessHost* g_host = nullptr;
uint32_t HostClock() { return g_host ? g_host->Now() : 0; }

std::string Dialog(const std::string& root, int w, int h, const std::string& objects) {
  return "[" + root + "]\nType=Dialog\nRectWH=0, 0, " + std::to_string(w) + ", " + std::to_string(h) + "\n[" + root +
         " Objects]\n" + objects;
}

struct World {
  World() {
    GetLog()->SetErrorsEnabled(false);
    fuzz::MemFiles* files = fuzz::MountMemFiles();
    files->Put("s/idle.vs", "// void, Obj this\n{ }\n");
    files->Put("s/move.vs", "// void, Obj this, point pt\n{ }\n");
    files->Put("data/commands.xml",
               "<commands>"
               "<cmd name='Move' button='b.bmp' key='m'><src obj='Soldier'/></cmd>"
               "<cmd name='Stop' method='idle' button='b.bmp' key='s'><src obj='Soldier'/></cmd>"
               "<cmd name='Ctrl' method='Move' button='b.bmp' key='c' mod='yes'><src obj='Soldier'/></cmd>"
               "</commands>");
    files->Put("classes/soldier.sc.xml",
               "<class id='Soldier' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
               "<method sig='Move' vs='s/move.vs'/></class>");
    files->Put("classes/hero.sc.xml", "<class id='Hero' parent='Soldier' cpp_class='CZNUnit'/>");
    for (const char* bar : {"Empty", "Unit", "Multi"})
      files->Put((std::string("classes/") + bar + ".sc.xml").c_str(),
                 std::string("<class id='") + bar + "' parent='Soldier' cpp_class='CZNUnit'/>");
    const std::string cancel = "Cancel=\n[Cancel]\nType=Button\nId=0x7003\nRectWH=0, 0, 30, 20\nImageType=AABBC\n";
    files->Put("gameini/cmdbar/cmdbar.ini", Dialog("cmdbar", 1024, 54, cancel));
    files->Put("gameini/infobar/infobar_gaul.ini", Dialog("infobar_gaul", 1024, 80, ""));
    files->Put("gameini/cmdbar/empty_gaul.ini",
               Dialog("empty_gaul", 400, 54, "Menu=\n[Menu]\nType=Button\nId=0x1001\nRectWH=4, 4, 40, 40\nImageType=AABBC\n"));
    CBitmap picture;
    picture.Create(120, 40, PIXEL_TYPE_555, nullptr, 1, 0);
    SaveBitmapFile("gameres/cmdbar/b.bmp", &picture, 1);
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    InitScriptHost(routines, 1, nullptr);
    ParseRunnerSignatures();
    ParseCommandSignatures();
    g_scriptRegistry = &scripts;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("UIBars", "UIRefreshTime", 200);
    g_constIni->SetInt("UIBars", "CmdBarMaxButtons", 2);
    CreateCommandRegistry("data/commands.xml");
    g_scRegistry = &classes;
    classes.LoadAll("classes");
    g_cmdRegistry->Resolve(&classes);
    host = std::make_unique<CUIHeadlessHost>(1024, 768, 1000);
    g_host = host.get();
    SetRealTimeClock(HostClock);
    SetAppDesktop(host->Desktop());
    map = new CZNMap(8192, 8192);
    SetCurrentMap(map);
    new CZNView();
    g_view->SetScrollBoundsFromRect(map->rect);
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    game = new CZNGameSingle();
    g_shell.game = game;
    game->SetLocalPlayer(0);
    game->SetGameOver(false);
    game->GetPlayer(0)->status = kPlayerPlaying;
    game->GetPlayer(1)->status = kPlayerPlaying;
    SetUserInput(&input);
    input.SetMessageQueue(host->Queue());
    input.SetPlayer(game->GetPlayer(0));
    input.LoadCommandBars();
    const int32_t levels[6] = {1, 2, 2, 3, 1, 1};
    for (int32_t i = 0; i < 6; ++i) {
      auto* u = new CZNUnit(classes.FindClass(i == 4 ? "Hero" : "Soldier"));
      u->AddFlags(kMapObjUnit | (i == 4 ? kMapObjHero : 0));
      u->SetPlayer(i == 5 ? 1 : 0);
      u->SetPos(TPoint{600 + i * 900, 600 + i * 700}, false, false);
      u->health = 10 + i * 15;
      u->maxhealth = i == 3 ? 0 : 100;
      u->level = levels[i];
      units.push_back(u);
      if (i < 5) game->GetPlayer(0)->groups[i < 3 ? 1 : 2].Add(u->handle);
    }
  }

  void Run(const uint8_t* data, size_t size) {
    if (size > 3 * 64) size = 3 * 64;
    for (size_t at = 0; at + 3 <= size; at += 3) {
      const uint32_t key = data[at], flags = data[at + 1], pick = data[at + 2];
      if (pick & 0x80) {
        input.ClearSelection(true);
        for (size_t i = 0; i < units.size(); ++i)
          if (pick & (1u << i)) input.primary.Add(units[i]->handle);
        input.UpdateSelection(true);
      }
      host->Hold(17, flags & 2);
      host->Hold(16, flags & 4);
      if (flags & 8) host->Advance(300);
      input.HandleInputEvent(flags & 1 ? 0x202 : 0x201, key, 0);
      host->Flush();
    }
    Check();
    Reset();
  }

  void Check() {
    for (const CZNSelection* s : {&input.primary, &input.secondary, &input.current, &input.committed})
      for (uint16_t h : s->handles)
        if (!GetObjectByHandle(h)) __builtin_trap();
    CZNCmdInterface* bar = input.GetCommandBar();
    if (!bar || bar->GetButtonCount() > bar->GetCapacity()) __builtin_trap();
  }

  // The next input starts from the same state: no order, no selection,
  // no menu, no held key; the queued commands are dropped.
  void Reset() {
    host->Hold(16, false);
    host->Hold(17, false);
    input.SetPendingCommand(nullptr);
    input.ClearSelection(true);
    if (input.IsGameMenuOpen()) input.PostHideGameMenu();
    if (UserInput::IsMenuToggleSwallowed()) input.ToggleGameMenu();
    host->Advance(5);
    const_cast<NetTick&>(game->GetPump().GetLocalQueues()).DeleteCommands();
    g_shell.requests = ShellRequests();
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  }

  CompiledScriptRegistry scripts;
  CZNSCRegistry classes;
  std::unique_ptr<CUIHeadlessHost> host;
  CZNMap* map = nullptr;
  CZNGameSingle* game = nullptr;
  UserInput input;
  std::vector<CZNUnit*> units;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  world->Run(data, size);
  return 0;
}
