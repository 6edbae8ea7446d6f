// The lock-step transport over the loopback (127.0.0.0/8 only) with a
// stepped clock: transports in one process over stub games, and fake peers
// (plain sockets) that send crafted streams, NACKs, answers and leave
// notices and record what the transport sends them.
#include "net/udp_transport.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include <gtest/gtest.h>

#include "net/net_stub_game.h"
#include "net/net_test_support.h"
#include "os/socket.h"

namespace {

uint32_t g_udpTransportNow = 0;
uint32_t UdpTransportSteppedClock() { return g_udpTransportNow; }

struct UdpTransportRecorder : NetTransportObserver {
  std::vector<std::pair<uint32_t, uint32_t>> advances;
  std::vector<std::pair<int32_t, int32_t>> waits;
  std::vector<std::pair<int32_t, uint32_t>> drops;
  std::vector<uint32_t> desyncs;
  std::vector<std::pair<int32_t, uint32_t>> leaves;
  std::vector<std::string> lines;
  void OnAdvance(uint32_t tick, uint32_t hash) override { advances.emplace_back(tick, hash); }
  void OnWaiting(int32_t seat, int32_t seconds) override { waits.emplace_back(seat, seconds); }
  void OnDropped(int32_t seat, uint32_t tick) override { drops.emplace_back(seat, tick); }
  void OnDesync(uint32_t tick) override { desyncs.push_back(tick); }
  void OnLeave(int32_t seat, uint32_t tick) override { leaves.emplace_back(seat, tick); }
  void OnLogLine(const std::string& line) override { lines.push_back(line); }
  bool Logged(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

// A peer that is a plain socket on 127.0.0.(1 + seat).
struct FakePeer {
  FakePeer(int32_t seat, uint16_t port) : seat(seat) {
    os::Socket* s = nullptr;
    EXPECT_EQ(os::Socket::Open(1, &s), 0);
    sock.reset(s);
    const CTCPAddr a(0x7F000001u + static_cast<uint32_t>(seat), port);
    EXPECT_EQ(sock->Bind(a.Raw().bytes), 0);
  }
  void SendRaw(const std::vector<uint8_t>& bytes, int32_t toSeat, uint16_t port) {
    const CTCPAddr to(0x7F000001u + static_cast<uint32_t>(toSeat), port);
    uint32_t sent = 0;
    EXPECT_EQ(sock->SendTo(bytes.data(), static_cast<uint32_t>(bytes.size()), to.Raw().bytes, &sent), 0);
  }
  void Send(uint32_t tag, const NetDatagramDesc& desc, int32_t toSeat, uint16_t port) {
    std::vector<std::unique_ptr<NetDatagram>> out;
    ASSERT_TRUE(BuildNetDatagrams(tag, desc, &out, nullptr));
    for (auto& d : out) SendRaw(std::vector<uint8_t>(d->buffer, d->buffer + d->size), toSeat, port);
  }
  static std::vector<uint8_t> Stream(uint32_t hash, uint16_t suggested, uint8_t flags,
                                     const std::vector<uint8_t>& commands = {}) {
    std::vector<uint8_t> s = {static_cast<uint8_t>(hash), static_cast<uint8_t>(hash >> 8),
                              static_cast<uint8_t>(hash >> 16), static_cast<uint8_t>(hash >> 24),
                              static_cast<uint8_t>(suggested), static_cast<uint8_t>(suggested >> 8), flags, 0, 0};
    s.insert(s.end(), commands.begin(), commands.end());
    NetAppendCheck(&s);
    return s;
  }
  void SendStream(uint32_t tick, const std::vector<uint8_t>& stream, int32_t toSeat, uint16_t port,
                  int32_t answerSeat = -1) {
    NetDatagramDesc d;
    d.data = stream.data();
    d.length = static_cast<uint32_t>(stream.size());
    d.answerSeat = answerSeat;
    Send(tick, d, toSeat, port);
  }
  // Every datagram waiting, parsed.
  void Drain() {
    for (;;) {
      NetDatagram d;
      uint32_t got = 0;
      if (sock->RecvFrom(d.buffer, sizeof d.buffer, &got, nullptr) != 0) break;
      d.size = got;
      if (d.Parse()) received.push_back(d);
    }
  }
  std::vector<NetDatagram> Nacks(int32_t regarding) const {
    std::vector<NetDatagram> out;
    for (const auto& d : received)
      if (d.NackSeat() == regarding) out.push_back(d);
    return out;
  }
  int32_t seat;
  std::unique_ptr<os::Socket> sock;
  std::vector<NetDatagram> received;
};

class UdpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NetStartup(64), nullptr);
    g_udpTransportNow = 5000;
    SetNetClock(UdpTransportSteppedClock);
    SetNetGameEndRequested(false);
    port = net_test::FreeUdpPort();
    config.transPort = port;
  }
  void TearDown() override {
    transports.clear();
    games.clear();
    fakes.clear();
    NetPollEvents();
    NetPollEvents();
    NetShutdown();
    SetNetClock(nullptr);
    SetNetGameEndRequested(false);
  }
  // Transports for the seats of `real`, fake peers for those of `fake`.
  void Make(std::vector<int32_t> real, std::vector<int32_t> fake) {
    uint32_t hosts[8] = {};
    for (int32_t s : real) hosts[s] = 0x7F000001u + static_cast<uint32_t>(s);
    for (int32_t s : fake) hosts[s] = 0x7F000001u + static_cast<uint32_t>(s);
    for (int32_t s : fake) fakes.push_back(std::make_unique<FakePeer>(s, port));
    for (int32_t s : real) {
      games.push_back(std::make_unique<StubNetGame>(s));
      recorders.emplace_back();
      transports.push_back(std::make_unique<CNetTransportUdp>(hosts, games.back().get(), config, hosts[s]));
    }
    for (size_t i = 0; i < transports.size(); ++i) {
      transports[i]->SetObserver(&recorders[i]);
      ASSERT_EQ(transports[i]->Socket()->BindError(), nullptr);
    }
  }
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      NetPollEvents();
      for (auto& t : transports) t->ReceiveAll();
    }
    for (auto& f : fakes) f->Drain();
  }
  // Each transport's tick time runs out; all are pumped until each advanced.
  void Step() {
    std::vector<uint32_t> target;
    for (auto& t : transports) target.push_back(t->Current().tick + 1);
    for (int round = 0; round < 50; ++round) {
      for (auto& t : transports) t->OnEvent(4, -1, -1, -1);
      Pump();
      bool all = true;
      for (size_t i = 0; i < transports.size(); ++i) all = all && transports[i]->Current().tick >= target[i];
      if (all) return;
      g_udpTransportNow += 10;
    }
    FAIL() << "the transports did not advance together";
  }
  // The fake peers send empty streams of `tick` with hash 0 to transport 0.
  void FakesSend(uint32_t tick, uint8_t flags = 0, uint16_t suggested = 0) {
    for (auto& f : fakes) f->SendStream(tick, FakePeer::Stream(0, suggested, flags), 0, port);
  }
  // Transport 0 (alone with fakes) runs up to `tick`.
  void RunAloneTo(uint32_t tick) {
    while (transports[0]->Current().tick < tick) {
      FakesSend(transports[0]->Current().tick);
      Pump();
      transports[0]->OnEvent(4, -1, -1, -1);
      Pump();
      g_udpTransportNow += 50;
    }
  }
  CNetTransportUdp& T(size_t i = 0) { return *transports[i]; }
  StubNetGame& G(size_t i = 0) { return *games[i]; }

  uint16_t port = 0;
  NetTransportConfig config;
  std::vector<std::unique_ptr<StubNetGame>> games;
  std::deque<UdpTransportRecorder> recorders;
  std::vector<std::unique_ptr<CNetTransportUdp>> transports;
  std::vector<std::unique_ptr<FakePeer>> fakes;
};

TEST(TickTiming, FirstTicksAndFormulas) {
  NetTransportConfig c;
  const uint32_t first[10] = {50, 100, 200, 400, 400, 400, 400, 400, 400, 400};
  for (uint32_t t = 0; t < 10; ++t) {
    const NetTickTiming x = ComputeTickTiming(c, t, 999, 999, 1, 999, 999, 999);
    EXPECT_EQ(x.duration, first[t]);
    EXPECT_EQ(x.suggested, first[t]);
    EXPECT_EQ(x.delay, 0u);
  }
  struct Row {
    uint32_t h, l, g, duration, delay;
    uint32_t wantDuration, wantDelay;
  } rows[] = {
      {600, 400, 400, 400, 0, 500, 0},      // a peer suggests 600 after 400 ms ticks
      {50, 50, 50, 100, 0, 100, 0},         // v under 100: 100
      {5000, 0, 5000, 2000, 0, 2000, 160},  // v over 2000: 2000
      {400, 300, 500, 400, 40, 400, 36},
      {400, 400, 100, 400, 0, 400, 0},      // a negative delay is 0
      {100, 0, 2000, 100, 0, 100, 50},      // capped at half the duration
  };
  for (const Row& r : rows) {
    const NetTickTiming x = ComputeTickTiming(c, 10, 299, r.h, r.l, r.g, r.duration, r.delay);
    EXPECT_EQ(x.duration, r.wantDuration) << r.h << " " << r.duration;
    EXPECT_EQ(x.delay, r.wantDelay) << r.g << " " << r.l << " " << r.delay;
    EXPECT_EQ(x.suggested, 300u);
  }
  const uint32_t factors[9] = {50, 50, 100, 100, 100, 100, 100, 100, 100};
  for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(NackFactor(k), factors[k]);
}

TEST_F(UdpTransportTest, TwoPeersRunTheSameCommandsAtTheSameTick) {
  Make({0, 1}, {});
  EXPECT_EQ(T(0).OwnSeat(), 0);
  EXPECT_EQ(T(1).OwnSeat(), 1);
  EXPECT_EQ(T(0).GetPeerMask(), 0x02);
  // Given before the first advance: stays queued through 0 -> 1.
  G(0).Give({1, 2, 3});
  for (int tick = 0; tick < 40; ++tick) {
    if (tick % 3 == 1) G(0).Give({static_cast<uint8_t>(tick)});
    if (tick % 4 == 2) G(1).Give({static_cast<uint8_t>(tick), 9});
    Step();
    ASSERT_EQ(G(0).state, G(1).state) << "tick " << tick;
  }
  EXPECT_GT(G(0).executed, 20u);
  EXPECT_EQ(G(0).executed, G(1).executed);
  EXPECT_TRUE(recorders[0].desyncs.empty());
  EXPECT_EQ(recorders[0].advances, recorders[1].advances);
  // Durations after tick 9 are agreed.
  EXPECT_EQ(G(0).lastDuration, G(1).lastDuration);
  EXPECT_FALSE(NetGameEndRequested());
}

TEST_F(UdpTransportTest, WithoutRemoteSeatsEveryTimeUpAdvances) {
  Make({0}, {});
  EXPECT_EQ(T().GetPeerMask(), 0);
  EXPECT_TRUE(T().HasGameSocket());
  for (uint32_t i = 1; i <= 5; ++i) {
    T().OnEvent(4, -1, -1, -1);
    EXPECT_EQ(T().Current().tick, i);
  }
  EXPECT_EQ(T().Socket()->OutgoingCount(), 0u);
  EXPECT_EQ(T().NackCount(), 0u);
}

TEST_F(UdpTransportTest, SeatsAndPorts) {
  // No hosts at all: no socket; two local seats: the lower one is the own.
  StubNetGame g(0);
  uint32_t none[8] = {};
  CNetTransportUdp empty(none, &g, config);
  EXPECT_FALSE(empty.HasGameSocket());
  EXPECT_TRUE(empty.IsStopped());
  uint32_t twice[8] = {0x7F000001, 0x7F000001, 0x7F000003};
  CNetTransportUdp two(twice, &g, config);
  EXPECT_EQ(two.OwnSeat(), 0);
  EXPECT_EQ(two.GetPeerMask(), 0x04);
  ASSERT_FALSE(g.log.empty());
  EXPECT_EQ(g.log[0], "Local address already assigned");
  EXPECT_EQ(two.Socket()->GetPeerAddr(2).GetPort(), port) << "every seat on TransPort";
  EXPECT_EQ(g.tag, "127.0.0.1");
  // LogPackets without LogPacketsFile: no packet log.
  NetTransportConfig logging = config;
  logging.logPackets = 1;
  uint32_t one[8] = {0x7F000001, 0x7F000002};
  CNetTransportUdp logged(one, &g, logging, 0x7F000001);
  ASSERT_TRUE(logged.HasGameSocket());
  EXPECT_FALSE(logged.Socket()->PacketLogOpen());
}

TEST_F(UdpTransportTest, PeerSuggestionSetsTheNextDuration) {
  Make({0}, {1});
  RunAloneTo(10);
  EXPECT_EQ(T().Current().duration, 400u);
  FakesSend(10, 0, 600);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  Pump();
  ASSERT_EQ(T().Current().tick, 11u);
  EXPECT_EQ(T().Current().duration, 500u);
  EXPECT_EQ(G().lastDuration, 500u);
}

TEST_F(UdpTransportTest, EarlyDataIsKeptAndStaleDataDropped) {
  Make({0}, {1});
  RunAloneTo(5);
  // While tick 5 runs: a stale stream of tick 3 with a command (its row is
  // tick 6's), then tick 6's own stream early, and tick 7's (two ahead).
  fakes[0]->SendStream(3, FakePeer::Stream(0, 0, 0, {1, 1, 0x77}), 0, port);
  fakes[0]->SendStream(6, FakePeer::Stream(0, 0, 0), 0, port);
  fakes[0]->SendStream(7, FakePeer::Stream(0, 0, 0), 0, port);
  FakesSend(5);
  Pump();
  EXPECT_TRUE(T().Slot(6, 1).complete);
  T().OnEvent(4, -1, -1, -1);
  ASSERT_EQ(T().Current().tick, 6u);
  // Tick 6 needs nothing more: its early stream was kept.
  T().OnEvent(4, -1, -1, -1);
  ASSERT_EQ(T().Current().tick, 7u);
  EXPECT_EQ(G().executed, 0u) << "the stale stream was used";
  // Tick 7's early stream was dropped: the transport waits for it.
  T().OnEvent(4, -1, -1, -1);
  EXPECT_TRUE(T().IsWaiting());
  EXPECT_EQ(T().Current().tick, 7u);
}

TEST_F(UdpTransportTest, TwoPauseRequestsInATickInvertOnceAndNameBoth) {
  Make({0}, {1, 2});
  RunAloneTo(6);
  // Both fakes ask for a pause in their streams of tick 6; it applies at the
  // advance from 7 to 8.
  FakesSend(6, 1);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  Pump();
  ASSERT_EQ(T().Current().tick, 7u);
  EXPECT_FALSE(G().paused);
  FakesSend(7);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  ASSERT_EQ(T().Current().tick, 8u);
  EXPECT_TRUE(G().paused);
  EXPECT_EQ(G().pauseChanges, 1u);
  std::vector<std::string> want = {"P1 paused the game", "P2 paused the game"};
  EXPECT_EQ(G().console, want);
  // While paused only the local queues are submitted.
  G().Give({5});
  FakesSend(8);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  EXPECT_EQ(G().localQueue.size(), 0u);
  EXPECT_EQ(G().executed, 0u);
}

TEST_F(UdpTransportTest, OwnPauseTravelsInTheStreamAndAppliesTwoAdvancesLater) {
  Make({0, 1}, {});
  for (int i = 0; i < 5; ++i) Step();
  T(0).pauseRequested = 1;
  T(0).pauseValue = 1;
  Step();  // 5 -> 6: the request goes into tick 6's stream
  EXPECT_FALSE(G(0).paused);
  Step();  // 6 -> 7
  EXPECT_FALSE(G(0).paused);
  Step();  // 7 -> 8: both apply it
  EXPECT_TRUE(G(0).paused);
  EXPECT_TRUE(G(1).paused);
  EXPECT_EQ(G(1).console, std::vector<std::string>{"P0 paused the game"});
  EXPECT_EQ(G(0).console, std::vector<std::string>{"Pause toggled"});
  Step();
  EXPECT_TRUE(G(0).paused) << "the announce goes with its request only";
  EXPECT_EQ(G(0).console.size(), 1u);
}

TEST_F(UdpTransportTest, NackPassesWaitingNoticesAndTheSplit) {
  Make({0}, {1, 2});
  RunAloneTo(5);
  ASSERT_EQ(T().Current().duration, 400u);
  ASSERT_EQ(T().Current().delay, 0u);
  // Seat 1 sends, seat 2 stays silent.
  fakes[0]->SendStream(5, FakePeer::Stream(0, 0, 0), 0, port);
  Pump();
  for (auto& f : fakes) f->received.clear();
  const uint32_t t0 = g_udpTransportNow;
  T().OnEvent(4, -1, -1, -1);
  EXPECT_TRUE(T().IsWaiting());
  std::vector<uint32_t> nackTimes;
  std::vector<uint32_t> toOther;
  while (g_udpTransportNow - t0 <= 21000) {
    Pump();
    for (const auto& d : fakes[1]->Nacks(2)) {
      EXPECT_EQ(d.Tag(), 5u);
      nackTimes.push_back(g_udpTransportNow - t0);
    }
    for (size_t i = 0; i < fakes[0]->Nacks(2).size(); ++i) toOther.push_back(g_udpTransportNow - t0);
    for (auto& f : fakes) f->received.clear();
    g_udpTransportNow += 10;
  }
  ASSERT_GE(nackTimes.size(), 6u);
  const std::vector<uint32_t> first(nackTimes.begin(), nackTimes.begin() + 6);
  EXPECT_EQ(first, (std::vector<uint32_t>{0, 200, 400, 600, 1000, 1400}));
  ASSERT_FALSE(toOther.empty());
  EXPECT_EQ(toOther.front(), 1000u) << "from the fifth pass every remote seat is asked";
  std::vector<std::string> waits;
  for (const auto& line : G().console)
    if (line.find("Waiting") == 0) waits.push_back(line);
  EXPECT_EQ(waits, (std::vector<std::string>{"Waiting for player P2 (3)", "Waiting for player P2 (6)",
                                             "Waiting for player P2 (11)", "Waiting for player P2 (15)",
                                             "Waiting for player P2 (20)"}));
  EXPECT_TRUE(T().IsWaiting());
  // The quitting limit of the first ticks is 90 s: then the split.
  while (g_udpTransportNow - t0 < 90500 && T().IsWaiting()) {
    Pump();
    g_udpTransportNow += 50;
  }
  EXPECT_FALSE(T().IsWaiting());
  EXPECT_EQ(T().Current().tick, 6u);
  EXPECT_EQ(G().splits, std::vector<uint32_t>{0x04});
  EXPECT_EQ(T().GetPeerMask(), 0x02);
  EXPECT_GE(g_udpTransportNow - t0, 90000u);
  // The split's execution drops the player once, however often it comes.
  T().DropPlayer();
  T().DropPlayer();
  EXPECT_EQ(G().names[2], "P2(AI)");
  EXPECT_EQ(G().handOvers, 1u);
  EXPECT_EQ(G().sounds, 1u);
  ASSERT_EQ(recorders[0].drops.size(), 1u);
  EXPECT_EQ(recorders[0].drops[0].first, 2);
  EXPECT_EQ(std::count(G().console.begin(), G().console.end(), "Player P2 dropped\n"), 1);
}

TEST_F(UdpTransportTest, LaterTicksWaitThirtySecondsAndPlayersNotPlayingAreNotDropped) {
  Make({0}, {1});
  RunAloneTo(8);
  G().status[1] = 2;
  const uint32_t t0 = g_udpTransportNow;
  T().OnEvent(4, -1, -1, -1);
  while (T().IsWaiting() && g_udpTransportNow - t0 < 40000) {
    Pump();
    g_udpTransportNow += 50;
  }
  EXPECT_GE(g_udpTransportNow - t0, 30000u);
  EXPECT_LT(g_udpTransportNow - t0, 31000u);
  EXPECT_EQ(T().GetPeerMask(), 0);
  EXPECT_TRUE(G().splits.empty());
  T().DropPlayer();
  EXPECT_EQ(G().handOvers, 0u);
  // Computer players and the own seat were never remote: nothing to drop.
  EXPECT_EQ(G().sounds, 0u);
}

TEST_F(UdpTransportTest, NacksAreAnsweredOnlyWithStreamsHeld) {
  Make({0}, {1, 2});
  RunAloneTo(4);
  FakePeer& b = *fakes[0];
  // The own stream of tick 4 is held; seat 2's is not.
  NetDatagramDesc nackOwn, nackOther;
  nackOwn.nackSeat = 0;
  nackOther.nackSeat = 2;
  b.received.clear();
  b.Send(4, nackOwn, 0, port);
  b.Send(4, nackOther, 0, port);
  Pump();
  std::vector<NetDatagram> answers;
  for (const auto& d : b.received)
    if (d.AnswerSeat() >= 0) answers.push_back(d);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].AnswerSeat(), 0);
  EXPECT_EQ(answers[0].Tag(), 4u);
  NetSlot s;
  s.StoreData(answers[0]);
  ASSERT_TRUE(s.complete);
  EXPECT_EQ(s.stream, T().Slot(4, 0).stream);
  EXPECT_TRUE(recorders[0].Logged("NACK RECVD."));
}

TEST_F(UdpTransportTest, AnswersCountOnlyForRemoteSeatsThisMachineAskedFor) {
  Make({0}, {1, 2});
  RunAloneTo(4);
  const std::vector<uint8_t> own = T().Slot(4, 0).stream;
  const std::vector<uint8_t> forged = FakePeer::Stream(0xBAD, 0, 0, {1, 0, 7});
  // An answer for the own seat, and one for seat 2 nobody asked for.
  fakes[0]->SendStream(4, forged, 0, port, 0);
  fakes[0]->SendStream(4, forged, 0, port, 2);
  Pump();
  EXPECT_EQ(T().Slot(4, 0).stream, own);
  EXPECT_FALSE(T().Slot(4, 2).complete);
  // After the NACK pass for seat 2 an answer from seat 1 is taken.
  fakes[0]->SendStream(4, FakePeer::Stream(0, 0, 0), 0, port);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  ASSERT_TRUE(T().IsWaiting());
  fakes[0]->SendStream(4, FakePeer::Stream(0, 0, 0), 0, port, 2);
  Pump();
  EXPECT_FALSE(T().IsWaiting());
  EXPECT_EQ(T().Current().tick, 5u);
}

TEST_F(UdpTransportTest, StreamsWithForeignBadOrNoCommands) {
  Make({0}, {1});
  RunAloneTo(5);
  // Seat 1's stream: its own command, player 2's command (dropped), its own
  // again, then a record that runs past the end (the rest is skipped).
  const std::vector<uint8_t> cmds = {1, 1, 0xAA, 1, 2, 0xBB, 1, 1, 0xCC, 9, 1, 0xDD};
  fakes[0]->SendStream(5, FakePeer::Stream(0, 0, 0, cmds), 0, port);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  ASSERT_EQ(T().Current().tick, 6u);
  EXPECT_EQ(G().executed, 2u);
  EXPECT_TRUE(G().exec[2].empty());
  EXPECT_TRUE(recorders[0].Logged("FOREIGN COMMAND - tick 5 - 127.0.0.2"));
  EXPECT_TRUE(recorders[0].Logged("BAD COMMAND READ FROM STREAM - tick 5"));
  // A stream of 10 bytes carries nothing: its wrong hash is never compared.
  std::vector<uint8_t> shortStream = {0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0};
  NetAppendCheck(&shortStream);
  ASSERT_EQ(shortStream.size(), 10u);
  fakes[0]->SendStream(6, shortStream, 0, port);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  EXPECT_EQ(T().Current().tick, 7u);
  EXPECT_TRUE(recorders[0].desyncs.empty());
}

// A leave notice takes only its sender out, at the first tick after the
// notice's tag whose stream it lacks: the split hands that player to the
// computer opponent, the tick goes on without it, nothing is echoed and the
// game is not ended. Notices tagged outside the previous, current and next
// tick change nothing, nor does a notice for a seat that goes on sending.
TEST_F(UdpTransportTest, ALeaveNoticeTakesOnlyItsSenderOut) {
  Make({0}, {1, 2});
  RunAloneTo(6);
  for (auto& f : fakes) f->received.clear();
  uint8_t zeros[7] = {};
  NetDatagramDesc leave;
  leave.leave = true;
  leave.data = zeros;
  leave.length = 7;
  // Out of the window: two ticks ahead and two behind.
  fakes[0]->Send(8, leave, 0, port);
  fakes[0]->Send(4, leave, 0, port);
  fakes[1]->SendStream(6, FakePeer::Stream(0, 0, 0), 0, port);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  Pump();
  EXPECT_TRUE(T().IsWaiting());
  EXPECT_EQ(T().GetPeerMask(), 0x06);
  EXPECT_TRUE(recorders[0].leaves.empty());
  // The short form (header only) of seat 1, tagged with the previous tick,
  // whose stream it sent: seat 1 leaves at once, seat 2 stays.
  fakes[0]->SendRaw({0x43, 0x10, 5, 0, 0, 0}, 0, port);
  Pump();
  EXPECT_FALSE(T().IsWaiting());
  EXPECT_EQ(T().Current().tick, 7u);
  EXPECT_FALSE(NetGameEndRequested());
  EXPECT_FALSE(T().IsStopped());
  EXPECT_EQ(T().GetPeerMask(), 0x04);
  EXPECT_EQ(G().splits, std::vector<uint32_t>{0x02});
  EXPECT_EQ(recorders[0].leaves, (std::vector<std::pair<int32_t, uint32_t>>{{1, 6}}));
  // Again, from the seat that already left: nothing more.
  fakes[0]->Send(7, leave, 0, port);
  // A notice for seat 2, which goes on sending: it stays.
  fakes[1]->Send(7, leave, 0, port);
  Pump();
  RunAloneTo(10);
  EXPECT_EQ(T().GetPeerMask(), 0x04);
  EXPECT_EQ(G().splits.size(), 1u);
  EXPECT_EQ(recorders[0].leaves.size(), 1u);
  for (auto& f : fakes)
    for (const auto& d : f->received) EXPECT_FALSE(d.leave) << "seat " << f->seat << " got a leave notice";
  // The split's execution drops the player who left.
  T().DropPlayer();
  EXPECT_EQ(G().names[1], "P1(AI)");
  EXPECT_EQ(G().handOvers, 1u);
  EXPECT_EQ(std::count(G().console.begin(), G().console.end(), "Player P1 dropped\n"), 1);
}

// A notice that comes before the leaver's last stream: that stream is still
// played, and the seat leaves at the time-up of the tick after it.
TEST_F(UdpTransportTest, TheLeaversLastStreamIsPlayedFirst) {
  Make({0}, {1});
  RunAloneTo(8);
  const uint32_t executed = G().executed;
  uint8_t zeros[7] = {};
  NetDatagramDesc leave;
  leave.leave = true;
  leave.data = zeros;
  leave.length = 7;
  fakes[0]->Send(9, leave, 0, port);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  EXPECT_TRUE(T().IsWaiting()) << "tick 8's stream of the leaver is awaited";
  fakes[0]->SendStream(8, FakePeer::Stream(0, 0, 0, {1, 1, 7}), 0, port);
  Pump();
  ASSERT_EQ(T().Current().tick, 9u);
  ASSERT_EQ(T().GetPeerMask(), 0x02);
  fakes[0]->SendStream(9, FakePeer::Stream(0, 0, 0, {1, 1, 8}), 0, port);
  Pump();
  T().OnEvent(4, -1, -1, -1);
  ASSERT_EQ(T().Current().tick, 10u);
  EXPECT_EQ(T().GetPeerMask(), 0x02);
  // Tick 10 comes with no stream of seat 1: it leaves there.
  g_udpTransportNow += 500;
  T().OnEvent(4, -1, -1, -1);
  EXPECT_EQ(T().Current().tick, 11u);
  EXPECT_EQ(T().GetPeerMask(), 0);
  EXPECT_EQ(recorders[0].leaves, (std::vector<std::pair<int32_t, uint32_t>>{{1, 10}}));
  EXPECT_EQ(G().splits, std::vector<uint32_t>{0x02});
  EXPECT_EQ(G().executed - executed, 2u) << "both of its last commands ran";
}

// A machine that ends its part of a running game sends every remote seat
// one leave notice tagged with its current tick; the peer takes the seat
// out at its next tick and goes on alone. A machine that vanishes sends
// none.
TEST_F(UdpTransportTest, ShuttingDownSendsTheLeaveNoticeOnce) {
  Make({0, 1}, {2});
  while (T(0).Current().tick < 6) {
    fakes[0]->SendStream(T(0).Current().tick, FakePeer::Stream(0, 0, 0), 0, port);
    fakes[0]->SendStream(T(1).Current().tick, FakePeer::Stream(0, 0, 0), 1, port);
    Step();
  }
  fakes[0]->received.clear();
  const uint32_t tick = T(1).Current().tick;
  ASSERT_EQ(T(0).Current().tick, tick);
  T(1).Shutdown();
  T(1).Shutdown();
  Pump();
  std::vector<uint32_t> tags;
  for (const auto& d : fakes[0]->received)
    if (d.leave) tags.push_back(d.Tag());
  EXPECT_EQ(tags, std::vector<uint32_t>{tick});
  for (int i = 0; i < 3 && T(0).Current().tick < tick + 2; ++i) {
    fakes[0]->SendStream(T(0).Current().tick, FakePeer::Stream(0, 0, 0), 0, port);
    Pump();
    T(0).OnEvent(4, -1, -1, -1);
    Pump();
    g_udpTransportNow += 500;
  }
  EXPECT_EQ(T(0).Current().tick, tick + 2);
  EXPECT_EQ(T(0).GetPeerMask(), 0x04);
  EXPECT_EQ(recorders[0].leaves, (std::vector<std::pair<int32_t, uint32_t>>{{1, tick + 1}}));
  EXPECT_FALSE(NetGameEndRequested());
  fakes[0]->received.clear();
  T(0).LeaveSilently();
  T(0).Shutdown();
  for (int i = 0; i < 3; ++i) NetPollEvents();
  fakes[0]->Drain();
  for (const auto& d : fakes[0]->received) EXPECT_FALSE(d.leave);
}

TEST_F(UdpTransportTest, AHashMismatchIsADesyncOnBothMachines) {
  Make({0, 1}, {});
  while (T(0).Current().tick < 50) Step();
  G(1).extra = 1;  // just after the advance into tick 50
  for (int i = 0; i < 3 && recorders[0].desyncs.empty(); ++i) Step();
  ASSERT_EQ(recorders[0].desyncs, std::vector<uint32_t>{50});
  ASSERT_EQ(recorders[1].desyncs, std::vector<uint32_t>{50});
  EXPECT_EQ(G(0).desyncHeader.rfind("[DESYNC]\nTick=0x00000032\n", 0), 0u) << G(0).desyncHeader;
  EXPECT_EQ(G(0).desyncPath, "logs/127.0.0.1/desync.txt");
  EXPECT_EQ(G(1).desyncPath, "logs/127.0.0.2/desync.txt");
  EXPECT_EQ(G(0).desyncBoxes, 1u);
  EXPECT_TRUE(NetGameEndRequested());
}

TEST_F(UdpTransportTest, TheFirstHashComparisonReportsTickTwo) {
  Make({0}, {1});
  // Seat 1's streams carry a wrong hash from tick 2 on; ticks 0 and 1 are
  // never read.
  while (T().Current().tick < 6 && recorders[0].desyncs.empty()) {
    const uint32_t tick = T().Current().tick;
    fakes[0]->SendStream(tick, FakePeer::Stream(0x1234, 0, 0), 0, port);
    Pump();
    T().OnEvent(4, -1, -1, -1);
    Pump();
  }
  EXPECT_EQ(recorders[0].desyncs, std::vector<uint32_t>{2});
  EXPECT_EQ(T().Current().tick, 4u);
}

TEST_F(UdpTransportTest, HostileDatagramsFromASeatChangeNothingElse) {
  Make({0}, {1});
  RunAloneTo(6);
  const std::vector<uint8_t> own = T().Slot(6, 0).stream;
  const CTCPAddr from(0x7F000002, port);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  std::vector<uint8_t> valid = FakePeer::Stream(0, 0, 0, {1, 1, 5});
  for (int i = 0; i < 20000; ++i) {
    NetDatagram d;
    d.peer.Assign(from);
    if (i % 2) {
      d.size = 1 + next() % kNetDatagramSize;
      for (uint32_t k = 0; k < d.size; ++k) d.buffer[k] = static_cast<uint8_t>(next());
      d.buffer[0] = 0x43;
    } else {
      // A valid datagram mutated in its flags, parts, seats, tag and players.
      NetDatagramDesc desc;
      desc.data = valid.data();
      desc.length = static_cast<uint32_t>(valid.size());
      std::vector<std::unique_ptr<NetDatagram>> out;
      BuildNetDatagrams(5 + next() % 3, desc, &out, nullptr);
      d = *out[0];
      d.peer.Assign(from);
      const uint32_t what = next() % 5;
      if (what == 0) d.buffer[1] = static_cast<uint8_t>(next() & 0x1F);
      if (what == 1) d.buffer[6] = static_cast<uint8_t>(next());
      if (what == 2) d.buffer[d.size - 1] = static_cast<uint8_t>(next());
      if (what == 3) d.buffer[9 + 6 + 1] = static_cast<uint8_t>(next());  // the command's player
      if (what == 4 && d.size < kNetDatagramSize) d.buffer[d.size++] = static_cast<uint8_t>(next());
    }
    if (d.Parse()) T().OnDatagram(d);
  }
  // And over UDP, from the seat's own address.
  for (int i = 0; i < 5000; ++i) {
    std::vector<uint8_t> bytes(2 + next() % 600);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next());
    bytes[0] = 0x43;
    if (i % 3 == 0) bytes[1] &= 0x1F;
    fakes[0]->SendRaw(bytes, 0, port);
    if (i % 50 == 0) Pump();
  }
  Pump();
  EXPECT_EQ(T().Slot(6, 0).stream, own);
  EXPECT_EQ(T().Current().tick, 6u) << "nothing advances without the time-up";
  for (int p = 0; p < 16; ++p)
    if (p != 1) {
      EXPECT_TRUE(G().exec[p].empty()) << p;
    }
  EXPECT_FALSE(T().IsStopped());
}

}  // namespace
