// Test helpers of the sprite-block and game-image tests: a growing memory
// file, seeded sprite bitmaps and a plain per-pixel reference renderer.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"

// A file over a growing byte vector. Short reads without a count-out give
// "EOF"; writes fail with "WRITEFAIL" once `writeLimit` bytes are reached.
class CVecFile : public CFile {
 public:
  explicit CVecFile(std::string bytes = std::string()) : bytes(std::move(bytes)) {}
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    const uint32_t left = pos < bytes.size() ? static_cast<uint32_t>(bytes.size() - pos) : 0;
    const uint32_t n = count < left ? count : left;
    std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    if (countOut) *countOut = n;
    return n < count && !countOut ? ERR_EOF : nullptr;
  }
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    if (pos + count > writeLimit) return ERR_WRITEFAIL;
    if (bytes.size() < pos + count) bytes.resize(pos + count);
    std::memcpy(&bytes[pos], buffer, count);
    pos += count;
    if (countOut) *countOut = count;
    return nullptr;
  }
  const char* Seek(int32_t offset, uint16_t mode) override {
    pos = static_cast<size_t>((mode == FILE_SEEK_SET ? 0 : mode == FILE_SEEK_CUR ? pos : bytes.size()) + offset);
    return nullptr;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(bytes.size()); }
  uint32_t Tell() override { return static_cast<uint32_t>(pos); }

  std::string bytes;
  size_t pos = 0;
  size_t writeLimit = SIZE_MAX;
};

struct TestLcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// A top-down bitmap of the type whose pixels are `key` in runs and random
// otherwise (555 values keep bit 15 clear, and never equal the key).
inline CBitmap* MakeSprite(int16_t width, int16_t height, int16_t type, uint32_t key, uint32_t seed,
                           int16_t orientation = 1) {
  CBitmap* bitmap = new CBitmap;
  CPalette* palette = nullptr;
  if (type == PIXEL_TYPE_8) {
    palette = new CPalette;
    palette->SetCount(256);
    TestLcg lcg{seed ^ 0x55u};
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t v = lcg.Next();
      palette->SetEntry(i, TColor{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 0});
    }
  }
  EXPECT_EQ(bitmap->Create(width, height, type, palette, orientation, 0), nullptr);
  TestLcg lcg{seed};
  for (int32_t y = 0; y < height; ++y) {
    int32_t x = 0;
    while (x < width) {
      const int32_t run = 1 + static_cast<int32_t>(lcg.Next() % (lcg.Next() % 4 == 0 ? 300 : 12));
      const bool transparent = lcg.Next() % 2 == 0;
      for (int32_t i = 0; i < run && x < width; ++i, ++x) {
        uint32_t v = key;
        while (!transparent && v == key) {
          v = lcg.Next();
          if (type == PIXEL_TYPE_555) v &= 0x7FFF;
          if (type == PIXEL_TYPE_8) v &= 0xFF;
        }
        bitmap->SetPixel(x, y, v);
      }
    }
  }
  return bitmap;
}

// A 555 canvas filled with seeded random colours.
inline CBitmap* MakeCanvas(int16_t width, int16_t height, uint32_t seed, int16_t type = PIXEL_TYPE_555) {
  CBitmap* bitmap = new CBitmap;
  EXPECT_EQ(bitmap->Create(width, height, type, nullptr, 1, 0), nullptr);
  TestLcg lcg{seed};
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap->SetPixel(x, y, lcg.Next() & 0x7FFF);
  return bitmap;
}

inline std::vector<int32_t> PixelsOf(CBitmap* bitmap) {
  std::vector<int32_t> out;
  for (int32_t y = 0; y < bitmap->GetHeight(); ++y)
    for (int32_t x = 0; x < bitmap->GetWidth(); ++x) out.push_back(bitmap->GetPixel(x, y));
  return out;
}

inline uint16_t RefBlend(const uint8_t* t, uint32_t s, uint32_t d) {
  return static_cast<uint16_t>(t[(s & 31) * 32 + (d & 31)] |
                               (t[((s >> 5) & 31) * 32 + ((d >> 5) & 31)] << 5) |
                               (t[((s >> 10) & 31) * 32 + ((d >> 10) & 31)] << 10));
}

// Reference drawing straight from the source bitmap: block pixel (bx, by)
// of the window [sourceX, sourceX + width) x [sourceY, sourceY + height)
// lands at device (x + bx - sourceX + originX, y + by - sourceY + originY)
// when that lies inside the device clip; `op` gets (destination value,
// source value) and answers the new destination value.
template <class Op>
void ReferenceDraw(CBitmap* sprite, uint32_t key, CBitmap* canvas, int32_t x, int32_t y,
                   int32_t width, int32_t height, int32_t sourceX, int32_t sourceY,
                   int32_t originX, int32_t originY, int32_t clipL, int32_t clipT, int32_t clipR,
                   int32_t clipB, Op op) {
  for (int32_t by = 0; by < sprite->GetHeight(); ++by) {
    for (int32_t bx = 0; bx < sprite->GetWidth(); ++bx) {
      if (bx < sourceX || bx >= sourceX + width || by < sourceY || by >= sourceY + height) continue;
      const uint32_t s = static_cast<uint32_t>(sprite->GetPixel(bx, by));
      if (s == key) continue;
      const int32_t dx = x + bx - sourceX + originX, dy = y + by - sourceY + originY;
      if (dx < clipL || dx > clipR || dy < clipT || dy > clipB) continue;
      if (dx < 0 || dy < 0 || dx >= canvas->GetWidth() || dy >= canvas->GetHeight()) continue;
      canvas->SetPixel(dx, dy, op(static_cast<uint32_t>(canvas->GetPixel(dx, dy)), s));
    }
  }
}
