// The loopback transport under a network game: it is made through the
// game's registration point, starts a 150 ms tick with the pump at every
// send event, carries out pause requests at a tick, and has no peers.
#include "net/loopback_transport.h"

#include "game/shell/game_session_test_support.h"

namespace {

using namespace session_test;

class LoopbackTest : public GameSessionTest {
 protected:
  TZNGameSettings* MakeSettings() override { return new TZNGameMultiSettings(); }
  CZNBasicGame* MakeGame() override { return new CZNGameMultiplayer(); }
  void BeforeStart() override { RegisterLoopbackTransport(); }
  void TearDown() override {
    GameSessionTest::TearDown();
    SetNetTransportFactory(nullptr, nullptr);
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      g_now += 50;
      ASSERT_EQ(g_shell.game->Frame(), nullptr);
    }
  }
};

TEST_F(LoopbackTest, TicksRunThePumpAndPausesApplyAtATick) {
  auto* t = dynamic_cast<CLoopbackTransport*>(GetNetTransport());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetPeerMask(), 0);
  EXPECT_FALSE(MultiplayerHasPeers());
  // Start left the game paused; set-up's Resume is carried out at the first
  // tick.
  EXPECT_TRUE(g_shell.game->IsPaused());
  Frames(4);
  EXPECT_FALSE(g_shell.game->IsPaused());
  Frames(60);  // 3 s: twenty ticks of 150 ms
  EXPECT_GE(t->GetTicksSent(), 19u);
  EXPECT_LE(t->GetTicksSent(), 22u);
  const uint32_t running = g_shell.game->GetGameTimeValue();
  EXPECT_GT(running, 2000u);
  g_shell.game->Pause(0);
  EXPECT_FALSE(g_shell.game->IsPaused());  // only requested
  Frames(4);
  EXPECT_TRUE(g_shell.game->IsPaused());
  const uint32_t paused = g_shell.game->GetGameTimeValue();
  const uint32_t ticks = t->GetTicksSent();
  Frames(20);
  EXPECT_EQ(g_shell.game->GetGameTimeValue(), paused);
  EXPECT_GT(t->GetTicksSent(), ticks);  // ticks go on while paused
  g_shell.game->Resume(0);
  Frames(4);
  EXPECT_FALSE(g_shell.game->IsPaused());
}

}  // namespace
