/*
 * Checks the colour helpers against known numbers: HSV conversion both ways, the shade ramp,
 * dithering to 555, filtered scaling, overlapping moves and the player colours loaded from an ini
 * file. Expected pixels are either constants or recomputed from the source bitmap, so a change in
 * rounding or channel order makes a test fail. The bitmap tests build their own input and own it
 * through unique_ptr or as locals. The ini test also works on globals: it needs a mounted file
 * service and an empty g_constIni before it loads the colours.
 */
#include "sprites/color_routines.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "sprites/rle_block_test_support.h"
#include "testsupport/temp_dir.h"

namespace {

// TColor is filled blue first, so the arguments go in reversed. The fourth byte is zero, which the
// whole-colour comparisons below rely on.
TColor Rgb(int r, int g, int b) { return TColor{uint8_t(b), uint8_t(g), uint8_t(r), 0}; }

TEST(ColourHsv, KnownColours) {
  HsvColor hsv;
  RgbToHsv(&hsv, Rgb(255, 0, 0));
  EXPECT_EQ(hsv.hue, 0);
  EXPECT_EQ(hsv.saturation, 4096);
  // Value is 16 times the largest channel, 16 x 255 = 4080, while full saturation is 4096.
  EXPECT_EQ(hsv.value, 4080);
  TColor back;
  HsvToRgb(&back, hsv);
  EXPECT_EQ(back, Rgb(255, 0, 0));
  RgbToHsv(&hsv, Rgb(128, 128, 128));
  // Grey has no hue, so 0xFFFF stands in its place, and HsvToRgb must accept that marker on the
  // way back.
  EXPECT_EQ(hsv.hue, 0xFFFF);
  EXPECT_EQ(hsv.saturation, 0);
  HsvToRgb(&back, hsv);
  EXPECT_EQ(back, Rgb(128, 128, 128));
  RgbToHsv(&hsv, Rgb(0, 255, 0));
  // Green lies a third of the way round a circle of 4092 hue steps, 4092 / 3 = 1364, and blue at
  // twice that, 2728.
  EXPECT_EQ(hsv.hue, 1364);
  HsvToRgb(&back, hsv);
  EXPECT_EQ(back, Rgb(0, 255, 0));
  RgbToHsv(&hsv, Rgb(0, 0, 255));
  EXPECT_EQ(hsv.hue, 2728);
  HsvToRgb(&back, hsv);
  EXPECT_EQ(back, Rgb(0, 0, 255));
}

TEST(ColourHsv, HuesPastTheLastSectorWrapToSectorZero) {
  // A red whose blue slightly exceeds its green gives a hue of 4,094.
  HsvColor hsv;
  RgbToHsv(&hsv, Rgb(255, 0, 1));
  EXPECT_EQ(hsv.hue, 4094);
  TColor out{9, 9, 9, 9};
  HsvToRgb(&out, hsv);
  HsvColor wrapped = hsv;
  // The circle is 4092 steps long, so 4094 wraps to 4094 - 4092 = 2.
  wrapped.hue = 2;
  TColor expect;
  HsvToRgb(&expect, wrapped);
  EXPECT_EQ(out, expect);
  EXPECT_EQ(out.red, 255);
  // Covers both sides of the wrap point; these hues are all close to red, so red must stay at full
  // strength.
  for (uint16_t hue = 4092; hue <= 4096; ++hue) {
    HsvToRgb(&out, HsvColor{hue, 4096, 4080});
    EXPECT_EQ(out.red, 255) << hue;
    EXPECT_EQ(out.extra, 0);
  }
}

TEST(ColourRamp, WhiteAndIndices) {
  uint16_t ramp[64];
  BuildShadeRamp(0x7FFF, ramp);
  EXPECT_EQ(ramp[63], (30 << 10) | (30 << 5) | 30);
  EXPECT_EQ(ramp[0], (1 << 10) | (1 << 5) | 1);
  BuildShadeRamp(31 << 10, ramp);  // pure red: more saturation, same hue
  EXPECT_EQ(ramp[63] & 0x3FF, 0);
  EXPECT_GT(ramp[63] >> 10, 20);
  EXPECT_EQ(ShadeIndexFromHsv(HsvColor{0, 4096, 4080}), 63);
  EXPECT_EQ(ShadeIndexFromHsv(HsvColor{0, 0, 0}), 0);
  // With steps 534 wide starting at 256, saturation 790 is the first value of step 1 and value
  // 1325 lies just inside step 2 (256 + 1068 = 1324), giving 1 + 2 x 8 = 17.
  EXPECT_EQ(ShadeIndexFromHsv(HsvColor{0, 790, 1325}), 1 + 2 * 8);
}

TEST(ColourDither, MatrixAndConversion) {
  int8_t m[64];
  BuildDitherMatrix(m, 9);
  EXPECT_EQ(m[0], -4);
  EXPECT_EQ(m[1], 2);
  int8_t raw[64];
  BuildDitherMatrix(raw, 64);  // amplitude 64: v - 32
  // The 64 entries must cover the 64 values -32 to 31, so finding each slot seen also proves that
  // no value is repeated.
  std::vector<bool> seen(64, false);
  for (int8_t v : raw) seen[v + 32] = true;
  for (bool s : seen) EXPECT_TRUE(s);

  // A 2 x 1 source: pixel (1, 0) gets m[0], pixel (0, 0) gets m[1].
  const uint8_t src[6] = {100, 100, 100, 2, 2, 2};
  uint8_t dst[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // The source row is 6 bytes and the 555 row 4 bytes; -1 as the key means that no pixel is
  // treated as transparent.
  ASSERT_EQ(DitherTo555(src, dst, 6, 4, 2, 1, -1, m), nullptr);
  const int a = (100 + 2) >> 3, b = 0;  // 2 - 4 clamps to 0
  EXPECT_EQ(dst[0] | (dst[1] << 8), (a << 10) | (a << 5) | a);
  EXPECT_EQ(dst[2] | (dst[3] << 8), b);
  uint8_t kept[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // With 0x020202 as the key the second pixel is skipped, so its destination bytes keep their old
  // contents.
  ASSERT_EQ(DitherTo555(src, kept, 6, 4, 2, 1, 0x020202, m), nullptr);
  EXPECT_EQ(kept[2], 0xAA);  // transparent source pixel
  // A zero width and a missing matrix are both refused with the same error.
  EXPECT_EQ(DitherTo555(src, dst, 6, 4, 0, 1, -1, m), ERR_UNKNOWN);
  EXPECT_EQ(DitherTo555(src, dst, 6, 4, 2, 1, -1, nullptr), ERR_UNKNOWN);
}

TEST(ColourDither, ConvertBitmapTo555) {
  std::unique_ptr<CBitmap> rgb(MakeSprite(9, 5, PIXEL_TYPE_24, 0, 4, -1));
  CBitmap* out = nullptr;
  ASSERT_EQ(ConvertBitmapTo555(rgb.get(), &out, false), nullptr);
  std::unique_ptr<CBitmap> plain(out);
  EXPECT_EQ(plain->GetPixelType(), PIXEL_TYPE_555);
  EXPECT_GT(plain->GetPitch(), 0);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      const uint32_t p = uint32_t(rgb->GetPixel(x, y));
      // Without dithering each 8-bit channel is simply cut to its top five bits, with red in the
      // high byte of the 24-bit pixel.
      const int32_t expect = int32_t((((p >> 16) & 0xFF) >> 3) << 10 | (((p >> 8) & 0xFF) >> 3) << 5 | ((p & 0xFF) >> 3));
      EXPECT_EQ(plain->GetPixel(x, y), expect);
    }
  ASSERT_EQ(ConvertBitmapTo555(rgb.get(), &out, true), nullptr);
  std::unique_ptr<CBitmap> dithered(out);
  EXPECT_EQ(dithered->GetWidth(), 9);
  // A bitmap that is already 555 is refused, and out, which still pointed at the dithered bitmap,
  // must be reset to null.
  EXPECT_EQ(ConvertBitmapTo555(plain.get(), &out, true), ERR_BADPARAMS);
  EXPECT_EQ(out, nullptr);
}

TEST(ColourScale, Averages) {
  auto make = [](int16_t w, int16_t h) {
    auto b = std::make_unique<CBitmap>();
    EXPECT_EQ(b->Create(w, h, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    return b;
  };
  // 4 x 4 into 2 x 2: each pixel the rounded mean of a 2 x 2 block.
  auto src = make(4, 4);
  // Blue reaches at most 15 x 2 = 30 and red at most 3, so neither overflows its five bits.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) src->SetPixel(x, y, uint32_t((x + 4 * y) * 2) | uint32_t(x << 10));
  auto dst = make(2, 2);
  StretchBitmapFiltered(dst.get(), TShortPoint{0, 0}, TShortPoint{1, 1}, src.get(),
                        TShortRect{0, 0, 3, 3}, TShortRect{0, 0, 1, 1});
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) {
      int32_t blue = 0, red = 0;
      for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 2; ++i) {
          blue += ((2 * x + i) + 4 * (2 * y + j)) * 2;
          red += 2 * x + i;
        }
      // Adding 4 before dividing by 8 rounds the mean of four pixels to nearest. For the top-left
      // block blue sums to 20 and gives 44 / 8 = 5, and red sums to 2 and gives 8 / 8 = 1.
      EXPECT_EQ(dst->GetPixel(x, y), int32_t((red * 2 + 4) / 8) << 10 | int32_t((blue * 2 + 4) / 8)) << x << y;
    }
  // 2 x 2 into 4 x 4 repeats each pixel in a 2 x 2 block.
  auto small = make(2, 2);
  const uint32_t colours[4] = {0x001F, 0x03E0, 0x7C00, 0x1234};
  for (int32_t i = 0; i < 4; ++i) small->SetPixel(i % 2, i / 2, colours[i]);
  auto big = make(4, 4);
  StretchBitmapFiltered(big.get(), TShortPoint{0, 0}, TShortPoint{3, 3}, small.get(),
                        TShortRect{0, 0, 1, 1}, TShortRect{0, 0, 3, 3});
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(big->GetPixel(x, y), int32_t(colours[(x / 2) + 2 * (y / 2)]));
  // A uniform source stays uniform at an odd size, and the clip is kept.
  auto uniform = make(7, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) uniform->SetPixel(x, y, 0x2D6B);
  auto odd = make(5, 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) odd->SetPixel(x, y, 0);
  // The clip starts at x = 1, so column 0 must keep its zero although the scaled image covers it.
  StretchBitmapFiltered(odd.get(), TShortPoint{0, 0}, TShortPoint{4, 2}, uniform.get(),
                        TShortRect{0, 0, 6, 4}, TShortRect{1, 0, 4, 2});
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(odd->GetPixel(x, y), x == 0 ? 0 : 0x2D6B) << x << y;
  // Wrong types do nothing.
  CBitmap rgb;
  ASSERT_EQ(rgb.Create(2, 2, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
  StretchBitmapFiltered(&rgb, TShortPoint{0, 0}, TShortPoint{1, 1}, src.get(), TShortRect{0, 0, 3, 3},
                        TShortRect{0, 0, 1, 1});
}

TEST(ColourScale, IntegrateColumnWeights) {
  const uint16_t column[3] = {0x0001, 0x0002, 0x0004};  // blue 1, 2, 4
  float r = 0, g = 0, b = 0;
  // The span 0.5 to 2.25 takes half of the first pixel, all of the second and a quarter of the
  // third: 0.5 + 2 + 1 = 3.5.
  IntegrateColumn555(&r, &g, &b, reinterpret_cast<const uint8_t*>(column), 2, 0.5f, 2.25f);
  EXPECT_FLOAT_EQ(b, 0.5f * 1 + 2 + 0.25f * 4);
  b = 0;
  // Both ends lie inside the same pixel, so only the length between them counts.
  IntegrateColumn555(&r, &g, &b, reinterpret_cast<const uint8_t*>(column), 2, 1.25f, 1.75f);
  EXPECT_FLOAT_EQ(b, 0.5f * 2);
}

TEST(ColourMove, OverlappingRows) {
  std::unique_ptr<CBitmap> b(MakeCanvas(6, 12, 3));
  const auto before = PixelsOf(b.get());
  // Source and destination share nine rows, so a plain top-down copy would overwrite rows before
  // they are read.
  MoveBitmapArea(b.get(), 0, 0, 0, 1, 6, 10);  // rows 0-9 down by one
  for (int32_t y = 1; y <= 10; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(b->GetPixel(x, y), before[(y - 1) * 6 + x]);
  EXPECT_EQ(b->GetPixel(0, 11), before[11 * 6]);
  const auto mid = PixelsOf(b.get());
  MoveBitmapArea(b.get(), 1, 0, 0, 0, 5, 12);  // left by one on the same rows
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(b->GetPixel(x, y), mid[y * 6 + x + 1]);
  const auto after = PixelsOf(b.get());
  // Columns 2 to 7 do not fit in a width of 6, so the whole move must be dropped.
  MoveBitmapArea(b.get(), 0, 0, 2, 0, 6, 1);  // would leave the bitmap
  EXPECT_EQ(PixelsOf(b.get()), after);
}

TEST(PlayerColours, QuantisedFromTheIni) {
  TempDir dir;
  // The ini path is relative, so the working directory has to be the temporary one before the
  // colours are loaded.
  ScopedChdir chdir(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(FileMount("", new COsFileService, 0), nullptr);
  dir.Write("data/znConst.ini", "[PlayerColors]\r\nid1=255, 0, 0\r\nid2=100, 100, 100\r\nid13=7,8,9\r\n");
  CHashIni* saved = g_constIni;
  // With no ini loaded yet, LoadPlayerColors has to read the file written above; the old pointer
  // is put back at the end.
  g_constIni = nullptr;
  g_playerColors[2] = Rgb(200, 200, 200);
  LoadPlayerColors();
  EXPECT_EQ(g_playerColors[0], Rgb(255, 0, 0));
  // Key idN fills entry N - 1. Each channel is cut to five bits and scaled back by 255 / 31: 100
  // gives 12 and then 98, and 200 gives 25 and then 205.
  EXPECT_EQ(g_playerColors[1], Rgb(98, 98, 98));
  EXPECT_EQ(g_playerColors[2], Rgb(205, 205, 205));  // missing key: kept, quantised
  EXPECT_EQ(g_playerColors[12], Rgb(0, 8, 8));
  g_constIni = saved;
  FileMountTableFree();
}

}  // namespace
