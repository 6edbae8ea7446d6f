// Units at scale: Unit::BestTargetForPos in a battle of 300 against 300
// (goal: at least 50,000 searches a second), and 500 units walking straight
// paths one step per walk animation on the game's own clock (goal: at least
// 500,000 steps a second for the stepping itself; the exploration each move
// paints is measured beside it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/entity.h"
#include "os/file.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "script/script_stack.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& dir, const std::string& name, const std::string& text) {
  fs::create_directories((dir / name).parent_path());
  std::ofstream(dir / name, std::ios::binary) << text;
}

// Game, map and a soldier class ("Soldier": a unit whose entity walks 64
// units in 500 ms) in a temporary game folder.
class World {
 public:
  World() : m_dir(fs::temp_directory_path() / "dm_units_bench") {
    fs::remove_all(m_dir);
    Write(m_dir, "s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    Write(m_dir, "classes/soldier.sc.xml",
          "<class id='Soldier' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
          "<properties maxhealth='50' sight='600' range='40' radius='16' speed='128' target_factor='0'"
          " damage_type='slash' feeds='0'/></class>");
    m_previous = fs::current_path();
    fs::current_path(m_dir);
    os::ForgetPathCache();
    FileMountTableInit(4);
    MountWin32FileService();
    GetLog()->SetErrorsEnabled(false);
    ResetHandles();
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    InitScriptHost(routines, 2, nullptr);
    ParseRunnerSignatures();
    g_scriptRegistry = new CompiledScriptRegistry();
    RegisterPersistentClasses();
    RegisterMapObjectClasses();
    game = new CZNBasicGame();
    g_shell.game = game;
    map = new CZNMap(8192, 8192);
    SetCurrentMap(map);
    g_scRegistry = new CZNSCRegistry();
    error = g_scRegistry->LoadAll("classes");
    if (!error) {
      auto* walk = new CZNAnim();
      walk->duration = 500;
      walk->actionTime = 250;
      walk->step = 64;
      m_entity.anims[0] = walk;
      m_entity.animCount = 1;
      g_scRegistry->FindClass("Soldier")->SetEntity(&m_entity);
    }
  }
  ~World() {
    for (CZNUnit* u : units) u->Delete();
    game->GetSyncThreadManager()->RunUntil(game->GetSyncThreadManager()->GetCurrentTime() + 10);
    SetCurrentMap(nullptr);
    delete map;
    delete g_scRegistry;
    g_scRegistry = nullptr;
    g_shell.game = nullptr;
    delete game;
    delete g_scriptRegistry;
    g_scriptRegistry = nullptr;
    ClearNativeClassFactories();
    DestroyClassRegistry();
    FreeScriptHost();
    FileMountTableFree();
    fs::current_path(m_previous);
    fs::remove_all(m_dir);
  }
  CZNUnit* Soldier(int32_t player, TPoint at) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance("Soldier", &o);
    auto* u = KindOf<CZNUnit>(o);
    u->SetPlayer(player);
    u->SetPos(at, true, true);
    units.push_back(u);
    return u;
  }

  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
  const char* error = nullptr;
  std::vector<CZNUnit*> units;

 private:
  CZNEntity m_entity;
  fs::path m_dir;
  fs::path m_previous;
};

// Items: searches. Two armies of 300 in interleaved rows, 48 units apart.
void BM_BestTargetForPos(benchmark::State& state) {
  World world;
  if (world.error) {
    state.SkipWithError(world.error);
    return;
  }
  for (int32_t i = 0; i < 600; ++i)
    world.Soldier(i % 2, TPoint{2000 + (i % 30) * 48, 2000 + (i / 30) * 48});
  uint8_t bytes[64];
  ScriptStack stack;
  stack.base = stack.sp = bytes;
  stack.end = bytes + sizeof bytes;
  size_t next = 0, found = 0;
  for (auto _ : state) {
    CZNUnit* u = world.units[next];
    next = (next + 1) % world.units.size();
    stack.PushRef(ScriptRef{u->handle, 0});
    unit_natives::BestTargetForPos(&stack, nullptr);
    found += stack.PopRef().handle != kScriptNullHandle;
  }
  if (found == 0) state.SkipWithError("no search found a target");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BestTargetForPos);

// Items: walk steps. 500 units, each sent 1280 units east along a straight
// path of 64-unit steps; one iteration walks them all to the end. Arg: the
// units' sight (0: stepping alone; 600: each step also explores the circle
// of sight around the unit, as every move of a scripted object does).
void BM_StraightPathSteps(benchmark::State& state) {
  World world;
  if (world.error) {
    state.SkipWithError(world.error);
    return;
  }
  std::vector<TPoint> starts;
  for (int32_t i = 0; i < 500; ++i) {
    starts.push_back(TPoint{500 + (i % 20) * 40, 500 + (i / 20) * 250});
    world.Soldier(i % 8, starts.back())->sight = static_cast<int32_t>(state.range(0));
  }
  ThreadManager* sync = world.game->GetSyncThreadManager();
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < world.units.size(); ++i) {
      CZNUnit* u = world.units[i];
      u->StopAnim();
      u->SetPos(starts[i], true, true);
      auto* path = new CZNSPath(64);
      path->points = {u->GetPos(), TPoint{u->x + 1280, u->y}};
      path->ComputeLength();
      path->success = kRouteReached;
      u->SetPath(path);
      u->SetActionValue(kActionMoving);
      u->ScheduleAnimThread(1);
    }
    state.ResumeTiming();
    sync->RunUntil(sync->GetCurrentTime() + 21 * 501 + 10);
    steps += 20 * static_cast<int64_t>(world.units.size());
  }
  for (CZNUnit* u : world.units)
    if (u->GetPath()) state.SkipWithError("a unit did not reach its path's end");
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_StraightPathSteps)->Arg(0)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
