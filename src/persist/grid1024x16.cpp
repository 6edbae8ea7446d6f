/*
 * Allocates, saves and loads the grid's cells. SetSize and LoadBody both check a size with
 * ValidSize and then go through Replace, which keeps the cell pointers and the derived row and
 * column fields in step. Persist picks SaveBody or LoadBody by the stream's direction, and the two
 * share one header layout.
 */
#include "persist/grid1024x16.h"

#include "foundation/byte_order.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "persist/persist_stream.h"

namespace {

bool ValidSize(uint32_t width, uint32_t height) {
  // Zero would pass the multiple-of-1024 test below, so it is settled here: 0 x 0 is the empty
  // grid, 2048 x 0 is refused.
  if (width == 0 || height == 0) return width == 0 && height == 0;
  auto ok = [](uint32_t v) {
    return v % ZNGrid1024x16::kCellSize == 0 && v <= ZNGrid1024x16::kMaxSize;
  };
  return ok(width) && ok(height);
}

}  // namespace

ZNGrid1024x16::~ZNGrid1024x16() { CMemAllocator::Get()->Free(raw); }

uint32_t ZNGrid1024x16::DataSize(uint32_t w, uint32_t h) { return ((h * 16) >> 10) * w >> 13; }

// Takes a new zero-filled block for a grid of the given (valid) size and
// frees the old one. The cells lie 1 to 32 bytes into the block, on a
// 32-byte boundary, and end inside it.
const char* ZNGrid1024x16::Replace(uint32_t newWidth, uint32_t newHeight) {
  void* block = nullptr;
  uint16_t* cells = nullptr;
  if (newWidth != 0) {
    uint32_t n = DataSize(newWidth, newHeight);
    block = CMemAllocator::Get()->Alloc(n + 32);
    if (!block) return ERR_ALLOCFAIL;
    MemFill(block, 0, n + 32);
    // A block at 0x1008 puts the cells at 0x1020, 24 bytes in. One at 0x1000 is aligned already
    // and still moves on by 32, which the extra 32 bytes cover.
    uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 32) & ~static_cast<uintptr_t>(31);
    cells = reinterpret_cast<uint16_t*>(at);
  }
  // The old block goes only once the new one is in hand, so a failed allocation leaves the grid as
  // it was.
  CMemAllocator::Get()->Free(raw);
  raw = block;
  data = cells;
  width = newWidth;
  height = newHeight;
  rowStride = newWidth >> 11;
  lastColumn = newWidth / kCellSize - 1;
  lastRow = newHeight / kCellSize - 1;
  return nullptr;
}

const char* ZNGrid1024x16::SetSize(uint32_t newWidth, uint32_t newHeight) {
  if (newHeight == 0) newHeight = newWidth;
  if (!ValidSize(newWidth, newHeight)) return ERR_INVALIDFORMAT;
  return Replace(newWidth, newHeight);
}

void ZNGrid1024x16::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "ZNGrid");
  if (stream->IsLoading()) {
    LoadBody(stream);
  } else {
    SaveBody(stream);
  }
}

void ZNGrid1024x16::SaveBody(CZNPersistStream* stream) {
  // A grid without cells saves as the empty grid, so the body always holds
  // exactly the cells its header announces.
  uint32_t w = data ? width : 0;
  uint32_t h = data ? EffectiveHeight() : 0;
  if (!ValidSize(w, h)) throw CZNPersistException(ERR_INVALIDFORMAT);
  uint8_t header[kHeaderSize];
  const uint32_t fields[5] = {kMagic, kCellSize, kBitsPerCell, w, h};
  for (int i = 0; i < 5; ++i) PutLE32(header + 4 * i, fields[i]);
  stream->PersistMemory(header, kHeaderSize, "gridheader");
  stream->PersistMemory(data, DataSize(w, h), "griddata");
}

void ZNGrid1024x16::LoadBody(CZNPersistStream* stream) {
  uint8_t header[kHeaderSize];
  stream->PersistMemory(header, kHeaderSize, "gridheader");
  if (GetLE32(header) != kMagic) throw CZNPersistException(ERR_BADFILEFORMAT);
  if (GetLE32(header + 4) != kCellSize || GetLE32(header + 8) != kBitsPerCell) {
    throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  uint32_t w = GetLE32(header + 12);
  uint32_t h = GetLE32(header + 16);
  // Has to come before DataSize: a height of 0x80000000 times 16 wraps to 0 in 32 bits and would
  // give a byte count of 0.
  if (!ValidSize(w, h)) throw CZNPersistException(ERR_INVALIDFORMAT);
  uint32_t n = DataSize(w, h);
  // Done before Replace, so a size the stream cannot fill is refused while the old cells still
  // exist.
  stream->CheckCount(n, 1);
  if (const char* err = Replace(w, h)) throw CZNPersistException(err);
  stream->PersistMemory(data, n, "griddata");
}
