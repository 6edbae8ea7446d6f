// The running game as the lock-step transport sees it (NetGameLink over
// the current game, its command pump, game time, players, console, sound
// and log), and the UDP transport's registration in the game: the socket
// layer's start and end, its poll, and the factory the network game makes
// its transport with.
#pragma once

#include <cstdint>

#include "net/net_game_link.h"
#include "net/udp_transport.h"

class CZNCmdPump;
class TZNGameMultiSettings;

class GameNetLink : public NetGameLink {
 public:
  explicit GameNetLink(CZNCmdPump* pump) : m_pump(pump) {}

  uint32_t HashOfHashes() override;
  void WriteLocalCommands(std::vector<uint8_t>* out) override;
  ReadResult ReadCommand(const uint8_t* data, size_t size, int32_t seat, size_t* used) override;
  void PumpTick() override;
  void PumpSubmitAllLocal() override;
  bool IsPaused() override;
  void SetPause(bool paused) override;
  void StartTick(uint32_t duration, uint32_t delay) override;
  bool AdvanceTimeConsistent() override;
  uint32_t GameTimeNow() override;
  void TraceTick(const std::string& text) override;
  std::string PlayerName(int32_t player) override;
  bool PlayerDroppable(int32_t player) override;
  void HandOverToAI(int32_t player) override;
  void SubmitSplit(uint32_t mask) override;
  void PlayDroppedSound() override;
  void ConsoleFormat(const char* format, const char* name, int32_t number) override;
  void ConsolePrint(const char* text) override;
  void LogLine(const char* text) override;
  void AppendLogNameTag(const char* text) override;
  std::string LogNameTag() override;
  void WriteDesyncReport(const std::string& path, const std::string& header) override;
  void ShowDesyncMessage() override;

 private:
  CZNCmdPump* m_pump;
};

// The UDP transport with its own game link.
class CGameUdpTransport : public CNetTransportUdp {
 public:
  CGameUdpTransport(const uint32_t hosts[8], std::unique_ptr<GameNetLink> link, const NetTransportConfig& config);

 private:
  std::unique_ptr<GameNetLink> m_link;
};

// Made for every network game from then on. `observer` (optional) is given
// to every transport made; `link` a lossy link for received datagrams.
void InstallUdpTransport();
void SetUdpTransportObserver(NetTransportObserver* observer);
void SetUdpTransportLossyLink(const LossyLinkConfig& link);
// The factory itself: null (logged) when Config.ini cannot be read, no
// seat is this machine or a seat cannot be reached (UnreachableSeats).
CNetTransport* MakeUdpTransport(const TZNGameMultiSettings& settings, CZNCmdPump* pump);
