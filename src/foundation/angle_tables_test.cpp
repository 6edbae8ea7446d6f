// The angle tables against their stored bits: a checksum over every entry of
// each table (FNV-1a over the little-endian bytes of each double, cos before
// sin) and a few entries whose value shows which angle step the table was
// made with. A changed entry, a table made with another step or another
// machine's rounding fails here before it can desynchronise a game.
#include "foundation/angle_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cstdint>

namespace {

uint64_t Fnv(uint64_t h, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) {
    h ^= (bits >> (8 * i)) & 0xFF;
    h *= 0x100000001b3ull;
  }
  return h;
}

constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;

uint64_t Checksum(const CosSin* t, int n) {
  uint64_t h = kFnvStart;
  for (int i = 0; i < n; ++i) h = Fnv(Fnv(h, t[i].cos), t[i].sin);
  return h;
}

TEST(AngleTables, EveryEntryKeepsItsStoredBits) {
  uint64_t sines = kFnvStart;
  for (double v : kDegreeSines) sines = Fnv(sines, v);
  const struct {
    const char* name;
    uint64_t sum, expected;
  } cases[] = {
      {"kGameDegrees", Checksum(kGameDegrees, 360), 0x2e886f0595b823f5ull},
      {"kDegreeSines", sines, 0x3140ae2c5d0d5a67ull},
      {"kFlightDirections", Checksum(kFlightDirections, 12), 0xc76fc2301d47c6aeull},
      {"kFlightTurn", Checksum(&kFlightTurn, 1), 0xfb3496a646ce23aeull},
      {"kPathRays", Checksum(kPathRays, 16), 0x5c8f0166a31aadbeull},
      {"kCentiRadians", Checksum(kCentiRadians, kCentiRadianSteps), 0x8abffec1b3ac1810ull},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sum, c.expected) << c.name;
  uint64_t curve = kFnvStart;
  for (int32_t v : kLaunchCurve)
    for (int i = 0; i < 4; ++i) {
      curve ^= (static_cast<uint32_t>(v) >> (8 * i)) & 0xFF;
      curve *= 0x100000001b3ull;
    }
  EXPECT_EQ(curve, 0x6d5f3e5260b3e5bcull) << "kLaunchCurve";
}

TEST(AngleTables, EntriesShowTheirAngleStep) {
  const struct {
    const char* what;
    double value, expected;
  } cases[] = {
      // Pi taken as 3.1415: 90 degrees falls just short of the axis.
      {"game degree 90 cos", kGameDegrees[90].cos, 0x1.849e08d2f52d6p-15},
      {"game degree 90 sin", kGameDegrees[90].sin, 0x1.fffffff6c8425p-1},
      {"game degree 45 cos", kGameDegrees[45].cos, 0x1.6a0c0bfcd2660p-1},
      {"game degree 180 cos", kGameDegrees[180].cos, -0x1.ffffffdb21094p-1},
      // True degrees: 90 is exactly 1, 30 one step below a half.
      {"sine 30", kDegreeSines[30], 0x1.fffffffffffffp-2},
      {"sine 90", kDegreeSines[90], 1.0},
      {"sine 270", kDegreeSines[270], -1.0},
      {"sine 180", kDegreeSines[180], 0x1.1a62633145c07p-53},
      // The flight step leaves 90 degrees of flight slightly off the axis.
      {"flight 90 cos", kFlightDirections[3].cos, 0x1.a181296fad3fbp-11},
      {"flight turn cos", kFlightTurn.cos, 0x1.ee8dd47490339p-1},
      {"flight turn sin", kFlightTurn.sin, 0x1.0907dc19109f4p-2},
      {"path ray 4 cos", kPathRays[4].cos, 0x1.a181296fadbfbp-11},
      {"centiradian 314 cos", kCentiRadians[314].cos, -0x1.ffffd5719f5d7p-1},
      {"centiradian 627 sin", kCentiRadians[627].sin, -0x1.b00b2b1fd4d19p-7},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
  // 1.57 is just short of pi / 2: the curve starts at 0 and reaches 65536
  // only at its last steps.
  EXPECT_EQ(kLaunchCurve[0], 0);
  EXPECT_EQ(kLaunchCurve[512], 32794);
  EXPECT_EQ(kLaunchCurve[1023], 65536);
  EXPECT_EQ(kLaunchCurve[1024], 65536);
}

TEST(AngleTables, WholeDegreesWrap) {
  const struct {
    int32_t a, index;
  } cases[] = {{0, 0},     {359, 359}, {360, 0},   {-1, 359},
               {-360, 0},  {725, 5},   {INT32_MAX, 127}, {INT32_MIN, 232}};
  for (const auto& c : cases) EXPECT_EQ(WrapDegrees(c.a), c.index) << c.a;
}

}  // namespace
