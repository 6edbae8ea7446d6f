// The AI runners: a decision script run to completion from native code, with
// its result read through a temporary handle (goal: 100,000 calls a second).
// The anchor is the same script run by the registry without the result
// handle and the path resolution, in the same run.
#include <benchmark/benchmark.h>

#include "ai/ai_profiles.h"
#include "ai/ai_runners.h"
#include "ai/ai_script_table.h"
#include "bench_game_support.h"
#include "game/scriptapi/object_types.h"
#include "script/compiled_script_registry.h"

namespace {

class World {
 public:
  World() {
    base.Write("data/ai/ai.ini",
               "[Scripts]\nGetGAIKAStrat.vs=int, GAIKA g, int idPlayer\n"
               "CheckMAIKA.vs=int, int idPlayer, int src, int dst, int maika\n");
    base.Write("data/ai/GetGAIKAStrat.vs", "{ if (g > idPlayer) return g - idPlayer; return 3; }\n");
    base.Write("classes/none.txt", "no classes: the runners need none\n");
    base.Write("data/ai/CheckMAIKA.vs", "{ if (maika == src || maika == dst) return 1; return 0; }\n");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterAIScriptFunctions};
    base.Start(routines, 2, 4096);
    if (!base.error) CompileAIScriptsOfIni(nullptr);
  }
  bench::BenchGame base{"dm_ai_runners_bench"};
};

// Items: runner calls.
void BM_RunnerCalls(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  uint32_t sum = 0;
  uint16_t zone = 1;
  for (auto _ : state) {
    sum += AIGetGAIKAStrat(zone, 1);
    zone = static_cast<uint16_t>(zone % 50 + 1);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RunnerCalls);

// Items: runner calls with four arguments.
void BM_CheckMAIKACalls(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  int32_t sum = 0;
  for (auto _ : state) sum += AICheckMAIKA(1, 2, 3, static_cast<uint16_t>(sum & 7));
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CheckMAIKACalls);

// The anchor: the registry runs the script to completion, its result
// through a reference to a plain stack value of a never-run interpreter is
// left out (the result is not read).
void BM_PlainRunAnchor(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  g_scriptRegistry->CompileAndRegisterScript("bench/plain.vs", "{ if (g > p) Sleep(0); }", "void, int g, int p",
                                             false);
  int32_t zone = 1;
  for (auto _ : state) {
    g_scriptRegistry->RunScriptVarargs("bench/plain.vs", {ScriptArg::Int(zone), ScriptArg::Int(2)});
    zone = zone % 50 + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainRunAnchor);

}  // namespace
