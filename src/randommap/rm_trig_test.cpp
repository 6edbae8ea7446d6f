#include <gtest/gtest.h>

#include <cmath>

#include "randommap/rm_util.h"

namespace {

TEST(RmTrig, TheTableHoldsTheLibraryValues) {
  for (int32_t a = 0; a < kRmAngleSteps; ++a) {
    EXPECT_EQ(RmCos(a), std::cos(a * 0.01)) << a;
    EXPECT_EQ(RmSin(a), std::sin(a * 0.01)) << a;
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
