// Fuzz entry point: the editor's working pack and its map import over a
// pack of arbitrary bytes. The bytes are written as the edited game's pack
// and mounted through the scratch file; when they mount, the maps are
// listed, every file read and the working content copied out as a save
// does. The same bytes are then the source of a map import into a valid
// game. Whatever the input: an error name or success, never a crash, and
// the valid game's own maps untouched.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "editor/edit_game.h"
#include "editor/edited_game_mount.h"
#include "editor/file_dlg.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_test_pack.h"

namespace {

void ReadTree(const std::string& dir, int depth, int* budget) {
  if (depth > 6) return;
  FileFindData record;
  const char* err = FileFindFirst(&record, dir.c_str());
  for (; !err && record.name && --*budget > 0; err = FileFindNext(&record)) {
    const std::string path = dir + record.name;
    if (record.attributes & FILE_ATTR_DIRECTORY) {
      ReadTree(path + "/", depth + 1, budget);
      continue;
    }
    uint32_t size = 0;
    if (char* bytes = FileReadAll(path.c_str(), nullptr, &size)) CMemAllocator::Get()->Free(bytes);
  }
  if (record.service) FileFindClose(&record);
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool g_ready = false;
std::string g_destination;  // the bytes of the valid game
std::string g_folder;       // the run's own folder, removed at exit

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

void SetUpOnce() {
  if (g_ready) return;
  g_ready = true;
  char pattern[] = "/tmp/dm_fuzz_editor_XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
  g_folder = pattern;
  std::atexit(RemoveFolder);
  std::filesystem::create_directories("packs");
  std::filesystem::create_directories("Scenarios");
  FileMountTableInit(32);
  MountWin32FileService();
  if (WriteTestGamePack("packs/dst.bfhp", {{"Maps/1/map.xml", "<map name=\"one\"/>"},
                                          {"Maps/7/map.xml", "<map name=\"seven\"/>"}}))
    std::abort();
  std::ifstream in("packs/dst.bfhp", std::ios::binary);
  g_destination.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpOnce();
  WriteBytes("packs/f.bfhp", data, size);
  {
    CZNEditGame game;
    if (!MountEditedGame(&game, "packs/f")) {
      int budget = 300;
      ReadTree("CurrentGame/", 0, &budget);
      WriteWorkingCopy(&game, "packs/copy.BFHP");
      UnmountEditedGame(&game);
    }
  }
  WriteBytes("packs/dst.bfhp", reinterpret_cast<const uint8_t*>(g_destination.data()), g_destination.size());
  WriteBytes("Scenarios/src.bfhp", data, size);
  if (!MountCurrentGame("packs/dst")) {
    ImportMapsFromPack("src", 0);
    MapList maps;
    EnumerateMaps("CurrentGame/Maps/", &maps);
    if (maps.count("1") != 1 || maps.count("7") != 1) std::abort();
    UnmountCurrentGame();
  }
  return 0;
}
