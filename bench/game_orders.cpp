// Orders: ResolveDefaultCommand for a class whose Move has a verify script
// (goal: at least 100000 calls a second), and a 100-unit default order
// subdivided, resolved per class and dispatched (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_game_support.h"
#include "foundation/hash_ini.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/group_dispatch.h"

namespace {

// A game folder with two commands and one unit class; the game, a map and
// the registries around it for the benchmark's lifetime.
struct World : bench::BenchOrdersGame {
  explicit World(const char* folder) : BenchOrdersGame(folder) {
    Write("data/commands.xml", "<commands><cmd name='Move' offset='1'/><cmd name='Attack'/></commands>");
    Write("classes/unit.sc.xml",
          "<class id='Unit' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
          "<method sig='Move' vs='s/move.vs' verify='s/near.vs'/><method sig='Attack' vs='s/attack.vs'/>"
          "<defaultcmd><cmd name='Attack' target='Unit'/><cmd name='Move' target=''/></defaultcmd></class>");
    Start(8192);
    g_constIni->SetInt("GamePlay", "SubdivDelta", 300);
  }
  CZNScriptObj* Unit(int32_t x, int32_t y) { return BenchOrdersGame::Unit("Unit", x, y); }
};

void BM_ResolveDefaultCommand(benchmark::State& state) {
  World world("dm_orders_bench_resolve");
  CZNScriptObj* unit = world.Unit(1000, 1000);
  for (auto _ : state) {
    const TUDefaultCmd found = g_cmdRegistry->ResolveDefaultCommand(unit, nullptr, TPoint{2000, 2000}, false);
    benchmark::DoNotOptimize(found.info);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveDefaultCommand);

void BM_DispatchHundredUnits(benchmark::State& state) {
  World world("dm_orders_bench_dispatch");
  std::vector<uint16_t> handles;
  for (int i = 0; i < 100; ++i) handles.push_back(world.Unit(1000 + 40 * (i % 10), 1000 + 40 * (i / 10))->handle);
  for (auto _ : state) ExecuteGroupCommand(handles, TPoint{4000, 4000}, 0xFFFF, 1, 0, 0);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_DispatchHundredUnits)->Unit(benchmark::kMicrosecond);

}  // namespace
