// What the fuzz entries of map objects share: an object saved as the root
// of a binary stream, objects destroyed with their threads, attribute lists
// read from the input as the map objects file hands them over
// ("name\0value\0..."), a loaded root saved once more (a save that throws
// after a clean load is a fault), and the seed corpus written and checked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fresh_handles.h"
#include "game/objects/map_obj.h"
#include "persist/persist_stream_binary.h"
#include "persist/threadable.h"
#include "save_bytes.h"
#include "storage/hpfs_test_file.h"

namespace fuzz {

inline std::string SaveRoot(CZNPersistent* object) {
  return SaveBytes([object](CZNPersistStream* s) { s->PersistObject(object, "root"); });
}

inline void DestroyObject(CZNPersistent* p) {
  if (auto* t = KindOf<CZNThreadable>(p)) t->KillAllThreads();
  delete p;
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
