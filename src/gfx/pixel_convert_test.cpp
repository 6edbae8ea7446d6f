// Every converter against a plain per-pixel reference written from the
// conversion rules, on seeded random pictures.
#include "gfx/pixel_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"

namespace {

// A linear congruential generator modulo 2^32, so the same seed gives the same picture in each
// run. Next drops the low 8 bits, which repeat with very short periods in such a generator, and so
// yields 24-bit values with a zero top byte.
struct PixelConvertLcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// The distance is the largest single channel difference, not a sum, and the fourth member of
// TColor plays no part. Differences of 3, 5 and 0 give 5.
int PixelConvertDistance(const TColor& a, const TColor& b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green),
                   std::abs(a.blue - b.blue)});
}

// The strict comparison gives ties to the lowest index, and the converters must break ties the
// same way for the tests to pass. An empty or one-entry list gives 0.
uint32_t PixelConvertNearest(const std::vector<TColor>& entries, const TColor& c) {
  uint32_t best = 0;
  for (uint32_t i = 1; i < entries.size(); ++i)
    if (PixelConvertDistance(entries[i], c) < PixelConvertDistance(entries[best], c)) best = i;
  return best;
}

// The bits one pixel of the type can hold; the default covers the 16-bit types. It cuts the
// transparent key to the source type and the expected value to the destination type.
uint32_t Mask(int16_t type) {
  switch (type) {
    case PIXEL_TYPE_8: return 0xFF;
    case PIXEL_TYPE_24: return 0xFFFFFF;
    case PIXEL_TYPE_32: return 0xFFFFFFFF;
    default: return 0xFFFF;
  }
}

// Draws random colours into a new palette and into `entries`, so that the reference works from its
// own copy. It uses EXPECT because ASSERT returns without a value and would not compile in a
// function that returns a pointer.
CPalette* MakePalette(uint32_t count, uint32_t seed, std::vector<TColor>* entries) {
  CPalette* palette = new CPalette;
  EXPECT_EQ(palette->SetCount(count), nullptr);
  PixelConvertLcg lcg{seed};
  entries->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    (*entries)[i] = TColor{uint8_t(lcg.Next()), uint8_t(lcg.Next()), uint8_t(lcg.Next()),
                           uint8_t(lcg.Next())};
    palette->SetEntry(i, (*entries)[i]);
  }
  return palette;
}

// The shift binds tighter than the exclusive or: the second draw, moved up by 16, fills the top
// byte that a single 24-bit draw would leave at zero in 32-bit pixels.
void PixelConvertRandomise(CBitmap* bmp, uint32_t seed) {
  PixelConvertLcg lcg{seed};
  for (int y = 0; y < bmp->GetHeight(); ++y)
    for (int x = 0; x < bmp->GetWidth(); ++x) bmp->SetPixel(x, y, lcg.Next() ^ lcg.Next() << 16);
}

// The rules, one pixel at a time. Answers false when the pixel is skipped.
struct Reference {
  int16_t srcType, dstType;
  int32_t key;
  const uint8_t* map;
  std::vector<TColor> srcEntries, dstEntries;

  // The map comes first and the bounds check applies to its result: with 200 entries, an index
  // mapped to 230 gives the zero colour even if the index itself was below 200.
  TColor Entry(uint32_t index) const {
    const uint32_t mapped = map ? map[index] : index;
    return mapped < srcEntries.size() ? srcEntries[mapped] : TColor{};
  }
  bool Transparent(uint32_t v) const {
    if (key == -1) return false;
    const uint32_t k = static_cast<uint32_t>(key);
    // This pair compares the uncut key, so a key such as 0x11234 matches no 16-bit pixel. For an
    // 8-bit source below, a key of 0x1A5 still matches index 0xA5.
    if (srcType == PIXEL_TYPE_555 && dstType == PIXEL_TYPE_32) return v == k;
    return v == (k & Mask(srcType));
  }
  // `v` is the source pixel and `old` the destination pixel before the blit. Pairs with a direct
  // rule return from the first switch; the others leave 8-bit channels in r, g and b for the
  // second switch to pack. The caller still has to cut *out to the destination type.
  bool Convert(uint32_t v, uint32_t old, uint32_t* out) const {
    if (Transparent(v)) return false;
    uint32_t r = 0, g = 0, b = 0;  // 8-bit channels
    switch (srcType) {
      case PIXEL_TYPE_8: {
        if (dstType == PIXEL_TYPE_8) {
          *out = map ? map[v] : v;
          return true;
        }
        const TColor c = Entry(v);
        const uint32_t mapped = map ? map[v] : v;
        // The comma stores 0 and then returns true, so an index beyond the palette is written as 0
        // and does not count as skipped.
        if (mapped >= srcEntries.size()) return *out = 0, true;  // beyond the palette
        r = c.red, g = c.green, b = c.blue;
        break;
      }
      case PIXEL_TYPE_555:
        // Widening a 5-bit channel only shifts it, so 31 becomes 248 and not 255.
        r = ((v >> 10) & 31) << 3, g = ((v >> 5) & 31) << 3, b = (v & 31) << 3;
        if (dstType == PIXEL_TYPE_555) return *out = v, true;
        if (dstType == PIXEL_TYPE_565) {
          // Green grows from 5 to 6 bits by repeating its lowest bit: 19 (10011) becomes 39
          // (100111). Bit 15 of the source is dropped.
          const uint32_t g5 = (v >> 5) & 31;
          return *out = ((v >> 10) & 31) << 11 | (g5 << 1 | (g5 & 1)) << 5 | (v & 31), true;
        }
        break;
      case PIXEL_TYPE_565:
        if (dstType == PIXEL_TYPE_565) return *out = v, true;
        // Going to 555 loses the lowest green bit and leaves bit 15 clear.
        return *out = ((v >> 11) << 10) | (((v >> 6) & 31) << 5) | (v & 31), true;
      case PIXEL_TYPE_24:
      case PIXEL_TYPE_32:
        if (dstType == srcType) return *out = v, true;
        r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        break;
    }
    switch (dstType) {
      // Each channel is cut to its top five bits before the search, so 250 is looked up as 248.
      // Searching with the full channels could pick a different entry.
      case PIXEL_TYPE_8:
        *out = PixelConvertNearest(dstEntries, TColor{uint8_t(b & 0xF8), uint8_t(g & 0xF8), uint8_t(r & 0xF8), 0});
        return true;
      case PIXEL_TYPE_555: *out = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; return true;
      case PIXEL_TYPE_565: *out = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; return true;
      case PIXEL_TYPE_24: *out = r << 16 | g << 8 | b; return true;
      // Only a 24-bit source keeps the destination's top byte: 0x123456 over 0xAB000000 gives
      // 0xAB123456. The 8-bit and 555 sources clear that byte.
      case PIXEL_TYPE_32:
        *out = r << 16 | g << 8 | b | (srcType == PIXEL_TYPE_24 ? old & 0xFF000000u : 0);
        return true;
    }
    return false;
  }
};

struct Pair {
  int16_t src, dst;
};
// The pairs into type 7 are absent because Reference has no rule for them; FourFourFourFourTargets
// calls those converters directly.
const Pair kPairs[] = {{1, 1}, {1, 3}, {1, 6}, {1, 4}, {1, 5}, {3, 1}, {3, 3}, {3, 6}, {3, 4},
                       {3, 5}, {4, 1}, {4, 3}, {4, 6}, {4, 4}, {4, 5}, {5, 5}, {6, 3}, {6, 6}};

}  // namespace

TEST(PixelConvert, EveryPairMatchesThePlainReference) {
  uint32_t seed = 1;
  for (const Pair& pair : kPairs) {
    // Bit 0 of the variant flips the source orientation, bit 1 the destination's, and the rest
    // picks the key kind. Variant 6, for example, has a top-down value of 1 for the source, -1 for
    // the destination and an exact key.
    for (int variant = 0; variant < 12; ++variant) {
      const int16_t srcOrientation = variant & 1 ? -1 : 1;
      const int16_t dstOrientation = variant & 2 ? -1 : 1;
      const int keyKind = (variant >> 2) % 3;  // none, a source pixel, with high bits set
      SCOPED_TRACE(testing::Message() << pair.src << " -> " << pair.dst << " variant " << variant);
      Reference ref{pair.src, pair.dst, -1, nullptr, {}, {}};
      // With only 200 entries, random 8-bit pixels and map values also reach indices beyond the
      // palette.
      CPalette* srcPalette =
          pair.src == PIXEL_TYPE_8 ? MakePalette(200, ++seed, &ref.srcEntries) : nullptr;
      CPalette* dstPalette =
          pair.dst == PIXEL_TYPE_8 ? MakePalette(100, ++seed, &ref.dstEntries) : nullptr;
      CBitmap source, dest;
      ASSERT_EQ(source.Create(13, 7, pair.src, srcPalette, srcOrientation, 0), nullptr);
      ASSERT_EQ(dest.Create(17, 9, pair.dst, dstPalette, dstOrientation, 0), nullptr);
      PixelConvertRandomise(&source, ++seed);
      PixelConvertRandomise(&dest, ++seed);
      uint8_t map[256];
      PixelConvertLcg lcg{++seed};
      for (uint8_t& m : map) m = static_cast<uint8_t>(lcg.Next());
      // Bit 2 is set in variants 4 to 7 only, so the map is exercised together with the exact key.
      const bool useMap = pair.src == PIXEL_TYPE_8 && (variant & 4);
      ref.map = useMap ? map : nullptr;
      if (keyKind > 0) {
        // Pixel (1, 2) is the first one the blit below reads, so at least one source pixel equals
        // the key before any high bit is added.
        ref.key = source.GetPixel(1, 2);
        // Sets the first bit above the pixel, turning an 8-bit key 0x5A into 0x15A. A 32-bit
        // source has no such bit, as its mask plus one wraps to 0.
        if (keyKind == 2 && pair.src != PIXEL_TYPE_32)
          ref.key = static_cast<int32_t>(static_cast<uint32_t>(ref.key) | (Mask(pair.src) + 1));
      }
      // The snapshot supplies the expected value for pixels outside the block and for skipped
      // ones, and the old top byte for 24 -> 32.
      std::vector<uint32_t> before;
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) before.push_back(static_cast<uint32_t>(dest.GetPixel(x, y)));
      {
        CMemoryDC dc(&dest);
        dc.Blit(&source, 2, 1, 9, 4, 1, 2, ref.key, ref.map);
      }
      int mismatches = 0;
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 17; ++x) {
          uint32_t expected = before[y * 17 + x];
          // The block covers columns 2 to 10 and rows 1 to 4. Destination (2, 1) takes source (1,
          // 2), hence x - 1 and y + 1 below.
          if (x >= 2 && x < 11 && y >= 1 && y < 5) {
            const uint32_t v = static_cast<uint32_t>(source.GetPixel(x - 1, y + 1));
            uint32_t out;
            if (ref.Convert(v, expected, &out)) expected = out & Mask(pair.dst);
          }
          // Mismatches are counted so that a broken converter reports one failure per variant
          // instead of one per pixel.
          mismatches += static_cast<uint32_t>(dest.GetPixel(x, y)) != expected;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

TEST(PixelConvert, AutoMapBuildsANearestColourMap) {
  Reference ref{PIXEL_TYPE_8, PIXEL_TYPE_8, -1, nullptr, {}, {}};
  // The two sizes reach both searches of BuildPaletteMap. With 16 entries most random indices lie
  // beyond the palette and must map to 0. `ref` serves only to hold the two colour lists.
  for (uint32_t srcCount : {16u, 256u}) {
    CBitmap source, dest;
    ASSERT_EQ(source.Create(8, 8, PIXEL_TYPE_8, MakePalette(srcCount, 3, &ref.srcEntries), 1, 0),
              nullptr);
    ASSERT_EQ(dest.Create(8, 8, PIXEL_TYPE_8, MakePalette(64, 4, &ref.dstEntries), -1, 0),
              nullptr);
    PixelConvertRandomise(&source, 5);
    CMemoryDC dc(&dest);
    dc.Blit(&source, 0, 0, 8, 8, 0, 0, -1, PixelMapAuto());
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint32_t index = static_cast<uint32_t>(source.GetPixel(x, y));
        const uint32_t expected =
            index < srcCount ? PixelConvertNearest(ref.dstEntries, ref.srcEntries[index]) : 0;
        EXPECT_EQ(static_cast<uint32_t>(dest.GetPixel(x, y)), expected);
      }
    }
  }
}

TEST(PixelConvert, FourFourFourFourTargets) {
  InitPixelConverters();
  const PixelConverter from24 = FindPixelConverter(g_pixelConverters, 4, 7);
  const PixelConverter from32 = FindPixelConverter(g_pixelConverters, 5, 7);
  ASSERT_NE(from24, nullptr);
  ASSERT_NE(from32, nullptr);
  PixelConvertLcg lcg{77};
  uint8_t src24[3 * 8], src32[4 * 8];
  for (uint8_t& b : src24) b = static_cast<uint8_t>(lcg.Next());
  for (uint8_t& b : src32) b = static_cast<uint8_t>(lcg.Next());
  // Two rows of four pixels, the destination stored bottom-up.
  uint16_t out24[8] = {}, out32[8] = {};
  // The destination pointer starts at the second stored row and the pitch of -8 bytes steps back
  // four 16-bit pixels, so source row 0 lands in elements 4 to 7 and row 1 in elements 0 to 3.
  from24(src24, reinterpret_cast<uint8_t*>(out24 + 4), 12, -8, 4, 2, -1, nullptr, nullptr,
         nullptr);
  from32(src32, reinterpret_cast<uint8_t*>(out32 + 4), 16, -8, 4, 2, -1, nullptr, nullptr,
         nullptr);
  for (int i = 0; i < 8; ++i) {
    const int row = i / 4, col = i % 4, at = (1 - row) * 4 + col;
    const uint8_t* p = src24 + 3 * i;
    // Each byte keeps its high nibble and the top nibble stays 0: bytes 0x12, 0x34, 0x56 give
    // 0x0531. A 32-bit source fills the top nibble from its fourth byte.
    EXPECT_EQ(out24[at], (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | p[0] >> 4);
    const uint8_t* q = src32 + 4 * i;
    EXPECT_EQ(out32[at], (q[3] >> 4) << 12 | (q[2] >> 4) << 8 | (q[1] >> 4) << 4 | q[0] >> 4);
  }
}

TEST(PixelConvert, UnsupportedPairsAndMissingPalettesDrawNothing) {
  InitPixelConverters();
  EXPECT_EQ(FindPixelConverter(g_pixelConverters, 5, 3), nullptr);
  EXPECT_EQ(FindPixelConverter(g_pixelConverters, 6, 4), nullptr);
  // Type 9 would index entry 75 of 64 and type -1 a negative one, so the lookup has to check its
  // range before reading the table.
  EXPECT_EQ(FindPixelConverter(g_pixelConverters, 9, 3), nullptr);
  EXPECT_EQ(FindPixelConverter(g_pixelConverters, -1, 3), nullptr);
  CBitmap src32, src8, dest;
  ASSERT_EQ(src32.Create(4, 4, PIXEL_TYPE_32, nullptr, 1, 0), nullptr);
  ASSERT_EQ(src8.Create(4, 4, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  ASSERT_EQ(dest.Create(4, 4, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  PixelConvertRandomise(&src32, 1);
  PixelConvertRandomise(&src8, 2);
  CMemoryDC dc(&dest);
  dc.Blit(&src32, 0, 0, 4, 4, 0, 0, -1, nullptr);
  dc.Blit(&src8, 0, 0, 4, 4, 0, 0, -1, nullptr);  // no palette
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.GetPixel(x, y), 0);
  // The blits above only show that nothing was drawn; calling the converter directly exposes the
  // error it returns for a missing palette.
  const PixelConverter c = FindPixelConverter(g_pixelConverters, 1, 3);
  uint8_t in = 0;
  uint16_t out = 0;
  EXPECT_EQ(c(&in, reinterpret_cast<uint8_t*>(&out), 1, 2, 1, 1, -1, nullptr, nullptr, nullptr),
            ERR_UNKNOWN);
}

// Pictures of every type go to 555 and back where a converter exists both
// ways, with exact values.
TEST(PixelConvert, RoundTripsThrough555) {
  // A palette of 256 distinct colours on the 5-bit grid.
  std::vector<TColor> entries(256);
  CPalette* palette = new CPalette;
  ASSERT_EQ(palette->SetCount(256), nullptr);
  for (uint32_t i = 0; i < 256; ++i) {
    // Index 157 gives channels 160, 96 and 128. The low three bits are always 0, so 555 loses
    // nothing, and since no two entries are equal the nearest search finds the original index at
    // distance 0.
    entries[i] = TColor{uint8_t((i & 7) * 32), uint8_t(((i >> 3) & 7) * 32),
                        uint8_t((i >> 6) * 64), 0};
    palette->SetEntry(i, entries[i]);
  }
  for (int16_t type : {PIXEL_TYPE_8, PIXEL_TYPE_24, PIXEL_TYPE_565}) {
    SCOPED_TRACE(type);
    CBitmap original, via555, back;
    ASSERT_EQ(original.Create(16, 16, type, type == PIXEL_TYPE_8 ? palette : nullptr, -1, 0),
              nullptr);
    ASSERT_EQ(via555.Create(16, 16, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    CPalette* backPalette = nullptr;
    if (type == PIXEL_TYPE_8) {
      backPalette = new CPalette;
      ASSERT_EQ(backPalette->SetCount(256), nullptr);
      for (uint32_t i = 0; i < 256; ++i) backPalette->SetEntry(i, entries[i]);
    }
    ASSERT_EQ(back.Create(16, 16, type, backPalette, 1, 0), nullptr);
    PixelConvertLcg lcg{9};
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t r = lcg.Next();
        // Values that survive 555: grid channels for 24 bits, any 565 value
        // whose lowest green bit repeats the one above it.
        uint32_t v = r & 0xFF;
        if (type == PIXEL_TYPE_24) v = (r & 0xF8F8F8);
        // Bit 5 is cleared and then copied from bit 6, because 555 -> 565 rebuilds it that way:
        // 0x0040 becomes 0x0060, which comes back unchanged.
        if (type == PIXEL_TYPE_565) v = (r & 0xFFDF) | ((r >> 6 & 1) << 5);
        original.SetPixel(x, y, v);
      }
    }
    // Each context is a temporary that ends with its statement, so the one drawing on via555 is
    // gone before via555 is read as a source.
    CMemoryDC(&via555).Blit(&original, 0, 0, 16, 16, 0, 0, -1, nullptr);
    CMemoryDC(&back).Blit(&via555, 0, 0, 16, 16, 0, 0, -1, nullptr);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(back.GetPixel(x, y), original.GetPixel(x, y));
  }
}
