// Fuzz entry: arbitrary bytes loaded, by the first byte, as the food chain's
// feeder (with its units), the global spells record, an item, a catapult
// shot, an arrow shot (on a 4096 x 4096 map, the same for every input and
// emptied after each) or the running item uses (of
// the item type "fz", whose use script sleeps, then spends a use; after the
// synchronised thread manager's time, as a game saves them); a
// successful load is run on (a beat, a spell update, the flight, the use
// scripts) and saved again.
#include <cstdint>
#include <vector>

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "fresh_handles.h"
#include "game/gameplay/arrow_shot.h"
#include "game/gameplay/catapult_shot.h"
#include "game/gameplay/feeder.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/map/map.h"
#include "game/objects/unit.h"
#include "game/scriptapi/object_types.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/hpfs_test_file.h"

void RegisterMovementClasses();

namespace {

struct Setup {
  Setup() {
    RegisterPersistentClasses();
    RegisterMovementClasses();
    RegisterUnitClasses();
    RegisterItemClasses();
    RegisterCatapultShotClasses();
    RegisterArrowShotClasses();
    SetGameThreadManagers(&sync, nullptr, nullptr);
    // The item type of the saved uses, its use script compiled.
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterItemFunctions};
    InitScriptHost(routines, 2, nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    CXmlReader reader(StandardItemTypes(), CMemAllocator::Get());
    CTestMemFile items("<items><item id='fz' usecount='3' usescript='{ Sleep(300); ItemUsed(1); }'/></items>");
    reader.ParseFile(&items, 2048);
  }
  ThreadManager sync{1000, 32};
  // The shots' map, made once (a map of this size costs more to make than
  // most inputs do) and emptied after every shot.
  CZNMap shotMap{4096, 4096};
};

template <class T>
void Save(T* object, size_t size) {
  std::vector<uint8_t> out(size + (1 << 16));
  CZNPersistStreamSave save;
  save.Attach(new CBufFile(out.data(), static_cast<int32_t>(out.size())), true);
  try {
    object->Persist(&save);
  } catch (const CZNPersistException&) {
  }
}

// Loads the object; a successful load is run on and saved again. The
// objects the stream created (units, owners) belong to nobody here: they
// are destroyed at the end either way.
template <class T, class Run>
void LoadRunSave(T* object, const uint8_t* data, size_t size, Run run) {
  std::vector<uint8_t> copy(data, data + size);
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(copy.data(), static_cast<int32_t>(copy.size())), true);
  bool loaded = true;
  try {
    object->Persist(&load);
  } catch (const CZNPersistException&) {
    loaded = false;
  }
  if (loaded) {
    run();
    Save(object, size);
  }
  load.DestroyCreatedObjects();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1 || size > (1u << 20)) return 0;
  // Loaded objects bind their saved handles; a bound handle freed again is
  // still listed, so the lists change only when something takes a handle
  // from them (then the table is reset).
  fuzz::FreshHandles();
  const uint8_t which = data[0] % 6;
  ++data;
  --size;
  if (which == 0) {
    CZNFeeder feeder;
    LoadRunSave(&feeder, data, size, [&] {
      for (int i = 0; i < 3; ++i) feeder.Tick();
    });
  } else if (which == 1) {
    CZNGlobalSpells spells;
    LoadRunSave(&spells, data, size, [&] { setup.sync.RunUntil(setup.sync.GetCurrentTime() + 2000); });
  } else if (which == 2) {
    CZNItem item;
    LoadRunSave(&item, data, size, [] {});
    item.owner = nullptr;
  } else if (which == 5) {
    // The uses delete themselves as their scripts end; what is left goes
    // with the stream's objects.
    std::vector<uint8_t> copy(data, data + size);
    CZNPersistStreamLoad load;
    load.Attach(new CBufFile(copy.data(), static_cast<int32_t>(copy.size())), true);
    bool loaded = true;
    try {
      setup.sync.Persist(&load);
      PersistItemUseScripts(&load);
    } catch (const CZNPersistException&) {
      loaded = false;
    }
    if (loaded) {
      setup.sync.RunUntil(setup.sync.GetCurrentTime() + 100);
      std::vector<uint8_t> out(size + (1 << 16));
      CZNPersistStreamSave save;
      save.Attach(new CBufFile(out.data(), static_cast<int32_t>(out.size())), true);
      try {
        setup.sync.Persist(&save);
        PersistItemUseScripts(&save);
      } catch (const CZNPersistException&) {
      }
      setup.sync.RunUntil(setup.sync.GetCurrentTime() + 2000);
    }
    load.DestroyCreatedObjects();
    FreeItemUseScripts();
  } else {
    // A shot deletes itself when it lands: the run only flies it while it
    // is unlanded, and what is left is destroyed with the stream's objects.
    CZNMap& map = setup.shotMap;
    SetCurrentMap(&map);
    CZNMapObj* shot = which == 3 ? static_cast<CZNMapObj*>(new CZNCatapultShot()) : new CZNArrowShot();
    std::vector<uint8_t> copy(data, data + size);
    CZNPersistStreamLoad load;
    load.Attach(new CBufFile(copy.data(), static_cast<int32_t>(copy.size())), true);
    bool loaded = true;
    try {
      shot->Persist(&load);
    } catch (const CZNPersistException&) {
      loaded = false;
    }
    if (loaded) Save(shot, size);
    shot->KillAllThreads();
    delete shot;
    load.DestroyCreatedObjects();
    map.DeleteAllObjects();
    SetCurrentMap(nullptr);
  }
  return 0;
}
