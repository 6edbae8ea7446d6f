/*
 * Runs the session before a game starts: a table of player slots that the host keeps and its
 * clients mirror over TCP, with UDP for session queries and pings. Gate events enter at
 * OnNetEvent; stream bytes gather in a Reader for each connection until header and body are
 * complete, then go to HostMessage or ClientMessage, which update m_slots and m_desc and inform
 * the owner through Raise. The host passes slot changes on with Send and SendMessage, while a
 * client sends to its host alone. Sends in flight are counted in m_sendsOut, so that
 * CloseConnection can let them finish. Once m_started is set, OnNetEvent handles nothing but send
 * completions.
 */
#include "net/game_shell.h"

#include <algorithm>
#include <cstring>

#include "foundation/log.h"
#include "net/net_timer.h"
#include "os/socket.h"

DM_DEFINE_CLASS(CNGameShell)

namespace {

// Shared by the whole process. CreateTCPGameShell reads both ports when it binds, but PingTimer
// reads the UDP port again for each ping and uses it as the destination, so the machines of one
// session must agree on it.
uint16_t g_udpPort = kGameShellUdpPort;
uint16_t g_tcpPort = kGameShellTcpPort;

// Least significant byte first, whatever the processor's own order: 0x1234 is stored as 34 12.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t GameShellGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t GameShellGet32(const uint8_t* p) {
  // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by
  // 24 would run into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Connections that close once their queued sends are done.
class CLingerCloser : public CNetCallback {
 public:
  // Takes the gate over from its former owner, whose callback is replaced, so a shell can be
  // deleted while its last messages are still going out. `sends` is the number of Sent events
  // still to come and must be above zero.
  void Add(CNetGate* gate, int32_t sends) {
    // An entry left by a gate the layer deleted at shutdown may share the
    // address of this one.
    for (size_t i = 0; i < m_gates.size(); ++i)
      if (m_gates[i].first == gate) m_gates.erase(m_gates.begin() + static_cast<long>(i--));
    m_gates.push_back({gate, sends});
    gate->SetCallback(this, 0);
  }
  // Counts the gate's Sent events down and closes it at zero: with two sends outstanding, the
  // second Sent event closes it. The entry is erased and the callback cleared before Close, so
  // nothing raised by closing can find the gate here again.
  int32_t OnNetEvent(NetEvent* event) override {
    CNetGate* gate = event->source;
    for (size_t i = 0; i < m_gates.size(); ++i) {
      if (m_gates[i].first != gate) continue;
      if (event->code == NetEventSent) --m_gates[i].second;
      // A receive that completes with no bytes is the peer's end of stream; waiting longer for
      // sends would be pointless then. An aborted operation alone does not count as a lost
      // connection.
      const bool gone = event->code == NetEventClose || (event->code == NetEventError && event->error != NET_ERR_ABORTED) ||
                        (event->code == NetEventReceived && (event->error || event->count == 0));
      if (gone || m_gates[i].second <= 0) {
        m_gates.erase(m_gates.begin() + static_cast<long>(i));
        gate->SetCallback(nullptr, 0);
        gate->Close();
      }
      return 0;
    }
    return 0;
  }

 private:
  std::vector<std::pair<CNetGate*, int32_t>> m_gates;
};

CLingerCloser& Linger() {
  static CLingerCloser closer;
  return closer;
}

// The IPv4 host of a gate's peer or local address; 0 when it has none.
uint32_t GateHost(CNetGate* gate, bool peer) {
  if (!gate) return 0;
  CNetAddr* a = nullptr;
  const char* err = peer ? gate->GetPeerAddr(&a) : gate->GetLocalAddr(&a);
  uint32_t host = 0;
  // Family 2 is AF_INET. With another family, or when the call fails, the host stays 0, which
  // callers read as unknown.
  if (!err && a && a->Raw().Family() == 2) {
    CTCPAddr t;
    t.SetSockAddr(a->Raw());
    host = t.GetHost();
  }
  delete a;
  return host;
}

// An echo counts only when it comes from the host of the pinged player.
bool FromSlotHost(const CTCPAddr& from, const NetSockAddr& slotAddress) {
  // Ports are left out of the comparison: a slot's address comes from a TCP connection, whose port
  // is not the one datagrams come from. A slot without an IPv4 address matches nobody.
  CTCPAddr slot;
  slot.SetSockAddr(slotAddress);
  return slotAddress.Family() == 2 && slot.GetHost() == from.GetHost();
}

}  // namespace

const char* const NET_ERR_SEATADDRESS = "\"Address already holds a seat\"";

// With a bind address set, that address alone is this machine's seat; with 0 the sockets may use
// any interface, so each local address counts.
bool IsOwnSeatAddress(uint32_t host, uint32_t bind) { return bind ? host == bind : IsLocalAddress(host); }

// Bit i is set when seat i repeats an earlier host, or is a further local address after an earlier
// local seat. The first holder is not marked: hosts A, B, A give 0x04, and two different local
// addresses in seats 0 and 1 give 0x02. Zero entries are empty seats and are skipped.
uint8_t UnreachableSeats(const uint32_t hosts[8]) {
  uint8_t mask = 0;
  bool own = false;
  for (int32_t i = 0; i < 8; ++i) {
    if (!hosts[i]) continue;
    bool lost = false;
    for (int32_t j = 0; j < i; ++j) lost = lost || hosts[j] == hosts[i];
    if (IsLocalAddress(hosts[i])) {
      lost = lost || own;
      own = true;
    }
    if (lost) mask = static_cast<uint8_t>(mask | (1u << i));
  }
  return mask;
}

void SetGameShellPorts(uint16_t udp, uint16_t tcp) {
  g_udpPort = udp;
  g_tcpPort = tcp;
}
uint16_t GameShellUdpPort() { return g_udpPort; }
uint16_t GameShellTcpPort() { return g_tcpPort; }

// Ends the caller's use of the gate: it is either closed at once or handed to the lingering
// closer, and in both cases the caller's callback is gone. Without sends to wait for, no Sent
// event would come to trigger the close, hence the immediate path.
void NetCloseAfterSends(CNetGate* gate, int32_t sendsOutstanding) {
  if (!gate) return;
  // Only socket gates hold sends for a later poll.
  auto* sock = KindOf<CSockGate>(gate);
  if (sendsOutstanding <= 0 || !sock || sock->PendingCount() == 0) {
    gate->SetCallback(nullptr, 0);
    gate->Close();
    return;
  }
  Linger().Add(gate, sendsOutstanding);
}

// A null text gives an empty name. The copy stops at 63 bytes, which can split a UTF-8 character;
// the cleaning step removes such a remainder.
void SetShellName(char (&field)[64], const char* text) {
  std::memset(field, 0, sizeof field);
  if (text) std::strncpy(field, text, sizeof field - 1);
  CleanShellName(field);
}

// Compacts the name in place; `out` never passes the read position, so no unread byte is
// overwritten. Names from the network go through here too and may lack a terminator, which is why
// the scan is bounded by the field.
void CleanShellName(char (&field)[64]) {
  // Up to the first terminator inside the field, at most 63 bytes.
  size_t n = 0;
  while (n < sizeof field - 1 && field[n]) ++n;
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint8_t>(field[i]);
    // C0 controls and DEL; C1 controls as UTF-8 (C2 80 - C2 9F).
    if (c < 0x20 || c == 0x7F) continue;
    if (c == 0xC2 && i + 1 < n && static_cast<uint8_t>(field[i + 1]) >= 0x80 &&
        static_cast<uint8_t>(field[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    field[out++] = field[i];
  }
  // A UTF-8 character cut by the field's end goes entirely.
  size_t lead = out;
  while (lead > 0 && (static_cast<uint8_t>(field[lead - 1]) & 0xC0) == 0x80) --lead;
  // The loop above stepped back over continuation bytes to the lead byte, whose value tells the
  // length needed. For 61 E2 82, lead is 2 and E2 needs three bytes, but only two are there, so
  // out becomes 1 and just the 61 stays.
  if (lead > 0 && static_cast<uint8_t>(field[lead - 1]) >= 0xC0) {
    const auto c = static_cast<uint8_t>(field[lead - 1]);
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (out - (lead - 1) < need) out = lead - 1;
  }
  // The whole field is written to the network, so the tail is zeroed rather than merely
  // terminated; otherwise removed characters would still be sent.
  std::memset(field + out, 0, sizeof field - out);
}

// Needs a buffer of 74 bytes plus the data. The data length travels in the single byte at 73, so
// the data can be at most 255 bytes long.
void NSessionDesc::Write(uint8_t* out) const {
  std::memcpy(out, name, 64);
  out[63] = 0;
  Put16(out + 64, maxPlayers);
  Put16(out + 66, joined);
  Put32(out + 68, id);
  out[72] = extraSize;
  out[73] = static_cast<uint8_t>(data.size());
  if (!data.empty()) std::memcpy(out + 74, data.data(), data.size());
}

// Both length checks come before the first field is changed, so a refused buffer leaves the
// description as it was. With `exact` false, bytes after the data are accepted, which fits the
// zero-padded answer ReadDatagrams sends; a stream message must match to the byte.
bool NSessionDesc::Read(const uint8_t* in, uint32_t length, bool exact) {
  if (length < kShellDescHead) return false;
  const uint32_t n = in[73];
  if (length < kShellDescHead + n || (exact && length != kShellDescHead + n)) return false;
  std::memcpy(name, in, 64);
  CleanShellName(name);
  maxPlayers = GameShellGet16(in + 64);
  joined = GameShellGet16(in + 66);
  id = GameShellGet32(in + 68);
  extraSize = in[72];
  data.assign(in + 74, in + 74 + n);
  return true;
}

// The length of `extra` is not written: the reader must know it from the description's extraSize.
// The caller provides room for the 88 fixed bytes plus `extra`.
void NPlayerRecord::Write(uint8_t* out) const {
  std::memcpy(out, name, 64);
  out[63] = 0;
  Put32(out + 64, flags);
  Put32(out + 68, latency);
  std::memcpy(out + 72, address.bytes, 16);
  if (!extra.empty()) std::memcpy(out + 88, extra.data(), extra.size());
}

// Reads as many extra bytes as `extra` already holds, so it must be sized beforehand, as
// ResetPlayerTable does. No length comes in; the message handlers compare the body size with
// kShellRecordHead + extraSize before they call this.
void NPlayerRecord::Read(const uint8_t* in) {
  std::memcpy(name, in, 64);
  CleanShellName(name);
  flags = GameShellGet32(in + 64);
  latency = GameShellGet32(in + 68);
  std::memcpy(address.bytes, in + 72, 16);
  if (!extra.empty()) std::memcpy(extra.data(), in + 88, extra.size());
}

void NPlayerRecord::SetName(const char* text) { SetShellName(name, text); }

// --- construction ---

CNGameShell::CNGameShell(NGameShellEventFn fn, uint32_t sessionId, const char* sessionName, const char* hostName,
                         uint8_t extraSize, uint8_t dataLength, const void* data, uint16_t maxPlayers,
                         const char* password, CNetGate* udp, CNetGate* listener)
    : m_fn(fn), m_host(true), m_accepting(true), m_udp(udp), m_tcp(listener) {
  SetShellName(m_desc.name, sessionName);
  m_desc.maxPlayers = maxPlayers;
  m_desc.joined = 1;
  m_desc.id = sessionId;
  m_desc.extraSize = extraSize;
  if (data && dataLength) m_desc.data.assign(static_cast<const uint8_t*>(data),
                                             static_cast<const uint8_t*>(data) + dataLength);
  // At most 15 bytes of the password are kept, and the join check compares against exactly these
  // plus a zero.
  if (password) m_password.assign(password, strnlen(password, 15));
  ResetPlayerTable(maxPlayers, extraSize);
  // The host sits in slot 0 and is joined from the start, which is why m_desc.joined begins at 1.
  // Its address stays unset until HostMessage admits a first client or UseListeningAddress fills
  // it.
  if (!m_slots.empty()) {
    m_slots[0].connected = true;
    m_slots[0].joined = true;
    m_slots[0].record.SetName(hostName);
    m_slots[0].record.flags = 1;
  }
  m_udp->SetCallback(this, 1);
  m_udp->SetEventMask(0x3B);
  m_tcp->SetCallback(this, 2);
  m_tcp->SetEventMask(0x08);
  m_tcp->Listen();
}

CNGameShell::CNGameShell(NGameShellEventFn fn, CNetGate* connection, CNetGate* udp, CNetAddr* hostAddr,
                         uint16_t ownSlot, const NSessionDesc& desc)
    : m_desc(desc), m_fn(fn), m_initialSync(true), m_own(ownSlot), m_udp(udp), m_tcp(connection),
      m_hostAddr(hostAddr) {
  ResetPlayerTable(desc.maxPlayers, desc.extraSize);
  if (m_own < m_slots.size()) {
    // The client's own seat is marked joined here because the host leaves it out of its answer and
    // ClientMessage ignores slot messages about it. Its address is the local end of the connection
    // to the host.
    Slot& own = m_slots[m_own];
    own.connected = true;
    own.joined = true;
    CNetAddr* local = nullptr;
    if (!m_tcp->GetLocalAddr(&local) && local) own.record.address = local->Raw();
    delete local;
  }
  m_udp->SetCallback(this, 1);
  m_udp->SetEventMask(0x3B);
  m_tcp->SetCallback(this, 2);
  m_tcp->SetEventMask(0xE0);
  StartReading(m_tcp);
  // One write for both asks: small writes back to back wait for each
  // other's acknowledgement on a stream.
  std::vector<uint8_t> asks = BuildMessage(kShellMsgAskSession, m_own, nullptr, 0);
  const std::vector<uint8_t> records = BuildMessage(kShellMsgAskRecords, m_own, nullptr, 0);
  asks.insert(asks.end(), records.begin(), records.end());
  SendOn(m_tcp, asks);
}

// m_closing is set first so that gate events and timer messages arriving during the teardown are
// ignored. Connections go through CloseConnection, which lets queued messages leave after this
// object is gone. The shell owns both gates, the readers and the host address.
CNGameShell::~CNGameShell() {
  m_closing = true;
  NetCancelTimer(this, kShellPingTimer);
  for (Slot& s : m_slots) {
    if (s.connection && s.connection != m_tcp) CloseConnection(s.connection);
    s.connection = nullptr;
  }
  if (m_tcp) CloseConnection(m_tcp);
  for (Reader* r : m_readers) delete r;
  m_readers.clear();
  if (m_udp) {
    m_udp->SetCallback(nullptr, 0);
    m_udp->Close();
  }
  delete m_hostAddr;
}

void CNGameShell::ResetPlayerTable(uint16_t count, uint8_t extra) {
  m_slots.assign(count, Slot());
  for (Slot& s : m_slots) s.record.extra.assign(extra, 0);
}

void CNGameShell::Raise(int32_t event, int32_t index, intptr_t value) {
  // The callback runs in the middle of message handling, and callers such as OnReceived use the
  // shell again afterwards, so the callback must not delete it.
  if (m_fn) m_fn(this, event, index, value);
}

void CNGameShell::RaiseData(uint16_t sender, const std::vector<uint8_t>& body) {
  // The body is handed on with a zero after it, so that a text that lacks
  // its own ends inside the buffer.
  std::vector<uint8_t> copy(body);
  copy.push_back(0);
  // m_dataLength holds the true length, without the added zero, and is valid only during the
  // callback, as is the pointer. A handler that wants the data later has to copy it.
  m_dataLength = static_cast<uint32_t>(body.size());
  Raise(kShellEvData, sender, reinterpret_cast<intptr_t>(copy.data()));
  m_dataLength = 0;
}

uint16_t CNGameShell::CountJoined() const {
  uint16_t n = 0;
  for (const Slot& s : m_slots) n += s.joined ? 1 : 0;
  return n;
}

// --- messages ---

std::vector<uint8_t> CNGameShell::BuildMessage(uint32_t type, uint16_t player, const void* body, uint32_t length) {
  // The header is the type in bytes 0 to 3, the player in 4 and 5 and the body length in 6 and 7.
  // For player 2 with a five-byte body, bytes 4 to 7 are 02 00 05 00. The length has 16 bits, so a
  // body must not exceed 65535 bytes.
  std::vector<uint8_t> m(kShellHeaderSize + length);
  Put32(m.data(), type);
  Put16(m.data() + 4, player);
  Put16(m.data() + 6, static_cast<uint16_t>(length));
  if (length) std::memcpy(m.data() + kShellHeaderSize, body, length);
  return m;
}

// A slot has three states for the others: joined with a record, taken by a player whose record has
// not come yet, or free. The message type alone tells the last two apart; they have no body.
std::vector<uint8_t> CNGameShell::BuildPlayerMessage(uint16_t slot) const {
  const Slot& s = m_slots[slot];
  if (s.connected && s.joined) {
    std::vector<uint8_t> body(kShellRecordHead + s.record.extra.size());
    s.record.Write(body.data());
    return BuildMessage(kShellMsgRecord, slot, body.data(), static_cast<uint32_t>(body.size()));
  }
  return BuildMessage(s.connected ? kShellMsgSlotTaken : kShellMsgSlotFree, slot, nullptr, 0);
}

std::vector<uint8_t> CNGameShell::BuildSessionMessage() const {
  std::vector<uint8_t> body(m_desc.Size());
  m_desc.Write(body.data());
  return BuildMessage(kShellMsgSession, m_own, body.data(), static_cast<uint32_t>(body.size()));
}

const char* CNGameShell::SendOn(CNetGate* gate, const std::vector<uint8_t>& message) {
  if (!gate) return NET_ERR_FAILED;
  uint32_t sent = 0;
  // Gate calls return null on success. A failed send leaves before the count below, since no Sent
  // event would bring that count down again.
  if (gate->SendTo(message.data(), static_cast<uint32_t>(message.size()), &sent, nullptr, 0)) return NET_ERR_FAILED;
  for (auto& [g, n] : m_sendsOut)
    if (g == gate) {
      ++n;
      return nullptr;
    }
  m_sendsOut.push_back({gate, 1});
  return nullptr;
}

// The entry is removed along with its count, so a gate being closed leaves nothing behind in
// m_sendsOut.
int32_t CNGameShell::TakeSendsOut(CNetGate* gate) {
  for (size_t i = 0; i < m_sendsOut.size(); ++i)
    if (m_sendsOut[i].first == gate) {
      const int32_t n = m_sendsOut[i].second;
      m_sendsOut.erase(m_sendsOut.begin() + static_cast<long>(i));
      return n;
    }
  return 0;
}

// The outstanding count moves to NetCloseAfterSends with the gate, so a message sent just before,
// such as a removal notice, still goes out.
void CNGameShell::CloseConnection(CNetGate* gate) {
  DropReader(gate);
  NetCloseAfterSends(gate, TakeSendsOut(gate));
}

// On a client both target and excluded are ignored and the message goes to the host. On the host
// 0xFFFF means a broadcast; a single target that is the host itself, out of range or without a
// connection sends nothing and counts as success. A broadcast goes on after a failed send, and
// skips connections that have not passed the join check.
const char* CNGameShell::SendMessage(uint16_t target, const std::vector<uint8_t>& message, uint16_t excluded) {
  if (!m_host) return SendOn(m_tcp, message);
  if (target != 0xFFFF) {
    if (target >= m_slots.size() || target == m_own) return nullptr;
    const Slot& s = m_slots[target];
    return s.connection ? SendOn(s.connection, message) : nullptr;
  }
  const char* result = nullptr;
  for (uint16_t i = 0; i < m_slots.size(); ++i) {
    const Slot& s = m_slots[i];
    if (i == m_own || i == excluded || !s.connected || !s.connection) continue;
    if (SendOn(s.connection, message)) result = NET_ERR_FAILED;
  }
  return result;
}

const char* CNGameShell::SendStart() {
  if (!m_host) return NET_ERR_BADARGS;
  if (CountJoined() < 2) return nullptr;
  // From here on OnNetEvent drops incoming messages, and Accept would turn new connections away.
  // With fewer than two players joined, the shell does not start and still returns null.
  m_started = true;
  return SendMessage(0xFFFF, BuildMessage(kShellMsgStart, m_own, nullptr, 0), 0xFFFF);
}

const char* CNGameShell::SendData(const void* data, int32_t player, uint32_t length) {
  if (m_host && CountJoined() < 2) return nullptr;
  // A length of 0xFFFF means that the data is a terminated text, sent with its terminator: "abc"
  // goes out as four bytes. A text of 65535 bytes or more would not fit below that marker and is
  // refused.
  if (length == 0xFFFF) {
    const size_t text = std::strlen(static_cast<const char*>(data)) + 1;
    if (text >= 0xFFFF) return NET_ERR_BADARGS;
    length = static_cast<uint32_t>(text);
  }
  // A negative player means this machine. The host leaves that player out of the broadcast, so
  // data sent in a client's name does not return to it.
  const uint16_t who = player < 0 ? m_own : static_cast<uint16_t>(player);
  return SendMessage(0xFFFF, BuildMessage(kShellMsgData, who, data, length), m_host ? who : 0xFFFF);
}

const char* CNGameShell::RemovePlayer(uint16_t slot) {
  if (slot >= m_slots.size()) return NET_ERR_BADARGS;
  if (m_host && (!m_slots[slot].connected || slot == m_own)) return NET_ERR_BADARGS;
  const std::vector<uint8_t> message = BuildMessage(kShellMsgRemove, slot, nullptr, 0);
  Slot& s = m_slots[slot];
  if (!m_host || !s.connection) return SendOn(m_tcp, message);
  CNetGate* gate = s.connection;
  // The player is told first, while its gate is still known. The slot is then freed before Send,
  // so that the broadcast reports it as free and skips the leaving player, and the connection is
  // closed last to let the notice out.
  SendOn(gate, message);
  s.connection = nullptr;
  s.connected = false;
  if (s.joined) --m_desc.joined;
  s.joined = false;
  UpdateLatency();
  const char* result = Send(slot, 0xFFFF, false);
  CloseConnection(gate);
  return result;
}

// Slot 0xFFFF stands for the whole table and target 0xFFFF for the other machines. With four
// slots, Send(0xFFFF, 2, false) puts the states of 0, 1 and 3 into one write to player 2. In a
// broadcast without includeTarget, each state is withheld from the player it describes.
const char* CNGameShell::Send(uint16_t slot, uint16_t target, bool includeTarget) {
  const char* result = nullptr;
  const uint16_t first = slot == 0xFFFF ? 0 : slot;
  const uint16_t last = slot == 0xFFFF ? static_cast<uint16_t>(m_slots.size()) : static_cast<uint16_t>(slot + 1);
  if (last > m_slots.size()) return NET_ERR_BADARGS;
  if (target != 0xFFFF) {
    // Every state for one machine in one write.
    std::vector<uint8_t> all;
    for (uint16_t i = first; i < last; ++i) {
      if (!includeTarget && i == target) continue;
      const std::vector<uint8_t> m = BuildPlayerMessage(i);
      all.insert(all.end(), m.begin(), m.end());
    }
    return all.empty() ? nullptr : SendMessage(target, all, 0xFFFF);
  }
  for (uint16_t i = first; i < last; ++i) {
    if (!includeTarget && i == target) continue;
    const uint16_t excluded = includeTarget ? 0xFFFF : i;
    if (SendMessage(target, BuildPlayerMessage(i), excluded)) result = NET_ERR_FAILED;
  }
  return result;
}

const char* CNGameShell::SendSessionInfo(uint16_t target) {
  return SendMessage(target, BuildSessionMessage(), 0xFFFF);
}

// Leaves a slot that has a connection alone, since its state follows its messages. Joined implies
// connected, and the joined count is taken afresh from the table. Nothing is sent, so the caller
// must announce the change.
void CNGameShell::SetSlotState(uint16_t slot, bool connected, bool joined) {
  if (slot >= m_slots.size()) return;
  Slot& s = m_slots[slot];
  if (s.connection) return;
  s.connected = connected || joined;
  if (s.joined != joined) {
    s.joined = joined;
    m_desc.joined = CountJoined();
  }
}

uint32_t CNGameShell::OwnSeatHost() const {
  if (m_own >= m_slots.size()) return 0;
  const NetSockAddr& a = m_slots[m_own].record.address;
  if (a.Family() != 2) return 0;
  CTCPAddr t;
  t.SetSockAddr(a);
  return t.GetHost();
}

void CNGameShell::UseListeningAddress(uint16_t slot) {
  if (slot >= m_slots.size() || !m_tcp) return;
  CNetAddr* local = nullptr;
  if (!m_tcp->GetLocalAddr(&local) && local) m_slots[slot].record.address = local->Raw();
  delete local;
}

// A machine's own latency is the worst average round trip among the joined players: sums of 300
// over 3 and 160 over 2 give 100. It runs when a player leaves, so the value can fall again;
// ReadDatagrams only raises it.
void CNGameShell::UpdateLatency() {
  uint32_t worst = 0;
  for (const Slot& s : m_slots)
    if (s.connected && s.joined && s.rttCount) worst = std::max(worst, s.rttSum / s.rttCount);
  if (m_own < m_slots.size()) m_slots[m_own].record.latency = worst;
}

// --- connections ---

CNGameShell::Reader* CNGameShell::ReaderOf(CNetGate* gate) {
  for (Reader* r : m_readers)
    if (r->gate == gate) return r;
  return nullptr;
}

void CNGameShell::StartReading(CNetGate* gate) {
  Reader* r = ReaderOf(gate);
  if (!r) {
    r = new Reader;
    r->gate = gate;
    m_readers.push_back(r);
  }
  r->have = 0;
  r->inBody = false;
  PostRead(r);
}

// Asks just for the rest of the current header or body, so bytes of the next message are never
// taken into this one. The count arrives with the Received event, not through `got`. On an error
// the reader may be deleted, so callers must not use it after this call.
void CNGameShell::PostRead(Reader* r) {
  uint8_t* at = r->inBody ? r->body.data() : r->header;
  const uint32_t want = r->inBody ? static_cast<uint32_t>(r->body.size()) : kShellHeaderSize;
  uint32_t got = 0;
  if (const char* err = r->gate->RecvFrom(at + r->have, want - r->have, &got, nullptr, 0)) {
    CNetGate* gate = r->gate;
    OnConnectionGone(gate, err);
  }
}

void CNGameShell::DropReader(CNetGate* gate) {
  for (size_t i = 0; i < m_readers.size(); ++i)
    if (m_readers[i]->gate == gate) {
      delete m_readers[i];
      m_readers.erase(m_readers.begin() + static_cast<long>(i));
      return;
    }
}

int32_t CNGameShell::SlotOf(CNetGate* gate) const {
  for (size_t i = 0; i < m_slots.size(); ++i)
    if (m_slots[i].connection == gate) return static_cast<int32_t>(i);
  return -1;
}

// Collects one message over as many events as it takes. A ten-byte body that arrives as 4 and 6
// bytes leaves `have` at 4, posts a read for the remaining 6 and is handled on the second event. A
// header with length 0 is handled at once.
void CNGameShell::OnReceived(NetEvent* event) {
  CNetGate* gate = event->source;
  Reader* r = ReaderOf(gate);
  if (!r) return;
  if (event->error || event->count == 0) {
    OnConnectionGone(gate, event->error ? event->error : NET_ERR_NOTCONN);
    return;
  }
  r->have += event->count;
  const uint32_t want = r->inBody ? static_cast<uint32_t>(r->body.size()) : kShellHeaderSize;
  if (r->have < want) {
    PostRead(r);
    return;
  }
  if (!r->inBody) {
    const uint16_t length = GameShellGet16(r->header + 6);
    if (length) {
      r->body.assign(length, 0);
      r->inBody = true;
      r->have = 0;
      PostRead(r);
      return;
    }
    r->body.clear();
  }
  const uint32_t type = GameShellGet32(r->header);
  const uint16_t player = GameShellGet16(r->header + 4);
  // The body moves to a local and the reader is reset before the handler runs, because the handler
  // may delete the reader that held it.
  const std::vector<uint8_t> body = std::move(r->body);
  r->body.clear();
  r->inBody = false;
  r->have = 0;
  if (m_host) {
    const int32_t s = SlotOf(gate);
    if (s < 0) return;
    HostMessage(static_cast<uint16_t>(s), type, player, body, gate);
  } else {
    ClientMessage(type, player, body);
  }
  // The handler may have removed the connection or deleted its reader.
  if (m_closing) return;
  if (Reader* again = ReaderOf(gate)) PostRead(again);
}

// A client reports the loss once, guarded by m_lost, and leaves the gate for the destructor to
// close. The host frees the slot and closes the gate; a repeated event then finds no slot and does
// nothing. NET_ERR_NOTCONN, used for an ordinary end of stream, is not logged.
void CNGameShell::OnConnectionGone(CNetGate* gate, const char* error) {
  if (error && error != NET_ERR_NOTCONN && GetLog())
    GetLog()->Write("Network Error (%s). Possible Disconnection follows.", error);
  if (!m_host) {
    if (gate != m_tcp) return;
    DropReader(gate);
    if (!m_lost) {
      m_lost = true;
      Raise(kShellEvLost, 0, 0);
    }
    return;
  }
  const int32_t s = SlotOf(gate);
  if (s < 0) return;
  Slot& slot = m_slots[static_cast<size_t>(s)];
  slot.connection = nullptr;
  TakeSendsOut(gate);
  DropReader(gate);
  gate->SetCallback(nullptr, 0);
  gate->Close();
  // A connection that never passed the join check was not announced to anyone, so its end is not
  // announced either.
  if (slot.connected) {
    slot.connected = false;
    if (slot.joined) --m_desc.joined;
    slot.joined = false;
    UpdateLatency();
    Raise(kShellEvLeft, s, s);
    if (!m_closing) Send(static_cast<uint16_t>(s), 0xFFFF, false);
  }
}

void CNGameShell::Accept() {
  CNetGate* conn = nullptr;
  if (m_tcp->Accept(&conn) || !conn) return;
  int32_t free = -1;
  // Slot 0 is the host's own. Setting `connection` reserves the slot while `connected` stays false
  // until the join request is accepted, so both are tested: otherwise two connections still
  // waiting could get the same slot.
  for (size_t i = 1; i < m_slots.size(); ++i)
    if (!m_slots[i].connected && !m_slots[i].connection) {
      free = static_cast<int32_t>(i);
      break;
    }
  if (!m_accepting || m_started || free < 0) {
    conn->SetCallback(nullptr, 0);
    conn->Close();
    return;
  }
  m_slots[static_cast<size_t>(free)].connection = conn;
  conn->SetCallback(this, 0);
  conn->SetEventMask(0xE0);
  StartReading(conn);
}

int32_t CNGameShell::OnNetEvent(NetEvent* event) {
  if (m_closing || !event) return 0;
  CNetGate* gate = event->source;
  // Handled before the m_started test, because sends still complete after the start and
  // CloseConnection needs the right count at the end.
  if (event->code == NetEventSent) {
    for (auto& [g, n] : m_sendsOut)
      if (g == gate && n > 0) --n;
    return 0;
  }
  if (m_started) return 0;
  if (gate == m_udp) {
    if (event->code == NetEventRead) ReadDatagrams();
    return 0;
  }
  if (m_host && gate == m_tcp) {
    if (event->code == NetEventAccept) Accept();
    return 0;
  }
  switch (event->code) {
    case NetEventReceived:
      OnReceived(event);
      break;
    case NetEventClose:
    case NetEventError: {
      // Failures of the operation classes leave the connection to its close
      // event; our own close aborts pending operations.
      const char* cls = NetErrorClass(event->error);
      if (event->code == NetEventError && (cls == NET_ERR_FAILED || cls == NET_ERR_RETRY)) break;
      OnConnectionGone(gate, event->error);
      break;
    }
    default:
      break;
  }
  return 0;
}

// --- message handling ---

void CNGameShell::HostMessage(uint16_t s, uint32_t type, uint16_t p, const std::vector<uint8_t>& body,
                              CNetGate* gate) {
  Slot& slot = m_slots[s];
  if (!slot.connected) {
    // Before the join check passed only the join request counts.
    if (type != kShellMsgJoin) return;
    std::vector<uint8_t> expected(m_password.begin(), m_password.end());
    // The body must equal the password and one zero byte: "abc" is expected as 61 62 63 00, and a
    // session without a password expects a single zero. Anything else closes the connection
    // without an answer.
    expected.push_back(0);
    if (body != expected) {
      slot.connection = nullptr;
      TakeSendsOut(gate);
      DropReader(gate);
      gate->SetCallback(nullptr, 0);
      gate->Close();
      return;
    }
    if (RefuseSharedAddress(s, gate)) return;
    // The host's own address is the one its first admitted client reached
    // it at (a refused copy on this machine may have come over another).
    if (m_slots[0].record.address.Family() == 0) {
      CNetAddr* local = nullptr;
      if (!gate->GetLocalAddr(&local) && local) m_slots[0].record.address = local->Raw();
      delete local;
    }
    slot.connected = true;
    // Clears what an earlier player left in the slot. `extra` must be sized again here, or the
    // first record would be read without its extra bytes.
    slot.record = NPlayerRecord();
    slot.record.extra.assign(m_desc.extraSize, 0);
    // The header's player field gives the client the number of its slot.
    SendOn(gate, BuildMessage(kShellMsgJoin, s, nullptr, 0));
    return;
  }
  switch (type) {
    case kShellMsgData:
      // The slot the connection holds is used as the sender, not the number in the header, so a
      // client cannot send data in another player's name.
      RaiseData(s, body);
      SendMessage(0xFFFF, BuildMessage(kShellMsgData, s, body.data(), static_cast<uint32_t>(body.size())), s);
      break;
    case kShellMsgRemove:
      if (p != s) return;
      // Raised before RemovePlayer, so the callback still finds the slot filled.
      Raise(kShellEvRemove, s, p);
      RemovePlayer(p);
      break;
    case kShellMsgRecord: {
      if (p != s || body.size() != kShellRecordHead + m_desc.extraSize) return;
      slot.record.Read(body.data());
      CNetAddr* peer = nullptr;
      // The address in the client's own record is replaced by the one the host sees, because other
      // machines ping this address and FromSlotHost compares echoes with it.
      if (!gate->GetPeerAddr(&peer) && peer) slot.record.address = peer->Raw();
      delete peer;
      // The first record completes the join, with fresh ping totals; later ones are changes such
      // as a new latency. In both cases the new state then goes to the other players.
      if (slot.joined) {
        Raise(kShellEvChanged, s, p);
      } else {
        slot.joined = true;
        slot.rttSum = slot.rttCount = 0;
        ++m_desc.joined;
        StartPings(s);
        Raise(kShellEvJoined, s, s);
      }
      Send(p, 0xFFFF, false);
      break;
    }
    case kShellMsgAskRecords:
      Send(0xFFFF, s, false);
      break;
    case kShellMsgAskSession:
      SendSessionInfo(s);
      break;
    default:
      break;  // a client may not replace the description, start or free slots
  }
}

// A client whose address is the host's own, or that of a player already
// admitted, could not be reached in the game: it is told (message 3) and
// its connection closes once that is sent. True when it was refused.
bool CNGameShell::RefuseSharedAddress(uint16_t s, CNetGate* gate) {
  // A peer without a known IPv4 host is let through. A listener bound to any interface yields 0 as
  // its own host, which makes IsOwnSeatAddress test for each local address.
  const uint32_t peer = GateHost(gate, true);
  if (!peer) return false;
  bool shared = IsOwnSeatAddress(peer, GateHost(m_tcp, false));
  for (uint16_t i = 0; i < m_slots.size() && !shared; ++i) {
    const Slot& other = m_slots[i];
    // Only admitted players are compared, so a connection still waiting for its join check does
    // not block another from the same address.
    shared = i != s && i != m_own && other.connected && other.connection && GateHost(other.connection, true) == peer;
  }
  if (!shared) return false;
  if (GetLog())
    GetLog()->Write("\r\n Join refused: %u.%u.%u.%u already holds a seat of this game", peer >> 24,
                    (peer >> 16) & 255, (peer >> 8) & 255, peer & 255);
  SendOn(gate, BuildMessage(kShellMsgRemove, s, nullptr, 0));
  m_slots[s].connection = nullptr;
  CloseConnection(gate);
  Raise(kShellEvRefused, s, static_cast<intptr_t>(peer));
  return true;
}

void CNGameShell::ClientSyncStep(uint16_t p) {
  if (!m_initialSync || m_slots.size() < 2) return;
  // The host answers in ascending slot order and leaves out the client's own slot, so the last
  // other slot ends the first synchronisation. With four slots that is 3, or 2 when this client
  // holds 3. The event is raised once.
  uint16_t last = static_cast<uint16_t>(m_slots.size() - 1);
  if (last == m_own) --last;
  if (p == last) {
    m_initialSync = false;
    Raise(kShellEvSynced, 0, 0);
  }
}

void CNGameShell::ClientMessage(uint32_t type, uint16_t p, const std::vector<uint8_t>& body) {
  const bool slotType = type == kShellMsgSlotFree || type == kShellMsgRecord || type == kShellMsgSlotTaken;
  // This guards the m_slots[p] accesses below, and keeps the host's view from replacing this
  // machine's own slot.
  if (slotType && (p >= m_slots.size() || p == m_own)) return;
  switch (type) {
    case kShellMsgStart:
      Raise(kShellEvStart, 0, 0);
      break;
    case kShellMsgData:
      if (p >= m_slots.size()) return;
      RaiseData(p, body);
      break;
    case kShellMsgRemove:
      if (p != m_own) return;
      // Without its reader the connection is not read any further; OnReceived finds none and posts
      // no new read.
      DropReader(m_tcp);
      Raise(kShellEvRemove, -1, p);
      break;
    case kShellMsgSlotFree: {
      Slot& s = m_slots[p];
      // A slot that was already free raises no event, but still counts as a step of the first
      // synchronisation.
      if (s.connected) {
        s.connection = nullptr;
        if (s.joined) --m_desc.joined;
        s.connected = s.joined = false;
        UpdateLatency();
        Raise(kShellEvLeft, -1, p);
      }
      ClientSyncStep(p);
      break;
    }
    case kShellMsgRecord: {
      if (body.size() != kShellRecordHead + m_desc.extraSize) return;
      Slot& s = m_slots[p];
      s.record.Read(body.data());
      const bool wasConnected = s.connected;
      s.connected = true;
      if (s.joined) {
        Raise(kShellEvChanged, -1, p);
      } else {
        s.joined = true;
        s.rttSum = s.rttCount = 0;
        if (wasConnected)
          m_desc.joined = CountJoined();
        else
          ++m_desc.joined;
        StartPings(p);
        Raise(kShellEvJoined, p, p);
      }
      ClientSyncStep(p);
      break;
    }
    case kShellMsgSession: {
      NSessionDesc desc;
      if (!desc.Read(body.data(), static_cast<uint32_t>(body.size()), true)) return;
      // The slot table was sized from the description the join found.
      if (desc.maxPlayers != m_desc.maxPlayers || desc.extraSize != m_desc.extraSize) return;
      m_desc = std::move(desc);
      Raise(kShellEvSession, -1, p);
      break;
    }
    case kShellMsgSlotTaken: {
      Slot& s = m_slots[p];
      // Acts on a slot that was free or joined; a repeated message for a slot already taken raises
      // nothing.
      if (s.joined || !s.connected) {
        s.connection = nullptr;
        if (s.joined) --m_desc.joined;
        s.connected = true;
        s.joined = false;
        UpdateLatency();
        Raise(kShellEvTaken, -1, p);
      }
      ClientSyncStep(p);
      break;
    }
    default:
      break;
  }
}

// --- datagrams and pings ---

void CNGameShell::ReadDatagrams() {
  uint8_t buffer[kShellDatagramSize];
  const char* tooLong = NetErrorName(os::kSockMessageTooLong, 0);
  // At most 64 datagrams are read for one event, so that steady traffic cannot keep the loop here.
  // It ends earlier at the first error other than an oversized datagram, an empty socket included.
  for (int i = 0; i < 64; ++i) {
    CTCPAddr from;
    uint32_t got = 0;
    const char* err = m_udp->RecvFrom(buffer, sizeof buffer, &got, &from, 0);
    if (err == tooLong) continue;  // dropped whole; read on
    if (err) return;
    if (got < kShellHeaderSize) continue;
    const uint32_t type = GameShellGet32(buffer);
    const uint16_t player = GameShellGet16(buffer + 4);
    // A query counts only at the full datagram size, so the answer is never larger than what was
    // asked with. The buffer is cleared first, so the bytes after the description go out as zeros
    // instead of echoing the query.
    if (type == kShellMsgJoin && got == kShellDatagramSize) {
      if (!m_host || !m_accepting) continue;
      std::memset(buffer, 0, sizeof buffer);
      const std::vector<uint8_t> answer = BuildSessionMessage();
      std::memcpy(buffer, answer.data(), std::min<size_t>(answer.size(), sizeof buffer));
      uint32_t sent = 0;
      m_udp->SendTo(buffer, kShellDatagramSize, &sent, &from, 0);
    } else if (type == kShellMsgPing && got == kShellPingSize) {
      // The player field names the pinged slot, which tells a request from an echo. When slot 1
      // pings slot 2, machine 2 sees its own number and returns the bytes unchanged; machine 1
      // gets them back with a 2, which is not its own, and takes the time.
      if (player == m_own) {
        uint32_t sent = 0;
        m_udp->SendTo(buffer, kShellPingSize, &sent, &from, 0);
      } else if (player < m_slots.size() && m_slots[player].connected && m_slots[player].joined &&
                 FromSlotHost(from, m_slots[player].record.address)) {
        Slot& s = m_slots[player];
        // The time sent back is the one this machine wrote in PingTimer, so the clocks of the two
        // machines need not agree.
        s.rttSum += NetTimerNow() - GameShellGet32(buffer + 8);
        ++s.rttCount;
        NPlayerRecord& own = m_slots[m_own].record;
        // Announced only when the average rises above the known worst: 80 against 60 is sent, 50
        // is not. From a client the record goes to the host, which passes it on.
        if (s.rttSum / s.rttCount > own.latency) {
          own.latency = s.rttSum / s.rttCount;
          Send(m_own, 0xFFFF, false);
        }
      }
    }
  }
}

// Gives the slot, or with 0xFFFF each one that qualifies, three more pings, capped at 255 for the
// 8-bit counter. m_pingSlots counts the slots with pings due, and the timer is posted only when it
// rises from zero, so that two timer chains never run side by side.
void CNGameShell::StartPings(uint16_t slot) {
  const uint16_t before = m_pingSlots;
  for (uint16_t i = 0; i < m_slots.size(); ++i) {
    if (slot != 0xFFFF && i != slot) continue;
    Slot& s = m_slots[i];
    if (i == m_own || !s.connected || !s.joined || (s.record.flags & 2)) continue;
    if (s.pingsDue == 0) ++m_pingSlots;
    s.pingsDue = static_cast<uint8_t>(std::min(255, s.pingsDue + 3));
  }
  if (before == 0 && m_pingSlots) NetPostTimer(this, kShellPingTimer, 200);
}

void CNGameShell::PingTimer() {
  for (uint16_t i = 0; i < m_slots.size(); ++i) {
    Slot& s = m_slots[i];
    if (!s.pingsDue) continue;
    // A slot without an IPv4 address is sent nothing but still uses up its due pings, or the timer
    // would never stop.
    if (s.record.address.Family() == 2) {
      uint8_t ping[kShellPingSize];
      Put32(ping, kShellMsgPing);
      Put16(ping + 4, i);
      Put16(ping + 6, 4);
      Put32(ping + 8, NetTimerNow());
      CTCPAddr to;
      to.SetSockAddr(s.record.address);
      to.SetPort(g_udpPort);
      uint32_t sent = 0;
      m_udp->SendTo(ping, sizeof ping, &sent, &to, 0);
    }
    if (--s.pingsDue == 0 && m_pingSlots) --m_pingSlots;
  }
  // Rounds repeat while pings are due.
  if (m_pingSlots) NetPostTimer(this, kShellPingTimer, 200);
}

int32_t CNGameShell::OnHeapMessage(HeapMessage* msg) {
  if (msg && msg->id == kShellPingTimer && !m_closing) PingTimer();
  return 0;
}

// --- creation ---

CNGameShell* CreateTCPGameShell(NGameShellEventFn fn, uint32_t sessionId, const char* sessionName,
                                const char* hostName, uint8_t extraSize, uint8_t dataLength, const void* data,
                                const char** error, uint16_t maxPlayers, const char* password) {
  // On failure the gates made so far are closed, the reason goes to `error` if given, and null is
  // returned. On success the new shell takes over both gates.
  if (error) *error = nullptr;
  auto* udp = new CTCPGate(1);
  CTCPAddr udpAddr;
  udpAddr.SetAny();
  udpAddr.SetPort(g_udpPort);
  if (const char* err = udp->Bind(udpAddr)) {
    udp->Close();
    if (error) *error = err;
    return nullptr;
  }
  auto* tcp = new CTCPGate(2);
  CTCPAddr tcpAddr;
  tcpAddr.SetAny();
  tcpAddr.SetPort(g_tcpPort);
  const char* err = tcp->Bind(tcpAddr);
  // Listening is tried here, where a failure can still be returned to the caller.
  if (!err) err = tcp->Listen();
  if (err) {
    udp->Close();
    tcp->Close();
    if (error) *error = err;
    return nullptr;
  }
  return new CNGameShell(fn, sessionId, sessionName, hostName, extraSize, dataLength, data, maxPlayers, password,
                         udp, tcp);
}
