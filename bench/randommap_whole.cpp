// Whole random maps from the bundled content: the "Continent" template of
// the game folder with its settlement template library and command file,
// on the classes of a running game (the bundled skirmish started first).
// One iteration generates a map of 32768 units for eight players or of
// 16384 for four, towns, villages and every neutral kind included; the
// map is then deleted (not timed). Goal: 3 s and 1 s on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_game_support.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/shell/setup_records.h"
#include "randommap/random_map.h"

namespace {

void BM_WholeRandomMap(benchmark::State& state) {
  bench::Skirmish s;
  if (const char* error = s.Start(DM_BENCH_GAME_DIR)) {
    state.SkipWithError(error);
    return;
  }
  CZNMap* original = GetCurrentMap();
  const int32_t size = static_cast<int32_t>(state.range(0)), players = static_cast<int32_t>(state.range(1));
  uint32_t seed = 1;
  for (auto _ : state) {
    TZNRandomMapSettings settings;
    settings.templ = "data/RandomMap/Continent.rm.xml";
    settings.mapsize = size;
    for (int32_t i = 0; i < 8; ++i) {
      settings.teams[i] = i < players ? static_cast<int8_t>(1 + i % 2) : -1;
      settings.race[i] = i < players ? static_cast<uint8_t>(i % 2) : 0xFF;
    }
    CLcgRandom rng;
    rng.SetSeed(seed++);
    CZNMap* map = nullptr;
    const char* error = GenerateRandomMap(&settings, &map, &rng);
    state.PauseTiming();
    if (map) {
      map->DeleteAllObjects();
      map->DeleteSettlements();
      delete map;
    }
    SetCurrentMap(original);
    state.ResumeTiming();
    if (error) {
      state.SkipWithError(error);
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_WholeRandomMap)->Args({32768, 8})->Args({16384, 4})->Unit(benchmark::kMillisecond)->UseRealTime();
