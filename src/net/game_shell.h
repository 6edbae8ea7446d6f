// The game session shell (CNGameShell): a multiplayer session while it is set
// up in the lobby. One machine hosts; each client has one TCP connection to
// the host, which relays what a client sends to the others. Every shell keeps
// the table of player slots (one player record each) and the session
// description, and answers searches and latency pings on its UDP gate.
//
// Wire format (little-endian), on the TCP stream and in datagrams alike: a
// message is u32 type, u16 player, u16 body length, then the body. Session
// description: 64-byte name, u16 slots, u16 joined, u32 session id, u8 extra
// size, u8 data length n, n bytes of session data. Player record: 64-byte
// name, u32 flags, u32 latency, 16-byte socket address, extra bytes.
//
// Trust: a host takes from a client only what concerns the client's own slot
// (its record, of exactly the record size, with the address of its
// connection; its own removal), never a description, and nothing at all
// before the client passed the join check.
//
// One seat per address: the game's lock-step transport tells the seats apart
// by their IPv4 address alone, so two copies of the game on one address
// cannot both play. The join check therefore also refuses a client whose
// connection comes from an address of the host itself, or from the address
// of a player already in the session; the host sends it message 3 (you are
// removed) and closes the connection, and raises event 14. Every index, length and name a
// peer sends is checked before use; a bad message is dropped.
//
// Everything runs on the main thread from NetPollEvents (socket events) and
// the network timer queue (ping rounds).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/message_heap.h"
#include "net/net_shell.h"

class CNGameShell;

// Session ports: UDP for searches, answers and pings; TCP for the session
// connections. Settable so that tests and tools run beside each other.
constexpr uint16_t kGameShellUdpPort = 40444;
constexpr uint16_t kGameShellTcpPort = 40445;
void SetGameShellPorts(uint16_t udp, uint16_t tcp);
uint16_t GameShellUdpPort();
uint16_t GameShellTcpPort();

// Message types.
enum : uint32_t {
  kShellMsgStart = 1,
  kShellMsgData = 2,
  kShellMsgRemove = 3,
  kShellMsgSlotFree = 4,
  kShellMsgRecord = 5,
  kShellMsgAskRecords = 6,
  kShellMsgAskSession = 7,
  kShellMsgSession = 8,
  kShellMsgJoin = 9,
  kShellMsgSlotTaken = 10,
  kShellMsgPing = 11,
};

// Events raised to the owner's function (shell, event, index, value).
enum : int32_t {
  kShellEvJoined = 1,
  kShellEvLost = 3,
  kShellEvRemove = 4,
  kShellEvData = 5,
  kShellEvSynced = 7,
  kShellEvChanged = 8,
  kShellEvLeft = 10,
  kShellEvSession = 11,
  kShellEvStart = 12,
  kShellEvTaken = 13,
  kShellEvRefused = 14,
};

// The refusal of a join, or of a game start, whose seat would share its
// address with another seat (see above).
extern const char* const NET_ERR_SEATADDRESS;  // "\"Address already holds a seat\""

// Whether `host` (host byte order) is an address of this machine as a
// socket bound to `bind` sees it: `bind` itself when not 0, else any of
// this machine's addresses (IsLocalAddress).
bool IsOwnSeatAddress(uint32_t host, uint32_t bind);

// The seats of `hosts` (8 seat hosts in host byte order, 0 for an empty
// seat) that no datagram of this machine's lock-step transport could reach,
// as a mask: every seat after the first on an address of this machine (the
// first is the own seat), and every seat on the address of a lower seat.
// A game with such a seat must not start.
uint8_t UnreachableSeats(const uint32_t hosts[8]);

constexpr uint32_t kShellHeaderSize = 8;
constexpr uint32_t kShellDescHead = 74;
constexpr uint32_t kShellRecordHead = 88;
constexpr uint32_t kShellDatagramSize = 351;
constexpr uint32_t kShellPingSize = 12;
constexpr uint32_t kShellPingTimer = 0x10101;

// Event function; for event 5 the value points to the body (valid during
// the call). Event 14 (host): a join was refused because its address
// already holds a seat; index the slot it was accepted into, value the
// refused address (IPv4, host byte order).
typedef int32_t (*NGameShellEventFn)(CNGameShell* shell, int32_t event, int32_t index, intptr_t value);

// The session description.
struct NSessionDesc {
  char name[64] = {};
  uint16_t maxPlayers = 0;
  uint16_t joined = 0;
  uint32_t id = 0;
  uint8_t extraSize = 0;
  std::vector<uint8_t> data;  // at most 255 bytes

  uint32_t Size() const { return kShellDescHead + static_cast<uint32_t>(data.size()); }
  void Write(uint8_t* out) const;  // Size() bytes
  // Reads a description of 74 + n bytes from `length` bytes; false (and
  // unchanged) when they do not hold one. `exact`: the bytes end with it.
  bool Read(const uint8_t* in, uint32_t length, bool exact);
};

// One player record.
struct NPlayerRecord {
  char name[64] = {};
  uint32_t flags = 0;
  uint32_t latency = 0;
  NetSockAddr address;
  std::vector<uint8_t> extra;

  void Write(uint8_t* out) const;  // 88 + extra bytes
  void Read(const uint8_t* in);    // 88 + extra.size() bytes
  void SetName(const char* text);
};

// Copies `text` into a 64-byte name field, cut to 63 bytes, cleaned as
// below and terminated.
void SetShellName(char (&field)[64], const char* text);
// A name as it came from the network made fit to show and store: cut at its
// first zero byte or after 63 bytes, control characters (C0, DEL, and C1 in
// UTF-8) taken out, a UTF-8 character cut by the end dropped, the rest of
// the field zero.
void CleanShellName(char (&field)[64]);

class CNGameShell : public CNetCallback, public CMsgHandler {
  DM_DECLARE_CLASS(CNGameShell, CNetCallback)

 public:
  // Host over its two gates (the shell takes them): UDP gate, listening TCP
  // gate. `password` null or empty for none (at most 15 characters kept).
  CNGameShell(NGameShellEventFn fn, uint32_t sessionId, const char* sessionName, const char* hostName,
              uint8_t extraSize, uint8_t dataLength, const void* data, uint16_t maxPlayers, const char* password,
              CNetGate* udp, CNetGate* listener);
  // Client, made by a locator after the join was accepted: takes the
  // connection, the UDP gate and the host address.
  CNGameShell(NGameShellEventFn fn, CNetGate* connection, CNetGate* udp, CNetAddr* hostAddr, uint16_t ownSlot,
              const NSessionDesc& desc);
  ~CNGameShell() override;
  CNGameShell(const CNGameShell&) = delete;
  CNGameShell& operator=(const CNGameShell&) = delete;

  int32_t OnNetEvent(NetEvent* event) override;
  int32_t OnHeapMessage(HeapMessage* msg) override;

  // Host only. Fewer than two joined players: nothing sent, success.
  const char* SendStart();
  // Message 2 with `player` (-1: own slot); `length` 0xFFFF: zero-terminated
  // text with its zero.
  const char* SendData(const void* data, int32_t player, uint32_t length);
  const char* RemovePlayer(uint16_t slot);
  // The state of `slot` (0xFFFF every slot) to `target` (0xFFFF everyone).
  const char* Send(uint16_t slot, uint16_t target, bool includeTarget);
  const char* SendSessionInfo(uint16_t target);
  const char* SendMessage(uint16_t target, const std::vector<uint8_t>& message, uint16_t excluded);
  void UpdateLatency();
  // Pings for one slot (0xFFFF: all).
  void StartPings(uint16_t slot);
  // The set-up's own changes to a slot: taken (connected) and with a valid
  // record (joined), keeping the joined count. A slot with a connection
  // keeps it.
  void SetSlotState(uint16_t slot, bool connected, bool joined);
  // A computer player's record address: the local address of the
  // session's TCP gate.
  void UseListeningAddress(uint16_t slot);
  // Stops accepting new connections (a host about to start).
  void SetAcceptingJoins(bool on) { m_accepting = on; }

  bool IsHost() const { return m_host; }
  bool IsStarted() const { return m_started; }
  bool InInitialSync() const { return m_initialSync; }
  bool ConnectionLost() const { return m_lost; }
  uint16_t OwnSlot() const { return m_own; }
  uint16_t SlotCount() const { return static_cast<uint16_t>(m_slots.size()); }
  NSessionDesc& Description() { return m_desc; }
  NPlayerRecord& Record(uint16_t slot) { return m_slots[slot].record; }
  bool IsConnected(uint16_t slot) const { return slot < m_slots.size() && m_slots[slot].connected; }
  bool IsJoined(uint16_t slot) const { return slot < m_slots.size() && m_slots[slot].joined; }
  // The address the other players reach this machine's seat at, as the
  // session saw it (host: the address its first admitted client connected
  // to; client: the local address of its connection); 0 while unknown.
  uint32_t OwnSeatHost() const;
  CNetGate* UdpGate() const { return m_udp; }
  // During event 5: the length of the body (the buffer holds a zero after
  // it).
  uint32_t DataLength() const { return m_dataLength; }
  void* userData = nullptr;  // the owner's

 private:
  struct Slot {
    NPlayerRecord record;
    bool connected = false;
    bool joined = false;
    uint8_t pingsDue = 0;
    uint32_t rttSum = 0;
    uint32_t rttCount = 0;
    CNetGate* connection = nullptr;
  };
  // A connection's receive: header, then body, continued after partial
  // completions.
  struct Reader {
    CNetGate* gate = nullptr;
    uint8_t header[kShellHeaderSize] = {};
    std::vector<uint8_t> body;
    uint32_t have = 0;
    bool inBody = false;
  };

  void ResetPlayerTable(uint16_t count, uint8_t extra);
  void Raise(int32_t event, int32_t index, intptr_t value);
  std::vector<uint8_t> BuildPlayerMessage(uint16_t slot) const;
  std::vector<uint8_t> BuildSessionMessage() const;
  static std::vector<uint8_t> BuildMessage(uint32_t type, uint16_t player, const void* body, uint32_t length);
  const char* SendOn(CNetGate* gate, const std::vector<uint8_t>& message);
  int32_t TakeSendsOut(CNetGate* gate);
  void CloseConnection(CNetGate* gate);
  void RaiseData(uint16_t sender, const std::vector<uint8_t>& body);

  Reader* ReaderOf(CNetGate* gate);
  void StartReading(CNetGate* gate);
  void PostRead(Reader* r);
  void OnReceived(NetEvent* event);
  void OnConnectionGone(CNetGate* gate, const char* error);
  void DropReader(CNetGate* gate);
  int32_t SlotOf(CNetGate* gate) const;

  void HostMessage(uint16_t s, uint32_t type, uint16_t p, const std::vector<uint8_t>& body, CNetGate* gate);
  void ClientMessage(uint32_t type, uint16_t p, const std::vector<uint8_t>& body);
  void ClientSyncStep(uint16_t p);
  void Accept();
  bool RefuseSharedAddress(uint16_t s, CNetGate* gate);
  void ReadDatagrams();
  void PingTimer();
  uint16_t CountJoined() const;

  std::vector<Slot> m_slots;
  NSessionDesc m_desc;
  NGameShellEventFn m_fn = nullptr;
  std::string m_password;
  bool m_host = false;
  bool m_accepting = false;
  bool m_lost = false;
  bool m_initialSync = false;
  bool m_started = false;
  uint16_t m_own = 0;
  CNetGate* m_udp = nullptr;
  CNetGate* m_tcp = nullptr;
  CNetAddr* m_hostAddr = nullptr;
  std::vector<Reader*> m_readers;
  std::vector<std::pair<CNetGate*, int32_t>> m_sendsOut;
  uint32_t m_dataLength = 0;
  uint16_t m_pingSlots = 0;
  bool m_closing = false;
};

// Creates a datagram gate on the UDP port and a listening stream gate on the
// TCP port (both on any local host, or the bind address), then the host
// shell over them. On failure: null, the gates made so far deleted and the
// error name in `*error`.
CNGameShell* CreateTCPGameShell(NGameShellEventFn fn, uint32_t sessionId, const char* sessionName,
                                const char* hostName, uint8_t extraSize, uint8_t dataLength, const void* data,
                                const char** error, uint16_t maxPlayers, const char* password);

// Closes a connection once the `sendsOutstanding` sends it holds have gone
// out (a removed player's last message, start messages before the shell is
// deleted); at once when none are.
void NetCloseAfterSends(CNetGate* gate, int32_t sendsOutstanding);
