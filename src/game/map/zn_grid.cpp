/*
 * Allocates, copies and transfers packed cell grids, using one header and data layout for both
 * files and persist streams. Whenever new cells come in, they are prepared in a fresh block first,
 * and Adopt swaps it in only after the last step that can fail. That order is what keeps the old
 * grid intact on a refused size, a failed allocation or a short read. The template bodies live
 * here, so another pair of cell size and bit width needs its own instantiation at the end.
 */
#include "game/map/zn_grid.h"

#include <bit>

#include "foundation/byte_order.h"
#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "persist/persist_stream.h"

// The data bytes are the 32-bit words in little-endian order, which is their
// memory order on the machines this builds for.
static_assert(std::endian::native == std::endian::little);

template <uint32_t C, uint32_t B>
bool ZNGrid<C, B>::ValidSize(uint32_t w, uint32_t h) {
  // For 64-unit cells of 4 bits the size unit is 32 * 64 / 4 = 512: 4096 passes, 4160 leaves a
  // remainder of 64 and is refused. The row arithmetic depends on whole words per row.
  auto ok = [](uint32_t v) { return v != 0 && v <= kMaxSize && v % kSizeUnit == 0; };
  return ok(w) && ok(h);
}

template <uint32_t C, uint32_t B>
uint32_t* ZNGrid<C, B>::NewBlock(uint32_t w, uint32_t h, void** blockOut) {
  uint32_t n = DataSize(w, h);
  void* block = CMemAllocator::Get()->Alloc(n + 32);
  *blockOut = block;
  if (!block) return nullptr;
  MemFill(block, 0, n + 32);
  // Moves 1 to 32 bytes into the block, up to a multiple of 32, so n data bytes still fit into n +
  // 32. A block at 0x1008 puts its data at 0x1020. The unaligned address must be kept, because
  // that is the one to free.
  uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 32) & ~static_cast<uintptr_t>(31);
  return reinterpret_cast<uint32_t*>(at);
}

template <uint32_t C, uint32_t B>
void ZNGrid<C, B>::FreeData() {
  if (block) CMemAllocator::Get()->Free(block);
  block = nullptr;
  data = nullptr;
}

template <uint32_t C, uint32_t B>
void ZNGrid<C, B>::Adopt(uint32_t* newData, void* newBlock, uint32_t w, uint32_t h) {
  // Takes over both pointers and releases the old block, so nothing may still need the old cells
  // at this point.
  FreeData();
  data = newData;
  block = newBlock;
  width = w;
  height = h;
  // A row of 4096 units in 32-unit cells of 8 bits takes 4096 * 8 / 1024 = 32 words.
  wordsPerRow = static_cast<uint32_t>(uint64_t(w) * B / (C * 32));
  lastCellX = static_cast<int32_t>(w / C) - 1;
  lastCellY = static_cast<int32_t>(h / C) - 1;
}

template <uint32_t C, uint32_t B>
const char* ZNGrid<C, B>::Create(uint32_t w, uint32_t h) {
  // Must come before the size check, which refuses zero.
  if (h == 0) h = w;
  if (!ValidSize(w, h)) return ERR_INVALIDFORMAT;
  void* newBlock = nullptr;
  uint32_t* newData = NewBlock(w, h, &newBlock);
  if (!newData) return ERR_ALLOCFAIL;
  Adopt(newData, newBlock, w, h);
  return nullptr;
}

template <uint32_t C, uint32_t B>
const char* ZNGrid<C, B>::CopyFrom(const ZNGrid& other) {
  if (!other.data) {
    FreeData();
    width = height = wordsPerRow = 0;
    lastCellX = lastCellY = -1;
    return nullptr;
  }
  void* newBlock = nullptr;
  uint32_t* newData = NewBlock(other.width, other.height, &newBlock);
  if (!newData) return ERR_ALLOCFAIL;
  // The copy is complete before Adopt frees the old block, so copying a grid onto itself also
  // works.
  MemCopy(newData, other.data, DataSize(other.width, other.height));
  Adopt(newData, newBlock, other.width, other.height);
  return nullptr;
}

template <uint32_t C, uint32_t B>
void ZNGrid<C, B>::Clear() {
  if (data) MemFill(data, 0, DataSize(width, height));
}

template <uint32_t C, uint32_t B>
void ZNGrid<C, B>::MakeHeader(uint8_t* header) const {
  uint32_t h = height == 0 ? width : height;
  const uint32_t fields[5] = {kMagic, C, B, width, h};
  for (int i = 0; i < 5; ++i) PutLE32(header + 4 * i, fields[i]);
}

template <uint32_t C, uint32_t B>
const char* ZNGrid<C, B>::CheckHeader(const uint8_t* header, uint32_t* w, uint32_t* h) {
  if (GetLE32(header) != kMagic) return ERR_BADFILEFORMAT;
  // Heights and light share cell size and bit width, so either file can be read as the other;
  // decor differs and is refused.
  if (GetLE32(header + 4) != C || GetLE32(header + 8) != B) return ERR_INVALIDFORMAT;
  *w = GetLE32(header + 12);
  *h = GetLE32(header + 16);
  if (!ValidSize(*w, *h)) return ERR_INVALIDFORMAT;
  return nullptr;
}

template <uint32_t C, uint32_t B>
void ZNGrid<C, B>::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "ZNGrid");
  uint8_t header[kHeaderSize];
  if (!stream->IsLoading()) {
    // A grid without data cannot be written in a form its reader accepts.
    if (!data) throw CZNPersistException(ERR_INVALIDFORMAT);
    MakeHeader(header);
    stream->PersistMemory(header, kHeaderSize, "gridheader");
    stream->PersistMemory(data, DataSize(width, height), "griddata");
    return;
  }
  stream->PersistMemory(header, kHeaderSize, "gridheader");
  uint32_t w = 0, h = 0;
  if (const char* err = CheckHeader(header, &w, &h)) throw CZNPersistException(err);
  uint32_t n = DataSize(w, h);
  // Runs before the allocation, so a count it refuses costs no memory.
  stream->CheckCount(n, 1);
  void* newBlock = nullptr;
  uint32_t* newData = NewBlock(w, h, &newBlock);
  if (!newData) throw CZNPersistException(ERR_ALLOCFAIL);
  // The grid does not own the new block until Adopt, so a failed read has to free it here before
  // the exception travels on.
  try {
    stream->PersistMemory(newData, n, "griddata");
  } catch (...) {
    CMemAllocator::Get()->Free(newBlock);
    throw;
  }
  Adopt(newData, newBlock, w, h);
}

template <uint32_t C, uint32_t B>
const char* ZNGrid<C, B>::Read(CFile* file) {
  uint8_t header[kHeaderSize];
  uint32_t got = 0;
  if (const char* err = file->Read(header, kHeaderSize, &got)) return err;
  if (got != kHeaderSize) return ERR_EOF;
  uint32_t w = 0, h = 0;
  if (const char* err = CheckHeader(header, &w, &h)) return err;
  void* newBlock = nullptr;
  uint32_t* newData = NewBlock(w, h, &newBlock);
  if (!newData) return ERR_ALLOCFAIL;
  uint32_t n = DataSize(w, h);
  const char* err = file->Read(newData, n, &got);
  // A read that ends early without an error is reported as end of file.
  if (!err && got != n) err = ERR_EOF;
  if (err) {
    CMemAllocator::Get()->Free(newBlock);
    return err;
  }
  Adopt(newData, newBlock, w, h);
  return nullptr;
}

template <uint32_t C, uint32_t B>
const char* ZNGrid<C, B>::Write(CFile* file) const {
  if (!data) return ERR_INVALIDFORMAT;
  uint8_t header[kHeaderSize];
  MakeHeader(header);
  uint32_t put = 0;
  if (const char* err = file->Write(header, kHeaderSize, &put)) return err;
  if (put != kHeaderSize) return ERR_WRITEFAIL;
  uint32_t n = DataSize(width, height);
  if (const char* err = file->Write(data, n, &put)) return err;
  if (put != n) return ERR_WRITEFAIL;
  return nullptr;
}

template class ZNGrid<16, 1>;
template class ZNGrid<32, 8>;
template class ZNGrid<32, 4>;
template class ZNGrid<64, 4>;
template class ZNGrid<64, 16>;
template class ZNGrid<256, 2>;
template class ZNGrid<1024, 16>;
template class ZNGrid<1, 2>;
template class ZNGrid<4, 16>;
