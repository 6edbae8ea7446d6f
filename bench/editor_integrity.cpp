// The adventure integrity test: the bundled adventure (goal: under 100 ms
// a run) and a generated adventure of 10 maps, each with 200 groups, 100
// areas and 20 sequences (goal: under 1 s a run on one core). Both read
// through the game's file layer and compile every script, as a test play
// does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/integrity/adventure_integrity.h"
#include "editor/integrity/integrity_checks.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/os_file_service.h"
#include "game/scriptapi/game_scripts.h"
#include "game/shell/basic_game.h"
#include "storage/hpfs.h"
#include "storage/mount_lines.h"

#ifndef DM_BENCH_GAME_DIR
#error "DM_BENCH_GAME_DIR names the built game folder"
#endif

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A working folder that sees the built game folder's data and adventures
// (the generated adventure is written beside them), with the game data
// read once.
fs::path g_work;
void OpenGameFolder() {
  if (!g_work.empty()) return;
  g_work = fs::temp_directory_path() / ("dm_bench_integrity_" + std::to_string(std::rand()));
  fs::create_directories(g_work);
  // Google Benchmark calls each function several times: the folder stays
  // until the program ends.
  std::atexit([] {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(g_work, ec);
  });
  fs::create_directory_symlink(fs::path(DM_BENCH_GAME_DIR) / "data", g_work / "data");
  fs::create_directory_symlink(fs::path(DM_BENCH_GAME_DIR) / "adventures", g_work / "adventures");
  fs::current_path(g_work);
  FileMountTableInit(32);
  MountWin32FileService();
  g_constIni = new CHashIni(32, 128, nullptr, false);
  g_constIni->Load("data/znConst.ini");
  if (InitGameData()) std::abort();
  LoadGameScriptClasses();
}

void MountPackReadOnly(const char* path) {
  static char prefix[] = "CurrentGame/";
  CFile* f = FileOpen(path, FILE_MODE_READ | FILE_MODE_SHARE_READ, nullptr);
  CFileService* service = nullptr;
  if (!f || HpfsServiceFromFile(f, &service) || !service || FileMount(prefix, service, 0)) std::abort();
}

void UnmountGame() {
  if (CFileService* service = FileUnmount("CurrentGame/")) {
    FileDetachService(service);
    delete service;
  }
}

void BM_IntegrityBundledAdventure(benchmark::State& state) {
  OpenGameFolder();
  MountPackReadOnly("adventures/vale.bfhp");
  LoadStartingEnvironment();
  SelectEditedMap("a");
  int32_t count = 0;
  for (auto _ : state) {
    TestAdventureIntegrity(&count, nullptr, nullptr);
    benchmark::DoNotOptimize(count);
  }
  state.counters["errors"] = count;
  ReleaseCurrentMap();
  UnmountGame();
}
BENCHMARK(BM_IntegrityBundledAdventure)->Unit(benchmark::kMillisecond);

// 10 maps of 200 groups (named units), 100 areas linked in a ring and 20
// sequences each that use the map's groups.
fs::path MakeLargeAdventure() {
  const fs::path root = g_work / "big";
  for (int m = 0; m < 10; ++m) {
    const std::string folder = "m" + std::to_string(m), next = "m" + std::to_string((m + 1) % 10);
    const fs::path dir = root / "Maps" / folder;
    Write(dir / "map.xml", "<map name=\"Map " + std::to_string(m) + "\"/>");
    std::string objects = "<mapobject>\n";
    for (int i = 0; i < 200; ++i)
      objects += "<scriptobj class=\"GaulSoldier\" num=\"" + std::to_string(i) + "\" x=\"" + std::to_string(i * 10) +
                 "\" y=\"100\" flags=\"0x00400001\"/>\n";
    for (int a = 0; a < 100; ++a)
      objects += "<scriptobj class=\"AdvArea\" num=\"" + std::to_string(1000 + a) + "\" nextmap=\"" + next +
                 "\" targetarea=\"A" + std::to_string(m) + "_" + std::to_string(a) + "\"/>\n";
    for (int i = 0; i < 200; ++i)
      objects += "<group name=\"G" + std::to_string(m) + "_" + std::to_string(i) + "\" type=\"1\"><obj num=\"" +
                 std::to_string(i) + "\"/></group>\n";
    for (int a = 0; a < 100; ++a)
      objects += "<group name=\"A" + std::to_string((m + 9) % 10) + "_" + std::to_string(a) +
                 "\" type=\"0\"><obj num=\"" + std::to_string(1000 + a) + "\"/></group>\n";
    Write(dir / "map.obj.xml", objects + "</mapobject>\n");
    std::string sequences = "<sequences>\n";
    for (int s = 0; s < 20; ++s) {
      const std::string name = "S" + std::to_string(s);
      sequences += "<sequence name=\"" + name + "\" script=\"CurrentMap/sequences/" + name + ".vs\"/>\n";
      Write(dir / "sequences" / (name + ".vs"), "Query q;\nint n;\nq = G" + std::to_string(m) + "_" + std::to_string(s) +
                                                    ";\nn = 0;\nwhile (n < 10) {\n  n = n + 1;\n}\n");
    }
    Write(dir / "sequences" / "sequences.xml", sequences + "</sequences>\n");
  }
  return root;
}

void PrintCounted(const char* message, const char*, int32_t, bool counted, void*) {
  if (counted) std::fprintf(stderr, "%s\n", message);
}

void BM_IntegrityTenLargeMaps(benchmark::State& state) {
  OpenGameFolder();
  static const fs::path root = MakeLargeAdventure();
  if (MountTranslated("CurrentGame/", "big/")) std::abort();
  SelectEditedMap("m0");
  int32_t count = 0;
  for (auto _ : state) {
    TestAdventureIntegrity(&count, nullptr, nullptr);
    benchmark::DoNotOptimize(count);
  }
  if (count != 0) {
    // What the generated adventure should not have, for whoever changes it.
    TestAdventureIntegrity(&count, PrintCounted, nullptr);
    state.SkipWithError("the generated adventure has findings");
  }
  ReleaseCurrentMap();
  FileUnmountLine("CurrentGame/", "Trans");
}
BENCHMARK(BM_IntegrityTenLargeMaps)->Unit(benchmark::kMillisecond);

}  // namespace
