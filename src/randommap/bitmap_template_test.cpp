/*
 * Checks the steps of the bitmap template one by one and then as a whole through Generate. Most
 * cases paint a small bitmap with a lambda, read a template over it, and call the steps by hand in
 * the order Generate uses: extent, distortion, classification, then ridges or base layer. Others
 * set cells or points directly, where the exact input matters more than the route to it. The last
 * part compares the ring search for ridges with a plain search over all points.
 */
#include "randommap/bitmap_template.h"

#include <gtest/gtest.h>

#include <memory>

#include "randommap/noise_layer.h"
#include "randommap/random_map_test_support.h"

namespace {

// The sets made here borrow the fixture's rng, so successive sets in one test continue the same
// random sequence.
class BitmapTemplateTest : public RandomMapTest {
 protected:
  // A set that has read "t.rm.xml" over a bitmap painted by `pixel`.
  std::unique_ptr<BitmapTemplateSet> Read(const std::function<Rgb(int, int)>& pixel, const std::string& extra = "") {
    WriteTemplate(pixel, extra);
    auto set = std::make_unique<BitmapTemplateSet>(&rng);
    EXPECT_EQ(set->ReadTemplate("t.rm.xml"), nullptr);
    return set;
  }
};

// In the first case 2 is reserved before the zeros are filled, so they take 0 and 1. In the second
// the -1 between used slots survives while the five at the end are dropped.
TEST(BitmapTemplateSetStatic, SlotTeamsFillFreeNumbersAndDropTrailingEmptySlots) {
  const int8_t teams[8] = {0, 0, 2, -1, -1, -1, -1, -1};
  EXPECT_EQ(BitmapTemplateSet::SlotTeams(teams), (std::vector<int32_t>{0, 1, 2}));
  const int8_t gap[8] = {3, -1, 0, -1, -1, -1, -1, -1};
  EXPECT_EQ(BitmapTemplateSet::SlotTeams(gap), (std::vector<int32_t>{3, -1, 0}));
  const int8_t none[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_TRUE(BitmapTemplateSet::SlotTeams(none).empty());
}

// The quotients are cut, not rounded: 614400 / 16384 is 37.5 and gives 37, and 1792000 / 8192 is
// 218.75 and gives 218.
TEST(BitmapTemplateSetStatic, LimitsFollowTheMapSize) {
  const struct {
    int32_t extent, margin, close, border;
  } cases[] = {{16384, 37, 109, 32}, {8192, 75, 218, 64}, {32768, 18, 54, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(BitmapTemplateSet::Margin(c.extent), c.margin);
    EXPECT_EQ(BitmapTemplateSet::CloseLimit(c.extent), c.close);
    EXPECT_EQ(BitmapTemplateSet::BorderMargin(c.extent), c.border);
  }
}

TEST_F(BitmapTemplateTest, EightTransformsOfAPixel) {
  // The painted cell (row 10, column 20) lands here under each t.
  const struct {
    int t, row, col;
  } cases[] = {{0, 10, 20}, {1, 10, 491}, {2, 491, 10}, {3, 20, 10},
               {4, 501, 491}, {5, 501, 20}, {6, 20, 501}, {7, 491, 501}};
  for (const auto& c : cases) {
    BitmapTemplateSet set(&rng);
    // CodeAt and LandAt take the column first, so painted row 10, column 20 is written as (20,
    // 10). Both maps are marked because Transform has to move them together.
    set.CodeAt(20, 10) = 5;
    set.LandAt(20, 10) = 1;
    set.Transform(c.t);
    EXPECT_EQ(set.CodeAt(c.col, c.row), 5) << "t " << c.t;
    EXPECT_EQ(set.LandAt(c.col, c.row), 1.0f) << "t " << c.t;
  }
}

TEST_F(BitmapTemplateTest, ClassifiesByNearestDefinedColour) {
  auto set = Read([](int, int) { return kLand; });
  EXPECT_EQ(set->NearestCode(250, 10, 5), BitmapTemplateSet::kPlayerStronghold);
  EXPECT_EQ(set->NearestCode(0, 150, 20), BitmapTemplateSet::kLand);
  // Without a colour for "mountain", grey goes to the nearest defined one.
  set->colourDefined[BitmapTemplateSet::kMountain] = false;
  EXPECT_NE(set->NearestCode(128, 128, 128), BitmapTemplateSet::kMountain);
  // With no colour left there is no nearest one. LoadAndClassify must then refuse even a bitmap of
  // the right size and format.
  for (bool& d : set->colourDefined) d = false;
  EXPECT_EQ(set->NearestCode(1, 2, 3), -1);
  set->mapExtent = 16384;
  EXPECT_STREQ(set->MakeDistortion(), nullptr);
  EXPECT_STREQ(set->LoadAndClassify("t.bmp"), "INVALIDFORMAT");
}

TEST_F(BitmapTemplateTest, FeatureCentresInsideTheMarginOnly) {
  // Two villages: one centred 30 cells from the edge (inside the margin of
  // 37 on 16384), one well inside.
  auto set = Read([](int x, int y) {
    if (Near(x, y, 30, 200, 2) || Near(x, y, 200, 200, 2)) return kVillage;
    return kLand;
  });
  // Without an extent the margin would be 0 and the village at column 30 would be kept as well.
  set->mapExtent = 16384;
  ASSERT_EQ(set->MakeDistortion(), nullptr);
  ASSERT_EQ(set->LoadAndClassify("t.bmp"), nullptr);
  ASSERT_EQ(set->points[BitmapTemplateSet::kVillage].size(), 1u);
  EXPECT_EQ(set->points[BitmapTemplateSet::kVillage][0].x, 200);
  EXPECT_EQ(set->points[BitmapTemplateSet::kVillage][0].y, 200);
  // Both regions became land.
  EXPECT_EQ(set->CodeAt(30, 200), BitmapTemplateSet::kLand);
  EXPECT_EQ(set->CodeAt(200, 200), BitmapTemplateSet::kLand);
}

// Covers a wrong size, paths that leave the game folder, a missing file and damaged templates.
// Where the error text comes from the loader or the XML reader, the test asks only for some error.
TEST_F(BitmapTemplateTest, RefusedBitmapsAndTemplates) {
  WriteTestBmp("small.bmp", 256, [](int, int) { return kLand; });
  auto set = Read([](int, int) { return kLand; });
  set->mapExtent = 16384;
  ASSERT_EQ(set->MakeDistortion(), nullptr);
  EXPECT_STREQ(set->LoadAndClassify("small.bmp"), "INVALIDFORMAT");
  EXPECT_STREQ(set->LoadAndClassify("../t.bmp"), "ACCESSDENIED");
  EXPECT_STREQ(set->LoadAndClassify("/etc/t.bmp"), "ACCESSDENIED");
  EXPECT_NE(set->LoadAndClassify("absent.bmp"), nullptr);
  BitmapTemplateSet other(&rng);
  EXPECT_STREQ(other.ReadTemplate("../t.rm.xml"), "ACCESSDENIED");
  // An empty meaning makes the element callback record the error itself, whereas the next template
  // is cut off in mid-tag and fails in the reader.
  WriteText("bad.rm.xml", "<t><color-code meaning=\"\" red=\"1\" green=\"2\" blue=\"3\"/></t>");
  EXPECT_STREQ(other.ReadTemplate("bad.rm.xml"), "INVALIDFORMAT");
  WriteText("broken.rm.xml", "<t><bitmap file=\"x\"");
  EXPECT_NE(other.ReadTemplate("broken.rm.xml"), nullptr);
}

TEST_F(BitmapTemplateTest, RotationOnlyWhenAllowed) {
  // Mirroring only: t is 0 or 1, so a mark in the left half stays in row 100
  // and is either where painted or mirrored.
  for (int run = 0; run < 6; ++run) {
    // Painting and reading are repeated because the transform is drawn anew for each set.
    auto set = Read([](int x, int y) { return Near(x, y, 100, 100, 2) ? kVillage : kLand; },
                    "<transform allow-rotate=\"0\" allow-mirror=\"1\"/>");
    set->mapExtent = 16384;
    ASSERT_EQ(set->MakeDistortion(), nullptr);
    ASSERT_EQ(set->LoadAndClassify("t.bmp"), nullptr);
    EXPECT_LE(set->transform, 1);
    ASSERT_EQ(set->points[BitmapTemplateSet::kVillage].size(), 1u);
    EXPECT_EQ(set->points[BitmapTemplateSet::kVillage][0].y, 100);
    // A mirrored column is 511 - 100 = 411. The centre is exact because the dot is symmetric about
    // its middle.
    EXPECT_EQ(set->points[BitmapTemplateSet::kVillage][0].x, set->transform ? 411 : 100);
  }
}

TEST_F(BitmapTemplateTest, RidgesChainNearPointsOfOneRegion) {
  // Dots 20 apart chain; a dot 40 further on starts a chain of its own; a
  // dot on another island is never joined.
  auto set = Read([](int x, int y) {
    if (x > 300 && x < 320) return kSea;
    for (int px : {100, 120, 140, 180, 200})
      if (Near(x, y, px, 256, 1)) return kMountain;
    if (Near(x, y, 340, 256, 1)) return kMountain;
    return kLand;
  });
  // Dots at 100, 120 and 140 give two segments. The step from 140 to 180 is 40, over the limit of
  // 32, so a new chain starts at 180 and gives the third. The dot at 340 lies beyond the sea and
  // stays alone.
  set->mapExtent = 16384;
  ASSERT_EQ(set->MakeDistortion(), nullptr);
  ASSERT_EQ(set->LoadAndClassify("t.bmp"), nullptr);
  set->ChainRidges();
  ASSERT_EQ(set->ridges.size(), 3u);
  EXPECT_EQ(set->ridges[0].x1, 100);
  EXPECT_EQ(set->ridges[0].x2, 120);
  EXPECT_EQ(set->ridges[1].x2, 140);
  EXPECT_EQ(set->ridges[2].x1, 180);
  EXPECT_EQ(set->ridges[2].x2, 200);
}

TEST_F(BitmapTemplateTest, BaseLayerBySize) {
  // Stripes two cells wide line up with the 2 x 2 blocks averaged for size 256: block 0 covers
  // columns 0 and 1, all sea, and block 1 covers columns 2 and 3, all land. So the means are
  // exactly 0 and 1.
  auto set = Read([](int x, int) { return (x / 2) % 2 ? kLand : kSea; });
  set->mapExtent = 16384;
  ASSERT_EQ(set->MakeDistortion(), nullptr);
  ASSERT_EQ(set->LoadAndClassify("t.bmp"), nullptr);
  std::unique_ptr<NoiseLayer> copy(NoiseLayer::Create(512)), mean(NoiseLayer::Create(256)),
      big(NoiseLayer::Create(1024)), odd(NoiseLayer::Create(384));
  // FillBase can run several times on this set because it has no places or ridges to be scaled
  // again.
  ASSERT_EQ(set->FillBase(copy.get()), nullptr);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(copy->At(x, 5), (x / 2) % 2 ? 1.0f : 0.0f);
  ASSERT_EQ(set->FillBase(mean.get()), nullptr);
  EXPECT_EQ(mean->At(0, 3), 0.0f);
  EXPECT_EQ(mean->At(1, 3), 1.0f);
  ASSERT_EQ(set->FillBase(big.get()), nullptr);
  // At 1024 the values between cells are generated, so the test checks the range and that land is
  // still present, not single cells.
  float lo = 1, hi = 0;
  for (int i = 0; i < big->Cells(); ++i) lo = std::min(lo, big->data[i]), hi = std::max(hi, big->data[i]);
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_GT(hi, 0.5f);
  EXPECT_STREQ(set->FillBase(odd.get()), "BADPARAMS");
}

TEST_F(BitmapTemplateTest, GenerateScalesPointsToMapUnitsAndKeepsPlacesOffTheEdge) {
  auto set = Read(TestLandPixel);
  const int8_t teams[8] = {1, 2, -1, -1, -1, -1, -1, -1};
  std::unique_ptr<NoiseLayer> base(NoiseLayer::Create(512));
  ASSERT_EQ(set->Generate(16384, teams, base.get()), nullptr);
  ASSERT_EQ(set->chosen.size(), 2u);
  for (const RmPoint& p : set->points[BitmapTemplateSet::kPlayerStronghold]) {
    // One cell is 32 units at size 512. The clamp limits, 1024 and 15360, are multiples of 32 too,
    // so this holds for clamped points as well.
    EXPECT_EQ(p.x % 32, 0);
    EXPECT_GE(p.x, 1024);
    EXPECT_LE(p.x, (512 - 32) * 32);
  }
  EXPECT_EQ(set->ridges.size(), 4u);
  // The first ridge starts at cell 216, which becomes 6912 map units.
  EXPECT_EQ(set->ridges[0].x1, 216 * 32);
}

TEST_F(BitmapTemplateTest, FolderCandidatesAndTooFewPlaces) {
  ASSERT_EQ(FileMakeDir(".", "maps"), nullptr);
  WriteTestBmp("maps/a.bmp", 512, [](int, int) { return kLand; });  // no place at all
  // The upper-case ending checks that the filter ignores case. The text file must be filtered out,
  // since a candidate that fails to load would end the search with an error.
  WriteTestBmp("maps/b.BMP", 512, TestLandPixel);
  WriteText("maps/notes.txt", "not a bitmap");
  WriteText("f.rm.xml", "<t><bitmap file=\"maps/\"/>" + TestColourCodes() + "</t>");
  BitmapTemplateSet set(&rng);
  ASSERT_EQ(set.ReadTemplate("f.rm.xml"), nullptr);
  const int8_t teams[8] = {1, 2, -1, -1, -1, -1, -1, -1};
  std::unique_ptr<NoiseLayer> base(NoiseLayer::Create(512));
  ASSERT_EQ(set.Generate(16384, teams, base.get()), nullptr);
  // The shuffle may put either bitmap first, but a.bmp offers no places for the two teams, so the
  // result is the same.
  EXPECT_EQ(set.chosenBitmap, "maps/b.BMP");
  WriteText("g.rm.xml", "<t><bitmap file=\"maps/a.bmp\"/>" + TestColourCodes() + "</t>");
  BitmapTemplateSet none(&rng);
  ASSERT_EQ(none.ReadTemplate("g.rm.xml"), nullptr);
  // The same bitmap named directly has no other candidate to fall back on.
  EXPECT_STREQ(none.Generate(16384, teams, base.get()), "INVALIDFORMAT");
  WriteText("h.rm.xml", "<t><bitmap file=\"nowhere/\"/>" + TestColourCodes() + "</t>");
  BitmapTemplateSet missing(&rng);
  ASSERT_EQ(missing.ReadTemplate("h.rm.xml"), nullptr);
  EXPECT_STREQ(missing.Generate(16384, teams, base.get()), "PATHNOTFOUND");
}

}  // namespace

namespace {

// The plain search the ring search must agree with: every unvisited point
// of the region, nearest first, the lowest index among equals.
std::vector<RmSegment> PlainChains(const BitmapTemplateSet& set) {
  // Reads the same points and region labels as ChainRidges but writes to its own list, so the two
  // results can be compared.
  const std::vector<RmPoint>& pts = set.points[BitmapTemplateSet::kMountain];
  auto region = [&](size_t i) { return set.regionMap[static_cast<size_t>(pts[i].y) * 512 + pts[i].x]; };
  std::vector<bool> visited(pts.size(), false);
  std::vector<RmSegment> out;
  for (;;) {
    size_t current = pts.size();
    // The loop ends as soon as current is set, which makes the lowest unvisited index the start of
    // the chain.
    for (size_t i = 0; i < pts.size() && current == pts.size(); ++i)
      if (!visited[i]) current = i;
    if (current == pts.size()) return out;
    for (;;) {
      visited[current] = true;
      size_t best = pts.size();
      int64_t bestD2 = 0;
      for (size_t j = 0; j < pts.size(); ++j) {
        if (visited[j] || region(j) != region(current)) continue;
        const int64_t dx = pts[j].x - pts[current].x, dy = pts[j].y - pts[current].y;
        // Indices rise and the comparison is strict, so the first of several equally near points
        // is kept.
        if (best == pts.size() || dx * dx + dy * dy < bestD2) best = j, bestD2 = dx * dx + dy * dy;
      }
      // The nearest point may lie at any distance here, so the limit of 32 cells, squared to 1024,
      // is applied afterwards.
      if (best == pts.size() || bestD2 >= 1024) break;
      if (bestD2 != 0) out.push_back({pts[current].x, pts[current].y, pts[best].x, pts[best].y});
      current = best;
    }
  }
}

TEST_F(BitmapTemplateTest, RingSearchChainsAsThePlainSearch) {
  CLcgRandom draw;
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    draw.SetSeed(seed);
    BitmapTemplateSet set(&rng);
    std::vector<RmPoint>& pts = set.points[BitmapTemplateSet::kMountain];
    // Clusters and scattered points, duplicates and ties included, on two
    // land regions split by a column of sea.
    for (int i = 0; i < 400; ++i) {
      // Odd seeds crowd the 400 points into columns 100 to 180, which makes ties and long chains
      // likely; even seeds spread them over the whole width.
      const int32_t x = seed % 2 ? draw.Range(100, 180) : draw.Range(0, 511);
      pts.push_back({x, draw.Range(0, 511)});
    }
    // ChainRidges needs just the mountain points and regionMap, so the labels are written
    // directly. Labels 2 and 3 meet between columns 139 and 140, so even points one cell apart
    // there must not be joined.
    for (int32_t y = 0; y < 512; ++y)
      for (int32_t x = 0; x < 512; ++x) set.regionMap[static_cast<size_t>(y) * 512 + x] = x < 140 ? 2 : 3;
    set.ChainRidges();
    const std::vector<RmSegment> plain = PlainChains(set);
    // Equal lengths are required before the loop indexes both lists. The segments must also agree
    // in order and direction.
    ASSERT_EQ(set.ridges.size(), plain.size()) << seed;
    for (size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(set.ridges[i].x1, plain[i].x1);
      EXPECT_EQ(set.ridges[i].y1, plain[i].y1);
      EXPECT_EQ(set.ridges[i].x2, plain[i].x2);
      EXPECT_EQ(set.ridges[i].y2, plain[i].y2);
    }
  }
}

}  // namespace
