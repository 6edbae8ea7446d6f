// dmtool map: map folder steps that need the game's own rules.
//
//   map pass ROOT MAPBASE [--season N]
//     ROOT is a folder holding "assets/terrain/terrains.xml" and
//     "assets/decors/decors.ini" with the entities they name; MAPBASE, a
//     path inside ROOT, names the map's grid files without their endings
//     (MAPBASE.terrain.grid, ...).
//     Reads the map's six grids, rebuilds the whole pass grid from the
//     terrain, the decorations and the map borders (RebuildPassability) and
//     writes MAPBASE.pass.grid. Prints "pass W x H: N blocked".
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "commands.h"
#include "tool_args.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/view/decor_types.h"
#include "game/view/entity_cache.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"
#include "persist/thread_manager.h"

namespace {

int RebuildPassGrid(const std::string& base, int32_t season) {
  ThreadManager sync{1000, 32}, local{1000, 32}, real{1000, 32};
  SetGameThreadManagers(&sync, &local, &real);
  int status = 0;
  if (const char* err = LoadGameTerrainTypes())
    std::fprintf(stderr, "dmtool: map pass: terrain types: %s\n", err);
  if (const char* err = LoadDecors("assets/decors/decors.ini", season))
    std::fprintf(stderr, "dmtool: map pass: decors: %s\n", err);
  // The size is the terrain grid's.
  ZNGrid64x4 probe;
  std::unique_ptr<CFile> file(FileOpen((base + ".terrain.grid").c_str(), FILE_MODE_READ, nullptr));
  const char* err = file ? probe.Read(file.get()) : ERR_FILENOTFOUND;
  file.reset();
  if (err) {
    status = ToolFail(err, base + ".terrain.grid");
  } else if (!ValidMapSize(static_cast<int32_t>(probe.width), static_cast<int32_t>(probe.height))) {
    status = ToolFail(ERR_INVALIDFORMAT, base + ".terrain.grid");
  } else {
    auto* map = new CZNMap(probe.width, probe.height);
    SetCurrentMap(map);
    if ((err = map->LoadGrids(base.c_str()))) {
      status = ToolFail(err, base);
    } else {
      RebuildPassability(map->rect.left, map->rect.top, map->rect.right, map->rect.bottom);
      if ((err = map->WritePassGrid((base + ".pass.grid").c_str()))) {
        status = ToolFail(err, base + ".pass.grid");
      } else {
        uint32_t blocked = 0;
        for (uint32_t y = 0; y < map->pass.CellsY(); ++y)
          for (uint32_t x = 0; x < map->pass.CellsX(); ++x) blocked += map->pass.Get(x, y);
        std::printf("pass %u x %u: %u blocked\n", map->pass.width, map->pass.height, blocked);
      }
    }
    map->KillAllThreads();
    SetCurrentMap(nullptr);
    delete map;
  }
  UnloadAllEntities();
  FreeGameTerrainTypes();
  SetGameThreadManagers(nullptr, nullptr, nullptr);
  return status;
}

}  // namespace

int RunMapCommand(const ToolArgs& args) {
  if (!args.empty() && args[0] == "spf") return RunMapSpfCommand(args);
  int32_t season = 1;
  const std::vector<ToolOption> options = {
      ToolIntegerOption("--season", "N", 0, 3, "not a season (0 to 3)", &season),
  };
  ToolArgs words;
  if (int status = ParseToolArgs(args, 1, options, &words)) return status;
  if (int status = CheckPositional(words, 2, 2, "ROOT MAPBASE")) return status;
  // Inside ROOT, as the game's file layer takes only relative paths.
  const std::string base = words[1];
  std::error_code ec;
  if (!std::filesystem::is_directory(words[0], ec))
    return std::filesystem::exists(words[0], ec) ? ToolFailWhy(words[0], "not a folder")
                                                 : ToolFail(ERR_PATHNOTFOUND, words[0]);
  std::filesystem::current_path(words[0], ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, words[0]);
  FileMountTableInit(32);
  int status = 0;
  if (const char* err = MountWin32FileService())
    status = ToolFail(err, "file service");
  else
    status = RebuildPassGrid(base, season);
  UnmountWin32FileService();
  FileMountTableFree();
  return status;
}
