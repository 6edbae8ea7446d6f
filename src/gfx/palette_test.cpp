/*
 * Checks palettes from entry access and error results through nearest-colour search to the derived
 * tables. Random palettes come from a seeded generator, so every run sees the same colours, and
 * the copy that RandomPalette returns feeds a brute-force search used as the reference for the
 * table lookups. Tables are built after the entries are set, since SetEntry does not refresh them.
 * Errors are compared as pointers, not as text, with null meaning success.
 */
#include "gfx/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/mem_allocator.h"

namespace {

// Linear congruential generator modulo 2^32. Next drops the low eight bits, which repeat with very
// short periods in such a generator.
struct PaletteLcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

int Distance(const TColor& a, const TColor& b) {
  // The uint8_t channels promote to int, so a difference can be negative rather than wrapping;
  // `extra` takes no part.
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green),
                   std::abs(a.blue - b.blue)});
}

// Plain reference: the first entry at the smallest distance.
uint32_t Nearest(const std::vector<TColor>& entries, const TColor& c) {
  // Entry 0 is the first candidate, so `entries` must not be empty.
  uint32_t best = 0;
  for (uint32_t i = 1; i < entries.size(); ++i)
    if (Distance(entries[i], c) < Distance(entries[best], c)) best = i;
  return best;
}

std::vector<TColor> RandomPalette(CPalette* palette, uint32_t count, uint32_t seed) {
  PaletteLcg lcg{seed};
  std::vector<TColor> entries(count);
  EXPECT_EQ(palette->SetCount(count), nullptr);
  for (uint32_t i = 0; i < count; ++i) {
    // Braced initialisers are evaluated left to right, so a given seed always yields the same
    // blue, green, red and extra bytes.
    entries[i] = TColor{uint8_t(lcg.Next()), uint8_t(lcg.Next()), uint8_t(lcg.Next()),
                        uint8_t(lcg.Next())};
    EXPECT_EQ(palette->SetEntry(i, entries[i]), nullptr);
  }
  return entries;
}

}  // namespace

TEST(Palette, EntriesAndErrors) {
  CPalette palette;
  TColor c{1, 2, 3, 4};
  // A new palette has count 0, so even index 0 fails the range check.
  EXPECT_EQ(palette.GetEntry(0, &c), ERR_PALBIGINDEX);
  ASSERT_EQ(palette.SetCount(3), nullptr);
  EXPECT_EQ(palette.SetEntry(2, TColor{9, 8, 7, 6}), nullptr);
  EXPECT_EQ(palette.GetEntry(2, &c), nullptr);
  EXPECT_EQ(c, (TColor{9, 8, 7, 6}));
  EXPECT_EQ(palette.SetEntry(3, c), ERR_PALBIGINDEX);
  TColor untouched{5, 5, 5, 5};
  EXPECT_EQ(palette.GetEntry(3, &untouched), ERR_PALBIGINDEX);
  EXPECT_EQ(untouched, (TColor{5, 5, 5, 5}));
  // Same count: the entries stay.
  EXPECT_EQ(palette.SetCount(3), nullptr);
  EXPECT_EQ(palette.GetEntry(2, &c), nullptr);
  EXPECT_EQ(c, (TColor{9, 8, 7, 6}));
  CMemAllocator::FailAllocation(1);
  const char* err = palette.SetCount(5);
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(err, ERR_PALNOMEM);
  EXPECT_EQ(palette.GetCount(), 5u);
  // The count is already 5 although the allocation failed, so index 0 passes the range check and
  // the missing entry block is what gets reported.
  EXPECT_EQ(palette.GetEntry(0, &c), ERR_UNKNOWN);
  EXPECT_EQ(palette.Build555Table(), ERR_UNKNOWN);
  EXPECT_EQ(palette.BuildInverseTable(), ERR_UNKNOWN);
  EXPECT_EQ(palette.BuildBuckets(), ERR_UNKNOWN);
}

TEST(Palette, NearestColourTiesAndSingleEntry) {
  CPalette one;
  ASSERT_EQ(one.SetCount(1), nullptr);
  // 77 is no valid index here, which shows that FindNearest really writes the result. The zeroed
  // entry is 255 away, still well below the starting bound of 32000.
  uint32_t index = 77;
  EXPECT_EQ(one.FindNearest(TColor{255, 0, 128, 0}, &index), nullptr);
  EXPECT_EQ(index, 0u);

  CPalette two;
  ASSERT_EQ(two.SetCount(3), nullptr);
  two.SetEntry(0, TColor{0, 0, 100, 0});
  two.SetEntry(1, TColor{0, 0, 80, 0});
  two.SetEntry(2, TColor{0, 0, 120, 0});
  EXPECT_EQ(two.FindNearest(TColor{0, 0, 100, 0}, &index), nullptr);
  EXPECT_EQ(index, 0u);
  // 90 and 110: entries 0/1 and 0/2 are equally near; the lower index wins.
  two.FindNearest(TColor{0, 0, 90, 0}, &index);
  EXPECT_EQ(index, 0u);
  two.FindNearest(TColor{0, 0, 110, 0}, &index);
  EXPECT_EQ(index, 0u);
  // The distances are 19, 1 and 39, so entry 1 wins outright.
  two.FindNearest(TColor{0, 0, 81, 0}, &index);
  EXPECT_EQ(index, 1u);
}

TEST(Palette, FindNearestInRange) {
  CPalette palette;
  ASSERT_EQ(palette.SetCount(4), nullptr);
  for (uint8_t i = 0; i < 4; ++i) palette.SetEntry(i, TColor{uint8_t(i * 50), 0, 0, 0});
  uint32_t index = 99;
  int16_t bound = 32000;
  EXPECT_EQ(palette.FindNearestInRange(TColor{0, 0, 0, 0}, 4, 9, &index, &bound),
            ERR_INDEXOUTOFRANGE);
  EXPECT_EQ(palette.FindNearestInRange(TColor{0, 0, 0, 0}, 2, 1, &index, &bound), ERR_BADPARAMS);
  // Searches 2..3 only (last lowered to 3) and narrows the bound.
  EXPECT_EQ(palette.FindNearestInRange(TColor{0, 0, 0, 0}, 2, 200, &index, &bound), nullptr);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(bound, 100);
  // No entry beats the bound: nothing written.
  index = 99;
  // The bound is still 100 from the previous search, and entry 3 is 150 away.
  EXPECT_EQ(palette.FindNearestInRange(TColor{0, 0, 0, 0}, 3, 3, &index, &bound), nullptr);
  EXPECT_EQ(index, 99u);
}

TEST(Palette, PixelTables) {
  CPalette palette;
  ASSERT_EQ(palette.SetCount(2), nullptr);
  // TColor lists blue first, so this is red 0x08, green 0x80, blue 0xFF. Five-bit channels drop
  // three bits (green 128 becomes 16), while the six-bit green of 565 drops two (128 becomes 32).
  // In entry 1, green 7 therefore gives 0 in 555 but 1 in 565.
  palette.SetEntry(0, TColor{0xFF, 0x80, 0x08, 0});
  palette.SetEntry(1, TColor{0x07, 0x07, 0xF8, 0});
  ASSERT_EQ(palette.Build555Table(), nullptr);
  ASSERT_EQ(palette.Build565Table(), nullptr);
  ScopedMemLock t555(palette.Get555Table());
  ScopedMemLock t565(palette.Get565Table());
  EXPECT_EQ(t555.As<uint16_t>()[0], (1 << 10) | (16 << 5) | 31);
  EXPECT_EQ(t555.As<uint16_t>()[1], 31 << 10);
  EXPECT_EQ(t565.As<uint16_t>()[0], (1 << 11) | (32 << 5) | 31);
  EXPECT_EQ(t565.As<uint16_t>()[1], (31 << 11) | (1 << 5));
}

TEST(Palette, SetCountDropsDerivedTables) {
  CPalette palette;
  RandomPalette(&palette, 16, 3);
  ASSERT_EQ(palette.Build555Table(), nullptr);
  ASSERT_EQ(palette.BuildBuckets(), nullptr);
  ASSERT_EQ(palette.BuildInverseTable(), nullptr);
  EXPECT_NE(palette.Get555Table(), 0u);
  ASSERT_EQ(palette.SetCount(17), nullptr);
  EXPECT_EQ(palette.Get555Table(), 0u);
  EXPECT_EQ(palette.GetBucketTable(), 0u);
  EXPECT_EQ(palette.GetInverseTable(), 0u);
}

// The bucket and inverse tables must agree with the plain search on every
// colour of the 5-bit grid, with and without the bucket table.
TEST(Palette, BucketsAndInverseTableMatchThePlainSearch) {
  for (uint32_t count : {1u, 7u, 64u, 256u}) {
    for (bool buckets : {false, true}) {
      SCOPED_TRACE(testing::Message() << count << " entries, buckets " << buckets);
      CPalette palette;
      const std::vector<TColor> entries = RandomPalette(&palette, count, count * 31 + 1);
      if (buckets) {
        ASSERT_EQ(palette.BuildBuckets(), nullptr);
      }
      ASSERT_EQ(palette.BuildInverseTable(), nullptr);
      // Declared after the palette, so it is destroyed first and the table is unlocked before the
      // palette goes away.
      ScopedMemLock inverse(palette.GetInverseTable());
      ASSERT_TRUE(inverse);
      int mismatches = 0;
      for (uint32_t v = 0; v < 32768; ++v) {
        // Blue sits in the low five bits: v = 1057 (1 << 10 | 1 << 5 | 1) becomes the colour 8, 8,
        // 8.
        const TColor c{uint8_t((v & 31) * 8), uint8_t(((v >> 5) & 31) * 8),
                       uint8_t(((v >> 10) & 31) * 8), 0};
        const uint32_t expected = Nearest(entries, c);
        mismatches += inverse.As<uint8_t>()[v] != expected;
        // Samples every seventh colour, 4,682 in total; 7 shares no factor with 32, so the samples
        // vary in all three channels.
        if (buckets && (v % 7) == 0) {
          // 999 cannot be a real index, so a search that writes nothing counts as a mismatch.
          uint32_t index = 999;
          palette.FindNearest(c, &index);
          mismatches += index != expected;
        }
      }
      EXPECT_EQ(mismatches, 0);
    }
  }
}

TEST(Palette, BucketTableLayout) {
  CPalette palette;
  RandomPalette(&palette, 40, 11);
  ASSERT_EQ(palette.BuildBuckets(), nullptr);
  ScopedMemLock lock(palette.GetBucketTable());
  const uint8_t* table = lock.As<uint8_t>();
  // 513 offsets of 4 bytes take 2,052 bytes, so the first candidate list starts right behind them.
  uint32_t previous = 2052;
  // Runs to 512 inclusive: list k ends where offset k + 1 begins, and the last offset closes cube
  // 511.
  for (uint32_t k = 0; k <= 512; ++k) {
    uint32_t offset;
    std::memcpy(&offset, table + 4 * k, 4);
    EXPECT_EQ(k == 0 ? offset == 2052 : offset >= previous, true) << k;
    previous = offset;
  }
  // Every cube has at least one candidate, and candidates name real entries.
  uint32_t first, second;
  std::memcpy(&first, table, 4);
  std::memcpy(&second, table + 4, 4);
  EXPECT_GT(second, first);
  // Byte 3 of a candidate is its `extra` field, the entry index, which must be below the count of
  // 40.
  EXPECT_LT(table[first + 3], 40);
}

TEST(Palette, LargePalettesKeepTablesWithinAByte) {
  CPalette palette;
  RandomPalette(&palette, 300, 5);
  // Index 299 does not fit in one byte, so the bucket table is refused, while the inverse table
  // still builds from the first 256 entries.
  EXPECT_EQ(palette.BuildBuckets(), ERR_BADPARAMS);
  EXPECT_EQ(palette.BuildInverseTable(), nullptr);
}
