/*
 * Drives the maps page through explorer windows and checks what its actions leave on disk, in the
 * game's map table and in the list rows. The fixture writes map folders and fills the table from
 * them. A test then opens the page, clicks a button or calls the panel directly, flushes the host
 * where posted messages must be handled first, and compares the results. Two more classes at the
 * end cover the rule that a map switch leans on: a panel closed from its own handler stays in
 * memory until that handler returns.
 */
#include "editor/maps_list_panel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "editor/adventure_panel.h"
#include "editor/curmap_panel.h"
#include "editor/panel_test_support.h"
#include "game/objects/inn.h"
#include "game/scriptapi/environment.h"
#include "game/shell/game_description.h"
#include "gfx/bitmap.h"
#include "gfx/shared_bitmap.h"
#include "ui/list.h"

namespace {

using paneltest::PanelTest;
using Names = std::vector<std::string>;

// Puts a game in place whose loaded map is "2" and whose start map is "1". Tests that make folders
// "1", "2" and so on therefore find the loaded map on row 1, counting from 0.
class MapsListTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    FlushSharedBitmaps();  // an icon cached by an earlier test
    // The environment is a global, so the old pointer is kept and put back in TearDown; otherwise
    // later tests would point into a destroyed fixture.
    saved = g_environment;
    g_environment = &env;
    CZNGameData& data = game->EditGameData();
    data.adventure = 1;
    data.last_edited_map = "2";
    data.start_map = "1";
    // The template that NewMap copies. The grid file beside map.xml lets a test see that the whole
    // folder was copied and not just the description.
    dir.Write("Packs/newmap/Maps/1/map.xml", "<map name='New map'><size x='8192' y='8192'/></map>");
    dir.Write("Packs/newmap/Maps/1/terrain.height.grid", "grid");
  }
  void TearDown() override {
    g_environment = saved;
    PanelTest::TearDown();
    FlushSharedBitmaps();
  }
  void MakeMaps(const std::vector<std::string>& folders) {
    for (const std::string& f : folders)
      dir.Write("CurrentGame/Maps/" + f + "/map.xml", "<map name='Map " + f + "'/>");
    // Emptied before it is read again, so that folders from an earlier case cannot linger in the
    // table.
    game->EditMapList().clear();
    EnumerateMaps("CurrentGame/Maps/", &game->EditMapList());
  }
  // The adventure panel on its maps page.
  CUIAdventurePanel* MapsPage() {
    CUIAdventurePanel* panel = Select<CUIAdventurePanel>("");
    if (panel) panel->SelectPage(kMapsPage);
    return panel;
  }
  CUISList* List(CUIMapsListPanel* panel) { return panel->GetMapsList(); }
  // The captions in row order, or an empty vector when the panel has no list control.
  std::vector<std::string> Rows(CUIMapsListPanel* panel) {
    std::vector<std::string> out;
    CUISList* list = List(panel);
    for (uint32_t i = 0; list && i < list->GetCount(); ++i) out.push_back(list->GetItem(i)->text);
    return out;
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  CZNEnvironment env;
  CZNEnvironment* saved = nullptr;
};

TEST_F(MapsListTest, ANewMapTakesTheLowestFreeFolderNumber) {
  struct Case {
    std::vector<std::string> folders;
    std::string made;
  };
  // The first gap counts, not the highest number plus one: with "1", "2" and "4" the new map is
  // "3", and with "1" and "10" it is "2". No maps at all gives "1".
  const Case cases[] = {{{"1", "2", "4"}, "3"}, {{}, "1"}, {{"2"}, "1"}, {{"1", "10"}, "2"}};
  for (const Case& c : cases) {
    // Removes the previous case's folders, including the one made by its click.
    std::filesystem::remove_all("CurrentGame/Maps");
    // A plain file keeps the Maps directory in existence even for the case without maps. It must
    // not count as a map, which the size checks below would show.
    dir.Write("CurrentGame/Maps/keep", "");
    MakeMaps(c.folders);
    CUIAdventurePanel* panel = MapsPage();
    ASSERT_NE(panel, nullptr);
    Names heard;
    auto* ear = new paneltest::EarPanel(explorer, nullptr, &heard);
    ASSERT_TRUE(panel->ClickButton(panel->PageBase() + kMapsNew));
    host->Flush();
    SCOPED_TRACE(c.made);
    EXPECT_TRUE(Exists("CurrentGame/Maps/" + c.made + "/terrain.height.grid"));
    CZNMapData data;
    ASSERT_EQ(LoadDescriptionFile(&data, ("CurrentGame/Maps/" + c.made + "/map.xml").c_str()), nullptr);
    // The name is not the "New map" of the copied map.xml, so the copy's description has to be
    // written again after copying.
    EXPECT_EQ(data.name, "map template");
    EXPECT_EQ(game->EditMapList().count(c.made), 1u);
    EXPECT_EQ(game->EditMapList().size(), c.folders.size() + 1);
    EXPECT_EQ(Rows(panel).size(), c.folders.size() + 1);
    // Exactly one message reaches the other panel per new map; a second rescan would show up here
    // as a second entry.
    EXPECT_EQ(heard, Names{"MapsList"});
    // The ear writes into heard, so it goes before that vector leaves scope at the end of the
    // case.
    delete ear;
    CloseAllExplorerDlgs();
  }
}

// With the template gone there is nothing to copy. The folder that would have been made is "2",
// the lowest free number, and neither the disk nor the table may keep a trace of it.
TEST_F(MapsListTest, AFailedCopyLeavesNoFolder) {
  std::filesystem::remove_all("Packs");
  MakeMaps({"1"});
  CUIAdventurePanel* panel = MapsPage();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->NewMap(), "");
  EXPECT_FALSE(Exists("CurrentGame/Maps/2"));
  EXPECT_EQ(game->EditMapList().size(), 1u);
}

// The loaded map is "2", so both "3" and "1" may be deleted. The inn records lie in slots 0 to 2
// and belong to maps 3, 1 and 3.
TEST_F(MapsListTest, DeletingRemovesTheFolderItsInnsAndMovesTheStartMap) {
  MakeMaps({"1", "2", "3"});
  AddInnRecord("3");
  AddInnRecord("1");
  AddInnRecord("3");
  game->EditGameData().start_map = "3";
  CUIAdventurePanel* panel = MapsPage();
  ASSERT_NE(panel, nullptr);
  // The start map on the last row: the previous row's map becomes it.
  List(panel)->SelectOnly(2, false, true);
  ASSERT_TRUE(panel->ClickButton(panel->PageBase() + kMapsDelete));
  host->Flush();
  EXPECT_FALSE(Exists("CurrentGame/Maps/3"));
  EXPECT_EQ(game->EditGameData().start_map, "2");
  // Inn slots keep their numbers: slots 0 and 2 are blanked, while the record for map 1 stays in
  // slot 1 instead of moving up.
  EXPECT_EQ(GetInnPath(0), "");
  EXPECT_EQ(ReadInnMapFolder(GetInnPath(1)), "1");
  EXPECT_EQ(GetInnPath(2), "");
  EXPECT_EQ(Rows(panel), (std::vector<std::string>{"Map 1", "Map 2"}));
  EXPECT_TRUE(game->IsModified());
  // The start map on the first row takes the next one.
  game->EditGameData().start_map = "1";
  List(panel)->SelectOnly(0, false, true);
  panel->DeleteSelectedMap();
  EXPECT_EQ(game->EditGameData().start_map, "2");
}

// The first call runs with no row selected, the second with the loaded map's row; neither may
// touch the disk or the table.
TEST_F(MapsListTest, TheCurrentMapAndNoSelectionAreNotDeleted) {
  MakeMaps({"1", "2"});
  CUIAdventurePanel* panel = MapsPage();
  ASSERT_NE(panel, nullptr);
  panel->DeleteSelectedMap();
  List(panel)->SelectOnly(1, false, true);  // "2", the loaded map
  panel->DeleteSelectedMap();
  EXPECT_TRUE(Exists("CurrentGame/Maps/1/map.xml"));
  EXPECT_TRUE(Exists("CurrentGame/Maps/2/map.xml"));
  EXPECT_EQ(game->EditMapList().size(), 2u);
}

TEST_F(MapsListTest, TheIconMarksOnlyTheLoadedMapAndTheSelectionStays) {
  // One column differs from the rest, and the pixel count below looks for the value of the other
  // eleven columns. The file must exist before the page opens, since the panel gets its icon from
  // it.
  auto icon = uitest::MakeBitmap(12, 10, [](int x, int) { return x == 0 ? 0x7C1F : 0x03E0; });
  SaveBmp(kCurMapIconFile, icon.get());
  MakeMaps({"1", "2", "3"});
  CUIAdventurePanel* panel = MapsPage();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->GetIcon(), nullptr);
  CUISList* list = List(panel);
  ASSERT_EQ(list->GetCount(), 3u);
  EXPECT_EQ(list->GetItem(0)->icon, nullptr);
  EXPECT_EQ(list->GetItem(1)->icon, panel->GetIcon());
  EXPECT_EQ(list->GetItem(2)->icon, nullptr);
  EXPECT_NE(list->GetStyle() & kListIconOnly, 0u);
  // Selects a row that is neither the first nor the loaded map's, so a refill that reset the
  // selection to either would be noticed.
  list->SelectOnly(2, false, true);
  panel->RescanMaps();
  EXPECT_EQ(list->GetSelected(), 2);
  // The icon's pixels reach the screen on the loaded map's row only.
  host->RepaintAll();
  TShortRect rows[3];
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(list->GetItemRect(i, &rows[i]), nullptr);
  CBitmap* screen = host->Surface();
  // Counts icon pixels in the leftmost 12 columns of a row, the icon's width. The bottom edge of
  // the rectangle is included in the scan.
  auto green = [&](const TShortRect& r) {
    int n = 0;
    for (int y = r.top; y <= r.bottom; ++y)
      for (int x = r.left; x < r.left + 12; ++x) n += screen->GetPixel(x, y) == 0x03E0;
    return n;
  };
  EXPECT_GT(green(rows[1]), 0);
  EXPECT_EQ(green(rows[0]), 0);
  EXPECT_EQ(green(rows[2]), 0);
}

// No icon file is saved here, so even the loaded map's row must do without one, and the list is
// filled all the same.
TEST_F(MapsListTest, WithoutTheIconTheRowsArePlain) {
  MakeMaps({"1", "2"});
  CUIAdventurePanel* panel = MapsPage();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->GetIcon(), nullptr);
  EXPECT_EQ(List(panel)->GetItem(1)->icon, nullptr);
  EXPECT_EQ(Rows(panel), (std::vector<std::string>{"Map 1", "Map 2"}));
}

// Deleting the control imitates a layout that lacks it. NewMap still makes folder "2", as it works
// on the disk and the table. Had the switch to row 0 gone through, last_edited_map would have
// become "1".
TEST_F(MapsListTest, ALayoutWithoutTheListStillRunsTheButtons) {
  MakeMaps({"1"});
  CUIAdventurePanel* panel = MapsPage();
  ASSERT_NE(panel, nullptr);
  delete panel->GetMapsList();
  EXPECT_STREQ(panel->FillMapsList(), "INVALIDFORMAT");
  EXPECT_EQ(panel->NewMap(), "2");
  panel->SwitchToMap(0);  // nothing: no list
  EXPECT_EQ(game->EditGameData().last_edited_map, "2");
}

TEST_F(MapsListTest, SwitchingFromTheSecondWindowRebuildsBothAndReselects) {
  MakeMaps({"1", "2"});
  CUIAdvExplorerDlg* first = OpenExplorerDlg(0, 0);
  CUICurMapPanel* panel = Select<CUICurMapPanel>("CurMap");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(panel, nullptr);
  CUIAdvExplorerDlg* second = explorer;
  // The old items are deleted by the switch. From then on these pointers serve for comparison and
  // must not be followed.
  CBrowseable* oldFirstMap = FindExplorerItem(first->GetBrowser(), "CurMap");
  CBrowseable* oldSecondMap = FindExplorerItem(second->GetBrowser(), "CurMap");
  panel->SelectPage(kMapsPage);
  panel->SwitchToMap(0);  // the panel is gone now
  host->Flush();
  CBrowseable* newFirstMap = FindExplorerItem(first->GetBrowser(), "CurMap");
  CBrowseable* newSecondMap = FindExplorerItem(second->GetBrowser(), "CurMap");
  ASSERT_NE(newFirstMap, nullptr);
  ASSERT_NE(newSecondMap, nullptr);
  EXPECT_NE(newFirstMap, oldFirstMap);
  EXPECT_NE(newSecondMap, oldSecondMap);
  EXPECT_EQ(second->GetBrowser()->GetSelectedItem(), newSecondMap);
  // The panel has to be fetched anew from the window, because the one that asked for the switch
  // has been deleted.
  auto* again = dynamic_cast<CUICurMapPanel*>(second->GetPanel());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetCurrentPage(), kMapsPage);
  EXPECT_EQ(again->GetMapsList()->GetSelected(), 0);
  // The first window had no panel open before the switch, and the rebuild must not open one.
  EXPECT_EQ(first->GetPanel(), nullptr);
}

// The same message is posted twice with different senders. The item under "CurMap" shows whether a
// switch took place: it stays the same object after the first and is replaced after the second.
TEST_F(MapsListTest, AnActivatedRowSwitchesThroughTheList) {
  MakeMaps({"1", "2"});
  CUIAdventurePanel* panel = MapsPage();
  ASSERT_NE(panel, nullptr);
  CUISList* list = List(panel);
  CBrowseable* map = FindExplorerItem(explorer->GetBrowser(), "CurMap");
  panel->PostWindowMessage(panel, kListMsgDouble, 0, 0, 0);  // not from the list: ignored
  host->Flush();
  EXPECT_EQ(FindExplorerItem(explorer->GetBrowser(), "CurMap"), map);
  list->PostWindowMessage(panel, kListMsgDouble, 0, 0, 0);
  host->Flush();
  EXPECT_NE(FindExplorerItem(explorer->GetBrowser(), "CurMap"), map);
  // The root item's panel outlives the switch and stays on the maps page.
  EXPECT_EQ(explorer->GetPanel(), panel);
  EXPECT_EQ(panel->GetCurrentPage(), kMapsPage);
}

// A panel that closes itself from its own handler and then reads its own
// state, as the maps page does when a switch rebuilds the trees.
class SelfClosingPanel : public CUIAdvPropertyPanel {
 public:
  SelfClosingPanel(CWindow* parent, CBrowseable* owner, int32_t* seen)
      : CUIAdvPropertyPanel(parent, owner, 0), m_seen(seen) {}
  void OnChange(const std::string&) override {}
  int32_t OnMessage(HeapMessage* msg) override {
    if (msg->id == kUiMsgNotify) {
      // Closing the panel here drops it from its item while this handler is still running. The
      // read that follows holds good because the deletion waits for the handler to return.
      static_cast<CUIAdvBrowseable*>(GetOwner())->ClosePanel();
      *m_seen = m_value;  // still this panel's memory
      // Returns without the base handler, so nothing more is done on a panel that has been closed.
      return 0;
    }
    return CUIAdvPropertyPanel::OnMessage(msg);
  }

 private:
  int32_t* m_seen;
  int32_t m_value = 42;
};

class SelfClosingItem : public CUIAdvBrowseable {
 public:
  explicit SelfClosingItem(int32_t* seen) : CUIAdvBrowseable("Self", "", "self", true), m_seen(seen) {}
  CUIAdvPropertyPanel* CreatePanel(CWindow* parent) override { return new SelfClosingPanel(parent, this, m_seen); }

 private:
  int32_t* m_seen;
};

// Selecting the item opens its panel, and the posted message makes that panel close itself. Seeing
// 42 proves the member was still readable after the close.
TEST_F(MapsListTest, APanelClosedFromItsOwnHandlerGoesAfterTheHandler) {
  int32_t seen = 0;
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  ASSERT_NE(dlg, nullptr);
  auto* item = new SelfClosingItem(&seen);
  RegisterEditorTreeItem(item);
  dlg->GetBrowser()->InsertItem(item, dlg->GetBrowser()->GetRootItem(), kInsertLastChild);
  dlg->GetBrowser()->SelectItem(item->Node());
  CUIBrowseablePanel* panel = item->GetPanel();
  ASSERT_NE(panel, nullptr);
  panel->PostWindowMessage(panel, kUiMsgNotify, 1, 0, 0);
  host->Flush();
  EXPECT_EQ(seen, 42);
  EXPECT_EQ(item->GetPanel(), nullptr);
  bool child = false;
  // Compares addresses without following panel, which is deleted by now.
  for (CWindow* c = dlg->FirstChild(); c; c = c->Next()) child |= c == panel;
  EXPECT_FALSE(child);
}

}  // namespace
