// Transition masks: 32 rows x 16 columns of 8-bit opacity images through
// which one terrain texture is blended over another along type edges.
//
// The column is a 4-bit corner code (1 to 14 used). Rows 0 to 3 come from
// the 56 files "assets/terrain/transitions/a0001.bmp" .. "d1110.bmp" (letter
// = row, digits = column); rows 4 to 31 are the animated transitions,
// computed from rows 0 and 2 (even rows) and 1 and 3 (odd rows), 14 frames
// each. After loading every value v becomes v >> 3, a 5-bit opacity; a pixel
// row whose values were all below 8 is marked 128 (leave the target alone),
// one whose values were all above 247 is marked 192 (copy the texture).
//
// A mask is used over 64 x 45 pixels: smaller masks leave their slot empty,
// and a blend through an empty slot is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct TerrainMask {
  static constexpr int32_t kMinWidth = 64;
  static constexpr int32_t kMinHeight = 45;
  static constexpr uint8_t kTransparentRow = 128;
  static constexpr uint8_t kOpaqueRow = 192;

  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // row-major, width x height

  const uint8_t* Row(int32_t y) const { return pixels.data() + size_t(y) * width; }
  uint8_t* Row(int32_t y) { return pixels.data() + size_t(y) * width; }
};

class TransitionMasks {
 public:
  static constexpr int32_t kRows = 32;
  static constexpr int32_t kColumns = 16;

  // Empties all 512 slots.
  void Free();
  // Frees all slots, loads the 56 files from `folder` (ending in '/'),
  // computes rows 4 to 31 and converts every mask (see above). Missing or
  // unusable files leave their slots empty; nothing is reported.
  void Load(const char* folder = "assets/terrain/transitions/");
  // Stores an 8-bit mask (not yet converted) in one of rows 0 to 3; masks
  // below 64 x 45 leave the slot empty. For tests and tools.
  void SetSource(int32_t row, int32_t column, const TerrainMask& mask);
  // Computes rows 4 to 31 from rows 0 to 3 and converts every mask.
  void Finish();

  // The mask of a slot, or null (empty, or outside the table).
  const TerrainMask* Get(int32_t row, int32_t column) const {
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return nullptr;
    return m_slots[row][column].get();
  }

  // Value of the animated transition for source values a and g in frame k
  // (0 to 13), before conversion.
  static int32_t AnimatedValue(int32_t a, int32_t g, int32_t frame);

 private:
  std::unique_ptr<TerrainMask> m_slots[kRows][kColumns];
};
