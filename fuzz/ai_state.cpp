// Fuzz entry point: the computer opponent's state and its ini files from
// arbitrary bytes. The first byte picks the reader: 0 the whole AI state
// (ZNAIPersist: flags, global AI, the players' AI contexts), 1 one player
// AI context (class 62), 2 an "ai.ini" read for its names (LoadAIIni) and
// for a hard AI's variables (LoadVars), 3 a started player AI's order queue
// (its slots, free list and training orders' unit types), which then steps
// and releases its orders. A load either fails with a persist error or
// yields a state that saves, loads and saves again to the same bytes.
// Everything created is destroyed again.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "ai/ai.h"
#include "ai/ai_constants.h"
#include "ai/ai_lifecycle.h"
#include "ai/ai_profiles.h"
#include "ai/ai_records.h"
#include "ai/ai_script_table.h"
#include "ai/execution_ai.h"
#include "ai/global_ai.h"
#include "ai/squad_list.h"
#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "mem_files.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "save_bytes.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World {
  World() {
    files = fuzz::MountMemFiles();
    files->Put("data/ai/ai.ini", "[Vars.Easy]\nPace=1\n[Vars.Hard]\nPace=2\nRush=3\n[SquadStates]\nattack=\n");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterAIScriptFunctions};
    InitScriptHost(routines, 2, nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    g_scriptRegistry->CompileAndRegisterScript("data/ai/Main.vs", "{ while (true) { Sleep(1000); } }", "void", false);
    RegisterPersistentClasses();
    RegisterAIRecordClasses();
    RegisterAIClass();
    game = new CZNBasicGame();
    g_shell.game = game;
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
  }
  fuzz::MemFiles* files = nullptr;
  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
};

std::string Save(const std::function<void(CZNPersistStream*)>& fn) { return fuzz::SaveBytes(fn); }

bool Load(const std::string& bytes, const std::function<void(CZNPersistStream*)>& fn) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    fn(&load);
  } catch (const CZNPersistException&) {
    load.DestroyCreatedObjects();
    return false;
  }
  return true;
}

void StateRoundTrip(const std::string& bytes) {
  auto persist = [](CZNPersistStream* s) { ZNAIPersist(s); };
  if (!Load(bytes, persist)) return;
  const std::string saved = Save(persist);
  if (!Load(saved, persist)) std::abort();
  if (Save(persist) != saved) std::abort();
}

void ContextRoundTrip(const std::string& bytes) {
  std::string withId("\x3e\x00", 2);
  withId += bytes;
  CZNPersistent* root = nullptr;
  if (!Load(withId, [&](CZNPersistStream* s) { root = s->PersistObject(nullptr, "root"); })) return;
  auto save = [&root](CZNPersistStream* s) { s->PersistObject(root, "root"); };
  const std::string saved = Save(save);
  delete root;
  root = nullptr;
  if (!Load(saved, [&](CZNPersistStream* s) { root = s->PersistObject(nullptr, "root"); })) std::abort();
  const std::string again = Save(save);
  delete root;
  if (again != saved) std::abort();
}

void IniNamesAndVars(World* w, const std::string& bytes) {
  w->files->Put("data/ai/HARD/ai.ini", bytes);
  LoadAIIni("data/ai/HARD/ai.ini");
  AIStateNameSet().clear();
  AIVarNameSet().clear();
  g_globalAI = new CZNGlobalAI();
  g_globalAI->BuildLSAs();
  StartPlayerAI(3, "hard", 3);
  CZNAI::LoadVars(3);
  if (CZNAI* ai = GetPlayerAI(3); ai && ai->Vars.size() != static_cast<size_t>(GetAIVarCount())) std::abort();
}

void QueueRoundTrip(const std::string& bytes) {
  g_globalAI = new CZNGlobalAI();
  g_globalAI->BuildLSAs();
  StartPlayerAI(2, nullptr, 0);
  CZNAI* ai = GetPlayerAI(2);
  if (!ai) std::abort();
  CExecutionAI queue(ai);
  if (!Load(bytes, [&](CZNPersistStream* s) { queue.Persist(s); })) return;
  const std::string saved = Save([&](CZNPersistStream* s) { queue.Persist(s); });
  CExecutionAI again(ai);
  if (!Load(saved, [&](CZNPersistStream* s) { again.Persist(s); })) std::abort();
  if (Save([&](CZNPersistStream* s) { again.Persist(s); }) != saved) std::abort();
  for (int i = 0; i < 3; ++i) queue.Step();
  queue.ReleaseAll();
  if (queue.SlotCount() > 0 && queue.FirstFree < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1 || size > (1u << 18)) return 0;
  fuzz::FreshHandles();
  g_config.aiEnabled = 1;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      StateRoundTrip(rest);
      break;
    case 1:
      ContextRoundTrip(rest);
      break;
    case 2:
      IniNamesAndVars(&world, rest);
      break;
    default:
      QueueRoundTrip(rest);
      break;
  }
  ShutdownAI();
  world.game->GetSyncThreadManager()->KillAll();
  return 0;
}
