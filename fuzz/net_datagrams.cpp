// Datagrams from a remote seat into the lock-step transport over a stub
// game. The input is a list of records: op 0 and a u16 length: a datagram
// of that many bytes from seat 1; op 1: the tick's time is up; op 2: 100 ms
// pass and the transport takes its datagrams; op 3: a well-formed stream of
// seat 1 for the current tick built from the next u8 length bytes. The own
// stream must stay intact and only seat 1's player may get commands.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/net_stub_game.h"
#include "net/net_test_support.h"
#include "net/udp_transport.h"

namespace {

uint32_t g_now = 1000;
uint32_t Clock() { return g_now; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    NetStartup(64);
    SetNetClock(Clock);
    return true;
  }();
  (void)started;
  static const uint16_t port = net_test::FreeUdpPort();
  NetTransportConfig config;
  config.transPort = port;
  const uint32_t hosts[8] = {0x7F000001, 0x7F000002};
  StubNetGame game(0);
  auto t = std::make_unique<CNetTransportUdp>(hosts, &game, config, 0x7F000001u);
  const CTCPAddr from(0x7F000002, port);
  size_t pos = 0;
  while (pos < size) {
    const uint8_t op = data[pos++] & 3;
    if (op == 0) {
      if (pos + 2 > size) break;
      size_t n = data[pos] | (data[pos + 1] << 8);
      pos += 2;
      n = std::min(n, std::min(size - pos, static_cast<size_t>(kNetDatagramSize)));
      NetDatagram d;
      std::memcpy(d.buffer, data + pos, n);
      d.size = static_cast<uint32_t>(n);
      d.peer.Assign(from);
      pos += n;
      if (d.Parse()) t->OnDatagram(d);
    } else if (op == 1) {
      t->OnEvent(4, -1, -1, -1);
    } else if (op == 2) {
      g_now += 100;
      NetPollEvents();
      t->ReceiveAll();
    } else {
      if (pos >= size) break;
      const size_t want = data[pos++];
      const size_t n = std::min<size_t>(want, size - pos);
      std::vector<uint8_t> s = {0, 0, 0, 0, 0, 0, 0, 0, 0};
      s.insert(s.end(), data + pos, data + pos + n);
      pos += n;
      NetAppendCheck(&s);
      NetDatagramDesc desc;
      desc.data = s.data();
      desc.length = static_cast<uint32_t>(s.size());
      std::vector<std::unique_ptr<NetDatagram>> out;
      BuildNetDatagrams(t->Current().tick, desc, &out, nullptr);
      for (auto& d : out) {
        d->peer.Assign(from);
        if (d->Parse()) t->OnDatagram(*d);
      }
    }
    if (t->OwnSeat() != 0) std::abort();
    const NetSlot& own = t->Slot(t->Current().tick, 0);
    if (own.complete && NetCheck(own.stream.data(), own.stream.size() - 2) !=
                            static_cast<uint16_t>(own.stream[own.stream.size() - 2] |
                                                  (own.stream[own.stream.size() - 1] << 8)))
      std::abort();
    for (int p = 2; p < 16; ++p)
      if (!game.exec[p].empty()) std::abort();
  }
  t.reset();
  NetPollEvents();
  return 0;
}
