// Fuzz entry: arbitrary bytes decoded into a sequence of input events (pointer
// moves, clicks, drags, double clicks, the wheel, keys, typed characters,
// held modifiers, clock steps, and clicks on the n-th visible control) played
// into the bundled front end as `dmtool game menu` plays an event file: the
// main menu on a headless 1024 x 768 desktop whose stepped clock is the
// front end's real-time clock, the messages due delivered after each event.
// Every input starts from a fresh main menu and a fresh profile; an input
// that starts a game, loads one or quits simply ends there.
//
// The front end writes its player options and profiles into the game folder,
// so it runs in a temporary copy of the built folder (packs symlinked, the
// rest copied) with its own Config.ini, whose [NetWork] BroadcastAddress is
// 127.255.255.255 in case a multiplayer window broadcasts. Whatever an input
// added to the copy is removed before the next one.
//
// With DM_FUZZ_TRACE set, the entry prints each menu shown and each control
// that an event clicks by its place in the list (for writing seeds).
//
// The game folder is the one the build assembles (<build>/game, next to the
// folder of this program), or DM_GAME_DIR when set.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "foundation/translation_table.h"
#include "frontend/frontend_install.h"
#include "frontend/menu_frame.h"
#include "frontend/setup_start.h"
#include "game/shell/config_ini.h"
#include "game/shell/display_mode.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/shell_services.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "os/display.h"
#include "text/font.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/control.h"
#include "ui/headless_host.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz menu_events: %s\n", what.c_str());
  std::abort();
}

fs::path GameFolder() {
  if (const char* dir = std::getenv("DM_GAME_DIR")) return dir;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path().parent_path() / "game";
}

// The copy's Config.ini: the folder's own with the broadcast address kept on
// the loopback network.
std::string LoopbackConfig(const fs::path& original) {
  std::ifstream in(original, std::ios::binary);
  std::ostringstream out;
  bool added = false;
  for (std::string line; std::getline(in, line);) {
    std::string key = line.substr(0, line.find('='));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "broadcastaddress") continue;
    out << line << "\n";
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!added && lower.rfind("[network]", 0) == 0) {
      out << "BroadcastAddress=127.255.255.255\n";
      added = true;
    }
  }
  if (!added) out << "[NetWork]\nBroadcastAddress=127.255.255.255\n";
  return out.str();
}

CUIHeadlessHost* g_host = nullptr;
uint32_t HostClock() { return g_host ? g_host->Now() : 0u; }

struct World {
  fs::path copy;
  std::set<std::string> entries;  // top-level names of the pristine copy
  std::string config;
  std::unique_ptr<CUIHeadlessHost> host;

  World() {
    const fs::path folder = fs::absolute(GameFolder());
    if (!fs::exists(folder / "data/znConst.ini"))
      Fail("no game folder at " + folder.string() + " (build dm_game_folder or set DM_GAME_DIR)");
    std::string pattern = (fs::temp_directory_path() / "dm_fuzz_menu_XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("no temporary folder");
    copy = pattern;
    for (const auto& e : fs::directory_iterator(folder)) {
      const fs::path to = copy / e.path().filename();
      if (e.is_regular_file() && e.path().extension() == ".pak") fs::create_symlink(e.path(), to);
      else fs::copy(e.path(), to, fs::copy_options::recursive);
    }
    config = LoopbackConfig(folder / "Config.ini");
    for (const auto& e : fs::directory_iterator(copy)) entries.insert(e.path().filename().string());
    entries.insert("Config.ini");
    Reset();
    // Registry values go to the copy too.
    setenv("XDG_CONFIG_HOME", (copy / ".config").c_str(), 1);
    fs::current_path(copy);

    os::VideoInit(os::VideoBackend::Headless);
    FileMountTableInit(32);
    if (const char* e = MountWin32FileService()) Fail(std::string("file service: ") + e);
    g_constIni = new CHashIni(32, 128, nullptr, false);
    if (const char* e = g_constIni->Load("data/znConst.ini")) Fail(std::string("data/znConst.ini: ") + e);
    CHashIni ini(16, 64, nullptr, false);
    if (const char* e = ini.Load("Config.ini")) Fail(std::string("Config.ini: ") + e);
    const char* map = ini.GetString("system", "SinglepalyerMap");
    g_config.singleplayerMap = map ? std::string(map).substr(0, 255) : std::string();
    MountPacks(&ini);
    InstallFrontEnd();
    // A set-up message is a modal box whose loop waits for its OK, but the
    // events are played from outside that loop: the box would wait for ever
    // (a lobby port held by another program on the machine makes Create
    // show one). The messages are dropped instead.
    SetSetupMessageBox([](const char*) {});
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    CreateGlyphBlendCache();
    ScanLanguages();
    if (!g_languageSettings.languages.empty()) {
      // A table without a recorder: nothing is written to logs/.
      if (!g_gameTranslation) g_gameTranslation = new CTranslationTable();
      FindLanguageFonts(g_languageSettings.languages[0].c_str());
    }
    g_display.screenWidth = 1024, g_display.screenHeight = 768;
    SetRealTimeClock(HostClock);
    host = std::make_unique<CUIHeadlessHost>(1024, 768, 0);
  }

  ~World() {
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(copy, ec);
  }

  // Removes what the last input added (profiles, player options, registry)
  // and puts the copy's Config.ini back.
  void Reset() {
    std::error_code ec;
    std::vector<fs::path> extra;
    for (const auto& e : fs::directory_iterator(copy, ec))
      if (!entries.count(e.path().filename().string())) extra.push_back(e.path());
    for (const fs::path& p : extra) fs::remove_all(p, ec);
    std::ofstream(copy / "Config.ini", std::ios::binary | std::ios::trunc) << config;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// Reads the input a byte at a time; zeros once it has run out.
struct Bytes {
  const uint8_t* p;
  size_t left;
  uint8_t Next() {
    if (!left) return 0;
    --left;
    return *p++;
  }
};

const bool g_trace = std::getenv("DM_FUZZ_TRACE") != nullptr;

bool VisibleChain(CWindow* w) {
  for (; w; w = w->Parent())
    if (!(w->GetStyle() & kUiVisible) && !KindOf<CDesktop>(w)) return false;
  return true;
}

// The visible, enabled controls with an id, in tree order.
void Controls(CWindow* root, std::vector<CWindow*>* out) {
  for (CWindow* c = root->FirstChild(); c; c = c->Next()) {
    if (!VisibleChain(c)) continue;
    if (c->GetId() != 0 && !(c->GetStyle() & kUiDisabled)) out->push_back(c);
    Controls(c, out);
  }
}

// Keys a player presses in menus.
constexpr uint32_t kKeys[] = {
    0x1B, 0x0D, 0x09, 0x08, 0x2E, 0x20, 0x25, 0x26, 0x27, 0x28, 0x21, 0x22, 0x23, 0x24,  // Esc .. Home
    0x70, 0x71, 0x72, 0x73, 0x79, 0x7A, 0x7B,                                            // F1-F4, F10-F12
    0x41, 0x43, 0x56, 0x58, 0x5A, 0x30, 0x31, 0x10, 0x11, 0x12, 0x2D,
};

void ClickAt(CUIHeadlessHost* host, int32_t x, int32_t y) {
  host->Move(x, y);
  host->LDown(x, y);
  host->Flush();
  host->LUp(x, y);
}

// Plays one event; the messages due are delivered by the caller.
void PlayEvent(CUIHeadlessHost* host, Bytes* in) {
  const uint8_t op = in->Next();
  auto point = [&](int32_t* x, int32_t* y) {
    *x = in->Next() * 4;
    *y = in->Next() * 3;
  };
  int32_t x = 0, y = 0;
  switch (op % 11) {
    case 0: point(&x, &y), host->Move(x, y); break;
    case 1: point(&x, &y), ClickAt(host, x, y); break;
    case 2: {
      std::vector<CWindow*> controls;
      Controls(host->Desktop(), &controls);
      const uint8_t n = in->Next();
      if (controls.empty()) break;
      CWindow* c = controls[n % controls.size()];
      if (g_trace) {
        std::printf("click #%d: %d %s of", int(n % controls.size()), int(c->GetId()), c->GetClassName());
        for (CWindow* w : controls) std::printf(" %d", int(w->GetId()));
        std::printf("\n");
      }
      const TShortRect r = c->Rect();  // desktop coordinates
      ClickAt(host, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      break;
    }
    case 3: {
      const uint32_t vk = kKeys[in->Next() % (sizeof kKeys / sizeof kKeys[0])];
      host->KeyDown(vk);
      host->Flush();
      host->KeyUp(vk);
      break;
    }
    case 4: host->Char(static_cast<char16_t>(in->Next())); break;
    case 5: {
      host->Advance(uint32_t(in->Next()) * 20);
      host->Idle();
      break;
    }
    case 6: point(&x, &y), host->Move(x, y), host->LDouble(x, y); break;
    case 7: point(&x, &y), host->Wheel(x, y, static_cast<int8_t>(in->Next()) % 4); break;
    case 8: {
      const uint8_t b = in->Next();
      host->Hold(0x10 + b % 3, b & 0x80);
      break;
    }
    case 9: {
      point(&x, &y);
      host->Move(x, y);
      host->LDown(x, y);
      host->Flush();
      point(&x, &y);
      host->Move(x, y);
      host->Flush();
      host->LUp(x, y);
      break;
    }
    default: {
      // A typed word: a few printable characters in a row.
      const uint8_t n = in->Next() % 12;
      for (uint8_t i = 0; i < n; ++i) host->Char(static_cast<char16_t>(0x20 + in->Next() % 0x5F));
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = TheWorld();
  world.Reset();
  if (g_trace) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = sum * 31 + data[i];
    std::printf("input of %zu bytes, sum %08x\n", size, unsigned(sum));
  }
  if (size > 4096) size = 4096;
  g_shell.requests = ShellRequests();
  if (GetShellHooks().loadProfiles) GetShellHooks().loadProfiles(nullptr, "");
  TZNBasicGameSettings* settings = nullptr;
  {
    // One desktop for every input (making one clears a 1024 x 768 surface,
    // which would cost more than most inputs): each starts with the clock at
    // 0, an empty queue and no key held.
    CUIHeadlessHost& host = *world.host;
    host.Queue()->Clear();
    host.SetTime(0);
    for (uint32_t vk : {0x10u, 0x11u, 0x12u}) host.Hold(vk, false);
    g_host = &host;
    SetFrontEndDesktop(host.Desktop());
    OpenFrontEnd(&settings);
    host.Flush();
    auto decided = [] { return !g_menuFrame || g_menuFrame->GetResult() != kMenuResultRunning; };
    Bytes in{data, size};
    while (in.left && !decided()) {
      PlayEvent(&host, &in);
      host.Flush();
      if (g_trace) {
        CWindow* menu = g_menuFrame ? g_menuFrame->GetCurrentMenu() : nullptr;
        std::printf("menu %s result %d\n", menu ? menu->GetClassName() : "none",
                    g_menuFrame ? int(g_menuFrame->GetResult()) : -1);
      }
      if (g_menuReload && g_menuFrame) {
        g_menuReload = false;
        CloseMenuFrame();
        OpenFrontEnd(&settings);
        host.Flush();
      }
    }
    host.Flush();
    CloseMenuFrame();
    g_menuReload = false;
    for (CWindow* c = host.Desktop()->FirstChild(); c;) {
      CWindow* n = c->Next();
      delete c;
      c = n;
    }
    host.Queue()->Clear();
    SetFrontEndDesktop(nullptr);
    g_host = nullptr;
  }
  delete settings;
  if (GetShellHooks().releaseProfiles) GetShellHooks().releaseProfiles();
  g_shell.requests = ShellRequests();
  return 0;
}
