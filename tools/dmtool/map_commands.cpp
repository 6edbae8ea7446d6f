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
#include <string>

#include "commands.h"
#include "map_folder.h"
#include "map_random.h"
#include "tool_args.h"
#include "game/map/map.h"
#include "game/view/decor_types.h"
#include "game/view/entity_cache.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"

namespace {

int RebuildPassGrid(const std::string& base, int32_t season) {
  ToolMapSession session;
  if (const char* err = LoadGameTerrainTypes())
    std::fprintf(stderr, "dmtool: map pass: terrain types: %s\n", err);
  if (const char* err = LoadDecors("assets/decors/decors.ini", season))
    std::fprintf(stderr, "dmtool: map pass: decors: %s\n", err);
  int status = session.Load(base);
  if (!status) {
    CZNMap* map = session.Map();
    RebuildPassability(map->rect.left, map->rect.top, map->rect.right, map->rect.bottom);
    if (const char* err = map->WritePassGrid((base + ".pass.grid").c_str())) {
      status = ToolFail(err, base + ".pass.grid");
    } else {
      uint32_t blocked = 0;
      for (uint32_t y = 0; y < map->pass.CellsY(); ++y)
        for (uint32_t x = 0; x < map->pass.CellsX(); ++x) blocked += map->pass.Get(x, y);
      std::printf("pass %u x %u: %u blocked\n", map->pass.width, map->pass.height, blocked);
    }
  }
  session.Close();
  UnloadAllEntities();
  FreeGameTerrainTypes();
  return status;
}

}  // namespace

int RunMapCommand(const ToolArgs& args) {
  if (!args.empty() && args[0] == "spf") return RunMapSpfCommand(args);
  if (!args.empty() && args[0] == "random") return RunMapRandomCommand(args);
  if (!args.empty() && args[0] == "templates") return RunMapTemplatesCommand(args);
  int32_t season = 1;
  const std::vector<ToolOption> options = {
      ToolIntegerOption("--season", "N", 0, 3, "not a season (0 to 3)", &season),
  };
  ToolArgs words;
  if (int status = ParseToolArgs(args, 1, options, &words)) return status;
  return RunInMapFolder(words, [&](const std::string& base) { return RebuildPassGrid(base, season); });
}
