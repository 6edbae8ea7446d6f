// Orders: ResolveDefaultCommand for a class whose Move has a verify script
// (goal: at least 100000 calls a second), and a 100-unit default order
// subdivided, resolved per class and dispatched (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/group_dispatch.h"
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

// A game folder with two commands and one unit class; the game, a map and
// the registries around it for the benchmark's lifetime.
struct World {
  explicit World(const fs::path& d) : dir(d), previous(fs::current_path()) {
    fs::remove_all(dir);
    Write(dir, "s/idle.vs", "// void, Obj this\n{ }\n");
    Write(dir, "s/move.vs", "// void, Obj this, point pt\n{ }\n");
    Write(dir, "s/near.vs", "// bool, Obj this, point pt\n{ return pt.x < 100000; }\n");
    Write(dir, "s/attack.vs", "// void, Obj this, Obj other\n{ }\n");
    Write(dir, "data/commands.xml", "<commands><cmd name='Move' offset='1'/><cmd name='Attack'/></commands>");
    Write(dir, "classes/unit.sc.xml",
          "<class id='Unit' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
          "<method sig='Move' vs='s/move.vs' verify='s/near.vs'/><method sig='Attack' vs='s/attack.vs'/>"
          "<defaultcmd><cmd name='Attack' target='Unit'/><cmd name='Move' target=''/></defaultcmd></class>");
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
    g_constIni->SetInt("GamePlay", "SubdivDelta", 300);
    CreateCommandRegistry("data/commands.xml");
    g_scRegistry = &classes;
    classes.LoadAll("classes");
    g_cmdRegistry->Resolve(&classes);
    game = new CZNGameSingle();
    g_shell.game = game;
    map = new CZNMap(8192, 8192);
    SetCurrentMap(map);
  }
  ~World() {
    delete map;
    SetCurrentMap(nullptr);
    g_shell.game = nullptr;
    delete game;
    DestroyCommandRegistry();
    classes.Clear();
    g_scRegistry = nullptr;
    delete g_constIni;
    g_constIni = nullptr;
    g_scriptRegistry = nullptr;
    FileMountTableFree();
    fs::current_path(previous);
    fs::remove_all(dir);
  }
  CZNScriptObj* Unit(int32_t x, int32_t y) {
    auto* o = new CZNScriptObj(classes.FindClass("Unit"));
    o->AddFlags(kMapObjUnit);
    o->SetPlayer(0);
    o->Init();
    o->SetPos(TPoint{x, y}, false, false);
    return o;
  }

  fs::path dir, previous;
  CompiledScriptRegistry scripts;
  CZNSCRegistry classes;
  CZNGameSingle* game = nullptr;
  CZNMap* map = nullptr;
};

void BM_ResolveDefaultCommand(benchmark::State& state) {
  World world(fs::temp_directory_path() / "dm_orders_bench_resolve");
  CZNScriptObj* unit = world.Unit(1000, 1000);
  for (auto _ : state) {
    const TUDefaultCmd found = g_cmdRegistry->ResolveDefaultCommand(unit, nullptr, TPoint{2000, 2000}, false);
    benchmark::DoNotOptimize(found.info);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveDefaultCommand);

void BM_DispatchHundredUnits(benchmark::State& state) {
  World world(fs::temp_directory_path() / "dm_orders_bench_dispatch");
  std::vector<uint16_t> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(world.Unit(1000 + 40 * (i % 10), 1000 + 40 * (i / 10))->handle);
  for (auto _ : state) ExecuteGroupCommand(handles, TPoint{4000, 4000}, 0xFFFF, 1, 0, 0);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_DispatchHundredUnits)->Unit(benchmark::kMicrosecond);

}  // namespace
