// The pack of converted images: its mapping, reference resolution, the
// append writer of the conversion and the conversion walk itself.
//
// The mapping is made through the os layer directly (the pack is a plain
// file of the working folder, not something mounts redirect). Old mappings
// are kept alive when the pack is opened again: blocks of images loaded
// earlier still point into them.
#include "sprites/rle_pack.h"

#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_str.h"
#include "os/mapped_file.h"
#include "sprites/rle_block.h"
#include "sprites/rle_block_internal.h"
#include "sprites/zn_image.h"

namespace {

const char kPackName[] = "rle.mmp";
const char kPackTempName[] = "rle.mmp.tmp";
const char kAssetsFolder[] = "assets";
constexpr uint32_t kPathSize = 1024;

os::MappedFile* g_pack = nullptr;
bool g_packOpen = false;
// Earlier mappings, kept until the process ends.
std::vector<os::MappedFile*>* g_retiredPacks = nullptr;

CFile* g_packWriter = nullptr;
int64_t g_packWritten = 0;

void RetireCurrentPack() {
  if (!g_pack) return;
  if (!g_retiredPacks) g_retiredPacks = new std::vector<os::MappedFile*>;
  g_retiredPacks->push_back(g_pack);
  g_pack = nullptr;
}

}  // namespace

bool OpenRLEPack() {
  InstallRleBlitters();
  InstallRleBlendBlitters();
  FreeZNBlendTables();
  RetireCurrentPack();
  int32_t err = 0;
  g_pack = os::MappedFile::Open(kPackName, &err);
  g_packOpen = g_pack != nullptr;
  return g_packOpen;
}

void CloseRLEPack() { FreeZNBlendTables(); }

bool IsRLEPackOpen() { return g_packOpen; }

const uint8_t* RlePackResolve(uint32_t reference, uint32_t size) {
  if (!g_packOpen || !g_pack || !g_pack->Data()) return nullptr;
  if (uint64_t{reference} + size > g_pack->Size()) return nullptr;
  return g_pack->Data() + reference;
}

int32_t RlePackAppend(const void* data, uint32_t size) {
  if (!g_packWriter || g_packWritten + size > 0x7FFFFFFF) return -1;
  if (RleWrite(g_packWriter, data, size)) return -1;
  const int32_t reference = static_cast<int32_t>(g_packWritten);
  g_packWritten += size;
  return reference;
}

// --- Conversion -----------------------------------------------------------

namespace {

// Saves the image in mapped form as `target`.
const char* SaveMapped(CZNImage* image, const char* target) {
  const char* err = nullptr;
  CFile* file = FileOpen(target, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE |
                                     FILE_MODE_ALWAYS, &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  err = image->Save(file, true);
  if (!err) err = file->Flush();
  delete file;
  return err;
}

void ConvertImage(const char* path) {
  char target[kPathSize + 8];
  StrAppend(StrCopy(target, path), ".mmp");
  CZNImage* image = nullptr;
  const char* err = OpenZNImageFile(path, &image);
  if (!err && !KindOf<CZNRLEImage>(image)) {
    DebugTrace("RLE is not a RLE - %s\n", path);
  } else if (!err && !(err = SaveMapped(image, target))) {
    DebugTrace("processing rle image %s...\n", path);
  }
  if (err) {
    DebugTrace("RLE conversion failed for %s\n", path);
    // A broken or stale sibling would be preferred over its source at the
    // next load, and its references would not match the new pack.
    if (FileExists(target)) FileDelete(target);
  }
  delete image;
}

bool IsRleName(const char* name) {
  const uint32_t n = StrLength(name);
  return n >= 4 && StrICompare(name + n - 4, ".rle") == 0;
}

// Walks one folder; the path buffer holds the folder's path on entry.
const char* WalkFolder(char* path) {
  FileFindData record;
  const char* err = FileFindFirst(&record, path);
  const uint32_t base = StrLength(path);
  for (; !err; err = FileFindNext(&record)) {
    if (base + 1 + StrLength(record.name) >= kPathSize - 1) {
      err = ERR_BUFFERTOOSMALL;
      break;
    }
    StrAppend(StrAppend(path, "/"), record.name);
    if (record.attributes & FILE_ATTR_DIRECTORY) {
      WalkFolder(path);
    } else if (IsRleName(record.name)) {
      ConvertImage(path);
    }
    path[base] = 0;
  }
  if (record.service) FileFindClose(&record);
  path[base] = 0;
  return err == ERR_NOMOREFILES ? nullptr : err;
}

}  // namespace

int32_t RunRLEConversion() {
  const char* err = nullptr;
  g_packWriter = FileOpen(kPackTempName, FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  g_packWritten = 0;
  char path[kPathSize];
  StrCopy(path, kAssetsFolder);
  WalkFolder(path);
  if (g_packWriter) {
    err = g_packWriter->Flush();
    delete g_packWriter;
    g_packWriter = nullptr;
    if (!err) {
      FileDelete(kPackName);
      err = FileRename(kPackTempName, kPackName);
    }
    if (err) GetLog()->Error("Cannot write %s: %s", kPackName, err);
  }
  if (g_packOpen) OpenRLEPack();
  return 0;
}
