// Fuzz entry point for the player options file: arbitrary bytes are read as
// "znSettings.ini", loaded into the options record, saved back and loaded
// again; the second load must give the record the first one gave.
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "frontend/player_options.h"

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
  const fs::path dir = fs::temp_directory_path() / ("dm_fuzz_options_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  g_started = fs::current_path();
  fs::current_path(dir);
  g_folder = dir;
  std::atexit(RemoveFolder);
  FileMountTableInit(4);
  MountWin32FileService();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpFolder();
  std::error_code ec;
  std::filesystem::current_path(g_folder, ec);
  {
    std::ofstream ini("znSettings.ini", std::ios::binary | std::ios::trunc);
    ini.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TZNOptions first;
  LoadOptions(&first);
  SaveOptions(first);
  TZNOptions second;
  second.GameSpeed = -12345;
  LoadOptions(&second);
  if (!(second == first)) std::abort();
  std::filesystem::current_path(g_started, ec);
  return 0;
}
