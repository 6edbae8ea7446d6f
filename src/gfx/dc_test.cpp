/*
 * Checks drawing contexts by drawing into small in-memory bitmaps and reading the pixels back.
 * Fixed examples pin down exact pixels, while the randomised tests compare the bitmap with a
 * per-pixel formula, an unclipped drawing or a second implementation. The helpers turn a bitmap
 * into a point set or a flat pixel list, so that a whole result can be compared at once. Drawing
 * calls take logical coordinates, and the origin is added to reach device pixels; much of the
 * arithmetic in the expectations converts between the two. Bitmap creation answers nullptr on
 * success, hence the assertions against nullptr.
 */
#include "gfx/dc.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/palette.h"

namespace {

// Linear congruential generator that relies on unsigned wrap-around at 32 bits. A fixed seed
// repeats the same trials on each run, so a reported trial number can be reproduced.
struct DcLcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    // The lowest bits of a generator with a power-of-two modulus repeat after very few steps, so
    // they are dropped; 24 bits remain.
    return state >> 8;
  }
  // Both ends are included: Range(-4, 4) takes the remainder by 9, giving 0 to 8, and adds -4. hi
  // must not be below lo, since hi == lo - 1 would divide by zero.
  int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Next() % (hi - lo + 1)); }
};

using Points = std::set<std::pair<int, int>>;

// The pixels of a bitmap that differ from `background`.
Points Written(CBitmap* bmp, int32_t background = 0) {
  // Drawing in the background value leaves no trace here, so callers draw with non-zero colours on
  // a freshly created bitmap.
  Points out;
  for (int y = 0; y < bmp->GetHeight(); ++y)
    for (int x = 0; x < bmp->GetWidth(); ++x)
      if (bmp->GetPixel(x, y) != background) out.insert({x, y});
  return out;
}

// Row by row from the top, so pixel (x, y) sits at index y * width + x; the blit test indexes its
// snapshot this way.
std::vector<int32_t> DcPixels(CBitmap* bmp) {
  std::vector<int32_t> out;
  for (int y = 0; y < bmp->GetHeight(); ++y)
    for (int x = 0; x < bmp->GetWidth(); ++x) out.push_back(bmp->GetPixel(x, y));
  return out;
}

// The mask keeps values within 0 to 0x7FFF. They fit a 16-bit pixel unchanged and can't equal -1,
// which the blit tests pass as the key when nothing is to be transparent.
void Randomise(CBitmap* bmp, uint32_t seed) {
  DcLcg lcg{seed};
  for (int y = 0; y < bmp->GetHeight(); ++y)
    for (int x = 0; x < bmp->GetWidth(); ++x) bmp->SetPixel(x, y, lcg.Next() & 0x7FFF);
}

// All four edges belong to the rectangle, so {0, 0, 19, 9} covers 20 by 10 pixels, and one whose
// right is less than its left contains no point.
bool InRect(const TShortRect& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Points shifted by (dx, dy) and kept inside `clip`.
Points ShiftAndClip(const Points& in, int dx, int dy, const TShortRect& clip) {
  // The clip is tested after the shift, so it is given in the coordinates of the result.
  Points out;
  for (auto [x, y] : in)
    if (InRect(clip, x + dx, y + dy)) out.insert({x + dx, y + dy});
  return out;
}

}  // namespace

TEST(DC, ClipRectOriginAndBounds) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(20, 10, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  CMemoryDC dc(&bmp);
  TShortRect r;
  dc.GetBoundsRect(&r);
  EXPECT_EQ(r, (TShortRect{0, 0, 19, 9}));
  dc.OffsetOrigin(5, -3);
  TShortPoint origin;
  dc.GetOrigin(&origin);
  EXPECT_EQ(origin.x, 5);
  EXPECT_EQ(origin.y, -3);
  // The origin is (5, -3), so device columns 0 to 19 become logical -5 to 14 and device rows 0 to
  // 9 become 3 to 12. The oversized request is cut to those limits.
  dc.SetClipRect(TShortRect{-100, -100, 100, 100});
  dc.GetClipRect(&r);
  EXPECT_EQ(r, (TShortRect{-5, 3, 14, 12}));  // the bitmap minus the origin
  dc.SetClipRect(TShortRect{0, 4, 2, 5});
  dc.GetClipRect(&r);
  EXPECT_EQ(r, (TShortRect{0, 4, 2, 5}));
  dc.SetClipRect(TShortRect{500, 500, 600, 600});  // wholly outside: empty
  dc.GetClipRect(&r);
  EXPECT_TRUE(r.IsEmpty());
  dc.ReservedRectQueryA(&r);
  EXPECT_EQ(r, (TShortRect{1, 1, 0, 0}));
  EXPECT_EQ(dc.GetBitmap(), &bmp);
  // KindOf must accept a memory context as its base class CDC and hand back the same object.
  EXPECT_EQ(KindOf<CDC>(&dc), &dc);
}

TEST(DC, PixelsInsideBoundsAndClip) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(4, 4, PIXEL_TYPE_24, nullptr, -1, 0), nullptr);
  bmp.SetPixel(3, 3, 0xABCDEF);
  CMemoryDC dc(&bmp);
  // The clip limits writes but not reads. The SetPixel at (3, 3) below is dropped, while GetPixel
  // there still answers.
  dc.SetClipRect(TShortRect{0, 0, 1, 1});
  EXPECT_EQ(dc.GetPixel(3, 3), 0xABCDEF);  // outside the clip, inside the bitmap
  dc.SetPixel(3, 3, 0x123456);
  EXPECT_EQ(bmp.GetPixel(3, 3), 0xABCDEF);
  dc.SetPixel(1, 1, 0x123456);
  EXPECT_EQ(bmp.GetPixel(1, 1), 0x123456);
  EXPECT_EQ(dc.GetPixel(4, 0), -1);
  EXPECT_EQ(dc.GetPixel(0, -1), -1);
  // With the origin at (1, 1), logical (2, 2) is device (3, 3), the last pixel, and logical (3, 3)
  // is device (4, 4), outside the 4 by 4 bitmap.
  dc.OffsetOrigin(1, 1);
  EXPECT_EQ(dc.GetPixel(2, 2), 0xABCDEF);
  EXPECT_EQ(dc.GetPixel(3, 3), -1);
}

TEST(DC, ContextWithoutPixelsDrawsNothing) {
  CBitmap empty;
  // Create was not called on this bitmap, so the four drawing calls must return without reaching
  // for pixel memory. A read answers -1, as it does outside a bitmap.
  CMemoryDC dc(&empty);
  dc.SetPixel(0, 0, 1);
  dc.FillRect(TShortRect{0, 0, 5, 5}, 1);
  dc.DrawLine(0, 0, 5, 5, 1, 0xFFFF);
  dc.DrawCircle(2, 2, 2, 1);
  EXPECT_EQ(dc.GetPixel(0, 0), -1);
  CDC base;  // the base context does nothing and answers 0
  EXPECT_EQ(base.GetPixel(0, 0), 0);
  EXPECT_EQ(base.GetBitmap(), nullptr);
}

TEST(DC, ColourConversionByPixelType) {
  const TColor c{0x1F, 0x86, 0xF4, 0x55};  // blue, green, red
  // The way back fills the lost low bits with a constant near their middle: 3 for a 5-bit channel
  // and 1 for a 6-bit one. Blue 0x1F is stored as 3 and returns as 3 * 8 + 3 = 0x1B; green 0x86 is
  // stored in 565 as 33 and returns as 33 * 4 + 1 = 0x85. The 24-bit and 32-bit types lose
  // nothing.
  struct Case {
    int16_t type;
    uint32_t value;
    TColor back;
  } cases[] = {
      {PIXEL_TYPE_555, (0xF4 >> 3) << 10 | (0x86 & 0xF8) << 2 | 0x1F >> 3, TColor{0x1B, 0x83, 0xF3, 9}},
      {PIXEL_TYPE_565, (0xF4 >> 3) << 11 | (0x86 & 0xFC) << 3 | 0x1F >> 3, TColor{0x1B, 0x85, 0xF3, 9}},
      {PIXEL_TYPE_24, 0xF4861F, TColor{0x1F, 0x86, 0xF4, 9}},
      {PIXEL_TYPE_32, 0xF4861F, TColor{0x1F, 0x86, 0xF4, 9}},
  };
  for (const Case& k : cases) {
    CBitmap bmp;
    ASSERT_EQ(bmp.Create(1, 1, k.type, nullptr, 1, 0), nullptr);
    CMemoryDC dc(&bmp);
    uint32_t value = 0;
    dc.ColorFromRGB(c, &value);
    EXPECT_EQ(value, k.value);
    TColor back{0, 0, 0, 9};
    dc.RGBFromColor(value, &back);
    EXPECT_EQ(back, k.back);  // the fourth byte is not written
  }
  CPalette* palette = new CPalette;
  ASSERT_EQ(palette->SetCount(2), nullptr);
  // Close to the colour searched for but not equal to it, differing by 1, 6 and 4, so the lookup
  // has to settle for a near entry. The index starts at 9 to show that it gets written.
  palette->SetEntry(1, TColor{0x20, 0x80, 0xF0, 7});
  CBitmap bmp8;
  ASSERT_EQ(bmp8.Create(1, 1, PIXEL_TYPE_8, palette, 1, 0), nullptr);
  CMemoryDC dc(&bmp8);
  uint32_t index = 9;
  dc.ColorFromRGB(c, &index);
  EXPECT_EQ(index, 1u);
  TColor back;
  dc.RGBFromColor(1, &back);
  EXPECT_EQ(back, (TColor{0x20, 0x80, 0xF0, 7}));
  // Index 5 is past the two entries. The answer is black with the fourth byte left at 1, whereas a
  // valid index also copies the entry's fourth byte, 7 above.
  back = TColor{1, 1, 1, 1};
  dc.RGBFromColor(5, &back);
  EXPECT_EQ(back, (TColor{0, 0, 0, 1}));
}

TEST(DC, FillRectClipsAtEveryEdge) {
  for (int16_t type : {PIXEL_TYPE_8, PIXEL_TYPE_555, PIXEL_TYPE_24, PIXEL_TYPE_32}) {
    DcLcg lcg{static_cast<uint32_t>(type)};
    for (int trial = 0; trial < 60; ++trial) {
      CBitmap bmp;
      // Odd and even trials pass -1 and 1 as the fifth argument; the expected pixels are the same
      // for both.
      ASSERT_EQ(bmp.Create(12, 9, type, nullptr, trial & 1 ? -1 : 1, 0), nullptr);
      CMemoryDC dc(&bmp);
      dc.OffsetOrigin(static_cast<int16_t>(lcg.Range(-4, 4)), static_cast<int16_t>(lcg.Range(-4, 4)));
      TShortPoint o;
      dc.GetOrigin(&o);
      const TShortRect clip{int16_t(lcg.Range(-3, 6)), int16_t(lcg.Range(-3, 5)),
                            int16_t(lcg.Range(2, 14)), int16_t(lcg.Range(2, 11))};
      dc.SetClipRect(clip);
      // Read back because SetClipRect cuts the request to the bitmap. The result is in logical
      // coordinates like `r`, which is why the origin is subtracted from x and y before both
      // tests.
      TShortRect deviceClip;
      dc.GetClipRect(&deviceClip);
      // The corners are drawn independently, so the rectangle may be inverted; InRect is then
      // false everywhere and the fill must change nothing.
      const TShortRect r{int16_t(lcg.Range(-20, 14)), int16_t(lcg.Range(-20, 12)),
                         int16_t(lcg.Range(-20, 20)), int16_t(lcg.Range(-20, 20))};
      dc.FillRect(r, 0xA5A5A5A5);
      // The fill value is cut to the pixel size. A 555 pixel keeps all 16 bits, its top bit
      // included, and a 32-bit pixel reads back as a negative number, hence the cast.
      const int32_t expectedValue = type == PIXEL_TYPE_8 ? 0xA5
                                    : type == PIXEL_TYPE_555 ? 0xA5A5
                                    : type == PIXEL_TYPE_24 ? 0xA5A5A5
                                                            : static_cast<int32_t>(0xA5A5A5A5);
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 12; ++x) {
          const bool in = InRect(r, x - o.x, y - o.y) && InRect(deviceClip, x - o.x, y - o.y);
          ASSERT_EQ(bmp.GetPixel(x, y), in ? expectedValue : 0) << x << "," << y;
        }
      }
    }
  }
}

TEST(DC, LineExamples) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(12, 6, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  {
    CMemoryDC dc(&bmp);
    dc.DrawLine(0, 0, 4, 2, 1, 0xFFFF);
  }
  // The exact line passes through y = 0.5 at x = 1 and y = 1.5 at x = 3; both ties stay on the
  // lower row number.
  EXPECT_EQ(Written(&bmp), (Points{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}));

  // Creating the bitmap again clears the previous drawing. The inner blocks end the life of each
  // context before its bitmap is read or created anew.
  ASSERT_EQ(bmp.Create(12, 6, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  {
    CMemoryDC dc(&bmp);
    // The pattern is used from its highest bit, one bit per pixel: 0xF0F0 draws x = 0 to 3, skips
    // 4 to 7 and draws again from 8.
    dc.DrawLine(0, 0, 9, 0, 1, 0xF0F0);
  }
  EXPECT_EQ(Written(&bmp), (Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {8, 0}, {9, 0}}));

  ASSERT_EQ(bmp.Create(12, 6, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  {
    CMemoryDC dc(&bmp);
    // Pixels 0 and 1 are clipped but still use up their pattern bits, so drawing stops after x =
    // 3. A pattern restarted at the clip edge would light 2 to 5.
    dc.SetClipRect(TShortRect{2, 0, 11, 5});
    dc.DrawLine(0, 0, 9, 0, 1, 0xF0F0);  // the pattern continues past the clip
    dc.DrawLine(3, 3, 3, 3, 2, 0);       // one point: no pattern
  }
  EXPECT_EQ(Written(&bmp), (Points{{2, 0}, {3, 0}, {8, 0}, {9, 0}, {3, 3}}));
}

// Lines whose clipped and unclipped forms must agree pixel for pixel
// (horizontal, vertical, diagonal), clipped at every edge, in both
// directions, with an origin; random lines never write outside the clip.
TEST(DC, LinesClipAtEveryEdge) {
  // In device coordinates. The context below has its origin at (1, -1), so it sets the logical
  // rectangle {2, 3, 11, 10} to get the same area.
  const TShortRect clip{3, 2, 12, 9};
  // The last three lines miss the clip completely: one starts a single column right of it, one a
  // single row below it, and one is far away.
  struct Line {
    int x1, y1, x2, y2;
  } lines[] = {{-5, 4, 20, 4},  {20, 5, -5, 5},  {6, -5, 6, 20},   {7, 20, 7, -5},
               {-2, -3, 15, 14}, {15, 14, -2, -3}, {-1, 12, 12, -1}, {0, 0, 2, 2},
               {13, 2, 20, 2},  {4, 10, 4, 20},  {-30, -30, -10, -10}};
  for (const Line& l : lines) {
    for (uint16_t pattern : {0xFFFF, 0xF00F, 0x8421}) {
      SCOPED_TRACE(testing::Message() << l.x1 << "," << l.y1 << " " << l.x2 << "," << l.y2);
      CBitmap full, cut;
      ASSERT_EQ(full.Create(100, 100, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
      ASSERT_EQ(cut.Create(16, 14, PIXEL_TYPE_555, nullptr, -1, 0), nullptr);
      {
        CMemoryDC dc(&full);
        // Shifting by 40 puts coordinates from -30 to 20 at 10 to 60, well inside the 100 by 100
        // bitmap, so this reference drawing is not clipped at all.
        dc.DrawLine(l.x1 + 40, l.y1 + 40, l.x2 + 40, l.y2 + 40, 0x7FFF, pattern);
      }
      {
        CMemoryDC dc(&cut);
        dc.OffsetOrigin(1, -1);
        dc.SetClipRect(TShortRect{2, 3, 11, 10});  // device clip 3, 2, 12, 9
        // The offsets cancel the origin, so the line falls on the device pixels named in the
        // table.
        dc.DrawLine(l.x1 - 1, l.y1 + 1, l.x2 - 1, l.y2 + 1, 0x7FFF, pattern);
      }
      EXPECT_EQ(Written(&cut), ShiftAndClip(Written(&full), -40, -40, clip));
    }
  }
  DcLcg lcg{1234};
  for (int trial = 0; trial < 400; ++trial) {
    CBitmap bmp;
    ASSERT_EQ(bmp.Create(16, 14, PIXEL_TYPE_32, nullptr, 1, 0), nullptr);
    CMemoryDC dc(&bmp);
    dc.SetClipRect(clip);
    // C++ leaves the evaluation order of these arguments open, so the same seed may give other
    // lines under another compiler. The check holds for any line.
    dc.DrawLine(lcg.Range(-40, 40), lcg.Range(-40, 40), lcg.Range(-40, 40), lcg.Range(-40, 40), 5,
                0xFFFF);
    for (auto [x, y] : Written(&bmp)) ASSERT_TRUE(InRect(clip, x, y)) << trial;
  }
}

TEST(DC, RectanglesCarryThePatternRoundTheCorners) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(8, 8, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  {
    CMemoryDC dc(&bmp);
    // The outline is walked clockwise from the top left as 14 pixels with one running pattern
    // index. 0xAAAA lights the even steps: (4, 0) is step 4, (4, 2) step 6, (3, 3) step 8 and (0,
    // 2) step 12. A pattern restarted on each side would give other points.
    dc.DrawRect(TShortRect{0, 0, 4, 3}, 1, 0xAAAA);
    dc.DrawRect(TShortRect{6, 6, 5, 7}, 1, 0xFFFF);  // empty: nothing
  }
  EXPECT_EQ(Written(&bmp), (Points{{0, 0}, {2, 0}, {4, 0}, {4, 2}, {3, 3}, {1, 3}, {0, 2}}));

  ASSERT_EQ(bmp.Create(8, 8, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  {
    CMemoryDC dc(&bmp);
    // The first colour is for the top and left sides, the second for the right and bottom. The
    // corners fix the drawing order: right after top, and left after bottom.
    dc.Draw3DRect(TShortRect{1, 1, 3, 3}, 1, 2);
  }
  EXPECT_EQ(bmp.GetPixel(1, 1), 1);
  EXPECT_EQ(bmp.GetPixel(3, 1), 2);  // the right line overwrites the corner
  EXPECT_EQ(bmp.GetPixel(3, 3), 2);
  EXPECT_EQ(bmp.GetPixel(1, 3), 1);  // the left line overwrites the corner
  EXPECT_EQ(bmp.GetPixel(2, 2), 0);
}

TEST(DC, CircleExamples) {
  // Points are relative to the centre. Radius 0 is a single pixel, a negative radius draws
  // nothing, and radius 2 leaves out the diagonal points such as (2, 2).
  struct Case {
    int radius;
    Points points;
  } cases[] = {
      {0, {{0, 0}}},
      {1, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}},
      {2, {{2, 0}, {-2, 0}, {0, 2}, {0, -2}, {2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {1, 2}, {-1, 2},
           {1, -2}, {-1, -2}}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    CBitmap bmp;
    ASSERT_EQ(bmp.Create(9, 9, PIXEL_TYPE_565, nullptr, 1, 0), nullptr);
    {
      CMemoryDC dc(&bmp);
      dc.DrawCircle(4, 4, c.radius, 9);
    }
    EXPECT_EQ(Written(&bmp), ShiftAndClip(c.points, 4, 4, TShortRect{0, 0, 8, 8})) << c.radius;
  }
  // At 24 bits per pixel DrawCircle is expected to leave the bitmap untouched.
  CBitmap bmp24;
  ASSERT_EQ(bmp24.Create(9, 9, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
  {
    CMemoryDC dc(&bmp24);
    dc.DrawCircle(4, 4, 2, 9);
  }
  EXPECT_TRUE(Written(&bmp24).empty());
}

TEST(DC, CirclesClipAtEveryEdge) {
  CBitmap full;
  ASSERT_EQ(full.Create(64, 64, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  {
    CMemoryDC dc(&full);
    dc.DrawCircle(32, 32, 9, 1);
  }
  // Radius 9 around 32 spans 23 to 41, inside the 64 by 64 bitmap, so the ring is complete. It is
  // moved to be centred on (0, 0), and the wide rectangle drops no point.
  const Points ring = ShiftAndClip(Written(&full), -32, -32, TShortRect{-99, -99, 99, 99});
  // With an empty ring, the comparisons below would pass even if nothing were drawn.
  ASSERT_FALSE(ring.empty());
  const TShortRect clip{2, 3, 13, 11};
  // The centres cut the ring at each side. Around (7, 7) it crosses all four edges. Around (-5,
  // -5) its bounding square reaches (4, 4) and overlaps the clip, but the nearest clip corner (2,
  // 3) is about 10.6 away, so no pixel may appear.
  for (auto [cx, cy] : {std::pair{0, 6}, {15, 6}, {7, -1}, {7, 14}, {-5, -5}, {-20, 6}, {7, 7}}) {
    CBitmap bmp;
    ASSERT_EQ(bmp.Create(16, 14, PIXEL_TYPE_555, nullptr, -1, 0), nullptr);
    {
      CMemoryDC dc(&bmp);
      dc.OffsetOrigin(-2, 2);
      dc.SetClipRect(TShortRect{4, 1, 15, 9});  // device clip 2, 3, 13, 11
      dc.DrawCircle(cx + 2, cy - 2, 9, 1);
    }
    EXPECT_EQ(Written(&bmp), ShiftAndClip(ring, cx, cy, clip)) << cx << "," << cy;
  }
}

// Blits against a per-pixel reference: random positions, sizes, source
// offsets (negative ones too), origins and clip rectangles.
TEST(DC, BlitsClipOnBothSides) {
  DcLcg lcg{42};
  for (int trial = 0; trial < 300; ++trial) {
    CBitmap source, dest;
    ASSERT_EQ(source.Create(int16_t(lcg.Range(1, 9)), int16_t(lcg.Range(1, 9)), PIXEL_TYPE_555,
                            nullptr, trial & 1 ? 1 : -1, 0),
              nullptr);
    ASSERT_EQ(dest.Create(14, 11, PIXEL_TYPE_555, nullptr, trial & 2 ? 1 : -1, 0), nullptr);
    Randomise(&source, lcg.Next());
    Randomise(&dest, lcg.Next());
    // Pixels the blit must not touch are compared with this snapshot, since the destination starts
    // with random content.
    const std::vector<int32_t> before = DcPixels(&dest);
    const int ox = lcg.Range(-3, 3), oy = lcg.Range(-3, 3);
    const TShortRect clip{int16_t(lcg.Range(-4, 7)), int16_t(lcg.Range(-4, 6)),
                          int16_t(lcg.Range(0, 16)), int16_t(lcg.Range(0, 13))};
    const int x = lcg.Range(-12, 16), y = lcg.Range(-12, 13);
    // Sizes of -1 and 0 are included and must copy nothing.
    const int w = lcg.Range(-1, 12), h = lcg.Range(-1, 12);
    const int sx = lcg.Range(-5, 8), sy = lcg.Range(-5, 8);
    // Every third trial takes its key from the source itself, so at least one source pixel is
    // transparent.
    const int32_t key = trial % 3 == 0 ? source.GetPixel(0, 0) : -1;
    TShortRect logicalClip;
    {
      CMemoryDC dc(&dest);
      dc.OffsetOrigin(int16_t(ox), int16_t(oy));
      dc.SetClipRect(clip);
      dc.GetClipRect(&logicalClip);
      dc.Blit(&source, x, y, w, h, sx, sy, key, nullptr);
    }
    for (int dy = 0; dy < 11; ++dy) {
      for (int dx = 0; dx < 14; ++dx) {
        const int lx = dx - ox, ly = dy - oy;
        // A negative source offset skips destination pixels and does not move the picture. With x
        // = 3 and sx = -2, logical columns 3 and 4 map to source -2 and -1 and keep their old
        // value; column 5 shows source column 0.
        const int srcX = sx + lx - x, srcY = sy + ly - y;
        int32_t expected = before[dy * 14 + dx];
        if (InRect(logicalClip, lx, ly) && lx >= x && lx < x + w && ly >= y && ly < y + h &&
            srcX >= 0 && srcY >= 0 && srcX < source.GetWidth() && srcY < source.GetHeight() &&
            source.GetPixel(srcX, srcY) != key)
          expected = source.GetPixel(srcX, srcY);
        ASSERT_EQ(dest.GetPixel(dx, dy), expected) << "trial " << trial;
      }
    }
  }
}

TEST(DC, CopyToBitmapClips) {
  DcLcg lcg{7};
  for (int trial = 0; trial < 200; ++trial) {
    CBitmap surface, target;
    ASSERT_EQ(surface.Create(10, 8, PIXEL_TYPE_24, nullptr, trial & 1 ? 1 : -1, 0), nullptr);
    ASSERT_EQ(target.Create(int16_t(lcg.Range(1, 8)), int16_t(lcg.Range(1, 8)), PIXEL_TYPE_24,
                            nullptr, trial & 2 ? 1 : -1, 0),
              nullptr);
    Randomise(&surface, lcg.Next());
    const int ox = lcg.Range(-2, 2), oy = lcg.Range(-2, 2);
    const TShortRect clip{int16_t(lcg.Range(-2, 5)), int16_t(lcg.Range(-2, 5)),
                          int16_t(lcg.Range(0, 11)), int16_t(lcg.Range(0, 9))};
    const int x = lcg.Range(-6, 10), y = lcg.Range(-6, 9), w = lcg.Range(0, 10),
              h = lcg.Range(0, 10), bx = lcg.Range(-4, 6), by = lcg.Range(-4, 6);
    TShortRect logicalClip;
    {
      CMemoryDC dc(&surface);
      dc.OffsetOrigin(int16_t(ox), int16_t(oy));
      dc.SetClipRect(clip);
      dc.GetClipRect(&logicalClip);
      dc.CopyToBitmap(&target, x, y, w, h, bx, by);
    }
    for (int ty = 0; ty < target.GetHeight(); ++ty) {
      for (int tx = 0; tx < target.GetWidth(); ++tx) {
        // The copy runs from the context to the target, so each target pixel is traced back to the
        // logical point it came from: with x = 2 and bx = -1, target column 0 comes from logical
        // column 3.
        const int lx = x + tx - bx, ly = y + ty - by;
        // The clip applies to the surface being read. It was already cut to the surface, so a
        // copied pixel has a valid source position.
        const bool copied = tx >= bx && tx < bx + w && ty >= by && ty < by + h &&
                            InRect(logicalClip, lx, ly);
        ASSERT_EQ(target.GetPixel(tx, ty), copied ? surface.GetPixel(lx + ox, ly + oy) : 0)
            << "trial " << trial;
      }
    }
  }
  CBitmap surface, other;
  ASSERT_EQ(surface.Create(4, 4, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
  ASSERT_EQ(other.Create(4, 4, PIXEL_TYPE_32, nullptr, 1, 0), nullptr);
  surface.SetPixel(0, 0, 5);
  CMemoryDC(&surface).CopyToBitmap(&other, 0, 0, 4, 4, 0, 0);  // different depth: nothing
  EXPECT_EQ(other.GetPixel(0, 0), 0);
}

TEST(DC, BlitTransparencyAndFourthByte) {
  CBitmap source, dest;
  ASSERT_EQ(source.Create(2, 1, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
  ASSERT_EQ(dest.Create(2, 1, PIXEL_TYPE_32, nullptr, 1, 0), nullptr);
  source.SetPixel(0, 0, 0x112233);
  source.SetPixel(1, 0, 0x445566);
  dest.SetPixel(0, 0, 0xAA000000);
  dest.SetPixel(1, 0, 0xBB000000);
  CMemoryDC dc(&dest);
  // The key is compared with the source pixel's value. The copied pixel takes three bytes from the
  // 24-bit source and keeps the destination's fourth byte, 0xAA.
  dc.Blit(&source, 0, 0, 2, 1, 0, 0, 0x445566, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(dest.GetPixel(0, 0)), 0xAA112233u);
  EXPECT_EQ(static_cast<uint32_t>(dest.GetPixel(1, 0)), 0xBB000000u);
  dc.Blit(&source, 0, 0, 2, 1, 0, 0, -1, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(dest.GetPixel(1, 0)), 0xBB445566u);
}

TEST(DC, CursorIsDrawnAtItsHotSpot) {
  CBitmap picture, dest;
  ASSERT_EQ(picture.Create(3, 3, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  ASSERT_EQ(dest.Create(6, 6, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  // Only the centre pixel differs from the transparent colour, so the drawn point shows exactly
  // where the hot spot lands.
  for (int i = 0; i < 9; ++i) picture.SetPixel(i % 3, i / 3, i == 4 ? 0x1F : 0x7C00);
  CCursor cursor;
  cursor.bitmap = &picture;
  cursor.hotSpotX = 1;
  cursor.hotSpotY = 1;
  cursor.transparentColor = 0x7C00;
  CMemoryDC dc(&dest);
  // The hot spot (1, 1) puts the picture's top left corner at (-1, 4), so it hangs over the left
  // and bottom edges while its centre falls on (0, 5).
  dc.DrawCursor(&cursor, TShortPoint{0, 5});
  EXPECT_EQ(Written(&dest), (Points{{0, 5}}));
  cursor.bitmap = nullptr;
  dc.DrawCursor(&cursor, TShortPoint{2, 2});
  dc.DrawCursor(nullptr, TShortPoint{2, 2});
}

TEST(DC, TileBlitExample) {
  CBitmap tile, dest;
  ASSERT_EQ(tile.Create(4, 4, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  // Each tile pixel holds 1 + column + 4 * row, so a destination value tells which source pixel it
  // came from.
  for (int i = 0; i < 16; ++i) tile.SetPixel(i % 4, i / 4, 1 + i);
  ASSERT_EQ(dest.Create(12, 12, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  CMemoryDC dc(&dest);
  dc.TileBlit(TShortPoint{1, 1}, TShortPoint{10, 10}, &tile, TShortRect{0, 0, 3, 3}, -1, nullptr,
              1, 0);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool in = x >= 1 && x <= 10 && y >= 1 && y <= 10;
      // The horizontal phase of 1 starts the area at source column 1, so pixel (1, 1) holds 2. The
      // area is 10 pixels wide and high, which leaves partly shown tiles at its edges.
      const int expected = in ? 1 + ((x - 1 + 1) % 4) + 4 * ((y - 1) % 4) : 0;
      ASSERT_EQ(dest.GetPixel(x, y), expected) << x << "," << y;
    }
  }
  TShortRect clip;
  dc.GetClipRect(&clip);
  EXPECT_EQ(clip, (TShortRect{0, 0, 11, 11}));  // restored
}

// The memory context's tiling (whole tiles straight to the converter) against
// the shared one built on Blit.
TEST(DC, TileBlitMatchesTheSharedVersion) {
  DcLcg lcg{99};
  for (int trial = 0; trial < 150; ++trial) {
    CBitmap source;
    ASSERT_EQ(source.Create(int16_t(lcg.Range(1, 7)), int16_t(lcg.Range(1, 7)), PIXEL_TYPE_555,
                            nullptr, trial & 1 ? 1 : -1, 0),
              nullptr);
    Randomise(&source, lcg.Next());
    // The source rectangle may reach outside the bitmap or be inverted. Both versions must treat
    // such cases alike.
    const TShortRect sr{int16_t(lcg.Range(-1, 3)), int16_t(lcg.Range(-1, 3)),
                        int16_t(lcg.Range(-1, 7)), int16_t(lcg.Range(-1, 7))};
    const TShortPoint tl{int16_t(lcg.Range(-6, 10)), int16_t(lcg.Range(-6, 10))};
    const TShortPoint br{int16_t(lcg.Range(-2, 20)), int16_t(lcg.Range(-2, 20))};
    const int16_t px = int16_t(lcg.Range(-5, 5)), py = int16_t(lcg.Range(-5, 5));
    const int ox = lcg.Range(-3, 3), oy = lcg.Range(-3, 3);
    const TShortRect clip{int16_t(lcg.Range(-3, 6)), int16_t(lcg.Range(-3, 6)),
                          int16_t(lcg.Range(3, 17)), int16_t(lcg.Range(3, 15))};
    const int32_t key = trial % 4 == 0 ? source.GetPixel(0, 0) : -1;
    std::vector<int32_t> results[2];
    for (int which = 0; which < 2; ++which) {
      CBitmap dest;
      ASSERT_EQ(dest.Create(16, 14, PIXEL_TYPE_555, nullptr, -1, 0), nullptr);
      CMemoryDC dc(&dest);
      dc.OffsetOrigin(int16_t(ox), int16_t(oy));
      dc.SetClipRect(clip);
      // The qualified call in the other branch bypasses virtual dispatch and runs the base class
      // body on the same kind of context.
      if (which == 0)
        dc.TileBlit(tl, br, &source, sr, key, nullptr, px, py);
      else
        dc.CDC::TileBlit(tl, br, &source, sr, key, nullptr, px, py);
      results[which] = DcPixels(&dest);
    }
    ASSERT_EQ(results[0], results[1]) << "trial " << trial;
  }
}

TEST(DC, DrawFrameExamples) {
  CBitmap source;
  ASSERT_EQ(source.Create(3, 3, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  for (int i = 0; i < 9; ++i) source.SetPixel(i % 3, i / 3, 1 + i);
  // With one-pixel borders the corners stay single and the middle row and column repeat to fill
  // the size: at 5 the top row is 1 2 2 2 3. At 2 there is no room for the middle, so only the
  // corners 1, 3, 7 and 9 remain.
  struct Case {
    int size;
    std::vector<int32_t> expected;
  } cases[] = {
      {3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {5, {1, 2, 2, 2, 3, 4, 5, 5, 5, 6, 4, 5, 5, 5, 6, 4, 5, 5, 5, 6, 7, 8, 8, 8, 9}},
      {2, {1, 3, 7, 9}},
  };
  for (const Case& c : cases) {
    CBitmap dest;
    ASSERT_EQ(dest.Create(int16_t(c.size), int16_t(c.size), PIXEL_TYPE_8, nullptr, -1, 0),
              nullptr);
    {
      CMemoryDC dc(&dest);
      const int16_t last = int16_t(c.size - 1);
      dc.DrawFrame(TShortRect{0, 0, last, last}, &source, TShortRect{0, 0, 2, 2}, 1, 1, 1, 1, -1,
                   nullptr);
    }
    EXPECT_EQ(DcPixels(&dest), c.expected) << c.size;
  }
}
