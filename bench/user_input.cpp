// The input controller: one step of a selection box dragged over 500 units
// in view (goal: under 0.5 ms), and one hover refresh with 100 selected
// units of 4 classes whose default Move has a verify script (goal: under
// 0.2 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/player.h"
#include "game/hud/user_input.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/view/entity.h"
#include "game/view/view.h"
#include "os/file.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& root, const std::string& rel, const std::string& text) {
  const fs::path path = root / rel;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

const char* const kClasses[4] = {"U0", "U1", "U2", "U3"};

// A folder with the Move and Attack commands and four unit classes whose
// Move is verified by a script; a game with a map, a view over its top-left
// corner and a controller of player 0.
struct World {
  explicit World(const fs::path& d) : dir(d), previous(fs::current_path()) {
    fs::remove_all(dir);
    Write(dir, "s/idle.vs", "// void, Obj this\n{ }\n");
    Write(dir, "s/move.vs", "// void, Obj this, point pt\n{ }\n");
    Write(dir, "s/near.vs", "// bool, Obj this, point pt\n{ return pt.x < 100000; }\n");
    Write(dir, "s/attack.vs", "// void, Obj this, Obj other\n{ }\n");
    Write(dir, "data/commands.xml",
          "<commands><cmd name='Move' cursor='move'><cmdtext target='' text='Move here'/></cmd>"
          "<cmd name='Attack'/></commands>");
    for (const char* id : kClasses)
      Write(dir, std::string("classes/") + id + ".sc.xml",
            std::string("<class id='") + id +
                "' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
                "<method sig='Move' vs='s/move.vs' verify='s/near.vs'/><method sig='Attack' vs='s/attack.vs'/>"
                "<defaultcmd><cmd name='Attack' target='U0'/><cmd name='Move' target=''/></defaultcmd>"
                "<properties radius='16'/></class>");
    fs::current_path(dir);
    os::ForgetPathCache();
    FileMountTableInit(4);
    MountWin32FileService();
    GetLog()->SetErrorsEnabled(false);
    ResetHandles();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    InitScriptHost(routines, 1, nullptr);
    ParseRunnerSignatures();
    ParseCommandSignatures();
    g_scriptRegistry = &scripts;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    CreateCommandRegistry("data/commands.xml");
    g_scRegistry = &classes;
    classes.LoadAll("classes");
    g_cmdRegistry->Resolve(&classes);
    body.bounds = TRect{-8, -60, 7, 0};
    for (const char* id : kClasses) classes.FindClass(id)->SetEntity(&body);
    game = new CZNGameSingle();
    g_shell.game = game;
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    new CZNView();
    g_view->SetScrollBoundsFromRect(map->rect);
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    game->GetPlayer(0)->status = kPlayerPlaying;
    input.SetPlayer(game->GetPlayer(0));
  }
  ~World() {
    input.ClearSelection(true);
    for (CZNScriptObj* o : units) delete o;
    DestroyMapView();
    delete map;
    SetCurrentMap(nullptr);
    g_shell.game = nullptr;
    delete game;
    DestroyCommandRegistry();
    for (const char* id : kClasses) classes.FindClass(id)->ResetEntity();
    classes.Clear();
    g_scRegistry = nullptr;
    delete g_constIni;
    g_constIni = nullptr;
    g_scriptRegistry = nullptr;
    FileMountTableFree();
    fs::current_path(previous);
    fs::remove_all(dir);
  }
  // Units on a grid over the viewport (map y up to 1000 is screen y 707).
  void Units(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      auto* o = new CZNScriptObj(classes.FindClass(kClasses[i % 4]));
      o->AddFlags(kMapObjUnit);
      o->SetPlayer(0);
      o->Init();
      o->SetPos(TPoint{40 + 40 * (i % 24), 40 + 40 * (i / 24)}, false, false);
      units.push_back(o);
    }
  }

  fs::path dir, previous;
  CompiledScriptRegistry scripts;
  CZNSCRegistry classes;
  CZNEntity body;
  CZNGameSingle* game = nullptr;
  CZNMap* map = nullptr;
  UserInput input;
  std::vector<CZNScriptObj*> units;
};

// The box is pressed at the top-left and moved to either of two corners
// that both cover all 500 units: every step collects and marks them anew.
void BM_BoxDragStepOver500Units(benchmark::State& state) {
  World world(fs::temp_directory_path() / "dm_input_bench_box");
  world.Units(500);
  world.input.OnMapMouseEvent(kInputEnter, 1, 1, 0, false, false);
  world.input.OnMapMouseEvent(kInputLDown, 1, 1, 0, false, false);
  int32_t step = 0;
  for (auto _ : state) {
    const int32_t x = (step++ & 1) ? 1000 : 1010;
    world.input.OnMapMouseEvent(kInputMove, x, 760, 0, false, false);
  }
  if (world.input.secondary.Count() != 500) state.SkipWithError("the box did not take the 500 units");
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_BoxDragStepOver500Units)->Unit(benchmark::kMicrosecond);

void BM_HoverRefreshHundredSelected(benchmark::State& state) {
  World world(fs::temp_directory_path() / "dm_input_bench_hover");
  world.Units(100);
  for (CZNScriptObj* o : world.units) world.input.primary.Add(o->handle);
  world.input.UpdateSelection(true);
  world.input.OnMapMouseEvent(kInputEnter, 500, 600, 0, false, false);
  world.input.OnMapMouseEvent(kInputMove, 500, 600, 0, false, false);
  for (auto _ : state) world.input.OnMapMouseEvent(kInputHoverRefresh, 0, 0, 0, false, false);
  if (world.input.current.Count() != 100 || world.input.current.classes.size() != 4)
    state.SkipWithError("the selection is not 100 units of 4 classes");
  else if (std::string(world.input.GetHint()) != "Move here")
    state.SkipWithError("the hover found no verified Move");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HoverRefreshHundredSelected)->Unit(benchmark::kMicrosecond);

}  // namespace
