#include <gtest/gtest.h>

#include "randommap/rm_util.h"

namespace {

// Stored values of a x 0.01 radians: 157 just short of a quarter turn, 314
// just short of a half, 627 the last step below a full turn.
TEST(RmTrig, AnglesAreHundredthsOfARadian) {
  const struct {
    int32_t a;
    double cos, sin;
  } cases[] = {{0, 1.0, 0.0},
               {157, 0x1.a181296fadbfbp-11, 0x1.fffff55c67bb1p-1},
               {314, -0x1.ffffd5719f5d7p-1, 0x1.a18120c2c1274p-10},
               {627, 0x1.fff49b48c407ap-1, -0x1.b00b2b1fd4d19p-7}};
  for (const auto& c : cases) {
    EXPECT_EQ(RmCos(c.a), c.cos) << c.a;
    EXPECT_EQ(RmSin(c.a), c.sin) << c.a;
  }
}

TEST(RmTrig, AnglesOutsideTheTableWrapAround) {
  const struct {
    int32_t a, same;
  } cases[] = {{628, 0}, {-1, 627}, {1300, 44}, {-628 * 3 - 5, 623}, {INT32_MIN, INT32_MIN % 628 + 628}};
  for (const auto& c : cases) {
    EXPECT_EQ(RmCos(c.a), RmCos(c.same)) << c.a;
    EXPECT_EQ(RmSin(c.a), RmSin(c.same)) << c.a;
  }
}

}  // namespace
