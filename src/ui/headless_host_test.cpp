#include "ui/headless_host.h"

#include <gtest/gtest.h>

#include "gfx/bitmap.h"

namespace {

// A back buffer that cannot be made leaves the host without a surface
// instead of a zero-sized bitmap that reads as a drawn frame; painting and
// reading pixels stay safe.
TEST(HeadlessHost, SurfaceIsNullWhenTheBackBufferCannotBeMade) {
  CUIHeadlessHost bad(-4, 8);
  EXPECT_EQ(bad.Surface(), nullptr);
  bad.RepaintAll();
  EXPECT_EQ(bad.Pixel(0, 0), -1);

  CUIHeadlessHost good(16, 8);
  ASSERT_NE(good.Surface(), nullptr);
  EXPECT_EQ(good.Surface()->GetWidth(), 16);
  EXPECT_EQ(good.Pixel(0, 0), 0);
}

}  // namespace
