// Fuzz entry point: a pool file from arbitrary bytes (header, free table and
// blocks) in a memory file, opened through its index, its directory tree
// walked and read, blocks allocated, grown, freed and compacted, then
// flushed and opened again.
#include <cstdint>
#include <string>

#include "storage/file_handle_pool.h"
#include "foundation/file_service.h"
#include "storage/hpfs.h"
#include "storage/hpfs_test_file.h"
#include "storage/pool_handle_index.h"

namespace {

void Walk(const std::string& dir, int depth, int* budget) {
  if (depth > 6) return;
  FileFindData record;
  const char* err = FileFindFirst(&record, dir.c_str());
  for (; !err && --*budget > 0; err = FileFindNext(&record)) {
    std::string path = dir + "/" + record.name;
    if (record.attributes & FILE_ATTR_DIRECTORY) {
      Walk(path, depth + 1, budget);
      continue;
    }
    CFile* f = FileOpen(path.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, nullptr);
    char buffer[4096];
    uint32_t got = 0;
    for (int i = 0; f && i < 64 && !f->Read(buffer, sizeof(buffer), &got) && got > 0; ++i) {
    }
    delete f;
  }
  if (record.service) FileFindClose(&record);
}

// Raw pool operations on a handful of blocks, then compaction steps.
void Exercise(CFileHandlePool* pool) {
  PoolHandle h[8] = {};
  for (int i = 0; i < 8; ++i) h[i] = pool->Alloc(uint32_t(i * 37));
  pool->Free(h[2]);
  pool->Free(h[5]);
  h[3] = pool->Realloc(h[3], 500);
  char buffer[64] = {};
  pool->Write(h[1], buffer, 10, 100);
  pool->Read(h[1], buffer, 0, 64);
  for (int i = 0; i < 200 && !pool->Compact(); ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string closed;
  {
    CFileHandlePool raw;
    CTestMemFile* file = new CTestMemFile(bytes);
    if (raw.OpenFile(file, nullptr, nullptr, false)) {
      delete file;
      return 0;
    }
    Exercise(&raw);
  }
  CTestMemFile* file = new CTestMemFile(bytes);
  file->SaveOnClose(&closed);
  CFileService* service = nullptr;
  if (HpfsServiceFromFile(file, &service) || !service) return 0;
  FileMountTableInit(4);
  if (FileMount("p/", service, 0)) {
    delete service;
  } else {
    int budget = 400;
    Walk("p", 0, &budget);
    CFile* f = FileOpen("p/new.bin", 0x0F, nullptr);
    if (f) {
      static const char kBytes[3000] = {1};
      f->Write(kBytes, sizeof(kBytes), nullptr);
      f->Seek(10, 0);
      f->Truncate();
      delete f;
    }
    static_cast<CHPFS*>(service)->GetPool()->Compact();
  }
  FileMountTableFree();
  // What was written back opens again.
  CFileHandlePool again;
  CTestMemFile* reopened = new CTestMemFile(closed);
  if (again.OpenFile(reopened, nullptr, nullptr, true)) delete reopened;
  return 0;
}
