// Transition masks (see terrain_masks.h).
#include "game/view/terrain_masks.h"

#include <cstdio>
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

void TransitionMasks::Load(const char* folder) {
  Free();
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 1; column <= 14; ++column) {
      char name[16];
      std::snprintf(name, sizeof name, "%c%d%d%d%d.bmp", 'a' + row, (column >> 3) & 1,
                    (column >> 2) & 1, (column >> 1) & 1, column & 1);
      const std::string path = std::string(folder) + name;
      const char* err = nullptr;
      CBitmap* bitmap = LoadBitmapFile(path.c_str(), &err, false);
      if (!bitmap) continue;
      if (bitmap->GetPixelType() == PIXEL_TYPE_8) {
        // The value of a pixel is the grey level of its palette entry (an
        // identity grey palette gives the index itself).
        uint8_t level[256];
        for (uint32_t i = 0; i < 256; ++i) {
          TColor c{};
          CPalette* palette = bitmap->GetPalette();
          if (palette && i < palette->GetCount() && !palette->GetEntry(i, &c))
            level[i] = static_cast<uint8_t>((c.red + c.green + c.blue) / 3);
          else
            level[i] = static_cast<uint8_t>(i);
        }
        TerrainMask mask;
        mask.width = bitmap->GetWidth();
        mask.height = bitmap->GetHeight();
        mask.pixels.resize(size_t(mask.width) * mask.height);
        for (int32_t y = 0; y < mask.height; ++y)
          for (int32_t x = 0; x < mask.width; ++x)
            mask.Row(y)[x] = level[bitmap->GetPixel(x, y) & 255];
        SetSource(row, column, mask);
      }
      delete bitmap;
    }
  Finish();
}

int32_t TransitionMasks::AnimatedValue(int32_t a, int32_t g, int32_t frame) {
  if (a < 16 || a > 240 || g < 96 || g > 240) return 0;
  const int32_t q = frame <= 7 ? frame : 14 - frame;
  const double o = q / 7.0;
  const double u = (1 - 0.8333333 * o) * a + 0.8333333 * o * g - 32 * (o - 0.5);
  if (u > 208 && u < 224) return static_cast<int32_t>(u - 128);
  if (u > 160 && u < 192) return static_cast<int32_t>(u - 32);
  if (u > 128 && u < 144) return static_cast<int32_t>(u - 64);
  return 0;
}

void TransitionMasks::Finish() {
  for (int32_t column = 1; column <= 14; ++column)
    for (int32_t source = 0; source < 2; ++source) {
      const TerrainMask* a = m_slots[source][column].get();
      const TerrainMask* c = m_slots[source + 2][column].get();
      for (int32_t k = 0; k < 14; ++k) {
        auto& slot = m_slots[4 + 2 * k + source][column];
        slot.reset();
        // Both sources must exist and agree in size.
        if (!a || !c || a->width != c->width || a->height != c->height) continue;
        slot = std::make_unique<TerrainMask>();
        slot->width = a->width;
        slot->height = a->height;
        slot->pixels.resize(a->pixels.size());
        for (size_t i = 0; i < a->pixels.size(); ++i)
          slot->pixels[i] = static_cast<uint8_t>(AnimatedValue(a->pixels[i], c->pixels[i], k));
      }
    }
  for (auto& row : m_slots)
    for (auto& slot : row) {
      if (!slot) continue;
      for (int32_t y = 0; y < slot->height; ++y) {
        uint8_t* p = slot->Row(y);
        bool allLow = true, allHigh = true;
        for (int32_t x = 0; x < slot->width; ++x) {
          allLow = allLow && p[x] < 8;
          allHigh = allHigh && p[x] > 247;
        }
        for (int32_t x = 0; x < slot->width; ++x)
          p[x] = allLow ? TerrainMask::kTransparentRow
                        : allHigh ? TerrainMask::kOpaqueRow : static_cast<uint8_t>(p[x] >> 3);
      }
    }
}
