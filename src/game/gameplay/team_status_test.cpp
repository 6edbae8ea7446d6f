/*
 * Checks the per-player status entries, the score mode and the two panes that show them. The
 * fixture fetches the team status of a freshly made game; the tests step its mode, write entries,
 * and read back visibility, rectangles and rows. Tests of pane position also need a view, which
 * they make first and destroy at the end. The later tests send the object through save and load
 * streams, swap the shell's settings, and defeat a player through the game object.
 */
#include "game/gameplay/team_status.h"

#include <gtest/gtest.h>

#include <string>

#include "game/gameplay/gameplay_test_support.h"
#include "game/gameplay/player_stats.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/view/view.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

class TeamStatusTest : public gameplay_test::GameplayTest {
 protected:
  // The base set-up has to run first, since it makes the game that GetTeamStatus reads from. The
  // fixture only borrows the pointer and does not delete it.
  void SetUp() override {
    GameplayTest::SetUp();
    status = GetTeamStatus();
    ASSERT_NE(status, nullptr) << "a new game makes its team status";
  }
  CZNTeamStatus* status = nullptr;
};

TEST_F(TeamStatusTest, ModeKeysCycleThroughTheFourScoresAndNone) {
  EXPECT_EQ(status->GetScoreMode(), kScoreNone);
  // Stepping back from none wraps round to the last mode, and one step forward wraps to none
  // again, so the loop below starts from 0.
  status->PrevScoreMode();
  EXPECT_EQ(status->GetScoreMode(), kScoreOverall);
  EXPECT_EQ(CZNTeamStatus::ScoreTitle(status->GetScoreMode()), "Overall score");
  EXPECT_FALSE(status->GetScorePane()->IsHidden());
  EXPECT_FALSE(status->GetStatusPane()->IsHidden());
  status->NextScoreMode();
  EXPECT_EQ(status->GetScoreMode(), kScoreNone);
  EXPECT_TRUE(status->GetScorePane()->IsHidden());
  const char* titles[] = {"", "Military score", "Power score", "Development score", "Overall score"};
  for (int32_t mode = 1; mode <= 4; ++mode) {
    status->NextScoreMode();
    EXPECT_EQ(status->GetScoreMode(), mode);
    EXPECT_EQ(CZNTeamStatus::ScoreTitle(mode), titles[mode]);
  }
  // The loop above ended on mode 4, so the first step back gives 3 and the last one 0.
  for (int32_t mode = 3; mode >= 0; --mode) {
    status->PrevScoreMode();
    EXPECT_EQ(status->GetScoreMode(), mode);
  }
}

TEST_F(TeamStatusTest, StatusOnlyTogglesBetweenNoneAndOneAndNeverShowsScores) {
  status->NextScoreMode();
  status->NextScoreMode();
  ASSERT_EQ(status->GetScoreMode(), 2);
  status->ToggleStatusOnly();
  EXPECT_EQ(status->GetStatusOnly(), 1);
  EXPECT_TRUE(status->GetScorePane()->IsHidden());
  // Switching to status only does not change the mode itself, which is still 2. The next step
  // lands on 0 instead of 3, and from there the ring has two places: 1, 0, 1.
  const int32_t expected[] = {0, 1, 0, 1};
  for (int32_t want : expected) {
    status->NextScoreMode();
    EXPECT_EQ(status->GetScoreMode(), want);
    EXPECT_TRUE(status->GetScorePane()->IsHidden());
  }
  // The mode is 1 here: one step back gives 0, and the next wraps to 1 instead of 4.
  status->PrevScoreMode();
  EXPECT_EQ(status->GetScoreMode(), 0);
  status->PrevScoreMode();
  EXPECT_EQ(status->GetScoreMode(), 1);
  EXPECT_FALSE(status->GetStatusPane()->IsHidden()) << "a mode other than 0 shows the status pane";
  // The mode is still 1, so leaving status only brings the score pane up at once, without another
  // mode step.
  status->ToggleStatusOnly();
  EXPECT_EQ(status->GetStatusOnly(), 0);
  EXPECT_FALSE(status->GetScorePane()->IsHidden());
}

TEST_F(TeamStatusTest, ModeZeroShowsTheStatusPaneOnlyForAnImportantLocalEntry) {
  // Player 0 is the local player in this fixture. An important entry of player 1 must not open the
  // pane, nor must an unimportant one of player 0.
  struct Case {
    int32_t player;
    int32_t important;
    bool shown;
  } cases[] = {{0, 1, true}, {0, 0, false}, {1, 1, false}};
  for (const Case& c : cases) {
    // All eight entries are cleared for each case, so the pane's state follows from the single
    // entry set next.
    for (int32_t n = 0; n < 8; ++n) status->SetStatus(n, "", 0);
    status->SetStatus(c.player, "You won.", c.important);
    RefreshTeamStatus();
    EXPECT_EQ(!status->GetStatusPane()->IsHidden(), c.shown) << c.player << " " << c.important;
    EXPECT_TRUE(status->GetScorePane()->IsHidden());
  }
  // Entries run from 0 to 7. Writes just outside that range must be dropped, and reading entry 8
  // gives an empty text.
  status->SetStatus(8, "out of range", 1);
  status->SetStatus(-1, "out of range", 1);
  EXPECT_EQ(status->GetEntry(8).text, "");
  status->SetStatus(0, "You won.", 1);
  EXPECT_EQ(status->GetStatusPane()->StatusLine(), "You won.") << "the local player's entry";
}

// The argument is in milliseconds: 3723000 is 1 * 3600000 + 2 * 60000 + 3 * 1000. Part seconds are
// cut off, so 59999 gives 59 seconds, and hours run on past two digits instead of wrapping into
// days.
TEST_F(TeamStatusTest, GameTimeIsWrittenAsHoursMinutesSeconds) {
  EXPECT_EQ(CZNTeamStatus::GameTimeText(3723000), "Game time: 01:02:03");
  EXPECT_EQ(CZNTeamStatus::GameTimeText(0), "Game time: 00:00:00");
  EXPECT_EQ(CZNTeamStatus::GameTimeText(125u * 3600000u + 59999), "Game time: 125:00:59");
}

// The score pane's figures end 10 pixels inside the view's right edge, not
// on it.
TEST_F(TeamStatusTest, PanesLieAtTheViewsCorners) {
  // The result is not kept: the test reaches the view through g_view and ends with DestroyMapView.
  new CZNView;
  g_view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
  const TRect v = g_view->GetViewport();
  // Mode 1 shows both panes. The height check below needs this, because a hidden status pane
  // reports height 0.
  status->NextScoreMode();
  const TRect& r = status->GetStatusPane()->GetRect();
  // Rectangle edges are inclusive, so v.right - 300 to v.right - 1 is a pane 300 pixels wide. The
  // height check adds 1 for the same reason.
  EXPECT_EQ(r.left, v.right - 300);
  EXPECT_EQ(r.top, v.top + 10);
  EXPECT_EQ(r.right, v.right - 1);
  const TRect& s = status->GetScorePane()->GetRect();
  EXPECT_EQ(s.left, v.right - 10 - 360);
  EXPECT_EQ(s.right, v.right - 10);
  EXPECT_EQ(s.bottom, v.bottom + 10);
  EXPECT_EQ(status->GetStatusPaneHeight(), r.bottom - r.top + 1);
  status->PrevScoreMode();
  EXPECT_EQ(status->GetStatusPaneHeight(), 0) << "hidden: no height";
  DestroyMapView();
}

// Over a map window whose top 80 and bottom 54 rows the game screen's bars
// cover (a 1280 x 1024 screen), the status pane starts below the upper bar
// and the score pane's last row ends above the command bar; both move as
// soon as the bars say what they cover.
TEST_F(TeamStatusTest, PanesKeepClearOfTheBars) {
  new CZNView;
  g_view->SetViewport(TRect{0, 0, 1279, 1023}, nullptr);
  const TRect v = g_view->GetViewport();
  // Inclusive edges again: a difference of 1023 means 1024 rows.
  ASSERT_EQ(v.bottom - v.top, 1023);
  status->NextScoreMode();
  g_view->SetCoveredRows(80, 54);
  const TRect& r = status->GetStatusPane()->GetRect();
  EXPECT_EQ(r.top, v.top + 80 + 10);
  EXPECT_EQ(r.right, v.right - 1);
  const TRect& s = status->GetScorePane()->GetRect();
  EXPECT_EQ(s.right, v.right - 10);
  // For a view from 0 to 1023 this is 1023 - 54 + 10 = 979, while the text itself must end by 969,
  // as checked below.
  EXPECT_EQ(s.bottom, v.bottom - 54 + 10);
  // The rows end 10 pixels above the open area's bottom.
  const int32_t h = static_cast<int32_t>(FontLineHeight(status->GetFont()));
  // GetRows counts the listed players; the 1 adds one more line of text to them.
  EXPECT_LE(s.top + (status->GetScorePane()->GetRows() + 1) * h, v.bottom - 54);
  DestroyMapView();
}

TEST_F(TeamStatusTest, SaveAndLoadKeepEntriesAndModeAndAnOldSaveHasNoStatusOnly) {
  status->SetStatus(3, "Hold the bridge", 1);
  status->NextScoreMode();
  status->NextScoreMode();
  // Status only is switched on so that the saved value 1 can be told from the 0 that an old save
  // leaves.
  status->ToggleStatusOnly();
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    // The written data reaches bytes when the file closes, so save.Close() must come before bytes
    // is used.
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    status->Persist(&save);
    save.Close();
  }
  struct Case {
    uint32_t version;
    int32_t statusOnly;
    size_t cut;  // bytes cut from the end: an old save ends before status_only
  } cases[] = {{kPersistCurrentVersion, 1, 0}, {114, 1, 0}, {113, 0, 4}};
  // Versions 114 and up read the trailing flag and get 1. Version 113 must not look for it: its
  // data is four bytes shorter, the size of one 32-bit value, and the flag stays 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    CZNTeamStatus loaded;
    // The load version is shared state, so it is set just before the load and put back right after
    // it, before the checks.
    SetPersistLoadVersion(c.version);
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes.substr(0, bytes.size() - c.cut)), true);
    loaded.Persist(&load);
    SetPersistLoadVersion(kPersistCurrentVersion);
    EXPECT_EQ(loaded.GetEntry(3).text, "Hold the bridge");
    EXPECT_EQ(loaded.GetEntry(3).important, 1);
    EXPECT_EQ(loaded.GetScoreMode(), 2);
    EXPECT_EQ(loaded.GetStatusOnly(), c.statusOnly);
    EXPECT_NE(loaded.GetStatusPane(), nullptr) << "the panes are made after loading";
    loaded.KillAllThreads();
  }
  // A truncated stream fails with the stream's error, never a crash.
  CZNTeamStatus broken;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes.substr(0, bytes.size() / 2)), true);
  EXPECT_THROW(broken.Persist(&load), CZNPersistException);
}

// The score pane lists the seats whose set-up record is marked real; only
// settings that mark none (read from a settings file) fall back to the
// players that take part.
TEST_F(TeamStatusTest, ScorePaneListsTheSeatsInUse) {
  // The shell's settings pointer is borrowed for this test. It is put back at the end because
  // m_settings belongs to the fixture and goes away with it.
  TZNBasicGameSettings* saved = g_shell.settings;
  g_shell.settings = m_settings.get();
  P(0)->status = kPlayerNotPlaying;
  P(1)->status = kPlayerPlaying;
  P(2)->status = kPlayerPlaying;
  P(12)->status = kPlayerPlaying;
  CZNScoreVisible* pane = status->GetScorePane();
  // Layout rebuilds the list of rows, so it is called again after the real marks change. With no
  // seat marked, players 1 and 2 are listed because they play; owner 12 also plays but gets no
  // row.
  pane->Layout();
  EXPECT_EQ(pane->GetRows(), 2);
  EXPECT_TRUE(pane->IsListed(1) && pane->IsListed(2));
  EXPECT_FALSE(IsPlayerSlotInUse(12)) << "a neutral owner without a set-up record";
  // Once a seat is marked, the marks decide and the playing state no longer matters: 0 comes in
  // although it is not playing, and 1 drops out. Seat 9 counts as in use but gets no row, so the
  // count stays 2.
  for (int32_t n : {0, 2, 9}) m_settings->playerdata[n].real = 1;
  pane->Layout();
  EXPECT_EQ(pane->GetRows(), 2);
  EXPECT_TRUE(pane->IsListed(0) && pane->IsListed(2));
  EXPECT_FALSE(pane->IsListed(1)) << "takes part on the map but was not seated";
  EXPECT_TRUE(IsPlayerSlotInUse(9));
  EXPECT_FALSE(IsPlayerSlotInUse(12));
  EXPECT_FALSE(IsPlayerSlotInUse(-1));
  EXPECT_FALSE(IsPlayerSlotInUse(16));
  g_shell.settings = saved;
}

TEST_F(TeamStatusTest, WinnersGetTheirStatusAndLosersKeepTheirPower) {
  P(0)->status = kPlayerPlaying;
  P(1)->status = kPlayerPlaying;
  // Both records start with made-up scores so that a change is visible: the defeat must replace
  // the 77 of player 1.
  GetPlayerStatsRecord(1).power_score = 77;
  GetPlayerStatsRecord(0).power_score = 55;
  m_game->PlayerDefeated(1, 1);
  EXPECT_EQ(P(1)->status, kPlayerLost);
  EXPECT_EQ(GetPlayerStatsRecord(1).lost, 1);
  // Without a map the power at defeat is 0; it stays whatever is asked later.
  EXPECT_EQ(GetPlayerStatsRecord(1).power_score, 0);
  // Once a player has lost, ComputePowerScore hands back the stored number instead of working out
  // a new one, hence the 12.
  GetPlayerStatsRecord(1).power_score = 12;
  EXPECT_EQ(GetPlayerStatsRecord(1).ComputePowerScore(), 12);
  EXPECT_EQ(status->GetEntry(0).text, "You won.");
  EXPECT_EQ(status->GetEntry(0).important, 1);
  EXPECT_EQ(status->GetEntry(1).text, "");
  // The mode is still none, so the pane is visible because the win message is an important entry
  // of the local player.
  EXPECT_FALSE(status->GetStatusPane()->IsHidden());
  EXPECT_EQ(GetPlayerStatsRecord(0).lost, 0);
}

}  // namespace
