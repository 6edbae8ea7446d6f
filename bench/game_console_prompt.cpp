// A typed console line: Prompt of "clock" compiles the line "clock();" and
// runs it to completion (goal: under 200 us a line). The anchor is Prompt of
// an empty block, which compiles and runs nothing, so the difference is the
// command's own share.
#include <benchmark/benchmark.h>

#include "bench_game_support.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/basic_game.h"

namespace {

class ConsoleGame {
 public:
  ConsoleGame() {
    base.Write("s/idle.vs", "// void, Obj this\n{ }\n");
    base.Write("classes/soldier.sc.xml", "<class id='Soldier' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterDebugCommands};
    base.Start(routines, 2, 4096);
  }
  bench::BenchGame base{"dm_console_prompt_bench"};
};

void RunPrompt(benchmark::State& state, const char* line) {
  ConsoleGame world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  for (auto _ : state) {
    const char* err = world.base.game->Prompt(line);
    benchmark::DoNotOptimize(err);
    if (err) {
      state.SkipWithError(err);
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Items: typed lines.
void BM_PromptClock(benchmark::State& state) { RunPrompt(state, "clock"); }
void BM_PromptEmptyBlock(benchmark::State& state) { RunPrompt(state, "{ }"); }

BENCHMARK(BM_PromptClock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PromptEmptyBlock)->Unit(benchmark::kMicrosecond);

}  // namespace
