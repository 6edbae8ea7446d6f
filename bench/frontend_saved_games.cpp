// Listing saved games: ListSavedGames over a folder of 1,000 saves (with
// their 1,000 thumbnails beside them: 2,000 files), each file's time read
// and formatted, sorted newest first, against the anchor of the same folder
// listed by std::filesystem with each file's time read. The goal: at most
// 30 ms for the 1,000 saves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "frontend/saved_games_menu.h"

namespace {

struct SavesFolder {
  std::filesystem::path root;
  SavesFolder() {
    root = std::filesystem::temp_directory_path() / ("dm_bench_saves_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(root / "profiles" / "p");
    const auto now = std::filesystem::file_time_type::clock::now();
    for (int i = 0; i < 1000; ++i) {
      const std::filesystem::path game = root / "profiles" / "p" / ("game " + std::to_string(i) + ".snr");
      std::ofstream(game) << "x";
      std::ofstream(game.string() + ".bmp") << "x";
      std::filesystem::last_write_time(game, now - std::chrono::seconds(i * 37 % 5000));
    }
    std::filesystem::current_path(root);
    FileMountTableInit(8);
    MountWin32FileService();
  }
  ~SavesFolder() {
    UnmountWin32FileService();
    FileMountTableFree();
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(root, ec);
  }
};

SavesFolder& Folder() {
  static SavesFolder folder;
  return folder;
}

void BM_ListSavedGames(benchmark::State& state) {
  Folder();
  std::vector<SavedGameEntry> list;
  for (auto _ : state) {
    ListSavedGames("profiles/p/", "snr", &list);
    if (list.size() != 1000) state.SkipWithError("not 1000 saves listed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_ListSavedGames)->Unit(benchmark::kMillisecond);

void BM_ListSavedGamesAnchor(benchmark::State& state) {
  const std::filesystem::path folder = Folder().root / "profiles" / "p";
  for (auto _ : state) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      if (e.path().extension() != ".snr") continue;
      benchmark::DoNotOptimize(e.last_write_time());
      ++n;
    }
    if (n != 1000) state.SkipWithError("not 1000 saves found");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_ListSavedGamesAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
