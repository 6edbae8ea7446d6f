#include "foundation/direction.h"

#include "foundation/geometry.h"

namespace {

// Thresholds of q directions per quadrant: T[i] = trunc(65536 *
// tan((2i + 1) * pi / (4q))), the 16.16 ratio at which a vector leaves
// direction i of the quadrant for the next (pi/2 taken as 1.57079632675).
// Generated once in extended precision; a test checks them against tan.
constexpr uint32_t kQ1[] = {65536};
constexpr uint32_t kQ2[] = {27145, 158217};
constexpr uint32_t kQ3[] = {17560, 65536, 244583};
constexpr uint32_t kQ4[] = {13035, 43789, 98081, 329471};
constexpr uint32_t kQ5[] = {10379, 33392, 65536, 128621, 413778};
constexpr uint32_t kQ6[] = {8627, 27145, 50287, 85408, 158217, 497795};
constexpr uint32_t kQ7[] = {7384, 22932, 41178, 65536, 104299, 187291, 581648};
constexpr const uint32_t* kThresholds[8] = {nullptr, kQ1, kQ2, kQ3, kQ4, kQ5, kQ6, kQ7};

constexpr TPoint kOffsets[8] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1},
                                {0, 1},  {1, 1},   {1, 0},  {1, -1}};

}  // namespace

const uint32_t* DirectionThresholds(int32_t directionCount, int32_t* quarter) {
  const bool served =
      directionCount >= kMinDirectionCount && directionCount <= kMaxDirectionCount;
  const int32_t q = served ? directionCount / 4 : 0;
  if (quarter) *quarter = q;
  return kThresholds[q];
}

int32_t DirectionFromVector(int32_t directionCount, uint32_t vector) {
  int32_t q = 0;
  const uint32_t* table = DirectionThresholds(directionCount, &q);
  if (!table) return 0;
  const int64_t x = static_cast<int16_t>(vector & 0xFFFF);
  const int64_t y = static_cast<int16_t>(vector >> 16);
  // Quadrant and the ratio of the off-axis to the on-axis component, in
  // 16.16 fixed point; it lies in 0 .. 2^31, so 64 bits hold every step.
  int32_t d = 0;
  int64_t r = 0;
  if (x >= 0 && y > 0) {
    d = 0, r = x * 65536 / y;
  } else if (x > 0 && y <= 0) {
    d = 1, r = -y * 65536 / x;
  } else if (x <= 0 && y < 0) {
    d = 2, r = x * 65536 / y;
  } else if (x < 0 && y >= 0) {
    d = 3, r = -y * 65536 / x;
  }
  int32_t i = 0;
  while (i < q && table[i] <= static_cast<uint64_t>(r)) ++i;
  return (d * q + i) % (4 * q);
}

bool DirectionOffset(int32_t index, TPoint* out) {
  const bool valid = index >= 0 && index < 8;
  if (out) *out = valid ? kOffsets[index] : TPoint{};
  return valid;
}

int32_t TurnToward(int32_t current, int32_t target, int32_t n, int32_t* step) {
  if (current == target || n <= 0) return current;
  const int64_t half = n / 2;
  int32_t s;
  if (current < target)
    s = int64_t{target} - current < half ? 1 : -1;
  else
    s = int64_t{current} - target < half ? -1 : 1;
  if (step) *step = s;
  return static_cast<int32_t>(((int64_t{current} + s) % n + n) % n);
}
