/*
 * Exchanges datagrams with up to eight seats through one gate, and separately sends keep-alive
 * markers to listed hosts. An outgoing datagram waits in a table, and its index goes along with
 * each send, so that the completion event can find it and clear that seat's bit; with no bit left
 * the entry is freed. Incoming datagrams are matched to a remote seat by address and parsed, then
 * stored at once or, with a lossy link, when the link releases them. The caller lists, reads and
 * frees them. SetPeers has to come first, as the remote mask limits both directions.
 */
#include "net/transport_socket.h"

#include <cstdio>
#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "os/time.h"

DM_DEFINE_CLASS(CNetTransportSocket)
DM_DEFINE_CLASS(CNetGameSocket)

namespace {

NetClockFn g_transportSocketClock = nullptr;

}  // namespace

void SetNetClock(NetClockFn clock) { g_transportSocketClock = clock; }

uint32_t NetNowMs() { return g_transportSocketClock ? g_transportSocketClock() : os::TickCountMs(); }

std::string NetPacketLogName(const char* prefix, uint32_t ownHost) {
  char tail[48];
  std::snprintf(tail, sizeof tail, "- %u.%u.%u.%u -.log", ownHost >> 24, (ownHost >> 16) & 255,
                (ownHost >> 8) & 255, ownHost & 255);
  return std::string(prefix ? prefix : "") + tail;
}

CNetTransportSocket::CNetTransportSocket(const CTCPAddr& own, const std::string& packetLog) {
  m_own.Assign(own);
  m_gate = new CTCPGate(1);
  m_gate->SetCallback(this, 0);
  m_gate->SetEventMask(0x81);
  // Any local host; peers sharing one machine each own a loopback address,
  // so there the own host is bound, else every one would take the port.
  const uint32_t host = (own.GetHost() >> 24) == 127 ? own.GetHost() : 0;
  m_bindError = m_gate->Bind(CTCPAddr(host, own.GetPort()));
  m_out.resize(10);
  m_in.resize(10);
  if (!packetLog.empty()) {
    const char* err = nullptr;
    m_packetLog = FileOpen(packetLog.c_str(), FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  }
}

CNetTransportSocket::~CNetTransportSocket() {
  if (m_gate) m_gate->Close();
  delete m_packetLog;
}

void CNetTransportSocket::WritePacketLog(const std::string& text) {
  if (!m_packetLog || text.empty()) return;
  uint32_t n = 0;
  m_packetLog->Write(text.data(), static_cast<uint32_t>(text.size()), &n);
}

void CNetTransportSocket::SetPeers(const CTCPAddr seats[8], uint8_t remoteMask) {
  for (int i = 0; i < 8; ++i) m_seats[i].Assign(seats[i]);
  m_remote = remoteMask;
}

int32_t CNetTransportSocket::PeerIndexOf(const CNetAddr& addr) const {
  for (int32_t i = 0; i < 8; ++i)
    if ((m_remote & (1u << i)) && m_seats[i].IsEqual(addr)) return i;
  return -1;
}

void CNetTransportSocket::RemoveSeat(int32_t seat) {
  if (seat < 0 || seat > 7) return;
  const uint8_t bit = static_cast<uint8_t>(1u << seat);
  m_remote = static_cast<uint8_t>(m_remote & ~bit);
  for (auto& d : m_out) {
    if (!d) continue;
    // With a mask of 0x06, taking out seat 2 leaves 0x02 and the entry waits for seat 1; taking
    // out seat 1 as well leaves 0 and frees it.
    d->mask = static_cast<uint8_t>(d->mask & ~bit);
    if (d->mask == 0) d.reset();
  }
}

size_t CNetTransportSocket::OutgoingCount() const {
  size_t n = 0;
  for (const auto& d : m_out) n += d != nullptr;
  return n;
}

const char* CNetTransportSocket::BuildDatagram(uint8_t recipients, uint32_t tag, const NetDatagramDesc& desc) {
  // Recipients 0xFF with a remote mask of 0x0E give 0x0E. A result of 0 is no error: SendDatagram
  // then finds no seat to serve and frees the entries at once.
  const uint8_t mask = static_cast<uint8_t>(recipients & m_remote);
  std::string log;
  std::string* logp = m_packetLog ? &log : nullptr;
  if (logp) {
    char line[64];
    std::snprintf(line, sizeof line, "\nData tagged %u masked: %02x\n", tag, mask);
    log += line;
  }
  std::vector<std::unique_ptr<NetDatagram>> built;
  if (!BuildNetDatagrams(tag, desc, &built, logp)) return NetErrorName(10040, 0);
  if (logp && desc.data && desc.length) {
    // The data block is logged before its parts.
    const size_t at = log.find("DATA PACKET");
    log.insert(at == std::string::npos ? log.size() : at, NetLogBytes(desc.data, desc.length));
  }
  WritePacketLog(log);
  // Every part gets its slot before the first is sent. SendDatagram may free an entry, and a later
  // part of the same build could otherwise take over that number.
  std::vector<int32_t> numbers;
  for (auto& d : built) {
    d->mask = mask;
    size_t slot = 0;
    while (slot < m_out.size() && m_out[slot]) ++slot;
    if (slot == m_out.size()) m_out.resize(m_out.size() + 10);
    m_out[slot] = std::move(d);
    numbers.push_back(static_cast<int32_t>(slot));
  }
  for (int32_t n : numbers)
    if (const char* err = SendDatagram(n)) return err;
  return nullptr;
}

const char* CNetTransportSocket::SendDatagram(int32_t number) {
  if (number < 0 || static_cast<size_t>(number) >= m_out.size() || !m_out[static_cast<size_t>(number)])
    return NetErrorName(10022, 0);
  NetDatagram* d = m_out[static_cast<size_t>(number)].get();
  if (!m_gate) return NetErrorName(10038, 0);
  const char* first = nullptr;
  for (int32_t i = 0; i < 8; ++i) {
    if (!(d->mask & (1u << i))) continue;
    // The number goes along as the last argument and comes back as the event's `user`, by which
    // OnNetEvent finds the entry. One seat's failure does not keep the other seats from being
    // served.
    if (const char* err = m_gate->SendTo(d->buffer, d->size, nullptr, &m_seats[i], static_cast<uint32_t>(number))) {
      // A send that failed will never complete: the seat is done with it.
      d->mask = static_cast<uint8_t>(d->mask & ~(1u << i));
      if (!first) first = err;
    } else {
      ++m_sentCount;
    }
  }
  // Needed when every send failed or the mask was empty, since no completion will then come to
  // free the entry.
  if (d->mask == 0) m_out[static_cast<size_t>(number)].reset();
  return first;
}

// The number is not reserved: it stays free until something is stored there, so store before
// asking again. A full table of 10 grows to 20 and gives 10, the first new entry.
int32_t CNetTransportSocket::FreeIncoming() {
  for (size_t i = 0; i < m_in.size(); ++i)
    if (!m_in[i]) return static_cast<int32_t>(i);
  m_in.resize(m_in.size() + 10);
  return static_cast<int32_t>(m_in.size() - 10);
}

const char* CNetTransportSocket::ReceiveDatagram(int32_t number) {
  if (!m_gate || number < 0) return NetErrorName(10022, 0);
  auto d = std::make_unique<NetDatagram>();
  std::memset(d->buffer, 0xA5, sizeof d->buffer);
  uint32_t got = 0;
  if (const char* err = m_gate->RecvFrom(d->buffer, kNetDatagramSize, &got, &d->peer, 0)) return err;
  const int32_t seat = PeerIndexOf(d->peer);
  if (seat < 0) return NET_ERR_UNKNOWN;
  d->mask = static_cast<uint8_t>(1u << seat);
  d->size = got;
  // An empty or refused datagram gives null like a kept one, so null does not mean that the entry
  // was filled.
  if (got == 0 || !d->Parse()) return nullptr;
  if (m_link) {
    // The link holds the datagram and `number` goes unused; CollectReceived finds it a slot when
    // it is due.
    m_link->Pass(std::move(d), NetNowMs());
    return nullptr;
  }
  if (static_cast<size_t>(number) >= m_in.size()) m_in.resize(static_cast<size_t>(number) + 1);
  m_in[static_cast<size_t>(number)] = std::move(d);
  return nullptr;
}

void CNetTransportSocket::CollectReceived(std::vector<int32_t>* out) {
  if (m_link) {
    std::vector<std::unique_ptr<NetDatagram>> due;
    m_link->TakeDue(NetNowMs(), &due);
    for (auto& d : due) {
      // A seat taken out while the datagram was held no longer counts.
      if (!(d->mask & m_remote)) continue;
      m_in[static_cast<size_t>(FreeIncoming())] = std::move(d);
    }
  }
  out->clear();
  // Listing takes nothing out: a datagram shows up again on each call until FreeReceived.
  for (size_t i = 0; i < m_in.size(); ++i)
    if (m_in[i] && m_in[i]->size != 0) out->push_back(static_cast<int32_t>(i));
}

NetDatagram* CNetTransportSocket::GetReceived(int32_t number) {
  if (number < 0 || static_cast<size_t>(number) >= m_in.size()) return nullptr;
  return m_in[static_cast<size_t>(number)].get();
}

void CNetTransportSocket::FreeReceived(int32_t number) {
  if (number < 0 || static_cast<size_t>(number) >= m_in.size()) return;
  m_in[static_cast<size_t>(number)].reset();
}

int32_t CNetTransportSocket::OnNetEvent(NetEvent* event) {
  if (event->code == NetEventSent) {
    int32_t seat = -1;
    for (int32_t i = 0; i < 8 && seat < 0 && event->address; ++i)
      if (m_seats[i].IsEqual(*event->address)) seat = i;
    const size_t n = event->user;
    if (seat < 0 || n >= m_out.size() || !m_out[n]) return 0;
    m_out[n]->mask = static_cast<uint8_t>(m_out[n]->mask & ~(1u << seat));
    if (m_out[n]->mask == 0) m_out[n].reset();
  } else if (event->code == NetEventRead) {
    // Everything waiting is taken now (the read readiness is reported once
    // per poll), up to a bound per event.
    for (int i = 0; i < 256; ++i) {
      const char* err = ReceiveDatagram(FreeIncoming());
      // An unknown sender or another error costs one turn only, so a stranger's datagram does not
      // hold up those queued behind it. Only an error of the retry class ends the loop early.
      if (err && err != NET_ERR_UNKNOWN && NetErrorClass(err) == NET_ERR_RETRY) break;
    }
  }
  return 0;
}

CNetGameSocket::CNetGameSocket(const uint32_t* hosts, int32_t count, uint16_t port) {
  // A negative count gives 0, and 20 gives 16, the size of m_addrs.
  m_count = count < 0 ? 0 : (count > 15 ? 16 : count);
  for (int32_t i = 0; i < m_count; ++i) m_addrs[i] = CTCPAddr(hosts[i], port);
}

CNetGameSocket::~CNetGameSocket() {
  if (m_gate) {
    m_gate->Close();
    NetPollEvents();
  }
}

void CNetGameSocket::SendAll() {
  if (!m_gate) return;
  const uint8_t marker[4] = {static_cast<uint8_t>(kMarker), static_cast<uint8_t>(kMarker >> 8),
                             static_cast<uint8_t>(kMarker >> 16), static_cast<uint8_t>(kMarker >> 24)};
  for (int32_t i = 0; i < m_count; ++i) {
    if (IsLocalAddress(m_addrs[i].GetHost())) continue;
    uint32_t sent = 0;
    if (!m_gate->SendTo(marker, 4, &sent, &m_addrs[i], 0)) ++m_sent;
  }
  m_due = NetNowMs() + kKeepAliveMs;
}

void CNetGameSocket::StartKeepAlive() {
  if (!m_gate) {
    m_gate = new CTCPGate(1);
    m_gate->SetCallback(this, 0);
    m_gate->SetEventMask(0x02);
  }
  SendAll();
}

void CNetGameSocket::OnKeepAliveTimer() {
  // The signed difference stays right across the wrap of the clock: with m_due at 0x10 and the
  // clock at 0xFFFFFFF0 it is -32, not yet due, where a plain comparison would send too early.
  if (m_gate && static_cast<int32_t>(NetNowMs() - m_due) >= 0) SendAll();
}
