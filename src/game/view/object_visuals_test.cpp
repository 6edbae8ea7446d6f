/*
 * These tests check how visuals of map objects and decorations are created, animated, picked and
 * drawn as the view's rectangle moves. The fixture supplies a 4096 x 4096 map, a view and one
 * decoration type. Tests place owners or decorations, move the viewport to stream their visuals in
 * and out, then read the results from the owner's visual pointer, the view's item list or the
 * pixels of a bitmap. Object visuals are built by a callback on the test owner. Animation tests
 * instead step the decoration thread manager to chosen times. Several globals are shared between
 * tests, so teardown restores them.
 */
#include "game/view/object_visuals.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/map/map_test_support.h"
#include "game/map/projection.h"
#include "game/map/zn_grid.h"
#include "game/view/decor_types.h"
#include "game/view/view.h"
#include "game/view/visual_test_support.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"

namespace {

using namespace visualtest;

// Owns the decoration entity through a unique_ptr, while the global decor table keeps only a bare
// pointer to it. The view is made with new and goes with DestroyMapView, so tests must not delete
// it.
class ObjectVisualsTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    ResetHandles();
    dir.Write("data/zbins.xml", "<zbins><zbin startz=\"0\" sort=\"1\"/></zbins>");
    map = NewMap(4096, 4096);
    view = new CZNView;
    // An opaque 8 x 8 sprite at layer offset (-4, -8).
    decor = MakeEntity(MakeImage(8, 8, 1, 2, TRect{0, 0, 7, 7}), TPoint{-4, -8}, 0, {50, 50});
    // Slot 1 is what the grid value 0x0001 selects: its low byte is the type and its next byte the
    // sub-cell.
    g_decorTypes.entities[1] = decor.get();
    // A nonzero phase leaves a pause after an animation, so one that began at time 0 is over and
    // not yet replayed at time 100. PhaseZeroReplaysAtOnce overrides this with 0.
    for (int32_t& p : g_decorTypes.phases[1]) p = 30;
  }
  // The view is destroyed while the decor tables are still filled, and the tables are emptied
  // before the fixture frees the entity they point to. The animation count and health bar mode are
  // globals that would otherwise leak into the next test.
  void TearDown() override {
    DestroyMapView();
    g_decorTypes = DecorTypeTables();
    g_decorAnimCount = 0;
    g_healthBarMode = 0;
    ResetHandles();
    MapTest::TearDown();
  }
  // Collects the visuals of class T that the view holds now. The pointers are good only until the
  // viewport moves or the decorations are refreshed, since both can delete visuals.
  template <class T>
  std::vector<T*> Visuals() {
    std::vector<T*> out;
    view->ForEachItem([&](CZNDrawItem* item) {
      // A visual may have several draw items, such as the extra layer of a roof. Taking just layer
      // 0 lists it once.
      if (item->layer != 0) return;
      if (auto* v = dynamic_cast<T*>(item->visible)) out.push_back(v);
    });
    return out;
  }
  // Makes owners build an object visual when the view asks.
  static void BuildVisual(TestOwner* o) {
    // The pointer is not kept here: the visual becomes reachable as o->visual, and tests delete it
    // through that.
    auto* v = new CZNVisibleObj(o);
    v->Start();
  }
  ThreadManager* DecorManager() { return GetGameThreadManager(2); }

  CZNMap* map = nullptr;
  CZNView* view = nullptr;
  std::unique_ptr<CZNEntity> decor;
};

// On flat ground map y 256 projects to (256 * 181) >> 8 = 181. With the layer offset (-4, -8) the
// 8 x 8 sprite then covers x 252 to 259 and y 173 to 180. Type 2 has no entity, so its rectangle
// is empty.
TEST_F(ObjectVisualsTest, DecorScreenRectOfACell) {
  EXPECT_EQ(GetDecorScreenRect(0x0001, 256, 256), (TRect{252, 173, 259, 180}));
  EXPECT_TRUE(GetDecorScreenRect(0x0002, 256, 256).IsEmpty());
  // Sub-cell 0x21: (4, 8) further.
  EXPECT_EQ(GetDecorScreenRect(0x2101, 256, 256).left, 256);
}

// The thirteenth decoration finds all twelve places taken at time 0 and has to wait. By time 100
// the first twelve have finished and given up their places, so it plays alone and the count is 1.
TEST_F(ObjectVisualsTest, AtMostTwelveDecorAnimationsPlay) {
  std::vector<std::unique_ptr<CZNVisibleDecorObj>> decors;
  for (int32_t i = 0; i < 13; ++i) {
    decors.push_back(std::make_unique<CZNVisibleDecorObj>(TPoint{64 * i, 640}, 0x0001));
    decors.back()->Start();
  }
  DecorManager()->RunUntil(0);
  EXPECT_EQ(g_decorAnimCount, 12);
  for (int32_t i = 0; i < 12; ++i) EXPECT_TRUE(decors[i]->IsCounted()) << i;
  EXPECT_FALSE(decors[12]->IsCounted());
  DecorManager()->RunUntil(100);
  EXPECT_TRUE(decors[12]->IsCounted());
  EXPECT_EQ(g_decorAnimCount, 1);
  // Destroying a decoration in mid-animation must give its place back, or the count would stay at
  // 1 and use up a place for good.
  decors.clear();
  EXPECT_EQ(g_decorAnimCount, 0);
}

// With a zero phase there is no pause: the animation begun at 0 has ended by 100 and a new one
// starts in that same step. The count of 1 shows that the replay does not take a second place.
TEST_F(ObjectVisualsTest, PhaseZeroReplaysAtOnce) {
  for (int32_t& p : g_decorTypes.phases[1]) p = 0;
  CZNVisibleDecorObj d(TPoint{640, 640}, 0x0001);
  d.Start();
  DecorManager()->RunUntil(0);
  EXPECT_EQ(d.GetAnimStart(), 0u);
  DecorManager()->RunUntil(100);
  EXPECT_TRUE(d.IsCounted());
  EXPECT_EQ(d.GetAnimStart(), 100u);
  EXPECT_EQ(g_decorAnimCount, 1);
}

TEST_F(ObjectVisualsTest, NoObjectAnimationsKeepsDecorationsStill) {
  g_noObjectAnimations = true;
  CZNVisibleDecorObj d(TPoint{640, 640}, 0x0001);
  d.Start();
  DecorManager()->RunUntil(500);
  // TearDown does not touch this flag, so it is put back here for the tests that follow.
  g_noObjectAnimations = false;
  EXPECT_FALSE(d.IsCounted());
  EXPECT_EQ(d.GetCurrent(), CZNVisibleEntity::kFirstState);
}

// Follows one grid decoration through leaving the view, coming back and a small scroll, then
// through an edit of the grid. The size checks after each move catch both a lost visual and a
// doubled one.
TEST_F(ObjectVisualsTest, StreamingDecorationsOutAndBackIn) {
  map->decor.SetAt(256, 256, 0x0001);
  view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  ASSERT_EQ(Visuals<CZNVisibleDecorObj>().size(), 1u);
  EXPECT_EQ(Visuals<CZNVisibleDecorObj>()[0]->GetRect(), (TRect{252, 173, 259, 180}));
  view->SetViewport(TRect{2000, 0, 3023, 767}, nullptr);
  EXPECT_TRUE(Visuals<CZNVisibleDecorObj>().empty());
  view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  EXPECT_EQ(Visuals<CZNVisibleDecorObj>().size(), 1u);
  // A move that keeps it in view creates no second visual.
  view->SetViewport(TRect{100, 0, 1123, 767}, nullptr);
  EXPECT_EQ(Visuals<CZNVisibleDecorObj>().size(), 1u);
  // After an edit the grid decorations are made again from the grid.
  map->decor.SetAt(256, 256, 0);
  map->decor.SetAt(512, 256, 0x0001);
  // Writing to the grid does not by itself change the visuals; the refresh drops the one at 256
  // and makes the one at 512.
  RefreshViewDecors();
  ASSERT_EQ(Visuals<CZNVisibleDecorObj>().size(), 1u);
  EXPECT_EQ(Visuals<CZNVisibleDecorObj>()[0]->GetCell().x, 512);
}

TEST_F(ObjectVisualsTest, AToolsFeedbackDecorationOutlivesARefreshButNotStreaming) {
  map->decor.SetAt(256, 256, 0x0001);
  view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  CZNVisibleDecorObj* feedback = new CZNVisibleDecorObj(TPoint{512, 512}, 0x0001);
  feedback->Start();
  // The visual gets the address of this local pointer and sets it to null when it is deleted. The
  // variable must therefore stay alive as long as the visual does.
  feedback->SetFeedbackRef(&feedback);
  RefreshViewDecors();
  ASSERT_NE(feedback, nullptr);
  auto decors = Visuals<CZNVisibleDecorObj>();
  EXPECT_EQ(decors.size(), 2u) << "the grid decoration made again beside the feedback";
  // The same pointer is still in the list, so the refresh kept the feedback visual itself and did
  // not replace it with an equal one.
  EXPECT_EQ(std::count(decors.begin(), decors.end(), feedback), 1);
  // Scrolled far away the view deletes it like any visual; the tool's
  // reference goes with it instead of dangling.
  view->SetViewport(TRect{3000, 2000, 4023, 2767}, nullptr);
  EXPECT_EQ(feedback, nullptr);
}

// The owners outlast their visuals: leaving the viewport deletes the visual and clears the owner's
// pointer, and entering it calls onSetPos to build one. Map y 500 projects to 353, inside the
// first viewport, and 3500 to 2474, inside the second.
TEST_F(ObjectVisualsTest, StreamingObjectVisuals) {
  auto body = MakeEntity(MakeImage(16, 16, 1, 1, TRect{0, 0, 15, 15}), TPoint{-8, -16}, 0);
  TestOwner near(body.get(), 500, 500, kMapObjUnit);
  near.onSetPos = BuildVisual;
  TestOwner far(body.get(), 3500, 3500, kMapObjUnit);
  far.onSetPos = BuildVisual;
  view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
  ASSERT_NE(near.visual, nullptr);
  EXPECT_EQ(far.visual, nullptr);
  EXPECT_EQ(near.updates, 1);
  view->SetViewport(TRect{2800, 1800, 3823, 2567}, nullptr);
  EXPECT_EQ(near.visual, nullptr);
  EXPECT_NE(far.visual, nullptr);
  EXPECT_EQ(near.GetPos().x, 500);  // streaming never moves an object
  // Deleting the visual directly must clear the owner's pointer just as streaming does.
  delete far.visual;
  EXPECT_EQ(far.visual, nullptr);
}

// The unit projects to (1000, 707) and its sprite covers x 992 to 1007 and y 691 to 706. A point
// 30 units to the side misses the pixels but lies within the radius of 40, while one 100 units
// away misses both.
TEST_F(ObjectVisualsTest, PickingByPixelDepthAndUnitRadius) {
  auto body = MakeEntity(MakeImage(16, 16, 1, 1, TRect{0, 0, 15, 15}), TPoint{-8, -16}, 0);
  auto house = MakeEntity(MakeImage(64, 64, 1, 1, TRect{0, 0, 63, 63}), TPoint{-32, -48}, 500);
  TestOwner unit(body.get(), 1000, 1000, kMapObjUnit);
  unit.radius = 40;
  unit.onSetPos = BuildVisual;
  view->SetViewport(TRect{500, 300, 1523, 1067}, nullptr);
  ASSERT_NE(unit.visual, nullptr);
  const TPoint s = MapToScreen(TPoint{1000, 1000});
  // On its pixels, and on the ground beside it within its radius.
  EXPECT_EQ(view->PickObjectAt(TPoint{s.x, s.y - 4}, nullptr, nullptr), &unit);
  const TPoint beside = MapToScreen(TPoint{1030, 1000});
  EXPECT_EQ(view->PickObjectAt(beside, nullptr, nullptr), &unit);
  const TPoint away = MapToScreen(TPoint{1100, 1000});
  EXPECT_EQ(view->PickObjectAt(away, nullptr, nullptr), nullptr);
  // A building whose pixels cover the cursor: the unit wins when it stands
  // lower on the map (larger y), the building otherwise.
  {
    TestOwner building(house.get(), 1010, 990, kMapObjBuilding);
    building.onSetPos = BuildVisual;
    // The viewport does not move here, so the owner is told directly to run its callback and build
    // the visual.
    building.SetPosFromView();
    EXPECT_EQ(view->PickObjectAt(beside, nullptr, nullptr), &unit);
    delete building.visual;
  }
  {
    TestOwner building(house.get(), 1010, 1010, kMapObjBuilding);
    building.onSetPos = BuildVisual;
    building.SetPosFromView();
    EXPECT_EQ(view->PickObjectAt(beside, nullptr, nullptr), &building);
    auto notBuildings = [](CZNVisualOwner* o, void*) { return o->IsUnit(); };
    // The filter removes the building from the candidates before the depth order counts, so the
    // unit behind it is found.
    EXPECT_EQ(view->PickObjectAt(beside, notBuildings, nullptr), &unit);
    delete building.visual;
  }
  delete unit.visual;
}

// The roof's pixels lie 64 to 33 above the anchor, so a point 40 above is covered and one 40 below
// is not. Grid cells are 16 pixels wide and counted from the viewport's corner: x 1000 in a
// viewport starting at 500 is cell 31.
TEST_F(ObjectVisualsTest, HighLayersWithFootprintOcclude) {
  auto roof = MakeEntity(MakeImage(64, 32, 1, 1, TRect{0, 0, 63, 31}), TPoint{-32, -64}, 1000);
  roof->footprint = new ZNGrid16x1(2048, 2048);
  // A second layer so that an item with a nonzero layer exists.
  roof->layers[1] = roof->layers[0];
  roof->layerCount = 2;
  TestOwner building(roof.get(), 1000, 1000, kMapObjBuilding);
  building.onSetPos = BuildVisual;
  view->SetViewport(TRect{500, 300, 1523, 1067}, nullptr);
  ASSERT_NE(building.visual, nullptr);
  const ZNGrid16x1* grid = view->GetOcclusionGrid();
  const TPoint s = MapToScreen(TPoint{1000, 1000});
  const TRect& v = view->GetViewport();
  const uint32_t cx = (s.x - v.left) / 16, cy = (s.y - 40 - v.top) / 16;
  EXPECT_EQ(grid->Get(cx, cy), 1u);
  EXPECT_EQ(grid->Get(cx, (s.y + 40 - v.top) / 16), 0u);
  EXPECT_EQ(roof->maskBuilt, 1);
  // A class that hides units builds no mask.
  auto other = MakeEntity(MakeImage(64, 32, 1, 1, TRect{0, 0, 63, 31}), TPoint{-32, -64}, 1000);
  other->footprint = new ZNGrid16x1(2048, 2048);
  other->layers[1] = other->layers[0];
  other->layerCount = 2;
  TestOwner hider(other.get(), 1500, 1000, kMapObjBuilding);
  hider.hidesUnits = 1;
  hider.onSetPos = BuildVisual;
  view->SetViewport(TRect{600, 300, 1623, 1067}, nullptr);
  // maskBuilt records that the mask was dealt with, not that one exists: here it is 1 while mask
  // stays null.
  EXPECT_EQ(other->maskBuilt, 1);
  EXPECT_EQ(other->mask, nullptr);
  delete building.visual;
  delete hider.visual;
}

// The first two units project to y 657 and 658, which with x 1000 and 1002 falls into cell (31,
// 22) of the viewport, under the roof. One of them stands for the cell; which one is left open.
TEST_F(ObjectVisualsTest, OneUnitPerCellBehindARoofIsRedrawnTranslucently) {
  auto roof = MakeEntity(MakeImage(64, 32, 1, 1, TRect{0, 0, 63, 31}), TPoint{-32, -64}, 1000);
  roof->footprint = new ZNGrid16x1(2048, 2048);
  roof->layers[1] = roof->layers[0];
  roof->layerCount = 2;
  auto body = MakeEntity(MakeImage(16, 16, 1, 1, TRect{0, 0, 15, 15}), TPoint{-8, -16}, 0);
  TestOwner building(roof.get(), 1000, 1000, kMapObjBuilding);
  building.onSetPos = BuildVisual;
  // Two units in one 16-pixel cell under the roof, a third far from it.
  TestOwner first(body.get(), 1000, 930, kMapObjUnit), second(body.get(), 1002, 931, kMapObjUnit);
  TestOwner away(body.get(), 1400, 1300, kMapObjUnit);
  for (TestOwner* o : {&first, &second, &away}) o->onSetPos = BuildVisual;
  view->SetViewport(TRect{500, 300, 1523, 1067}, nullptr);
  view->CreateLayers();
  CZNTranslucentUnits* layer = view->GetTranslucentUnits();
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  CMemoryDC dc(&frame);
  // BeginFrame comes before each Draw so that the list of units is made afresh for the frame.
  layer->BeginFrame();
  layer->Draw(&dc, nullptr);
  ASSERT_EQ(layer->GetUnits().size(), 1u);
  EXPECT_TRUE(layer->GetUnits()[0] == first.visual || layer->GetUnits()[0] == second.visual);
  // A unit placed less than 5000 ms ago is not redrawn.
  static_cast<CZNVisibleObj*>(layer->GetUnits()[0])->placementTime = 0;
  // The other unit of the cell has to be marked as well, or it could take the place of the first.
  static_cast<CZNVisibleObj*>(first.visual == layer->GetUnits()[0] ? second.visual : first.visual)
      ->placementTime = 0;
  layer->BeginFrame();
  layer->Draw(&dc, nullptr);
  EXPECT_TRUE(layer->GetUnits().empty());
  for (TestOwner* o : {&building, &first, &second, &away}) delete o->visual;
}

// A full bar spans twice the radius, here 20 pixels from x - 10, and the given length is the
// coloured part. Length 10 therefore leaves pixel 15 in the black rest.
TEST_F(ObjectVisualsTest, HealthBarsByModeAndLength) {
  auto body = MakeEntity(MakeImage(16, 16, 1, 1, TRect{0, 0, 15, 15}), TPoint{-8, -16}, 0);
  TestOwner unit(body.get(), 1000, 1000, kMapObjUnit);
  unit.radius = 10;
  unit.onSetPos = [](TestOwner* o) {
    auto* v = new CZNVisibleObj(o);
    v->Start();
    v->SetBar(0x03E0, 20, -30);
  };
  view->SetViewport(TRect{500, 300, 1523, 1067}, nullptr);
  view->CreateLayers();
  auto* v = static_cast<CZNVisibleObj*>(unit.visual);
  ASSERT_NE(v, nullptr);
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  auto drawBars = [&] {
    CMemoryDC dc(&frame);
    dc.FillRect(TShortRect{0, 0, 1023, 767}, 0x7FFF);
    // Moves the viewport's corner (500, 300) to the bitmap's (0, 0); pixel positions below
    // subtract the same amounts.
    dc.OffsetOrigin(int16_t(-500), int16_t(-300));
    view->GetHealthBars()->Draw(&dc, nullptr);
  };
  const int32_t y = v->GetY() - 30 - 300, left = v->GetX() - 10 - 500;
  drawBars();
  EXPECT_EQ(frame.GetPixel(left, y), 0x7FFFu);  // mode 0: no bars
  g_healthBarMode = 1;
  drawBars();
  EXPECT_EQ(frame.GetPixel(left, y), 0x03E0u);
  EXPECT_EQ(frame.GetPixel(left + 19, y + 1), 0x03E0u);
  v->SetBar(0x03E0, 10, -30);
  drawBars();
  EXPECT_EQ(frame.GetPixel(left + 15, y), 0u);  // the rest in black
  delete unit.visual;
}

// The selection marker has a black ring one pixel below its coloured one,
// so that a white marker shows on white ground (snow) as on dark, in both
// marker styles.
TEST_F(ObjectVisualsTest, TheSelectionMarkerShowsOnWhiteGround) {
  auto body = MakeEntity(MakeImage(16, 16, 1, 1, TRect{0, 0, 15, 15}), TPoint{-8, -16}, 0);
  TestOwner unit(body.get(), 1000, 1000, kMapObjUnit);
  unit.selectionRadius = 20;
  unit.onSetPos = [](TestOwner* o) {
    auto* v = new CZNVisibleObj(o);
    v->Start();
  };
  view->SetViewport(TRect{500, 300, 1523, 1067}, nullptr);
  auto* v = static_cast<CZNVisibleObj*>(unit.visual);
  ASSERT_NE(v, nullptr);
  v->SetMarkerColour(0x7FFF);
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  for (int32_t style : {0, 1}) {
    SCOPED_TRACE(style);
    v->SetMarkerStyle(style, 0, 0);
    CMemoryDC dc(&frame);
    dc.FillRect(TShortRect{0, 0, 1023, 767}, 0x7FFF);
    dc.OffsetOrigin(int16_t(-500), int16_t(-300));
    v->Draw(&dc, v->GetMarkerItem());
    dc.OffsetOrigin(int16_t(500), int16_t(300));
    // The ground and the marker are both white here, so only the black ring can be counted.
    int32_t black = 0;
    for (int32_t y = 0; y < 768; ++y)
      for (int32_t x = 0; x < 1024; ++x) black += frame.GetPixel(x, y) == 0 ? 1 : 0;
    EXPECT_GT(black, 40) << "a ring of dark pixels around the unit";
    // The lowest point of the ring: white, with the black pixel below it.
    const int32_t cx = v->GetX() - 500;
    int32_t lowest = -1;
    // Scans the column through the unit's centre upwards from the bottom and stops at the first
    // black pixel.
    for (int32_t y = 767; y >= 0 && lowest < 0; --y)
      if (frame.GetPixel(cx, y) == 0) lowest = y;
    EXPECT_GT(lowest, 0);
    if (lowest > 0) {
      EXPECT_EQ(frame.GetPixel(cx, lowest - 1), 0x7FFFu);
      // The selection radius of 20 map units projects to about 14 pixels downwards, (20 * 181) >>
      // 8, so a ring within 20 pixels is at the right size.
      EXPECT_LT(lowest - (v->GetY() - 300), 20) << "near the unit's foot";
    }
  }
  delete unit.visual;
}

// The layer lists the visuals once per frame; visuals that come or go
// between two draws of one frame are listed again (no stale pointer).
TEST_F(ObjectVisualsTest, HealthBarsFollowVisualsThatComeAndGoWithinAFrame) {
  auto body = MakeEntity(MakeImage(16, 16, 1, 1, TRect{0, 0, 15, 15}), TPoint{-8, -16}, 0);
  auto withBar = [](TestOwner* o) {
    auto* v = new CZNVisibleObj(o);
    v->Start();
    v->SetBar(0x03E0, 20, -30);
  };
  view->SetViewport(TRect{500, 300, 1523, 1067}, nullptr);
  view->CreateLayers();
  g_healthBarMode = 1;
  CBitmap frame;
  ASSERT_EQ(frame.Create(1024, 768, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  auto drawBars = [&] {
    CMemoryDC dc(&frame);
    dc.FillRect(TShortRect{0, 0, 1023, 767}, 0x7FFF);
    dc.OffsetOrigin(int16_t(-500), int16_t(-300));
    view->GetHealthBars()->Draw(&dc, nullptr);
  };
  TestOwner first(body.get(), 1000, 1000, kMapObjUnit);
  first.radius = 10;
  first.onSetPos = withBar;
  // The frame begins while no visual exists, so whatever is drawn later has to come from a list
  // made again within the frame.
  view->GetHealthBars()->BeginFrame();
  // The unit was created after the view settled on this rectangle. Moving it by 4 pixels and back
  // streams the unit in and leaves the viewport where the drawing offset expects it.
  view->SetViewport(TRect{504, 300, 1527, 1067}, nullptr);
  view->SetViewport(TRect{500, 300, 1523, 1067}, nullptr);
  ASSERT_NE(first.visual, nullptr);
  drawBars();
  const int32_t y = first.visual->GetY() - 30 - 300, left = first.visual->GetX() - 10 - 500;
  EXPECT_EQ(frame.GetPixel(left, y), 0x03E0u);
  // A second unit streamed in before the next rectangle of the same frame.
  TestOwner second(body.get(), 1400, 1000, kMapObjUnit);
  second.radius = 10;
  // Builds the visual without moving the viewport, so the new visual alone must make the layer
  // list again.
  withBar(&second);
  drawBars();
  EXPECT_EQ(frame.GetPixel(second.visual->GetX() - 10 - 500, y), 0x03E0u);
  // The first one's visual goes: its bar with it.
  delete first.visual;
  drawBars();
  // drawBars fills the frame white first, so white here means that no bar was drawn for the
  // deleted visual.
  EXPECT_EQ(frame.GetPixel(left, y), 0x7FFFu);
  delete second.visual;
}

}  // namespace
