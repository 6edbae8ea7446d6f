// The running game as the transport sees it: the local queue written as
// stream bytes reads back as the same command for its own seat only; another
// seat's player, a split and damaged bytes are refused; the split of silent
// players goes straight into the execution queue.
#include "net/game_net_link.h"

#include "game/shell/cmd_concrete.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/game_session_test_support.h"
#include "net/loopback_transport.h"
#include "net/net_shell.h"
#include "net/net_test_support.h"

#include <memory>
#include <string>

namespace {

using namespace session_test;

class GameNetLinkTest : public GameSessionTest {
 protected:
  TZNGameSettings* MakeSettings() override { return new TZNGameMultiSettings(); }
  CZNBasicGame* MakeGame() override { return new CZNGameMultiplayer(); }
  void BeforeStart() override { RegisterLoopbackTransport(); }
  void TearDown() override {
    GameSessionTest::TearDown();
    SetNetTransportFactory(nullptr, nullptr);
  }
  size_t ExecCount(int32_t player) { return g_shell.game->GetPump().GetExecutionQueues().lists[player].size(); }
  // The stream bytes of one command of `player` put in the local queue.
  std::vector<uint8_t> BytesOf(CZNCmdBase* command, CZNPlayer* player) {
    g_cmdRegistry->AssignClassId(command);
    command->SetPlayer(player);
    CZNCmdPump& pump = g_shell.game->GetPump();
    const size_t before = pump.GetLocalQueues().lists[player->ID()].size();
    EXPECT_TRUE(pump.QueueLocal(command));
    EXPECT_EQ(pump.GetLocalQueues().lists[player->ID()].size(), before + 1);
    GameNetLink link(&pump);
    std::vector<uint8_t> bytes;
    link.WriteLocalCommands(&bytes);
    return bytes;
  }
};

TEST_F(GameNetLinkTest, CommandsReadBackOnlyForTheirOwnSeat) {
  CZNBasicGame* game = g_shell.game;
  game->SetLocalPlayer(1);
  CZNPlayer* local = game->GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  const int32_t me = local->ID();
  const int32_t other = me == 1 ? 2 : 1;
  auto* surrender = new CZNCmdPlayerSurrender();
  const std::vector<uint8_t> bytes = BytesOf(surrender, local);
  ASSERT_GE(bytes.size(), 2u);
  GameNetLink link(&game->GetPump());
  size_t used = 0;
  const size_t before = ExecCount(me);
  EXPECT_EQ(link.ReadCommand(bytes.data(), bytes.size(), me, &used), NetGameLink::ReadResult::Ok);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(ExecCount(me), before + 1);
  // Seat k's commands must carry player k.
  EXPECT_EQ(link.ReadCommand(bytes.data(), bytes.size(), other, &used), NetGameLink::ReadResult::Foreign);
  EXPECT_EQ(used, bytes.size()) << "a foreign command is read whole, so reading goes on";
  EXPECT_EQ(ExecCount(other), 0u);
  // Cut short, or an unknown class: unreadable.
  EXPECT_EQ(link.ReadCommand(bytes.data(), bytes.size() - 1, me, &used), NetGameLink::ReadResult::Bad);
  const uint8_t unknown[] = {0xEE, 0, 0, 0, 0};
  EXPECT_EQ(link.ReadCommand(unknown, sizeof unknown, me, &used), NetGameLink::ReadResult::Bad);
  EXPECT_EQ(link.ReadCommand(unknown, 0, me, &used), NetGameLink::ReadResult::Bad);
  EXPECT_EQ(ExecCount(me), before + 1);
}

TEST_F(GameNetLinkTest, SplitsNeverComeFromStreams) {
  CZNBasicGame* game = g_shell.game;
  game->SetLocalPlayer(1);
  CZNPlayer* local = game->GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  auto* split = new CZNNetworkSplit();
  split->forgetMask = 0x04;
  // The local queue holds the split only: its bytes come alone.
  const std::vector<uint8_t> bytes = BytesOf(split, local);
  GameNetLink link(&game->GetPump());
  size_t used = 0;
  const size_t before = ExecCount(local->ID());
  EXPECT_EQ(link.ReadCommand(bytes.data(), bytes.size(), local->ID(), &used), NetGameLink::ReadResult::Foreign);
  EXPECT_EQ(ExecCount(local->ID()), before);
}

TEST_F(GameNetLinkTest, TheSplitGoesToTheExecutionQueueOfTheFirstSilentPlayer) {
  CZNBasicGame* game = g_shell.game;
  GameNetLink link(&game->GetPump());
  const size_t before = ExecCount(2);
  link.SubmitSplit(0x0C);
  ASSERT_EQ(ExecCount(2), before + 1);
  auto* split = KindOf<CZNNetworkSplit>(game->GetPump().GetExecutionQueues().lists[2].back());
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->forgetMask, 0x0C);
  EXPECT_EQ(split->player, game->GetPlayer(2));
  link.SubmitSplit(0);
  EXPECT_EQ(ExecCount(2), before + 1);
}

// The real transport's factory starts no game in which a seat shares its
// address with another: one of them would play alone, unheard.
TEST_F(GameNetLinkTest, TheTransportRefusesSeatsThatShareAnAddress) {
  ASSERT_EQ(GetNetShell(), nullptr);
  const uint16_t port = net_test::FreeUdpPort();
  ASSERT_NE(port, 0);
  dir.Write("Config.ini", "[NetWork]\nTransPort=" + std::to_string(port) + "\n");
  const uint32_t own = 0x7F2A0001, other = 0x7F2A0002;
  SetNetBindAddress(own);
  ASSERT_EQ(NetStartup(64), nullptr);
  CZNCmdPump& pump = g_shell.game->GetPump();
  struct Row {
    uint32_t hosts[8];
    bool made;
  } const rows[] = {
      {{own, other}, true},
      {{other, own}, true},
      {{own, own}, false},
      {{other, own, other}, false},
      {{own, other, own}, false},
  };
  for (const Row& r : rows) {
    TZNGameMultiSettings settings;
    for (int i = 0; i < 8; ++i) settings.ipaddresses[i] = r.hosts[i];
    std::unique_ptr<CNetTransport> t(MakeUdpTransport(settings, &pump));
    EXPECT_EQ(t != nullptr, r.made) << std::hex << r.hosts[0] << " " << r.hosts[1] << " " << r.hosts[2];
  }
  NetShutdown();
  SetNetBindAddress(0);
}

}  // namespace
