// A seat that floods the lock-step transport with hostile datagrams: random
// bytes, and valid streams mutated in their flags, part count and number,
// NACK and answer seats (0-255), tick tags and the commands' players, first
// handed straight to the transport and then sent over UDP from the seat's
// own loopback address. Whatever arrives, the transport must not crash,
// must keep its memory bounded (slots and outgoing queue), must not touch
// another seat's data or its own stream, and must still play the next tick
// with the honest seat's commands.
//
// The counts are small by default so the run takes seconds;
// DM_NET_FLOOD_DATAGRAMS and DM_NET_FLOOD_UDP set them
// (tools/net_flood_full.sh runs 1,000,000 and 100,000).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/net_datagram.h"
#include "net/net_stub_game.h"
#include "net/net_test_support.h"
#include "net/transport_socket.h"
#include "net/udp_transport.h"
#include "os/socket.h"

namespace {

uint32_t g_udpTransportFloodNow = 0;
uint32_t UdpTransportFloodSteppedClock() { return g_udpTransportFloodNow; }

uint32_t CountFromEnv(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// The seeded generator of the flood (its own, so runs repeat).
struct Lcg {
  uint32_t seed;
  uint32_t Next() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  }
};

std::vector<uint8_t> StreamOf(uint32_t hash, const std::vector<uint8_t>& commands) {
  std::vector<uint8_t> s = {static_cast<uint8_t>(hash), static_cast<uint8_t>(hash >> 8),
                            static_cast<uint8_t>(hash >> 16), static_cast<uint8_t>(hash >> 24), 0, 0, 0, 0, 0};
  s.insert(s.end(), commands.begin(), commands.end());
  NetAppendCheck(&s);
  return s;
}

// A plain socket on 127.0.0.(1 + seat).
struct Peer {
  Peer(int32_t seat, uint16_t port) : seat(seat) {
    os::Socket* s = nullptr;
    EXPECT_EQ(os::Socket::Open(1, &s), 0);
    sock.reset(s);
    const CTCPAddr a(0x7F000001u + static_cast<uint32_t>(seat), port);
    EXPECT_EQ(sock->Bind(a.Raw().bytes), 0);
  }
  void SendRaw(const uint8_t* bytes, uint32_t size, uint16_t port) {
    const CTCPAddr to(0x7F000001u, port);
    uint32_t sent = 0;
    sock->SendTo(bytes, size, to.Raw().bytes, &sent);
  }
  void SendStream(uint32_t tick, const std::vector<uint8_t>& stream, uint16_t port) {
    NetDatagramDesc d;
    d.data = stream.data();
    d.length = static_cast<uint32_t>(stream.size());
    std::vector<std::unique_ptr<NetDatagram>> out;
    ASSERT_TRUE(BuildNetDatagrams(tick, d, &out, nullptr));
    for (auto& x : out) SendRaw(x->buffer, x->size, port);
  }
  // Reads and forgets whatever the transport sent here.
  void Drain() {
    uint8_t buffer[2048];
    uint32_t got = 0;
    while (sock->RecvFrom(buffer, sizeof buffer, &got, nullptr) == 0) {
    }
  }
  int32_t seat;
  std::unique_ptr<os::Socket> sock;
};

// One hostile datagram: random bytes behind the right first byte, or a
// valid datagram of a stream (or NACK, or answer) with one field mutated.
void MakeHostile(Lcg* r, const std::vector<uint8_t>& valid, uint32_t tick, NetDatagram* d) {
  if (r->Next() % 2) {
    d->size = 1 + r->Next() % kNetDatagramSize;
    for (uint32_t k = 0; k < d->size; ++k) d->buffer[k] = static_cast<uint8_t>(r->Next());
    d->buffer[0] = 0x43;
    if (r->Next() % 2) d->buffer[1] &= 0x1F;  // only known flags: more get past the parser
    return;
  }
  // A third of them name another player in a stream whose check holds.
  std::vector<uint8_t> stream = valid;
  if (r->Next() % 3 == 0) {
    stream.resize(stream.size() - 2);
    stream[kNetStreamHeader + 1] = static_cast<uint8_t>(r->Next());
    NetAppendCheck(&stream);
  }
  NetDatagramDesc desc;
  desc.data = stream.data();
  desc.length = static_cast<uint32_t>(stream.size());
  const uint32_t kind = r->Next() % 3;
  if (kind == 1) desc.nackSeat = static_cast<int32_t>(r->Next() % 256);
  if (kind == 2) desc.answerSeat = static_cast<int32_t>(r->Next() % 256);
  if (kind == 1 && r->Next() % 2) {
    desc.data = nullptr;
    desc.length = 0;
  }
  std::vector<std::unique_ptr<NetDatagram>> out;
  if (!BuildNetDatagrams(tick - 1 + r->Next() % 4, desc, &out, nullptr) || out.empty()) return;
  *d = *out[r->Next() % out.size()];
  const uint32_t what = r->Next() % 6;
  const uint32_t headerEnd = d->size - d->dataLen;
  switch (what) {
    case 0:  // flags, leave included
      d->buffer[1] = static_cast<uint8_t>(r->Next() & 0x1F);
      break;
    case 1:  // the tag
      d->buffer[2 + r->Next() % 4] = static_cast<uint8_t>(r->Next());
      break;
    case 2:  // a seat, part count or part number byte (0-255)
      if (headerEnd > 6) d->buffer[6 + r->Next() % (headerEnd - 6)] = static_cast<uint8_t>(r->Next());
      break;
    case 3:  // any data byte
      if (d->dataLen) d->buffer[headerEnd + r->Next() % d->dataLen] = static_cast<uint8_t>(r->Next());
      break;
    case 4:  // longer or shorter than it says
      if (r->Next() % 2 && d->size < kNetDatagramSize) {
        d->buffer[d->size++] = static_cast<uint8_t>(r->Next());
      } else if (d->size > 1) {
        d->size -= 1 + r->Next() % (d->size - 1);
      }
      break;
    default:  // left valid: the seat may send its own data
      break;
  }
}

// The stub game, keeping every command the transport read from a stream.
struct RecordingGame : StubNetGame {
  RecordingGame() : StubNetGame(0) {}
  ReadResult ReadCommand(const uint8_t* data, size_t size, int32_t seat, size_t* used) override {
    const ReadResult r = StubNetGame::ReadCommand(data, size, seat, used);
    if (r == ReadResult::Ok) read.emplace_back(seat, std::vector<uint8_t>(data, data + *used));
    return r;
  }
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> read;
};

class TransportFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NetStartup(64), nullptr);
    g_udpTransportFloodNow = 5000;
    SetNetClock(UdpTransportFloodSteppedClock);
    SetNetGameEndRequested(false);
    port = net_test::FreeUdpPort();
    config.transPort = port;
    uint32_t hosts[8] = {0x7F000001u, 0x7F000002u, 0x7F000003u};
    hostile = std::make_unique<Peer>(1, port);
    honest = std::make_unique<Peer>(2, port);
    game = std::make_unique<RecordingGame>();
    transport = std::make_unique<CNetTransportUdp>(hosts, game.get(), config, hosts[0]);
    ASSERT_EQ(transport->Socket()->BindError(), nullptr);
  }
  void TearDown() override {
    transport.reset();
    hostile.reset();
    honest.reset();
    NetPollEvents();
    NetPollEvents();
    NetShutdown();
    SetNetClock(nullptr);
    SetNetGameEndRequested(false);
  }
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      NetPollEvents();
      transport->ReceiveAll();
    }
    hostile->Drain();
    honest->Drain();
  }
  // Both peers send empty streams until the transport reaches `tick`.
  void RunTo(uint32_t tick) {
    while (transport->Current().tick < tick) {
      const uint32_t t = transport->Current().tick;
      hostile->SendStream(t, StreamOf(0, {}), port);
      honest->SendStream(t, StreamOf(0, {}), port);
      Pump();
      transport->OnEvent(kNetEventSend, -1, -1, -1);
      Pump();
      g_udpTransportFloodNow += 50;
    }
  }
  // Bytes held by the slots of the three ticks kept.
  size_t SlotBytes() const {
    size_t n = 0;
    for (uint32_t t = 0; t < 3; ++t)
      for (int32_t seat = 0; seat < 8; ++seat) {
        const NetSlot& s = transport->Slot(t, seat);
        n += s.stream.size();
        for (const auto& p : s.parts) n += p.size();
      }
    return n;
  }
  void ExpectBounded(const char* phase, uint32_t i) {
    // Three ticks of eight seats, each at most one stream of 50 parts.
    ASSERT_LE(SlotBytes(), 3u * 8u * 2u * kNetStreamMax) << phase << " after " << i;
    ASSERT_LE(transport->Socket()->OutgoingCount(), 64u) << phase << " after " << i;
  }

  uint16_t port = 0;
  NetTransportConfig config;
  std::unique_ptr<Peer> hostile, honest;
  std::unique_ptr<RecordingGame> game;
  std::unique_ptr<CNetTransportUdp> transport;
};

TEST_F(TransportFlood, AFloodingSeatChangesNoOtherSeatAndThePlayGoesOn) {
  const uint32_t inProcess = CountFromEnv("DM_NET_FLOOD_DATAGRAMS", 100000);
  const uint32_t overUdp = CountFromEnv("DM_NET_FLOOD_UDP", 10000);
  RunTo(6);
  ASSERT_EQ(transport->Current().tick, 6u);
  const std::vector<uint8_t> own = transport->Slot(6, 0).stream;
  ASSERT_FALSE(own.empty());
  const std::vector<uint8_t> seat2Before = transport->Slot(5, 2).stream;
  const CTCPAddr from(0x7F000002u, port);
  // The hostile seat's valid stream: a command of its own player, and one
  // naming the honest seat's.
  const std::vector<uint8_t> valid = StreamOf(0, {1, 1, 0x11, 1, 2, 0x22});
  Lcg r{20261213u};

  uint32_t parsed = 0;
  for (uint32_t i = 0; i < inProcess; ++i) {
    NetDatagram d;
    MakeHostile(&r, valid, 6, &d);
    d.peer.Assign(from);
    if (d.Parse()) {
      ++parsed;
      transport->OnDatagram(d);
    }
    if (i % 4096 == 0) {
      ExpectBounded("in process", i);
      if (HasFatalFailure()) return;
      // What the transport answered (NACK answers, the leave notice).
      NetPollEvents();
      hostile->Drain();
      honest->Drain();
    }
  }
  // Most of the flood gets past the parser and reaches the transport.
  EXPECT_GT(parsed, inProcess / 4);
  const uint32_t receivedBefore = transport->DatagramsReceived();
  for (uint32_t i = 0; i < overUdp; ++i) {
    NetDatagram d;
    MakeHostile(&r, valid, 6, &d);
    if (d.size) hostile->SendRaw(d.buffer, d.size, port);
    if (i % 64 == 0) {
      Pump();
      ExpectBounded("over UDP", i);
      if (HasFatalFailure()) return;
    }
  }
  Pump();
  ExpectBounded("at the end", inProcess + overUdp);
  EXPECT_GT(transport->DatagramsReceived() - receivedBefore, overUdp / 4) << "the flood did not arrive";
  std::printf("flood: %u of %u parsed in process, %u of %u received over UDP\n", parsed, inProcess,
              transport->DatagramsReceived() - receivedBefore, overUdp);

  EXPECT_FALSE(transport->IsStopped());
  EXPECT_FALSE(NetGameEndRequested()) << "the flooding seat's leave notices ended the game for every seat";
  EXPECT_EQ(transport->GetPeerMask(), 0x06) << "a seat that goes on sending stays";
  EXPECT_TRUE(game->desyncPath.empty()) << "the hostile seat's hashes are never compared for the honest one";
  EXPECT_EQ(transport->Current().tick, 6u) << "nothing advances without the time-up";
  EXPECT_EQ(transport->Slot(6, 0).stream, own) << "the own stream changed";
  EXPECT_EQ(transport->Slot(5, 2).stream, seat2Before) << "the honest seat's last stream changed";
  EXPECT_TRUE(game->read.empty()) << "streams are read only at the advance";

  // The honest seat's stream of tick 6 is still its own: its command is
  // the one that executes for player 2. The hostile seat sends a valid
  // stream too, in case its flood left its slot of tick 6 empty.
  honest->SendStream(6, StreamOf(0, {2, 2, 0xAB, 0xCD}), port);
  hostile->SendStream(6, StreamOf(0, {}), port);
  for (int round = 0; round < 20 && transport->Current().tick == 6; ++round) {
    Pump();
    transport->OnEvent(kNetEventSend, -1, -1, -1);
    g_udpTransportFloodNow += 10;
  }
  ASSERT_EQ(transport->Current().tick, 7u);
  std::vector<std::vector<uint8_t>> fromHonest;
  for (const auto& [seat, bytes] : game->read) {
    EXPECT_TRUE(seat == 1 || seat == 2) << "a command read for seat " << seat;
    EXPECT_EQ(bytes.size() > 1 ? bytes[1] : -1, seat) << "a command of another player";
    if (seat == 2) fromHonest.push_back(bytes);
  }
  EXPECT_EQ(fromHonest, (std::vector<std::vector<uint8_t>>{{2, 2, 0xAB, 0xCD}}));
  EXPECT_TRUE(game->desyncPath.empty());
}

}  // namespace
