// dmtool net: network set-up over real sockets on a real clock.
//
// search ADDR: the session search (the lobby's locator) at ADDR, a host or a
// broadcast address; prints per game found
//   game ID "NAME" joined J/MAX humans H free F check ok|bad at A.B.C.D
// list ADDR: the LAN listing update at ADDR; per usable game
//   game "HOST" N/M at A.B.C.D:P
// and its details line "  Exploration: Yes Fog of war: Yes Shared control: Yes
// Shared support: Yes".
// host: hosts a session with a default set-up record and reports it to
// listings, printing what happens ("joined S NAME", "changed S", "left S",
// "S: TEXT") until --for MS passed.
// join ADDR: joins the session at ADDR, sends its record and an optional
// chat line, printing "slot S", "synced", "player S NAME", "S: TEXT",
// "removed", "lost".
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands.h"
#include "game/gameplay/game_setup.h"
#include "net/game_locator.h"
#include "net/game_shell.h"
#include "net/game_spy_list.h"
#include "net/game_spy_reporter.h"
#include "net/host_setup_check.h"
#include "net/net_shell.h"
#include "net/net_timer.h"
#include "os/time.h"

namespace {

// One option set serves all the subcommands, and each reads just the fields it uses. Times are in
// milliseconds. A zero `port` or `listingPort` makes Start leave that setting alone.
struct Options {
  std::string address;
  uint32_t bind = 0;
  int64_t timeout = 2000;
  int64_t forMs = 5000;
  std::string name = "Player";
  std::string password;
  std::string say;
  int64_t slots = 4;
  int64_t port = 0;
  int64_t listingPort = 0;
};

bool ParseHost(const std::string& text, uint32_t* out) {
  NetSockAddr a;
  a.SetFamily(2);
  if (NetStringToAddress(&a, text.c_str())) return false;
  CTCPAddr t;
  t.SetSockAddr(a);
  *out = t.GetHost();
  return true;
}

// The whole text has to be a number within the inclusive range: "12x" fails because `*end` is 'x',
// and an empty text is refused by its own test. A number too large for strtoll is clamped to the
// largest value and so fails the range test. `out` changes on success only.
bool NetLanToInt(const std::string& text, int64_t min, int64_t max, int64_t* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

// Options after the subcommand; `needAddress` takes the first bare word.
int ParseOptions(const ToolArgs& args, bool needAddress, Options* o) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves the loop's own index on to the value, so the loop's `++i` then steps past both words.
    // An option at the very end has no value and becomes a usage error. The word is taken as it
    // is, even when it starts with "--".
    auto value = [&](std::string* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--bind") {
      if (!value(&v) || !ParseHost(v, &o->bind)) return ToolUsageError("--bind A.B.C.D");
    } else if (a == "--timeout") {
      if (!value(&v) || !NetLanToInt(v, 1, 600000, &o->timeout)) return ToolUsageError("--timeout MS");
    } else if (a == "--for") {
      if (!value(&v) || !NetLanToInt(v, 0, 3600000, &o->forMs)) return ToolUsageError("--for MS");
    } else if (a == "--slots") {
      if (!value(&v) || !NetLanToInt(v, 2, 8, &o->slots)) return ToolUsageError("--slots 2-8");
    } else if (a == "--port") {
      // The limit is 65534, not 65535, because Start also uses the port after this one: 7000 sets
      // 7000 and 7001.
      if (!value(&v) || !NetLanToInt(v, 1, 65534, &o->port)) return ToolUsageError("--port N");
    } else if (a == "--listing-port") {
      if (!value(&v) || !NetLanToInt(v, 1, 65535, &o->listingPort)) return ToolUsageError("--listing-port N");
    } else if (a == "--name") {
      if (!value(&o->name)) return ToolUsageError("--name NAME");
    } else if (a == "--password") {
      if (!value(&o->password)) return ToolUsageError("--password TEXT");
    } else if (a == "--say") {
      if (!value(&o->say)) return ToolUsageError("--say TEXT");
    } else if (needAddress && o->address.empty() && a.rfind("--", 0) != 0) {
      // Taken once: with `address` filled, a second bare word falls through to the unknown
      // argument error. So does any bare word for host, which needs no address.
      o->address = a;
    } else {
      return ToolUsageError("unknown argument " + a);
    }
  }
  if (needAddress && o->address.empty()) return ToolUsageError("an address is required");
  return 0;
}

std::string HostText(uint32_t host) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", host >> 24, (host >> 16) & 255, (host >> 8) & 255, host & 255);
  return buf;
}

// Starts the socket layer with the options' addresses and ports.
bool Start(const Options& o) {
  // Addresses and ports are set before NetStartup, so that they are in place when the layer comes
  // up. After a false return the callers leave without NetShutdown; after a true one they have to
  // call it on each way out.
  SetNetBindAddress(o.bind);
  if (o.port) SetGameShellPorts(static_cast<uint16_t>(o.port), static_cast<uint16_t>(o.port + 1));
  if (o.listingPort) SetGameSpyPort(static_cast<uint16_t>(o.listingPort));
  if (const char* err = NetStartup(64)) {
    ToolFail(err, "network");
    return false;
  }
  return true;
}

// Polls the sockets and the timers until `done` or `ms` passed.
template <class F>
void RunFor(int64_t ms, F done) {
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it is
  // 32 ms. `done` is asked before each round, so a condition that already holds returns without
  // polling.
  const uint32_t start = os::TickCountMs();
  while (!done() && static_cast<int64_t>(os::TickCountMs() - start) < ms) {
    NetPollEvents();
    NetRunTimers();
    // Flushed each round, so that a program reading the output through a pipe sees events as they
    // happen.
    std::fflush(stdout);
    os::SleepMs(2);
  }
}

// The callbacks get no context pointer of the caller's, so they leave their results in globals
// that the conditions given to RunFor read. Nothing here sets them back, which suits one command
// per process.
bool g_searchEnded = false;
CNGameShell* g_joined = nullptr;
bool g_joinFailed = false;

// Prints nothing and only records the outcome. For the joined event `value` carries the new
// shell's pointer, which RunJoin takes over.
int32_t OnLocator(CNGameLocator*, int32_t event, intptr_t value, int32_t) {
  if (event == kLocatorEvSearchEnded) g_searchEnded = true;
  if (event == kLocatorEvJoined) g_joined = reinterpret_cast<CNGameShell*>(value);
  if (event == kLocatorEvJoinFailed) g_joinFailed = true;
  return 0;
}

// Set when a joined player is removed or the session is lost; it ends the waits of RunJoin early.
bool g_gone = false;

// Serves both sides of a session: RunHost gives it to the shell it creates, RunSearch and RunJoin
// to their locator. IsHost tells the sides apart where the output differs.
int32_t OnShell(CNGameShell* shell, int32_t event, int32_t index, intptr_t value) {
  switch (event) {
    case kShellEvJoined:
      std::printf("%s %d %s\n", shell->IsHost() ? "joined" : "player", static_cast<int>(value),
                  shell->Record(static_cast<uint16_t>(value)).name);
      break;
    case kShellEvChanged:
      std::printf("changed %d\n", static_cast<int>(value));
      break;
    case kShellEvLeft:
      std::printf("left %d\n", static_cast<int>(value));
      break;
    case kShellEvData: {
      // The length is bounded by DataLength, so a text that arrives without a terminator is not
      // read past its end; one with a terminator is cut there.
      const std::string text(reinterpret_cast<const char*>(value), strnlen(reinterpret_cast<const char*>(value),
                                                                             shell->DataLength()));
      std::printf("%d: %s\n", index, text.c_str());
      break;
    }
    case kShellEvSynced:
      std::printf("synced\n");
      break;
    case kShellEvRemove:
      // On the host this event neither prints nor sets `g_gone`; only a joined player's run ends
      // by it.
      if (!shell->IsHost()) {
        std::printf("removed\n");
        g_gone = true;
      }
      break;
    case kShellEvLost:
      std::printf("lost\n");
      g_gone = true;
      break;
    case kShellEvStart:
      std::printf("start\n");
      break;
    default:
      break;
  }
  return 0;
}

int RunSearch(const Options& o) {
  if (!Start(o)) return 1;
  int result = 0;
  {
    // The inner block destroys the locator before NetShutdown runs below.
    std::unique_ptr<CTCPGameLocator> loc(new CTCPGameLocator(OnLocator, OnShell));
    if (const char* err = loc->StartSearch(o.address.c_str(), static_cast<int32_t>(o.timeout))) {
      result = ToolFail(err, o.address);
    } else {
      // The extra second lets the search report its own end first. With the default timeout of
      // 2000 the wait lasts 3000 ms at most.
      RunFor(o.timeout + 1000, [] { return g_searchEnded; });
      for (uint16_t i = 0; i < loc->GameCount(); ++i) {
        const CNGameLocator::Game& g = loc->GetGame(i);
        TZNGameSetup setup;
        // CheckHostSetup gives a null result for a good record. A game with a bad one is still
        // listed, with humans and free shown as 0, since `setup` can't be relied on then.
        const bool ok = !CheckHostSetup(g.desc.data.data(), g.desc.data.size(), -1, &setup);
        const auto* at = KindOf<CTCPAddr>(g.address);
        std::printf("game %u \"%s\" joined %u/%u humans %u free %u check %s at %s\n", g.desc.id, g.desc.name,
                    g.desc.joined, g.desc.maxPlayers, ok ? setup.humans : 0u, ok ? setup.free : 0u,
                    ok ? "ok" : "bad", at ? HostText(at->GetHost()).c_str() : "?");
      }
    }
  }
  NetShutdown();
  return result;
}

int RunList(const Options& o) {
  uint32_t target = 0;
  // Checked before Start, so a bad address returns with nothing to shut down.
  if (!ParseHost(o.address, &target)) return ToolUsageError("ADDR must be a.b.c.d");
  if (!Start(o)) return 1;
  int result = 0;
  {
    CZNGameSpyList* list = AcquireGameSpyList();
    if (const char* err = list->Refresh(target)) {
      result = ToolFail(err, o.address);
    } else {
      // The wait follows the listing's own update time, so --timeout has no effect on this
      // subcommand.
      RunFor(kGameSpyUpdateMs + 1000, [list] { return !list->IsUpdating(); });
      for (int32_t i = 0; i < list->GetCount(); ++i) {
        TZNGameSpyInfo info;
        CTCPAddr* addr = nullptr;
        // Entries that GetGame refuses are skipped, so fewer games may be printed than GetCount
        // says.
        if (!list->GetGame(i, &info, &addr)) continue;
        // The address from GetGame belongs to the caller; this frees it at the end of each pass,
        // after the lines below have used `addr`.
        std::unique_ptr<CTCPAddr> owned(addr);
        auto yn = [](uint8_t v) { return v ? "Yes" : "No"; };
        std::printf("game \"%s\" %d/%d at %s:%u\n", info.hostname, info.numplayers, info.maxplayers,
                    HostText(addr->GetHost()).c_str(), addr->GetPort());
        std::printf("  Exploration: %s Fog of war: %s Shared control: %s Shared support: %s\n", yn(info.expl),
                    yn(info.fog), yn(info.ctrl), yn(info.supp));
      }
    }
    // Pairs with AcquireGameSpyList on both paths, and comes before the network goes down. `list`
    // must not be used after it.
    ReleaseGameSpyList();
  }
  NetShutdown();
  return result;
}

int RunHost(const Options& o) {
  if (!Start(o)) return 1;
  TZNGameSetup setup;
  SetDefaultGameSetup(&setup, 1, static_cast<uint16_t>(o.slots));
  // The host fills one slot and the rest are free: 4 slots give humans 1 and free 3. The checksum
  // is computed once these counts are in, and the record is turned into bytes last.
  setup.humans = 1;
  setup.free = static_cast<uint8_t>(o.slots - 1);
  setup.check = ComputeSettingsChecksum(setup);
  uint8_t bytes[kGameSetupBytes];
  GameSetupToBytes(setup, bytes);
  const std::string session = o.name + "'s game";
  const char* err = nullptr;
  CNGameShell* shell = CreateTCPGameShell(OnShell, os::TickCountMs(), session.c_str(), o.name.c_str(), 24,
                                          sizeof bytes, bytes, &err, static_cast<uint16_t>(o.slots),
                                          o.password.empty() ? nullptr : o.password.c_str());
  if (!shell) {
    NetShutdown();
    return ToolFail(err, "host");
  }
  // Listing is optional: without a reporter the session is still hosted.
  std::unique_ptr<CZNGameSpyReporter> reporter(StartGameSpyReporting(&err));
  if (reporter) {
    TZNGameSpyInfo info;
    GameSpyInfoFromSetup(setup, session.c_str(), &info);
    reporter->SetInfo(info);
  }
  std::printf("hosting \"%s\" slots %d\n", session.c_str(), static_cast<int>(o.slots));
  // The condition never holds, so the session lasts the full --for time.
  RunFor(o.forMs, [] { return false; });
  // The shell goes first, then the reporter; the polls after them give the layer a chance to
  // handle what is still pending before it shuts down.
  delete shell;
  reporter.reset();
  for (int i = 0; i < 10; ++i) NetPollEvents();
  NetShutdown();
  return 0;
}

int RunJoin(const Options& o) {
  if (!Start(o)) return 1;
  int result = 0;
  {
    std::unique_ptr<CTCPGameLocator> loc(new CTCPGameLocator(OnLocator, OnShell));
    std::unique_ptr<CNGameShell> shell;
    // The timeout is passed negated here, unlike in RunSearch, while the wait below uses it as a
    // positive time.
    if (const char* e = loc->StartSearch(o.address.c_str(), -static_cast<int32_t>(o.timeout))) {
      result = ToolFail(e, o.address);
    } else {
      RunFor(o.timeout + 1000, [] { return g_searchEnded; });
      if (loc->GameCount() == 0) {
        result = ToolFailWhy(o.address, "no game found");
      } else if (const char* e2 = loc->Join(0, 0, o.password.empty() ? nullptr : o.password.c_str())) {
        result = ToolFail(e2, o.address);
      } else {
        // Ends on either outcome. If neither arrives in time, `g_joined` is still null and that
        // counts as a failed join too.
        RunFor(o.timeout, [] { return g_joined || g_joinFailed; });
        if (!g_joined) {
          result = ToolFailWhy(o.address, "join failed");
        } else {
          // From here this function owns the shell; the reset below frees it while the locator and
          // the network are still up.
          shell.reset(g_joined);
          std::printf("slot %u\n", shell->OwnSlot());
          shell->Record(shell->OwnSlot()).SetName(o.name.c_str());
          shell->Send(shell->OwnSlot(), 0xFFFF, false);
          // Running out of time is no error: the chat line is sent and the stay begins even if the
          // sync has not ended.
          RunFor(o.timeout, [&] { return !shell->InInitialSync() || g_gone; });
          if (!o.say.empty()) shell->SendData(o.say.c_str(), -1, 0xFFFF);
          RunFor(o.forMs, [] { return g_gone; });
        }
      }
    }
    shell.reset();
    for (int i = 0; i < 10; ++i) NetPollEvents();
  }
  NetShutdown();
  return result;
}

}  // namespace

int RunNetCommand(const ToolArgs& args) {
  if (args.empty()) return ToolUsageError("search, list, host, join or flood");
  const std::string& sub = args[0];
  // Flood has options of its own, so it branches off before ParseOptions, which would refuse them.
  if (sub == "flood") return RunNetFlood(args);
  Options o;
  const bool needAddress = sub == "search" || sub == "list" || sub == "join";
  if (sub != "search" && sub != "list" && sub != "host" && sub != "join")
    return ToolUsageError("unknown command " + sub);
  if (int bad = ParseOptions(args, needAddress, &o)) return bad;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (sub == "search") return RunSearch(o);
  if (sub == "list") return RunList(o);
  if (sub == "host") return RunHost(o);
  return RunJoin(o);
}
