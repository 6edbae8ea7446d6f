// Occlusion masks of high layers: the opaque runs of a layer at z 1000 or
// more mark the mask's 16-unit cells; points beyond its 2048 x 2048 units
// are skipped, never wrapped or written outside.

#include <memory>

#include <gtest/gtest.h>

#include "game/map/map_test_support.h"
#include "game/map/zn_grid.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "game/view/visual_test_support.h"
#include "persist/object_handles.h"

namespace {

using namespace visualtest;

class OcclusionMaskTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    ResetHandles();
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    map = NewMap(4096, 4096);
    view = new CZNView;
  }
  void TearDown() override {
    DestroyMapView();
    ResetHandles();
    MapTest::TearDown();
  }
  static void BuildVisual(TestOwner* o) {
    auto* v = new CZNVisibleObj(o);
    v->Start();
  }
  // A 64 x 32 opaque roof at z 1000 with the layer offset, shown by a
  // building at (1000, 1000); answers its entity once the view built it.
  std::unique_ptr<CZNEntity> Roof(TPoint offset) {
    auto roof = MakeEntity(MakeImage(64, 32, 1, 1, TRect{0, 0, 63, 31}), offset, 1000);
    roof->footprint = new ZNGrid16x1(2048, 2048);
    roof->layers[1] = roof->layers[0];
    roof->layerCount = 2;
    TestOwner building(roof.get(), 1000, 1000, kMapObjBuilding);
    building.onSetPos = BuildVisual;
    view->SetViewport(TRect{500 + 16 * m_moves, 300, 1523 + 16 * m_moves, 1067}, nullptr);
    ++m_moves;
    delete building.visual;
    return roof;
  }
  static int32_t Marked(const ZNGrid16x1* mask) {
    int32_t n = 0;
    for (uint32_t y = 0; y < 128; ++y)
      for (uint32_t x = 0; x < 128; ++x) n += mask->Get(x, y);
    return n;
  }

  CZNMap* map = nullptr;
  CZNView* view = nullptr;
  int32_t m_moves = 0;
};

TEST_F(OcclusionMaskTest, RunsMarkOneCellPerSixteenUnits) {
  // Offset (-32, -64): x 992 to 1055 and y 960 to 991 in mask units.
  auto roof = Roof(TPoint{-32, -64});
  ASSERT_EQ(roof->maskBuilt, 1);
  ASSERT_NE(roof->mask, nullptr);
  // Each row's run of 64 marks the cells at 992, 1008, 1024 and 1040.
  for (uint32_t cx : {62u, 63u, 64u, 65u}) EXPECT_EQ(roof->mask->Get(cx, 60), 1u) << cx;
  EXPECT_EQ(roof->mask->Get(61, 60), 0u);
  EXPECT_EQ(roof->mask->Get(66, 60), 0u);
  EXPECT_EQ(Marked(roof->mask), 4 * 2);  // rows 960 to 991: cell rows 60 and 61
}

TEST_F(OcclusionMaskTest, PointsLeftOfTheMaskAreSkipped) {
  // Offset (-1050, -64): a run from x -26; its points at -26, -10, 6, 22.
  auto roof = Roof(TPoint{-1050, -64});
  ASSERT_NE(roof->mask, nullptr);
  EXPECT_EQ(roof->mask->Get(0, 60), 1u);
  EXPECT_EQ(roof->mask->Get(1, 60), 1u);
  EXPECT_EQ(roof->mask->Get(127, 60), 0u) << "nothing wraps to the right edge";
  EXPECT_EQ(roof->mask->Get(127, 59), 0u);
  EXPECT_EQ(Marked(roof->mask), 2 * 2);
}

TEST_F(OcclusionMaskTest, PointsRightOfAndBelowTheMaskAreSkipped) {
  // Offset (1000, 1000): x from 2024 (points 2024, 2040, then beyond) and
  // y from 2024 (rows 2024 to 2047 inside, the rest beyond).
  auto roof = Roof(TPoint{1000, 1000});
  ASSERT_NE(roof->mask, nullptr);
  EXPECT_EQ(roof->mask->Get(126, 126), 1u);
  EXPECT_EQ(roof->mask->Get(127, 127), 1u);
  EXPECT_EQ(roof->mask->Get(0, 127), 0u) << "nothing wraps to the next row";
  EXPECT_EQ(roof->mask->Get(0, 0), 0u) << "nor to the top";
  EXPECT_EQ(Marked(roof->mask), 2 * 2);
}

}  // namespace
