// dmtool game peer: one machine of a network game, headless, over UDP on a
// real clock. It runs as "game run" does with the network game class, its
// local player the seat of --bind, and prints a line at each advance
// ("tick T hash 0xH"), "waiting player P seconds S", "dropped player P tick
// T", "desync tick T", "leave player P tick T", and last "transport nacks N sent D
// received R". Exit 1 on a desync or at the time limit.
//
// dmtool game net: a peer process per player address of the settings, each
// in its own copy of the folder and its own config folder; their lines come
// prefixed "peer K: ", then "agree N ticks" or "differ tick T" (exit 1).
#include "net_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/mem_allocator.h"
#include "foundation/xml_reader.h"
#include "game/shell/game.h"
#include "game/shell/game_description.h"
#include "game/shell/game_hashes.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/game_settings.h"
#include "net/game_net_link.h"
#include "net/net_shell.h"
#include "net/udp_transport.h"
#include "os/file.h"
#include "os/process.h"
#include "os/time.h"

// One set of hooks for the whole process, handed out by reference: RunGamePeer and
// RunMenuNetworkGame fill it in before they start a game and assign a fresh PeerRunHooks
// afterwards, so a later game in the same process does not inherit them.
PeerRunHooks& GetPeerRunHooks() {
  static PeerRunHooks hooks;
  return hooks;
}

namespace {

// State of this machine's network run, shared by the command that starts it, the transport's
// callbacks below and the hook functions. In the int64_t fields -1 switches the feature off, which
// leaves 0 usable as a real tick or limit.
struct PeerState : NetTransportObserver {
  uint32_t bindHost = 0;
  int64_t exitAfter = -1;
  int64_t leaveAfter = -1;
  int64_t foldAt = -1;
  int64_t timeLimitS = -1;
  bool folded = false;
  bool desync = false;
  bool timedOut = false;
  uint32_t startMs = 0;
  uint32_t nacks = 0, sent = 0, received = 0;

  // RunGameNet parses this line with sscanf to compare the peers, so its wording and field order
  // must change in both places together. The tickStarting hook, when set, runs before the line is
  // printed.
  void OnAdvance(uint32_t tick, uint32_t hash) override {
    if (GetPeerRunHooks().tickStarting) GetPeerRunHooks().tickStarting(tick);
    std::printf("tick %u hash 0x%08x\n", tick, hash);
  }
  void OnWaiting(int32_t seat, int32_t seconds) override {
    std::printf("waiting player %d seconds %d\n", seat, seconds);
  }
  void OnDropped(int32_t seat, uint32_t tick) override { std::printf("dropped player %d tick %u\n", seat, tick); }
  // Only records the desync; the game goes on. The flag turns the exit code into 1 once the run is
  // over.
  void OnDesync(uint32_t tick) override {
    desync = true;
    std::printf("desync tick %u\n", tick);
  }
  void OnLeave(int32_t seat, uint32_t tick) override { std::printf("leave player %d tick %u\n", seat, tick); }
};

PeerState g_peer;

// Null when there is no transport or it is not the UDP one, so callers have to test the result.
CNetTransportUdp* Transport() { return dynamic_cast<CNetTransportUdp*>(GetNetTransport()); }

uint32_t RealClock() { return os::TickCountMs(); }

// Finds the local seat by comparing each of the eight seat addresses with the bound address. With
// no match start_player keeps its value, and if several seats have the same address the highest
// seat wins. Settings of another class are left alone.
void AdjustSettings(TZNBasicGameSettings* settings) {
  auto* multi = KindOf<TZNGameMultiSettings>(settings);
  if (!multi) return;
  for (int32_t i = 0; i < 8; ++i)
    if (multi->ipaddresses[i] == g_peer.bindHost) settings->gamedata.start_player = i;
}

// Runs after each frame and answers whether the game goes on. The silent exit is tested before the
// orderly one, so if both are due at the same tick the peer vanishes without a notice.
bool AfterFrame(CZNGame*) {
  // Stdout is usually block buffered when it is a pipe, so without this flush a parent process
  // would get the lines late and in lumps.
  std::fflush(stdout);
  if (CNetTransportUdp* t = Transport()) {
    const uint32_t tick = t->Current().tick;
    // Several frames can pass within one tick; the folded flag keeps the extra value from going in
    // more than once.
    if (g_peer.foldAt >= 0 && !g_peer.folded && tick == static_cast<uint32_t>(g_peer.foldAt)) {
      GetGameHashes().Fold(GameHashes::kExtra, 1);
      g_peer.folded = true;
    }
    // Vanishing: no leave notice, nothing more sent.
    if (g_peer.exitAfter >= 0 && tick >= static_cast<uint32_t>(g_peer.exitAfter)) {
      t->LeaveSilently();
      return false;
    }
    // Leaving in order: the game ends and the transport says goodbye.
    if (g_peer.leaveAfter >= 0 && tick >= static_cast<uint32_t>(g_peer.leaveAfter)) return false;
    // The counters are copied on every frame that goes on, because the summary is printed after
    // the game has ended and reads g_peer instead of the transport. A frame that ends the run
    // above does not update them.
    g_peer.nacks = t->NackCount();
    g_peer.received = t->DatagramsReceived();
    if (t->Socket()) g_peer.sent = t->Socket()->SentCount();
  }
  if (NetGameEndRequested()) {
    // The request is cleared as it is taken, or the next game in this process would end on its
    // first frame.
    SetNetGameEndRequested(false);
    return false;
  }
  // The unsigned difference stays right when the millisecond counter wraps around. A limit of 300
  // ends the run at the first frame more than 300000 ms after startMs.
  if (g_peer.timeLimitS >= 0 && os::TickCountMs() - g_peer.startMs > g_peer.timeLimitS * 1000) {
    g_peer.timedOut = true;
    std::printf("time limit\n");
    return false;
  }
  // Gives up the processor briefly, so that waiting for the other machines does not become a busy
  // loop.
  os::SleepMs(1);
  return true;
}

// Moves *i onto the value, so the caller's loop steps past it on its next round. At the end of the
// arguments it answers false and changes nothing.
bool TakeValue(const ToolArgs& args, size_t* i, std::string* out) {
  if (*i + 1 >= args.size()) return false;
  *out = args[++*i];
  return true;
}

// Accepts a decimal number only if the whole text is used up: "12x" and "" both fail. Text too
// large for strtoll comes back as the largest or smallest long long, which the range check refuses
// for the limits used in this file. *out is written only on success.
bool ToInt(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

int PeerUsage(const std::string& why) {
  std::fprintf(stderr, "game peer: %s\n", why.c_str());
  return 2;
}

}  // namespace

// Takes out the options about the link, the bound address and the end of the run, and passes all
// other words on to RunGameCommand in their order. The hooks must be in place before that call,
// since the game reaches this peer's behaviour through them. Bad arguments and a failed network
// start answer 2.
int RunGamePeer(const ToolArgs& args) {
  ToolArgs run = {"run"};
  LossyLinkConfig lossy;
  std::string bind;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string v;
    int64_t n = 0;
    struct IntOption {
      const char* name;
      int64_t min, max;
    } const ints[] = {{"--loss", 0, 100},       {"--delay", 0, 60000},        {"--jitter", 0, 60000},
                      {"--dup", 0, 100},        {"--loss-seed", 0, 0xFFFFFFFFLL}, {"--exit-after", 0, 10000000}, {"--leave-after", 0, 10000000},
                      {"--fold-at", 0, 10000000}, {"--time-limit", 0, 100000}};
    bool matched = false;
    for (const IntOption& o : ints) {
      if (a != o.name) continue;
      matched = true;
      if (!TakeValue(args, &i, &v) || !ToInt(v, o.min, o.max, &n)) return PeerUsage(a + ": not a number in range");
      if (a == "--loss") lossy.lossPercent = static_cast<int32_t>(n);
      if (a == "--delay") lossy.delayMs = static_cast<int32_t>(n);
      if (a == "--jitter") lossy.jitterMs = static_cast<int32_t>(n);
      if (a == "--dup") lossy.dupPercent = static_cast<int32_t>(n);
      if (a == "--loss-seed") lossy.seed = static_cast<uint32_t>(n);
      if (a == "--exit-after") g_peer.exitAfter = n;
      if (a == "--leave-after") g_peer.leaveAfter = n;
      if (a == "--fold-at") g_peer.foldAt = n;
      if (a == "--time-limit") g_peer.timeLimitS = n;
    }
    if (matched) continue;
    if (a == "--bind") {
      if (!TakeValue(args, &i, &bind)) return PeerUsage("--bind: no address");
      continue;
    }
    run.push_back(a);
  }
  NetSockAddr addr;
  addr.SetFamily(2);
  // NetStringToAddress answers non-zero when the text is not an address. The host taken from it
  // serves twice: as the address to bind and, in AdjustSettings, as the key to the local seat.
  if (bind.empty() || NetStringToAddress(&addr, bind.c_str())) return PeerUsage("--bind A.B.C.D is required");
  CTCPAddr host;
  host.SetSockAddr(addr);
  g_peer.bindHost = host.GetHost();
  // The time limit counts from here, so starting the network and loading the game use up part of
  // it.
  g_peer.startMs = os::TickCountMs();
  SetNetBindAddress(g_peer.bindHost);
  if (const char* err = NetStartup(64)) return PeerUsage(std::string("network: ") + err);
  InstallUdpTransport();
  SetUdpTransportObserver(&g_peer);
  SetUdpTransportLossyLink(lossy);
  PeerRunHooks& hooks = GetPeerRunHooks();
  hooks.active = true;
  hooks.clock = RealClock;
  hooks.adjust = AdjustSettings;
  hooks.afterFrame = AfterFrame;
  const int status = RunGameCommand(run);
  hooks = PeerRunHooks();
  std::printf("transport nacks %u sent %u received %u\n", g_peer.nacks, g_peer.sent, g_peer.received);
  SetUdpTransportObserver(nullptr);
  SetNetTransportFactory(nullptr, nullptr);
  NetPollEvents();
  NetPollEvents();
  NetShutdown();
  SetNetBindAddress(0);
  // A desync or a timeout decides the exit code even when the game itself ended with success.
  if (g_peer.desync || g_peer.timedOut) return 1;
  return status;
}

// The same run as RunGamePeer for settings that already exist as an object, with a fixed limit of
// 300 seconds and no lossy link set up.
int RunMenuNetworkGame(TZNBasicGameSettings* settings, uint32_t ticks, uint32_t bindHost) {
  // Starts from a clean state; a desync or timedOut flag left by an earlier run in this process
  // would otherwise make this one answer 1.
  g_peer = PeerState();
  g_peer.bindHost = bindHost;
  g_peer.startMs = os::TickCountMs();
  g_peer.timeLimitS = 300;
  NetStartup(64);
  InstallUdpTransport();
  SetUdpTransportObserver(&g_peer);
  PeerRunHooks& hooks = GetPeerRunHooks();
  hooks.active = true;
  hooks.clock = RealClock;
  hooks.adjust = AdjustSettings;
  hooks.afterFrame = AfterFrame;
  const int status = RunGameWithSettings(settings, ticks);
  hooks = PeerRunHooks();
  std::printf("transport nacks %u sent %u received %u\n", g_peer.nacks, g_peer.sent, g_peer.received);
  SetUdpTransportObserver(nullptr);
  SetNetTransportFactory(nullptr, nullptr);
  NetPollEvents();
  NetPollEvents();
  NetShutdown();
  SetNetBindAddress(0);
  if (g_peer.desync || g_peer.timedOut) return 1;
  return status;
}

namespace {

struct PeerSpec {
  int32_t seat = -1;
  std::string ip;
  std::vector<std::string> options;
};

// Collects the "player" elements of a settings document that have an "ip"
// and an "id" of 1 to 8, in document order.
class PlayerAddressReader : public CXmlHandler {
 public:
  int32_t OnElementStart(CXmlReader*, XmlElement* element) override {
    if (std::strcmp(element->name, "player") != 0) return 0;
    const char* ip = element->FindAttribute("ip");
    const char* id = element->FindAttribute("id");
    int64_t n = 0;
    // Elements that do not qualify are skipped without an error, so a player without an address
    // gets no peer process. An id of 3 becomes seat 2.
    if (!ip || !*ip || !id || !ToInt(id, 1, 8, &n)) return 0;
    PeerSpec p;
    p.seat = static_cast<int32_t>(n - 1);
    p.ip = ip;
    peers.push_back(p);
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  std::vector<PeerSpec> peers;
};

// The players of the settings file that have an "ip": seat (id - 1) and
// text. Null, or the error of reading or parsing the file (peers empty).
const char* PlayersWithAddresses(const std::string& path, std::vector<PeerSpec>* peers) {
  peers->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be opened";
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  // CBufFile is given the size as an int32_t, so the cast below holds only up to this limit.
  if (text.size() > 0x7FFFFFFF) return "is too large";
  PlayerAddressReader players;
  CXmlReader reader(&players, CMemAllocator::Get());
  CBufFile file(text.data(), static_cast<int32_t>(text.size()));
  if (const char* err = reader.ParseFile(&file, static_cast<uint32_t>(std::max<size_t>(text.size(), 1))))
    return err;
  *peers = std::move(players.peers);
  return nullptr;
}

}  // namespace

// Runs in three stages: it sorts the arguments into common and per-peer ones, starts a process in
// its own folder for each address, then relays their output while collecting a hash per tick, and
// compares the hashes after every peer has ended.
int RunGameNet(const ToolArgs& args) {
  namespace fs = std::filesystem;
  if (args.size() < 2) return PeerUsage("net FOLDER --settings FILE");
  const std::string folder = args[1];
  std::string settings, keep;
  std::vector<std::string> common;
  std::map<int32_t, std::vector<std::string>> perPeer;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--settings") {
      if (!TakeValue(args, &i, &settings)) return PeerUsage("--settings: no file");
    } else if (a == "--keep") {
      if (!TakeValue(args, &i, &keep)) return PeerUsage("--keep: no folder");
    } else if (a == "--peer") {
      std::string k, option;
      int64_t n = 0;
      if (!TakeValue(args, &i, &k) || !ToInt(k, 0, 7, &n) || !TakeValue(args, &i, &option))
        return PeerUsage("--peer K OPTION [VALUE]");
      // The key is the seat, not the position in the settings file: "--peer 2" means the player
      // with id 3.
      auto& list = perPeer[static_cast<int32_t>(n)];
      list.push_back(option);
      // A following word counts as the option's value unless it starts with "--". In "--peer 0
      // --fold-at 50 --loss 5" the 50 goes to seat 0, while "--loss 5" goes to all peers.
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) list.push_back(args[++i]);
    } else {
      common.push_back(a);
    }
  }
  if (settings.empty()) return PeerUsage("--settings FILE is required");
  std::error_code ec;
  const fs::path settingsPath = fs::absolute(settings, ec);
  std::vector<PeerSpec> peers;
  if (const char* err = PlayersWithAddresses(settingsPath.string(), &peers))
    return PeerUsage("--settings " + settings + ": " + err);
  if (peers.size() < 2) return PeerUsage("the settings name fewer than two player addresses");
  // Without --keep a folder of this run's own: two runs started in the same
  // millisecond must not share their peers' copies.
  fs::path base;
  if (keep.empty()) {
    std::string pattern = (fs::temp_directory_path() / "dmtool-net-XXXXXX").string();
    if (!os::MakeTempFolder(&pattern)) return ToolFailWhy("dmtool-net", "no temporary folder could be made");
    base = pattern;
  } else {
    base = fs::absolute(keep);
  }
  fs::create_directories(base, ec);
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  std::vector<std::unique_ptr<os::ChildProcess>> children;
  for (PeerSpec& p : peers) {
    const fs::path dir = base / ("peer" + std::to_string(p.seat));
    // A folder given by --keep may still hold copies from an earlier run. They have to go first,
    // since fs::copy without an overwrite option reports files that already exist as an error.
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "config", ec);
    fs::copy(folder, dir / "game", fs::copy_options::recursive, ec);
    if (ec) {
      std::fprintf(stderr, "game net: cannot copy %s: %s\n", folder.c_str(), ec.message().c_str());
      return 1;
    }
    std::vector<std::string> argv = {self, "game", "peer", (dir / "game").string(), "--bind", p.ip,
                                     "--settings", settingsPath.string()};
    argv.insert(argv.end(), common.begin(), common.end());
    const auto& own = perPeer[p.seat];
    // The peer's own options come after the common ones. RunGamePeer lets the last number win, so
    // a common "--loss 5" with an own "--loss 20" gives 20.
    argv.insert(argv.end(), own.begin(), own.end());
    // Each process its own config folder (the instance lock lives there).
    os::SetEnvVar("XDG_CONFIG_HOME", (dir / "config").c_str());
    // The child takes over the environment as it is at this moment, so the variable has to be set
    // before each start.
    children.emplace_back(os::ChildProcess::Start(argv, true));
    if (!children.back()) {
      std::fprintf(stderr, "game net: cannot start a peer\n");
      return 1;
    }
  }
  os::SetEnvVar("XDG_CONFIG_HOME", nullptr);
  std::vector<std::map<uint32_t, std::string>> hashes(peers.size());
  std::vector<bool> done(peers.size(), false);
  size_t running = peers.size();
  while (running > 0) {
    for (size_t i = 0; i < peers.size(); ++i) {
      if (done[i]) continue;
      std::string line;
      while (children[i]->ReadLine(&line, 5)) {
        std::printf("peer %d: %s\n", peers[i].seat, line.c_str());
        unsigned tick = 0;
        char hash[16] = {};
        // Only tick lines fill both fields; other output is just relayed. The hash "0x" with eight
        // digits takes 10 of the 15 characters that fit.
        if (std::sscanf(line.c_str(), "tick %u hash %15s", &tick, hash) == 2) hashes[i][tick] = hash;
      }
      // The peer may have printed more between the last read and its exit, so the rest is drained
      // before it counts as done. Otherwise its final ticks could be missing from the comparison.
      if (!children[i]->IsRunning()) {
        while (children[i]->ReadLine(&line, 0)) {
          std::printf("peer %d: %s\n", peers[i].seat, line.c_str());
          unsigned tick = 0;
          char hash[16] = {};
          if (std::sscanf(line.c_str(), "tick %u hash %15s", &tick, hash) == 2) hashes[i][tick] = hash;
        }
        done[i] = true;
        --running;
      }
    }
    std::fflush(stdout);
  }
  children.clear();
  if (keep.empty()) fs::remove_all(base, ec);
  // Every tick that two or more peers reached must have one hash.
  std::map<uint32_t, std::vector<std::string>> byTick;
  for (const auto& h : hashes)
    for (const auto& [tick, hash] : h) byTick[tick].push_back(hash);
  uint32_t agreed = 0;
  // The map runs through the ticks in ascending order, so the tick reported is the first one that
  // differs. If two peers reach ticks 100 and 80, those from 81 on have a single hash, cannot
  // differ and do not count, and the result is "agree 80 ticks".
  for (const auto& [tick, list] : byTick) {
    for (const std::string& hash : list) {
      if (hash == list[0]) continue;
      std::printf("differ tick %u\n", tick);
      return 1;
    }
    if (list.size() >= 2) agreed = tick;
  }
  std::printf("agree %u ticks\n", agreed);
  return 0;
}
