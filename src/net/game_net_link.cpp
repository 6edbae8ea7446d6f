/*
 * Connects the network transport to the running game: it turns queued commands into bytes and
 * back, and passes on pause, tick, player, console and log requests. WriteLocalCommands saves the
 * local player's queue through a memory file, while ReadCommand loads one command from a peer,
 * checks that it belongs to that seat and submits it to the pump. MakeUdpTransport checks the
 * configuration and the seats before it returns a transport, and InstallUdpTransport registers it
 * as the factory. The observer and the lossy link are file-wide settings read when a transport is
 * made, so they must be set before that.
 */
#include "net/game_net_link.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/translation_table.h"
#include "game/gameplay/player.h"
#include "game/hud/console.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/app_main.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_hashes.h"
#include "game/shell/game_settings.h"
#include "game/shell/shell_services.h"
#include "net/game_shell.h"
#include "persist/persist_stream_binary.h"
#include "persist/text_ring.h"
#include "sound/sound_manager.h"
#include "text/language.h"

namespace {

// A file over memory: writes append, reads take from the start.
class CNetMemFile : public CFile {
 public:
  // The bytes are copied, so the file does not depend on the caller's buffer. The open state is
  // set by hand because nothing is opened on disk.
  CNetMemFile(const uint8_t* data, size_t size) : m_bytes(data, data + size) {
    m_openMode = FILE_MODE_READ | FILE_MODE_WRITE;
    m_open = 1;
  }
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    // The comparison comes first because the unsigned subtraction would wrap if the position were
    // past the end.
    const uint32_t left = m_pos < m_bytes.size() ? static_cast<uint32_t>(m_bytes.size()) - m_pos : 0;
    const uint32_t n = count < left ? count : left;
    if (n) std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (countOut) *countOut = n;
    // A short read still delivers what was left: asking for 5 bytes with 3 left copies 3, sets the
    // count to 3 and returns ERR_EOF.
    return n < count ? ERR_EOF : nullptr;
  }
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    const auto* b = static_cast<const uint8_t*>(buffer);
    m_bytes.insert(m_bytes.end(), b, b + count);
    // The position follows each write to the end, so reading back what was just written would give
    // nothing; writers take m_bytes directly.
    m_pos = static_cast<uint32_t>(m_bytes.size());
    if (countOut) *countOut = count;
    return nullptr;
  }
  uint32_t GetSize() override { return static_cast<uint32_t>(m_bytes.size()); }
  uint32_t Tell() override { return m_pos; }
  std::vector<uint8_t> m_bytes;

 private:
  uint32_t m_pos = 0;
};

// Commands read from peers create no objects of any class.
bool RefuseEveryClass(uint16_t) { return false; }

constexpr int32_t kSplitClassId = 20;

std::string Translated(const char* text) {
  // Without a loaded translation the text comes back unchanged.
  return g_gameTranslation ? g_gameTranslation->Translate(text) : std::string(text);
}

NetTransportObserver* g_observer = nullptr;
LossyLinkConfig g_lossy;

}  // namespace

uint32_t GameNetLink::HashOfHashes() { return GetGameHashes().HashOfHashes(); }

void GameNetLink::WriteLocalCommands(std::vector<uint8_t>* out) {
  CZNBasicGame* game = GetGame();
  CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!local || !m_pump) return;
  CNetMemFile file(nullptr, 0);
  CZNPersistStreamSave stream;
  try {
    stream.Attach(&file, false);
    m_pump->PersistLocalQueue(&stream, local->ID());
    // Closed inside the try and before the bytes are taken, so that an exception here also
    // discards the output.
    stream.Close();
  } catch (const CZNPersistException&) {
    return;
  }
  // Reached only when the whole queue was saved. A save that throws leaves out as it was, with no
  // half-written command in it.
  out->insert(out->end(), file.m_bytes.begin(), file.m_bytes.end());
}

// Takes one command from the front of data and reports in used how many bytes were read, so the
// caller can tell where the next one starts. Bad means that nothing usable was read; Foreign means
// that the command was readable but not allowed from this seat.
NetGameLink::ReadResult GameNetLink::ReadCommand(const uint8_t* data, size_t size, int32_t seat, size_t* used) {
  *used = 0;
  CZNBasicGame* game = GetGame();
  if (!game || !g_cmdRegistry || !m_pump) return ReadResult::Bad;
  CNetMemFile file(data, size);
  CZNPersistStreamLoad stream;
  stream.SetClassFilter(RefuseEveryClass);
  CZNCmdBase* command = nullptr;
  // The load version is a global shared with other loading. Peers' commands are read as the
  // current version, and the old value is put back afterwards, also when the load threw a
  // CZNPersistException.
  const uint32_t version = GetPersistLoadVersion();
  SetPersistLoadVersion(kPersistCurrentVersion);
  const char* err = nullptr;
  try {
    stream.Attach(&file, false);
    err = g_cmdRegistry->PersistCommand(&stream, &command);
  } catch (const CZNPersistException& e) {
    // An exception without an error text must still count as a failure.
    err = e.error ? e.error : ERR_UNKNOWN;
    command = nullptr;
  }
  SetPersistLoadVersion(version);
  *used = file.Tell();
  if (err || !command) {
    delete command;
    return ReadResult::Bad;
  }
  // Seat k's commands carry player k; splits never come from streams.
  if (!command->player || command->player->ID() != seat || command->classId == kSplitClassId) {
    // Not yet submitted, so the command still has to be deleted here. Seat 2 sending a command for
    // player 3 ends up here.
    delete command;
    return ReadResult::Foreign;
  }
  // From here on the command is the pump's and must not be deleted by this method.
  m_pump->Submit(command);
  return ReadResult::Ok;
}

void GameNetLink::PumpTick() {
  if (m_pump) m_pump->Tick();
}

void GameNetLink::PumpSubmitAllLocal() {
  if (m_pump) m_pump->SubmitAllLocal();
}

bool GameNetLink::IsPaused() {
  CZNBasicGame* game = GetGame();
  return game && game->IsPaused();
}

void GameNetLink::SetPause(bool paused) {
  if (CZNBasicGame* game = GetGame()) game->SetPause(paused ? 1 : 0);
}

void GameNetLink::StartTick(uint32_t duration, uint32_t delay) {
  if (CZNBasicGame* game = GetGame()) game->GetGameTime().StartTick(duration, delay);
}

bool GameNetLink::AdvanceTimeConsistent() {
  CZNBasicGame* game = GetGame();
  if (!game) return true;
  const GameTime& t = game->GetGameTime();
  const GameTimeState& s = t.State();
  // The time may be at the end of the tick or one unit short of it: with an end of 400, both 399
  // and 400 pass and 398 does not. A paused clock or one at its tick limit passes at any time.
  return s.gameTime + 1 == s.tickGameEnd || s.gameTime == s.tickGameEnd || t.IsPaused() || t.IsTickLimitReached();
}

uint32_t GameNetLink::GameTimeNow() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetGameTime().GetGameTime() : 0;
}

void GameNetLink::TraceTick(const std::string& text) {
  if (TextRing* ring = GetSyncTrace()) ring->Append(text.c_str());
}

std::string GameNetLink::PlayerName(int32_t player) {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* p = game ? game->GetPlayer(player) : nullptr;
  return p ? p->playername : std::string();
}

bool GameNetLink::PlayerDroppable(int32_t player) {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* p = game ? game->GetPlayer(player) : nullptr;
  // A player the computer already plays is not handed over again.
  return p && p->status == kPlayerPlaying && !p->ai;
}

void GameNetLink::HandOverToAI(int32_t player) {
  CZNBasicGame* game = GetGame();
  CZNPlayer* p = game ? game->GetPlayer(player) : nullptr;
  if (!p) return;
  // The mark is added to the name itself, so PlayerName returns it from now on: "Ann" becomes
  // "Ann(AI)" when the text is not translated.
  p->playername += Translated("(AI)");
  if (GetAIHooks().startPlayerAI) GetAIHooks().startPlayerAI(player, nullptr, 0);
}

void GameNetLink::SubmitSplit(uint32_t mask) {
  CZNBasicGame* game = GetGame();
  // An empty mask names no player, so no split is made for it.
  if (!game || !m_pump || !mask) return;
  // Finds the lowest set bit: mask 0x0C, players 2 and 3, gives 2. One split carries the whole
  // mask, whatever queue it goes through.
  int32_t first = 0;
  while (first < 16 && !(mask & (1u << first))) ++first;
  auto* split = new CZNNetworkSplit();
  // The split is created directly, not through the registry, so it has to be given its class id
  // here.
  if (g_cmdRegistry) g_cmdRegistry->AssignClassId(split);
  split->forgetMask = static_cast<int32_t>(mask);
  // The silent player's own queue: on every machine it holds nothing else
  // this tick, so the split runs at the same place everywhere.
  split->SetPlayer(game->GetPlayer(first));
  // Player 0's queue is the fallback when the game has no player for that bit.
  if (!split->player) split->SetPlayer(game->GetPlayer(0));
  m_pump->Submit(split);
}

void GameNetLink::PlayDroppedSound() {
  if (g_soundManager) g_soundManager->PlaySound("Sounds/UI/PlayerDropped.wav", 300, 6, -1, 0, 0, 100);
}

void GameNetLink::ConsoleFormat(const char* format, const char* name, int32_t number) {
  // Stands in when no translation is loaded, so the line is formatted by the same code in both
  // cases.
  static CTranslationTable s_identity;
  CTranslationTable& table = g_gameTranslation ? *g_gameTranslation : s_identity;
  char line[512];
  table.Format(line, sizeof line, format, name, number);
  ConsolePrint(line);
}

void GameNetLink::ConsolePrint(const char* text) {
  // The text goes in as an argument, never as the format, so a percent sign in a player's name is
  // printed as it is.
  ConsolePrintf("%s", text);
  GetConsoleLines().push_back(text);
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", text);
}

void GameNetLink::LogLine(const char* text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", text);
}

void GameNetLink::AppendLogNameTag(const char* text) { AppendRunTag(text); }

std::string GameNetLink::LogNameTag() { return GetRunTag(); }

void GameNetLink::WriteDesyncReport(const std::string& path, const std::string& header) {
  // "logs/TAG/" is made, not only "logs/".
  const size_t slash = path.rfind('/');
  // For "logs/run/a.txt" slash is 8 and dir is "logs/run"; inner is then 4, and the second call
  // makes "run" inside "logs".
  const std::string dir = path.substr(0, slash);
  const size_t inner = dir.rfind('/');
  FileMakeDir("", "logs");
  if (inner != std::string::npos) FileMakeDir(dir.substr(0, inner).c_str(), dir.substr(inner + 1).c_str());
  const char* err = nullptr;
  CFile* file = FileOpen(path.c_str(), FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
  // A report that cannot be created is given up silently.
  if (!file) return;
  uint32_t n = 0;
  file->Write(header.data(), static_cast<uint32_t>(header.size()), &n);
  // The state follows the header in the same file; without a game the report holds the header
  // alone.
  if (CZNBasicGame* game = GetGame()) game->DumpState(file);
  delete file;
}

void GameNetLink::ShowDesyncMessage() {
  ShellShowMessageBox("DESYNC", Translated("The game instances have become inconsistent.").c_str(), 0);
}

CGameUdpTransport::CGameUdpTransport(const uint32_t hosts[8], std::unique_ptr<GameNetLink> link,
                                     const NetTransportConfig& config)
    : CNetTransportUdp(hosts, link.get(), config), m_link(std::move(link)) {}

// Each check that fails logs its reason and returns null, so the caller gets either no transport
// or one with a seat and a bound socket.
CNetTransport* MakeUdpTransport(const TZNGameMultiSettings& settings, CZNCmdPump* pump) {
  NetTransportConfig config;
  if (!ReadNetTransportConfig("Config.ini", &config)) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s", "Network transport can not read Configuration settings");
    return nullptr;
  }
  // Bit k stands for seat k. Only the lowest seat is logged: 0x0C names seat 2.
  if (const uint8_t lost = UnreachableSeats(settings.ipaddresses)) {
    // Two seats on one address: one of them would play alone, unheard.
    int32_t seat = 0;
    while (!(lost & (1u << seat))) ++seat;
    // The address is in host order, highest byte first in the log line: 0x7F000001 prints as
    // 127.0.0.1.
    const uint32_t h = settings.ipaddresses[seat];
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Network transport: seat %d shares the address %u.%u.%u.%u with another seat", seat, h >> 24,
                         (h >> 16) & 255, (h >> 8) & 255, h & 255);
    return nullptr;
  }
  auto* t = new CGameUdpTransport(settings.ipaddresses, std::make_unique<GameNetLink>(pump), config);
  if (t->OwnSeat() < 0 || !t->HasGameSocket()) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("%s", "Network transport: no seat of the game is this machine");
    // The link goes with the transport, which owns it through m_link.
    delete t;
    return nullptr;
  }
  // The transport is already constructed by now, so a failed bind is asked for here instead of
  // being returned by the constructor.
  if (const char* err = t->Socket()->BindError()) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Network transport: cannot bind the transport port: %s", err);
    delete t;
    return nullptr;
  }
  t->SetObserver(g_observer);
  // A lossless configuration installs no LossyLink at all.
  if (!g_lossy.IsLossless()) t->Socket()->SetLossyLink(std::make_unique<LossyLink>(g_lossy));
  return t;
}

namespace {

// Fixes the argument of NetStartup so that the call can be passed as a hook.
void StartLayer() { NetStartup(64); }

}  // namespace

// Only registers functions and opens nothing itself; a transport is made when the factory is
// called.
void InstallUdpTransport() {
  SetNetShellHooks(StartLayer, NetShutdown);
  SetNetTransportFactory(MakeUdpTransport, NetPollEvents);
}

// Only the pointer is kept, so the observer must still exist when MakeUdpTransport hands it on.
void SetUdpTransportObserver(NetTransportObserver* observer) { g_observer = observer; }

// Takes effect with the next transport made; this call does not touch a running one.
void SetUdpTransportLossyLink(const LossyLinkConfig& link) { g_lossy = link; }
