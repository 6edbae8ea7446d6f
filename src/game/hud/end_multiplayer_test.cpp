/*
 * Checks that opening the dialog queues exactly one departure for the local player, that a click
 * quits once, and that nothing happens without a game. A counting game stands in for the real
 * network game, and the announcements are read straight from its local command queues.
 */
#include "game/hud/end_multiplayer.h"

#include <gtest/gtest.h>

#include "game/hud/bars_test_support.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/game_multiplayer.h"

using bars_test::BarsTest;

namespace {

// A network game whose Quit is counted (and closes the dialog as the real
// one does) instead of ending the program.
class CountingGame : public CZNGameMultiplayer {
 public:
  void Quit() override {
    ++quits;
    // By now the clicked dialog has deleted itself and cleared the shared pointer, so this finds
    // nothing to close and no second delete follows.
    CloseEndMultiplayerDialog();
  }
  int quits = 0;
};

class EndMultiplayerTest : public BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    UseGame(counting = new CountingGame());
    game->SetLocalPlayer(2);
    game->GetPlayer(2)->status = kPlayerPlaying;
  }
  void TearDown() override {
    // The dialog is a child of the host's desktop, so it goes before the base fixture is taken
    // down.
    CloseEndMultiplayerDialog();
    BarsTest::TearDown();
  }
  std::vector<CZNPlayerWantsToQuit*> Announcements() {
    std::vector<CZNPlayerWantsToQuit*> out;
    // Walks all the local queues and keeps only the departure commands, whatever else is waiting
    // there.
    for (const auto& list : game->GetPump().GetLocalQueues().lists)
      for (CZNCmdBase* c : list)
        if (auto* q = KindOf<CZNPlayerWantsToQuit>(c)) out.push_back(q);
    return out;
  }
  CountingGame* counting = nullptr;
};

TEST_F(EndMultiplayerTest, OpeningAnnouncesTheLocalPlayersDeparture) {
  OpenEndMultiplayerDialog();
  CZNUIEndMultiplayer* dialog = GetEndMultiplayerDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Parent(), host->Desktop());
  const auto quits = Announcements();
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0]->quitPlayer, 2);
  EXPECT_EQ(quits[0]->playerToQuit, 2);
  EXPECT_EQ(counting->quits, 0);  // the game goes on until a button is clicked
}

TEST_F(EndMultiplayerTest, AnyButtonEndsTheGameOnce) {
  OpenEndMultiplayerDialog();
  CZNUIEndMultiplayer* dialog = GetEndMultiplayerDialog();
  ASSERT_NE(dialog, nullptr);
  // Posted and not delivered, so the dialog handles it, and deletes itself, inside Flush. The id
  // 4097 has no special role: the handler does not look at it.
  dialog->PostWindowMessage(dialog, kUiMsgNotify, 4097, 0, 0);
  host->Flush();
  EXPECT_EQ(GetEndMultiplayerDialog(), nullptr);
  EXPECT_EQ(counting->quits, 1);
  // Closing with none open does nothing.
  CloseEndMultiplayerDialog();
  EXPECT_EQ(counting->quits, 1);
}

TEST_F(EndMultiplayerTest, WithoutAGameNothingOpens) {
  CZNBasicGame* kept = g_shell.game;
  g_shell.game = nullptr;
  OpenEndMultiplayerDialog();
  // Put back before the checks. The announcements are read from the fixture's own game, which
  // stayed alive while the shell pointed at none.
  g_shell.game = kept;
  EXPECT_EQ(GetEndMultiplayerDialog(), nullptr);
  EXPECT_TRUE(Announcements().empty());
}

}  // namespace
