// The packed grid of 16-bit cells, each covering 1024 x 1024 map units, that
// the exploration map keeps, and its body inside a persist stream.
//
// Stream form (inside the readable copy's section "ZNGrid"): a 20-byte
// memory block "gridheader" (little-endian: magic 0x47524944, the bytes
// "DIRG"; cell size 1024; bits per cell 16; width; height) followed by the
// cells as one memory block "griddata" of
//   n = ((height * 16) >> 10) * width >> 13  bytes
// ((width / 1024) * (height / 1024) * 2 for the sizes allowed here).
//
// Sizes are map units. A grid is empty (no cells, width and height 0) or has
// a width and height that are multiples of 1024 from 1024 to 32768. A height
// of 0 in `SetSize`, or set by the owner, stands for a square grid; saving
// writes the effective height, and the cell count always follows it.
//
// Errors thrown by Persist on load (CZNPersistException): "BADFILEFORMAT"
// for a wrong magic, "INVALIDFORMAT" for another cell size or bit count or a
// size outside the rules above, "ALLOCFAIL" when the cells cannot be had;
// the stream's own errors pass through. A refused header leaves the grid as
// it was. Saving a grid whose size breaks the rules throws "INVALIDFORMAT"
// (nothing is written); a grid without cells saves as the empty grid.
#pragma once

#include <cstdint>

#include "persist/persistent.h"

class ZNGrid1024x16 : public CZNPersistent {
 public:
  static constexpr uint32_t kMagic = 0x47524944;
  static constexpr uint32_t kCellSize = 1024;
  static constexpr uint32_t kBitsPerCell = 16;
  static constexpr uint32_t kMaxSize = 32768;
  static constexpr uint32_t kHeaderSize = 20;

  // An empty grid.
  ZNGrid1024x16() = default;
  ZNGrid1024x16(const ZNGrid1024x16&) = delete;
  ZNGrid1024x16& operator=(const ZNGrid1024x16&) = delete;
  // Frees the cells.
  ~ZNGrid1024x16() override;

  // Replaces the cells by a zero-filled grid of the given size (height 0:
  // square). "INVALIDFORMAT" for a size outside the rules, "ALLOCFAIL"; the
  // grid is unchanged on failure.
  const char* SetSize(uint32_t width, uint32_t height);
  void Persist(CZNPersistStream* stream) override;

  // Byte count of the cells of a width x height grid (the formula above).
  static uint32_t DataSize(uint32_t width, uint32_t height);

  // Cells, row by row, aligned to 32 bytes; null for an empty grid.
  uint16_t* data = nullptr;
  void* raw = nullptr;          // the allocator block that holds the cells
  uint32_t width = 0;           // map units
  uint32_t height = 0;          // map units; 0 = square
  uint32_t rowStride = 0;       // 32-bit words per row: width / 2048
  uint32_t lastColumn = 0;      // width / 1024 - 1 (0xFFFFFFFF when empty)
  uint32_t lastRow = 0;         // height / 1024 - 1 (0xFFFFFFFF when empty)

 private:
  uint32_t EffectiveHeight() const { return height == 0 ? width : height; }
  void SaveBody(CZNPersistStream* stream);
  void LoadBody(CZNPersistStream* stream);
  const char* Replace(uint32_t newWidth, uint32_t newHeight);
};
