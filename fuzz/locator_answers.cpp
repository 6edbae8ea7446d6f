// Search answers and a join answer into a game locator. The input is a
// list of datagrams (a u16 length and the bytes), delivered while a search
// runs; then, when games were found, a join of the first one whose
// connection receives the rest of the input as the host's answer (in
// pieces of up to 5 bytes). The list never passes 64 games, and a client
// shell appears only for a slot inside the session.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "memory_gate.h"
#include "net/game_locator.h"

namespace {

class FuzzLocator : public CNGameLocator {
 public:
  FuzzLocator() : CNGameLocator(Events, ShellEvents) {
    udp = new MemoryGate(0x7F000002, 0x7F000001);
    udp->datagram = true;
    m_udp = udp;
    m_udp->SetCallback(this, 0);
  }
  CNetGate* CreateGate(uint8_t kind) override {
    auto* g = new MemoryGate(0x7F000002, 0x7F000001);
    g->datagram = kind != 2;
    made.emplace_back(g);
    return g;
  }
  CNetAddr* CreateAddr() override { return new CTCPAddr(); }
  ~FuzzLocator() override {
    CancelJoin();
    m_udp = nullptr;
  }

  MemoryGate* udp;
  std::vector<std::unique_ptr<MemoryGate>> made;
  static CNGameShell* joined;

 private:
  static int32_t Events(CNGameLocator*, int32_t event, intptr_t value, int32_t) {
    if (event == kLocatorEvJoined) joined = reinterpret_cast<CNGameShell*>(value);
    return 0;
  }
  static int32_t ShellEvents(CNGameShell*, int32_t, int32_t, intptr_t) { return 0; }
};
CNGameShell* FuzzLocator::joined = nullptr;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    NetStartup(64);
    return true;
  }();
  (void)started;
  FuzzLocator::joined = nullptr;
  auto loc = std::make_unique<FuzzLocator>();
  std::unique_ptr<MemoryGate> udp(loc->udp);
  loc->StartSearch("127.0.0.1", 1000);
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t n = data[pos] | (data[pos + 1] << 8);
    pos += 2;
    if (n == 0xFFFF) break;  // the join answer follows
    if (n > size - pos) n = size - pos;
    udp->inbox.emplace_back(data + pos, data + pos + n);
    udp->Raise(NetEventRead);
    pos += n;
  }
  if (loc->GameCount() > kLocatorMaxGames) std::abort();
  loc->StopSearch();
  if (loc->GameCount() > 0 && !loc->Join(0, 0, nullptr)) {
    MemoryGate* conn = loc->made.back().get();
    conn->Raise(NetEventConnect);
    conn->Raise(NetEventSent);
    while (pos < size && conn->Waiting()) {
      size_t n = size - pos < 5 ? size - pos : 5;
      pos += conn->Feed(data + pos, n);
    }
  }
  if (CNGameShell* shell = FuzzLocator::joined) {
    const uint16_t slots = loc->GetGame(0).desc.maxPlayers;
    if (shell->OwnSlot() < 1 || shell->OwnSlot() >= slots || slots > 8) std::abort();
    delete shell;
  }
  loc.reset();
  return 0;
}
