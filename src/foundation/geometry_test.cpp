/*
 * Checks points and rectangles with fixed values, chiefly at the edges of their rules: halves of
 * negative sums, wraparound, shared borders and empty rectangles. The tests share no state and can
 * run in any order. Two of them loop over a table of cases, while the rectangle operations test
 * carries one rectangle from step to step, so its checks depend on their order.
 */
#include "foundation/geometry.h"

#include <climits>

#include <gtest/gtest.h>

TEST(Geometry, PointArithmeticTruncatesAndGuardsDivision) {
  const TPoint p{-7, 9};
  EXPECT_EQ(p.Scale(3).x, -21);
  EXPECT_EQ(p.Scale(3).y, 27);
  EXPECT_EQ(p.Divide(2).x, -3);  // toward zero
  EXPECT_EQ(p.Divide(2).y, 4);
  EXPECT_EQ(p.Divide(0).x, 0);
  EXPECT_EQ(p.Divide(0).y, 0);
  EXPECT_EQ((TPoint{INT32_MIN, 1}.Divide(-1).x), INT32_MIN);  // wraps, no trap
  EXPECT_EQ(p.Add({1, 1}).x, -6);
  EXPECT_EQ(p.Sub({1, 1}).y, 8);
  EXPECT_EQ((TPoint{INT32_MAX, 0}.Add({1, 0}).x), INT32_MIN);
  EXPECT_EQ(TPoint::FromShortPoint({-3, 4}).x, -3);
}

TEST(Geometry, ShortPointSubWrapsAndPacks) {
  const TShortPoint a{-32768, 5};
  const TShortPoint d = a.Sub({1, 7});
  // -32768 - 1 is -32769, whose low 16 bits are 0x7FFF.
  EXPECT_EQ(d.x, 32767);
  EXPECT_EQ(d.y, -2);
  int16_t x = 0, y = 0;
  a.Get(&x, &y);
  EXPECT_EQ(x, -32768);
  EXPECT_EQ(y, 5);
  EXPECT_EQ((TShortPoint{-1, 2}.Pack()), 0x0002FFFFu);
  // Both halves have their top bit set, so each must come back negative: 0xFFFE is -2 and 0x8000
  // is -32768.
  const TShortPoint u = TShortPoint::Unpack(0x8000FFFEu);
  EXPECT_EQ(u.x, -2);
  EXPECT_EQ(u.y, -32768);
}

TEST(Geometry, InRectAndClampUseInclusiveEdges) {
  const TRect r{0, 0, 9, 9};
  struct Case {
    TPoint p;
    bool inside;
    TPoint clamped;
  } cases[] = {
      {{0, 0}, true, {0, 0}},     {{9, 9}, true, {9, 9}},      {{10, 9}, false, {9, 9}},
      {{-1, 5}, false, {0, 5}},   {{5, -3}, false, {5, 0}},    {{20, 20}, false, {9, 9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.p.InRect(r), c.inside) << c.p.x << "," << c.p.y;
    TPoint q = c.p;
    // In a rectangle that is not empty, a point stays put exactly when it was inside, so one flag
    // serves both checks.
    EXPECT_EQ(q.ClampToRect(r), c.inside);
    EXPECT_EQ(q.x, c.clamped.x);
    EXPECT_EQ(q.y, c.clamped.y);
  }
}

TEST(Geometry, RectIntersectsAtSharedCornerOnly) {
  const TRect a{0, 0, 9, 9};
  EXPECT_TRUE(a.Intersects({9, 9, 20, 20}));
  // Starts at x = 10, one past the right edge 9: the rectangles are adjacent but have no point in
  // common.
  EXPECT_FALSE(a.Intersects({10, 0, 20, 9}));
  EXPECT_FALSE(a.Intersects({0, 10, 9, 20}));
  EXPECT_TRUE(a.Intersects({-5, -5, 0, 0}));
  EXPECT_FALSE(a.Intersects({-5, -5, -1, 20}));
}

TEST(Geometry, RectOperations) {
  TRect r;
  r.Set(-3, 2, 4, 7);
  EXPECT_EQ(r.Center().x, 0);  // (-3 + 4) / 2 truncates toward zero
  EXPECT_EQ(r.Center().y, 4);
  EXPECT_EQ((TRect{-5, -5, -2, -2}.Center().x), -3);  // -7 / 2
  // A 32-bit sum would wrap to -2 and put the centre at -1.
  EXPECT_EQ((TRect{INT32_MAX, 0, INT32_MAX, 0}.Center().x), INT32_MAX);

  r.OffsetBy(3, -2);
  EXPECT_EQ(r, (TRect{0, 0, 7, 5}));
  EXPECT_TRUE(r.IsInside({0, 0, 7, 5}));
  EXPECT_FALSE(r.IsInside({0, 0, 6, 5}));
  EXPECT_FALSE(r.IsInside({1, 0, 7, 5}));

  // Left rises to 5 and bottom drops to 2; top 0 and right 7 are already the tighter edges and
  // stay.
  r.IntersectWith({5, -10, 20, 2});
  EXPECT_EQ(r, (TRect{5, 0, 7, 2}));
  r.IntersectWith({8, 8, 9, 9});
  EXPECT_TRUE(r.IsEmpty());

  EXPECT_EQ(TRect::FromShortRect({-1, -2, 3, 4}), (TRect{-1, -2, 3, 4}));
  r.Clear();
  EXPECT_EQ(r, (TRect{0, 0, 0, 0}));
  EXPECT_FALSE(r.IsEmpty());  // one pixel

  EXPECT_EQ(RectMinusPoint({10, 20, 30, 40}, {5, -5}), (TRect{5, 25, 25, 45}));
  EXPECT_EQ(Circle::GetBoundRect({10, 10}, 3), (TRect{7, 7, 13, 13}));
  TShortRect s;
  s.Set(1, 2, 3, 4);
  EXPECT_EQ(s, (TShortRect{1, 2, 3, 4}));
}

TEST(Geometry, ShortRectCenterOnKeepsSizeAndTruncatesHalves) {
  struct Case {
    TShortRect rect;
    TShortPoint at;
    TShortRect want;
  } cases[] = {
      {{0, 0, 99, 49}, {512, 384}, {463, 360, 562, 409}},       // centre (49, 24)
      {{-5, -5, -2, -2}, {0, 0}, {-2, -2, 1, 1}},               // -7 / 2 is -3, not -4
      {{10, 20, 10, 20}, {10, 20}, {10, 20, 10, 20}},           // already there
      {{0, 0, 1023, 767}, {0, 0}, {-511, -383, 512, 384}},
  };
  for (const Case& c : cases) {
    TShortRect r = c.rect;
    EXPECT_EQ(r.CenterOn(c.at), c.want);
    // CenterOn answers a reference to the rectangle it moved, so r itself must have changed too.
    EXPECT_EQ(r, c.want);
    EXPECT_EQ(r.right - r.left, c.rect.right - c.rect.left);
  }
}
