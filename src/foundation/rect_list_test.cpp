#include "foundation/rect_list.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/object.h"

namespace {

// Coverage of rectangles on a small pixel grid: how many rectangles cover
// each pixel of [kMin, kMax]^2.
constexpr int kMin = -4, kMax = 44, kSide = kMax - kMin + 1;

std::vector<int> Coverage(const TShortRect* r, int n) {
  std::vector<int> grid(kSide * kSide, 0);
  for (int i = 0; i < n; ++i)
    for (int y = r[i].top; y <= r[i].bottom; ++y)
      for (int x = r[i].left; x <= r[i].right; ++x) ++grid[(y - kMin) * kSide + (x - kMin)];
  return grid;
}

// True when the rectangles are disjoint and non-empty and cover exactly the
// pixels that `expected` covers at least once.
::testing::AssertionResult DisjointUnion(const TShortRect* r, int n,
                                         const std::vector<int>& expected) {
  for (int i = 0; i < n; ++i)
    if (r[i].IsEmpty()) return ::testing::AssertionFailure() << "empty rectangle " << i;
  const std::vector<int> got = Coverage(r, n);
  for (size_t p = 0; p < got.size(); ++p) {
    if (got[p] > 1) return ::testing::AssertionFailure() << "overlap at pixel " << p;
    if ((got[p] == 1) != (expected[p] > 0))
      return ::testing::AssertionFailure() << "coverage differs at pixel " << p;
  }
  return ::testing::AssertionSuccess();
}

// A small deterministic generator for rectangle sets.
struct Lcg {
  uint32_t s;
  int Next(int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<uint32_t>(n));
  }
  TShortRect Rect() {
    const int l = Next(36), t = Next(36);
    return {static_cast<int16_t>(l), static_cast<int16_t>(t),
            static_cast<int16_t>(l + Next(10)), static_cast<int16_t>(t + Next(10))};
  }
};

}  // namespace

TEST(RectList, SubtractGivesFourPieces) {
  TShortRect l, t, r, b;
  ShortRectSubtract({0, 0, 9, 9}, {3, 3, 5, 5}, &l, &t, &r, &b);
  EXPECT_EQ(l, (TShortRect{0, 3, 2, 5}));
  EXPECT_EQ(t, (TShortRect{0, 0, 9, 2}));
  EXPECT_EQ(r, (TShortRect{6, 3, 9, 5}));
  EXPECT_EQ(b, (TShortRect{0, 6, 9, 9}));
  // A cutter covering everything leaves four empty pieces; one at the 16-bit
  // limits does not overflow.
  ShortRectSubtract({0, 0, 9, 9}, {-32768, -32768, 32767, 32767}, &l, &t, &r, &b);
  EXPECT_TRUE(l.IsEmpty() && t.IsEmpty() && r.IsEmpty() && b.IsEmpty());
  ShortRectSubtract({-32768, -32768, 5, 5}, {-32768, -32768, 32767, 0}, &l, &t, &r, &b);
  EXPECT_TRUE(l.IsEmpty() && t.IsEmpty() && r.IsEmpty());
  EXPECT_EQ(b, (TShortRect{-32768, 1, 5, 5}));
}

TEST(RectList, InsideAndMoveInside) {
  EXPECT_TRUE(ShortRectInside({0, 0, 9, 9}, {0, 0, 9, 9}));
  EXPECT_FALSE(ShortRectInside({0, 0, 10, 9}, {0, 0, 9, 9}));
  const TShortRect bounds{0, 0, 99, 49};
  const struct {
    TShortRect in, out;
    bool still;
  } cases[] = {
      {{10, 10, 19, 19}, {10, 10, 19, 19}, true},
      {{-5, 10, 4, 19}, {0, 10, 9, 19}, false},
      {{95, 45, 104, 54}, {90, 40, 99, 49}, false},
      {{-10, -10, 149, 9}, {-60, 0, 99, 19}, false},  // wider than bounds: flush right
      {{-32768, 0, 32767, 0}, {-32768, 0, 99, 0}, false},
  };
  for (const auto& c : cases) {
    TShortRect r = c.in;
    EXPECT_EQ(ShortRectMoveInside(&r, bounds), c.still);
    EXPECT_EQ(r, c.out) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST(RectList, ClipRemovesEmptyAndKeepsOrder) {
  TShortRect list[] = {{0, 0, 9, 9}, {20, 20, 30, 30}, {5, 5, 15, 15}, {10, 0, 10, 0}};
  uint16_t count = 4;
  ShortRectListClip(list, &count, {0, 0, 10, 10});
  ASSERT_EQ(count, 3);
  EXPECT_EQ(list[0], (TShortRect{0, 0, 9, 9}));
  EXPECT_EQ(list[1], (TShortRect{5, 5, 10, 10}));
  EXPECT_EQ(list[2], (TShortRect{10, 0, 10, 0}));
}

TEST(RectList, AddKeepsListDisjoint) {
  TShortRect list[8];
  uint16_t count = 0;
  const TShortRect a[] = {{0, 0, 9, 9}, {5, 5, 14, 14}};
  ASSERT_EQ(ShortRectListAdd(list, &count, 8, a, 1), nullptr);
  ASSERT_EQ(ShortRectListAdd(list, &count, 8, a + 1, 1), nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_TRUE(DisjointUnion(list, count, Coverage(a, 2)));
  // Adding nothing, an empty rectangle or a covered one changes nothing.
  const TShortRect more[] = {{3, 3, 1, 1}, {1, 1, 8, 8}};
  EXPECT_EQ(ShortRectListAdd(list, &count, 8, more, 0), nullptr);
  EXPECT_EQ(ShortRectListAdd(list, &count, 8, more, 2), nullptr);
  EXPECT_EQ(count, 3);
}

TEST(RectList, AddRandomSetsStayDisjointAndExact) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Lcg g{seed};
    TShortRect in[12];
    for (TShortRect& r : in) r = g.Rect();
    TShortRect list[200];
    uint16_t count = 0;
    ASSERT_EQ(ShortRectListAdd(list, &count, 200, in, 12), nullptr) << seed;
    EXPECT_TRUE(DisjointUnion(list, count, Coverage(in, 12))) << seed;
  }
}

TEST(RectList, AddOutOfRoomReportsAndKeepsEarlierRectangles) {
  // The second rectangle needs two slots; the list has only one free slot.
  TShortRect list[2];
  uint16_t count = 0;
  const TShortRect a[] = {{0, 0, 9, 9}, {5, 0, 20, 20}, {30, 30, 31, 31}};
  EXPECT_EQ(ShortRectListAdd(list, &count, 2, a, 3), ERR_BUFFERTOOSMALL);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0], a[0]);
  // A full list refuses any new area.
  uint16_t full = 2;
  TShortRect list2[2] = {{0, 0, 1, 1}, {5, 5, 6, 6}};
  EXPECT_EQ(ShortRectListAdd(list2, &full, 2, a + 2, 1), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(full, 2);
}

TEST(RectList, SubtractCutsInOrderLeftTopRightBottom) {
  TShortRect room[8] = {{0, 0, 9, 9}};
  uint16_t n = 1;
  const TShortRect cut[] = {{3, 3, 5, 5}};
  ASSERT_EQ(ShortRectListSubtract(room, &n, 8, cut, 1), nullptr);
  ASSERT_EQ(n, 4);
  EXPECT_EQ(room[0], (TShortRect{0, 3, 2, 5}));
  EXPECT_EQ(room[1], (TShortRect{0, 0, 9, 2}));
  EXPECT_EQ(room[2], (TShortRect{6, 3, 9, 5}));
  EXPECT_EQ(room[3], (TShortRect{0, 6, 9, 9}));
  // Cutting the whole area leaves nothing.
  const TShortRect all[] = {{0, 0, 9, 9}};
  ASSERT_EQ(ShortRectListSubtract(room, &n, 8, all, 1), nullptr);
  EXPECT_EQ(n, 0);
}

// Out of room the pieces are not dropped: the error is reported and the
// pieces still cover all of their area that was not cut yet.
TEST(RectList, SubtractOutOfRoomKeepsArea) {
  TShortRect room[5] = {{0, 0, 9, 9}, {20, 0, 29, 9}};
  uint16_t n = 2;
  const TShortRect cut[] = {{3, 3, 5, 5}, {23, 3, 25, 5}};
  // The last cutter is applied (four pieces fill the room), the first one
  // no longer fits: what remains is the area minus the last cutter.
  const TShortRect expectedParts[] = {{0, 0, 9, 9}, {20, 0, 22, 9}, {26, 0, 29, 9},
                                      {23, 0, 25, 2}, {23, 6, 25, 9}};
  EXPECT_EQ(ShortRectListSubtract(room, &n, 5, cut, 2), ERR_BUFFERTOOSMALL);
  ASSERT_EQ(n, 5);
  EXPECT_TRUE(DisjointUnion(room, n, Coverage(expectedParts, 5)));
  // Bad parameters.
  uint16_t tooMany = 6;
  EXPECT_EQ(ShortRectListSubtract(room, &tooMany, 5, cut, 2), ERR_BADPARAMS);
  EXPECT_EQ(ShortRectListSubtract(room, &n, 5, nullptr, 2), ERR_BADPARAMS);
}

TEST(RectList, MergeJoinsBandsAndNeighbours) {
  const struct {
    std::vector<TShortRect> in;
    std::vector<TShortRect> out;
  } cases[] = {
      {{{0, 0, 9, 4}, {0, 5, 9, 9}}, {{0, 0, 9, 9}}},
      {{{0, 0, 4, 9}, {5, 0, 9, 9}}, {{0, 0, 9, 9}}},
      {{{0, 0, 9, 9}, {2, 2, 5, 5}}, {{0, 0, 9, 9}}},
      {{{0, 0, 9, 9}, {0, 11, 9, 20}}, {{0, 0, 9, 9}, {0, 11, 9, 20}}},
      {{{0, 0, 3, 3}, {-32768, 30000, -32760, 30001}},
       {{0, 0, 3, 3}, {-32768, 30000, -32760, 30001}}},
      {{{5, 5, 1, 1}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<TShortRect> in = c.in;
    TShortRect out[16];
    uint16_t n = 16;
    ASSERT_EQ(ShortRectListMerge(in.data(), static_cast<uint16_t>(in.size()), out, &n), nullptr);
    ASSERT_EQ(n, c.out.size());
    for (uint16_t i = 0; i < n; ++i) EXPECT_EQ(out[i], c.out[i]);
  }
}

TEST(RectList, MergeRandomSetsCoverExactUnion) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    Lcg g{seed * 7919};
    TShortRect in[10];
    for (TShortRect& r : in) r = g.Rect();
    const std::vector<int> expected = Coverage(in, 10);
    TShortRect out[200];
    uint16_t n = 200;
    ASSERT_EQ(ShortRectListMerge(in, 10, out, &n), nullptr) << seed;
    EXPECT_TRUE(DisjointUnion(out, n, expected)) << seed;
  }
}

TEST(RectList, MergeOutputFullIsReported) {
  TShortRect in[] = {{0, 0, 1, 1}, {5, 5, 6, 6}, {10, 10, 11, 11}};
  TShortRect out[2];
  uint16_t n = 2;
  EXPECT_EQ(ShortRectListMerge(in, 3, out, &n), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(n, 0);
}
