/*
 * Checks the area shapes at their inclusive edges and through a binary save and load; the expected
 * codes are 0 for disjoint, 1 for overlapping and 2 for inside.
 */
#include "game/map/area_shapes.h"

#include <gtest/gtest.h>

#include <string>

#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

TRect R(int32_t l, int32_t t, int32_t r, int32_t b) {
  TRect x;
  x.Set(l, t, r, b);
  return x;
}

TEST(TRectArea, ClassifiesRectangles) {
  TRectArea area(R(100, 100, 200, 200));
  struct Case {
    TRect r;
    int32_t want;
  } cases[] = {
      {R(100, 100, 200, 200), 2}, {R(120, 130, 150, 160), 2}, {R(200, 120, 300, 150), 1},
      {R(50, 50, 100, 100), 1},   {R(201, 120, 300, 150), 0}, {R(120, 201, 150, 300), 0},
      {R(0, 0, 99, 300), 0},      {R(150, 150, 250, 250), 1},
  };
  for (const Case& c : cases) {
    // The rectangle is printed because all the cases share this one check.
    EXPECT_EQ(area.TestRect(c.r), c.want) << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom;
  }
}

TEST(TCircleArea, ClassifiesPointsAndRectangles) {
  TCircleArea c(0, 0, 100);
  EXPECT_EQ(c.TestRect(R(50, -200, 300, 200)), 1);  // crosses one edge's middle only
  // The nearest corner gives 80 * 80 + 80 * 80 = 12800, above the squared radius of 10000.
  EXPECT_EQ(c.TestRect(R(80, 80, 200, 200)), 0);    // near the bounding square's corner
  EXPECT_EQ(c.TestRect(R(-50, -50, 50, 50)), 2);
  EXPECT_EQ(c.TestRect(R(101, 0, 200, 10)), 0);
  EXPECT_EQ(c.TestPoint(TPoint{60, 80}), 2);  // exactly on the circle
  // 61 * 61 + 80 * 80 = 10121, just past 10000.
  EXPECT_EQ(c.TestPoint(TPoint{61, 80}), 0);
  TCircleArea dot(5, 5, 0);
  EXPECT_EQ(dot.TestPoint(TPoint{5, 5}), 2);
  EXPECT_EQ(dot.TestPoint(TPoint{5, 6}), 0);
  EXPECT_EQ(c.GetBoundRect(), R(-100, -100, 100, 100));
}

TEST(AreaShapes, PersistRoundTripsAndCircleRecomputesItsSquare) {
  std::string bytes;
  {
    auto* f = new CTestMemFile();
    f->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(f, true);
    TRectArea a(R(-1, 2, 300, 400));
    a.Persist(&save);
    TCircleArea c(7, 8, 9);
    c.radiusSquared = 5;  // stale square is not saved
    c.Persist(&save);
    save.Close();
  }
  // Seven 32-bit values, four from the rectangle and three from the circle: names and sections
  // take no bytes, so loading must follow the saving order.
  ASSERT_EQ(bytes.size(), 28u);
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  TRectArea a;
  a.Persist(&load);
  TCircleArea c;
  c.Persist(&load);
  EXPECT_EQ(a.GetRect(), R(-1, 2, 300, 400));
  EXPECT_EQ(c.x, 7);
  EXPECT_EQ(c.radius, 9);
  // 9 * 9, derived while loading.
  EXPECT_EQ(c.radiusSquared, 81);
}

}  // namespace
