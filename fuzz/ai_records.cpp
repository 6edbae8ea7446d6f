// Fuzz entry point: the computer opponent's saved records from arbitrary
// bytes. The first byte picks the reader: 0 an army (class 61, with its
// squads), 1 a squad (class 63), 2 the AI helper (class 67), 3 the global
// AI's records with the squad-list registry; the rest is the load stream. A
// load either fails with a persist error or yields records that save, load
// and save again to the same bytes. Everything created is destroyed again.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "ai/ai_helper.h"
#include "ai/ai_records.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/squad_list.h"
#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/scriptapi/object_types.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "save_bytes.h"
#include "persist/thread_manager.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World {
  World() {
    SetGameThreadManagers(&sync, &local, &real);
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterAIHelperFunctions};
    InitScriptHost(routines, 2, nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    RegisterPersistentClasses();
    RegisterAIRecordClasses();
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
  }
  ThreadManager sync{1000, 32};
  ThreadManager local{1000, 32};
  ThreadManager real{1000, 32};
  CZNMap* map = nullptr;
};

std::string Save(const std::function<void(CZNPersistStream*)>& fn) { return fuzz::SaveBytes(fn); }

// One object by pointer; null when the load failed (what it created is gone).
CZNPersistent* LoadRoot(const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* root = nullptr;
  if (load.LoadObject(&root, "root")) return nullptr;
  return root;
}

void RootRoundTrip(const std::string& bytes) {
  CZNPersistent* first = LoadRoot(bytes);
  if (!first) return;
  const std::string saved = Save([&](CZNPersistStream* s) { s->PersistObject(first, "root"); });
  delete first;
  CZNPersistent* again = LoadRoot(saved);
  if (!again) std::abort();
  const std::string resaved = Save([&](CZNPersistStream* s) { s->PersistObject(again, "root"); });
  delete again;
  if (resaved != saved) std::abort();
}

bool LoadGlobalAI(const std::string& bytes, CZNGlobalAI* g) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    g->Persist(&load);
  } catch (const CZNPersistException&) {
    load.DestroyCreatedObjects();
    return false;
  }
  return true;
}

void GlobalAIRoundTrip(const std::string& bytes) {
  CZNGlobalAI first;
  if (!LoadGlobalAI(bytes, &first)) return;
  const std::string saved = Save([&](CZNPersistStream* s) { first.Persist(s); });
  CZNGlobalAI again;
  if (!LoadGlobalAI(saved, &again)) std::abort();
  if (Save([&](CZNPersistStream* s) { again.Persist(s); }) != saved) std::abort();
}

// The input's first byte names the class its stream must start with.
std::string WithClassId(uint16_t id, const uint8_t* data, size_t size) {
  std::string bytes;
  bytes += static_cast<char>(id & 0xFF);
  bytes += static_cast<char>(id >> 8);
  bytes.append(reinterpret_cast<const char*>(data), size);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1 || size > (1u << 18)) return 0;
  fuzz::FreshHandles();
  switch (data[0] % 4) {
    case 0:
      RootRoundTrip(WithClassId(61, data + 1, size - 1));
      break;
    case 1:
      RootRoundTrip(WithClassId(63, data + 1, size - 1));
      break;
    case 2:
      RootRoundTrip(WithClassId(67, data + 1, size - 1));
      break;
    default:
      GlobalAIRoundTrip(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
      break;
  }
  FreeAllSquadLists();
  return 0;
}
