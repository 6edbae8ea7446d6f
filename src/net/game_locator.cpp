/*
 * Runs a state machine (idle, searching, joining) that fills a list of hosted games from UDP
 * answers and turns one entry into a client shell over TCP. StartSearch sends the query and arms a
 * timer; OnNetEvent resends on write events and passes reads to OnSearchRead, which feeds AddGame
 * until the timer or the first new game ends the search. Join opens a TCP gate, and OnJoinEvent
 * takes it through connect, send and receive to FinishJoin, which builds the shell. Both paths
 * share m_buffer, so StartSearch and Join refuse to run unless the state is idle.
 */
#include "net/game_locator.h"

#include <cstring>

#include "net/net_timer.h"

DM_DEFINE_CLASS(CNGameLocator)
DM_DEFINE_CLASS(CTCPGameLocator)

namespace {

constexpr uint32_t kSearchTimer = 0x10101;
uint32_t g_broadcast = 0xFFFFFFFFu;

// Wire values are low byte first. Building them by shifts gives the same result on any byte order
// and alignment: bytes 04 01 give 0x0104.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

void SetNetBroadcastAddress(uint32_t hostOrder) { g_broadcast = hostOrder; }
uint32_t GetNetBroadcastAddress() { return g_broadcast; }

CNGameLocator::CNGameLocator(NGameLocatorEventFn fn, NGameShellEventFn shellFn) : m_fn(fn), m_shellFn(shellFn) {
  m_games.reserve(m_capacity);
}

CNGameLocator::~CNGameLocator() {
  // Silences Raise and OnNetEvent, so the owner hears nothing from a half-destroyed locator.
  m_closing = true;
  StopSearch();
  CancelJoin();
  ClearGames();
  if (m_udp) {
    m_udp->SetCallback(nullptr, 0);
    m_udp->Close();
  }
}

void CNGameLocator::Raise(int32_t event, intptr_t value) {
  if (m_fn && !m_closing) m_fn(this, event, value, 0);
}

void CNGameLocator::ClearGames() {
  for (Game& g : m_games) delete g.address;
  m_games.clear();
}

void CNGameLocator::FreeSearch() {
  delete m_target;
  m_target = nullptr;
  m_sendsLeft = 0;
}

const char* CNGameLocator::StartSearch(const char* address, int32_t timeoutMs) {
  if (m_state != kIdle || !m_udp) return NET_ERR_BADARGS;
  FreeSearch();
  // The old results go before the address is checked, so a start that fails on a bad address still
  // leaves the list empty.
  ClearGames();
  m_target = CreateAddr();
  if (address && *address) {
    NetSockAddr raw = m_target->Raw();
    if (const char* err = NetStringToAddress(&raw, address)) {
      FreeSearch();
      return err;
    }
    m_target->SetSockAddr(raw);
  } else if (auto* tcp = KindOf<CTCPAddr>(m_target)) {
    tcp->SetHost(g_broadcast);
  } else {
    m_target->SetBroadcast();
  }
  // Set after all three branches, so a port that came with the typed address is overwritten.
  m_target->SetPort(GameShellUdpPort());
  std::memset(m_buffer, 0, sizeof m_buffer);
  m_buffer[0] = static_cast<uint8_t>(kShellMsgJoin);
  // Three sends in all: the one below and up to two more, one per write event.
  m_sendsLeft = 3;
  m_stopAtFirst = timeoutMs < 0;
  // Widening to 64 bits before negating keeps the lowest int32 value from overflowing. -2000 waits
  // 2000 ms, 0 waits 5000 ms.
  const uint32_t wait = timeoutMs == 0 ? 5000u : static_cast<uint32_t>(timeoutMs < 0 ? -int64_t{timeoutMs} : timeoutMs);
  NetPostTimer(this, kSearchTimer, wait);
  m_state = kSearching;
  m_udp->SetEventMask(0x23);
  uint32_t sent = 0;
  // The result is not checked: a search that reaches nobody ends through the timer with no games.
  m_udp->SendTo(m_buffer, kShellDatagramSize, &sent, m_target, 0);
  --m_sendsLeft;
  return nullptr;
}

// Ends the search without an event, so callers that owe one raise it themselves afterwards. The
// games found so far stay in the list.
void CNGameLocator::StopSearch() {
  if (m_state != kSearching) return;
  m_state = kIdle;
  NetCancelTimer(this, kSearchTimer);
  FreeSearch();
  if (m_udp) m_udp->SetEventMask(0x01);
}

int32_t CNGameLocator::AddGame(const NSessionDesc& desc, CNetAddr* address, bool notify) {
  // Stays equal to the size when no entry has this id, which marks the game as new below.
  size_t index = m_games.size();
  for (size_t i = 0; i < m_games.size(); ++i)
    if (m_games[i].desc.id == desc.id) index = i;
  if (index == m_games.size()) {
    // Forged answers with ever new ids must not grow the list without bound.
    if (m_games.size() >= kLocatorMaxGames) {
      delete address;
      return -1;
    }
    // A reported figure that grows in steps of eight: index 32 raises 32 to 40.
    if (index >= m_capacity) m_capacity = static_cast<uint16_t>(m_capacity + 8);
    Game g;
    g.address = address;
    // Game has no destructor, so the moved-from local does not delete the address that the entry
    // now owns.
    m_games.push_back(std::move(g));
    m_games[index].desc = desc;
    if (notify && m_stopAtFirst && m_state == kSearching) {
      // Idle before the event, so the receiver may call Join from inside it. A refreshed entry
      // never gets here and does not end the search.
      StopSearch();
      Raise(kLocatorEvSearchEnded, static_cast<intptr_t>(m_games.size()));
    }
    return static_cast<int32_t>(index);
  }
  // The entry keeps its own address; the new one is not needed either way.
  delete address;
  m_games[index].desc = desc;
  return static_cast<int32_t>(index);
}

void CNGameLocator::OnSearchRead() {
  uint8_t buffer[kShellDatagramSize];
  // At most 64 datagrams per event, so a flood cannot hold the caller. The state is tested again
  // each round because AddGame may have ended the search.
  for (int i = 0; i < 64 && m_state == kSearching; ++i) {
    CNetAddr* from = CreateAddr();
    uint32_t got = 0;
    const char* err = m_udp->RecvFrom(buffer, sizeof buffer, &got, from, 0);
    // 10040 is the Winsock error for a datagram larger than the buffer. It is skipped and reading
    // goes on, while any other error, below, ends the loop.
    if (err == NetErrorName(10040, 0)) {
      delete from;
      continue;
    }
    NSessionDesc desc;
    if (err || got != kShellDatagramSize || Get32(buffer) != kShellMsgSession ||
        !desc.Read(buffer + kShellHeaderSize, kShellDatagramSize - kShellHeaderSize, false)) {
      delete from;
      if (err) return;
      continue;
    }
    AddGame(desc, from, true);
  }
}

int32_t CNGameLocator::OnNetEvent(NetEvent* event) {
  if (m_closing || !event) return 0;
  if (event->source == m_udp) {
    if (m_state != kSearching) {
      // Not searching: drain what arrives.
      if (event->code == NetEventRead) {
        // Late answers of an ended search are thrown away here rather than left for the next
        // search to read.
        uint8_t scratch[kShellDatagramSize];
        uint32_t got = 0;
        for (int i = 0; i < 64 && !m_udp->RecvFrom(scratch, sizeof scratch, &got, nullptr, 0); ++i) {
        }
      }
      return 0;
    }
    if (event->code == NetEventWrite) {
      if (m_sendsLeft > 0 && m_target) {
        uint32_t sent = 0;
        m_udp->SendTo(m_buffer, kShellDatagramSize, &sent, m_target, 0);
        --m_sendsLeft;
      }
    } else if (event->code == NetEventRead) {
      OnSearchRead();
    }
    return 0;
  }
  if (event->source == m_join && m_state == kJoining) OnJoinEvent(event);
  return 0;
}

int32_t CNGameLocator::OnHeapMessage(HeapMessage* msg) {
  if (!msg || msg->id != kSearchTimer || m_state != kSearching) return 0;
  StopSearch();
  Raise(kLocatorEvSearchEnded, static_cast<intptr_t>(m_games.size()));
  return 0;
}

const char* CNGameLocator::Join(uint16_t index, int32_t, const char* password) {
  if (m_state != kIdle || index >= m_games.size()) return NET_ERR_BADARGS;
  // Bounded, so a very long password is not scanned to its end. The check below leaves room for
  // the header and the final zero.
  const size_t textLength = password ? strnlen(password, kShellDatagramSize) : 0;
  if (textLength > kShellDatagramSize - kShellHeaderSize - 1) return NET_ERR_BADARGS;
  // A host on this machine's own address: the two seats could not be told
  // apart in the game.
  if (const CNetAddr* at = m_games[index].address; at && at->Raw().Family() == 2) {
    CTCPAddr host;
    host.SetSockAddr(at->Raw());
    if (IsOwnSeatAddress(host.GetHost(), m_localHost)) return NET_ERR_SEATADDRESS;
  }
  m_join = CreateGate(2);
  if (!m_join) return NET_ERR_FAILED;
  m_join->SetCallback(this, 0);
  m_join->SetEventMask(0xF0);
  std::memset(m_buffer, 0, sizeof m_buffer);
  m_buffer[0] = static_cast<uint8_t>(kShellMsgJoin);
  m_buffer[4] = 0xFF;
  m_buffer[5] = 0xFF;
  // Counts the final zero, which the memset already put in place: "pw" gives 3, sent as bytes 3
  // and 0.
  const uint16_t length = static_cast<uint16_t>(textLength + 1);
  m_buffer[6] = static_cast<uint8_t>(length);
  m_buffer[7] = static_cast<uint8_t>(length >> 8);
  if (textLength) std::memcpy(m_buffer + kShellHeaderSize, password, textLength);
  m_joinLength = kShellHeaderSize + length;
  // The port is changed on a copy, so the list entry keeps the address it was found at.
  CNetAddr* to = CreateNetAddr(*m_games[index].address);
  if (!to) to = CreateAddr();
  to->SetPort(GameShellTcpPort());
  m_state = kJoining;
  const char* err = m_join->Connect(*to);
  delete to;
  if (err) {
    // This failure is reported by the return value alone; no event is raised.
    m_state = kIdle;
    m_join->SetCallback(nullptr, 0);
    m_join->Close();
    m_join = nullptr;
    return err;
  }
  m_joining = index;
  m_have = 0;
  return nullptr;
}

void CNGameLocator::OnJoinEvent(NetEvent* event) {
  switch (event->code) {
    case NetEventConnect: {
      uint32_t sent = 0;
      if (m_join->SendTo(m_buffer, m_joinLength, &sent, nullptr, 0)) {
        // Raised while still joining, so the receiver can read JoiningIndex, but Join and
        // StartSearch are refused until CancelJoin has run.
        Raise(kLocatorEvJoinFailed, 0);
        CancelJoin();
      }
      break;
    }
    case NetEventSent: {
      if (event->error) {
        Raise(kLocatorEvJoinFailed, 0);
        CancelJoin();
        break;
      }
      uint32_t got = 0;
      m_have = 0;
      // The request has been sent, so m_buffer is free to take the answer.
      m_join->RecvFrom(m_buffer, kShellHeaderSize, &got, nullptr, 0);
      break;
    }
    case NetEventReceived: {
      if (event->error || event->count == 0) {
        Raise(kLocatorEvJoinFailed, 0);
        CancelJoin();
        break;
      }
      m_have += event->count;
      uint32_t got = 0;
      if (m_have < kShellHeaderSize) {
        // TCP may split the header. If 3 bytes came first, this reads the rest to offset 3.
        m_join->RecvFrom(m_buffer + m_have, kShellHeaderSize - m_have, &got, nullptr, 0);
        break;
      }
      if (Get32(m_buffer) == kShellMsgRemove) {
        // The host refused this machine's address (it already holds a
        // seat). Idle first: the receiver may show a message meanwhile.
        CancelJoin();
        Raise(kLocatorEvJoinFailed, kLocatorJoinRefusedSeat);
        break;
      }
      if (Get32(m_buffer) != kShellMsgJoin) {
        // Anything else is ignored; wait for the answer.
        m_have = 0;
        m_join->RecvFrom(m_buffer, kShellHeaderSize, &got, nullptr, 0);
        break;
      }
      FinishJoin();
      break;
    }
    case NetEventClose:
    case NetEventError:
      Raise(kLocatorEvJoinFailed, 0);
      CancelJoin();
      break;
    default:
      break;
  }
}

void CNGameLocator::FinishJoin() {
  const uint16_t slot = Get16(m_buffer + 4);
  const Game& game = m_games[m_joining];
  const uint16_t slots = game.desc.maxPlayers;
  // The host's answer decides the slot table: refuse what cannot be one.
  if (slots < 2 || slots > 8 || slot < 1 || slot >= slots) {
    Raise(kLocatorEvJoinFailed, 0);
    CancelJoin();
    return;
  }
  CNetGate* udp = CreateGate(1);
  CTCPAddr any(m_localHost, GameShellUdpPort());
  if (!udp || udp->Bind(any)) {
    if (udp) udp->Close();
    Raise(kLocatorEvJoinFailed, 0);
    CancelJoin();
    return;
  }
  // The shell gets a copy, since the list deletes its own address when it is cleared.
  CNetAddr* hostAddr = CreateNetAddr(*game.address);
  CNetGate* connection = m_join;
  // Cleared first, so CancelJoin resets the state without closing the connection that now belongs
  // to the shell.
  m_join = nullptr;
  auto* shell = new CNGameShell(m_shellFn, connection, udp, hostAddr, slot, game.desc);
  m_games[m_joining].joinedSlot = slot;
  CancelJoin();
  Raise(kLocatorEvJoined, reinterpret_cast<intptr_t>(shell));
}

void CNGameLocator::CancelJoin() {
  if (m_state != kJoining) return;
  m_state = kIdle;
  if (m_join) {
    m_join->SetCallback(nullptr, 0);
    m_join->Close();
    m_join = nullptr;
  }
  m_joining = 0xFFFF;
}

CTCPGameLocator::CTCPGameLocator(NGameLocatorEventFn fn, NGameShellEventFn shellFn) : CNGameLocator(fn, shellFn) {
  m_localHost = GetNetBindAddress();
  m_udp = new CTCPGate(1);
  if (m_localHost) {
    // Port 0 lets the system pick a free port; the session port is only needed once a join
    // succeeds.
    CTCPAddr local(m_localHost, 0);
    m_udp->Bind(local);
  }
  m_udp->SetCallback(this, 0);
  m_udp->SetEventMask(0x01);
}

CTCPGameLocator::~CTCPGameLocator() = default;

CNetGate* CTCPGameLocator::CreateGate(uint8_t kind) {
  auto* gate = new CTCPGate(kind);
  // Only join gates are bound here. FinishJoin binds its UDP gate itself, to the session port.
  if (kind == 2 && m_localHost) {
    // The join comes from the bound host, so the host sees the right
    // address.
    CTCPAddr local(m_localHost, 0);
    gate->Bind(local);
  }
  return gate;
}
