// Packed grids: a rectangle of map units cut into square cells of C units,
// each cell holding a B-bit value, the values packed least significant first
// into 32-bit words, rows following each other without padding.
//
// The cell (cx, cy) lives in word cy * wordsPerRow + cx / (32 / B) at bit
// (cx mod (32 / B)) * B. The map's passability (16, 1), heights and light
// (32, 8), terrain types and transitions (64, 4), decor (64, 16) and the
// exploration detail grids (32, 4) are grids of this shape; the first four
// kinds are also stored as ".grid" files.
//
// ".grid" file and persisted form: a 20-byte little-endian header (magic
// 0x47524944, the bytes "DIRG"; C; B; width; height), then exactly the data
// bytes: (height / C) * (width / C) * B / 8. Inside a persist stream the
// header and the data are the memory blocks "gridheader" and "griddata" of
// the readable copy's section "ZNGrid".
//
// Sizes accepted from a file or stream: width and height from 32 * C / B
// (one whole word per row) up to 32768, multiples of 32 * C / B. Anything
// else is "INVALIDFORMAT", a wrong magic "BADFILEFORMAT"; a refused or short
// input leaves the grid exactly as it was (its old size and cells).
//
// Cells are read and written in map units (GetAt / SetAt) or cell units
// (Get / Set); callers pass points inside the grid.
#pragma once

#include <cstdint>

#include "persist/persistent.h"

class CFile;

template <uint32_t C, uint32_t B>
class ZNGrid : public CZNPersistent {
 public:
  static constexpr uint32_t kCellSize = C;
  static constexpr uint32_t kBits = B;
  static constexpr uint32_t kPerWord = 32 / B;
  static constexpr uint32_t kMask = B == 32 ? 0xFFFFFFFFu : (1u << B) - 1;
  static constexpr uint32_t kMagic = 0x47524944;
  static constexpr uint32_t kHeaderSize = 20;
  static constexpr uint32_t kMaxSize = 32768;
  // The unit every width and height is a multiple of.
  static constexpr uint32_t kSizeUnit = 32 * C / B;

  // A grid without data (width and height 0).
  ZNGrid() = default;
  // A zero-filled grid; a height of 0 means the width. A size the rules
  // refuse leaves the grid without data.
  ZNGrid(uint32_t width, uint32_t height) { Create(width, height); }
  ZNGrid(const ZNGrid&) = delete;
  ZNGrid& operator=(const ZNGrid&) = delete;
  ~ZNGrid() override { FreeData(); }

  // Replaces the cells by a zero-filled grid (height 0: square).
  // "INVALIDFORMAT" for a size the rules refuse, "ALLOCFAIL"; the grid is
  // unchanged on failure.
  const char* Create(uint32_t width, uint32_t height);
  // Copies size and cells of another grid of the same kind.
  const char* CopyFrom(const ZNGrid& other);
  // Zero-fills the cells.
  void Clear();
  // Throws CZNPersistException with the names above, or the stream's.
  void Persist(CZNPersistStream* stream) override;
  // The ".grid" file at the file's current position. Read returns the read
  // error, "BADFILEFORMAT" or "INVALIDFORMAT" (a file shorter than its data
  // gives the file's end-of-file error); Write returns the first write error.
  const char* Read(CFile* file);
  const char* Write(CFile* file) const;

  static bool ValidSize(uint32_t width, uint32_t height);
  // Bytes of data of a width x height grid.
  static uint32_t DataSize(uint32_t width, uint32_t height) {
    return static_cast<uint32_t>(uint64_t(height / C) * (width / C) * B / 8);
  }
  uint32_t GetDataSize() const { return data ? DataSize(width, height) : 0; }
  bool HasData() const { return data != nullptr; }

  uint32_t Get(uint32_t cx, uint32_t cy) const {
    return (data[cy * wordsPerRow + cx / kPerWord] >> ((cx % kPerWord) * B)) & kMask;
  }
  void Set(uint32_t cx, uint32_t cy, uint32_t v) {
    uint32_t& w = data[cy * wordsPerRow + cx / kPerWord];
    uint32_t shift = (cx % kPerWord) * B;
    w = (w & ~(kMask << shift)) | ((v & kMask) << shift);
  }
  uint32_t GetAt(uint32_t x, uint32_t y) const { return Get(x / C, y / C); }
  void SetAt(uint32_t x, uint32_t y, uint32_t v) { Set(x / C, y / C, v); }
  uint32_t CellsX() const { return width / C; }
  uint32_t CellsY() const { return height / C; }

  uint32_t* data = nullptr;   // 32-byte aligned, inside `block`
  void* block = nullptr;      // the allocation (data bytes + 32)
  uint32_t width = 0;         // map units
  uint32_t height = 0;        // map units
  uint32_t wordsPerRow = 0;   // width * B / (C * 32)
  int32_t lastCellX = -1;     // width / C - 1
  int32_t lastCellY = -1;     // height / C - 1

 private:
  void FreeData();
  // Allocates an aligned block for the size (zero-filled when asked).
  static uint32_t* NewBlock(uint32_t width, uint32_t height, void** blockOut);
  void Adopt(uint32_t* newData, void* newBlock, uint32_t newWidth, uint32_t newHeight);
  void MakeHeader(uint8_t* header) const;
  // Checks a header; fills width and height. Null or the error name.
  static const char* CheckHeader(const uint8_t* header, uint32_t* w, uint32_t* h);
};

// The passability grid and entity footprints.
using ZNGrid16x1 = ZNGrid<16, 1>;
// Heights and light.
using ZNGrid32x8 = ZNGrid<32, 8>;
// Exploration detail grids.
using ZNGrid32x4 = ZNGrid<32, 4>;
// Decor types.
using ZNGrid64x16 = ZNGrid<64, 16>;

// Terrain types and transitions; CellRef gives pathfinder, generator and
// editor code the word and shift of the 4-bit cell holding a map point.
class ZNGrid64x4 : public ZNGrid<64, 4> {
 public:
  using ZNGrid<64, 4>::ZNGrid;
  struct Ref {
    uint32_t* word;
    uint32_t shift;
    uint32_t Get() const { return (*word >> shift) & 0xF; }
    void Set(uint32_t v) const { *word = (*word & ~(0xFu << shift)) | ((v & 0xF) << shift); }
  };
  Ref CellRef(uint32_t x, uint32_t y) const {
    return Ref{data + (y / 64) * wordsPerRow + x / 512, ((x / 64) % 8) * 4};
  }
};

// One bit of the passability grid.
struct BitRef {
  uint32_t* word;
  uint32_t bit;
  bool Get() const { return (*word >> bit) & 1; }
  void Set(uint32_t value) const { *word = (*word & ~(1u << bit)) | ((value & 1) << bit); }
};
inline BitRef GetBitRef(ZNGrid16x1& grid, uint32_t x, uint32_t y) {
  return BitRef{grid.data + (y / 16) * grid.wordsPerRow + x / 512, (x / 16) % 32};
}

extern template class ZNGrid<16, 1>;
extern template class ZNGrid<32, 8>;
extern template class ZNGrid<32, 4>;
extern template class ZNGrid<64, 4>;
extern template class ZNGrid<64, 16>;
extern template class ZNGrid<256, 2>;
extern template class ZNGrid<1024, 16>;
extern template class ZNGrid<1, 2>;
extern template class ZNGrid<4, 16>;
