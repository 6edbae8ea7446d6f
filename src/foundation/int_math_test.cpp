#include "foundation/int_math.h"

#include <climits>
#include <cmath>

#include <gtest/gtest.h>

TEST(IntSqrt, Edges) {
  const struct {
    uint32_t x, root;
  } cases[] = {{0, 0},         {1, 1},          {2, 1},           {3, 1},
               {4, 2},         {255, 15},       {256, 16},        {257, 16},
               {1023, 31},     {1024, 32},      {65535, 255},     {65536, 256},
               {16777215, 4095}, {16777216, 4096},
               {4294836225u, 65535}, {0xFFFE0000u, 65534}, {0xFFFE0001u, 0xFFFF},
               {0xFFFFFFFFu, 0xFFFF}};
  for (const auto& c : cases) EXPECT_EQ(IntSqrt(c.x), c.root) << c.x;
}

// Every perfect square and its neighbours below and above, which are where a
// table estimate or a Newton step is most likely to be off by one.
TEST(IntSqrt, ExactAroundEveryPerfectSquare) {
  for (uint32_t k = 1; k <= 65535; ++k) {
    const uint32_t sq = k * k;
    ASSERT_EQ(IntSqrt(sq), k);
    ASSERT_EQ(IntSqrt(sq - 1), k - 1);
    if (k < 65535) {
      ASSERT_EQ(IntSqrt(sq + 2 * k), k);  // (k + 1)^2 - 1
    }
  }
}

TEST(IntSqrt, MatchesReferenceOnASpreadOfValues) {
  // Stride coprime with every power of two, covering all magnitude branches.
  for (uint64_t x = 0; x <= 0xFFFFFFFFull; x += 65521 * 7) {
    const uint32_t ref = static_cast<uint32_t>(std::sqrt(static_cast<long double>(x)));
    ASSERT_EQ(IntSqrt(static_cast<uint32_t>(x)), ref) << x;
  }
}

TEST(MulDiv64, WidensProductTruncatesAndGuardsZero) {
  EXPECT_EQ(MulDiv64(100000, 100000, 1000), 10000000);  // product above 32 bits
  EXPECT_EQ(MulDiv64(-7, 3, 2), -10);                   // toward zero
  EXPECT_EQ(MulDiv64(7, -3, -2), 10);
  EXPECT_EQ(MulDiv64(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(MulDiv64(INT32_MIN, INT32_MIN, INT32_MIN), INT32_MIN);
  EXPECT_EQ(MulDiv64(5, 6, 0), 0);
  EXPECT_EQ(MulDiv64(INT32_MIN, 1, -1), INT32_MIN);  // out of 32 bits: wraps
}

TEST(IntSqrt64, ExactAroundSquaresOverTheWholeRange) {
  EXPECT_EQ(IntSqrt64(0), 0u);
  EXPECT_EQ(IntSqrt64(1), 1u);
  EXPECT_EQ(IntSqrt64(UINT64_MAX), 0xFFFFFFFFu);
  // r * r and its neighbours for roots spread over all 32 bits.
  for (uint64_t r = 1; r < 0x100000000ull; r = r * 3 + 7) {
    EXPECT_EQ(IntSqrt64(r * r), r) << r;
    EXPECT_EQ(IntSqrt64(r * r - 1), r - 1) << r;
    if (r < 0xFFFFFFFFull) {
      EXPECT_EQ(IntSqrt64(r * r + 2 * r), r) << r;
    }
  }
  // Where the 32-bit form is defined, both agree.
  for (uint32_t x = 0; x < 0xFFFE0000u; x += 65521u) EXPECT_EQ(IntSqrt64(x), IntSqrt(x)) << x;
}

TEST(IntDistance, ExactLengthsOfVectorsOfAnySize) {
  struct Case {
    int64_t dx, dy;
    uint64_t length;
  };
  const Case cases[] = {
      {0, 0, 0},
      {3, 4, 5},
      {-3, 4, 5},
      {3, -5, 5},  // 34: floor(5.83)
      {1, 1, 1},
      {-4096, 0, 4096},
      // Around the largest map coordinates a 32-bit pair can hold.
      {INT32_MIN, 0, 2147483648u},
      {INT32_MAX, INT32_MAX, 3037000498u},  // floor(2147483647 * sqrt(2))
      // Sums of squares past 64 bits take the wide path.
      {INT64_MAX, 0, uint64_t{INT64_MAX}},
      {INT64_MIN, 0, uint64_t{1} << 63},
      {INT64_MIN, INT64_MIN, 13043817825332782212u},  // floor(2^63 * sqrt(2))
  };
  for (const Case& c : cases) EXPECT_EQ(IntDistance(c.dx, c.dy), c.length) << c.dx << "," << c.dy;
  // Against the 64-bit root wherever the sum of squares fits it.
  uint64_t seed = 7;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    const int64_t dx = static_cast<int32_t>(seed >> 32), dy = static_cast<int32_t>(seed);
    const uint64_t v = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
    EXPECT_EQ(IntDistance(dx, dy), IntSqrt64(v)) << dx << "," << dy;
  }
}
