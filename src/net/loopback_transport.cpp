/*
 * Turns send events into immediate local ticks, so a multiplayer game runs with no remote machine.
 */
#include "net/loopback_transport.h"

#include "foundation/log.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_pump.h"
#include "foundation/determinism_guard.h"

namespace {

CNetTransport* MakeLoopback(const TZNGameMultiSettings&, CZNCmdPump* pump) {
  return pump ? new CLoopbackTransport(pump) : nullptr;
}

}  // namespace

CLoopbackTransport::~CLoopbackTransport() {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("Loopback transport: %d ticks", static_cast<int32_t>(m_ticks));
}

void CLoopbackTransport::OnEvent(int32_t event, int32_t, int32_t, int32_t) {
  if (event != kNetEventSend) return;
  CZNBasicGame* game = GetGame();
  // With no game there is no tick, and a pause request stays pending.
  if (!game) return;
  // A pause request is carried out at the tick, as for every peer.
  if (pauseRequested) {
    // The request is a toggle and is cleared as it is carried out; the tick starts afterwards,
    // under the new state.
    pauseRequested = 0;
    game->SetPause(game->IsPaused() ? 0 : 1);
  }
  game->GetGameTime().StartTick(CZNGame::kTickLength, 0);
  ++m_ticks;
  m_pump->Tick();
}

void RegisterLoopbackTransport() { SetNetTransportFactory(MakeLoopback, nullptr); }
