/*
 * Opens the adventure panel over a game with known data, types and chooses in it, and compares the
 * game's data, the image file and the notices a second panel hears. The fixture's maps have the
 * folders 1, 2 and 4, so that an entry's index and its folder name cannot be mistaken for each
 * other. Edits reach the data only with a tick, so the tests advance the host's clock by 500
 * before they look.
 */
#include "editor/adventure_panel.h"

#include <gtest/gtest.h>

#include "editor/panel_test_support.h"
#include "gfx/bitmap.h"
#include "ui/combo_box.h"
#include "ui/frame.h"
#include "ui/list.h"

namespace {

using paneltest::PanelTest;
using Names = std::vector<std::string>;

class AdventurePanelTest : public PanelTest {
 protected:
  void SetUp() override {
    // The base class's SetUp comes first, since game is used right after it.
    PanelTest::SetUp();
    CZNGameData& data = game->EditGameData();
    data.adventure = 1;
    data.name = "Vale";
    data.author = "Ann";
    data.description = "A long valley";
    // Folder 2 is the second map of the table below, so the start map box has to select entry 1.
    data.start_map = "2";
    data.start_player = 3;
    data.user_interface = 1;
    game->EditMapList() = {{"1", "Lowlands"}, {"2", "Hills"}, {"4", "Coast"}};
  }
  // Null when the panel has no control with this id; the test with the shortened layout relies on
  // that.
  CUIComboBox* Combo(CWindow* panel, uint32_t id) {
    return KindOf<CUIComboBox>(panel->FindChild(static_cast<int32_t>(id)));
  }
};

TEST_F(AdventurePanelTest, ShowsTheAdventureAndWritesEditsBackOncePerTick) {
  CUIAdventurePanel* panel = Select<CUIAdventurePanel>("");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, kAdvName), "Vale");
  EXPECT_EQ(TextOf(panel, kAdvAuthor), "Ann");
  EXPECT_EQ(TextOf(panel, kAdvDescription), "A long valley");
  ASSERT_NE(Combo(panel, kAdvStartMap), nullptr);
  EXPECT_EQ(Combo(panel, kAdvStartMap)->GetList()->GetCount(), 3u);
  EXPECT_EQ(Combo(panel, kAdvStartMap)->GetCurSel(), 1);
  EXPECT_STREQ(Combo(panel, kAdvStartMap)->GetList()->GetItem(2)->text, "Coast");
  EXPECT_EQ(Combo(panel, kAdvInterface)->GetCurSel(), 1);
  EXPECT_EQ(Combo(panel, kAdvInterface)->GetList()->GetCount(), 2u);
  EXPECT_EQ(Combo(panel, kAdvStartPlayer)->GetList()->GetCount(), 8u);
  EXPECT_EQ(Combo(panel, kAdvStartPlayer)->GetCurSel(), 3);
  EXPECT_FALSE(game->IsModified());  // filling is no edit

  Names heard;
  auto* ear = new paneltest::EarPanel(explorer, nullptr, &heard);
  Type(panel, kAdvName, "Vale o");
  Type(panel, kAdvName, "Vale of");
  Type(panel, kAdvAuthor, "Bo");
  EXPECT_TRUE(game->IsModified());
  EXPECT_EQ(game->EditGameData().name, "Vale");  // not before the tick
  host->Advance(500);
  EXPECT_EQ(game->EditGameData().name, "Vale of");
  EXPECT_EQ(game->EditGameData().author, "Bo");
  // Three edits in two fields within one tick are heard as a single notice.
  EXPECT_EQ(heard, Names{"GameProps"});

  // Combo choices reach the data the same way.
  Combo(panel, kAdvStartMap)->SetCurSel(2, true);
  // Race entry 0 is stored as 0, and map entry 2 above as folder 4. These calls pass true, so they
  // count as a user's choice, where the panel's own Refresh passes false.
  Combo(panel, kAdvInterface)->SetCurSel(0, true);
  Combo(panel, kAdvStartPlayer)->SetCurSel(6, true);
  // The selections are delivered first; the tick after that applies them.
  host->Flush();
  host->Advance(500);
  EXPECT_EQ(game->EditGameData().start_map, "4");
  EXPECT_EQ(game->EditGameData().user_interface, 0);
  EXPECT_EQ(game->EditGameData().start_player, 6);
  delete ear;
}

// Folder 9 is not in the table, so the box has no selection. Applying the new name must not
// replace the start map with an entry of the box.
TEST_F(AdventurePanelTest, AStartMapOutsideTheTableIsKept) {
  game->EditGameData().start_map = "9";
  CUIAdventurePanel* panel = Select<CUIAdventurePanel>("");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Combo(panel, kAdvStartMap)->GetCurSel(), -1);
  Type(panel, kAdvName, "Other");
  host->Advance(500);
  EXPECT_EQ(game->EditGameData().name, "Other");
  EXPECT_EQ(game->EditGameData().start_map, "9");
}

TEST_F(AdventurePanelTest, ALayoutWithoutTheRaceBoxKeepsTheRace) {
  std::string layout = paneltest::Source("EditorIni/AdvAdventure.ini");
  const size_t at = layout.find("Interface=\n");
  // Without this check a layout that no longer has the line would make erase throw on npos.
  ASSERT_NE(at, std::string::npos);
  layout.erase(at, std::string("Interface=\n").size());
  dir.Write("EditorIni/AdvAdventure.ini", layout);
  CUIAdventurePanel* panel = Select<CUIAdventurePanel>("");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Combo(panel, kAdvInterface), nullptr);
  // Applied once with no notice before it and once after one; the race must stay 1 both times. An
  // Apply that took the missing box for entry 0 would turn it into 0.
  panel->ApplyNow();
  panel->NotifyChange("GameProps");
  panel->ApplyNow();
  EXPECT_EQ(game->EditGameData().user_interface, 1);
}

TEST_F(AdventurePanelTest, ImportMakesTheGlobalMapAndAThumbnail) {
  CUIAdventurePanel* panel = Select<CUIAdventurePanel>("");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetThumbnailControl(), nullptr);  // no global map yet

  // A 24-bit image of another size, left half red, right half blue.
  CBitmap source;
  ASSERT_EQ(source.Create(300, 200, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) source.SetPixel(x, y, x < 150 ? 0xFF0000 : 0x0000FF);
  ASSERT_EQ(SaveBitmapFile("import.bmp", &source, -1), nullptr);

  // Paths that cannot be loaded change nothing.
  for (const char* bad : {"missing.bmp", "EditorIni/AdvAdventure.ini"}) {
    // The first path does not exist and the second is a text file, so both loads fail in different
    // ways, and neither may leave a map file or a thumbnail.
    Type(panel, kAdvImagePath, bad);
    ASSERT_TRUE(panel->ClickButton(kAdvImportImage));
    host->Flush();
    EXPECT_FALSE(dir.Exists("CurrentGame/global_map.bmp")) << bad;
    EXPECT_EQ(panel->GetThumbnail(), nullptr) << bad;
  }

  Type(panel, kAdvImagePath, "import.bmp");
  ASSERT_TRUE(panel->ClickButton(kAdvImportImage));
  host->Flush();
  std::unique_ptr<CBitmap> map(LoadBitmapFile("CurrentGame/global_map.bmp", nullptr, false));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetWidth(), 640);
  EXPECT_EQ(map->GetHeight(), 480);
  EXPECT_EQ(map->GetPixelType(), PIXEL_TYPE_555);
  // The probed points lie far from the seam in the middle, so filtering does not mix the colours:
  // full red is 0x7C00 in 5-5-5 and full blue 0x001F.
  EXPECT_EQ(map->GetPixel(10, 10), 0x7C00);
  EXPECT_EQ(map->GetPixel(630, 470), 0x001F);
  ASSERT_NE(panel->GetThumbnail(), nullptr);
  EXPECT_EQ(panel->GetThumbnail()->GetWidth(), 256);
  EXPECT_EQ(panel->GetThumbnail()->GetHeight(), 192);
  EXPECT_EQ(panel->GetThumbnail()->GetPixel(5, 5), 0x7C00);
  EXPECT_EQ(panel->GetThumbnail()->GetPixel(250, 5), 0x001F);
  CUIImgButton* thumb = panel->GetThumbnailControl();
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(panel->FindChild(static_cast<int32_t>(kAdvThumbnail)), thumb);
  const TShortRect pathRect = panel->FindChild(static_cast<int32_t>(kAdvImagePath))->Rect();
  EXPECT_EQ(thumb->Rect().left, pathRect.left);
  EXPECT_EQ(thumb->Rect().top, pathRect.top + 30);
  EXPECT_TRUE(game->IsModified());

  // A second panel over the same game finds the map and makes its own thumbnail.
  CloseAllExplorerDlgs();
  panel = Select<CUIAdventurePanel>("");
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->GetThumbnail(), nullptr);
  // This panel imported nothing, so the blue on the right can only come from the file the first
  // panel wrote.
  EXPECT_EQ(panel->GetThumbnail()->GetPixel(250, 180), 0x001F);
}

// Folder 7 is the only one written here, so the three maps from SetUp leave the table. Start map 2
// then matches no entry, and the box ends up with one entry and no selection.
TEST_F(AdventurePanelTest, ARescanListsTheMapFoldersAndTellsTheOthers) {
  dir.Write("CurrentGame/Maps/7/map.xml", "<map name='Seven'/>");
  CUIAdventurePanel* panel = Select<CUIAdventurePanel>("");
  ASSERT_NE(panel, nullptr);
  Names heard;
  auto* ear = new paneltest::EarPanel(explorer, nullptr, &heard);
  panel->RescanMaps();
  EXPECT_EQ(game->EditMapList(), (MapList{{"7", "Seven"}}));
  EXPECT_EQ(Combo(panel, kAdvStartMap)->GetList()->GetCount(), 1u);
  EXPECT_EQ(Combo(panel, kAdvStartMap)->GetCurSel(), -1);
  EXPECT_EQ(heard, Names{"MapsList"});
  delete ear;
}

// The two root items are only made and told apart by their type; no panel is selected. The caller
// owns what MakeAdventureRootItem returns.
TEST_F(AdventurePanelTest, AScenarioRootOpensNoAdventurePanel) {
  CUIAdvBrowseable* adventure = MakeAdventureRootItem(0);
  EXPECT_NE(dynamic_cast<CUIAdventureBrowseable*>(adventure), nullptr);
  delete adventure;
  CUIAdvBrowseable* scenario = MakeAdventureRootItem(1);
  EXPECT_EQ(dynamic_cast<CUIAdventureBrowseable*>(scenario), nullptr);
  EXPECT_STREQ(scenario->GetIdText(), "Scenario");
  delete scenario;
}

}  // namespace
