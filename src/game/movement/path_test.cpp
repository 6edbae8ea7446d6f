/*
 * Tests how CZNSPath cuts its segments into steps, counts down the remaining length, saturates on
 * long routes and survives saving and loading. MakePath builds a path from points, and Walk drives
 * it the way a moving unit does, asking NextPoint for a position and then calling Advance. The
 * persistence tests save a path to bytes, compare or damage them at fixed offsets, and load them
 * again.
 */
#include "game/movement/path.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_round_trip_test_support.h"

namespace {

struct Step {
  TPoint p;
  int32_t remaining;
};

// Walks the path to its end: each point handed out, then the remaining
// length after its Advance.
std::vector<Step> Walk(CZNPath* path, int limit = 1000) {
  std::vector<Step> out;
  TPoint p;
  int32_t duration = 100;
  // The limit keeps a path that never ends from hanging the test. Walking uses the path up: a
  // second Walk goes on from where the first stopped.
  while (limit-- > 0 && path->NextPoint(&p, &duration)) {
    path->Advance();
    out.push_back(Step{p, path->GetRemaining()});
  }
  return out;
}

CZNSPath MakePath(int32_t stepSize, std::vector<TPoint> points) {
  CZNSPath path(stepSize);
  path.points = std::move(points);
  // Must follow the assignment of the points, since the length is taken from them.
  path.ComputeLength();
  return path;
}

TEST(SPath, StepsOfNearlyEqualLength) {
  CZNSPath path = MakePath(50, {{0, 0}, {130, 0}});
  EXPECT_EQ(path.GetRemaining(), 130);
  std::vector<Step> steps = Walk(&path);
  ASSERT_EQ(steps.size(), 3u);
  // Each step is 130 / 3 = 43.33 in 16.16 fixed point, cut to whole units when read: 43.33 gives
  // 43 and 86.67 gives 86. Three such steps add up to just under 130, which would read as 129, so
  // the last one has to land on the point itself.
  EXPECT_EQ(steps[0].p.x, 43);
  EXPECT_EQ(steps[1].p.x, 86);
  EXPECT_EQ(steps[2].p.x, 130);
  for (const Step& s : steps) EXPECT_EQ(s.p.y, 0);
  EXPECT_EQ(steps[0].remaining, 86);
  EXPECT_EQ(steps[1].remaining, 43);
  EXPECT_EQ(steps[2].remaining, 0);
  EXPECT_EQ(path.GetStepLength(), 43);
}

// Lengths 66 and 67 mark the switch for step size 50: one step of 66 is 16 off and two of 33 are
// 17 off, while one of 67 is 17 off and two of 33.5 are 16.5 off.
TEST(SPath, StepCountTable) {
  // {step size, segment length, steps}: the count whose step lies nearer the
  // wanted size wins; a tie (120: 60 against 40) takes the smaller count.
  const int32_t cases[][3] = {{50, 130, 3}, {50, 120, 2}, {50, 30, 1}, {50, 50, 1},
                              {50, 66, 1},  {50, 67, 2},  {10, 1, 1}, {200, 1000, 5}};
  for (const auto& c : cases) {
    CZNSPath path = MakePath(c[0], {{10, 10}, {10 + c[1], 10}});
    std::vector<Step> steps = Walk(&path);
    EXPECT_EQ(int32_t(steps.size()), c[2]) << c[0] << " " << c[1];
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().p.x, 10 + c[1]);
    EXPECT_EQ(steps.back().remaining, 0);
  }
}

TEST(SPath, EverySegmentEndsExactlyOnItsPoint) {
  CZNSPath path = MakePath(7, {{0, 0}, {33, -17}, {-40, 61}, {-40, 60}});
  std::vector<Step> steps = Walk(&path);
  // Collects the steps that hit a listed point other than the start. Three hits for three segments
  // show that no corner is cut, even by the last segment, which is shorter than a step.
  std::vector<TPoint> ends;
  for (const Step& s : steps)
    for (size_t i = 1; i < path.points.size(); ++i)
      if (s.p.x == path.points[i].x && s.p.y == path.points[i].y) ends.push_back(s.p);
  EXPECT_EQ(ends.size(), 3u);
  EXPECT_EQ(steps.back().p.x, -40);
  EXPECT_EQ(steps.back().p.y, 60);
  EXPECT_EQ(path.GetRemaining(), 0);
}

// The repeated point makes a segment of length 0, where NextPoint answers 0, so the final 100
// units are never walked. The failed call must leave the duration as it was.
TEST(SPath, ZeroLengthSegmentEndsTheWalk) {
  CZNSPath path = MakePath(50, {{0, 0}, {100, 0}, {100, 0}, {200, 0}});
  std::vector<Step> steps = Walk(&path);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps.back().p.x, 100);
  TPoint p;
  int32_t d = 5;
  EXPECT_EQ(path.NextPoint(&p, &d), 0);
  EXPECT_EQ(d, 5);
}

TEST(SPath, EmptyAndSinglePointPathsGiveNothing) {
  CZNSPath empty(50);
  TPoint p;
  int32_t d = 1;
  EXPECT_EQ(empty.NextPoint(&p, &d), 0);
  CZNSPath one = MakePath(50, {{5, 5}});
  EXPECT_EQ(one.NextPoint(&p, &d), 0);
  CZNSPath zeroStep = MakePath(0, {{0, 0}, {30, 0}});
  std::vector<Step> steps = Walk(&zeroStep);
  ASSERT_EQ(steps.size(), 1u);  // a step size of 0 walks each segment at once
  EXPECT_EQ(steps[0].p.x, 30);
}

TEST(SPath, LongRoutesSaturateInsteadOfWrapping) {
  CZNSPath path = MakePath(100, {{0, 0}, {30000, 0}, {30000, 30000}, {0, 30000}});
  // The route is 90000 units long, but a 16.16 value in an int32 ends just below 32768. The walk
  // thus covers more than pathleft could count, and the remaining length must still end at 0.
  EXPECT_EQ(path.pathleft, INT32_MAX);
  EXPECT_EQ(path.GetRemaining(), 32767);
  std::vector<Step> steps = Walk(&path, 100000);
  EXPECT_EQ(steps.back().p.x, 0);
  EXPECT_EQ(steps.back().p.y, 30000);
  EXPECT_EQ(steps.back().remaining, 0);
}

// Points at the ends of the int32 range (what a script or a damaged save
// could name): the lengths saturate, nothing overflows.
TEST(SPath, PointsAtTheEndsOfTheIntRangeSaturate) {
  // The differences here reach 2^32 - 1, too large for an int32.
  CZNSPath path = MakePath(100, {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}});
  EXPECT_EQ(path.pathleft, INT32_MAX);
  TPoint p;
  int32_t d = 0;
  ASSERT_EQ(path.NextPoint(&p, &d), 1);
  path.Advance();
  EXPECT_GT(path.GetRemaining(), 0);
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned char; with a signed char, 0xAB would shift to a negative index
  // into digits.
  for (unsigned char ch : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[ch >> 4];
    out += digits[ch & 15];
  }
  return out;
}

class SPathPersist : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHandles();
    RegisterPersistentClasses();
    RegisterMovementClasses();
  }
  void TearDown() override {
    DestroyClassRegistry();
    ResetHandles();
  }
};

TEST_F(SPathPersist, ExactBytesOfATwoPointPathAndRoundTrip) {
  CZNSPath path = MakePath(50, {{0, 0}, {130, 0}});
  path.success = 1;
  TPoint p;
  int32_t d = 0;
  // One step is taken before saving, so that segment, steps, stepsdone and step hold a walk in
  // progress and not just starting values.
  ASSERT_EQ(path.NextPoint(&p, &d), 1);
  path.Advance();
  const std::string bytes = SavePersistRoot(&path);
  EXPECT_EQ(Hex(bytes),
            "0F 00 "                   // class id 15
            "32 00 00 00 01 00 00 00 "  // stepsize 50, success 1
            "AB AA 56 00 "              // pathleft (130 << 16) - steplen
            "01 00 00 00 03 00 00 00 01 00 00 00 "  // segment, steps, stepsdone
            "55 55 2B 00 "              // steplen (130 << 16) / 3
            "55 55 2B 00 00 00 00 00 "  // step
            "02 00 00 00 "              // pointcount
            "00 00 00 00 00 00 00 00 82 00 00 00 00 00 00 00");
  CZNPersistent* loaded = nullptr;
  uint32_t remaining = 1;
  ASSERT_EQ(LoadPersistRoot(bytes, &loaded, &remaining), nullptr);
  EXPECT_EQ(remaining, 0u);
  CZNSPath* back = KindOf<CZNSPath>(loaded);
  ASSERT_NE(back, nullptr);
  // The loaded path walks on exactly as the original.
  std::vector<Step> a = Walk(&path), b = Walk(back);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].p.x, b[i].p.x);
    EXPECT_EQ(a[i].p.y, b[i].p.y);
    EXPECT_EQ(a[i].remaining, b[i].remaining);
  }
  // The loaded object belongs to the caller.
  delete loaded;
}

TEST_F(SPathPersist, BadCountsAndTruncationsFailCleanly) {
  CZNSPath path = MakePath(50, {{0, 0}, {130, 0}, {130, 40}});
  const std::string bytes = SavePersistRoot(&path);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    CZNPersistent* loaded = nullptr;
    EXPECT_NE(LoadPersistRoot(bytes.substr(0, cut), &loaded), nullptr) << cut;
    EXPECT_EQ(loaded, nullptr);
  }
  // pointcount sits 38 bytes in: a negative and a huge count.
  for (uint32_t count : {0xFFFFFFFFu, 0x10000000u}) {
    std::string bad = bytes;
    // The offset is the sum of the fields before it: 2 for the class id, 8, 4, 12, 4 and 8. The
    // count is written low byte first. The huge one, 2^28 points of 8 bytes, would need 2^31
    // bytes, one more than an int32 holds.
    for (int i = 0; i < 4; ++i) bad[38 + i] = char((count >> (8 * i)) & 0xFF);
    CZNPersistent* loaded = nullptr;
    EXPECT_STREQ(LoadPersistRoot(bad, &loaded), "INVALIDFORMAT");
    EXPECT_EQ(loaded, nullptr);
  }
}

// The third point's x sits 58 bytes in: points within 2^20 map units of the
// origin load, farther ones (which the step arithmetic cannot carry) do not.
TEST_F(SPathPersist, PointsFarOffTheMapAreRefused) {
  CZNSPath path = MakePath(50, {{0, 0}, {130, 0}, {130, 40}});
  const std::string bytes = SavePersistRoot(&path);
  struct Case {
    uint32_t value;
    size_t at;  // 58: x of the third point, 62: its y
    bool loads;
  };
  // The limit itself loads with either sign and one unit beyond is refused. 0x80000000 is
  // INT32_MIN, whose negation does not fit an int32.
  const Case cases[] = {
      {1u << 20, 58, true},           {uint32_t(-(1 << 20)), 62, true},
      {(1u << 20) + 1, 58, false},    {uint32_t(-(1 << 20) - 1), 62, false},
      {0x7FFFFFFFu, 62, false},       {0x80000000u, 58, false},
  };
  for (const Case& c : cases) {
    std::string bad = bytes;
    for (int i = 0; i < 4; ++i) bad[c.at + i] = char((c.value >> (8 * i)) & 0xFF);
    CZNPersistent* loaded = nullptr;
    const char* err = LoadPersistRoot(bad, &loaded);
    if (c.loads) {
      EXPECT_EQ(err, nullptr) << c.value;
      EXPECT_NE(loaded, nullptr);
      // Runs the step arithmetic on the far point, for at most 1000 steps.
      Walk(KindOf<CZNSPath>(loaded));
      delete loaded;
    } else {
      EXPECT_STREQ(err, "INVALIDFORMAT") << c.value;
      EXPECT_EQ(loaded, nullptr);
    }
  }
}

}  // namespace
