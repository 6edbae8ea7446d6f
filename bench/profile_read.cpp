// Reading a player profile whose player.ini holds 500 recorded games: the
// whole file is loaded, the set-up keys read and the career summary
// recomputed over every game section (goal: at most 50 ms per read).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "frontend/profile.h"
#include "game/gameplay/player_stats.h"

namespace {

constexpr int kGames = 500;

// A game folder in a fresh temporary folder with "profiles/bench/player.ini".
struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() / ("dm_bench_profile_" + std::to_string(std::rand()));
    std::filesystem::create_directories(folder / "profiles" / "bench");
    std::filesystem::current_path(folder);
    FileMountTableInit(8);
    MountWin32FileService();

    CHashIni ini(1000, 100, nullptr, false);
    for (int i = 0; i < kGames; ++i) {
      CZNPlayerStats s;
      char id[40];
      std::snprintf(id, sizeof id, "%032X", i);
      s.id = id;
      s.year = 2026, s.month = 1 + i % 12, s.day = 1 + i % 28;
      s.duration = 600000 + i, s.multi = uint8_t(i % 3 == 0), s.lost = uint8_t(i % 4 == 0);
      s.gold = 1000 + i, s.food = 500 + i, s.units_killed = i % 50, s.units_lost = i % 30;
      s.level_max = i % 7, s.level_max_unit = "Swordsman", s.race = i % 3;
      s.WriteIni(&ini, ("game" + std::to_string(i)).c_str());
    }
    CZNPlayerProfile profile;
    profile.name = "Bench";
    profile.summary.Compute(&ini);
    profile.storedGames = profile.summary.Games();
    profile.storedCheck = profile.summary.check;
    ini.Save("profiles/bench/player.ini");
    if (profile.WriteIni("profiles/bench")) std::abort();
    CZNPlayerProfile check;
    if (check.ReadIni("profiles/bench")) std::abort();
  }
  ~Fixture() {
    FileMountTableFree();
    std::filesystem::current_path(folder.parent_path());
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
};

void BM_ReadProfileOf500Games(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    CZNPlayerProfile profile;
    const char* err = profile.ReadIni("profiles/bench");
    benchmark::DoNotOptimize(err);
    if (err) state.SkipWithError(err);
  }
}
BENCHMARK(BM_ReadProfileOf500Games)->Unit(benchmark::kMillisecond);

}  // namespace
