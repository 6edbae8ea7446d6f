/*
 * Tests the path of an area from the placing click through the hand-over to selection, reshaping
 * and deletion in the edit tool, on a headless host. The hand-over is delivered by calling
 * OnMessage directly, so no message loop is needed. It destroys the placing tool, so each test
 * reads what it needs from that tool beforehand.
 */
#include "editor/tools/area_tools.h"

#include <gtest/gtest.h>

#include <memory>

#include "editor/tools/area_fill.h"
#include "editor/tools/area_geometry.h"
#include "editor/tools/areas_branch.h"
#include "editor/tools/tools_test_support.h"
#include "foundation/message_heap.h"
#include "game/map/projection.h"
#include "game/objects/area.h"
#include "gfx/desktop.h"
#include "persist/object_handles.h"
#include "ui/headless_host.h"

namespace {

class AreaToolsTest : public toolstest::ToolsTest {
 protected:
  void SetUp() override {
    RegisterAreaClass();
    ToolsTest::SetUp();
    FillTerrain(1);
    // Place uses this host's desktop as the parent window, so the host must exist before a test
    // creates a tool.
    host = std::make_unique<CUIHeadlessHost>(640, 480);
    InstallAreaTools();
  }
  void TearDown() override {
    // The tool goes first, while the host that owns its parent window still exists. The hooks are
    // one static object that outlives the test, so they are emptied to keep them from reaching the
    // next one.
    DeleteCurrentMapTool();
    GetAreaToolHooks() = AreaToolHooks();
    host.reset();
    ClearAreaList();
    ToolsTest::TearDown();
  }
  void WriteScripts() override {
    ToolsTest::WriteScripts();
    // PlaceAdventureArea asks the script registry for "AdvArea" by name, so without this class a
    // click would place nothing.
    dir.Write("classes/t_advarea.sc.xml", "<class id='AdvArea' parent='Object' cpp_class='CZNAdvArea'/>");
  }
  // y = 1024 projects exactly (1024 * 181 / 256 = 724).
  static TPoint V(int32_t x, int32_t y) { return MapToScreen(TPoint{x, y}); }
  // The returned pointer is valid only until another tool becomes current.
  CZNPlaceAreaToolWnd* Place(bool circular) {
    auto* t = new CZNPlaceAreaToolWnd(circular, host->Desktop());
    SetCurrentMapTool(nullptr, t);
    return t;
  }
  // Delivers the hand-over message the click posted.
  static void HandOver(CZNPlaceAreaToolWnd* t, uint16_t handle) {
    HeapMessage msg;
    msg.id = kPlacedAreaMsg;
    msg.param1 = handle;
    t->OnMessage(&msg);
  }
  std::unique_ptr<CUIHeadlessHost> host;
};

TEST_F(AreaToolsTest, PlacingACircleHandsItToTheEditTool) {
  CZNPlaceAreaToolWnd* place = Place(true);
  const TPoint v = V(1000, 1024);
  place->OnMouseMove(v.x, v.y);
  EXPECT_EQ(place->PointerMapPoint().x, 1000);
  place->OnLeftDown(v.x, v.y);
  // Fetched before the hand-over, after which the placing tool can no longer be asked.
  CZNArea* area = place->LastPlaced();
  ASSERT_NE(area, nullptr);
  ASSERT_TRUE(area->IsCircular());
  EXPECT_EQ(area->Circle().x, 1000);
  EXPECT_EQ(area->Circle().y, 1024);
  EXPECT_EQ(area->Circle().radius, 300);
  EXPECT_EQ(GetAreaList().size(), 1u);
  HandOver(place, static_cast<uint16_t>(area->handle));  // deletes the place tool
  auto* edit = KindOf<CZNEditAreaToolWnd>(GetCurrentMapTool());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit, GetEditAreaTool());
  EXPECT_EQ(edit->State().Selected(), area);
  EXPECT_EQ(edit->State().Handles().size(), 2u) << "move and radius handles";
}

TEST_F(AreaToolsTest, PlacingARectangleGivesTheFourHundredSquare) {
  CZNPlaceAreaToolWnd* place = Place(false);
  const TPoint v = V(1000, 1024);
  // No mouse move comes first, which shows that the press uses its own position. The expected
  // bounds follow from it: 1000 - 199 = 801 and 1000 + 200 = 1200, 1024 - 199 = 825 and 1024 + 200
  // = 1224.
  place->OnLeftDown(v.x, v.y);
  CZNArea* area = place->LastPlaced();
  ASSERT_NE(area, nullptr);
  ASSERT_FALSE(area->IsCircular());
  const TRect r = area->GetBoundingRect();
  EXPECT_EQ(r.left, 801);
  EXPECT_EQ(r.top, 825);
  EXPECT_EQ(r.right, 1200);
  EXPECT_EQ(r.bottom, 1224);
  HandOver(place, static_cast<uint16_t>(area->handle));
  auto* edit = KindOf<CZNEditAreaToolWnd>(GetCurrentMapTool());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->State().Handles().size(), 9u) << "move and eight resize handles";
}

TEST_F(AreaToolsTest, AHandOverOfADeletedAreaSelectsNothing) {
  CZNPlaceAreaToolWnd* place = Place(true);
  const TPoint v = V(1000, 1024);
  place->OnLeftDown(v.x, v.y);
  CZNArea* area = place->LastPlaced();
  ASSERT_NE(area, nullptr);
  // Saved while the area exists, because the message carries the handle and not the pointer. After
  // the delete it resolves to null, so the tool still changes but has nothing to select.
  const uint16_t handle = static_cast<uint16_t>(area->handle);
  RemoveFromAreaList(area);
  area->SetPos(TPoint{-1, -1}, true, true);
  delete area;
  HandOver(place, handle);
  auto* edit = KindOf<CZNEditAreaToolWnd>(GetCurrentMapTool());
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->State().Selected(), nullptr);
}

TEST_F(AreaToolsTest, TheEditToolDeletesItsSelectedArea) {
  CZNPlaceAreaToolWnd* place = Place(true);
  // 2048 is a multiple of 256 as well, so it projects without rounding: 2048 * 181 / 256 = 1448.
  const TPoint v = V(2000, 2048);
  place->OnLeftDown(v.x, v.y);
  const uint16_t handle = static_cast<uint16_t>(place->LastPlaced()->handle);
  HandOver(place, handle);
  CZNEditAreaToolWnd* edit = GetEditAreaTool();
  ASSERT_NE(edit, nullptr);
  AreaToolHooks& hooks = GetAreaToolHooks();
  ASSERT_NE(hooks.editToolCurrent, nullptr);
  EXPECT_TRUE(hooks.editToolCurrent());
  // Takes the route of the panel's delete button; the direct call further down then finds no
  // selection and answers false.
  hooks.deleteSelectedArea();
  EXPECT_EQ(GetObjectByHandle(handle), nullptr);
  EXPECT_TRUE(GetAreaList().empty());
  EXPECT_FALSE(edit->DeleteSelectedArea()) << "nothing selected any more";
}

TEST_F(AreaToolsTest, ThePanelsHooksMakeTheEditToolCurrentWithTheArea) {
  CZNPlaceAreaToolWnd* place = Place(false);
  const TPoint v = V(1500, 1536);
  place->OnLeftDown(v.x, v.y);
  CZNArea* area = place->LastPlaced();
  ASSERT_NE(area, nullptr);
  // No edit tool has been built at this point, so the hooks must cope with a null one and then
  // create it.
  DeleteCurrentMapTool();
  AreaToolHooks& hooks = GetAreaToolHooks();
  EXPECT_FALSE(hooks.editToolCurrent());
  hooks.activateEditTool();
  ASSERT_TRUE(hooks.editToolCurrent());
  hooks.selectInEditTool(area);
  EXPECT_EQ(GetEditAreaTool()->State().Selected(), area);
  // A reshape from the panel rebuilds the handles around the new shape.
  TRect r;
  r.Set(1000, 1000, 1100, 1100);
  area->SetRect(r);
  hooks.areaReshaped(area);
  // The move handle is the first in the list and sits at the middle of the new rectangle, 1000 +
  // 100 / 2 = 1050 on both axes.
  const AreaHandle& move = GetEditAreaTool()->State().Handles().front();
  EXPECT_EQ(move.mapX, 1050);
  EXPECT_EQ(move.mapY, 1050);
}

}  // namespace
