// The set-up the game benchmarks share.
#include "bench_game_support.h"

#include <fstream>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "game/map/map.h"
#include "game/objects/cmd.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "os/file.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"

namespace fs = std::filesystem;

namespace bench {

void WriteFile(const fs::path& root, const std::string& rel, const std::string& text) {
  const fs::path path = root / rel;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

BenchFolder::BenchFolder(const std::string& name)
    : m_dir(fs::temp_directory_path() / name), m_previous(fs::current_path()) {
  fs::remove_all(m_dir);
  fs::create_directories(m_dir);
}

BenchFolder::~BenchFolder() {
  if (m_entered) FileMountTableFree();
  fs::current_path(m_previous);
  fs::remove_all(m_dir);
}

void BenchFolder::Enter(const ScriptRegistration* routines, uint32_t count) {
  fs::current_path(m_dir);
  os::ForgetPathCache();
  FileMountTableInit(4);
  MountWin32FileService();
  m_entered = true;
  GetLog()->SetErrorsEnabled(false);
  ResetHandles();
  InitScriptHost(routines, count, nullptr);
  ParseRunnerSignatures();
}

void BenchGame::Start(const ScriptRegistration* routines, uint32_t count, int32_t mapSize) {
  folder.Enter(routines, count);
  g_scriptRegistry = new CompiledScriptRegistry();
  RegisterPersistentClasses();
  RegisterMapObjectClasses();
  game = new CZNBasicGame();
  g_shell.game = game;
  map = new CZNMap(mapSize, mapSize);
  SetCurrentMap(map);
  g_scRegistry = new CZNSCRegistry();
  error = g_scRegistry->LoadAll("classes");
}

BenchGame::~BenchGame() {
  if (!game) return;
  SetCurrentMap(nullptr);
  delete map;
  delete g_scRegistry;
  g_scRegistry = nullptr;
  g_shell.game = nullptr;
  delete game;
  delete g_scriptRegistry;
  g_scriptRegistry = nullptr;
  ClearNativeClassFactories();
  DestroyClassRegistry();
  FreeScriptHost();
}

BenchOrdersGame::BenchOrdersGame(const std::string& folderName) : folder(folderName) {
  Write("s/idle.vs", "// void, Obj this\n{ }\n");
  Write("s/move.vs", "// void, Obj this, point pt\n{ }\n");
  Write("s/near.vs", "// bool, Obj this, point pt\n{ return pt.x < 100000; }\n");
  Write("s/attack.vs", "// void, Obj this, Obj other\n{ }\n");
}

void BenchOrdersGame::Start(int32_t mapSize) {
  static const ScriptRegistration routines[] = {RegisterScriptTypes};
  folder.Enter(routines, 1);
  ParseCommandSignatures();
  g_scriptRegistry = &scripts;
  g_constIni = new CHashIni(8, 64, nullptr, false);
  g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
  CreateCommandRegistry("data/commands.xml");
  g_scRegistry = &classes;
  classes.LoadAll("classes");
  g_cmdRegistry->Resolve(&classes);
  game = new CZNGameSingle();
  g_shell.game = game;
  map = new CZNMap(mapSize, mapSize);
  SetCurrentMap(map);
}

BenchOrdersGame::~BenchOrdersGame() {
  if (!game) return;
  delete map;
  SetCurrentMap(nullptr);
  g_shell.game = nullptr;
  delete game;
  DestroyCommandRegistry();
  classes.Clear();
  g_scRegistry = nullptr;
  delete g_constIni;
  g_constIni = nullptr;
  g_scriptRegistry = nullptr;
}

CZNScriptObj* BenchOrdersGame::Unit(const char* id, int32_t x, int32_t y) {
  auto* o = new CZNScriptObj(classes.FindClass(id));
  o->AddFlags(kMapObjUnit);
  o->SetPlayer(0);
  o->Init();
  o->SetPos(TPoint{x, y}, false, false);
  return o;
}

}  // namespace bench
