// Test helpers for code over the file layer: a fake service that records
// its last call and serves files from a map, and a fixture with a mount table.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"


// A service that records the last call and serves files from a map.
class FakeService : public CFileService {
 public:
  explicit FakeService(std::string name = "") : name(std::move(name)) {}

  CFile* Open(const char* path, uint16_t mode, const char** errorOut) override {
    Note("Open", path);
    lastMode = mode;
    auto it = files.find(path);
    if (it == files.end()) {
      if (errorOut) *errorOut = ERR_FILENOTFOUND;
      return nullptr;
    }
    // The returned file works directly on the bytes in the map, so the entry must stay in place
    // and unchanged while the file is in use. The caller deletes the file.
    return new CBufFile(it->second.data(), int32_t(it->second.size()));
  }
  // The comma operator records the call first and then yields the result; the one-line overrides
  // below do the same.
  bool Exists(const char* path) override { return Note("Exists", path), files.count(path) > 0; }
  const char* Delete(const char* path) override { return Note("Delete", path), nullptr; }
  const char* Rename(const char* a, const char* b) override {
    return Note("Rename", std::string(a) + ">" + b), nullptr;
  }
  const char* MakeDir(const char* d, const char* n) override {
    return Note("MakeDir", std::string(d) + "|" + n), nullptr;
  }
  const char* RemoveDir(const char* d, const char* n) override {
    return Note("RemoveDir", std::string(d) + "|" + n), nullptr;
  }
  const char* FindFirst(FileFindData* r, const char* d) override {
    Note("FindFirst", d);
    // FileFindNext and FileFindClose find their way back to this fake through this field.
    r->service = this;
    r->name = "first";
    return nullptr;
  }
  const char* FindNext(FileFindData*) override { return Note("FindNext", ""), ERR_NOMOREFILES; }
  const char* FindClose(FileFindData*) override { return Note("FindClose", ""), nullptr; }
  const char* GetInfo(const char* p, uint32_t, void*) override {
    return Note("GetInfo", p), nullptr;
  }
  const char* SetInfo(const char* p, uint32_t, const void*) override {
    return Note("SetInfo", p), nullptr;
  }

  // Each call overwrites the one before, so a test has to check after every operation. An open of
  // "x.txt" leaves "Open:x.txt".
  void Note(const char* op, const std::string& path) { last = std::string(op) + ":" + path; }

  std::string name;
  // Stays empty until the first call, which lets a test prove that a service was not reached.
  std::string last;
  uint16_t lastMode = 0;
  std::map<std::string, std::string> files;
};

class FileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { FileMountTableInit(32); }
  // Undoes what a test may have left behind in global state: mounted services, replaced hooks and
  // an armed allocation failure.
  void TearDown() override {
    FileMountTableFree();
    FileHooksReset();
    CMemAllocator::FailAllocation(0);
  }
  // Mounts a new fake (the table owns it).
  FakeService* Mount(const char* prefix, const char* name) {
    // The pointer stays valid until the table is freed; after FileUnmount the test has to delete
    // it.
    auto* s = new FakeService(name);
    EXPECT_EQ(FileMount(prefix, s, 0), nullptr);
    return s;
  }
  static std::string Routed(const char* path, CFileService** service) {
    const char* rest = path;
    *service = FileFindService(&rest, nullptr, nullptr);
    return *service ? rest : "<none>";
  }
};
