/*
 * Drives AreaEditState as the tool window would, with moves, presses, drags and releases in view
 * coordinates, and checks the areas, the handles and the selection that result. Each test places
 * areas on a test map and rebuilds the area list, because picking searches that list and not the
 * map. Map points go through MapToScreen on the way in and are converted back inside the state;
 * that round trip can shift y slightly, so many y checks allow a small tolerance.
 */
#include "editor/tools/area_geometry.h"

#include <gtest/gtest.h>

#include "editor/tools/tool_map_test_support.h"
#include "game/map/projection.h"

namespace {

using toolstest::ToolMapTest;

// The large fixed viewport keeps BuildHandles from clamping the points used here. marked is
// declared before state because the redraw target held by state writes to it.
class AreaEdit : public ToolMapTest {
 protected:
  void SetUp() override {
    ToolMapTest::SetUp();
    TRect view;
    view.Set(0, 0, 4095, 4095);
    state.SetViewport(view);
  }
  // The view point of a map point.
  static TPoint S(int32_t x, int32_t y) { return MapToScreen(TPoint{x, y}); }
  TRect Box(const CZNArea* a) const { return a->GetBoundingRect(); }
  std::vector<TRect> marked;
  AreaEditState state{[this](const TRect& r) { marked.push_back(r); }};
};

// In the first case left becomes 1600, past the right side at 1400, so handle 1 turns into 2 and
// the sides swap to 1400 and 1600. In the second case top passes bottom as well, and 1 goes
// through 2 to 3.
TEST_F(AreaEdit, RectangleHandlesSwapWhenDraggedPastTheOppositeEdge) {
  struct Case {
    const char* name;
    int32_t handle;       // 1..8
    TPoint to;            // map point dragged to
    int32_t handleAfter;
    TRect after;
  };
  // The rectangle (1000, 1000)-(1400, 1200); handles 1 to 8 are its
  // corners clockwise from the top left, then the edge middles.
  const Case cases[] = {
      {"top left past the right edge", 1, {1600, 1100}, 2, {1400, 1100, 1600, 1200}},
      {"top left past both edges", 1, {1600, 1400}, 3, {1400, 1200, 1600, 1400}},
      {"top edge below the bottom", 5, {1200, 1300}, 7, {1000, 1200, 1400, 1300}},
      {"right edge past the left", 6, {900, 1100}, 8, {900, 1000, 1000, 1200}},
      {"bottom right inside", 3, {1300, 1150}, 3, {1000, 1000, 1300, 1150}},
  };
  for (const Case& c : cases) {
    CZNArea* a = Rect(1000, 1000, 1400, 1200);
    RebuildAreaList();
    state.SelectArea(a);
    // Handle 0 is the move handle, so the numbers 1 to 8 index the list directly.
    const AreaHandle h = state.Handles()[c.handle];
    state.OnLeftDown(TPoint{h.x, h.y});
    ASSERT_TRUE(state.IsResizing()) << c.name;
    ASSERT_EQ(state.ResizeHandle(), c.handle) << c.name;
    state.OnLeftDrag(S(c.to.x, c.to.y));
    EXPECT_EQ(state.ResizeHandle(), c.handleAfter) << c.name;
    const TRect b = Box(a);
    EXPECT_LE(b.left, b.right) << c.name;
    EXPECT_LE(b.top, b.bottom) << c.name;
    // Screen to map rounds to the 181/256 grid: allow a unit of slack in y.
    EXPECT_EQ(b.left, c.after.left) << c.name;
    EXPECT_EQ(b.right, c.after.right) << c.name;
    EXPECT_NEAR(b.top, c.after.top, 2) << c.name;
    EXPECT_NEAR(b.bottom, c.after.bottom, 2) << c.name;
    state.OnLeftUp(S(c.to.x, c.to.y));
    // The state still has the area selected, so it must let go before the delete.
    state.Forget(a);
    delete a;
  }
}

// The limits apply on release and not during the drag, so a shape can be pulled through a small
// size. The right edge ends at 2000 + 32 - 1 = 2031, as both sides are inclusive.
TEST_F(AreaEdit, ReleaseEnforcesMinimumSizes) {
  CZNArea* ring = Circle(1000, 1000, 200);
  CZNArea* box = Rect(2000, 2000, 2300, 2300);
  RebuildAreaList();
  // A circle dragged down to radius 5 comes back as 16.
  state.SelectArea(ring);
  const AreaHandle radius = state.Handles()[1];
  ASSERT_EQ(radius.kind, 2);
  state.OnLeftDown(TPoint{radius.x, radius.y});
  ASSERT_TRUE(state.IsResizing());
  state.OnLeftDrag(S(1005, 1000));
  EXPECT_EQ(ring->Circle().radius, 5) << "below the minimum while dragging";
  state.OnLeftUp(S(1005, 1000));
  EXPECT_EQ(ring->Circle().radius, 16);
  // A rectangle 11 wide becomes 32 wide from its left edge.
  state.SelectArea(box);
  const AreaHandle right = state.Handles()[6];
  state.OnLeftDown(TPoint{right.x, right.y});
  state.OnLeftDrag(S(2010, 2150));
  EXPECT_EQ(Box(box).right, 2010);
  state.OnLeftUp(S(2010, 2150));
  EXPECT_EQ(Box(box).left, 2000);
  EXPECT_EQ(Box(box).right, 2031);
  EXPECT_EQ(Box(box).bottom, 2300);
}

// Each press selects the hovered area and hovers the next one under the point; the following move
// keeps that one because it is not the selected area. Three areas therefore come round again on
// the fourth press.
TEST_F(AreaEdit, RepeatedClicksCycleThroughOverlappingAreas) {
  CZNArea* a = Circle(1000, 1000, 300);
  CZNArea* b = Circle(1100, 1000, 300);
  CZNArea* c = Rect(900, 900, 1300, 1300);
  RebuildAreaList();
  ASSERT_EQ(GetAreaList().size(), 3u);
  const TPoint p = S(1050, 1150);  // inside all three, away from every handle
  std::vector<CZNArea*> picked, heard;
  state.SetSelectionListener([&](CZNArea* area) { heard.push_back(area); });
  for (int i = 0; i < 6; ++i) {
    state.OnMouseMove(p);
    state.OnLeftDown(p);
    picked.push_back(state.Selected());
    state.OnLeftUp(p);
  }
  // The list follows the map's cells and not the order of creation, so the first pick is compared
  // with the list.
  EXPECT_EQ(picked[0], GetAreaList()[0]);
  EXPECT_NE(picked[0], picked[1]);
  EXPECT_NE(picked[1], picked[2]);
  EXPECT_NE(picked[0], picked[2]);
  EXPECT_EQ(picked[3], picked[0]) << "the cycle wraps";
  EXPECT_EQ(heard, picked) << "each new selection is told";
  for (CZNArea* x : {a, b, c}) EXPECT_NE(std::find(picked.begin(), picked.end(), x), picked.end());
}

// An offset of (3, 4) is 5 pixels away, within the reach of 8. The drag puts the centre on the
// pointer: from 1200 to 2000 is a shift of 800.
TEST_F(AreaEdit, APressNearAHandleStartsADragAndKeepsTheSelection) {
  CZNArea* big = Rect(1000, 1000, 1400, 1400);
  Circle(1200, 1200, 300);  // covers the centre too
  RebuildAreaList();
  state.OnMouseMove(S(1200, 1200));
  state.SelectArea(big);
  const AreaHandle move = state.Handles()[0];
  ASSERT_EQ(move.kind, 1);
  EXPECT_EQ(state.PickArea(TPoint{move.x + 3, move.y + 4}), nullptr) << "within reach of a handle picks nothing";
  state.OnMouseMove(TPoint{move.x + 3, move.y + 4});
  EXPECT_EQ(state.Handles()[0].colour, kAreaHandleHotColour);
  state.OnLeftDown(TPoint{move.x + 3, move.y + 4});
  EXPECT_EQ(state.Selected(), big);
  EXPECT_TRUE(state.IsMoving());
  state.OnLeftDrag(S(2000, 2000));
  EXPECT_EQ(Box(big).left, 1800);
  EXPECT_EQ(Box(big).right, 2200);
  EXPECT_NEAR(Box(big).top, 1800, 2);
  EXPECT_EQ(Box(big).bottom - Box(big).top, 400);
}

// The point (2050, 2040) is about 64 units from the centre, under the quarter radius of 100, so
// the handle keeps its eastern place at 2000 + 400.
TEST_F(AreaEdit, RadiusHandleFollowsThePointerButNotNearTheCentre) {
  CZNArea* ring = Circle(2000, 2000, 400);
  RebuildAreaList();
  state.SelectArea(ring);
  state.OnMouseMove(S(2300, 2000));  // east, beyond a quarter radius
  AreaHandle h = state.Handles()[1];
  EXPECT_EQ(h.mapX, 2400);
  EXPECT_EQ(h.mapY, 2000);
  state.OnMouseMove(S(2050, 2040));  // within a quarter radius (100)
  EXPECT_EQ(state.Handles()[1].mapX, 2400) << "the handle stays";
  EXPECT_EQ(state.Handles()[1].mapY, 2000);
  state.OnMouseMove(S(2000, 2600));  // straight south
  h = state.Handles()[1];
  EXPECT_NEAR(h.mapX, 2000, 1);
  EXPECT_NEAR(h.mapY, 2400, 1);
}

TEST_F(AreaEdit, ClickOnEmptyGroundDropsTheSelection) {
  CZNArea* ring = Circle(1000, 1000, 100);
  RebuildAreaList();
  state.SelectArea(ring);
  // Drops the marks made by SelectArea, so that only those of the move and the press count.
  marked.clear();
  state.OnMouseMove(S(3000, 3000));
  state.OnLeftDown(S(3000, 3000));
  EXPECT_EQ(state.Selected(), nullptr);
  EXPECT_TRUE(state.Handles().empty());
  EXPECT_FALSE(marked.empty()) << "the old selection is redrawn";
}

// The ring is the only area under the pointer, so after the press it is both selected and hovered,
// and taking it has to clear both. The caller then deletes it.
TEST_F(AreaEdit, TakingTheSelectedAreaLeavesNoReference) {
  CZNArea* ring = Circle(1000, 1000, 100);
  CZNArea* other = Circle(3000, 3000, 100);
  RebuildAreaList();
  state.OnMouseMove(S(1000, 1000));
  state.OnLeftDown(S(1000, 1050));
  ASSERT_EQ(state.Selected(), ring);
  EXPECT_EQ(state.TakeSelectedArea(), ring);
  EXPECT_EQ(state.Selected(), nullptr);
  EXPECT_EQ(state.Hovered(), nullptr);
  EXPECT_EQ(GetAreaList(), std::vector<CZNArea*>{other});
  EXPECT_EQ(state.TakeSelectedArea(), nullptr) << "nothing selected";
  delete ring;
}

// Forget clears only the state's own pointers; the list loses the ring through its deletion.
TEST_F(AreaEdit, AnAreaDeletedElsewhereLeavesTheList) {
  CZNArea* ring = Circle(1000, 1000, 100);
  CZNArea* other = Circle(3000, 3000, 100);
  RebuildAreaList();
  state.OnMouseMove(S(1000, 1000));
  ASSERT_EQ(state.Hovered(), ring);
  state.Forget(ring);
  delete ring;  // as a script or another panel would
  EXPECT_EQ(GetAreaList(), std::vector<CZNArea*>{other});
  EXPECT_EQ(state.PickArea(S(1000, 1000)), nullptr);
  CZNArea* fresh = Circle(1000, 1000, 100);  // may take the freed handle
  EXPECT_EQ(GetAreaList(), std::vector<CZNArea*>{other}) << "a new area joins only when the list is rebuilt";
  RebuildAreaList();
  EXPECT_EQ(GetAreaList().size(), 2u);
  (void)fresh;
}

// The ring is selected and the box hovered, so each is found at its own point; a point inside
// neither gives null.
TEST_F(AreaEdit, RightClickOpensTheSelectedOrHoveredArea) {
  CZNArea* ring = Circle(1000, 1000, 100);
  CZNArea* box = Rect(2000, 2000, 2200, 2200);
  RebuildAreaList();
  state.SelectArea(ring);
  state.OnMouseMove(S(2100, 2100));
  EXPECT_EQ(state.AreaForRightClick(S(1000, 1020)), ring);
  EXPECT_EQ(state.AreaForRightClick(S(2100, 2100)), box);
  EXPECT_EQ(state.AreaForRightClick(S(3000, 3000)), nullptr);
}

}  // namespace
