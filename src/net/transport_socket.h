// The UDP endpoint of the lock-step transport (CNetTransportSocket): the
// address of each of the 8 seats, the remote mask of the seats datagrams go
// to and come from, a datagram gate on the transport port, the outgoing
// datagrams kept until every send to them finished, the incoming datagrams
// of known seats kept until the transport takes them, and the optional
// packet log. And the keep-alive sender of a host started with a list of
// player addresses (CNetGameSocket).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/lossy_link.h"
#include "net/net_datagram.h"
#include "net/net_shell.h"

class CFile;

// The transport's clock: wrapping milliseconds (the platform's monotonic
// tick unless a test or tool steps its own); null restores the platform's.
typedef uint32_t (*NetClockFn)();
void SetNetClock(NetClockFn clock);
uint32_t NetNowMs();

// The packet log file name of `prefix` (Config.ini [NetWork]
// LogPacketsFile) for the own IPv4 address: prefix + "- a.b.c.d -.log".
std::string NetPacketLogName(const char* prefix, uint32_t ownHost);

class CNetTransportSocket : public CNetCallback {
  DM_DECLARE_CLASS(CNetTransportSocket, CNetCallback)

 public:
  // The gate binds the own port on any local host (the bind address when
  // one is set). `packetLog`: the packet log's file name, or empty for
  // none.
  CNetTransportSocket(const CTCPAddr& own, const std::string& packetLog);
  ~CNetTransportSocket() override;
  CNetTransportSocket(const CNetTransportSocket&) = delete;
  CNetTransportSocket& operator=(const CNetTransportSocket&) = delete;

  bool HasGate() const { return m_gate != nullptr; }
  // The error of the gate's bind, null when bound.
  const char* BindError() const { return m_bindError; }
  void SetPeers(const CTCPAddr seats[8], uint8_t remoteMask);
  const CTCPAddr& GetPeerAddr(int32_t seat) const { return m_seats[seat & 7]; }
  // The lowest remote seat with that host and port, -1 when none.
  int32_t PeerIndexOf(const CNetAddr& addr) const;
  uint8_t RemoteMask() const { return m_remote; }
  // Takes a seat out: it leaves the remote mask and every outgoing datagram.
  void RemoveSeat(int32_t seat);

  // Cuts the description into datagrams for the recipients (limited to the
  // remote mask) and sends them; the first error name.
  const char* BuildDatagram(uint8_t recipients, uint32_t tag, const NetDatagramDesc& desc);
  // Sends a stored outgoing datagram to each seat of its mask, seat 0
  // first; a failed send clears that seat's bit. The first error name.
  const char* SendDatagram(int32_t number);

  // The numbers of the stored incoming datagrams, in table order.
  void CollectReceived(std::vector<int32_t>* out);
  NetDatagram* GetReceived(int32_t number);
  void FreeReceived(int32_t number);
  // Receives one datagram into the entry; a sender that is no remote seat
  // gives "Unknown error", a refused datagram is dropped.
  const char* ReceiveDatagram(int32_t number);

  // Received datagrams pass through the link from now on (null: none).
  void SetLossyLink(std::unique_ptr<LossyLink> link) { m_link = std::move(link); }
  LossyLink* GetLossyLink() { return m_link.get(); }

  int32_t OnNetEvent(NetEvent* event) override;
  size_t OutgoingCount() const;
  // Sends started so far (one per seat of each datagram).
  uint32_t SentCount() const { return m_sentCount; }
  bool PacketLogOpen() const { return m_packetLog != nullptr; }

 private:
  int32_t FreeIncoming();
  void WritePacketLog(const std::string& text);

  CTCPAddr m_seats[8];
  uint8_t m_remote = 0;
  CTCPAddr m_own;
  CTCPGate* m_gate = nullptr;
  const char* m_bindError = nullptr;
  std::vector<std::unique_ptr<NetDatagram>> m_out;
  std::vector<std::unique_ptr<NetDatagram>> m_in;
  std::unique_ptr<LossyLink> m_link;
  CFile* m_packetLog = nullptr;
  uint32_t m_sentCount = 0;
};

// Keeps the paths to listed player addresses open while a host's lobby
// waits: a 4-byte datagram to every listed address that is not a local
// one, at the start and every 15 seconds.
class CNetGameSocket : public CNetCallback {
  DM_DECLARE_CLASS(CNetGameSocket, CNetCallback)

 public:
  static constexpr uint32_t kKeepAliveMs = 15000;
  static constexpr uint32_t kMarker = 0x4B41444Du;

  // The first `count` hosts (host order; more than 16 keep 16), each with
  // the port.
  CNetGameSocket(const uint32_t* hosts, int32_t count, uint16_t port);
  ~CNetGameSocket() override;
  int32_t OnNetEvent(NetEvent*) override { return 0; }

  void StartKeepAlive();
  // Sends again when 15 seconds have passed since the last sending.
  void OnKeepAliveTimer();
  int32_t AddressCount() const { return m_count; }
  const CTCPAddr& Address(int32_t i) const { return m_addrs[i]; }
  // Datagrams sent so far.
  uint32_t SentCount() const { return m_sent; }

 private:
  void SendAll();
  int32_t m_count = 0;
  CTCPAddr m_addrs[16];
  CTCPGate* m_gate = nullptr;
  uint32_t m_due = 0;
  uint32_t m_sent = 0;
};
