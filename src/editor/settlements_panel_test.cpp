/*
 * Drives the settlements and scenario panels through a live explorer window: a test selects an
 * item by its path, types or clicks as a user would, lets the host deliver the messages, and
 * compares the controls with the map or game data behind them. SettlementsPanelTest supplies a
 * small map, and GamePropsPanelTest adds script files, threshold constants and a scenario
 * description to it. Flush settles what is already queued, while Advance(500) also lets time pass
 * for the delayed work, such as writing the description back or announcing a change. The last
 * fixture opens no explorer and checks the bundled layouts against the control kinds the panels
 * look up.
 */
#include "editor/settlements_panel.h"

#include <gtest/gtest.h>

#include "editor/adventure_panel.h"
#include "editor/curmap_panel.h"
#include "editor/maps_list_panel.h"
#include "editor/panel_test_support.h"
#include "editor/player_panels.h"
#include "game/hud/game_control_registry.h"
#include "game/map/map.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "persist/object_handles.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/frame.h"
#include "ui/list.h"

namespace {

using paneltest::PanelTest;
using Names = std::vector<std::string>;

// Slot 2 of the settlement table stays null, so row numbers and settlement indices part after it:
// in the unfiltered list row 2 is settlement 3 and row 3 is settlement 4.
class SettlementsPanelTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // The layouts must lie in the test's folder before a panel is opened. A test may still
    // overwrite one until then, as the one without the list does.
    for (const char* f : {"EditorIni/AdvResources.ini", "EditorIni/AdvScenario.ini"})
      dir.Write(f, paneltest::Source(f));
    InstallExplorerPanels();
    ResetHandles();
    map = new CZNMap(4096, 4096);
    // From here the map belongs to the game, which deletes it in the base TearDown, so a test must
    // not delete it.
    SetCurrentMap(map);
    // Index: 0 stronghold, 1 outpost, 2 empty slot, 3 village "Ford",
    // 4 unnamed village.
    Add(0, kSettlementTownhall, "Dun", 100, 50, 30);
    // The outpost's population limit of 0 does not show: its row ends after the food column.
    Add(1, kSettlementOutpost, "Watch", 10, 5, 0);
    Add(3, kSettlementVillage, "Ford", 20, 40, 12);
    // With no name of its own, this one is listed by kind and index as "Village 4".
    Add(4, kSettlementVillage, "", 1, 2, 8);
  }
  void TearDown() override {
    PanelTest::TearDown();  // the game deletes the current map
    // The builders are registered outside the fixture and would outlive it, so they are set back
    // to null for the next test.
    for (ExplorerBranch b : {kBranchSettlements, kBranchPlayers, kBranchPlayersDiplomacy})
      SetExplorerBranchBuilder(b, nullptr);
  }
  // Grows the table as needed, filling skipped slots with null: index 3 on a table of two resizes
  // it to four and leaves slot 2 empty.
  void Add(int32_t index, int32_t kind, const char* name, int32_t gold, int32_t food, int32_t maxpop) {
    auto* s = new CZNSettlement(index, 0, kind, maxpop, 10, 0, 10000, 10000, gold, food, "");
    s->name = name;
    if (map->settlements.size() <= static_cast<size_t>(index)) map->settlements.resize(static_cast<size_t>(index) + 1);
    map->settlements[static_cast<size_t>(index)] = s;
  }
  // Checks neither range nor null, so callers must pass an index that was added: 0, 1, 3 or 4.
  CZNSettlement* At(int32_t index) { return map->settlements[static_cast<size_t>(index)]; }
  // Goods 0 of the warehouse is gold; food is goods 1.
  int32_t Gold(int32_t index) { return At(index)->GetWarehouse()->Current(0); }
  CUISList* List(CWindow* panel) { return KindOf<CUISList>(panel->FindChild(kSettleList)); }
  // A row is one string with tabs between its columns: name, gold, food, an empty column,
  // population limit. Without a list the result is empty.
  std::vector<std::string> Rows(CWindow* panel) {
    std::vector<std::string> out;
    CUISList* list = List(panel);
    for (uint32_t i = 0; list && i < list->GetCount(); ++i) out.push_back(list->GetItem(i)->text);
    return out;
  }
  // Reads the control's own flag, not its parents', and counts an absent control as not visible.
  bool Visible(CWindow* panel, uint32_t id) {
    CWindow* w = panel->FindChild(static_cast<int32_t>(id));
    return w && (w->GetStyle() & kUiVisible);
  }
  CUIComboBox* Combo(CWindow* panel, uint32_t id) {
    return KindOf<CUIComboBox>(panel->FindChild(static_cast<int32_t>(id)));
  }
  CZNMap* map = nullptr;
};

TEST_F(SettlementsPanelTest, TheListShowsEachKindWithItsColumns) {
  CUISettlementsPanel* panel = Select<CUISettlementsPanel>("CurMap/resources");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->CreateError(), nullptr);
  EXPECT_EQ(Rows(panel), (std::vector<std::string>{"Dun\t100\t50\t\t30", "Watch\t10\t5", "Ford\t20\t40\t\t12",
                                                   "Village 4\t1\t2\t\t8"}));
  // The rows map back to settlement indices, and the empty slot 2 gets no row.
  EXPECT_EQ(panel->ListedSettlements(), (std::vector<int32_t>{0, 1, 3, 4}));
  EXPECT_EQ(KindOf<CUIButton>(panel->FindChild(kSettleAll))->GetCheck(), 1);
}

TEST_F(SettlementsPanelTest, FiltersListOneKindAndOutpostsHideThePopulation) {
  struct Case {
    uint32_t button;
    std::vector<int32_t> listed;
    bool population;
  };
  // The cases run in this order on one panel, so going from outposts to all also proves that the
  // population controls come back. Ending on all makes row 1 the outpost for the check after the
  // loop.
  const Case cases[] = {{kSettleStrongholds, {0}, true},
                        {kSettleVillages, {3, 4}, true},
                        {kSettleOutposts, {1}, false},
                        {kSettleAll, {0, 1, 3, 4}, true}};
  CUISettlementsPanel* panel = Select<CUISettlementsPanel>("CurMap/resources");
  ASSERT_NE(panel, nullptr);
  for (const Case& c : cases) {
    ASSERT_TRUE(panel->ClickButton(c.button));
    host->Flush();
    SCOPED_TRACE(c.button);
    EXPECT_EQ(panel->ListedSettlements(), c.listed);
    // The four filter buttons act as one group: the clicked one is checked and the other three are
    // not.
    for (uint32_t k = kSettleAll; k <= kSettleOutposts; ++k)
      EXPECT_EQ(KindOf<CUIButton>(panel->FindChild(static_cast<int32_t>(k)))->GetCheck(), k == c.button ? 1 : 0);
    EXPECT_EQ(Visible(panel, kSettlePop), c.population);
    EXPECT_EQ(Visible(panel, kSettleSetPop), c.population);
    // Control 10 has no name in the header's enum, yet it must come and go with the population
    // field and its button.
    EXPECT_EQ(Visible(panel, 10), c.population);
  }
  // A selected outpost hides them under "all" too.
  List(panel)->SelectOnly(1, true, true);
  host->Flush();
  EXPECT_FALSE(Visible(panel, kSettlePop));
  EXPECT_EQ(TextOf(panel, kSettleGold), "10");
}

TEST_F(SettlementsPanelTest, SetAllListedWritesOnlyTheListedAndNothingWhenEmpty) {
  CUISettlementsPanel* panel = Select<CUISettlementsPanel>("CurMap/resources");
  ASSERT_NE(panel, nullptr);
  Names heard;
  auto* ear = new paneltest::EarPanel(explorer, nullptr, &heard);
  ASSERT_TRUE(panel->ClickButton(kSettleVillages));
  host->Flush();
  // An empty field means leave the values alone: "Ford" keeps its 20 gold instead of dropping to
  // 0.
  Type(panel, kSettleGold, "");
  ASSERT_TRUE(panel->ClickButton(kSettleSetGold));
  host->Flush();
  EXPECT_EQ(Gold(3), 20);
  Type(panel, kSettleGold, "500");
  ASSERT_TRUE(panel->ClickButton(kSettleSetGold));
  // Reading stops at the first character that is not a digit, so "77x" gives 77.
  Type(panel, kSettlePop, "77x");
  ASSERT_TRUE(panel->ClickButton(kSettleSetPop));
  host->Flush();
  EXPECT_EQ(Gold(3), 500);
  EXPECT_EQ(Gold(4), 500);
  // The stronghold and the outpost are filtered out, so their values must survive.
  EXPECT_EQ(Gold(0), 100);
  EXPECT_EQ(Gold(1), 10);
  EXPECT_EQ(At(3)->maxpop, 77);
  EXPECT_EQ(At(0)->maxpop, 30);
  // Under the village filter row 1 is settlement 4. Its text follows both writes, while the food
  // stays 2.
  EXPECT_EQ(Rows(panel)[1], "Village 4\t500\t2\t\t77");
  host->Advance(500);
  // The gold and population writes are announced together, as one change.
  EXPECT_EQ(heard, Names{"Settlements"});
  // The listener was given a pointer to heard, so it has to go before that vector leaves scope.
  delete ear;
}

TEST_F(SettlementsPanelTest, TypingEditsTheSelectedSettlement) {
  CUISettlementsPanel* panel = Select<CUISettlementsPanel>("CurMap/resources");
  ASSERT_NE(panel, nullptr);
  List(panel)->SelectOnly(2, true, true);  // "Ford"
  host->Flush();
  EXPECT_EQ(TextOf(panel, kSettleFood), "40");
  Type(panel, kSettleFood, "99999999999");
  EXPECT_EQ(At(3)->GetWarehouse()->Current(1), INT32_MAX);  // read in 64 bits, clamped to 32
  Type(panel, kSettleFood, "-3");
  EXPECT_EQ(At(3)->GetWarehouse()->Current(1), -3);
  // Text without digits reads as 0 here, unlike an empty field under the set buttons.
  Type(panel, kSettleGold, "abc");
  EXPECT_EQ(Gold(3), 0);
  EXPECT_EQ(Gold(0), 100);
  // Rewriting the row's text after an edit must not lose the selection, or the next keystroke
  // would have no settlement to go to.
  EXPECT_EQ(List(panel)->GetSelected(), 2);
}

TEST_F(SettlementsPanelTest, ALayoutWithoutTheListAnswersBadParams) {
  dir.Write("EditorIni/AdvResources.ini", "[AdvResources]\r\nType=Dialog\r\nRectWH=0, 0, 300, 200\r\n");
  CUISettlementsPanel* panel = Select<CUISettlementsPanel>("CurMap/resources");
  ASSERT_NE(panel, nullptr);
  EXPECT_STREQ(panel->CreateError(), "BADPARAMS");
  EXPECT_TRUE(panel->ListedSettlements().empty());
  panel->OnChange("Settlements");
  EXPECT_FALSE(panel->ClickButton(kSettleSetGold));  // no such button either
  // Posts the notification a set button would send, so the handler runs although the layout has no
  // such button. With nothing listed, no gold may change.
  panel->PostWindowMessage(panel, kUiMsgNotify, kSettleSetGold, 0, 0);
  host->Flush();
  EXPECT_EQ(Gold(0), 100);
}

TEST_F(SettlementsPanelTest, TheBranchIsTheMapItemsFirstChild) {
  CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
  ASSERT_NE(dlg, nullptr);
  CBrowseable* mapItem = FindExplorerItem(dlg->GetBrowser(), "CurMap");
  ASSERT_NE(mapItem, nullptr);
  EXPECT_EQ(mapItem->GetFirstChild(), FindExplorerItem(dlg->GetBrowser(), "CurMap/resources"));
  // The root's children in the builders' order: diplomacy, then players
  // each go first, so players lead.
  CBrowseable* root = dlg->GetBrowser()->GetRootItem();
  EXPECT_EQ(root->GetFirstChild(), FindExplorerItem(dlg->GetBrowser(), "players"));
  EXPECT_EQ(root->GetFirstChild()->GetNextSibling(), FindExplorerItem(dlg->GetBrowser(), "playersdiplomacy"));
  EXPECT_EQ(root->GetFirstChild()->GetNextSibling()->GetNextSibling(), mapItem);
}

class GamePropsPanelTest : public SettlementsPanelTest {
 protected:
  void SetUp() override {
    SettlementsPanelTest::SetUp();
    dir.Write("data/GameScripts/1 Elimination.vs", "// void, int player, str param\n{}\n");
    dir.Write("data/GameScripts/2 Hold fast.vs", "// void, int player, str param\n{}\n");
    // Does not match *.vs, so it must not turn up among the scripts.
    dir.Write("data/GameScripts/notes.txt", "");
    // Blanks in the script's name become "_" and a number follows, so "2 Hold fast" reads
    // 2_Hold_fast0 onwards. "broken" has no comma and is skipped without ending the search, and
    // the blanks before "Town kept" are dropped.
    dir.Write("data/znConst.ini",
              "[GamePlay]\r\n1_Elimination0=all, Everything\r\n1_Elimination1=army, The army\r\n"
              "2_Hold_fast0=broken\r\n2_Hold_fast1=army, Army kept\r\n2_Hold_fast2=town,   Town kept\r\n");
    CZNGameData& data = game->EditGameData();
    data.adventure = 0;
    data.name = "Duel";
    data.author = "Bo";
    data.description = "Two";
    // Script and threshold are in another case than the file's stem and the constant's key, so
    // finding them depends on a comparison that ignores case.
    data.victory_condition = "1 ELIMINATION";
    data.victory_threshold = "ARMY";
    data.single_only = 1;
  }
  // Casts const away so that a test can preset the map's fog and exploration fields in place.
  CZNMapData& Map() { return const_cast<CZNMapData&>(game->GetMapData()); }
};

TEST_F(GamePropsPanelTest, ScriptsAndThresholdsComeFromTheFolderAndTheConstants) {
  EXPECT_EQ(EditorGameScripts(), (std::vector<std::pair<std::string, std::string>>{{"1 Elimination", "Elimination"},
                                                                                  {"2 Hold fast", "Hold fast"}}));
  EXPECT_EQ(VictoryThresholds("2 Hold fast"),
            (std::vector<std::pair<std::string, std::string>>{{"army", "Army kept"}, {"town", "Town kept"}}));
  EXPECT_TRUE(VictoryThresholds("3 None").empty());
}

TEST_F(GamePropsPanelTest, TheScenarioRootShowsAndWritesTheDescription) {
  Map().explored = "art";
  Map().NoFog = 1;
  // The empty path selects the root item.
  CUIGamePropsPanel* panel = Select<CUIGamePropsPanel>("");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, kScnName), "Duel");
  EXPECT_EQ(TextOf(panel, kScnExplored), "art");
  EXPECT_EQ(Combo(panel, kScnVictory)->GetCurSel(), 0);
  EXPECT_EQ(Combo(panel, kScnThreshold)->GetCurSel(), 1);  // "army", any case
  EXPECT_EQ(KindOf<CUIButton>(panel->FindChild(kScnSingleOnly))->GetCheck(), 1);
  EXPECT_EQ(KindOf<CUIButton>(panel->FindChild(kScnNoFog))->GetCheck(), 1);
  // Filling the controls must not count as an edit.
  EXPECT_FALSE(game->IsModified());
  Type(panel, kScnName, "Triel");
  host->Advance(500);
  const CZNGameData& data = game->EditGameData();
  EXPECT_EQ(data.name, "Triel");
  // Typing a name writes the whole description back, so the script and threshold take the spelling
  // of the lists: "1 ELIMINATION" becomes "1 Elimination" and "ARMY" becomes "army".
  EXPECT_EQ(data.victory_condition, "1 Elimination");
  EXPECT_EQ(data.victory_threshold, "army");
  EXPECT_EQ(data.single_only, 1);
  EXPECT_EQ(Map().NoFog, 1);
}

TEST_F(GamePropsPanelTest, ANewScriptKeepsTheThresholdKeyOrTakesItsFirst) {
  CUIGamePropsPanel* panel = Select<CUIGamePropsPanel>("");
  ASSERT_NE(panel, nullptr);
  CUIComboBox* victory = Combo(panel, kScnVictory);
  CUIComboBox* threshold = Combo(panel, kScnThreshold);
  victory->SetCurSel(1, true);
  host->Flush();
  EXPECT_EQ(panel->Thresholds().size(), 2u);
  // The threshold is kept by key, not by position: "army" is entry 1 of the first script but entry
  // 0 of the second.
  EXPECT_EQ(threshold->GetCurSel(), 0);  // "army" again
  threshold->SetCurSel(1, true);  // "town": applied at once
  host->Flush();
  EXPECT_EQ(game->EditGameData().victory_threshold, "town");
  victory->SetCurSel(0, true);
  host->Flush();
  EXPECT_EQ(threshold->GetCurSel(), 0);  // no "town" there: the first
  host->Advance(500);
  EXPECT_EQ(game->EditGameData().victory_condition, "1 Elimination");
  EXPECT_EQ(game->EditGameData().victory_threshold, "all");
}

TEST_F(GamePropsPanelTest, MapDefaultKeepsTheVictoryBoxDisabled) {
  // This value matches none of the script files. It must be set before the panel opens, since the
  // panel reads it while filling its controls.
  game->EditGameData().victory_condition = "Map Default";
  game->EditGameData().victory_threshold = "";
  CUIGamePropsPanel* panel = Select<CUIGamePropsPanel>("");
  ASSERT_NE(panel, nullptr);
  EXPECT_NE(Combo(panel, kScnVictory)->GetStyle() & kUiDisabled, 0u);
  EXPECT_EQ(Combo(panel, kScnThreshold)->GetCurSel(), -1);
  Type(panel, kScnAuthor, "Cy");
  host->Advance(500);
  // Editing the author writes the description back, but a disabled victory box must not replace
  // the script or its threshold.
  EXPECT_EQ(game->EditGameData().victory_condition, "Map Default");
  EXPECT_EQ(game->EditGameData().victory_threshold, "");
  EXPECT_EQ(game->EditGameData().author, "Cy");
}

// Every bundled layout of these panels builds, with the controls the
// program looks up of the kinds it expects.
class ExplorerLayoutsTest : public PanelTest {};

TEST_F(ExplorerLayoutsTest, TheBundledLayoutsCarryTheirControls) {
  struct Row {
    const char* layout;
    std::vector<uint32_t> buttons, texts, combos, lists, backgrounds;
  };
  // The same id can need a different kind in another layout: 0x100700F is a combo box in
  // AdvAdventure.ini and a text in AdvCurMap.ini. 0x50B and 0x50F are the headers of columns 0 and
  // 4, name and population limit.
  const Row rows[] = {
      {"EditorIni/AdvPlayer.ini", {0x1003, 0x1004}, {0x1002, 0x1006}, {0x1100, 0x1200, 0x1300}, {}, {0x1001}},
      {"EditorIni/AdvDiplomacy.ini", {0x101, 0x102, 0x107, 0x1F1, 0x1F7}, {}, {}, {}, {0x100, 0x1F0}},
      {"EditorIni/AdvResources.ini", {1, 2, 3, 4, 7, 9, 13}, {6, 8, 12, 0x50B, 0x50F}, {}, {5}, {}},
      {"EditorIni/AdvScenario.ini", {0x700F, 0x7011, 0x7013}, {0x7002, 0x7005, 0x7008, 0x7016}, {0x700B, 0x700D},
       {}, {}},
      {"EditorIni/AdvAdventure.ini", {0x30001, 0x30002, 0x2007001, 0x2007003, 0x2007004, 0x2007005, 0x2007006},
       {}, {0x100700F}, {0x2000001}, {}},
      {"EditorIni/AdvCurMap.ini", {0x30001, 0x30002, 0x2007001, 0x2007003, 0x2007004, 0x2007005, 0x2007006},
       {0x100700F}, {}, {0x2000001}, {}},
  };
  for (const Row& r : rows) {
    dir.Write(r.layout, paneltest::Source(r.layout));
    CUITemplateDlg dlg(host->Desktop());
    // LoadLayout answers null on success. A failure ends the test here, since looking up controls
    // would then tell nothing.
    ASSERT_EQ(dlg.LoadLayout(r.layout, nullptr, nullptr, GameControlRegistry), nullptr) << r.layout;
    // The second argument is a null pointer passed for its type alone: decltype names the class
    // that the control found must be.
    auto has = [&](uint32_t id, auto kind) {
      CWindow* w = dlg.FindChild(static_cast<int32_t>(id));
      return w && KindOf<std::remove_pointer_t<decltype(kind)>>(w);
    };
    for (uint32_t id : r.buttons) EXPECT_TRUE(has(id, static_cast<CUIButton*>(nullptr))) << r.layout << std::hex << id;
    for (uint32_t id : r.texts) EXPECT_TRUE(has(id, static_cast<CUITextW*>(nullptr))) << r.layout << std::hex << id;
    for (uint32_t id : r.combos) EXPECT_TRUE(has(id, static_cast<CUIComboBox*>(nullptr))) << r.layout << std::hex << id;
    for (uint32_t id : r.lists) EXPECT_TRUE(has(id, static_cast<CUISList*>(nullptr))) << r.layout << std::hex << id;
    for (uint32_t id : r.backgrounds) EXPECT_TRUE(has(id, static_cast<CUIBkgnd*>(nullptr))) << r.layout << std::hex << id;
  }
}

}  // namespace
