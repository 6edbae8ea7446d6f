// A file service in memory for the fuzz entry points whose readers open
// files by path: files are kept by path (letters folded to lower case, '\\'
// read as '/'), opened for reading as copies of their bytes, and written
// files replace their entry when closed. Nothing touches the disk, so an
// entry point runs as fast as its reader.
#pragma once

#include <cctype>
#include <map>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "storage/hpfs_test_file.h"

namespace fuzz {

class MemFiles : public CFileService {
 public:
  static std::string Key(const char* path) {
    std::string key;
    for (const char* p = path; *p; ++p)
      key += *p == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(*p)));
    return key;
  }
  void Put(const char* path, std::string bytes) { files[Key(path)] = std::move(bytes); }

  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override {
    const std::string key = Key(path);
    auto it = files.find(key);
    if (mode & FILE_MODE_WRITE) {
      auto* file = new CTestMemFile((mode & FILE_MODE_CREATE) || it == files.end() ? std::string() : it->second);
      file->SaveOnClose(&files[key]);
      return file;
    }
    if (it == files.end()) {
      if (errorOut) *errorOut = ERR_FILENOTFOUND;
      return nullptr;
    }
    return new CTestMemFile(it->second);
  }
  bool Exists(const char* path) override { return files.count(Key(path)) != 0; }
  const char* Delete(const char* path) override {
    return files.erase(Key(path)) ? nullptr : ERR_FILENOTFOUND;
  }

  std::map<std::string, std::string> files;
};

// The service, mounted under the empty prefix on first use (before any other
// mount of the entry point).
inline MemFiles* MountMemFiles() {
  static MemFiles* files = [] {
    auto* f = new MemFiles;
    FileMountTableInit(8);
    FileMount("", f, 0);
    return f;
  }();
  return files;
}

}  // namespace fuzz
