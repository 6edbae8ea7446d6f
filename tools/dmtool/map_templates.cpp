// `dmtool map templates FOLDER`: the settlement template library of the
// game folder as the random map generator reads it, a record a line with
// its objects' offsets from the template's centre:
//   record I NAME WxH centre X,Y objects N
//     CLASS DX,DY
// The game starts on the flat random map so that classes and entities are
// those of a running game.
#include <cstdio>
#include <filesystem>

#include "command_line_files.h"
#include "commands.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/shell/game_settings.h"
#include "map_random.h"
#include "randommap/rnd_map.h"

extern CHashIni* g_constIni;

int RunMapTemplatesCommand(const ToolArgs& args) {
  ToolArgs words;
  if (int status = ParseToolArgs(args, 1, {}, &words)) return status;
  if (int status = CheckPositional(words, 1, 1, "FOLDER")) return status;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(words[0]) / "data" / "znConst.ini", ec))
    return ToolFailWhy(words[0], "not a game folder (no data/znConst.ini in it)");
  std::filesystem::current_path(words[0], ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, words[0]);
  FileMountTableInit(32);
  int status = 0;
  if (const char* err = MountWin32FileService()) status = ToolFail(err, "file service");
  if (!status) MountCommandLineFiles();
  g_constIni = new CHashIni(32, 128, nullptr, false);
  if (!status)
    if (const char* err = g_constIni->Load("data/znConst.ini")) status = ToolFail(err, "data/znConst.ini");
  TZNBasicGameSettings* settings = nullptr;
  std::string why;
  if (!status) {
    RandomMapToolOptions o;
    o.templ = "data/RandomMap/empty.rm.xml";
    o.mapsize = 4096;
    if (const char* err = BuildRandomMapSettings(o, &settings, &why)) status = ToolFail(err, o.templ);
  }
  if (!status) {
    TZNBasicGameSettings* owned = settings;
    settings = nullptr;
    status = RunGameStart(owned, [&]() {
      CZNRndMap library;
      if (const char* err = library.ImportSettlements("data/random_map.obj.xml", "data/random_map.terrain.grid"))
        return ToolFail(err, "data/random_map.obj.xml");
      for (size_t i = 0; i < library.records.size(); ++i) {
        const CZNRndMap::SettlementRecord& r = library.records[i];
        std::printf("record %zu %s %dx%d centre %d,%d objects %d\n", i, r.name.c_str(), r.width, r.height, r.centreX,
                    r.centreY, r.objectCount);
        for (int32_t k = 0; k < r.objectCount; ++k) {
          const CZNRndMap::TemplateObject& o = library.objects[static_cast<size_t>(r.firstObject + k)];
          std::printf("  %s %d,%d\n", o.className.c_str(), o.x, o.y);
        }
      }
      return 0;
    });
  }
  delete settings;
  delete g_constIni;
  g_constIni = nullptr;
  UnmountCommandLineFiles();
  UnmountWin32FileService();
  FileMountTableFree();
  return status;
}
