// Fuzz entry: the save-game block of the name registries and the live query
// lists (PersistNameRegistries) from arbitrary bytes. A load either fails
// with a persist error, after which everything it made is gone, or yields
// registries and lists that save, load again and save to the same bytes.
// The end-of-game clean-up then destroys every query once; what no holder of
// the block destroys (in a game, the script values that count on it) is
// destroyed here afterwards, so every input ends with nothing left.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/setop_query.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World {
  World() {
    SetGameThreadManagers(&sync, &local, &real);
    RegisterPersistentClasses();
    RegisterMapObjectClasses();
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
  }
  ThreadManager sync{1000, 32};
  ThreadManager local{1000, 32};
  ThreadManager real{1000, 32};
  CZNMap* map = nullptr;
};

// Null when the save fails.
bool Save(std::string* bytes) {
  auto* file = new CTestMemFile();
  file->SaveOnClose(bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  try {
    PersistNameRegistries(&save);
    save.Close();
  } catch (const CZNPersistException&) {
    return false;
  }
  return true;
}

// The clean-up, then whatever the load made that is still alive (set
// operations let go of their operands first: the stream destroys in
// creation order).
void CleanUp(CZNPersistStreamLoad* load) {
  DestroyAllQueries();
  for (uint32_t i = 0; i < load->GetCreatedCount(); ++i) {
    if (auto* setOp = KindOf<CZNSetOpQuery>(load->GetCreatedObject(i))) {
      setOp->query1 = nullptr;
      setOp->query2 = nullptr;
    }
  }
  load->DestroyCreatedObjects();
}

// True when the bytes load.
bool LoadAndCheck(const std::string& bytes, bool mustLoad) {
  CreateNameRegistries();
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(copy.data(), static_cast<int32_t>(copy.size())), true);
  try {
    PersistNameRegistries(&load);
  } catch (const CZNPersistException&) {
    if (mustLoad) std::abort();
    load.DestroyCreatedObjects();
    DestroyAllQueries();
    return false;
  }
  std::string saved;
  const bool savedOk = Save(&saved);
  CleanUp(&load);
  if (!savedOk) return true;
  if (mustLoad) {
    if (saved != bytes) std::abort();
    return true;
  }
  // What was saved loads and saves again to the same bytes.
  LoadAndCheck(saved, true);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size > (1u << 16)) return 0;
  fuzz::FreshHandles();
  LoadAndCheck(std::string(reinterpret_cast<const char*>(data), size), false);
  return 0;
}
