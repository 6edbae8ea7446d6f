// Test helper (header only, for tests): writes a game folder's block file
// ("<path>.bfhp") holding the given files, folders made as needed, through
// the file hooks.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "foundation/file.h"
#include "storage/bfhp.h"
#include "storage/hpfs.h"

// Null on success, else the error name.
inline const char* WriteTestGamePack(const std::string& path,
                                     const std::map<std::string, std::string>& files) {
  auto* pool = new CBFHP;
  if (const char* err = pool->Create(path.c_str(), 1024, kBfhpNoLimit)) {
    delete pool;
    return err;
  }
  CHPFS service(pool);
  if (const char* err = service.GetOpenError()) return err;
  std::set<std::string> made;
  for (const auto& [name, bytes] : files) {
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      std::string folder = name.substr(0, slash);
      if (!made.insert(folder).second) continue;
      size_t parentEnd = folder.rfind('/');
      std::string parent = parentEnd == std::string::npos ? "" : folder.substr(0, parentEnd);
      std::string leaf = parentEnd == std::string::npos ? folder : folder.substr(parentEnd + 1);
      if (const char* err = service.MakeDir(parent.c_str(), leaf.c_str())) return err;
    }
    const char* err = nullptr;
    std::unique_ptr<CFile> file(service.Open(name.c_str(), 0x0F, &err));
    if (!file) return err;
    if (!bytes.empty() && (err = file->Write(bytes.data(), uint32_t(bytes.size()), nullptr))) return err;
  }
  return pool->Flush();
}
