// The power score of a player on the bundled skirmish with 2000 soldiers on
// the map (1000 a side, summoned on the open ground of m1 south-west of the
// lake, 40 units apart): one iteration rates player 0 (the slot cells of
// the map, every settlement and every garrison). The set-up is not timed.
// Goal: under 1 ms per player.
#include <benchmark/benchmark.h>

#include "bench_game_support.h"
#include "game/gameplay/player_stats.h"
#include "game/gameplay/scores.h"

namespace {

void BM_ComputePowerScore(benchmark::State& state) {
  bench::Skirmish s;
  const char* error = s.Start(DM_BENCH_GAME_DIR);
  if (!error && !s.SummonArmies(1000, 40, TPoint{400, 4300}, TPoint{400, 4300 + 1000 + 400})) error = "SUMMON";
  if (error) {
    state.SkipWithError(error);
    return;
  }
  int32_t power = 0;
  for (auto _ : state) {
    power = GetPlayerStatsRecord(0).ComputePowerScore();
    benchmark::DoNotOptimize(power);
  }
  state.counters["power"] = power;
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ComputePowerScore)->Unit(benchmark::kMicrosecond);
