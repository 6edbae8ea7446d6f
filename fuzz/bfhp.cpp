// Fuzz entry point: a block file from arbitrary bytes (in a memory file that
// grows when written), its directory tree mounted and walked, every file
// read, then a file created, grown and shrunk, and the container flushed.
// The first byte chooses whether the bytes are taken as they are or behind a
// valid header, so that mutations reach the trees as well as the header.
// Whatever the input, the file grows by no more than what the exercise
// writes needs (a few dozen blocks); more is a fault and stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "storage/bfhp.h"
#include "foundation/file_service.h"
#include "storage/hpfs.h"
#include "storage/hpfs_test_file.h"

namespace {

const uint32_t kNewFileBytes = 5000;

void ReadAll(const std::string& path) {
  CFile* f = FileOpen(path.c_str(), FILE_MODE_READ | FILE_MODE_SHARE_READ, nullptr);
  if (!f) return;
  char buffer[4096];
  uint32_t got = 0;
  // Bounded: a damaged size may claim far more than the container holds.
  for (int i = 0; i < 64 && !f->Read(buffer, sizeof(buffer), &got) && got > 0; ++i) {
  }
  delete f;
}

void Walk(const std::string& dir, int depth, int* budget) {
  if (depth > 6) return;
  FileFindData record;
  const char* err = FileFindFirst(&record, dir.c_str());
  for (; !err && --*budget > 0; err = FileFindNext(&record)) {
    std::string path = dir + "/" + record.name;
    if (record.attributes & FILE_ATTR_DIRECTORY) Walk(path, depth + 1, budget);
    else ReadAll(path);
  }
  if (record.service) FileFindClose(&record);
}

void Exercise(CBFHP* pool) {
  for (PoolHandle h = 1; h < 40; ++h) {
    uint32_t size = pool->Size(h);
    char buffer[64];
    pool->Read(h, buffer, size / 2, sizeof(buffer));
  }
  CHPFS* service = new CHPFS(pool);
  FileMountTableInit(4);
  if (FileMount("f/", service, 0)) {
    delete service;
  } else {
    int budget = 400;
    Walk("f", 0, &budget);
    CFile* f = FileOpen("f/new.bin", 0x0F, nullptr);
    if (f) {
      static const char kBytes[kNewFileBytes] = {1};
      f->Write(kBytes, sizeof(kBytes), nullptr);
      f->Seek(100, 0);
      f->Truncate();
      f->Flush();
      delete f;
    }
    FileMakeDir("f", "dir");
    FileDelete("f/new.bin");
  }
  FileMountTableFree();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    // A valid header for 64-byte blocks, the count covering the bytes.
    uint32_t fields[8] = {0x53465048u, 64, uint32_t((bytes.size() + 63) / 64 + 1), 0xFFFFFFFFu, 0, 0, 8, 1};
    std::string header(32, '\0');
    for (int i = 0; i < 8; ++i)
      for (int b = 0; b < 4; ++b) header[4 * i + b] = char(fields[i] >> (8 * b));
    bytes = header + std::string(32, '\0') + bytes;
  }
  CBFHP* pool = new CBFHP;
  CTestMemFile* file = new CTestMemFile(bytes);
  if (pool->OpenFile(file)) {
    delete file;
    delete pool;
    return 0;
  }
  std::string after;
  file->SaveOnClose(&after);
  const uint64_t allowed = bytes.size() + 2 * kNewFileBytes + 64ull * pool->GetBlockSize();
  Exercise(pool);  // the mounted service owns and deletes the pool, and the file
  if (after.size() > allowed) {
    std::fprintf(stderr, "block file grew from %zu to %zu bytes\n", bytes.size(), after.size());
    std::abort();
  }
  return 0;
}
