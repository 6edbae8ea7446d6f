// Fuzz entry point for the decor types file: arbitrary bytes are read as
// "assets/decors/decors.ini" beside one small entity, for a season taken
// from the first byte, and the tables are checked to hold only types 1..255.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/random.h"
#include "game/view/decor_types.h"
#include "game/view/entity_cache.h"

namespace {

std::filesystem::path g_folder;
std::filesystem::path g_started;  // the driver's folder: its corpus paths are relative to it

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
  std::filesystem::remove_all(g_folder, ec);
}

void SetUpFolder() {
  static bool done = false;
  if (done) return;
  done = true;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("dm_fuzz_decors_" + std::to_string(::getpid()));
  fs::create_directories(dir / "assets/decors");
  g_started = fs::current_path();
  fs::current_path(dir);
  g_folder = dir;
  std::atexit(RemoveFolder);
  FileMountTableInit(4);
  MountWin32FileService();
  std::ofstream("assets/decors/a.ent.xml")
      << "<entity name=\"a\" variations=\"1\"><state idx=\"1\"/>"
         "<anim idx=\"2\" frames=\"2\"><frame idx=\"1\" duration=\"70\"/></anim></entity>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpFolder();
  // The game's files are relative to the temporary folder while one input
  // runs; the driver's own (corpus, crash files) to where it started.
  std::error_code ec;
  std::filesystem::current_path(g_folder, ec);
  const int32_t season = size ? data[0] % 5 : 0;
  {
    std::ofstream ini("assets/decors/decors.ini", std::ios::binary | std::ios::trunc);
    if (size > 1) ini.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  CRandom random;
  g_decorTypes.loaded = false;
  LoadDecors("assets/decors/decors.ini", season, &random);
  if (g_decorTypes.listCount < 0 || g_decorTypes.listCount > 256) std::abort();
  for (int32_t i = 0; i < g_decorTypes.listCount; ++i)
    if (g_decorTypes.list[i] < 0 || g_decorTypes.list[i] > 255) std::abort();
  if (g_decorTypes.entities[0]) std::abort();
  for (int32_t t = 1; t < 256; ++t)
    for (int32_t p : g_decorTypes.phases[t])
      if (p < 0 || p > 70) std::abort();
  UnloadAllEntities();
  std::filesystem::current_path(g_started, ec);
  return 0;
}
