// Game locators: find hosted games on the local network (or at one typed
// address) and join one of them. A search sends the 351-byte query (message
// 9) to the session UDP port of the target and gathers the answers (message
// 8 with the host's session description) in a list of at most 64 games; a
// join connects to the host's session TCP port, passes the join check
// (message 9 both ways) and hands the connection to a new client
// CNGameShell. CTCPGameLocator is the IPv4 locator.
//
// Events of the locator function (locator, event, value): 2 the search
// ended (value: the number of games), 3 the join failed (value 0, or
// kLocatorJoinRefusedSeat when the host refused this machine's address), 4
// the join succeeded (value: the new client shell, now the receiver's).
//
// One seat per address (game_shell.h): Join refuses a host on this
// machine's own address with NET_ERR_SEATADDRESS, without connecting; a
// host that refuses the joiner's address answers message 3 before it
// closes the connection.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/message_heap.h"
#include "net/game_shell.h"
#include "net/net_shell.h"

class CNGameLocator;

typedef int32_t (*NGameLocatorEventFn)(CNGameLocator* locator, int32_t event, intptr_t value, int32_t unused);

enum : int32_t {
  kLocatorEvSearchEnded = 2,
  kLocatorEvJoinFailed = 3,
  kLocatorEvJoined = 4,
};

constexpr intptr_t kLocatorJoinRefusedSeat = 1;

constexpr uint16_t kLocatorMaxGames = 64;

// Config.ini [Network] BroadcastAddress (host order): where a search without
// an address goes.
void SetNetBroadcastAddress(uint32_t hostOrder);
uint32_t GetNetBroadcastAddress();

class CNGameLocator : public CNetCallback, public CMsgHandler {
  DM_DECLARE_CLASS(CNGameLocator, CNetCallback)

 public:
  enum State { kIdle, kSearching, kJoining };
  struct Game {
    NSessionDesc desc;
    CNetAddr* address = nullptr;  // owned
    uint16_t joinedSlot = 0xFFFF;
  };

  CNGameLocator(NGameLocatorEventFn fn, NGameShellEventFn shellFn);
  ~CNGameLocator() override;
  CNGameLocator(const CNGameLocator&) = delete;
  CNGameLocator& operator=(const CNGameLocator&) = delete;

  int32_t OnNetEvent(NetEvent* event) override;
  int32_t OnHeapMessage(HeapMessage* msg) override;
  // `address` null or empty: the broadcast address. `timeoutMs` 0: 5000; a
  // negative value: its magnitude, and the first new game ends the search.
  virtual const char* StartSearch(const char* address, int32_t timeoutMs);
  virtual void StopSearch();
  // Connects to game `index` and asks to join; NET_ERR_SEATADDRESS when
  // its host is an address of this machine (nothing is sent then).
  virtual const char* Join(uint16_t index, int32_t unused, const char* password);
  virtual void CancelJoin();
  virtual CNetGate* CreateGate(uint8_t kind) = 0;
  virtual CNetAddr* CreateAddr() = 0;

  // Adds or refreshes the game of that session id; takes `address`. The
  // index, or -1 when the list is full (the address is then deleted).
  int32_t AddGame(const NSessionDesc& desc, CNetAddr* address, bool notify);
  void ClearGames();

  State GetState() const { return m_state; }
  uint16_t GameCount() const { return static_cast<uint16_t>(m_games.size()); }
  uint16_t Capacity() const { return m_capacity; }
  const Game& GetGame(uint16_t index) const { return m_games[index]; }
  uint16_t JoiningIndex() const { return m_joining; }
  void* userData = nullptr;  // the owner's

 protected:
  void Raise(int32_t event, intptr_t value);
  void OnSearchRead();
  void OnJoinEvent(NetEvent* event);
  void FinishJoin();
  void FreeSearch();

  std::vector<Game> m_games;
  uint16_t m_capacity = 32;
  CNetAddr* m_target = nullptr;
  State m_state = kIdle;
  NGameLocatorEventFn m_fn = nullptr;
  NGameShellEventFn m_shellFn = nullptr;
  CNetGate* m_udp = nullptr;
  CNetGate* m_join = nullptr;
  uint8_t m_buffer[kShellDatagramSize] = {};
  uint32_t m_joinLength = 0;
  uint32_t m_have = 0;
  int32_t m_sendsLeft = 0;
  uint16_t m_joining = 0xFFFF;
  bool m_stopAtFirst = false;
  bool m_closing = false;
  uint32_t m_localHost = 0;
};

class CTCPGameLocator : public CNGameLocator {
  DM_DECLARE_CLASS(CTCPGameLocator, CNGameLocator)

 public:
  // Its gates use the bind address set when it is made (GetNetBindAddress).
  CTCPGameLocator(NGameLocatorEventFn fn, NGameShellEventFn shellFn);
  ~CTCPGameLocator() override;
  CNetGate* CreateGate(uint8_t kind) override;
  CNetAddr* CreateAddr() override { return new CTCPAddr(); }
};
