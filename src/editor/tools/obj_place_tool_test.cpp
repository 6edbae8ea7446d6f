/*
 * Drives the placement tool through its mouse handlers on a headless desktop and checks what ends
 * up on the map. Map points are turned into view points and fed in as moves, presses, drags and
 * releases; the results are read back from the map's slot lists, the grid previews and the tool's
 * static settings. Previews are real map objects, so tests that count placed objects sort them out
 * with IsPlacementPreview. The current tool is global state and is deleted before the desktop it
 * was built on.
 */
#include "editor/tools/obj_place_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "editor/tools/object_feedback.h"
#include "editor/tools/tools_test_support.h"
#include "game/map/projection.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "editor/tree_browser.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"

namespace {

class PlaceToolTest : public toolstest::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    FillTerrain(1);
    host = std::make_unique<CUIHeadlessHost>(640, 480);
    // These statics outlive a tool and some tests leave them changed (the town test ends with
    // player 2), so they are set again before each test.
    CZNObjPlaceTool::s_placementPlayer = 0;
    CZNObjPlaceTool::s_gapX = 10;
    CZNObjPlaceTool::s_gapY = 10;
  }
  void TearDown() override {
    DeleteCurrentMapTool();
    host.reset();
    ToolsTest::TearDown();
  }
  CZNObjPlaceTool* Tool(const char* cls) {
    auto* tool = new CZNObjPlaceTool(Class(cls), host->Desktop());
    SetCurrentMapTool(nullptr, tool);
    return tool;
  }
  // The view point over a map point (no view: screen space).
  static TPoint V(int32_t x, int32_t y) { return MapToScreen(TPoint{x, y}); }
  // The move comes first so that the preview already stands at the point when the button goes down
  // and up there.
  void Click(CZNObjPlaceTool* t, int32_t x, int32_t y) {
    const TPoint v = V(x, y);
    t->OnMouseMove(v.x, v.y);
    t->OnLeftDown(v.x, v.y);
    t->OnLeftUp(v.x, v.y);
  }
  // The button stays down: the grid still consists of previews when this returns, and a test that
  // wants units placed calls OnLeftUp itself.
  void Drag(CZNObjPlaceTool* t, TPoint from, TPoint to) {
    const TPoint a = V(from.x, from.y), b = V(to.x, to.y);
    t->OnLeftDown(a.x, a.y);
    t->OnLeftDrag(b.x, b.y);
  }
  // Map objects of a class, in slot order.
  std::vector<CZNMapObj*> OnMap(const char* cls) {
    std::vector<CZNMapObj*> out;
    // A slot heads a linked list of objects, and the lists hold previews as well as placed
    // objects.
    for (uint32_t i = 0; i < map->slotRows * 128; ++i)
      for (MapSlotObj* s = map->slots[i].first; s; s = s->next)
        if (auto* o = dynamic_cast<CZNMapObj*>(s); o && o->GetScriptClass() == Class(cls)) out.push_back(o);
    return out;
  }
  std::unique_ptr<CUIHeadlessHost> host;
};

TEST_F(PlaceToolTest, AClickPlacesOneUnitAndANewPreviewFollows) {
  CZNObjPlaceTool* t = Tool("Soldier");
  Click(t, 1000, 1000);
  std::vector<CZNMapObj*> units = OnMap("Soldier");
  ASSERT_EQ(units.size(), 2u) << "the placed unit and the next preview";
  // Slot order does not tell which of the two is the preview, so the test asks just that they are
  // not both previews.
  EXPECT_FALSE(IsPlacementPreview(units[0]) && IsPlacementPreview(units[1]));
  EXPECT_NE(t->GetCurrentPreview(), nullptr);
}

TEST_F(PlaceToolTest, UnitGridsFollowTheDragAndStayBounded) {
  // A soldier's step is the gap plus 32, so gap 10 gives 42 and a drag of 100 gives 100 / 42 + 1 =
  // 3 columns, or 3 x 3 = 9 units when both axes move. Gap -32 gives step 0, raised to 1; the 101
  // columns are then cut to 32. The drag of 3990 would give 96 a side, also cut to 32.
  struct Case {
    TPoint from, to;
    int32_t gap;
    size_t count;
    int32_t stepX;
  } cases[] = {
      {{1000, 1000}, {1100, 1000}, 10, 3, 42},     // 100 / 42 + 1 columns
      {{1000, 1000}, {900, 1000}, 10, 3, -42},     // leftwards
      {{1000, 1000}, {1100, 1100}, 10, 9, 42},
      {{1000, 1000}, {1100, 1000}, -32, 32, 1},    // a step below 1 is 1
      {{10, 10}, {4000, 4000}, 10, 1024, 42},      // a map-wide drag: 32 x 32
  };
  for (const Case& c : cases) {
    CZNObjPlaceTool::s_gapX = CZNObjPlaceTool::s_gapY = c.gap;
    CZNObjPlaceTool* t = Tool("Soldier");
    Drag(t, c.from, c.to);
    const std::vector<CZNMapObj*>& grid = t->GridPreviews();
    ASSERT_EQ(grid.size(), c.count) << c.to.x << " gap " << c.gap;
    EXPECT_EQ(grid[0]->x, c.from.x);
    // The step is checked for one-row grids alone, where the second unit must be the next column.
    if (grid.size() > 1 && c.from.y == c.to.y) {
      EXPECT_EQ(grid[1]->x - grid[0]->x, c.stepX);
    }
  }
}

TEST_F(PlaceToolTest, AcceptedGridUnitsStayAtTheRelease) {
  // With step 42 the columns stand at 1000, 1042 and 1084; the refused one must vanish at the
  // release without taking its neighbours along.
  map->pass.SetAt(1042, 1000, 1);  // the middle column stands on a blocked cell
  CZNObjPlaceTool* t = Tool("Soldier");
  Drag(t, {1000, 1000}, {1100, 1000});
  const TPoint end = V(1100, 1000);
  t->OnLeftUp(end.x, end.y);
  std::set<int32_t> xs;
  for (CZNMapObj* o : OnMap("Soldier"))
    if (!IsPlacementPreview(o)) xs.insert(o->x);
  EXPECT_EQ(xs, (std::set<int32_t>{1000, 1084}));
}

TEST_F(PlaceToolTest, ShipyardsKeepAwayFromTheMapEdges) {
  CZNObjPlaceTool* t = Tool("Shipyard");
  // A town in reach of every spot, so only the edge rule decides.
  Found("GaulTownHall", 1300, 2000, 0);
  Found("GaulTownHall", 2000, 2800, 0);
  // The cases sit on both sides of the limit: 1023 and 1024 at the low x edge, 3071 and 3072 at
  // the high y edge. The accepted spots are 276 and 271 units from their halls, against a town
  // reach of 500.
  struct Case {
    int32_t x, y, ok;
  } cases[] = {{1023, 2000, 0}, {1024, 2000, 1}, {2000, 3072, 0}, {2000, 3071, 1}};
  for (const Case& c : cases) {
    CZNMapObj* o = t->Feedback().CreatePreview(TPoint{c.x, c.y}, Class("Shipyard"), 0);
    EXPECT_EQ(t->CheckPlacement(o), c.ok) << c.x << "," << c.y;
    t->Feedback().RemovePreview(o, 1);
  }
}

TEST_F(PlaceToolTest, AHouseByAnotherPlayersTownJoinsItAndSwitchesThePlayer) {
  CZNBuilding* hall = Found("GaulTownHall", 2000, 2000, 2);
  // Read before the click, because the house raises the limit of the very settlement it joins.
  const int32_t maxpop = hall->GetSettlement()->maxpop;
  CZNObjPlaceTool* t = Tool("GaulHouse");
  Click(t, 2300, 2000);
  std::vector<CZNMapObj*> houses;
  for (CZNMapObj* o : OnMap("GaulHouse"))
    if (!IsPlacementPreview(o)) houses.push_back(o);
  ASSERT_EQ(houses.size(), 1u);
  auto* house = KindOf<CZNBuilding>(houses[0]);
  EXPECT_EQ(house->GetSettlement(), hall->GetSettlement());
  EXPECT_EQ(house->GetPlayerNumber(), 2);
  EXPECT_EQ(hall->GetSettlement()->maxpop, maxpop + 5);
  EXPECT_EQ(CZNObjPlaceTool::s_placementPlayer, 2) << "later objects are player 2's too";
  // A hall founds a settlement of its own.
  CZNObjPlaceTool* halls = Tool("GaulTownHall");
  // This spot is 1500 units from the first hall on both axes, so the rule that keeps central
  // buildings apart does not refuse it.
  Click(halls, 3500, 3500);
  int32_t settled = 0;
  for (CZNMapObj* o : OnMap("GaulTownHall"))
    if (auto* b = KindOf<CZNBuilding>(o); b && !IsPlacementPreview(o) && b->GetSettlement()) ++settled;
  EXPECT_EQ(settled, 2);
}

TEST_F(PlaceToolTest, CaveSidesPairUpAcrossCaveToolsAndGoAlone) {
  CZNObjPlaceTool* t = Tool("Cave");
  Click(t, 1000, 1000);
  ASSERT_NE(t->GetPendingCaveSide(), nullptr);
  t->UpdateStatusText();
  EXPECT_EQ(GetToolStatusText(), "Place the other side of the cave");
  CZNMapObj* first = t->GetPendingCaveSide();
  // Another cave tool takes the pending side over.
  CZNObjPlaceTool* next = Tool("Cave");
  EXPECT_EQ(next->GetPendingCaveSide(), first);
  // The second side completes the pair even though the first was placed with an earlier tool;
  // nothing is pending afterwards.
  Click(next, 3000, 3000);
  EXPECT_EQ(next->GetPendingCaveSide(), nullptr);
  std::vector<CZNTeleport*> sides;
  for (CZNMapObj* o : OnMap("Cave"))
    if (!IsPlacementPreview(o)) sides.push_back(KindOf<CZNTeleport>(o));
  ASSERT_EQ(sides.size(), 2u);
  EXPECT_EQ(sides[0]->GetDestination(), sides[1]->handle);
  EXPECT_EQ(sides[1]->GetDestination(), sides[0]->handle);
  EXPECT_NE(sides[0]->GetSettlement(), sides[1]->GetSettlement());
  // A single side goes with a tool of another kind.
  CZNObjPlaceTool* third = Tool("Cave");
  Click(third, 2000, 1000);
  ASSERT_NE(third->GetPendingCaveSide(), nullptr);
  // Changing to a tool that places no caves removes the unpaired side, so the count below finds
  // just the linked pair.
  Tool("Soldier");
  size_t placed = 0;
  for (CZNMapObj* o : OnMap("Cave")) placed += !IsPlacementPreview(o);
  EXPECT_EQ(placed, 2u);
}

TEST_F(PlaceToolTest, TakingPreviewsOffLeavesOnlyPlacedObjects) {
  CZNObjPlaceTool* t = Tool("Soldier");
  Click(t, 1000, 1000);
  // One soldier is already placed; this adds three grid previews (100 / 42 + 1), which must leave
  // the map and come back.
  Drag(t, {1500, 1500}, {1600, 1500});
  t->TakeOffPreviews();
  for (CZNMapObj* o : OnMap("Soldier")) EXPECT_FALSE(IsPlacementPreview(o));
  EXPECT_EQ(OnMap("Soldier").size(), 1u);
  t->PutBackPreviews();
  EXPECT_EQ(t->GridPreviews().size(), 3u);
  EXPECT_NE(t->GetCurrentPreview(), nullptr) << "a hidden preview comes back hidden";
}

TEST_F(PlaceToolTest, ThePanelsFieldsGiveTheGapsAndShowThemBack) {
  CUIBrowseablePanel panel(host->Desktop(), nullptr, 0, 0);
  const TShortRect r{0, 0, 59, 17};
  auto* gx = new CUITextW(&panel, &r, kUiVisible, 0x6662, 16);
  auto* gy = new CUITextW(&panel, &r, kUiVisible, 0x6663, 16);
  char16_t bufferX[16] = {}, bufferY[16] = {};
  gx->SetBuffer(bufferX, 16, nullptr, nullptr, 0);
  gy->SetBuffer(bufferY, 16, nullptr, nullptr, 0);
  // Built by hand because Tool() passes no panel, and the fields are filled from the settings at
  // activation.
  auto* tool = new CZNObjPlaceTool(Class("Soldier"), host->Desktop());
  SetCurrentMapTool(&panel, tool);
  EXPECT_EQ(gx->GetTextUtf8(), "10") << "shown at activation";
  gx->SetText("40", false);
  gy->SetText("-7", false);
  tool->ReadSettings(&panel);
  EXPECT_EQ(CZNObjPlaceTool::s_gapX, 40);
  EXPECT_EQ(CZNObjPlaceTool::s_gapY, -7);
  Drag(tool, {1000, 1000}, {1100, 1000});
  ASSERT_EQ(tool->GridPreviews().size(), 2u);
  EXPECT_EQ(tool->GridPreviews()[1]->x - tool->GridPreviews()[0]->x, 72);  // 40 + 2 x 16
  // Deleted here, before the panel and the text buffers go out of scope; TearDown would come too
  // late for them.
  DeleteCurrentMapTool();
}

}  // namespace
