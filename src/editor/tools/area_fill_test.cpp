/*
 * Checks FillPolygon and DarkenPixel555 on plain memory, then DrawAreas on a bitmap. The fill
 * tests hand the memory of a one-colour Canvas to the fill as a FillSurface and compare the pixels
 * that changed with a count or set worked out by hand. Those expectations rest on one edge rule: a
 * row takes both end columns, but the row at a shape's bottom y is left out. The drawing tests
 * place areas on a test map, rebuild the area list that DrawAreas goes through, and then count
 * bitmap pixels by colour.
 */
#include "editor/tools/area_fill.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// A 5-5-5 surface of one colour with the pixels the fill changed.
struct Canvas {
  // The colour must be one that darkening alters, or Changed sees nothing: 0x7FFF becomes 0x6318,
  // but 0 stays 0.
  Canvas(int32_t w, int32_t h, uint16_t colour = 0x7FFF) : width(w), height(h), pixels(size_t(w) * h, colour) {}
  FillSurface Surface(int32_t ox = 0, int32_t oy = 0) {
    FillSurface s;
    s.row0 = reinterpret_cast<uint8_t*>(pixels.data());
    s.pitch = width * 2;
    s.width = width;
    s.height = height;
    s.originX = ox;
    s.originY = oy;
    return s;
  }
  // The pairs are (column, row) in storage, not logical points, so an origin offset or a negative
  // pitch shows up in them.
  std::set<std::pair<int, int>> Changed(uint16_t colour = 0x7FFF) const {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (pixels[size_t(y) * width + x] != colour) out.insert({x, y});
    return out;
  }
  int32_t width, height;
  std::vector<uint16_t> pixels;
};

TRect Clip(int32_t l, int32_t t, int32_t r, int32_t b) {
  TRect c;
  c.Set(l, t, r, b);
  return c;
}

TEST(FillPolygon, DarkensThePixelSetsOfKnownShapes) {
  struct Case {
    const char* name;
    std::vector<TPoint> points;
    TRect clip;
    size_t count;
  };
  const TRect all = Clip(0, 0, 63, 63);
  // The square has 10 rows of 11 pixels, 110. Row y of the triangle holds y / 2 + 1 pixels, 72
  // over 16 rows. The U has 5 rows of 31 and 5 rows of two 11-pixel legs, 155 + 110 = 265. Clipped
  // at column 5, rows 5 to 9 keep 1 to 5 pixels, 15 in all. Points on one y, or a single point,
  // give only horizontal edges and fill nothing.
  const std::vector<Case> cases = {
      {"square", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, all, 110},
      {"triangle", {{0, 0}, {8, 16}, {0, 16}}, all, 72},
      {"U", {{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}}, all, 265},
      {"one y", {{0, 5}, {30, 5}, {12, 5}}, all, 0},
      {"clipped left", {{0, 0}, {10, 10}, {0, 10}}, Clip(5, 0, 63, 63), 15},
      {"single point", {{4, 4}}, all, 0},
  };
  for (const Case& c : cases) {
    Canvas canvas(64, 64);
    FillPolygon(c.points.data(), c.points.size(), c.clip, canvas.Surface());
    EXPECT_EQ(canvas.Changed().size(), c.count) << c.name;
  }
}

TEST(FillPolygon, SquareCoversRowsTenToNineteenAndColumnsTenToTwenty) {
  Canvas canvas(64, 64);
  const TPoint square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  FillPolygon(square, 4, Clip(0, 0, 63, 63), canvas.Surface());
  std::set<std::pair<int, int>> want;
  for (int y = 10; y <= 19; ++y)
    for (int x = 10; x <= 20; ++x) want.insert({x, y});
  EXPECT_EQ(canvas.Changed(), want);
}

// Rows 5 to 9 cross edges at x 0, 10, 20 and 30; paired in order they fill 0 to 10 and 20 to 30.
TEST(FillPolygon, TheUKeepsItsNotchUntouched) {
  Canvas canvas(64, 64);
  const TPoint u[] = {{0, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 5}, {10, 5}, {10, 10}, {0, 10}};
  FillPolygon(u, 8, Clip(0, 0, 63, 63), canvas.Surface());
  const auto changed = canvas.Changed();
  for (int y = 5; y <= 9; ++y) {
    for (int x = 11; x <= 19; ++x) EXPECT_FALSE(changed.count({x, y})) << x << "," << y;
    EXPECT_TRUE(changed.count({10, y}));
    EXPECT_TRUE(changed.count({20, y}));
  }
}

// The slanted edge moves half a pixel a row and its x is truncated: row 5 reaches 2.5, so columns
// 0 to 2 are filled.
TEST(FillPolygon, TriangleRowsFollowTheSlope) {
  Canvas canvas(64, 64);
  const TPoint t[] = {{0, 0}, {8, 16}, {0, 16}};
  FillPolygon(t, 3, Clip(0, 0, 63, 63), canvas.Surface());
  const auto changed = canvas.Changed();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 12; ++x) EXPECT_EQ(changed.count({x, y}) == 1, x <= y / 2) << x << "," << y;
  }
}

// Fractions are cut, not rounded: a channel of 16 gives 12.5 and becomes 12, so 0x4210 turns into
// 0x318C.
TEST(DarkenPixel555, ScalesEachChannelByTwentyFiveThirtySeconds) {
  const std::pair<uint16_t, uint16_t> table[] = {
      {0x7FFF, 0x6318}, {0x001F, 0x0018}, {0x03E0, 0x0300}, {0x7C00, 0x6000}, {0x4210, 0x318C}, {0, 0}};
  for (auto [in, out] : table) EXPECT_EQ(DarkenPixel555(in), out) << std::hex << in;
}

TEST(FillPolygon, LogicalPointsLandAtTheOriginOffset) {
  Canvas canvas(64, 64);
  const TPoint square[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  FillPolygon(square, 4, Clip(-100, -100, 100, 100), canvas.Surface(7, 5));
  std::set<std::pair<int, int>> want;
  for (int y = 5; y <= 6; ++y)
    for (int x = 7; x <= 9; ++x) want.insert({x, y});
  EXPECT_EQ(canvas.Changed(), want);
}

TEST(FillPolygon, BottomUpStorageFillsTheSameLogicalRows) {
  Canvas canvas(16, 16);
  FillSurface s = canvas.Surface();
  // row0 is the last stored row and each step of -32 bytes goes back 16 pixels, so logical row 1
  // is stored as row 14.
  s.row0 = reinterpret_cast<uint8_t*>(canvas.pixels.data() + 15 * 16);
  s.pitch = -32;
  const TPoint square[] = {{2, 1}, {4, 1}, {4, 3}, {2, 3}};
  FillPolygon(square, 4, Clip(0, 0, 15, 15), s);
  std::set<std::pair<int, int>> want;
  for (int y = 1; y <= 2; ++y)
    for (int x = 2; x <= 4; ++x) want.insert({x, 15 - y});
  EXPECT_EQ(canvas.Changed(), want);
}

// Huge, negative and degenerate vertices with clips reaching past the
// surface: only pixels inside both the clip and the surface may change, and
// the call ends quickly.
TEST(FillPolygon, RandomPolygonsWriteOnlyInsideClipAndSurface) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> kind(0, 3);
  auto coordinate = [&](int32_t span) -> int32_t {
    switch (kind(rng)) {
      case 0: return static_cast<int32_t>(rng());  // anything, sign included
      case 1: return std::uniform_int_distribution<int32_t>(-span, 2 * span)(rng);
      default: return std::uniform_int_distribution<int32_t>(-4, span + 4)(rng);
    }
  };
  for (int round = 0; round < 2000; ++round) {
    // A guard band of 8 pixels around the 40 x 30 surface the fill sees.
    Canvas canvas(56, 46);
    FillSurface s;
    // row0 skips 8 guard rows and 8 guard columns while the pitch stays that of the whole canvas,
    // so a write up to 8 pixels past a side lands where Changed can see it.
    s.row0 = reinterpret_cast<uint8_t*>(canvas.pixels.data() + 8 * 56 + 8);
    s.pitch = 56 * 2;
    s.width = 40;
    s.height = 30;
    s.originX = std::uniform_int_distribution<int32_t>(-10, 10)(rng);
    s.originY = std::uniform_int_distribution<int32_t>(-10, 10)(rng);
    const TRect clip = Clip(coordinate(40), coordinate(30), coordinate(40), coordinate(30));
    std::vector<TPoint> points(std::uniform_int_distribution<int>(0, 9)(rng));
    for (TPoint& p : points) p = TPoint{coordinate(40), coordinate(30)};
    FillPolygon(points.data(), points.size(), clip, s);
    for (const auto& [x, y] : canvas.Changed()) {
      // Taking off the guard band and the origin gives back the logical point, the terms in which
      // the clip is stated.
      const int lx = x - 8 - s.originX, ly = y - 8 - s.originY;
      ASSERT_TRUE(x >= 8 && x < 48 && y >= 8 && y < 38) << "outside the surface, round " << round;
      ASSERT_TRUE(lx >= clip.left && lx <= clip.right && ly >= clip.top && ly <= clip.bottom)
          << "outside the clip, round " << round;
    }
  }
}

}  // namespace

#include "editor/tools/tool_map_test_support.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"

namespace {

// The bitmap starts as 0x03E0, which darkens to 0x0300; neither equals the outline's 0x6318, so a
// pixel's colour tells what was done to it.
class DrawAreasTest : public toolstest::ToolMapTest {
 protected:
  void SetUp() override {
    ToolMapTest::SetUp();
    ASSERT_EQ(bitmap.Create(200, 150, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    CMemoryDC dc(&bitmap);
    dc.FillRect(TShortRect{0, 0, 199, 149}, 0x03E0);
  }
  int32_t Count(uint32_t value) {
    int32_t n = 0;
    for (int32_t y = 0; y < 150; ++y)
      for (int32_t x = 0; x < 200; ++x) n += bitmap.GetPixel(x, y) == int32_t(value);
    return n;
  }
  CBitmap bitmap;
};

TEST_F(DrawAreasTest, AreasInTheViewAreDarkenedAndOutlinedInGrey) {
  Circle(100, 100, 40);  // screen centre (100, 70)
  RebuildAreaList();
  TRect view;
  view.Set(0, 0, 199, 149);
  {
    CMemoryDC dc(&bitmap);
    DrawAreas(&dc, view);
  }
  EXPECT_EQ(bitmap.GetPixel(100, 70), 0x0300) << "inside: darkened";
  EXPECT_EQ(bitmap.GetPixel(10, 10), 0x03E0) << "outside: untouched";
  EXPECT_GT(Count(kAreaOutlineColour), 100) << "the outline";
  EXPECT_GT(Count(0x0300), 2500);
}

// The viewport decides the darkening only: the circle's screen box does not meet it, yet the
// outline still reaches the bitmap.
TEST_F(DrawAreasTest, AnAreaOutsideTheViewportIsOnlyOutlined) {
  Circle(100, 100, 40);
  RebuildAreaList();
  TRect elsewhere;
  elsewhere.Set(2000, 2000, 2199, 2149);
  {
    CMemoryDC dc(&bitmap);
    DrawAreas(&dc, elsewhere);
  }
  EXPECT_EQ(Count(0x0300), 0);
  EXPECT_GT(Count(kAreaOutlineColour), 100);
}

// The clip is inclusive, 10 x 10 pixels, and lies away from the rectangle's outline, so exactly
// 100 pixels are darkened.
TEST_F(DrawAreasTest, OnlyTheContextsClipIsDarkened) {
  Rect(0, 0, 199, 199);  // covers the whole bitmap
  RebuildAreaList();
  TRect view;
  view.Set(0, 0, 199, 149);
  {
    CMemoryDC dc(&bitmap);
    dc.SetClipRect(TShortRect{50, 40, 59, 49});
    DrawAreas(&dc, view);
  }
  EXPECT_EQ(Count(0x0300), 100);
  EXPECT_EQ(bitmap.GetPixel(55, 45), 0x0300);
  EXPECT_EQ(bitmap.GetPixel(60, 45), 0x03E0);
}

}  // namespace
