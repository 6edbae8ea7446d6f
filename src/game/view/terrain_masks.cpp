// Transition masks (see terrain_masks.h).
//
// The table is rebuilt on every map load and every saved-game load, so the
// rebuild stays cheap: each file's pixel block and palette are locked once
// and read by rows, and the animated frames are computed once per phase
// (frames k and 14 - k are alike) in a single pass over their sources.
#include "game/view/terrain_masks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/bitmap.h"

void TransitionMasks::Free() {
  for (auto& row : m_slots)
    for (auto& slot : row) slot.reset();
}

void TransitionMasks::SetSource(int32_t row, int32_t column, const TerrainMask& mask) {
  if (row < 0 || row > 3 || column < 0 || column >= kColumns) return;
  if (mask.width < TerrainMask::kMinWidth || mask.height < TerrainMask::kMinHeight ||
      mask.pixels.size() != size_t(mask.width) * mask.height) {
    m_slots[row][column].reset();
    return;
  }
  m_slots[row][column] = std::make_unique<TerrainMask>(mask);
}

namespace {

// The grey level of every palette index of an 8-bit bitmap: the mean of the
// entry's red, green and blue, or the index itself where the palette has no
// entry (an identity grey palette gives the index too). The entries are read
// under one lock.
void GreyLevels(const CBitmap& bitmap, uint8_t level[256]) {
  const CPalette* palette = bitmap.GetPalette();
  ScopedMemLock lock(palette ? palette->GetEntries() : 0);
  const uint32_t count = lock ? palette->GetCount() : 0;
  const TColor* entries = lock.As<const TColor>();
  for (uint32_t i = 0; i < 256; ++i) {
    level[i] = static_cast<uint8_t>(i);
    if (i < count) {
      const TColor& c = entries[i];
      level[i] = static_cast<uint8_t>((c.red + c.green + c.blue) / 3);
    }
  }
}

// Reads an 8-bit bitmap as a mask of grey levels. The pixel block is locked
// once and read a row at a time (rows may be stored bottom-up and padded);
// false when the block cannot be locked.
bool ReadGreyMask(CBitmap& bitmap, TerrainMask* mask) {
  uint8_t level[256];
  GreyLevels(bitmap, level);
  mask->width = bitmap.GetWidth();
  mask->height = bitmap.GetHeight();
  mask->pixels.resize(size_t(mask->width) * mask->height);
  ScopedMemLock lock(bitmap.GetPixelBlock());
  if (!lock) return false;
  for (int32_t y = 0; y < mask->height; ++y) {
    const auto* src = static_cast<const uint8_t*>(bitmap.PixelAddress(0, y));
    uint8_t* dst = mask->Row(y);
    for (int32_t x = 0; x < mask->width; ++x) dst[x] = level[src[x]];
  }
  return true;
}

// True where the animated formula gives 0 whatever the phase.
inline bool OutsideAnimation(int32_t a, int32_t g) {
  return a < 16 || a > 240 || g < 96 || g > 240;
}

// The animated value of a pixel inside the formula's range, with o = q / 7
// already computed: the arithmetic of AnimatedValue, operand for operand, so
// results are equal.
inline int32_t AnimatedFromPhase(int32_t a, int32_t g, double o) {
  const double u = (1 - 0.8333333 * o) * a + 0.8333333 * o * g - 32 * (o - 0.5);
  if (u > 208 && u < 224) return static_cast<int32_t>(u - 128);
  if (u > 160 && u < 192) return static_cast<int32_t>(u - 32);
  if (u > 128 && u < 144) return static_cast<int32_t>(u - 64);
  return 0;
}

// Turns 8-bit values into 5-bit opacities, marking rows that were all below
// 8 (transparent) or all above 247 (opaque).
void ConvertMask(TerrainMask& mask) {
  for (int32_t y = 0; y < mask.height; ++y) {
    uint8_t* p = mask.Row(y);
    uint8_t low = 255, high = 0;
    for (int32_t x = 0; x < mask.width; ++x) {
      low = std::min(low, p[x]);
      high = std::max(high, p[x]);
    }
    if (high < 8 || low > 247) {
      std::memset(p, high < 8 ? TerrainMask::kTransparentRow : TerrainMask::kOpaqueRow,
                  size_t(mask.width));
      continue;
    }
    for (int32_t x = 0; x < mask.width; ++x) p[x] = static_cast<uint8_t>(p[x] >> 3);
  }
}

}  // namespace

void TransitionMasks::Load(const char* folder) {
  Free();
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 1; column <= 14; ++column) {
      char name[16];
      std::snprintf(name, sizeof name, "%c%d%d%d%d.bmp", 'a' + row, (column >> 3) & 1,
                    (column >> 2) & 1, (column >> 1) & 1, column & 1);
      const std::string path = std::string(folder) + name;
      const char* err = nullptr;
      std::unique_ptr<CBitmap> bitmap(LoadBitmapFile(path.c_str(), &err, false));
      if (!bitmap || bitmap->GetPixelType() != PIXEL_TYPE_8) continue;
      TerrainMask mask;
      if (ReadGreyMask(*bitmap, &mask)) SetSource(row, column, mask);
    }
  Finish();
}

int32_t TransitionMasks::AnimatedValue(int32_t a, int32_t g, int32_t frame) {
  if (OutsideAnimation(a, g)) return 0;
  const int32_t q = frame <= 7 ? frame : 14 - frame;
  return AnimatedFromPhase(a, g, q / 7.0);
}

// Frames k and 14 - k have the same phase q and so the same mask: the
// phases 0 to 7 are computed in one pass over the sources (most source pixels
// lie outside the formula's range and leave all eight at 0), converted, and
// frames 8 to 13 are copies of 6 to 1. The sources are converted last, as the
// animated frames read their 8-bit values.
void TransitionMasks::Finish() {
  constexpr int32_t kPhases = 8;
  for (int32_t column = 1; column <= 14; ++column)
    for (int32_t source = 0; source < 2; ++source) {
      const TerrainMask* a = m_slots[source][column].get();
      const TerrainMask* c = m_slots[source + 2][column].get();
      auto frame = [&](int32_t k) -> std::unique_ptr<TerrainMask>& {
        return m_slots[4 + 2 * k + source][column];
      };
      for (int32_t k = 0; k < 14; ++k) frame(k).reset();
      // Both sources must exist and agree in size.
      if (!a || !c || a->width != c->width || a->height != c->height) continue;
      uint8_t* out[kPhases];
      double phase[kPhases];
      for (int32_t q = 0; q < kPhases; ++q) {
        frame(q) = std::make_unique<TerrainMask>();
        frame(q)->width = a->width;
        frame(q)->height = a->height;
        frame(q)->pixels.assign(a->pixels.size(), 0);
        out[q] = frame(q)->pixels.data();
        phase[q] = q / 7.0;
      }
      for (size_t i = 0, n = a->pixels.size(); i < n; ++i) {
        const int32_t va = a->pixels[i], vc = c->pixels[i];
        if (OutsideAnimation(va, vc)) continue;
        for (int32_t q = 0; q < kPhases; ++q)
          out[q][i] = static_cast<uint8_t>(AnimatedFromPhase(va, vc, phase[q]));
      }
      for (int32_t q = 0; q < kPhases; ++q) ConvertMask(*frame(q));
      for (int32_t k = kPhases; k < 14; ++k)
        frame(k) = std::make_unique<TerrainMask>(*frame(14 - k));
    }
  for (int32_t row = 0; row < 4; ++row)
    for (auto& slot : m_slots[row])
      if (slot) ConvertMask(*slot);
}
