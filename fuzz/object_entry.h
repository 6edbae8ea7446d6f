// What the fuzz entries of map objects share: a small map on thread
// managers of its own, an object saved as the root of a binary stream, objects destroyed with their threads, attribute lists
// read from the input as the map objects file hands them over
// ("name\0value\0..."), a loaded root saved once more (a save that throws
// after a clean load is a fault), and the seed corpus written and checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fresh_handles.h"
#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/name_registry.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_manager.h"
#include "persist/threadable.h"
#include "save_bytes.h"
#include "storage/hpfs_test_file.h"

namespace fuzz {

// A 4096 x 4096 map, current, on game thread managers of its own; the
// persistent, map object and movement classes are registered, then each of
// `registrations` in order. Made once per process and never freed.
struct ObjectWorld {
  explicit ObjectWorld(std::initializer_list<void (*)()> registrations = {}) {
    SetGameThreadManagers(&sync, &local, &real);
    RegisterPersistentClasses();
    RegisterMapObjectClasses();
    RegisterMovementClasses();
    for (void (*r)() : registrations) r();
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    // A stream may hold group and named-object queries, which live in the
    // game's name registries as they do in every game.
    CreateNameRegistries();
  }
  ThreadManager sync{1000, 32};
  ThreadManager local{1000, 32};
  ThreadManager real{1000, 32};
  CZNMap* map = nullptr;
};

inline std::string SaveRoot(CZNPersistent* object) {
  return SaveBytes([object](CZNPersistStream* s) { s->PersistObject(object, "root"); });
}

inline void DestroyObject(CZNPersistent* p) {
  if (auto* t = KindOf<CZNThreadable>(p)) t->KillAllThreads();
  delete p;
}

// `object` takes the attribute list `list`, is saved, destroyed and loaded
// again into a fresh handle table: it must load, as its own class.
inline void PropertiesRoundTrip(CZNMapObj* object, const PropertyList& list) {
  object->LoadProperties(list);
  const std::string className = object->GetClassName();
  const std::string bytes = SaveRoot(object);
  DestroyObject(object);
  FreshHandles();
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* back = nullptr;
  if (load.LoadObject(&back, "root") || !back || className != back->GetClassName()) __builtin_trap();
  DestroyObject(back);
}

// At most 64 pairs; a name without its value is dropped.
inline PropertyList ReadPropertyList(const uint8_t* data, size_t size) {
  PropertyList list;
  std::string parts[2];
  int which = 0;
  for (size_t i = 0; i < size && list.size() < 64; ++i) {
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
  return list;
}

inline void SaveAgain(CZNPersistent* root) {
  try {
    SaveRoot(root);
  } catch (CZNPersistException e) {
    std::fprintf(stderr, "save after load: %s (%s)\n", e.error ? e.error : "?", root->GetClassName());
    std::abort();
  }
}

inline void WriteSeed(const char* folder, const std::string& name, const std::string& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// The choosing byte, then the attribute list.
inline std::string AttributeSeed(char first, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string s(1, first);
  for (const auto& [k, v] : pairs) s += k + '\0' + v + '\0';
  return s;
}

// A saved stream must load again into a fresh handle table; one that does
// not is logged, as its seed then tests only the refusal.
inline void CheckSeedLoads(const std::string& name, const std::string& bytes) {
  FreshHandles();
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* back = nullptr;
  if (const char* err = load.LoadObject(&back, "root")) std::fprintf(stderr, "seed %s: %s\n", name.c_str(), err);
  load.DestroyCreatedObjects();
}

}  // namespace fuzz
