// Fuzz entry point: bytes as a pack file opened through a memory file, then
// every stored name looked up, opened, read, tested and listed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/mem_str.h"
#include "storage/pack_fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  bytes.reserve(1);
  CPackFS pack;
  if (pack.OpenFile(new CBufFile(bytes.data(), int32_t(bytes.size())))) return 0;
  CPackDirectory* dir = pack.GetDirectory();
  char name[kPackMaxName + 1];
  uint32_t position = 0;
  uint32_t seen = 0;
  for (bool more = dir->FindFirstWithPrefix("", name, &position); more;
       more = dir->NextAt(&position, name)) {
    seen++;
    uint32_t offset, length;
    bool folder = name[StrLength(name) - 1] == kPackSeparator;
    // Every stored name must be found again; through the service's paths
    // too unless it holds letters or '/' that paths are normalised away from.
    bool plain = true;
    for (const char* c = name; *c; c++) plain = plain && !(*c >= 'a' && *c <= 'z') && *c != '/';
    if (!dir->Find(name, &offset, &length)) std::abort();
    if (plain && !pack.Exists(name)) std::abort();
    const char* err = nullptr;
    CFile* file = pack.Open(name, FILE_MODE_READ, &err);
    if (plain && !file != folder) std::abort();
    if (file) {
      uint8_t buffer[64];
      uint32_t done = 0;
      file->Read(buffer, sizeof(buffer), &done);
      file->Seek(-3, FILE_SEEK_END);
      file->Read(buffer, 10, nullptr);
      delete file;
    }
    FileFindData record;
    for (err = pack.FindFirst(&record, name); !err; err = pack.FindNext(&record)) {
    }
    pack.FindClose(&record);
  }
  if (seen != dir->GetCount()) std::abort();
  FileFindData record;
  for (const char* err = pack.FindFirst(&record, ""); !err; err = pack.FindNext(&record)) {
  }
  pack.FindClose(&record);
  pack.Exists("DATA\\A");
  pack.Exists("zzz/");
  return 0;
}
