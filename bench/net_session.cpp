// The network set-up's costs on the loopback (127.0.0.0/8), one process:
// - a host and seven clients on 127.0.0.1-8: seven joins to seven ended
//   initial syncs (goal: under 20 ms);
// - record changes of the host relayed to seven clients (goal: 20,000 or
//   more a second);
// - the lobby's list of 64 games: entries added and their lines made, each
//   set-up record checked (goal: under 2 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "frontend/multiplayer_lobby.h"
#include "game/gameplay/game_setup.h"
#include "net/game_locator.h"
#include "net/game_shell.h"
#include "net/net_test_support.h"
#include "net/net_timer.h"

namespace {

// The benchmarks that open a Session run the host and its clients in one process, so they make
// progress by calling NetPollEvents until callbacks have raised a counter far enough. Those
// callbacks are plain functions, so their results pass through globals: a locator's join event
// fills g_clients, and shell events count in g_synced and g_changed. NetStartup comes first, then
// the ports, then the session. The lobby benchmark needs no session and fills a locator's list
// directly.
int32_t g_synced = 0;
int32_t g_changed = 0;
std::vector<CNGameShell*> g_clients;

// Host and clients share this handler and it ignores which shell reports, so the counters are
// totals over all of them.
int32_t ShellEvents(CNGameShell*, int32_t event, int32_t, intptr_t) {
  if (event == kShellEvSynced) ++g_synced;
  if (event == kShellEvChanged) ++g_changed;
  return 0;
}
// The event's value carries the joined shell's pointer as an integer; g_clients then holds it
// until ~Session deletes it.
int32_t LocatorEvents(CNGameLocator*, int32_t event, intptr_t value, int32_t) {
  if (event == kLocatorEvJoined) g_clients.push_back(reinterpret_cast<CNGameShell*>(value));
  return 0;
}

std::vector<uint8_t> SetupBytes() {
  TZNGameSetup s;
  SetDefaultGameSetup(&s, 5, 8);
  s.humans = 1;
  s.free = 7;
  // Taken after humans and free are filled in, because the checksum is computed from the record as
  // it stands at this call.
  s.check = ComputeSettingsChecksum(s);
  std::vector<uint8_t> b(kGameSetupBytes);
  GameSetupToBytes(s, b.data());
  return b;
}

// A host on 127.0.0.1 and seven joined clients.
struct Session {
  CNGameShell* host = nullptr;
  std::vector<std::unique_ptr<CTCPGameLocator>> locators;
  bool Open() {
    g_clients.clear();
    g_synced = 0;
    SetNetBindAddress(0x7F000001);
    const std::vector<uint8_t> data = SetupBytes();
    const char* err = nullptr;
    host = CreateTCPGameShell(ShellEvents, 1, "bench", "host", 24, 240, data.data(), &err, 8, nullptr);
    if (!host) return false;
    for (uint32_t i = 0; i < 7; ++i) {
      // Set before the locator is made; i runs from 0 to 6, so the last address byte runs from 2
      // to 8 and stays clear of the host's 1.
      SetNetBindAddress(0x7F000002 + i);
      locators.emplace_back(new CTCPGameLocator(LocatorEvents, ShellEvents));
      locators.back()->AddGame(host->Description(), new CTCPAddr(0x7F000001, 0), false);
      locators.back()->Join(0, 0, nullptr);
    }
    // The cap on polls turns a missing join into a failed Open instead of an endless wait.
    for (int i = 0; i < 100000 && static_cast<int>(g_clients.size()) < 7; ++i) NetPollEvents();
    for (CNGameShell* c : g_clients) {
      c->Record(c->OwnSlot()).SetName("client");
      c->Send(c->OwnSlot(), 0xFFFF, false);
    }
    for (int i = 0; i < 100000 && g_synced < 7; ++i) NetPollEvents();
    return g_synced == 7;
  }
  // Also runs after a failed Open, when host may still be null. Clearing g_clients matters because
  // the global outlives the session and would keep deleted pointers.
  ~Session() {
    for (CNGameShell* c : g_clients) delete c;
    g_clients.clear();
    locators.clear();
    delete host;
    for (int i = 0; i < 4; ++i) NetPollEvents();
    SetNetBindAddress(0);
  }
};

void BM_SevenJoinsToSync(benchmark::State& state) {
  NetStartup(64);
  const uint16_t port = net_test::FreeUdpPort();
  SetGameShellPorts(port, static_cast<uint16_t>(port + 1));
  for (auto _ : state) {
    auto session = std::make_unique<Session>();
    if (!session->Open()) state.SkipWithError("the clients did not sync");
    // The session is held by pointer so that its teardown falls here, outside the measured time.
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  NetShutdown();
}
BENCHMARK(BM_SevenJoinsToSync)->Unit(benchmark::kMillisecond);

void BM_RecordRelayedToSeven(benchmark::State& state) {
  NetStartup(64);
  const uint16_t port = net_test::FreeUdpPort();
  SetGameShellPorts(port, static_cast<uint16_t>(port + 1));
  {
    // The enclosing block destroys the session before NetShutdown runs.
    Session session;
    // An error set before the loop makes the loop run no iterations, so a null host is not touched
    // below.
    if (!session.Open()) state.SkipWithError("the clients did not sync");
    int64_t relayed = 0;
    for (auto _ : state) {
      g_changed = 0;
      session.host->Record(0).latency += 1;
      session.host->Send(0, 0xFFFF, false);
      for (int i = 0; i < 100000 && g_changed < 7; ++i) NetPollEvents();
      // Items are deliveries, not sends: one change that reaches all seven clients adds 7.
      relayed += g_changed;
    }
    state.SetItemsProcessed(relayed);
  }
  NetShutdown();
}
BENCHMARK(BM_RecordRelayedToSeven);

void BM_LobbyListOfSixtyFour(benchmark::State& state) {
  NetStartup(64);
  const std::vector<uint8_t> data = SetupBytes();
  std::vector<NSessionDesc> games(64);
  for (uint32_t i = 0; i < 64; ++i) {
    SetShellName(games[i].name, "game");
    games[i].maxPlayers = 8;
    games[i].joined = 1;
    games[i].id = i + 1;
    games[i].extraSize = 24;
    games[i].data = data;
  }
  CTCPGameLocator locator(LocatorEvents, ShellEvents);
  size_t chars = 0;
  for (auto _ : state) {
    // Every pass starts from an empty list, so clearing the previous 64 entries is part of the
    // measured time.
    locator.ClearGames();
    for (const NSessionDesc& d : games) locator.AddGame(d, new CTCPAddr(0x7F000001, 0), true);
    for (uint16_t i = 0; i < locator.GameCount(); ++i)
      chars += CZNUIMultiplayerLobby::GameText(locator.GetGame(i).desc).size();
  }
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(state.iterations() * 64);
  NetShutdown();
}
BENCHMARK(BM_LobbyListOfSixtyFour)->Unit(benchmark::kMicrosecond);

}  // namespace
