/*
 * Checks the spacing rule, the saved bytes, the refusal of damaged data and both queries of the
 * point list. Two helpers carry a list through in-memory binary streams, and the load helper turns
 * a persist exception into its error name so that tests can compare against null.
 */
#include "game/shell/point_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/random.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

std::string PointListSave(PointList* list) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  {
    CZNPersistStreamSave save;
    save.Attach(file, true);
    list->Persist(&save);
    // The bytes are handed over when the file closes, so the string is read only after this.
    save.Close();
  }
  return bytes;
}

const char* PointListLoad(const std::string& bytes, PointList* list) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    list->Persist(&load);
    return nullptr;
  } catch (const CZNPersistException& e) {
    return e.error;
  }
}

bool Same(const TPoint& a, int32_t x, int32_t y) { return a.x == x && a.y == y; }

TEST(PointList, MinimumDistanceAndBinaryForm) {
  PointList list(100);
  EXPECT_EQ(list.AddPoint(0, 0), 1);
  EXPECT_EQ(list.AddPoint(100, 0), 0);  // at the minimum distance
  // 60 * 60 + 80 * 80 = 10000, whose root is exactly 100, so the diagonal point is refused as
  // well.
  EXPECT_EQ(list.AddPoint(60, 80), 0);
  EXPECT_EQ(list.AddPoint(101, 0), 1);
  const std::string bytes = PointListSave(&list);
  // The length is given because the literal holds zero bytes: 4 for the count, 2 * 8 for the
  // points and 4 for the distance make 24.
  const std::string expected("\x02\x00\x00\x00" "\x00\x00\x00\x00\x00\x00\x00\x00"
                             "\x65\x00\x00\x00\x00\x00\x00\x00" "\x64\x00\x00\x00", 24);
  EXPECT_EQ(bytes, expected);
  PointList back(0);
  back.AddPoint(5, 5);  // emptied by the load
  ASSERT_EQ(PointListLoad(bytes, &back), nullptr);
  ASSERT_EQ(back.Points().size(), 2u);
  EXPECT_TRUE(Same(back.Points()[1], 101, 0));
  EXPECT_EQ(back.GetMinDistance(), 100);
  EXPECT_EQ(PointListSave(&back), bytes);
}

TEST(PointList, BadCountsAreRefused) {
  PointList list(1);
  // A count beyond the bytes left, a negative count, a cut stream.
  const std::string rows[] = {std::string("\xFF\xFF\x00\x00", 4) + std::string(12, '\0'),
                              std::string("\xFF\xFF\xFF\xFF", 4) + std::string(12, '\0'),
                              std::string("\x01\x00\x00\x00\x01\x00", 6)};
  // The first row claims 65535 points with 12 bytes left, the second reads as -1, and the third
  // promises one 8-byte point but holds 2 bytes.
  for (const std::string& bytes : rows) EXPECT_NE(PointListLoad(bytes, &list), nullptr);
}

TEST(PointList, PickAndNearest) {
  PointList empty(10);
  CLcgRandom random;
  random.SetSeed(1234);
  const uint32_t state = random.GetState();
  EXPECT_TRUE(Same(empty.PickPoint(TPoint{5, 5}, &random), 0, 0));
  EXPECT_EQ(random.GetState(), state);  // no draw
  EXPECT_TRUE(Same(empty.FindNearest(5, 5), 0, 0));

  PointList list(100);
  list.AddPoint(0, 0);
  list.AddPoint(101, 0);
  list.AddPoint(-101, 0);
  EXPECT_TRUE(Same(list.FindNearest(60, 0), 101, 0));
  // The first point is 500 away and the other two about 510.
  EXPECT_TRUE(Same(list.FindNearest(0, 500), 0, 0));  // ties keep the earlier point
  // From (0, 0) the point itself is picked unless the draw is 10000; find
  // seeds of both kinds.
  int picked[2] = {0, 0};
  for (uint32_t seed = 1; seed < 200000 && !(picked[0] && picked[1]); ++seed) {
    CLcgRandom probe;
    probe.SetSeed(seed);
    // PickPoint makes this same single draw, so a second generator with the same seed foretells
    // it.
    const int32_t draw = probe.Range(0, 10000);
    CLcgRandom r;
    r.SetSeed(seed);
    const TPoint p = list.PickPoint(TPoint{0, 0}, &r);
    if (draw == 10000) {
      EXPECT_TRUE(Same(p, -101, 0));
      picked[1] = 1;
    } else {
      // The point at distance 0 weighs about 1e7 and the others about 1e-8 each, so even a draw of
      // 9999 gives a threshold near 9999000, which the first point's 9999999 exceeds.
      EXPECT_TRUE(Same(p, 0, 0)) << draw;
      picked[0] = 1;
    }
  }
  EXPECT_TRUE(picked[0] && picked[1]);
  PointList one(5);
  one.AddPoint(7, 9);
  for (uint32_t seed = 1; seed < 50; ++seed) {
    random.SetSeed(seed);
    EXPECT_TRUE(Same(one.PickPoint(TPoint{1000, 1000}, &random), 7, 9));
  }
}

}  // namespace
