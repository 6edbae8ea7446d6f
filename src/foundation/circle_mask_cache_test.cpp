/*
 * Compares the integer masks cell by cell with a floating-point reference, and checks sizes, reuse
 * and the smallest mask against values worked by hand. The reference takes offsets from the
 * centre, so the loops subtract s from row and column. Columns past 2s belong to no circle and
 * must be 0.
 */
#include "foundation/circle_mask_cache.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

// The fall-off as plainly written, in floating point, for comparison.
int32_t Reference(int32_t i, int32_t j, int32_t s, int32_t b) {
  // Square offsets give an exact root, such as 5 for 3 and 4, so cells right on a boundary compare
  // reliably.
  const double d = std::sqrt(static_cast<double>(i * i + j * j));
  if (d > s) return 0;
  if (d >= s - b) return static_cast<int32_t>((s - d) * 15 / b) * 512;
  return 15 * 512;
}

}  // namespace

TEST(CircleMaskCache, SizesAndSlots) {
  EXPECT_EQ(CircleMaskCache::SizeOf(0), 2);
  EXPECT_EQ(CircleMaskCache::SizeOf(16), 3);
  // 100000 / 16 + 2 = 6252 is cut to 63, and -500 / 16 + 2 = -29 is raised to 2.
  EXPECT_EQ(CircleMaskCache::SizeOf(100000), 63);
  EXPECT_EQ(CircleMaskCache::SizeOf(-500), 2);
  EXPECT_EQ(CircleMaskCache::SlotOf(0), 1);
  EXPECT_EQ(CircleMaskCache::SlotOf(47), 3);
}

TEST(CircleMaskCache, MasksMatchTheFalloffAndAreKept) {
  // The ring widths are 1, 3, 11 and 313 before the limit to s; the last makes the ring fill the
  // whole mask.
  for (int32_t fade : {0, 40, 160, 5000}) {
    CircleMaskCache cache(fade);
    for (int32_t radius : {0, 16, 100, 500, 1000}) {
      const int32_t* mask = cache.Get(radius);
      ASSERT_NE(mask, nullptr);
      EXPECT_EQ(cache.Get(radius), mask);  // built once
      const int32_t s = CircleMaskCache::SizeOf(radius);
      int32_t b = fade / 16 + 1;
      if (b > s) b = s;
      for (int32_t row = 0; row <= 2 * s; ++row) {
        for (int32_t col = 0; col < CircleMaskCache::kColumns; ++col) {
          const int32_t expected = col <= 2 * s ? Reference(row - s, col - s, s, b) : 0;
          ASSERT_EQ(mask[row * CircleMaskCache::kColumns + col], expected)
              << "fade " << fade << " radius " << radius << " at " << row << "," << col;
        }
      }
    }
  }
}

TEST(CircleMaskCache, CentreAndEdgeOfTheSmallestMask) {
  CircleMaskCache cache(0);  // fade ring of width 1
  const int32_t* m = cache.Get(0);
  ASSERT_NE(m, nullptr);
  const int32_t c = 2 * CircleMaskCache::kColumns + 2;  // row 2, column 2
  EXPECT_EQ(m[c], 15 * 512);
  EXPECT_EQ(m[c + 2], 0);                                   // distance 2 = s: (2 - 2) * 15
  EXPECT_EQ(m[c + 1], 15 * 512);                            // distance 1 < s - b
  EXPECT_EQ(m[c + CircleMaskCache::kColumns + 1], 8 * 512);  // (2 - sqrt 2) * 15 = 8.79
  // -100 / 16 + 1 = -5, which Build raises to 1.
  CircleMaskCache negative(-100);  // never divides by zero
  EXPECT_NE(negative.Get(50), nullptr);
}
