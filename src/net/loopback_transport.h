// The network library's transport as the game sees it (CNetTransport of the
// multiplayer game), in its loopback form for tests: one machine, no remote
// seats. The send event starts the next 150 ms tick and runs the command
// pump at once (every peer's data is "in", there being none), and a posted
// pause request is carried out at that tick. The program itself registers
// the UDP transport (game_net_link.h).
#pragma once

#include <cstdint>

#include "game/shell/game_multiplayer.h"

class CLoopbackTransport : public CNetTransport {
 public:
  explicit CLoopbackTransport(CZNCmdPump* pump) : m_pump(pump) {}
  ~CLoopbackTransport() override;

  void ReceiveAll() override {}
  void OnEvent(int32_t event, int32_t a, int32_t b, int32_t c) override;
  uint8_t GetPeerMask() const override { return 0; }
  bool HasGameSocket() const override { return false; }

  uint32_t GetTicksSent() const { return m_ticks; }

 private:
  CZNCmdPump* m_pump;
  uint32_t m_ticks = 0;
};

// Fills the game's transport registration point with the loopback.
void RegisterLoopbackTransport();
