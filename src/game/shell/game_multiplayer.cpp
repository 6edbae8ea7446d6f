/*
 * Runs a playable game whose ticks and pauses are driven by a network transport. The transport,
 * its factory and the hooks are file-wide, so the free functions can answer without a game object,
 * and there is one transport at a time. The factory must be registered before Start, which creates
 * the transport; Frame feeds it, and End or the destructor deletes it.
 */
#include "game/shell/game_multiplayer.h"


#include "foundation/call_context.h"
#include "foundation/log.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_screen.h"
#include "game/view/view.h"
#include "persist/thread_manager.h"

DM_DEFINE_CLASS(CZNGameMultiplayer)

namespace {

NetTransportFactory g_factory = nullptr;
NetPollFn g_poll = nullptr;
CNetTransport* g_transport = nullptr;
NetShellFn g_startup = nullptr;
NetShellFn g_shutdown = nullptr;
bool g_endRequested = false;

void PollAndReceive() {
  // The poll comes first so that whatever it brings in can be taken by the receive right after it.
  if (g_poll) g_poll();
  if (g_transport) g_transport->ReceiveAll();
}

}  // namespace

void SetNetTransportFactory(NetTransportFactory factory, NetPollFn poll) {
  g_factory = factory;
  g_poll = poll;
}

void SetNetShellHooks(NetShellFn startup, NetShellFn shutdown) {
  g_startup = startup;
  g_shutdown = shutdown;
}

void NetShellStartup() {
  if (g_startup) g_startup();
}

void NetShellShutdown() {
  if (g_shutdown) g_shutdown();
}

void NetShellPoll() {
  if (g_poll) g_poll();
}

void SetNetGameEndRequested(bool on) { g_endRequested = on; }

bool NetGameEndRequested() { return g_endRequested; }

CNetTransport* GetNetTransport() { return g_transport; }

bool MultiplayerHasPeers() { return g_transport && g_transport->HasGameSocket() && g_transport->GetPeerMask() != 0; }

// Covers a game destroyed without End; after End the pointer is null and the delete does nothing.
CZNGameMultiplayer::~CZNGameMultiplayer() {
  delete g_transport;
  g_transport = nullptr;
}

const char* CZNGameMultiplayer::InitGame() {
  CallContextScope scope("GameMultiplayer::InitGame");
  return CZNGame::InitGame();
}

const char* CZNGameMultiplayer::DoneGame() {
  CallContextScope scope("GameMultiplayer::Done");
  return CZNGame::DoneGame();
}

const char* CZNGameMultiplayer::Start(TZNBasicGameSettings* settings) {
  if (const char* err = CZNGame::Start(settings)) return err;
  // A second Start without End would otherwise leak the earlier transport.
  delete g_transport;
  g_transport = nullptr;
  auto* multi = KindOf<TZNGameMultiSettings>(settings);
  // Settings of another class give a null pointer here and so no transport. The transport is
  // handed the address of this game's pump, so it must not outlive the game.
  if (multi && g_factory) g_transport = g_factory(*multi, &m_pump);
  if (!g_transport) {
    GetLog()->Error("Network game: no transport");
    return ERR_ALLOCFAIL;
  }
  CenterFirstView(settings);
  // Each seat's name and colour as this machine starts the game: the
  // machines of one game must agree on them.
  for (int32_t n = 0; n < 8; ++n)
    if (const CZNPlayer* p = GetPlayer(n); p && p->control != 4) {
      GetLog()->Write("\r\n ");
      GetLog()->WriteLines("Seat %d: \"%s\" colour 0x%04x", n, p->playername.c_str(), p->color);
    }
  if (CZNMap* map = GetCurrentMap(); map && !settings->restoring)
    map->CompileVictoryScript(m_gameData.victory_condition, m_gameData.victory_threshold);
  // With peers every thread step is traced, so that a desynchronised run
  // can be compared.
  if (m_syncThreads) {
    if (g_transport->GetPeerMask() != 0) {
      m_syncThreads->SetTraceRing(GetSyncTrace(), false);
    } else {
      m_syncThreads->SetTraceRing(nullptr, false);
    }
  }
  return nullptr;
}

const char* CZNGameMultiplayer::End() {
  // The transport goes before the base class ends the game, because it was given a pointer to the
  // pump.
  delete g_transport;
  g_transport = nullptr;
  return CZNGame::End();
}

const char* CZNGameMultiplayer::Frame() {
  if (const char* err = Play()) return err;
  const uint32_t now = RealTimeNow();
  PollAndReceive();
  // The game time before the update is kept for AddLocalGameTime, which runs only after the send
  // event may have started a new tick.
  const uint32_t before = m_gameTime.GetGameTime();
  m_gameTime.Update(now);
  PollAndReceive();
  if (g_transport && m_gameTime.IsTickDone()) {
    ++m_sendEvents;
    g_transport->OnEvent(kNetEventSend, -1, -1, -1);
  }
  AddLocalGameTime(before);
  UpdateFps(now);
  return nullptr;
}

// Callers must check that there is a transport. There is one slot, so a later request overwrites
// one not yet carried out, and only the low byte of the flag is kept: 300 becomes 44.
void CZNGameMultiplayer::PostPause(int32_t flag) {
  g_transport->pauseRequested = 1;
  g_transport->pauseValue = static_cast<uint8_t>(flag);
}

const char* CZNGameMultiplayer::Pause(int32_t flag) {
  // The test sees the state now, not a request still waiting, so a Resume posted right after a
  // Pause does nothing until the pause has been carried out.
  if (!IsPaused() && g_transport) PostPause(flag);
  return nullptr;
}

const char* CZNGameMultiplayer::Resume(int32_t flag) {
  if (IsPaused() && g_transport) PostPause(flag);
  return nullptr;
}

const char* CZNGameMultiplayer::TogglePause(int32_t flag) {
  if (g_transport) PostPause(flag);
  return nullptr;
}

void CZNGameMultiplayer::Quit() {
  CloseEndMultiplayerDialog();
  CZNGame::Quit();
}
