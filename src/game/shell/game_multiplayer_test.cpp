// The network game class over a test transport: Start needs a transport,
// the pause requests, the send event of a frame, saving with and without
// peers.
#include "game/shell/game_multiplayer.h"

#include "game/shell/game_session_test_support.h"

namespace {

using namespace session_test;

// Stands in for the lock-step transport with no network: each send event acts at once, as if every
// peer had already answered, and the counters let tests see what Frame called.
struct FakeTransport : CNetTransport {
  void ReceiveAll() override { ++receives; }
  void OnEvent(int32_t event, int32_t, int32_t, int32_t) override {
    events.push_back(event);
    CZNBasicGame* game = GetGame();
    if (pauseRequested) {
      pauseRequested = 0;
      // The request flips the current state whatever its value, so Pause, Resume and TogglePause
      // look alike from here.
      game->SetPause(!game->IsPaused());
    }
    // Starting the next tick here is what lets later frames reach another tick end; the pump then
    // runs within the same event.
    game->GetGameTime().StartTick(CZNGame::kTickLength, 0);
    game->GetPump().Tick();
  }
  uint8_t GetPeerMask() const override { return peers; }
  bool HasGameSocket() const override { return true; }
  int32_t receives = 0;
  std::vector<int32_t> events;
  uint8_t peers = 0;
};

// Only an observer: the game owns the transport and deletes it in End or when the next one is
// made, so this pointer is stale after that.
FakeTransport* g_made = nullptr;
int32_t g_polls = 0;

CNetTransport* MakeFake(const TZNGameMultiSettings&, CZNCmdPump*) { return g_made = new FakeTransport(); }
CNetTransport* MakeNothing(const TZNGameMultiSettings&, CZNCmdPump*) { return nullptr; }
void Poll() { ++g_polls; }

class MultiplayerTest : public GameSessionTest {
 protected:
  // Start passes only this settings class to the factory; with plain settings there would be no
  // transport.
  TZNGameSettings* MakeSettings() override { return new TZNGameMultiSettings(); }
  CZNBasicGame* MakeGame() override { return new CZNGameMultiplayer(); }
  void BeforeStart() override {
    g_polls = 0;
    // Registered before the fixture starts the game, since Start asks the factory at once.
    SetNetTransportFactory(MakeFake, Poll);
  }
  void TearDown() override {
    GameSessionTest::TearDown();
    // The registration is file-wide and would otherwise carry over into later tests.
    SetNetTransportFactory(nullptr, nullptr);
    g_made = nullptr;
  }
  CZNGameMultiplayer* Multi() { return static_cast<CZNGameMultiplayer*>(g_shell.game); }
};

TEST_F(MultiplayerTest, StartNeedsATransport) {
  ASSERT_NE(GetNetTransport(), nullptr);
  EXPECT_EQ(GetNetTransport(), g_made);
  // The trace stays off without peers.
  EXPECT_EQ(Multi()->GetSyncThreadManager()->GetTraceRing(), nullptr);
  // The first round has no factory, the second has one that makes nothing; both must fail alike.
  // The cast gives the two list elements one type.
  for (NetTransportFactory factory : {static_cast<NetTransportFactory>(nullptr), MakeNothing}) {
    g_shell.game->End();
    EXPECT_EQ(GetNetTransport(), nullptr);
    SetNetTransportFactory(factory, nullptr);
    EXPECT_STREQ(g_shell.game->Start(g_shell.settings), ERR_ALLOCFAIL);
    EXPECT_EQ(GetNetTransport(), nullptr);
    // Without a transport the pause requests do nothing and no event is sent.
    EXPECT_EQ(g_shell.game->TogglePause(1), nullptr);
    // One second is well past a tick of 150 ms, so the missing send event comes from the missing
    // transport and not from a tick still running.
    g_now += 1000;
    EXPECT_EQ(g_shell.game->Frame(), nullptr);
    EXPECT_EQ(Multi()->GetSendEvents(), 0u);
  }
}

TEST_F(MultiplayerTest, PauseRequestsFollowTheGameState) {
  // Set-up's Resume posted a request (the game starts paused); the first
  // send event carries it out.
  FakeTransport* t = g_made;
  ASSERT_TRUE(Multi()->IsPaused());
  EXPECT_EQ(t->pauseRequested, 1);
  // Cleared by hand so that the next check shows whether the call itself posted anything.
  t->pauseRequested = 0;
  Multi()->Pause(7);  // already paused: nothing
  EXPECT_EQ(t->pauseRequested, 0);
  Multi()->Resume(3);
  EXPECT_EQ(t->pauseRequested, 1);
  EXPECT_EQ(t->pauseValue, 3);
  // 200 ms is enough for the first tick end, where the fake carries out the waiting Resume and the
  // game starts running.
  g_now += 200;
  ASSERT_EQ(Multi()->Frame(), nullptr);
  EXPECT_FALSE(Multi()->IsPaused());
  t->pauseRequested = 0;
  Multi()->Resume(4);  // running: nothing
  EXPECT_EQ(t->pauseRequested, 0);
  Multi()->TogglePause(9);
  EXPECT_EQ(t->pauseRequested, 1);
  EXPECT_EQ(t->pauseValue, 9);
  Multi()->TogglePause(5);  // always posts, with its argument
  EXPECT_EQ(t->pauseValue, 5);
  t->pauseRequested = 0;
  Multi()->Pause(2);
  EXPECT_EQ(t->pauseRequested, 1);
  EXPECT_EQ(t->pauseValue, 2);
}

TEST_F(MultiplayerTest, AFrameSendsOnlyAtTheTicksRealEnd) {
  FakeTransport* t = g_made;
  g_now += 200;
  ASSERT_EQ(Multi()->Frame(), nullptr);  // the first tick is due
  ASSERT_EQ(t->events.size(), 1u);
  EXPECT_EQ(t->events[0], kNetEventSend);
  // Each frame polls and receives twice, around the time update, whether or not it sends: 2 after
  // this frame and 4 after the next.
  EXPECT_EQ(t->receives, 2);
  EXPECT_EQ(g_polls, 2);
  // 50 ms into a 150 ms tick: datagrams are taken, nothing is sent.
  g_now += 50;
  ASSERT_EQ(Multi()->Frame(), nullptr);
  EXPECT_EQ(t->events.size(), 1u);
  EXPECT_EQ(t->receives, 4);
  // 50 and 100 ms make the full 150 ms of the tick, so the second send event falls due exactly
  // here.
  g_now += 100;
  ASSERT_EQ(Multi()->Frame(), nullptr);
  EXPECT_EQ(t->events.size(), 2u);
  EXPECT_EQ(Multi()->GetSendEvents(), 2u);
  const uint32_t before = Multi()->GetGameTimeValue();
  // Twenty steps of 50 ms cover 1000 ms, several ticks, which shows that the game time keeps
  // moving from one tick to the next.
  for (int i = 0; i < 20; ++i) {
    g_now += 50;
    ASSERT_EQ(Multi()->Frame(), nullptr);
  }
  EXPECT_GT(Multi()->GetGameTimeValue(), before);
}

TEST_F(MultiplayerTest, AFramePrintsTheFpsLineOnceASecond) {
  SetFpsDisplay(true);
  g_now += 1200;
  ASSERT_EQ(Multi()->Frame(), nullptr);
  EXPECT_EQ(Multi()->GetFpsText().rfind("FPS: ", 0), 0u) << Multi()->GetFpsText();
  SetFpsDisplay(false);
  // More than a second again, so that the line is due for renewal and the switched-off display can
  // empty it.
  g_now += 1100;
  ASSERT_EQ(Multi()->Frame(), nullptr);
  EXPECT_EQ(Multi()->GetFpsText(), "");
}

TEST_F(MultiplayerTest, SavedAsSinglePlayerOnlyWithoutPeers) {
  g_now += 200;
  ASSERT_EQ(Multi()->Frame(), nullptr);
  // One bit set is one peer, and the fake always reports a game socket, so MultiplayerHasPeers is
  // true and the save is refused before a file appears.
  g_made->peers = 0x02;
  EXPECT_STREQ(SaveGame("m.sav"), ERR_WHATAMESS);
  EXPECT_FALSE(FileExists("m.sav"));
  g_made->peers = 0;
  ASSERT_EQ(SaveGame("m.sav"), nullptr);
  const std::vector<uint8_t> b = ReadPlain("m.sav");
  // The type is four bytes at offset 8, so at least 12 bytes must be there before the copy.
  ASSERT_GE(b.size(), 12u);
  uint32_t type = 0;
  std::memcpy(&type, b.data() + 8, 4);
  EXPECT_EQ(type, 2u);
}

}  // namespace
