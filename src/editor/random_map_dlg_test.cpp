// The random map dialog's controls and the settings they make; generation
// itself is the generator's (its failure path is checked here).
#include "editor/random_map_dlg.h"

#include <gtest/gtest.h>

#include "editor/obj_props_test_support.h"
#include "game/shell/game_loop.h"
#include "game/shell/setup_records.h"
#include "ui/button.h"
#include "ui/list.h"

namespace {

using objprops::Child;
using objprops_test::ObjPropsTest;

// The fixture replaces the template lists with two fixed entries and opens the dialog for each
// test. List row 0 is Duo, row 1 is Continent, and the tests pick them by these rows.
class RandomMapDlgTest : public ObjPropsTest {
 protected:
  void SetUp() override {
    ObjPropsTest::SetUp();
    dir.Write("EditorIni/RandomMap.ini", paneltest::Source("EditorIni/RandomMap.ini"));
    RandomMapTemplateSource source;
    source.list = [](int32_t, std::vector<std::pair<std::string, std::string>>* out) {
      out->push_back({"Duo", "data/RandomMap/duo.rm.xml"});
      out->push_back({"Continent", "data/RandomMap/Continent.rm.xml"});
    };
    source.maxPlayers = [](const std::string& path, int32_t size) {
      // Duo allows 2 players at every size. Continent allows 4 at size index 0 and 8 above it, so
      // a change of size shows up as a different length of the player list.
      return path.find("duo") != std::string::npos ? 2 : size == 0 ? 4 : 8;
    };
    SetRandomMapTemplateSource(source);
    dlg = ShowRandomMapDialog();
  }
  void TearDown() override {
    // The dialog is kept between uses, so without this the next test would start with the choices
    // left by the last one.
    DestroyRandomMapDialog();
    SetRandomMapTemplateSource(RandomMapTemplateSource());
    ObjPropsTest::TearDown();
  }
  // Selects a row and flushes the host, so the dialog has refilled its dependent lists before the
  // next check. The id must name a combo box of the layout.
  void Choose(uint32_t id, int32_t row) {
    CUIComboBox* combo = Child<CUIComboBox>(dlg, id);
    ASSERT_NE(combo, nullptr) << std::hex << id;
    combo->SetCurSel(row, true);
    host->Flush();
  }
  int32_t Sel(uint32_t id) { return Child<CUIComboBox>(dlg, id)->GetCurSel(); }
  uint32_t Count(uint32_t id) { return Child<CUIComboBox>(dlg, id)->GetList()->GetCount(); }
  CZNRandomMapDlg* dlg = nullptr;
};

TEST_F(RandomMapDlgTest, StartsWithTheContinentTwoPlayersAndEverySwitchOn) {
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(host->Desktop()->GetModalWindow(), dlg);
  // Continent is chosen at the start although Duo is listed first.
  EXPECT_EQ(Sel(kRmTemplate), 1);
  // Size index 0 with Continent gives 4 rows. Row n stands for n + 1 players, so the selected row
  // 1 means two players.
  EXPECT_EQ(Count(kRmPlayers), 4u);
  EXPECT_EQ(Sel(kRmPlayers), 1);
  TZNRandomMapSettings s;
  dlg->FillSettings(&s);
  EXPECT_EQ(s.mapsize, 8192);
  EXPECT_EQ(s.templ, "data/RandomMap/Continent.rm.xml");
  EXPECT_EQ(s.race[0], 2);
  EXPECT_EQ(s.race[1], 2);
  EXPECT_EQ(s.race[2], TZNRandomMapSettings::kNoPlayer);
  EXPECT_EQ(s.teams[2], -1);
  // A switch in the settings means "leave this out": a button that is on gives 0, one that is off
  // gives 1.
  for (int32_t i = 0; i < TZNRandomMapSettings::kSwitchCount; ++i) EXPECT_EQ(s.switches[i], 0) << i;
  // The same dialog comes back on the next use.
  dlg->CloseDialog();
  EXPECT_EQ(host->Desktop()->GetModalWindow(), nullptr);
  EXPECT_EQ(ShowRandomMapDialog(), dlg);
}

TEST_F(RandomMapDlgTest, ATemplateOfTwoPlayersCutsFourToTwo) {
  // Size index 2 gives a map of 32768, and Continent then allows 8 players.
  Choose(kRmSize, 2);
  EXPECT_EQ(Count(kRmPlayers), 8u);
  // Row 3 is four players. Duo has only rows 0 and 1, so the selection must drop to row 1 instead
  // of pointing past the end of the list.
  Choose(kRmPlayers, 3);
  Choose(kRmTemplate, 0);
  EXPECT_EQ(Count(kRmPlayers), 2u);
  EXPECT_EQ(Sel(kRmPlayers), 1);
  TZNRandomMapSettings s;
  dlg->FillSettings(&s);
  EXPECT_EQ(s.mapsize, 32768);
  EXPECT_NE(s.race[1], TZNRandomMapSettings::kNoPlayer);
  EXPECT_EQ(s.race[2], TZNRandomMapSettings::kNoPlayer);
}

TEST_F(RandomMapDlgTest, OnePlayerKeepsSlotZeroAndDisabledSlotsSendNoRaceNorTeam) {
  Choose(kRmPlayers, 0);
  // Race row 0 disables the slot and the other rows are the race plus one: row 3 sends race 2, row
  // 1 sends race 0.
  EXPECT_EQ(Sel(kRmRace0), 3);
  EXPECT_EQ(Sel(kRmRace0 + 1), 0);
  // Slot 0 disabled by hand: its team hides and it sends -1, -1.
  Choose(kRmPlayers, 1);
  Choose(kRmTeam0 + 1, 2);
  Choose(kRmRace0 + 1, 1);
  Choose(kRmRace0, 0);
  // Visibility is read with page 2 selected. Slot 1's team being visible there shows that slot 0's
  // is hidden because of its race, not because of the page.
  dlg->SelectPage(2);
  CWindow* team = dlg->FindChild(static_cast<int32_t>(kRmTeam0));
  EXPECT_EQ(team->GetStyle() & kUiVisible, 0u);
  EXPECT_NE(dlg->FindChild(static_cast<int32_t>(kRmTeam0 + 1))->GetStyle() & kUiVisible, 0u);
  TZNRandomMapSettings s;
  dlg->FillSettings(&s);
  EXPECT_EQ(s.race[0], TZNRandomMapSettings::kNoPlayer);
  EXPECT_EQ(s.teams[0], -1);
  EXPECT_EQ(s.race[1], 0);
  EXPECT_EQ(s.teams[1], 2);
}

TEST_F(RandomMapDlgTest, EverySwitchOffSetsEveryNoSwitch) {
  for (uint32_t i = 0; i < TZNRandomMapSettings::kSwitchCount; ++i) {
    CUIButton* b = Child<CUIButton>(dlg, kRmSwitch0 + i);
    ASSERT_NE(b, nullptr) << i;
    b->SetCheck(0, false);
  }
  TZNRandomMapSettings s;
  dlg->FillSettings(&s);
  for (int32_t i = 0; i < TZNRandomMapSettings::kSwitchCount; ++i) EXPECT_EQ(s.switches[i], 1) << i;
}

TEST_F(RandomMapDlgTest, AFailedGenerationClosesTheDialog) {
  // The stub's templates do not exist: the generator fails on them, after
  // it replaced the map with its partly made one.
  EXPECT_NE(dlg->Generate(), nullptr);
  // The fixture's pointer still names the map from before the generation, so it is fetched again.
  map = GetCurrentMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(host->Desktop()->GetModalWindow(), nullptr);
  EXPECT_EQ(dlg->GetStyle() & kUiVisible, 0u);
  EXPECT_TRUE(game->IsModified());
  // The empty scenario is asked for in place of the broken map.
  EXPECT_EQ(g_shell.requests.load, 1);
  EXPECT_EQ(g_shell.requests.path, "packs/emptyscn");
  // The request record is global and would otherwise carry this load into later tests.
  g_shell.requests = ShellRequests();
}

}  // namespace

namespace {

TEST_F(RandomMapDlgTest, AGeneratedMapSetsPlayersStartPointsAndSize) {
  CZNBuilding* hall = Settled("GaulHall", 100);
  hall->SetPlayer(1);
  hall->SetPos(TPoint{1000, 2048}, true, true);
  CZNBuilding* house = Settled("House", 100);  // not a town hall: no start point
  house->SetPlayer(2);
  TZNRandomMapSettings s;
  s.mapsize = 16384;
  for (int32_t k = 0; k < 8; ++k) s.race[k] = TZNRandomMapSettings::kNoPlayer;
  s.race[0] = 0;
  s.race[1] = 1;
  CZNPlayerData* p2 = game->GetEditPlayerData(2);
  // The start point is noted before the call, because player 2 owns only a house and must keep the
  // old values.
  const int32_t x2 = p2->startx, y2 = p2->starty;
  ApplyRandomMapResult(s, map, 3);
  EXPECT_EQ(game->GetEditPlayerData(0)->control, 2);
  EXPECT_EQ(game->GetEditPlayerData(1)->control, 2);
  EXPECT_EQ(game->GetEditPlayerData(1)->race, 1);
  EXPECT_EQ(game->GetEditPlayerData(2)->control, 4);
  // A slot without a player gets control 4 and race 2; kNoPlayer is not copied into the player's
  // race.
  EXPECT_EQ(game->GetEditPlayerData(2)->race, 2);
  EXPECT_EQ(game->GetEditPlayerData(1)->startx, 1000);
  // The y coordinate is scaled before the height is taken off: 2048 * 181 / 256 = 1448, less the
  // ground height at the hall.
  EXPECT_EQ(game->GetEditPlayerData(1)->starty, 2048 * 181 / 256 - map->GetHeight(TPoint{1000, 2048}));
  EXPECT_EQ(p2->startx, x2);
  EXPECT_EQ(p2->starty, y2);
  EXPECT_EQ(game->GetMapData().width, 16384);
  EXPECT_EQ(game->GetMapData().height, 16384);
}

}  // namespace
