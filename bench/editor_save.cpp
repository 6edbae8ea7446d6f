// The editor's Save As: the working pack (a block file read through the
// scratch file's shadow) copied whole into a new pack through its temporary
// file, against the anchor of a plain copy of the same pack file in 64 KiB
// pieces (FileCopy) in the same run. Both report bytes per second; the goal
// is Save As at least half the plain copy's rate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "editor/edit_game.h"
#include "editor/edited_game_mount.h"
#include "foundation/file_copy.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/shell/game_test_pack.h"

namespace {

constexpr uint32_t kPackBytes = 8u << 20;

struct Folder {
  std::string path;
  CZNEditGame* game = nullptr;
  uint32_t packSize = 0;
  Folder() {
    char pattern[] = "/tmp/dm_bench_editor_XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    path = pattern;
    std::filesystem::create_directories("packs");
    FileMountTableInit(32);
    MountWin32FileService();
    // Eight maps of 1 MiB of varied bytes each.
    std::map<std::string, std::string> files;
    std::string bytes(kPackBytes / 8, '\0');
    uint32_t x = 12345;
    for (int m = 0; m < 8; ++m) {
      for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
      files["Maps/" + std::to_string(m) + "/terrain.height.grid"] = bytes;
    }
    if (WriteTestGamePack("packs/big.bfhp", files)) std::abort();
    packSize = static_cast<uint32_t>(std::filesystem::file_size("packs/big.bfhp"));
    game = new CZNEditGame();
    if (MountEditedGame(game, "packs/big")) std::abort();
  }
  ~Folder() {
    UnmountEditedGame(game);
    delete game;
    FileMountTableFree();
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

Folder& Shared() {
  static Folder folder;
  return folder;
}

void BM_SaveAsCopyOfWorkingPack(benchmark::State& state) {
  Folder& f = Shared();
  for (auto _ : state) {
    if (WriteWorkingCopy(f.game, "packs/copy.BFHP")) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * f.packSize);
}
BENCHMARK(BM_SaveAsCopyOfWorkingPack)->Unit(benchmark::kMillisecond);

void BM_PlainCopy64KiB(benchmark::State& state) {
  Folder& f = Shared();
  for (auto _ : state) {
    if (FileCopy("packs/big.bfhp", "packs/plain.bfhp", 0x10000)) state.SkipWithError("copy failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * f.packSize);
}
BENCHMARK(BM_PlainCopy64KiB)->Unit(benchmark::kMillisecond);

}  // namespace
