// The network game: a playable game whose ticks, commands and pauses go
// through the lock-step transport, one global object created by Start and
// deleted by End.
//
// The transport belongs to the network library above the game: the game
// sees only the CNetTransport interface below and makes its transport
// through the factory that library registers at start-up
// (SetNetTransportFactory). Without a factory, or when the factory makes
// nothing, Start fails with "ALLOCFAIL" and the game stays unstarted.
//
// Frames: Play, the sockets polled and datagrams taken, game time updated,
// polled and taken again, then at the tick's real end the transport's send
// event (4), which starts the next tick and runs the pump once every peer's
// data is in. Pause, Resume and TogglePause only post a request that the
// transport carries out for every peer at a tick.
#pragma once

#include <cstdint>

#include "game/shell/game.h"

class CZNCmdPump;
class TZNGameMultiSettings;

// The send event of the frame.
constexpr int32_t kNetEventSend = 4;

class CNetTransport {
 public:
  virtual ~CNetTransport() = default;
  // Takes every datagram queued on the sockets.
  virtual void ReceiveAll() = 0;
  // Event 4 (kNetEventSend) with -1 for the other arguments: the frame's
  // send event.
  virtual void OnEvent(int32_t event, int32_t a, int32_t b, int32_t c) = 0;
  // The eight player bits of the connected peers.
  virtual uint8_t GetPeerMask() const = 0;
  virtual bool HasGameSocket() const = 0;
  // Takes a seat out of the transport: no datagrams go to it or come from it
  // any more (a remote player whose quit command executed).
  virtual void ForgetPeer(int32_t seat) { (void)seat; }
  // Hands every player whose seat left the transport to the computer
  // opponent, once per seat: console line, "(AI)" after the name, the
  // sound. The split and quit commands call it when they execute.
  virtual void DropPlayer() {}

  // The pause request the game posts: flag 1 and the operation's argument,
  // which asks for the pause message (the announce request).
  uint8_t pauseRequested = 0;
  uint8_t pauseValue = 0;
};

typedef CNetTransport* (*NetTransportFactory)(const TZNGameMultiSettings& settings, CZNCmdPump* pump);
typedef void (*NetPollFn)();
// The network library's transport and socket poll; null clears them.
void SetNetTransportFactory(NetTransportFactory factory, NetPollFn poll);
// The socket layer's start (table size 64) and end, run once by the
// application main; null clears them.
typedef void (*NetShellFn)();
void SetNetShellHooks(NetShellFn startup, NetShellFn shutdown);
void NetShellStartup();
void NetShellShutdown();
// Polls the sockets once (nothing without a registered poll).
void NetShellPoll();
// The game-over request of a network game: a leave notice or a desync sets
// it; the session loop ends the running game when it sees it, and clears it.
void SetNetGameEndRequested(bool on);
bool NetGameEndRequested();
// The current transport (null outside a multiplayer game).
CNetTransport* GetNetTransport();
// A transport with a game socket and at least one peer.
bool MultiplayerHasPeers();

class CZNGameMultiplayer : public CZNGame {
  DM_DECLARE_CLASS(CZNGameMultiplayer, CZNGame)

 public:
  CZNGameMultiplayer() = default;
  ~CZNGameMultiplayer() override;

  const char* InitGame() override;
  const char* DoneGame() override;
  // The game's start, the transport ("ALLOCFAIL" without one), the view on
  // the local start point (the first town hall on a random map), the victory script, the
  // sync trace on when peers are connected.
  const char* Start(TZNBasicGameSettings* settings) override;
  // Deletes the transport, then the game's End.
  const char* End() override;
  const char* Frame() override;
  // Requests: Pause only while running, Resume only while paused,
  // TogglePause always; nothing without a transport.
  const char* Pause(int32_t flag) override;
  const char* Resume(int32_t flag) override;
  const char* TogglePause(int32_t flag) override;
  bool IsPaused() const override { return m_gameTime.IsPaused(); }
  void Quit() override;

  // Frames that handed the transport its send event.
  uint32_t GetSendEvents() const { return m_sendEvents; }

 private:
  void PostPause(int32_t flag);
  uint32_t m_sendEvents = 0;
};
