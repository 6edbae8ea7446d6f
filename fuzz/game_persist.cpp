// Fuzz entry: arbitrary bytes loaded as a persisted map of 4096 x 4096 (its
// exploration, terrain, grids and slot cells) when the first byte is even,
// else as a persisted exploration map alone; a successful load is saved again.
#include <cstdint>
#include <vector>

#include "foundation/file.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"

namespace {

struct Managers {
  Managers() { SetGameThreadManagers(&sync, &real, &local); }
  ThreadManager sync{1000, 32};
  ThreadManager real{1000, 32};
  ThreadManager local{1000, 32};
};

template <class T>
void LoadAndSave(T* object, const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(copy.data(), static_cast<int32_t>(copy.size())), true);
  try {
    object->Persist(&load);
  } catch (const CZNPersistException&) {
    return;
  }
  std::vector<uint8_t> out(size + (1 << 20));
  CZNPersistStreamSave save;
  save.Attach(new CBufFile(out.data(), static_cast<int32_t>(out.size())), true);
  try {
    object->Persist(&save);
  } catch (const CZNPersistException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Managers managers;
  if (size < 1 || size > (1u << 22)) return 0;
  if (data[0] % 2 == 0) {
    CZNMap map(4096, 4096);
    SetCurrentMap(&map);
    LoadAndSave(&map, data + 1, size - 1);
    SetCurrentMap(nullptr);
  } else {
    CZNExploration exploration(4096, nullptr);
    LoadAndSave(&exploration, data + 1, size - 1);
  }
  return 0;
}
