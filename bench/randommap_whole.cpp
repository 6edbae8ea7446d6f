// Whole random maps from the bundled content: the "Continent" and "Islands"
// templates of the game folder with their settlement template library and
// command file, on the classes of a running game (the bundled skirmish
// started first). One iteration generates, for each of four seeds, a map of
// 32768 units for eight players or of 16384 for four, towns, villages and
// every neutral kind included (each map is deleted after it, not timed), so
// that every iteration and every run does the same work over different
// maps. Times are CPU time of the four maps; items are maps (items per
// second). Goal: 3 s and 1 s a map on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <string>

#include "bench_game_support.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/shell/setup_records.h"
#include "randommap/random_map.h"

namespace {

constexpr uint32_t kSeeds[] = {1, 7, 1234, 90001};
const char* const kTemplates[] = {"data/RandomMap/Continent.rm.xml", "data/RandomMap/Islands.rm.xml"};

// Arguments: template (index into kTemplates), map size, players.
void BM_WholeRandomMap(benchmark::State& state) {
  bench::Skirmish s;
  if (const char* error = s.Start(DM_BENCH_GAME_DIR)) {
    state.SkipWithError(error);
    return;
  }
  CZNMap* original = GetCurrentMap();
  const char* templ = kTemplates[state.range(0)];
  const int32_t size = static_cast<int32_t>(state.range(1)), players = static_cast<int32_t>(state.range(2));
  for (auto _ : state) {
    for (uint32_t seed : kSeeds) {
      TZNRandomMapSettings settings;
      settings.templ = templ;
      settings.mapsize = size;
      for (int32_t i = 0; i < 8; ++i) {
        settings.teams[i] = i < players ? static_cast<int8_t>(1 + i % 2) : -1;
        settings.race[i] = i < players ? static_cast<uint8_t>(i % 2) : 0xFF;
      }
      CLcgRandom rng;
      rng.SetSeed(seed);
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
        state.SkipWithError((std::string(templ) + " seed " + std::to_string(seed) + ": " + error).c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(kSeeds)));
  state.SetLabel(templ);
}

}  // namespace

BENCHMARK(BM_WholeRandomMap)
    ->ArgNames({"template", "size", "players"})
    ->Args({0, 32768, 8})
    ->Args({0, 16384, 4})
    ->Args({1, 32768, 8})
    ->Args({1, 16384, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
