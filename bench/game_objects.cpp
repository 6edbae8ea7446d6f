// Scripted objects at scale: 2000 objects each running "idle" and three
// behaviour scripts that sleep 100 ms (goal: at least 10 game seconds per
// real second), and objects moving between two slot cells (goal: a million
// moves a second), once between otherwise empty cells and once between
// cells that hold 1000 other objects each.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_game_support.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"

namespace {

// The world of one benchmark: game, map, scripts and classes in a temporary
// game folder.
struct World : bench::BenchGame {
  World() : BenchGame("dm_game_objects_bench") {
    Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(1000); } }\n");
    Write("s/beh.vs", "// void, Obj this\n{ while (true) { Sleep(100); } }\n");
    Write("classes/busy.sc.xml",
          "<class id='Busy' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
          "<behavior script='s/beh.vs'/><behavior script='s/beh.vs'/><behavior script='s/beh.vs'/>"
          "<properties maxhealth='10' sight='0' desync_hash='1'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    Start(routines, 1, 8192);
  }
};

// Items: game milliseconds run.
void BM_IdleAndBehaviourScripts(benchmark::State& state) {
  World world;
  if (world.error) {
    state.SkipWithError(world.error);
    return;
  }
  for (int i = 0; i < 2000; ++i) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance("Busy", &o);
    auto* so = KindOf<CZNScriptObj>(o);
    so->SetPlayer(i % 8);
    so->SetPos(TPoint{(i * 37) % 8000 + 10, (i * 53) % 8000 + 10}, true, true);
  }
  ThreadManager* sync = world.game->GetSyncThreadManager();
  uint32_t t = sync->GetCurrentTime();
  for (auto _ : state) {
    t += 1000;
    sync->RunUntil(t);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  state.counters["game_s_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleAndBehaviourScripts)->Unit(benchmark::kMillisecond)->UseRealTime();

// Items: moves. Arg: other objects standing in each of the two cells.
void BM_MovesBetweenTwoCells(benchmark::State& state) {
  World world;
  if (world.error) {
    state.SkipWithError(world.error);
    return;
  }
  CZNScriptClass* c = g_scRegistry->FindClass("Busy");
  std::vector<CZNMapObj*> movers, others;
  for (int i = 0; i < 200; ++i) {
    movers.push_back(new CZNMapObj(c, true, true, nullptr));
    movers.back()->SetPos(TPoint{100, 100 + i}, true, true);
  }
  for (int64_t i = 0; i < state.range(0) * 2; ++i) {
    others.push_back(new CZNMapObj(c, true, true, nullptr));
    others.back()->SetPos(TPoint{i % 2 ? 300 : 100, 50}, true, true);
  }
  bool right = false;
  for (auto _ : state) {
    right = !right;
    const int32_t x = right ? 300 : 100;
    for (CZNMapObj* o : movers) o->SetPos(TPoint{x, o->y}, true, true);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(movers.size()));
  for (CZNMapObj* o : movers) delete o;
  for (CZNMapObj* o : others) delete o;
}
BENCHMARK(BM_MovesBetweenTwoCells)->Arg(0)->Arg(1000);

}  // namespace
