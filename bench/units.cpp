// Units at scale: Unit::BestTargetForPos in a battle of 300 against 300
// (goal: at least 50,000 searches a second), and 500 units walking straight
// paths one step per walk animation on the game's own clock (goal: at least
// 500,000 steps a second for the stepping itself; the exploration each move
// paints is measured beside it).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_game_support.h"
#include "game/movement/path.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/entity.h"
#include "persist/object_handles.h"
#include "script/script_stack.h"

namespace {

// Game, map and a soldier class ("Soldier": a unit whose entity walks 64
// units in 500 ms) in a temporary game folder.
class World {
 public:
  World() {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/soldier.sc.xml",
               "<class id='Soldier' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='50' sight='600' range='40' radius='16' speed='128' target_factor='0'"
               " damage_type='slash' feeds='0'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    base.Start(routines, 2, 8192);
    if (!base.error) {
      auto* walk = new CZNAnim();
      walk->duration = 500;
      walk->actionTime = 250;
      walk->step = 64;
      entity.anims[0] = walk;
      entity.animCount = 1;
      g_scRegistry->FindClass("Soldier")->SetEntity(&entity);
    }
  }
  ~World() {
    for (CZNUnit* u : units) u->Delete();
    base.game->GetSyncThreadManager()->RunUntil(base.game->GetSyncThreadManager()->GetCurrentTime() + 10);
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

  CZNEntity entity;  // declared first: it outlives the game, whose class draws with it
  bench::BenchGame base{"dm_units_bench"};
  std::vector<CZNUnit*> units;
};

// Items: searches. Two armies of 300 in interleaved rows, 48 units apart.
void BM_BestTargetForPos(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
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
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  std::vector<TPoint> starts;
  for (int32_t i = 0; i < 500; ++i) {
    starts.push_back(TPoint{500 + (i % 20) * 40, 500 + (i / 20) * 250});
    world.Soldier(i % 8, starts.back())->sight = static_cast<int32_t>(state.range(0));
  }
  ThreadManager* sync = world.base.game->GetSyncThreadManager();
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
