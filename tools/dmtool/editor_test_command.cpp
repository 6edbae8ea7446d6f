// dmtool editor test FOLDER GAME [--codes] [--trace]: the adventure
// integrity test of an adventure or scenario, as the editor runs it before a
// test play, for map makers' own checks. GAME is mounted read-only as
// "CurrentGame/" (GAME.bfhp, or a folder GAME/ with the same tree) and
// nothing is written: the editor's working state does not exist here.
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "command_line_files.h"
#include "editor/integrity/integrity_checks.h"
#include "editor/integrity/adventure_integrity.h"
#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/os_file_service.h"
#include "game/scriptapi/game_scripts.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_description.h"
#include "game/shell/game_mount.h"
#include "game/map/game_paths.h"
#include "storage/hpfs.h"
#include "storage/mount_lines.h"

namespace {

const char kCurrentGame[] = "CurrentGame/";

struct TestOptions {
  std::string folder, game;
  bool codes = false, trace = false;
};

int ParseOptions(const ToolArgs& args, TestOptions* o) {
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--codes") {
      o->codes = true;
    } else if (a == "--trace") {
      o->trace = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return ToolUsageError("unknown option '" + a + "'");
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return ToolUsageError("editor test takes FOLDER GAME");
  o->folder = positional[0];
  o->game = positional[1];
  return 0;
}

// GAME.bfhp read-only, else the folder GAME/, as "CurrentGame/". The
// mounted pack is never written: its file is opened for reading only.
const char* MountGameReadOnly(const std::string& game, bool* isPack) {
  if (const char* err = CheckGamePath(game.c_str())) return err;
  *isPack = false;
  CFile* f = FileOpen((game + ".bfhp").c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, nullptr);
  if (!f) {
    std::error_code ec;
    if (!std::filesystem::is_directory(game, ec)) return ERR_FILENOTFOUND;
    return MountTranslated(kCurrentGame, (game + "/").c_str());
  }
  CFileService* service = nullptr;
  if (const char* err = HpfsServiceFromFile(f, &service)) return err;
  if (!service) return ERR_INVALIDFORMAT;
  char* prefix = static_cast<char*>(CMemAllocator::Get()->Alloc(sizeof kCurrentGame));
  if (!prefix) {
    delete service;
    return ERR_ALLOCFAIL;
  }
  StrCopy(prefix, kCurrentGame);
  static_cast<CHPFS*>(service)->TakePrefix(prefix);
  if (const char* err = FileMount(prefix, service, 0)) {
    delete service;
    return err;
  }
  *isPack = true;
  return nullptr;
}

void UnmountGame(bool isPack) {
  if (!isPack) {
    FileUnmountLine(kCurrentGame, "Trans");
    return;
  }
  if (CFileService* service = FileUnmount(kCurrentGame)) {
    FileDetachService(service);
    delete service;
  }
}

// The map the editor would open: the game's last edited map, else its
// start map.
std::string StartingMap() {
  CZNGameData data;
  if (LoadDescriptionFile(&data, "CurrentGame/game.xml")) return std::string();
  return data.last_edited_map.empty() ? data.start_map : data.last_edited_map;
}

struct PrintOptions {
  bool codes, trace;
};

void PrintFinding(const char* message, const char* code, int32_t severity, bool counted, void* user) {
  const auto* o = static_cast<const PrintOptions*>(user);
  std::string line;
  if (o->trace) {
    ReportToDebugTrace(message, code, severity, counted, nullptr);
    line = message;
  } else {
    line = IntegrityLine(message, severity);
  }
  if (o->codes)
    std::printf("%s %d %c ", code ? code : "-", static_cast<int>(severity), counted ? '+' : '.');
  std::printf("%s\n", line.c_str());
}

int RunTest(const TestOptions& o) {
  std::error_code ec;
  if (!std::filesystem::is_directory(o.folder, ec)) return ToolFailWhy(o.folder, "not a folder");
  std::filesystem::current_path(o.folder, ec);
  if (ec) return ToolFail(ERR_ACCESSDENIED, o.folder);
  FileMountTableInit(32);
  if (const char* err = MountWin32FileService()) return ToolFail(err, "file service");
  CHashIni config(16, 64, nullptr, false);
  MountPacks(config.Load("Config.ini") ? nullptr : &config);
  g_constIni = new CHashIni(32, 128, nullptr, false);
  g_constIni->Load("data/znConst.ini");
  int status = 0;
  bool isPack = false;
  if (const char* err = InitGameData()) {
    status = ToolFail(err, "game data");
  } else if (const char* err2 = MountGameReadOnly(o.game, &isPack)) {
    status = ToolFail(err2, o.game);
  } else {
    // Script classes tell units from other objects; the environment holds
    // the adventure's inns.
    LoadGameScriptClasses();
    LoadStartingEnvironment();
    SelectEditedMap(StartingMap().c_str());
    PrintOptions print{o.codes, o.trace};
    int32_t count = 0;
    TestAdventureIntegrity(&count, PrintFinding, &print);
    std::fflush(stdout);
    ReleaseCurrentMap();
    UnmountGame(isPack);
    status = count > 0 ? 1 : 0;
  }
  DoneGameData();
  delete g_constIni;
  g_constIni = nullptr;
  UnmountWin32FileService();
  FileMountTableFree();
  return status;
}

}  // namespace

int RunEditorTestCommand(const ToolArgs& args) {
  TestOptions o;
  if (int status = ParseOptions(args, &o)) return status;
  return RunTest(o);
}
