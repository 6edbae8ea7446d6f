// The main window's close request in a network game: with a peer still
// connected the end-of-multiplayer dialog tells the others first and quits
// on its button; without peers the program quits at once.
#include <gtest/gtest.h>

#include "game/hud/end_multiplayer.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/game_session_test_support.h"
#include "gfx/message_queue.h"
#include "gfx/system_window.h"
#include "os/events.h"
#include "ui/control.h"
#include "ui/headless_host.h"

namespace {

using namespace session_test;

// A transport whose peer mask the test sets: bit 1 is a peer on the
// loopback that still plays.
struct PeerTransport : CNetTransport {
  void ReceiveAll() override {}
  void OnEvent(int32_t, int32_t, int32_t, int32_t) override {}
  uint8_t GetPeerMask() const override { return peers; }
  bool HasGameSocket() const override { return true; }
  uint8_t peers = 0;
};

PeerTransport* g_transport = nullptr;
CNetTransport* MakeTransport(const TZNGameMultiSettings&, CZNCmdPump*) { return g_transport = new PeerTransport(); }

bool QuitPosted() {
  os::Event ev;
  bool quit = false;
  while (os::PollEvent(&ev)) quit = quit || ev.type == os::EventType::Quit;
  return quit;
}

class CloseRequestTest : public GameSessionTest {
 protected:
  TZNGameSettings* MakeSettings() override { return new TZNGameMultiSettings(); }
  CZNBasicGame* MakeGame() override { return new CZNGameMultiplayer(); }
  void BeforeStart() override { SetNetTransportFactory(MakeTransport, nullptr); }
  void SetUp() override {
    GameSessionTest::SetUp();
    g_shell.game->SetLocalPlayer(1);
    SetAppDesktop(host.Desktop());
    host.Queue()->AddFilter(ShellCloseFilter, 0);
    QuitPosted();
  }
  void TearDown() override {
    CloseEndMultiplayerDialog();
    host.Queue()->RemoveFilter(ShellCloseFilter);
    SetAppDesktop(nullptr);
    GameSessionTest::TearDown();
    SetNetTransportFactory(nullptr, nullptr);
    g_transport = nullptr;
  }
  void Close() {
    host.MainWindow()->SendEvent(kEvClose, 0, 0, nullptr);
    host.Flush();
  }
  std::vector<CZNPlayerWantsToQuit*> Announcements() {
    std::vector<CZNPlayerWantsToQuit*> out;
    for (const auto& list : g_shell.game->GetPump().GetLocalQueues().lists)
      for (CZNCmdBase* c : list)
        if (auto* q = KindOf<CZNPlayerWantsToQuit>(c)) out.push_back(q);
    return out;
  }
  CUIHeadlessHost host{1024, 768};
};

TEST_F(CloseRequestTest, WithAPeerTheEndDialogTellsItFirst) {
  ASSERT_NE(g_transport, nullptr);
  g_transport->peers = 0x02;
  Close();
  CZNUIEndMultiplayer* dialog = GetEndMultiplayerDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(QuitPosted()) << "the game goes on until a button is clicked";
  const int32_t local = g_shell.game->GetLocalPlayer()->ID();
  const auto quits = Announcements();
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0]->quitPlayer, local);
  EXPECT_EQ(quits[0]->playerToQuit, local);
  EXPECT_EQ(quits[0]->player, g_shell.game->GetLocalPlayer());
  // A second close request while the dialog is open: still one dialog and
  // one announcement.
  Close();
  EXPECT_EQ(GetEndMultiplayerDialog(), dialog);
  EXPECT_EQ(Announcements().size(), 1u);
  dialog->PostWindowMessage(dialog, kUiMsgNotify, 4097, 0, 0);
  host.Flush();
  EXPECT_EQ(GetEndMultiplayerDialog(), nullptr);
  EXPECT_TRUE(QuitPosted());
}

TEST_F(CloseRequestTest, WithoutPeersTheGameQuitsAtOnce) {
  g_transport->peers = 0;
  Close();
  EXPECT_EQ(GetEndMultiplayerDialog(), nullptr);
  EXPECT_TRUE(Announcements().empty());
  EXPECT_TRUE(QuitPosted());
}

}  // namespace
