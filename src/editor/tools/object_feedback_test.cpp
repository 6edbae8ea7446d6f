/*
 * Checks the verdict and message that CZNObjectFeedback gives for a placement preview. A typical
 * case creates a preview at a map point, runs CheckPlacement on it and then reads GetMessage,
 * which reports on that last check. The table-driven tests build a new feedback per row so that no
 * preview or message carries over. Other tests cover snapping while a preview is moved and which
 * previews IsPlacementPreview answers for once one is released or its feedback destroyed.
 */
#include "editor/tools/object_feedback.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/tools/tool_wnd.h"
#include "editor/tools/tools_test_support.h"
#include "game/map/projection.h"
#include "game/view/entity.h"

namespace {

class FeedbackTest : public toolstest::ToolsTest {
 protected:
  // The base set-up has to come first because it provides the map that the terrain fill writes to.
  // Tests then replace only the cells they care about.
  void SetUp() override {
    ToolsTest::SetUp();
    FillTerrain(1);
  }
};

TEST_F(FeedbackTest, SettlementRuleByEdgeDistance) {
  CZNBuilding* hall = Found("GaulTownHall", 1500, 2000, 2);
  ASSERT_NE(hall, nullptr);
  // dx is the distance east of the hall's centre. Each class has its last accepted distance next
  // to the first refused one: the tower passes at 804 (804 - 104 = 700 between edges) and fails at
  // 805. For a second town hall the rule is reversed, as 640 is too near and 641 is enough.
  struct Case {
    const char* cls;
    int32_t dx;
    int32_t ok;
    const char* message;
  } cases[] = {
      {"GaulHouse", 604, 1, "Left click to place"},  // 604 - 70 - 34 = 500
      {"GaulHouse", 605, 0, "Building is too far away from any existing settlement"},
      {"GTower01", 804, 1, "Left click to place"},  // edge 700
      {"GTower01", 805, 0, "Building is too far away from any existing settlement"},
      {"GaulTownHall", 640, 0, "Building is too near to existing settlement"},
      {"GaulTownHall", 641, 1, "Left click to place"},
  };
  for (const Case& c : cases) {
    CZNObjectFeedback fb;
    CZNMapObj* o = fb.CreatePreview(TPoint{1500 + c.dx, 2000}, Class(c.cls), 0);
    ASSERT_NE(o, nullptr) << c.cls;
    EXPECT_EQ(fb.CheckPlacement(o), c.ok) << c.cls << " " << c.dx;
    EXPECT_STREQ(fb.GetMessage(), c.message) << c.cls << " " << c.dx;
    // Only a building that joins the town takes over its settlement and owner. The preview is
    // created with 0 as its last argument, so the 2 read back here can only come from the hall.
    if (c.ok && std::string(c.cls) != "GaulTownHall") {
      EXPECT_EQ(fb.GetAdoptedPlayer(), 2) << "takes the town's owner";
      EXPECT_EQ(KindOf<CZNScriptObj>(o)->GetPlayerNumber(), 2);
      EXPECT_EQ(fb.GetAdoptedSettlement(), hall->GetSettlement());
    }
  }
}

TEST_F(FeedbackTest, TerrainAndMapMessages) {
  // The hall stands 300 units from the house and shipyard rows at x = 1300, well inside the 604 a
  // house is allowed, so only the ground can refuse them.
  Found("GaulTownHall", 1000, 1000, 0);
  // Deep water east of x = 2048, shallow in one cell.
  for (uint32_t y = 0; y < map->terrain->types.CellsY(); ++y)
    for (uint32_t x = 32; x < map->terrain->types.CellsX(); ++x) map->terrain->types.Set(x, y, 13);
  // SetAt takes map units while Set above takes cell indices: 1300 / 64 and 1000 / 64 give cell
  // (20, 15).
  map->terrain->types.SetAt(1300, 1000, 12);
  map->pass.SetAt(1500, 1500, 1);
  // The (-1, -1) row is refused yet keeps the ordinary prompt, so the message alone does not tell
  // whether a placement is allowed. Soldier and Boat share (1600, 1500) and (3000, 100) with
  // opposite results, which ties the outcome to the class and not to the spot.
  struct Case {
    const char* cls;
    TPoint at;
    int32_t ok;
    const char* message;
  } cases[] = {
      {"Soldier", {-1, -1}, 0, "Left click to place"},
      {"Soldier", {5000, 100}, 0, "Object is out of map"},
      {"Soldier", {3000, 100}, 0, "Units cannot be placed on deep water"},
      {"Soldier", {1500, 1500}, 0, "Object is on impassable"},
      {"Soldier", {1600, 1500}, 1, "Left click to place"},
      {"Boat", {1600, 1500}, 0, "Object must be placed on deep water"},
      {"Boat", {3000, 100}, 1, "Left click to place"},
      {"GaulHouse", {1300, 1000}, 0, "Buildings cannot be placed on water"},
      {"Shipyard", {1300, 1000}, 1, "Left click to place"},
      {"Rock", {3000, 100}, 1, "Left click to place"},
  };
  for (const Case& c : cases) {
    CZNObjectFeedback fb;
    CZNMapObj* o = fb.CreatePreview(c.at, Class(c.cls), 0);
    ASSERT_NE(o, nullptr) << c.cls;
    EXPECT_EQ(fb.CheckPlacement(o), c.ok) << c.cls << " " << c.at.x;
    EXPECT_STREQ(fb.GetMessage(), c.message) << c.cls << " " << c.at.x;
  }
  // A class without an entity is refused first.
  Class("Soldier")->SetEntity(nullptr);
  CZNObjectFeedback fb;
  CZNMapObj* o = fb.CreatePreview(TPoint{-1, -1}, Class("Soldier"), 0);
  // The same hidden point gave the plain prompt in the first row above, so this message shows that
  // the entity is tested before the position.
  EXPECT_EQ(fb.CheckPlacement(o), 0);
  EXPECT_STREQ(fb.GetMessage(), "Object has no entity");
}

TEST_F(FeedbackTest, SnappingKeepsHiddenPreviewsHidden) {
  // With a step of 64, (130, 70) goes to (128, 64); steps 0 and 1 leave a point as it is. (-1, -1)
  // marks a hidden preview, and snapping it to a multiple of 64 would turn it into an ordinary
  // position.
  struct Case {
    int32_t snap;
    TPoint in, out;
  } cases[] = {{64, {130, 70}, {128, 64}}, {0, {130, 70}, {130, 70}}, {64, {-1, -1}, {-1, -1}}, {1, {7, 9}, {7, 9}}};
  for (const Case& c : cases) {
    // The snap distance is a property of the class, so each row writes the class file again, adds
    // it and links the parents before Class("Snap") is looked up.
    dir.Write("classes/snap.sc.xml", ("<class id='Snap' parent='Dummy' cpp_class='CZNMapObj'><properties snapdistance='" +
                                      std::to_string(c.snap) + "'/></class>").c_str());
    ASSERT_EQ(g_scRegistry->AddClass("classes/snap.sc.xml"), nullptr);
    ASSERT_EQ(g_scRegistry->LinkParents(), nullptr);
    CZNObjectFeedback fb;
    // Created away from every expected point, so the coordinates checked below must come from
    // MovePreview.
    CZNMapObj* o = fb.CreatePreview(TPoint{500, 500}, Class("Snap"), 0);
    ASSERT_NE(o, nullptr);
    fb.MovePreview(o, c.in);
    EXPECT_EQ(o->x, c.out.x) << c.snap;
    EXPECT_EQ(o->y, c.out.y) << c.snap;
  }
}

TEST_F(FeedbackTest, PreviewsBelongToTheirFeedbackUntilTakenOut) {
  auto fb = std::make_unique<CZNObjectFeedback>();
  auto other = std::make_unique<CZNObjectFeedback>();
  CZNMapObj* kept = fb->CreatePreview(TPoint{100, 100}, Class("Rock"), 0);
  CZNMapObj* gone = fb->CreatePreview(TPoint{200, 200}, Class("Rock"), 0);
  CZNMapObj* elsewhere = other->CreatePreview(TPoint{300, 300}, Class("Rock"), 0);
  EXPECT_TRUE(IsPlacementPreview(kept));
  EXPECT_TRUE(IsPlacementPreview(elsewhere)) << "every live feedback answers";
  // Releasing a preview with 0 ends its tie to the feedback but leaves the object on the map, as
  // the slot walk at the end confirms.
  fb->RemovePreview(kept, 0);
  EXPECT_FALSE(IsPlacementPreview(kept));
  EXPECT_TRUE(fb->AllPreviewsValid());
  fb.reset();
  // After the reset this pointer serves only as a value to look up; the test does not dereference
  // it.
  EXPECT_FALSE(IsPlacementPreview(gone));
  EXPECT_TRUE(IsPlacementPreview(elsewhere));
  // The kept object is a normal map object still.
  bool onMap = false;
  for (MapSlotObj* s = map->SlotAt(100, 100)->first; s; s = s->next) onMap = onMap || s == kept;
  EXPECT_TRUE(onMap);
}

bool g_shift = false;
// 16 is the Windows virtual-key code of Shift. The state sits in a global because the key source
// is a plain function with no context argument.
bool ShiftKey(uint32_t vk) { return vk == 16 && g_shift; }

TEST_F(FeedbackTest, ShiftRelaxesTheGroundButNeverTheSettlementRule) {
  Found("GaulTownHall", 1000, 1000, 0);
  // 64 cells of 64 units reach 4095, so the far point (3000, 3000) is on shallow water too. With
  // Shift held the water no longer refuses it and the distance rule does.
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) map->terrain->types.Set(x, y, 12);  // shallow water everywhere
  SetToolKeySource(ShiftKey);
  struct Case {
    bool shift;
    TPoint at;
    int32_t ok;
    const char* message;
  } cases[] = {
      {false, {1300, 1000}, 0, "Buildings cannot be placed on water"},
      {true, {1300, 1000}, 1, "Left click to place"},
      {true, {3000, 3000}, 0, "Building is too far away from any existing settlement"},
  };
  for (const Case& c : cases) {
    g_shift = c.shift;
    CZNObjectFeedback fb;
    CZNMapObj* o = fb.CreatePreview(c.at, Class("GaulHouse"), 0);
    EXPECT_EQ(fb.CheckPlacement(o), c.ok) << c.shift << " " << c.at.x;
    EXPECT_STREQ(fb.GetMessage(), c.message) << c.shift << " " << c.at.x;
  }
  // The key source outlives the test, so both globals are put back. The loop uses only EXPECT
  // checks, so a failed row still gets here.
  g_shift = false;
  SetToolKeySource(nullptr);
}

TEST_F(FeedbackTest, EntryPointsMustStandOnOpenGroundInsideTheWorld) {
  Found("GaulTownHall", 1000, 1000, 0);
  CZNEntity* e = Class("GaulHouse")->GetEntity();
  struct Case {
    TZNEntityPoint point;
    bool blockUnder;
    int32_t ok;
  } cases[] = {
      {{0, 20, 1}, false, 1},
      {{0, 20, 1}, true, 0},       // an entrance over a blocked cell
      {{0, 20, 3}, true, 1},       // other kinds only need the world
      {{0, -5000, 3}, false, 0},   // a point above the world's top
  };
  for (const Case& c : cases) {
    // The points belong to the entity of the class, not to the preview, so they are set before
    // each preview is made and removed at the end.
    e->pointCount = 1;
    e->points[0] = c.point;
    map->pass.Clear();
    CZNObjectFeedback fb;
    CZNMapObj* o = fb.CreatePreview(TPoint{1300, 1000}, Class("GaulHouse"), 0);
    if (c.blockUnder) {
      // Entity points are offsets in screen units. Map y 1000 projects to 1000 * 181 >> 8 = 707,
      // the point lies at 707 + 20 = 727, and ScreenToMap gives the map cell to block beneath it.
      const TPoint under = ScreenToMap(TPoint{1300, (1000 * 181 >> 8) + 20});
      map->pass.SetAt(under.x, under.y, 1);
    }
    EXPECT_EQ(fb.CheckPlacement(o), c.ok) << c.point.type << " " << c.point.y;
    if (!c.ok) {
      EXPECT_STREQ(fb.GetMessage(), "Building points are on impassable");
    }
  }
  e->pointCount = 0;
}

}  // namespace
