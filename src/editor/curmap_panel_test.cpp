/*
 * Tests the current-map panel through a fixture that mounts one of two maps as the current one.
 * They follow an edit from control to map data, both on the delayed tick and at once for a rename,
 * and check what the notes, the map list and other panels see of it. The start point is tested
 * through the view buttons and typed text, and its parser also on its own.
 */
#include "editor/curmap_panel.h"

#include <gtest/gtest.h>

#include <climits>

#include "editor/panel_test_support.h"
#include "game/gameplay/notes.h"
#include "game/view/view.h"
#include "storage/mount_lines.h"
#include "ui/button.h"

namespace {

using paneltest::PanelTest;
using Names = std::vector<std::string>;

class CurMapPanelTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    game->EditGameData().adventure = 1;
    CZNMapData& map = Map();
    map.name = "Old";
    map.displayname = "The old map";
    map.descr = "Hills";
    map.explored = "art1";
    map.NoFog = 1;
    map.NoExplore = 0;
    map.startx = 120;
    map.starty = -40;
    dir.Write("CurrentGame/Maps/m1/map.xml", "<map name='Old'/>");
    dir.Write("CurrentGame/Maps/m2/map.xml", "<map name='Other'/>");
    // With m1 mounted as CurrentMap/, a write to "CurrentMap/map.xml" lands in the m1 folder,
    // where the rename test reads it back.
    ASSERT_EQ(MountTranslated("CurrentMap/", "CurrentGame/Maps/m1/"), nullptr);
    game->EditMapList() = {{"m1", "Old"}, {"m2", "Other"}};
  }
  // The globals may point at notes local to a test body, which are gone by now, so they are
  // cleared before the base fixture shuts down.
  void TearDown() override {
    g_gameNotes = nullptr;
    g_mapNotes = nullptr;
    PanelTest::TearDown();
  }
  CZNMapData& Map() { return const_cast<CZNMapData&>(game->GetMapData()); }
  CUIButton* Check(CWindow* panel, uint32_t id) {
    return KindOf<CUIButton>(panel->FindChild(static_cast<int32_t>(id)));
  }
};

TEST_F(CurMapPanelTest, ShowsTheMapAndAppliesEditsOnTheTick) {
  CUICurMapPanel* panel = Select<CUICurMapPanel>("CurMap");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, kMapName), "Old");
  EXPECT_EQ(TextOf(panel, kMapDisplayName), "The old map");
  EXPECT_EQ(TextOf(panel, kMapDescr), "Hills");
  EXPECT_EQ(TextOf(panel, kMapExplored), "art1");
  EXPECT_EQ(TextOf(panel, kMapStartPoint), "120, -40");
  ASSERT_NE(Check(panel, kMapNoFog), nullptr);
  EXPECT_EQ(Check(panel, kMapNoFog)->GetCheck(), 1);
  EXPECT_EQ(Check(panel, kMapNoExplore)->GetCheck(), 0);
  EXPECT_FALSE(game->IsModified());

  Names heard;
  // Records the change texts other panels would hear, in order.
  auto* ear = new paneltest::EarPanel(explorer, nullptr, &heard);
  Type(panel, kMapDisplayName, "Shown");
  Type(panel, kMapDescr, "Valley");
  // Apply reads the check state from the button, so the state is set before the click that reports
  // it.
  Check(panel, kMapNoExplore)->SetCheck(1, false);
  ASSERT_TRUE(panel->ClickButton(kMapNoExplore));
  host->Flush();
  EXPECT_TRUE(game->IsModified());
  // The change is already reported, but the map keeps its old text until the tick that Advance
  // brings.
  EXPECT_EQ(Map().displayname, "The old map");
  host->Advance(500);
  EXPECT_EQ(Map().displayname, "Shown");
  EXPECT_EQ(Map().descr, "Valley");
  EXPECT_EQ(Map().NoExplore, 1);
  EXPECT_EQ(Map().NoFog, 1);
  // Two typed texts and one click before the tick are announced once, not three times.
  EXPECT_EQ(heard, Names{"MapProps"});
  delete ear;
}

TEST_F(CurMapPanelTest, ANewNameIsWrittenAtOnceAndFollowedByNotesAndTheList) {
  CZNNotes gameNotes, mapNotes;
  gameNotes.list.resize(2);
  // The second note names another map and must come through the rename unchanged.
  gameNotes.list[0].mapname = "Old";
  gameNotes.list[1].mapname = "Other";
  mapNotes.map["n"].mapname = "Old";
  mapNotes.list.resize(1);
  mapNotes.list[0].mapname = "Old";
  g_gameNotes = &gameNotes;
  g_mapNotes = &mapNotes;

  CUICurMapPanel* panel = Select<CUICurMapPanel>("CurMap");
  ASSERT_NE(panel, nullptr);
  Names heard;
  auto* ear = new paneltest::EarPanel(explorer, nullptr, &heard);
  Type(panel, kMapName, "New");
  // No tick needed: the name is on disk and in the list at once.
  EXPECT_EQ(Map().name, "New");
  EXPECT_NE(dir.Read("CurrentGame/Maps/m1/map.xml").find("New"), std::string::npos);
  EXPECT_EQ(game->EditMapList(), (MapList{{"m1", "New"}, {"m2", "Other"}}));
  EXPECT_EQ(gameNotes.list[0].mapname, "New");
  EXPECT_EQ(gameNotes.list[1].mapname, "Other");
  EXPECT_EQ(mapNotes.map["n"].mapname, "New");
  EXPECT_EQ(mapNotes.list[0].mapname, "New");
  // Searches for the text instead of comparing the whole list, since a rename announces more than
  // this one change.
  EXPECT_NE(std::find(heard.begin(), heard.end(), "MapsList"), heard.end());
  EXPECT_TRUE(game->IsModified());
  // Edits after the rename still reach the map on the next tick.
  Type(panel, kMapDescr, "After");
  host->Advance(500);
  EXPECT_EQ(Map().descr, "After");
  delete ear;
}

TEST_F(CurMapPanelTest, TheStartPointComesFromTheViewCentreAndTakesTypedNumbers) {
  CUICurMapPanel* panel = Select<CUICurMapPanel>("CurMap");
  ASSERT_NE(panel, nullptr);
  // Without a map view the button does nothing.
  ASSERT_TRUE(panel->ClickButton(kMapStartFromView));
  host->Flush();
  EXPECT_EQ(TextOf(panel, kMapStartPoint), "120, -40");
  EXPECT_FALSE(panel->IsDirty());

  {
    // The view lives in this block, so it is destroyed before the typed points below are tried.
    CZNView view;
    view.SetViewport(TRect{100, 40, 739, 519}, nullptr);
    // Read back from the view instead of reusing the literals, so the expected centre holds even
    // if the view adjusts the rectangle.
    const TRect v = view.GetViewport();
    const int32_t cx = (v.left + v.right) / 2, cy = (v.top + v.bottom) / 2;
    ASSERT_TRUE(panel->ClickButton(kMapStartFromView));
    host->Flush();
    EXPECT_EQ(TextOf(panel, kMapStartPoint), std::to_string(cx) + ", " + std::to_string(cy));
    EXPECT_TRUE(game->IsModified());
    host->Advance(500);
    EXPECT_EQ(Map().startx, cx);
    EXPECT_EQ(Map().starty, cy);
    // The other button moves the view back to the start point.
    view.SetViewport(TRect{0, 0, 639, 479}, nullptr);
    ASSERT_TRUE(panel->ClickButton(kMapViewToStart));
    host->Flush();
    const TRect w = view.GetViewport();
    // Integer division by 4 allows the horizontal centre to be off by up to 3 either way: 3 / 4
    // and -3 / 4 are both 0, while 4 / 4 fails.
    EXPECT_EQ(((w.left + w.right) / 2 - cx) / 4, 0);
    EXPECT_EQ((w.top + w.bottom) / 2, cy);
  }

  // Both numbers fit in 64 bits but not in 32, so they reach the clamp without an overflow in
  // strtoll.
  Type(panel, kMapStartPoint, "99999999999, -99999999999");
  host->Advance(500);
  EXPECT_EQ(Map().startx, INT32_MAX);
  EXPECT_EQ(Map().starty, INT32_MIN);
  Type(panel, kMapStartPoint, "7, x");  // not a point: the last one stays
  host->Advance(500);
  EXPECT_EQ(Map().startx, INT32_MAX);
  EXPECT_EQ(Map().starty, INT32_MIN);
}

TEST(CurMapStartPoint, ParsesTwoNumbersClampedTo32Bits) {
  // In the failing cases x and y are 0, the value the variables start with, which shows that a
  // refused text writes nothing, even "1,2x" where both numbers were read first.
  struct Case {
    const char* text;
    bool ok;
    int32_t x, y;
  } cases[] = {{"10, 20", true, 10, 20},
               {" -5 ,  7 ", true, -5, 7},
               {"2147483648, -2147483649", true, INT32_MAX, INT32_MIN},
               {"99999999999999999999999, 1", true, INT32_MAX, 1},
               {"1,2x", false, 0, 0},
               {"12", false, 0, 0},
               {"", false, 0, 0},
               {"a, 1", false, 0, 0}};
  for (const Case& c : cases) {
    int32_t x = 0, y = 0;
    EXPECT_EQ(ParseStartPoint(c.text, &x, &y), c.ok) << c.text;
    EXPECT_EQ(x, c.x) << c.text;
    EXPECT_EQ(y, c.y) << c.text;
  }
}

TEST_F(CurMapPanelTest, AScenarioMapItemOpensNoPanel) {
  // Root kind 1 stands for a scenario here; the plain item still carries the id text "CurMap".
  CUIAdvBrowseable* item = MakeCurMapItem(1);
  EXPECT_EQ(dynamic_cast<CUICurMapBrowseable*>(item), nullptr);
  EXPECT_STREQ(item->GetIdText(), "CurMap");
  delete item;
}

}  // namespace
