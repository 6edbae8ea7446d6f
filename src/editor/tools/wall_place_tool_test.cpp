/*
 * Exercises the wall tool without a real window: each test steers it by pointer moves, button
 * releases and key notifications, then reads back its previews, anchor and settlement. The fixture
 * overwrites the entity points of a few script classes with round numbers, so that expected
 * positions can be worked out by hand. Tests think in map coordinates, and the helpers project
 * these to the screen points the tool takes.
 */
#include "editor/tools/wall_place_tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/tools/object_feedback.h"
#include "editor/tools/tools_test_support.h"
#include "game/map/projection.h"
#include "game/view/entity.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"

namespace {

// Resetting the count first drops the points the class came with. The order of the list matters,
// because the first two points of kind 7 become ends A and B.
void SetPoints(CZNEntity* e, std::initializer_list<TZNEntityPoint> points) {
  e->pointCount = 0;
  for (const TZNEntityPoint& p : points) e->points[e->pointCount++] = p;
}

class WallToolTest : public toolstest::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    FillTerrain(1);
    host = std::make_unique<CUIHeadlessHost>(640, 480);
    // Walls 200 long east-west, gates 120; tower 01 marks north, 02 south.
    SetPoints(Class("GWall1")->GetEntity(), {{-100, 0, 7}, {100, 0, 7}, {0, -20, 8}});
    // With ends at -60 and 60 the gate's far end lies 120 from the tower it starts at, against 200
    // for a wall.
    SetPoints(Class("GGate1")->GetEntity(), {{-60, 0, 7}, {60, 0, 7}, {0, 0, 8}});
    SetPoints(Class("GTower01")->GetEntity(), {{0, -30, 8}});
    SetPoints(Class("GTower02")->GetEntity(), {{0, 30, 8}});
    // The same wall as GWall1 with its outer side south.
    SetPoints(Class("GWall2")->GetEntity(), {{-100, 0, 7}, {100, 0, 7}, {0, 20, 8}});
  }
  void TearDown() override {
    // The tool is a window on the host's desktop, so it has to go before the host does.
    DeleteCurrentMapTool();
    host.reset();
    ToolsTest::TearDown();
  }
  // The new tool is handed to the current-tool slot, which TearDown empties, so tests don't delete
  // it themselves.
  CZNWallPlaceTool* Tool(const char* set = "Wooden palisade") {
    auto* t = new CZNWallPlaceTool(set, host->Desktop());
    SetCurrentMapTool(nullptr, t);
    return t;
  }
  static TPoint V(int32_t x, int32_t y) { return MapToScreen(TPoint{x, y}); }
  void Move(CZNWallPlaceTool* t, int32_t x, int32_t y) {
    const TPoint v = V(x, y);
    t->OnMouseMove(v.x, v.y);
  }
  // The move comes first because it makes the tool choose its previews for this point; the release
  // then builds them.
  void Click(CZNWallPlaceTool* t, int32_t x, int32_t y) {
    Move(t, x, y);
    const TPoint v = V(x, y);
    t->OnLeftUp(v.x, v.y);
  }
  std::unique_ptr<CUIHeadlessHost> host;
};

TEST_F(WallToolTest, TheSetsClassesAndTowerChoices) {
  CZNWallPlaceTool* t = Tool();
  ASSERT_EQ(t->Towers().size(), 2u);
  EXPECT_EQ(t->Towers()[0], Class("GTower01"));
  ASSERT_EQ(t->Walls().size(), 2u);
  EXPECT_EQ(t->Walls()[0].a.x, -100);
  EXPECT_EQ(t->Walls()[0].b.x, 100);
  EXPECT_EQ(t->Walls()[0].mark.y, -20);
  ASSERT_EQ(t->Gates().size(), 1u);
  EXPECT_EQ(t->TowerChoices(), (std::vector<std::string>{"Auto", "Tower Gaul 01", "Tower Gaul 02"}));
  // A different wall set brings its own tower list, still led by "Auto".
  EXPECT_EQ(Tool("Stone wall")->TowerChoices(), (std::vector<std::string>{"Auto", "Tower Roman 02"}));
}

// The hall stands at y 1500 and the wall at y 2000. Tower 01's mark falls at 1970 and tower 02's
// at 2030, so 01 is the one nearer the town.
TEST_F(WallToolTest, AutoTakesTheTowerWhoseMarkIsNearerTheTown) {
  Found("GaulTownHall", 2000, 1500, 0);  // north of the wall
  CZNWallPlaceTool* t = Tool();
  Move(t, 2000, 2000);
  Move(t, 2001, 2000);
  ASSERT_NE(t->GetTowerPreview(), nullptr);
  EXPECT_EQ(t->GetTowerPreview()->GetScriptClass(), Class("GTower01"));
  // Index 0 is "Auto", so 2 means the second tower class. The preview must change at once, with no
  // pointer move in between.
  t->ChooseTower(2);
  EXPECT_EQ(t->GetTowerPreview()->GetScriptClass(), Class("GTower02"));
}

TEST_F(WallToolTest, ClicksBuildSegmentsAndTowersFromTheAnchor) {
  CZNBuilding* hall = Found("GaulTownHall", 2000, 1500, 0);
  CZNWallPlaceTool* t = Tool();
  Move(t, 2000, 2000);
  Click(t, 2000, 2000);
  ASSERT_TRUE(t->IsAnchored());
  EXPECT_EQ(t->GetWallSettlement(), hall->GetSettlement());
  // Pointing east offers a wall whose far end lies 200 east.
  Move(t, 2210, 2000);
  ASSERT_NE(t->GetSegmentPreview(), nullptr);
  EXPECT_EQ(t->GetSegmentPreview()->GetScriptClass(), Class("GWall1"));
  // The segment's centre is the anchor plus half a wall, 2000 + 100, and the tower stands at its
  // far end, 2000 + 200.
  EXPECT_EQ(t->GetSegmentPreview()->x, 2100);
  ASSERT_NE(t->GetTowerPreview(), nullptr);
  EXPECT_EQ(t->GetTowerPreview()->x, 2200);
  // Ctrl offers a gate at once, and walls again on release.
  t->OnNotify(0x201, 17, 0);
  ASSERT_NE(t->GetSegmentPreview(), nullptr);
  EXPECT_EQ(t->GetSegmentPreview()->GetScriptClass(), Class("GGate1"));
  // No move came with the key, so the gate is chosen for the last pointer position; its far end is
  // 2000 + 120.
  EXPECT_EQ(t->GetTowerPreview()->x, 2120);
  t->OnNotify(0x202, 17, 0);
  EXPECT_EQ(t->GetSegmentPreview()->GetScriptClass(), Class("GWall1"));
  // Kept from before the click, because the same object must turn from preview into a building of
  // the hall's settlement.
  CZNMapObj* wall = t->GetSegmentPreview();
  Click(t, 2210, 2000);
  EXPECT_EQ(t->GetAnchor().x, 2200);
  EXPECT_FALSE(IsPlacementPreview(wall));
  EXPECT_EQ(KindOf<CZNBuilding>(wall)->GetSettlement(), hall->GetSettlement());
  // Westwards again: the wall that stands there is not offered twice, its
  // end tower is (the existing one, snapped).
  Move(t, 1990, 2000);
  // The anchor is now at 2200, so a wall back to 2000 would be centred on 2100, where one already
  // stands.
  EXPECT_EQ(t->GetSegmentPreview(), nullptr);
  ASSERT_NE(t->GetSnappedTower(), nullptr);
  EXPECT_EQ(t->GetSnappedTower()->x, 2000);
  // The right button ends the wall.
  const TPoint v = V(1990, 2000);
  t->OnRightUp(v.x, v.y);
  EXPECT_FALSE(t->IsAnchored());
}

TEST_F(WallToolTest, EquallyNearSegmentsGoByTheirMarkAndShiftTurnsThem) {
  Found("GaulTownHall", 2000, 1500, 0);  // north of the wall
  CZNWallPlaceTool* t = Tool();
  Move(t, 2000, 2000);
  Click(t, 2000, 2000);
  ASSERT_TRUE(t->IsAnchored());
  // Both walls end exactly under the pointer, so distance can't decide. Their marks do: y 1980 for
  // GWall1 and 2020 for GWall2, with the town to the north.
  Move(t, 2200, 2000);
  ASSERT_NE(t->GetSegmentPreview(), nullptr);
  EXPECT_EQ(t->GetSegmentPreview()->GetScriptClass(), Class("GWall1")) << "its mark lies nearer the town";
  t->OnNotify(0x201, 16, 0);  // Shift down: the far mark
  ASSERT_NE(t->GetSegmentPreview(), nullptr);
  EXPECT_EQ(t->GetSegmentPreview()->GetScriptClass(), Class("GWall2"));
  t->OnNotify(0x202, 16, 0);
  EXPECT_EQ(t->GetSegmentPreview()->GetScriptClass(), Class("GWall1"));
}

// No settlement is founded here, so the start tower is refused and the click must leave the tool
// unanchored.
TEST_F(WallToolTest, TheStartTowerMustStandByATown) {
  CZNWallPlaceTool* t = Tool();
  Click(t, 3500, 3500);
  EXPECT_FALSE(t->IsAnchored());
  EXPECT_STREQ(t->Feedback().GetMessage(), "Building is too far away from any existing settlement");
}

}  // namespace
