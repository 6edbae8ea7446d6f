// The lock-step transport over UDP. Every machine sends, for each command
// tick, its tick stream (sync hash, timing figures, pause request, its
// player's commands) to every remote seat; no machine starts the next tick
// before it holds the streams of all remote seats for the current one. Then
// every machine runs the same commands at the same tick, compares hashes and
// agrees on the next tick's duration. Missing streams are asked for again
// (NACKs) at growing intervals; a seat silent past the quitting limit is
// split off and its player handed to the computer opponent; a hash mismatch
// writes "logs/TAG/desync.txt" and ends the game.
//
// Leaving: a machine whose game ends while peers remain sends them a leave
// notice tagged with its current tick (Shutdown). The peers play its streams
// up to that tick and split it off at the first later tick it sends nothing
// for, the same tick everywhere, so the game goes on for the others. The
// protocol has no authentication: a machine of the local network can speak
// for any seat, so a network game trusts the machines of its network.
//
// Slots: 3 rows (tick modulo 3: previous, current, next) of 8 seats. The
// first stream read is tick 2's: local commands stay queued through the
// advance from tick 0 to 1. Seat k's commands must carry player k.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/shell/game_multiplayer.h"
#include "net/net_datagram.h"
#include "net/net_game_link.h"
#include "net/transport_socket.h"

class CFile;

// Config.ini [Network] (the section name compares without regard to case).
struct NetTransportConfig {
  int32_t minTickSize = 100;
  int32_t maxTickSize = 2000;
  int32_t transPort = 40447;
  int32_t debugDumpTick = 0;
  int32_t delayPercent = 20;
  int32_t lambdaPercent = 50;
  int32_t lambdaDelayPercent = 20;
  int32_t printNacks = 0;
  int32_t tickPercent = 100;
  int32_t quitInitialMs = 90000;
  int32_t quitSubsequentMs = 30000;
  int32_t minNackTime = 100;
  int32_t fwDebugEnable = 0;
  int32_t log = 0;
  int32_t logPackets = 0;
  std::string logPacketsFile;
};

// Reads the keys that are present; false when the file cannot be read.
bool ReadNetTransportConfig(const char* path, NetTransportConfig* out);

// The timing of the tick that follows tick `ending` (10 or more): R's
// suggested duration, duration, delay and latest effective arrival minus
// its start (`span`), and the largest and smallest suggestions `h`, `l`.
struct NetTickTiming {
  uint32_t duration;
  uint32_t delay;
  uint32_t suggested;
};
NetTickTiming ComputeTickTiming(const NetTransportConfig& c, uint32_t ending, uint32_t span, uint32_t h, uint32_t l,
                                uint32_t ownSuggested, uint32_t duration, uint32_t delay);
// The first ten durations (ticks 0 to 9 ending).
uint32_t FirstTickDuration(uint32_t ending);
// The NACK interval factor after k passes, percent.
uint32_t NackFactor(uint32_t k);

// What a headless peer prints; all optional.
class NetTransportObserver {
 public:
  virtual ~NetTransportObserver() = default;
  virtual void OnAdvance(uint32_t tick, uint32_t hash) { (void)tick, (void)hash; }
  virtual void OnWaiting(int32_t seat, int32_t seconds) { (void)seat, (void)seconds; }
  virtual void OnDropped(int32_t seat, uint32_t tick) { (void)seat, (void)tick; }
  virtual void OnDesync(uint32_t tick) { (void)tick; }
  // Seat `seat` sent its leave notice and left the transport.
  virtual void OnLeave(int32_t seat, uint32_t tick) { (void)seat, (void)tick; }
  virtual void OnLogLine(const std::string& line) { (void)line; }
};

class CNetTransportUdp : public CNetTransport {
 public:
  struct TickRecord {
    uint32_t tick = 0;
    uint32_t hash = 0;
    uint32_t suggested = 1000;
    uint32_t start = 1000;
    uint32_t timeUp = 1000;
    uint32_t pauseToggle = 0;
    uint32_t pauseAnnounce = 0;
    uint32_t duration = 0;
    uint32_t delay = 0;
    uint32_t latest = 0;
  };

  // `hosts`: the 8 seat hosts (host order, 0 for an empty seat). Without
  // any host there is no socket; the first local host is the own seat, or,
  // with `ownHost` (several transports in one process), the first seat of
  // that host.
  CNetTransportUdp(const uint32_t hosts[8], NetGameLink* game, const NetTransportConfig& config,
                   uint32_t ownHost = 0);
  ~CNetTransportUdp() override;

  // The game's side.
  void ReceiveAll() override;
  void OnEvent(int32_t event, int32_t a, int32_t b, int32_t c) override;
  uint8_t GetPeerMask() const override { return m_socket ? m_socket->RemoteMask() : 0; }
  bool HasGameSocket() const override { return m_socket != nullptr; }
  void ForgetPeer(int32_t seat) override;
  void DropPlayer() override;

  // Ends the transport; with remote seats left it first sends them the
  // leave notice (unless LeaveSilently was called).
  void Shutdown();
  // The next Shutdown sends no leave notice (a machine that vanishes).
  void LeaveSilently() { m_silent = true; }
  const char* AdvanceTick();
  const char* NackMissing(const TickRecord& r, bool broadcast);
  void WaitingNotice(int32_t seat, const TickRecord& r);
  void DropSilentPeers(uint32_t tick);
  // At the time-up of a tick: takes out every seat that sent a leave notice
  // tagged with an earlier tick and has no stream for this one, and hands
  // their players to the computer opponent (the split).
  void DropLeavers();
  void ReportDesync(uint32_t tick, uint32_t ownHash, uint32_t otherHash);
  void HandlePause(uint32_t seatMask);
  void OnDatagram(const NetDatagram& d);
  void BuildTickStream();

  int32_t OwnSeat() const { return m_ownSeat; }
  const TickRecord& Current() const { return m_cur; }
  const TickRecord& Previous() const { return m_prev; }
  bool IsWaiting() const { return m_waiting; }
  bool IsStopped() const { return m_stopped; }
  uint32_t NackCount() const { return m_nackCount; }
  uint32_t NackPasses() const { return m_nackPasses; }
  uint32_t DatagramsReceived() const { return m_received; }
  const NetSlot& Slot(uint32_t tick, int32_t seat) const { return m_slots[tick % 3][seat & 7]; }
  CNetTransportSocket* Socket() { return m_socket.get(); }
  void SetObserver(NetTransportObserver* o) { m_observer = o; }
  // Due time of the NACK timer, and whether it is pending.
  bool NackTimerPending() const { return m_timerArmed; }
  uint32_t NackTimerDue() const { return m_timerDue; }

 private:
  bool AllRemoteComplete(uint32_t tick) const;
  void TransportLog(const char* format, ...);
  void PostNackTimer(uint32_t afterMs);
  void CheckTimer();
  void ClearRow(uint32_t tick);
  std::string SeatText(int32_t seat) const;
  void SendFirewallProbe();
  void SendLeave();

  NetGameLink* m_game;
  NetTransportConfig m_config;
  CTCPAddr m_ownAddr;
  int32_t m_ownSeat = -1;
  std::unique_ptr<CNetTransportSocket> m_socket;
  TickRecord m_cur;
  TickRecord m_prev;
  NetSlot m_slots[3][8];
  uint8_t m_nacked[3] = {};
  uint32_t m_nackPasses = 0;
  uint32_t m_waitStart = 0;
  int32_t m_announcedSeconds[8] = {};
  int64_t m_announcedTick[8];
  int64_t m_leftAt[8];  // the tag of a seat's leave notice, -1 for none
  bool m_waiting = false;
  bool m_stopped = true;
  uint8_t m_initialMask = 0;
  uint8_t m_droppedSeats = 0;
  bool m_leaveSent = false;
  bool m_silent = false;
  uint32_t m_nackCount = 0;
  uint32_t m_tick0Time = 0;
  uint32_t m_received = 0;
  uint32_t m_peerHash[8] = {};
  uint32_t m_peerSuggested[8] = {};
  uint8_t m_hashRead = 0;
  bool m_timerArmed = false;
  uint32_t m_timerDue = 0;
  CTCPGate* m_probe = nullptr;
  CFile* m_log = nullptr;
  NetTransportObserver* m_observer = nullptr;
};
