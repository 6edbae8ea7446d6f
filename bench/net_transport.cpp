// The lock-step transport's costs over the loopback (127.0.0.0/8), each
// against its anchor in the same run: raw sendto/recvfrom of the same
// datagrams.
// - A 1,500-byte stream sent, received, parsed and joined (goal: at most 2x
//   the raw exchange of its 4 datagrams).
// - One tick of eight transports on 127.0.0.1-8, each with 1 KB of commands
//   (goal: at most 2 ms on one core, at most 2x the raw exchange of its 168
//   datagrams).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "net/net_stub_game.h"
#include "net/net_test_support.h"
#include "net/transport_socket.h"
#include "net/udp_transport.h"
#include "os/socket.h"

namespace {

struct Layer {
  Layer() { NetStartup(64); }
  ~Layer() { NetShutdown(); }
};

std::vector<uint8_t> StreamOf(size_t n) {
  std::vector<uint8_t> s(n - 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 13);
  NetAppendCheck(&s);
  return s;
}

void BM_StreamOverLoopback(benchmark::State& state) {
  Layer layer;
  const uint16_t port = net_test::FreeUdpPort();
  CTCPAddr seats[8];
  for (int i = 0; i < 8; ++i) seats[i] = CTCPAddr(0x7F000001u + static_cast<uint32_t>(i), port);
  CNetTransportSocket a(seats[0], "");
  CNetTransportSocket b(seats[1], "");
  a.SetPeers(seats, 0x02);
  b.SetPeers(seats, 0x01);
  const std::vector<uint8_t> stream = StreamOf(1500);
  NetDatagramDesc desc;
  desc.data = stream.data();
  desc.length = static_cast<uint32_t>(stream.size());
  std::vector<int32_t> got;
  for (auto _ : state) {
    a.BuildDatagram(0xFF, 5, desc);
    NetSlot slot;
    while (!slot.complete) {
      NetPollEvents();
      b.CollectReceived(&got);
      for (int32_t n : got) {
        slot.StoreData(*b.GetReceived(n));
        b.FreeReceived(n);
      }
    }
    benchmark::DoNotOptimize(slot.stream.data());
  }
}
BENCHMARK(BM_StreamOverLoopback);

// Raw sockets exchanging `count` datagrams of `sizes` from each sender to
// each receiver.
void RawExchange(benchmark::State& state, int peers, const std::vector<uint32_t>& sizes) {
  std::vector<std::unique_ptr<os::Socket>> socks;
  std::vector<CTCPAddr> addrs;
  const uint16_t port = net_test::FreeUdpPort();
  for (int i = 0; i < peers; ++i) {
    os::Socket* s = nullptr;
    os::Socket::Open(1, &s);
    socks.emplace_back(s);
    addrs.emplace_back(0x7F000001u + static_cast<uint32_t>(i), port);
    s->Bind(addrs.back().Raw().bytes);
  }
  uint8_t buffer[420] = {};
  uint8_t in[420];
  const size_t expected = static_cast<size_t>(peers) * (peers - 1) * sizes.size();
  for (auto _ : state) {
    for (int from = 0; from < peers; ++from)
      for (int to = 0; to < peers; ++to) {
        if (to == from) continue;
        for (uint32_t n : sizes) {
          uint32_t sent = 0;
          socks[from]->SendTo(buffer, n, addrs[to].Raw().bytes, &sent);
        }
      }
    size_t received = 0;
    while (received < expected) {
      for (auto& s : socks) {
        uint32_t got = 0;
        uint8_t addr[16];
        while (s->RecvFrom(in, sizeof in, &got, addr) == 0) ++received;
      }
    }
    benchmark::DoNotOptimize(received);
  }
}

void BM_RawFourDatagrams(benchmark::State& state) { RawExchange(state, 2, {420, 420, 420, 289}); }
BENCHMARK(BM_RawFourDatagrams);

void BM_EightTransportsOneTick(benchmark::State& state) {
  Layer layer;
  NetTransportConfig config;
  config.transPort = net_test::FreeUdpPort();
  uint32_t hosts[8];
  for (int i = 0; i < 8; ++i) hosts[i] = 0x7F000001u + static_cast<uint32_t>(i);
  std::vector<std::unique_ptr<StubNetGame>> games;
  std::vector<std::unique_ptr<CNetTransportUdp>> ts;
  for (int i = 0; i < 8; ++i) {
    games.push_back(std::make_unique<StubNetGame>(i));
    ts.push_back(std::make_unique<CNetTransportUdp>(hosts, games.back().get(), config, hosts[i]));
  }
  const std::vector<uint8_t> payload(250, 7);
  auto oneTick = [&] {
    for (auto& g : games)
      for (int k = 0; k < 4; ++k) g->Give(payload);
    const uint32_t target = ts[0]->Current().tick + 1;
    for (auto& t : ts) t->OnEvent(4, -1, -1, -1);
    for (int guard = 0; guard < 100000; ++guard) {
      NetPollEvents();
      bool all = true;
      for (auto& t : ts) {
        t->ReceiveAll();
        all = all && t->Current().tick >= target;
      }
      if (all) break;
    }
  };
  // Past the first ticks, whose streams are never read.
  for (int i = 0; i < 12; ++i) oneTick();
  for (auto _ : state) oneTick();
  state.counters["tick"] = static_cast<double>(ts[0]->Current().tick);
}
BENCHMARK(BM_EightTransportsOneTick)->Unit(benchmark::kMicrosecond);

// 8 peers x 7 receivers x 3 datagrams of a 1 KB stream: 168 datagrams.
void BM_RawEightPeerTick(benchmark::State& state) { RawExchange(state, 8, {420, 420, 230}); }
BENCHMARK(BM_RawEightPeerTick)->Unit(benchmark::kMicrosecond);

}  // namespace
