// Fuzz entry: map objects and their orders from outside data. The first byte
// chooses: even, the rest is an attribute list ("name\0value\0...", as the
// map objects file hands it over) read by a scripted object's
// LoadProperties, then by a unit's (its "Level", "UnitFlags", "Icon" and
// "display_name") and by a hero's; odd, the rest is a binary load stream
// whose root may be a map object, a scripted object, a unit with its path
// and icon, a hero with its army, or any order kind, which is saved again
// when it loads. Every object is destroyed again.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/formation.h"
#include "game/objects/hero.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/map/xml_out.h"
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
    RegisterMovementClasses();  // a unit's path and its route
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
  }
  ThreadManager sync{1000, 32};
  ThreadManager local{1000, 32};
  ThreadManager real{1000, 32};
  CZNMap* map = nullptr;
};

void LoadProperties(const uint8_t* data, size_t size) {
  PropertyList list;
  std::string parts[2];
  int which = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      parts[which] += static_cast<char>(data[i]);
      continue;
    }
    if (which == 1) {
      list.emplace_back(parts[0], parts[1]);
      parts[0].clear();
      parts[1].clear();
    }
    which ^= 1;
  }
  CZNScriptObj* o = new CZNScriptObj(nullptr);
  o->maxhealth = 75;
  o->LoadProperties(list);
  // The properties it writes back are complete lines.
  CTestMemFile out;
  XmlOut xml(&out);
  o->SaveProperties(&xml);
  o->Delete();
  // A unit reads the same list; its level stays inside the level table.
  auto* u = new CZNUnit();
  u->SetPos(100, 100);
  u->LoadProperties(list);
  if (u->GetLevel() < 0 || u->GetLevel() > 1001 + 1000 * 64) __builtin_trap();
  CTestMemFile unitOut;
  XmlOut unitXml(&unitOut);
  u->SaveProperties(&unitXml);
  u->KillAllThreads();
  delete u;
  // A hero reads it too, its formation and army untouched by the list.
  auto* h = new CZNHero(nullptr);
  h->SetPos(200, 100);
  h->LoadProperties(list);
  if (h->ArmySize() != 0 || !h->heroFormation || h->heroFormation->hero != h) __builtin_trap();
  CTestMemFile heroOut;
  XmlOut heroXml(&heroOut);
  h->SaveProperties(&heroXml);
  h->KillAllThreads();
  delete h;
}

void LoadStream(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  CZNPersistStreamLoad load;
  load.Attach(new CBufFile(copy.data(), static_cast<int32_t>(copy.size())), true);
  CZNPersistent* root = nullptr;
  if (!load.LoadObject(&root, "root") && root) {
    CZNPersistStreamSave save;
    save.Attach(new CTestMemFile(), true);
    try {
      save.PersistObject(root, "root");
      save.Close();
    } catch (const CZNPersistException&) {
    }
  }
  load.DestroyCreatedObjects();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1 || size > (1u << 20)) return 0;
  fuzz::FreshHandles();
  if (data[0] % 2 == 0) {
    LoadProperties(data + 1, size - 1);
  } else {
    LoadStream(data + 1, size - 1);
  }
  return 0;
}
