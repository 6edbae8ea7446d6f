// Session messages from a peer into a session shell. Byte 0 picks the
// receiver: bit 0 a client shell (else the host), bit 1 datagrams (else the
// TCP stream). Then records of a u8 length and that many bytes: stream
// chunks (so headers and bodies arrive in pieces) or whole datagrams. The
// host first gets a client connection; its joined count must stay the
// number of joined slots.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "memory_gate.h"
#include "net/game_shell.h"

namespace {

int32_t Events(CNGameShell*, int32_t, int32_t, intptr_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool client = data[0] & 1;
  const bool datagrams = data[0] & 2;
  std::vector<std::unique_ptr<MemoryGate>> gates;
  auto gate = [&](uint32_t local, uint32_t peer) {
    gates.emplace_back(new MemoryGate(local, peer));
    return gates.back().get();
  };
  MemoryGate* udp = gate(0x7F000001, 0x7F000002);
  udp->datagram = true;
  MemoryGate* conn = gate(0x7F000001, 0x7F000002);
  std::unique_ptr<CNGameShell> shell;
  if (client) {
    NSessionDesc desc;
    desc.maxPlayers = 4;
    desc.joined = 1;
    desc.extraSize = 24;
    desc.data.assign(240, 0);
    shell.reset(new CNGameShell(Events, conn, udp, new CTCPAddr(0x7F000001, 40445), 2, desc));
  } else {
    MemoryGate* listener = gate(0x7F000001, 0);
    shell.reset(new CNGameShell(Events, 1, "host", "Ann", 24, 0, nullptr, 4, nullptr, udp, listener));
    listener->accepted = conn;
    listener->Raise(NetEventAccept);
  }
  size_t pos = 1;
  while (pos < size) {
    size_t n = data[pos++];
    if (n > size - pos) n = size - pos;
    if (datagrams) {
      udp->inbox.emplace_back(data + pos, data + pos + n);
      udp->Raise(NetEventRead);
    } else {
      size_t at = 0;
      while (at < n && conn->Waiting()) at += conn->Feed(data + pos + at, n - at);
    }
    pos += n;
  }
  uint16_t joined = 0;
  for (uint16_t i = 0; i < shell->SlotCount(); ++i) joined += shell->IsJoined(i) ? 1 : 0;
  if (!client && joined != shell->Description().joined) std::abort();
  shell.reset();
  return 0;
}
