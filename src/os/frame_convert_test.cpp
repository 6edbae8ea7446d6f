#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "os/video_internal.h"

namespace os::video {
namespace {

// Each 5-bit channel widened to 8 bits with its top bits repeated below it.
uint32_t Reference(uint32_t v) {
  auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
  return widen((v >> 10) & 31) << 16 | widen((v >> 5) & 31) << 8 | widen(v & 31);
}

TEST(FrameConvert, EveryPixelValueWidensLikeTheReference) {
  for (uint32_t v = 0; v < 65536; ++v) ASSERT_EQ(Rgb555ToXrgb(static_cast<uint16_t>(v)), Reference(v & 0x7FFF)) << v;
}

TEST(FrameConvert, RowsOfEveryLengthAndOffsetConvertAlike) {
  // All values (the unused top bit set on half of them) in a 256-wide frame.
  constexpr int32_t kW = 256, kH = 256;
  std::vector<uint16_t> frame(kW * kH);
  for (uint32_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint16_t>(i * 0x9E37u);
  const Placement p = Fit(kW, kH, kW, kH);
  for (int32_t left : {0, 1, 3, 7, 8, 9}) {
    for (int32_t width : {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 100, kW - 9}) {
      std::vector<uint32_t> out(kW * kH, 0xDEADBEEF);
      FrameRect touched;
      const FrameRect r{left, 5, left + width - 1, 7};
      ConvertRect(frame.data(), kW * 2, p, r, out.data(), kW, &touched);
      for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
          const bool inside = y >= 5 && y <= 7 && x >= left && x < left + width;
          const uint32_t expect = inside ? Reference(frame[y * kW + x] & 0x7FFF) : 0xDEADBEEF;
          ASSERT_EQ(out[y * kW + x], expect) << left << " " << width << " " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace os::video
