// The view over a real map: scroll bounds, the terrain cache following the
// viewport, frames drawn through the dirty rectangles, the terrain
// animation.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "game/map/map_test_support.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/view/terrain_masks.h"
#include "game/view/terrain_render.h"
#include "game/view/terrain_test_support.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"

namespace {

using namespace terraintest;

class ViewOnMap : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    map = NewMap(4096, 4096);
    // The flat fixture: type 0 blue, type 1 red in cell (1, 0); "c1011"
    // all 128, "c0111" all 255, every other mask 0.
    g_terrainTypes[0].SetTexture(Solid(0x001F));
    g_terrainTypes[1].SetTexture(Solid(0x7C00));
    g_terrainTypeCount = 2;
    map->terrain->types.Set(1, 0, 1);
    for (uint32_t c = 0; c < 128; ++c)
      for (uint32_t r = 0; r < 128; ++r) map->terrain->light.Set(c, r, 16);
    map->terrain->masks = new TransitionMasks;
    for (int32_t row = 0; row < 4; ++row)
      for (int32_t column = 1; column <= 14; ++column)
        map->terrain->masks->SetSource(row, column, UniformMask(0));
    map->terrain->masks->SetSource(2, Code("1011"), UniformMask(128));
    map->terrain->masks->SetSource(2, Code("0111"), UniformMask(255));
    map->terrain->masks->Finish();
    view = new CZNView;
  }
  void TearDown() override {
    DestroyMapView();
    FreeGameTerrainTypes();
    g_noWaterAnimation = false;
    MapTest::TearDown();
  }
  // Draws every dirty rectangle into the frame as the map window does.
  void DrawFrame(CBitmap* frame) {
    CMemoryDC dc(frame);
    const TRect& v = view->GetViewport();
    dc.OffsetOrigin(static_cast<int16_t>(-v.left), static_cast<int16_t>(-v.top));
    std::vector<CZNDrawItem*> items;
    view->CollectDrawItems(&items, false);
    std::vector<TRect> rects(512);
    rects.resize(view->GetDirtyRects(rects.data(), 512));
    for (const TRect& r : rects) view->Draw(&dc, r, items.data(), static_cast<int32_t>(items.size()));
  }
  uint16_t CachePixel(int32_t x, int32_t y) {
    return static_cast<uint16_t>(map->terrain->cacheImage->GetPixel(x, y));
  }

  CZNMap* map = nullptr;
  CZNView* view = nullptr;
};

TEST_F(ViewOnMap, ScrollBoundsAndSoundView) {
  EXPECT_EQ(view->GetScrollBounds(), (TRect{0, 0, 4063, 2608}));
  EXPECT_EQ(GetSoundView(), view);
  view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  TRect r;
  ASSERT_TRUE(GetSoundView()->GetViewRect(&r));
  EXPECT_EQ(r, view->GetViewport());
  TRect m{0, 1448, 10, 1448};
  GetSoundView()->ScreenRectToMap(&m);
  EXPECT_EQ(m.top, 2048);
  // Reaching the bounds' bottom extends to the map's bottom edge.
  EXPECT_EQ(view->GetVisibleMapRect(TRect{0, 2000, 100, 2608}).bottom, 4095);
  EXPECT_EQ(view->GetVisibleMapRect(TRect{0, 0, 100, 50}).top, 0);
}

TEST_F(ViewOnMap, FlatFixtureFramePixels) {
  view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  DrawFrame(&frame);
  EXPECT_EQ(frame.GetPixel(10, 10), 0x400F);
  EXPECT_EQ(frame.GetPixel(70, 10), 0x7C00);
  EXPECT_EQ(frame.GetPixel(130, 10), 0x001F);
  EXPECT_FALSE(view->IsDirty());
}

TEST_F(ViewOnMap, ScrollMovesTheCacheAndRendersOnlyTheExposedStrip) {
  for (uint32_t c = 0; c < 128; ++c)
    for (uint32_t r = 0; r < 128; ++r) map->terrain->heights.Set(c, r, (c * 13 + r * 7) % 60);
  view->SetViewport(TRect{0, 100, 1023, 733}, nullptr);
  ASSERT_NE(map->terrain->cacheImage, nullptr);
  // A marker in the kept part: a re-render would overwrite it.
  map->terrain->cacheImage->SetPixel(100, 50, 0x1234);
  view->SetViewport(TRect{64, 100, 64 + 1023, 733}, nullptr);
  EXPECT_EQ(map->terrain->cacheRect, (TRect{64, 100, 1087, 733}));
  EXPECT_EQ(CachePixel(36, 50), 0x1234);
  // The exposed strip equals a fresh render of it.
  TRect strip{1024, 100, 1087, 733};
  std::vector<uint16_t> fresh(64 * 634);
  ArrayTerrainCells cells(4096, 4096);
  for (uint32_t c = 0; c < 128; ++c)
    for (uint32_t r = 0; r < 128; ++r) cells.SetHeight(c, r, (c * 13 + r * 7) % 60);
  cells.SetType(1, 0, 1);
  ShadeTables shades;
  shades.Build();
  TerrainRenderer renderer(&cells, g_terrainTypes, map->terrain->masks, &shades);
  renderer.RenderRect(fresh.data(), 64, strip, strip.left, strip.top, strip.right, strip.bottom);
  for (int32_t y = 0; y < 634; y += 7)
    for (int32_t x = 0; x < 64; ++x) ASSERT_EQ(CachePixel(960 + x, y), fresh[y * 64 + x]) << x << "," << y;
  // A viewport that shares nothing renders the whole of it.
  view->SetViewport(TRect{2000, 1500, 3023, 2133}, nullptr);
  EXPECT_EQ(map->terrain->cacheRect, (TRect{2000, 1500, 3023, 2133}));
}

TEST_F(ViewOnMap, TerrainAnimationStepsFramesAndRedrawsAnimatedRows) {
  g_terrainTypes[1].frames = 4;
  g_terrainTypes[1].SetTexture(Texture(64, 256, [](int32_t, int32_t y) { return uint16_t(y); }));
  view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  std::vector<TRect> rects(512);
  view->GetDirtyRects(rects.data(), 512);
  g_noWaterAnimation = true;
  map->terrain->Animate();
  EXPECT_EQ(map->terrain->frame, 0u);
  EXPECT_EQ(g_terrainTypes[1].currentFrame, 0);
  g_noWaterAnimation = false;
  // Without a paint since the last step the frames advance but nothing is
  // re-rendered.
  map->terrain->lastPaintCount = g_mapWindowPaintCount;
  map->terrain->Animate();
  EXPECT_EQ(map->terrain->frame, 1u);
  EXPECT_EQ(g_terrainTypes[1].currentFrame, 1);
  EXPECT_FALSE(view->IsDirty());
  ++g_mapWindowPaintCount;
  map->terrain->Animate();
  EXPECT_EQ(g_terrainTypes[1].currentFrame, 2);
  rects.resize(512);
  rects.resize(view->GetDirtyRects(rects.data(), 512));
  // Only the rows of cells next to the animated type: the top of the map.
  ASSERT_FALSE(rects.empty());
  for (const TRect& r : rects) EXPECT_LT(r.top, 100);
  // Thread 55 runs every 200 ms of real game time.
  real.RunUntil(1000);
  EXPECT_GE(map->terrain->frame, 6u);
}

}  // namespace
