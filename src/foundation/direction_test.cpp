#include "foundation/direction.h"

#include <cmath>

#include <gtest/gtest.h>

#include "foundation/geometry.h"

namespace {

uint32_t Vec(int16_t x, int16_t y) { return TShortPoint{x, y}.Pack(); }

}  // namespace

// The embedded thresholds against the trigonometry they stand for:
// T[i] = trunc(65536 / tan(pi/2 - pi/(4q) - i*pi/(2q))) with pi/2 taken as
// 1.57079632675, and each lies on the boundary angle (2i + 1) * pi / (4q).
TEST(Direction, ThresholdTablesMatchTheTangents) {
  const long double halfPi = 1.57079632675L;
  const long double pi = 2 * halfPi;
  for (int32_t n = kMinDirectionCount; n <= kMaxDirectionCount; ++n) {
    int32_t q = 0;
    const uint32_t* t = DirectionThresholds(n, &q);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(q, n / 4);
    for (int32_t i = 0; i < q; ++i) {
      const long double angle = halfPi - pi / (4 * q) - i * pi / (2 * q);
      EXPECT_EQ(t[i], static_cast<uint32_t>(65536.0L / std::tan(angle))) << "q=" << q;
      // Truncation puts each threshold at most one unit below the exact tangent.
      const long double exact = 65536.0L * std::tan((2 * i + 1) * M_PIl / (4 * q));
      EXPECT_GE(exact - t[i], -1e-3L) << "q=" << q << " i=" << i;
      EXPECT_LT(exact - t[i], 1.0L) << "q=" << q << " i=" << i;
    }
  }
}

TEST(Direction, AxesAndDiagonals) {
  const struct {
    int32_t n;
    int16_t x, y;
    int32_t dir;
  } cases[] = {
      {8, 0, 10, 0},     {8, 10, 0, 2},      {8, 0, -10, 4},     {8, -10, 0, 6},
      {8, 10, 10, 1},    {8, 10, -10, 3},    {8, -10, -10, 5},   {8, -10, 10, 7},
      {8, 0, 0, 0},      {4, 1, 1, 1},       {4, 1, -1, 2},      {4, -1, -1, 3},
      {4, -1, 1, 0},     {16, 0, 32767, 0},  {16, 32767, 0, 4},  {16, 0, -32768, 8},
      {16, -32768, 0, 12}, {10, 10, 0, 2},   {31, 0, -5, 14},    {28, 0, -5, 14},
      {8, -32768, -32768, 5}, {8, 32767, -32768, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DirectionFromVector(c.n, Vec(c.x, c.y)), c.dir)
        << "n=" << c.n << " (" << c.x << "," << c.y << ")";
}

// A vector just below a threshold stays in its direction; at or above it the
// vector goes to the next one (a vector on a boundary goes to the higher).
TEST(Direction, ThresholdBoundaries) {
  // 8 directions, quadrant 0: r = x * 65536 / y (truncated) against the
  // thresholds 27145 and 158217.
  EXPECT_EQ(DirectionFromVector(8, Vec(6786, 16384)), 0);  // r = 27144
  EXPECT_EQ(DirectionFromVector(8, Vec(5429, 13107)), 1);  // r = 27145, on the boundary
  EXPECT_EQ(DirectionFromVector(8, Vec(9888, 4096)), 1);   // r = 158208
  EXPECT_EQ(DirectionFromVector(8, Vec(9889, 4096)), 2);   // r = 158224
  // The same boundary in quadrant 2 (x <= 0, y < 0) continues to direction 5.
  EXPECT_EQ(DirectionFromVector(8, Vec(-6786, -16384)), 4);
  EXPECT_EQ(DirectionFromVector(8, Vec(-5429, -13107)), 5);
  // 4 directions: the single threshold 65536 is exactly the diagonal.
  EXPECT_EQ(DirectionFromVector(4, Vec(99, 100)), 0);
  EXPECT_EQ(DirectionFromVector(4, Vec(100, 100)), 1);
  EXPECT_EQ(DirectionFromVector(4, Vec(-100, -100)), 3);
  EXPECT_EQ(DirectionFromVector(4, Vec(-99, -100)), 2);
}

TEST(Direction, CountsOutsideTheTablesAreRefused) {
  for (int32_t n : {-8, 0, 1, 3, 32, 64, 360}) {
    EXPECT_EQ(DirectionFromVector(n, Vec(10, 0)), 0) << n;
    int32_t q = 99;
    EXPECT_EQ(DirectionThresholds(n, &q), nullptr);
    EXPECT_EQ(q, 0);
  }
}

TEST(Direction, Offsets) {
  const TPoint expected[8] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                              {0, 1},  {1, 1},   {1, 0},  {1, -1}};
  for (int32_t i = 0; i < 8; ++i) {
    TPoint p{};
    ASSERT_TRUE(DirectionOffset(i, &p));
    EXPECT_EQ(p.x, expected[i].x);
    EXPECT_EQ(p.y, expected[i].y);
  }
  TPoint p{5, 5};
  EXPECT_FALSE(DirectionOffset(8, &p));
  EXPECT_EQ(p.x, 0);
  EXPECT_FALSE(DirectionOffset(-1, &p));
}

TEST(Direction, TurnTowardTakesTheShorterWay) {
  const struct {
    int32_t cur, target, n, result, step;
  } cases[] = {
      {1, 7, 8, 0, -1}, {7, 1, 8, 0, 1}, {0, 4, 8, 7, -1}, {4, 0, 8, 5, 1},
      {2, 3, 8, 3, 1},  {3, 2, 8, 2, -1}, {0, 3, 8, 1, 1}, {6, 0, 8, 7, 1},
  };
  for (const auto& c : cases) {
    int32_t step = 0;
    EXPECT_EQ(TurnToward(c.cur, c.target, c.n, &step), c.result) << c.cur << "->" << c.target;
    EXPECT_EQ(step, c.step) << c.cur << "->" << c.target;
  }
  int32_t step = 42;
  EXPECT_EQ(TurnToward(5, 5, 8, &step), 5);
  EXPECT_EQ(step, 42);
  EXPECT_EQ(TurnToward(3, 5, 0, &step), 3);
}
