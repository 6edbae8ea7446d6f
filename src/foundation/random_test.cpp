#include "foundation/random.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/timer.h"
#include "os/time.h"

TEST(CRandom, SequenceFromSeedOne) {
  // state = 1 * 214013 + 2531011 = 2745024; 2745024 >> 16 = 41; and so on.
  CRandom r;
  EXPECT_EQ(r.GetSeed(), 1u);
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
  for (int32_t v : expected) EXPECT_EQ(r.Next(), v);
  r.SetSeed(12345);
  const int32_t seeded[] = {7584, 19164, 25795, 22125, 5828};
  for (int32_t v : seeded) EXPECT_EQ(r.Next(), v);
  r.Reseed();
  EXPECT_EQ(r.Next(), 7584);
  EXPECT_EQ(r.GetMax(), 0x7FFFu);
}

TEST(CRandom, RangeRoundsAndAcceptsEitherOrder) {
  // Raw values 41, 18467, 6334, 26500, 19169 scaled by 100 / 0x7FFF and rounded.
  CRandom r;
  const int32_t expected[] = {0, 56, 19, 81, 59};
  for (int32_t v : expected) EXPECT_EQ(r.Range(0, 100), v);
  CRandom a, b;
  for (int i = 0; i < 50; ++i) {
    int32_t x = a.Range(10, 1), y = b.Range(1, 10);
    EXPECT_EQ(x, y);
    EXPECT_GE(x, 1);
    EXPECT_LE(x, 10);
  }
}

TEST(CRandom, EqualBoundsDrawNothing) {
  CRandom r, ref;
  EXPECT_EQ(r.Range(5, 5), 5);
  EXPECT_EQ(r.Next(), ref.Next());
}

// A range scales the raw value (0 .. 0x7FFF) to its span and rounds; wide
// spans, up to the whole 32-bit range, must not overflow on the way.
TEST(CRandom, WideSpansScaleWithoutOverflow) {
  CRandom r, raw;
  for (int i = 0; i < 200; ++i) {
    const double x = raw.Next();
    EXPECT_EQ(r.Range(INT32_MIN, INT32_MAX), INT32_MIN + std::llround(x * 4294967295.0 / 32767.0)) << i;
    const double y = raw.Next();
    EXPECT_EQ(r.Range(1000000, -1000000), -1000000 + std::llround(y * 2000000.0 / 32767.0)) << i;
  }
  // The raw extremes reach the range's ends exactly.
  auto seedGiving = [](int32_t first) {
    for (uint32_t seed = 0;; ++seed) {
      CRandom probe;
      probe.SetSeed(seed);
      if (probe.Next() == first) return seed;
    }
  };
  r.SetSeed(seedGiving(0x7FFF));
  EXPECT_EQ(r.Range(INT32_MIN, INT32_MAX), INT32_MAX);
  r.SetSeed(seedGiving(0));
  EXPECT_EQ(r.Range(INT32_MIN, INT32_MAX), INT32_MIN);
}

TEST(CRandom, InstancesAreIndependent) {
  // Each generator keeps its own state: drawing from one leaves the other alone.
  CRandom a, b;
  a.SetSeed(7);
  b.SetSeed(7);
  a.Next();
  a.Next();
  EXPECT_EQ(b.Next(), 61);  // (7 * 214013 + 2531011) >> 16 = 4029102 >> 16
}

TEST(CLcgRandom, SequenceFromSeedZero) {
  // x = 16807 * 0 + 0x7FFFFFFF = 2147483647; 2147483647 mod 100 = 47;
  // state = 2147483647 mod 1043618065 = 60247517.
  CLcgRandom r;
  r.SetSeed(0);
  const int32_t values[] = {47, 10, 82, 35, 20};
  const uint32_t states[] = {60247517u, 71601945u, 883294252u, 92529775u, 430014790u};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.Range(0, 99), values[i]);
    EXPECT_EQ(r.GetState(), states[i]);
  }
  EXPECT_EQ(r.GetMax(), 0x7FFFFFFFu);
}

TEST(CLcgRandom, NegativeRangeEitherOrderAndEqualBounds) {
  CLcgRandom r;
  r.SetSeed(42);
  EXPECT_EQ(r.Range(5, -5), -2);
  EXPECT_EQ(r.Range(-5, 5), -5);
  uint32_t state = r.GetState();
  EXPECT_EQ(r.Range(3, 3), 3);
  EXPECT_EQ(r.GetState(), state);
  EXPECT_EQ(r.Range(-5, 5), 5);
  EXPECT_EQ(r.Range(-5, 5), 3);
}

TEST(CLcgRandom, FullRangeAndReseed) {
  CLcgRandom r;
  r.SetSeed(0);
  // Span + 1 wraps to 0 for the whole 32-bit range: the offset is x itself.
  EXPECT_EQ(r.Range(INT32_MIN, INT32_MAX), INT32_MIN + 0x7FFFFFFF);
  uint32_t seed = 0;
  r.SetSeedFrom(&seed);
  EXPECT_EQ(r.Range(0, 99), 47);
  r.SetSeedFrom(nullptr);  // ignored
  EXPECT_EQ(r.GetSeed(), 0u);
  r.Reseed();
  EXPECT_EQ(r.GetState(), 0u);
}

TEST(CRandomBase, ClassIdentity) {
  CLcgRandom l;
  CRandom c;
  EXPECT_NE(KindOf<CRandomBase>(&l), nullptr);
  EXPECT_EQ(KindOf<CRandom>(&l), nullptr);
  EXPECT_EQ(KindOf<CRandom>(&c), &c);
}

TEST(Timer, StampHoldsTickAndElapsedIsMicroseconds) {
  uint64_t stamp;
  TimerNow(&stamp);
  EXPECT_EQ(stamp >> 32, 0u);
  uint64_t past = static_cast<uint32_t>(os::TickCountMs() - 2000u);
  uint32_t us = TimerElapsed(past);
  EXPECT_GE(us, 2000000u);
  EXPECT_LT(us, 62000000u);  // generous: a minute of scheduling slack
}
