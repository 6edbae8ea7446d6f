/*
 * Drives the two player panels in an explorer window and checks both what they show and what they
 * store. A test prepares the game's players, opens a panel by its item path with Select, works its
 * controls, then compares the editor's player data with the run-time players. Flush lets control
 * states settle, but typed or clicked edits reach the records at the apply tick, which
 * Advance(500) brings on; a check placed before it sees the old records. The adventure flag is set
 * before a window or panel is opened, because the item count and the visible controls are expected
 * to follow it from then on.
 */
#include "editor/player_panels.h"

#include <gtest/gtest.h>

#include "editor/panel_test_support.h"
#include "game/gameplay/player.h"
#include "gfx/palette.h"
#include "sprites/color_routines.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/frame.h"
#include "ui/list.h"

namespace {

using paneltest::PanelTest;
using Names = std::vector<std::string>;

// The list holds more than the opponent box may offer: "DEFAULT", "Default" and "_X" have to be
// dropped, which leaves two usable profiles.
std::vector<std::string> TestProfiles() { return {"AGGRESSIVE", "DEFAULT", "DEFENSIVE", "Default", "_X"}; }

// The colour table, the branch builders and the profile source are program-wide, so what SetUp
// replaces has to be put back or cleared in TearDown, or it would leak into other tests.
class PlayerPanelsTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    for (const char* f : {"EditorIni/AdvPlayer.ini", "EditorIni/AdvDiplomacy.ini"}) dir.Write(f, paneltest::Source(f));
    for (int k = 0; k < 13; ++k) {
      savedColors[k] = g_playerColors[k];
      // Each channel moves by 8 or 16 per entry, at least one unit of a five-bit channel, so the
      // entries stay distinct in 5-5-5 form and a colour identifies its index. Entry 5, for
      // example, is red 80, green 215, blue 40.
      g_playerColors[k].red = static_cast<uint8_t>(k * 16);
      g_playerColors[k].green = static_cast<uint8_t>(255 - k * 8);
      g_playerColors[k].blue = static_cast<uint8_t>(k * 8);
    }
    InstallPlayerBranches();
    SetEditorAIProfileSource(TestProfiles);
    for (int32_t i = 0; i < 16; ++i) {
      game->GetPlayer(i)->SetID(i);
      CZNPlayerData* data = game->GetEditPlayerData(i);
      data->id = i;
      // The index wraps at 12 for 16 players, so players 12 to 15 wear the colours of players 0 to
      // 3.
      data->color = static_cast<int32_t>(PlayerTableColor555(i % 12));
      data->ApplyToPlayer(game->GetPlayer(i));
    }
  }
  void TearDown() override {
    PanelTest::TearDown();
    SetExplorerBranchBuilder(kBranchPlayers, nullptr);
    SetExplorerBranchBuilder(kBranchPlayersDiplomacy, nullptr);
    SetEditorAIProfileSource(nullptr);
    for (int k = 0; k < 13; ++k) g_playerColors[k] = savedColors[k];
  }
  CUIComboBox* Combo(CWindow* panel, uint32_t id) {
    return KindOf<CUIComboBox>(panel->FindChild(static_cast<int32_t>(id)));
  }
  CUIButton* Button(CWindow* panel, uint32_t id) { return KindOf<CUIButton>(panel->FindChild(static_cast<int32_t>(id))); }
  // A click on a toggle button: its check flips, then it reports.
  void Toggle(CUITemplateDlg* panel, uint32_t id) {
    // The order matters: the check must already be flipped when the click is reported. A failed
    // ASSERT returns from this helper only, and the calling test goes on.
    CUIButton* b = Button(panel, id);
    ASSERT_NE(b, nullptr) << std::hex << id;
    b->SetCheck(b->GetCheck() ? 0 : 1, false);
    ASSERT_TRUE(panel->ClickButton(id));
    host->Flush();
  }
  bool Checked(CWindow* panel, uint32_t id) {
    // A missing button counts as unchecked, so false can also mean that the id is not in the
    // panel.
    CUIButton* b = Button(panel, id);
    return b && b->GetCheck() != 0;
  }
  bool Visible(CWindow* panel, uint32_t id) {
    // Looks at the control's own style bit; a missing control counts as hidden.
    CWindow* w = panel->FindChild(static_cast<int32_t>(id));
    return w && (w->GetStyle() & kUiVisible);
  }
  bool Disabled(CWindow* panel, uint32_t id) {
    CWindow* w = panel->FindChild(static_cast<int32_t>(id));
    return w && (w->GetStyle() & kUiDisabled);
  }
  TShortPoint Centre(CWindow* panel, uint32_t id) {
    const TShortRect& r = panel->FindChild(static_cast<int32_t>(id))->Rect();
    return TShortPoint{static_cast<int16_t>((r.left + r.right) / 2), static_cast<int16_t>((r.top + r.bottom) / 2)};
  }
  std::string Caption(CUIAdvExplorerDlg* dlg, const char* path) {
    auto* item = KindOf<CUITreeBrowseable>(FindExplorerItem(dlg->GetBrowser(), path));
    return item && item->GetCaption() ? item->GetCaption() : "<none>";
  }
  TColor savedColors[13];
};

// The path key stays "Player " plus the zero-based index, whatever the player is called. The
// caption of an unnamed player counts from one instead, so the item "Player 0" reads "Player 1".
TEST_F(PlayerPanelsTest, BranchesHoldOneItemPerPlayerByKey) {
  game->GetPlayer(3)->playername = "Brenna";
  struct Case {
    int32_t adventure;
    int32_t players;
  };
  for (const Case c : {Case{1, 16}, Case{0, 8}}) {
    game->EditGameData().adventure = c.adventure;
    CUIAdvExplorerDlg* dlg = OpenExplorerDlg(0, 0);
    ASSERT_NE(dlg, nullptr);
    for (const char* branch : {"players", "playersdiplomacy"}) {
      CBrowseable* b = FindExplorerItem(dlg->GetBrowser(), branch);
      ASSERT_NE(b, nullptr) << branch;
      int32_t n = 0;
      for (CBrowseable* child = b->GetFirstChild(); child; child = child->GetNextSibling()) ++n;
      EXPECT_EQ(n, c.players) << branch;
      EXPECT_EQ(Caption(dlg, (std::string(branch) + "/Player 0").c_str()), "Player 1");
      EXPECT_EQ(Caption(dlg, (std::string(branch) + "/Player 3").c_str()), "Brenna");
    }
    EXPECT_EQ(Caption(dlg, "players"), "Players");
    EXPECT_EQ(Caption(dlg, "playersdiplomacy"), "Players diplomacy");
    // The next round needs a window opened under the other game mode.
    CloseAllExplorerDlgs();
  }
}

// Each usable profile gives three entries, easy to hard, so an entry's position is three times the
// profile's place among the usable ones plus the difficulty. "DEFENSIVE" with difficulty 2 sits at
// 1 * 3 + 2 = 5, the selection the next test expects.
TEST_F(PlayerPanelsTest, TheOpponentBoxOffersProfilesByDifficulty) {
  CUIPlayerPanel* panel = Select<CUIPlayerPanel>("players/Player 1");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->OpponentEntries(),
            (std::vector<std::string>{"Aggressive(easy)", "Aggressive(medium)", "Aggressive(hard)", "Defensive(easy)",
                                      "Defensive(medium)", "Defensive(hard)"}));
  EXPECT_EQ(Combo(panel, kPlayerOpponent)->GetList()->GetCount(), 6u);
}

TEST_F(PlayerPanelsTest, RefreshShowsTheSetUpAndApplyWritesBothRecords) {
  game->EditGameData().adventure = 0;
  CZNPlayerData* data = game->GetEditPlayerData(2);
  data->name = "Orla";
  data->race = 2;  // random: shown and kept as Gaul
  data->control = 1;
  data->AI = "DEFENSIVE";
  data->difficulty = 2;
  data->startx = 300;
  data->starty = -7;
  CUIPlayerPanel* panel = Select<CUIPlayerPanel>("players/Player 2");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(TextOf(panel, kPlayerName), "Orla");
  EXPECT_EQ(TextOf(panel, kPlayerStart), "300, -7");
  // Showing the panel is enough to turn race 2 into 0 in the editor's data; no edit has been made
  // yet.
  EXPECT_EQ(data->race, 0);
  EXPECT_EQ(Combo(panel, kPlayerControl)->GetCurSel(), 1);
  EXPECT_EQ(Combo(panel, kPlayerOpponent)->GetCurSel(), 5);
  // Computer: race off, opponent on.
  EXPECT_TRUE(Disabled(panel, kPlayerRace));
  EXPECT_FALSE(Disabled(panel, kPlayerOpponent));

  Type(panel, kPlayerName, "Orlaith");
  Combo(panel, kPlayerControl)->SetCurSel(0, true);
  Combo(panel, kPlayerRace)->SetCurSel(1, true);
  host->Flush();
  EXPECT_FALSE(Disabled(panel, kPlayerRace));
  EXPECT_TRUE(Disabled(panel, kPlayerOpponent));
  // The controls have changed but the data has not: the edits are still waiting for the tick.
  EXPECT_EQ(data->name, "Orla");
  host->Advance(500);
  EXPECT_EQ(data->name, "Orlaith");
  EXPECT_EQ(data->control, 0);
  EXPECT_EQ(data->race, 1);
  // The opponent box is disabled for control 0, yet the stored profile and difficulty must survive
  // the apply.
  EXPECT_EQ(data->AI, "DEFENSIVE");
  EXPECT_EQ(data->difficulty, 2);
  EXPECT_EQ(game->GetPlayer(2)->playername, "Orlaith");
  EXPECT_EQ(game->GetPlayer(2)->race, 1);
  EXPECT_TRUE(game->IsModified());
}

// A second window is opened first, so the rename has to reach items outside the window that holds
// the panel. Nothing advances to the apply tick here: the captions follow the typing, before the
// name is stored.
TEST_F(PlayerPanelsTest, ANewNameRenamesTheItemsOfBothBranchesInEveryWindow) {
  game->EditGameData().adventure = 1;
  CUIAdvExplorerDlg* other = OpenExplorerDlg(0, 0);
  CUIPlayerPanel* panel = Select<CUIPlayerPanel>("players/Player 2");
  ASSERT_NE(panel, nullptr);
  Type(panel, kPlayerName, "Cadoc");
  for (CUIAdvExplorerDlg* dlg : {other, explorer}) {
    EXPECT_EQ(Caption(dlg, "players/Player 2"), "Cadoc");
    EXPECT_EQ(Caption(dlg, "playersdiplomacy/Player 2"), "Cadoc");
    // The neighbour keeps its default caption, so the rename must pick out the one player.
    EXPECT_EQ(Caption(dlg, "players/Player 1"), "Player 2");
  }
}

TEST_F(PlayerPanelsTest, AnAdventureHidesTheScenarioControls) {
  game->EditGameData().adventure = 1;
  CUIPlayerPanel* panel = Select<CUIPlayerPanel>("players/Player 0");
  ASSERT_NE(panel, nullptr);
  for (uint32_t id : std::vector<uint32_t>{kPlayerRace, kPlayerControl, kPlayerStart, kPlayerStartFromView, 0x1007, 0x100A})
    EXPECT_FALSE(Visible(panel, id)) << std::hex << id;
  // Hiding must stop at the scenario controls: the opponent box and the name remain.
  EXPECT_TRUE(Visible(panel, kPlayerOpponent));
  EXPECT_TRUE(Visible(panel, kPlayerName));
}

// Code 33041 steps the colour forward and 33057 steps it back, wrapping over 12 entries. The panel
// counts from its own index, which starts at 0 although player 4 wears entry 4, so the first click
// gives 1 and eleven more reach 12, which wraps to 0.
TEST_F(PlayerPanelsTest, TwelveLeftClicksOnTheColourComeBackAndRightGoesBack) {
  CUIPlayerPanel* panel = Select<CUIPlayerPanel>("players/Player 4");
  ASSERT_NE(panel, nullptr);
  const TShortPoint at = Centre(panel, kPlayerColor);
  panel->OnMouseNotify(33041, at);
  EXPECT_EQ(panel->ColorIndex(), 1);
  EXPECT_EQ(panel->Color(), PlayerTableColor555(1));
  for (int n = 0; n < 11; ++n) panel->OnMouseNotify(33041, at);
  EXPECT_EQ(panel->ColorIndex(), 0);
  EXPECT_EQ(panel->Color(), PlayerTableColor555(0));
  panel->OnMouseNotify(33057, at);
  EXPECT_EQ(panel->ColorIndex(), 11);
  // Outside the colour control nothing steps.
  panel->OnMouseNotify(33041, TShortPoint{static_cast<int16_t>(at.x + 300), at.y});
  EXPECT_EQ(panel->ColorIndex(), 11);
  host->Advance(500);
  EXPECT_EQ(game->GetEditPlayerData(4)->color, static_cast<int32_t>(PlayerTableColor555(11)));
  EXPECT_EQ(game->GetPlayer(4)->color, PlayerTableColor555(11));
}

// The ids come from the row base: row 8 starts at 0x100 + 16 * 8 = 0x180, and column 7 of row 15
// is 0x1F7.
TEST_F(PlayerPanelsTest, AScenarioHidesDiplomacyRowsEightToFifteen) {
  for (int32_t adventure : {0, 1}) {
    game->EditGameData().adventure = adventure;
    CUIDiplomacyPanel* panel = Select<CUIDiplomacyPanel>("playersdiplomacy/Player 0");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(Visible(panel, DiplomacyRow(7) + 2));
    EXPECT_EQ(Visible(panel, DiplomacyRow(8)), adventure == 1);
    EXPECT_EQ(Visible(panel, DiplomacyRow(15) + 7), adventure == 1);
    CloseAllExplorerDlgs();
  }
}

// Player 1's row starts at 0x110. Turning on shared support at 0x114 has to turn on the cease fire
// at 0x112 as well, and turning the cease fire off clears the three shares, so the row does not
// show sharing without a cease fire.
TEST_F(PlayerPanelsTest, SharingNeedsACeaseFireAndLosingItEndsTheSharing) {
  CUIDiplomacyPanel* panel = Select<CUIDiplomacyPanel>("playersdiplomacy/Player 0");
  ASSERT_NE(panel, nullptr);
  const uint32_t r = DiplomacyRow(1);
  EXPECT_FALSE(Checked(panel, r + 2));
  Toggle(panel, r + 4);  // share support
  EXPECT_TRUE(Checked(panel, r + 2));
  Toggle(panel, r + 3);  // share view
  Toggle(panel, r + 5);  // share control
  EXPECT_TRUE(Checked(panel, r + 3) && Checked(panel, r + 4) && Checked(panel, r + 5));
  Toggle(panel, r + 2);  // cease fire off
  EXPECT_FALSE(Checked(panel, r + 2) || Checked(panel, r + 3) || Checked(panel, r + 4) || Checked(panel, r + 5));
  // The relations themselves wait for the apply tick.
  EXPECT_EQ(game->GetPlayer(0)->relations[1], 0);
}

// The relation value is a set of bits: 0x11 is cease fire with shared view, as the name button
// test shows, and shared support adds 0x04, which makes 0x15. Without mutual only player 0's side
// changes; with it player 2 gets the same value towards player 0.
TEST_F(PlayerPanelsTest, ApplyWithMutualChangesBothRelations) {
  struct Case {
    bool mutual;
    int32_t back;
  };
  for (const Case c : {Case{false, 0}, Case{true, 0x15}}) {
    // Both rounds use the same game, so the relations applied in the first would still be there in
    // the second. Each pair is cleared in both directions.
    for (int32_t i = 0; i < 16; ++i)
      for (int32_t j = 0; j < 16; ++j)
        if (i != j) game->GetPlayer(i)->SetDiplomacy(game->GetPlayer(j), 0);
    CUIDiplomacyPanel* panel = Select<CUIDiplomacyPanel>("playersdiplomacy/Player 0");
    ASSERT_NE(panel, nullptr);
    const uint32_t r = DiplomacyRow(2);
    Toggle(panel, r + 3);  // share view, with cease fire
    Toggle(panel, r + 4);  // share support
    // Player 2's relation to 0 is still 0: the rows differ, mutual is off.
    EXPECT_FALSE(Checked(panel, r + 6));
    if (c.mutual) Toggle(panel, r + 6);
    // Allied is a flag of player 2 itself and not part of the relation, so it is expected in both
    // rounds, with or without mutual.
    Toggle(panel, r + 7);  // player 2 allied
    host->Advance(500);
    SCOPED_TRACE(c.mutual);
    EXPECT_EQ(game->GetPlayer(0)->relations[2], 0x15);
    EXPECT_EQ(game->GetPlayer(2)->relations[0], c.back);
    EXPECT_EQ(game->GetPlayer(2)->allied, 1);
    EXPECT_EQ(game->GetEditPlayerData(0)->relations[2], 0x15);
    EXPECT_EQ(game->GetEditPlayerData(2)->relations[0], c.back);
    EXPECT_EQ(game->GetEditPlayerData(2)->allied, 1);
    // The cease fire must also take player 2 out of player 0's enemy set, where bit 2 stands for
    // player 2.
    EXPECT_EQ(game->GetPlayer(0)->enemyflags & (1u << 2), 0u);
    // Toggle flips whatever it finds, so a flag left at 1 would be switched off by the next
    // round's click.
    game->GetPlayer(2)->allied = 0;
    CloseAllExplorerDlgs();
  }
}

// The panel object is kept and moved, not closed and reopened: the selected tree item and the item
// that holds the panel change to player 3 around it.
TEST_F(PlayerPanelsTest, TheNameButtonShowsAnotherPlayerInThePanelAndTheTree) {
  game->GetPlayer(0)->SetDiplomacy(game->GetPlayer(3), 0x11);
  game->GetPlayer(3)->SetDiplomacy(game->GetPlayer(0), 0x11);
  CUIDiplomacyPanel* panel = Select<CUIDiplomacyPanel>("playersdiplomacy/Player 0");
  ASSERT_NE(panel, nullptr);
  // The shown player's own row is disabled, as it would be a relation to itself; the disabled row
  // moves along when another player is shown.
  EXPECT_TRUE(Disabled(panel, DiplomacyRow(0) + 2));
  ASSERT_TRUE(panel->ClickButton(DiplomacyRow(3) + 1));
  host->Flush();
  EXPECT_EQ(panel->ShownPlayer(), 3);
  EXPECT_EQ(explorer->GetPanel(), panel);
  CBrowseable* item = FindExplorerItem(explorer->GetBrowser(), "playersdiplomacy/Player 3");
  EXPECT_EQ(explorer->GetBrowser()->GetSelectedItem(), item);
  EXPECT_TRUE(Disabled(panel, DiplomacyRow(3) + 2));
  EXPECT_FALSE(Disabled(panel, DiplomacyRow(0) + 2));
  // These states come from player 3's side, its relation 0x11 to player 0. Mutual is on because
  // the relation back is 0x11 too.
  EXPECT_TRUE(Checked(panel, DiplomacyRow(0) + 2));
  EXPECT_TRUE(Checked(panel, DiplomacyRow(0) + 3));
  EXPECT_TRUE(Checked(panel, DiplomacyRow(0) + 6));
  // Selecting another item closes the moved panel through its new item.
  CBrowseable* other = FindExplorerItem(explorer->GetBrowser(), "players/Player 0");
  // Player 3's item must hold the moved panel by now, which is what AdoptPanel is for; otherwise
  // the item being left would have no panel to close.
  explorer->GetBrowser()->SelectItem(KindOf<CUITreeBrowseable>(other)->Node());
  host->Flush();
  EXPECT_NE(dynamic_cast<CUIPlayerPanel*>(explorer->GetPanel()), nullptr);
  EXPECT_EQ(dynamic_cast<CUIDiplomacyBrowseable*>(item)->GetPanel(), nullptr);
}

// A click on a row's colour moves the panel to that player and then steps from the entry the
// player wears, unlike the player panel, which counts from 0. Player 5 goes from 5 to 6, and two
// steps back give 4.
TEST_F(PlayerPanelsTest, AColourClickInARowShowsThatPlayerAndStepsItsColour) {
  CUIDiplomacyPanel* panel = Select<CUIDiplomacyPanel>("playersdiplomacy/Player 0");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->ColorIndex(), 0);
  const TShortPoint row5 = Centre(panel, DiplomacyRow(5));
  panel->OnMouseNotify(33041, row5);
  EXPECT_EQ(panel->ShownPlayer(), 5);
  EXPECT_EQ(panel->ColorIndex(), 6);  // player 5 wears entry 5; one step on
  panel->OnMouseNotify(33057, row5);
  panel->OnMouseNotify(33057, row5);
  EXPECT_EQ(panel->ColorIndex(), 4);
  host->Advance(500);
  EXPECT_EQ(game->GetPlayer(5)->color, PlayerTableColor555(4));
  EXPECT_EQ(game->GetEditPlayerData(5)->color, static_cast<int32_t>(PlayerTableColor555(4)));
  // Player 0, whose relations were shown when the first click came, keeps its colour.
  EXPECT_EQ(game->GetPlayer(0)->color, PlayerTableColor555(0));
}

TEST_F(PlayerPanelsTest, ALongNameIsCutTo255Characters) {
  CUIPlayerPanel* panel = Select<CUIPlayerPanel>("players/Player 1");
  ASSERT_NE(panel, nullptr);
  Type(panel, kPlayerName, std::string(300, 'n').c_str());
  host->Advance(500);
  // The limit is measured against what the edit box kept: 300 typed characters are stored as 255,
  // or as fewer if the box itself holds fewer.
  EXPECT_EQ(game->GetEditPlayerData(1)->name.size(), std::min<size_t>(255, TextOf(panel, kPlayerName).size()));
}

}  // namespace
