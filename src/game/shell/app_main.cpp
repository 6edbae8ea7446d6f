#include "game/shell/app_main.h"
#include "game/shell/game_multiplayer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/call_context.h"
#include "storage/compressed_file.h"
#include "foundation/crash_report.h"
#include "foundation/file_service.h"
#include "storage/mount_lines.h"
#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "foundation/resource_cache.h"
#include "foundation/mem_str.h"
#include "foundation/profiler.h"
#include "foundation/os_file_service.h"
#include "foundation/translation_table.h"
#include "game/movement/path.h"
#include "game/shell/config_ini.h"
#include "game/shell/display_mode.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/launch_options.h"
#include "game/shell/save_game.h"
#include "game/shell/shell_services.h"
#include "game/shell/startup_failure.h"
#include "os/env.h"
#include "os/display.h"
#include "os/events.h"
#include "os/instance_lock.h"
#include "os/message_box.h"
#include "os/program.h"
#include "os/quit_signal.h"
#include "os/time.h"
#include "os/window.h"
#include "persist/class_registry.h"
#include "gfx/cursor_manager.h"
#include "gfx/desktop.h"
#include "game/view/game_wnd.h"
#include "ui/dialog.h"
#include "text/font.h"
#include "text/language.h"
#include "gfx/message_queue.h"
#include "gfx/os_window.h"
#include "sprites/rle_pack.h"
#include "sound/sound_device.h"
#include "sound/sound_manager.h"
#include "text/wide_font.h"
#include "gfx/system.h"

const char kProductTitle[] = "Dunmarrow - ember tide";
const char kInstallKey[] = "SOFTWARE\\Stonequay Works\\Dunmarrow - ember tide";

namespace {

struct App {
  os::InstanceLock* lock = nullptr;
  CMessageQueue* queue = nullptr;
  CSystem* system = nullptr;
  CSystemWindow* mainWindow = nullptr;
  CDesktop* desktop = nullptr;
  std::optional<CursorManager> cursors;
  LaunchOptions* options = nullptr;
  std::string runTag;
  std::string defaultPlayerName = "noname";
};
App g_app;

void Step(const char* text) { ShellStartupLine(std::string("Start-up: ") + text); }

void Missing(const char* what) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("Start-up: %s is not registered; going on without it", what);
}

void ShutdownStep(const char* text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("Shutdown: %s", text);
}

// The program's base name: the path after its last '/', cut at its last '.'.
std::string ProgramBaseName() {
  std::string path = os::ProgramPath();
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base.empty() ? std::string("dunmarrow") : base;
}

bool CreateMainWindow() {
  g_app.queue = new CMessageQueue(1024, 10);
  g_app.system = CreateWin32System(g_app.queue);
  if (!g_app.system) return false;
  g_app.system->SetProperty(kSysPropBlockScreenSaver, 1);
  g_app.mainWindow = g_app.system->CreateMainWindow();
  if (!g_app.mainWindow) return false;
  g_app.mainWindow->SetTitle(ProgramBaseName().c_str());
  g_app.mainWindow->SetProperty(kWinPropStyle, static_cast<intptr_t>(0x80080000u));
  g_app.mainWindow->SetFullScreenFlag(true);
  SetDisplayMainWindow(g_app.mainWindow);
  return true;
}

// Headless runs may ask for a close request after a number of passes
// (DM_CLOSE_AFTER_FRAMES), as a user closing the window would send it and
// confirming at once the question a game asks.
int64_t g_closeAfterPasses = -1;
bool g_scriptedClose = false;

void InjectCloseWhenDue() {
  if (g_closeAfterPasses < 0 || g_closeAfterPasses-- != 0) return;
  g_scriptedClose = true;
  auto* w = KindOf<COSWindow>(g_app.mainWindow);
  if (!w || !w->GetOsWindow()) return;
  os::Event ev;
  ev.type = os::EventType::Close;
  ev.window = w->GetOsWindow()->Id();
  os::InjectEvent(ev);
}

// Headless runs may also press and release Print Screen after a number of
// passes (DM_PRINT_SCREEN_AFTER_FRAMES), for the screenshot test.
int64_t g_printScreenAfterPasses = -1;

void InjectPrintScreenWhenDue() {
  if (g_printScreenAfterPasses < 0 || g_printScreenAfterPasses-- != 0) return;
  auto* w = KindOf<COSWindow>(g_app.mainWindow);
  if (!w || !w->GetOsWindow()) return;
  for (os::EventType type : {os::EventType::KeyDown, os::EventType::KeyUp}) {
    os::Event ev;
    ev.type = type;
    ev.window = w->GetOsWindow()->Id();
    ev.vk = 0x2C;
    os::InjectEvent(ev);
  }
}

// Headless test runs may play a file of input (DM_INPUT_SCRIPT), one event a
// line: "PASS move|down|up X Y [BUTTON]" (window coordinates, button 1 left,
// 3 right) or "PASS keydown|keyup VK" (a virtual-key number, decimal or 0x
// hex), injected at that pass; and may step the game's real-time
// clock by a fixed number of ms each pass (DM_STEP_CLOCK_MS), so that a run
// of N passes covers a known game time whatever the machine's speed.
struct ScriptedInput {
  int64_t pass;
  os::EventType type;
  int32_t x, y;
  uint8_t button;
  uint16_t vk;
};
std::vector<ScriptedInput> g_inputScript;
size_t g_inputNext = 0;
int64_t g_passes = 0;
uint32_t g_stepMs = 0;
uint32_t g_steppedClock = 0;
uint32_t SteppedClock() { return g_steppedClock; }

void LoadInputScript(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    std::fprintf(stderr, "DM_INPUT_SCRIPT %s: cannot be read\n", path.c_str());
    return;
  }
  char line[128], kind[16];
  long long pass;
  int x, y, button;
  while (std::fgets(line, sizeof(line), f)) {
    if (std::sscanf(line, "%lld %15s", &pass, kind) < 2) continue;
    const std::string k = kind;
    if (k == "keydown" || k == "keyup") {
      // A key line carries one number, the key's virtual-key code (16 bits).
      char code[16];
      char* end = nullptr;
      unsigned long vk = 0;
      if (std::sscanf(line, "%*s %*15s %15s", code) == 1) {
        const bool hex = code[0] == '0' && (code[1] == 'x' || code[1] == 'X');
        vk = std::strtoul(hex ? code + 2 : code, &end, hex ? 16 : 10);
      }
      if (!end || *end != '\0' || vk == 0 || vk > 0xFFFF) {
        std::fprintf(stderr, "DM_INPUT_SCRIPT: bad key in \"%.*s\" skipped\n",
                     static_cast<int>(std::strcspn(line, "\r\n")), line);
        continue;
      }
      const os::EventType type = k == "keydown" ? os::EventType::KeyDown : os::EventType::KeyUp;
      g_inputScript.push_back(ScriptedInput{pass, type, 0, 0, 0, static_cast<uint16_t>(vk)});
      continue;
    }
    button = 1;
    const int n = std::sscanf(line, "%lld %15s %d %d %d", &pass, kind, &x, &y, &button);
    if (n < 4) continue;
    const os::EventType type = k == "down" ? os::EventType::MouseDown
                               : k == "up" ? os::EventType::MouseUp
                                           : os::EventType::MouseMove;
    if (k != "down" && k != "up" && k != "move") {
      std::fprintf(stderr, "DM_INPUT_SCRIPT: unknown event \"%s\" skipped\n", kind);
      continue;
    }
    g_inputScript.push_back(ScriptedInput{pass, type, x, y, static_cast<uint8_t>(button), 0});
  }
  std::fclose(f);
}

void InjectScriptedInputWhenDue() {
  const int64_t pass = g_passes++;
  g_steppedClock += g_stepMs;
  auto* w = KindOf<COSWindow>(g_app.mainWindow);
  if (!w || !w->GetOsWindow()) return;
  for (; g_inputNext < g_inputScript.size() && g_inputScript[g_inputNext].pass <= pass; ++g_inputNext) {
    const ScriptedInput& in = g_inputScript[g_inputNext];
    os::Event ev;
    ev.type = in.type;
    ev.window = w->GetOsWindow()->Id();
    if (in.type == os::EventType::KeyDown || in.type == os::EventType::KeyUp) {
      ev.vk = in.vk;
      os::InjectEvent(ev);
      continue;
    }
    ev.x = in.x;
    ev.y = in.y;
    if (in.type != os::EventType::MouseMove) ev.button = in.button;
    if (in.type == os::EventType::MouseDown) ev.clicks = 1;
    os::InjectEvent(ev);
  }
}

bool PumpMessages() {
  // Passes that a script counts come once a frame until the script is done.
  SetPassIdleSleep(g_closeAfterPasses < 0 && g_printScreenAfterPasses < 0 &&
                   g_inputNext >= g_inputScript.size());
  WaitBeforePass();
  InjectCloseWhenDue();
  InjectPrintScreenWhenDue();
  InjectScriptedInputWhenDue();
  if (os::InstanceLock::TakeRaiseRequest()) {
    if (auto* w = KindOf<COSWindow>(g_app.mainWindow))
      if (w->GetOsWindow()) w->GetOsWindow()->Raise();
  }
  bool more = g_app.system->Pump() != 0;
  // Ended sounds are released and ambient loops restarted here, on the main thread.
  SoundDevicePump();
  return more;
}

void StartRunTag() {
  os::LocalTime now = os::Now();
  char text[16];
  std::snprintf(text, sizeof(text), "%02d-%02d-%02d", now.hour, now.minute, now.second);
  AppendRunTag(text);
}

}  // namespace

CSystem* GetAppSystem() { return g_app.system; }
void SetAppSystem(CSystem* system) { g_app.system = system; }
CDesktop* GetAppDesktop() { return g_app.desktop; }

bool TakeScriptedCloseRequest() {
  const bool scripted = g_scriptedClose;
  g_scriptedClose = false;
  return scripted;
}

namespace {

CWindow* FrontMostShown(CWindow* parent) {
  for (CWindow* w = parent->FirstChild(); w; w = w->Next())
    if (w->GetStyle() & kWsVisible) return w;
  return nullptr;
}

}  // namespace

int32_t ShellFocusFilter(HeapMessage* msg, int32_t* result) {
  (void)result;
  CDesktop* desktop = g_app.desktop;
  if (msg->id != kMsgFocusWindowDestroyed || !desktop || !CDesktop::IsLive(desktop) ||
      msg->target.kind != kMsgAddrWindow ||
      msg->target.ptr != reinterpret_cast<uintptr_t>(static_cast<CWindow*>(desktop)))
    return 1;
  // Someone took the focus since, or a modal window decides where keys go.
  // (The desktop itself holding the focus counts as no window having it.)
  CWindow* focus = desktop->GetFocus();
  if ((focus && focus != desktop) || desktop->GetModalWindow()) return 1;
  CWindow* next = nullptr;
  CZNBasicGame* game = GetGame();
  if (game && game->GetMapWindow() && game->GetMapWindow()->Desktop() == desktop) {
    next = game->GetMapWindow();
  } else {
    // In the menus the front-most dialog shown gets the keyboard: the
    // front-most window of the desktop, and within it the front-most dialog
    // it shows (the menu inside the menus' frame).
    next = FrontMostShown(desktop);
    while (CWindow* inner = next ? FrontMostShown(next) : nullptr) {
      if (!KindOf<CUIDialog>(inner)) break;
      next = inner;
    }
  }
  if (next) desktop->SetFocus(next);
  return 1;
}
void SetAppDesktop(CDesktop* desktop) { g_app.desktop = desktop; }
CSystemWindow* GetAppMainWindow() { return g_app.mainWindow; }

void AppendRunTag(const char* text) {
  if (!g_app.runTag.empty()) g_app.runTag += "-";
  g_app.runTag += text;
}

const std::string& GetRunTag() { return g_app.runTag; }

namespace {
bool EndsWithNoCase(const std::string& name, const char* tail) {
  const size_t n = std::strlen(tail);
  return name.size() >= n && StrICompare(name.c_str() + name.size() - n, tail) == 0;
}
}  // namespace

void DeleteOldLogs() {
  FileFindData record;
  std::vector<std::string> doomed;
  if (!FileFindFirst(&record, "logs")) {
    do {
      if (record.attributes & (FILE_ATTR_DIRECTORY | FILE_ATTR_READONLY)) continue;
      std::string name = record.name ? record.name : "";
      if (EndsWithNoCase(name, ".log.xml") || EndsWithNoCase(name, ".log")) continue;
      doomed.push_back("logs/" + name);
    } while (!FileFindNext(&record));
    FileFindClose(&record);
  }
  for (const std::string& path : doomed) FileDelete(path.c_str());
}

namespace {
struct FrameTimeTrigger {
  bool started = false;
  uint32_t previous = 0;
  int32_t streak = 0;
};
FrameTimeTrigger g_frameTrigger;
}  // namespace

void ResetFrameTimeProfileTrigger() { g_frameTrigger = FrameTimeTrigger(); }

void FrameTimeProfileStep(uint32_t now) {
  if (!g_config.profileSmart) return;
  FrameTimeTrigger& t = g_frameTrigger;
  if (!t.started) {
    t.started = true;
    t.previous = now;
  }
  int64_t frame = static_cast<int64_t>(now - t.previous);
  t.previous = now;
  if (!g_profiler) return;
  if (!g_profiler->IsRunning()) {
    if (frame > g_config.frameTimeTriggerOn) g_profiler->Start();
  } else if (frame >= g_config.frameTimeTriggerOff) {
    t.streak = 0;
  } else if (++t.streak >= g_config.frameTimeTriggerOffStreak) {
    g_profiler->Stop();
    t.streak = 0;
  }
}

void FrameTimeProfileTrigger() { FrameTimeProfileStep(os::TickCountMs()); }

void FixDefaultPlayerName(std::string* name) {
  if (*name != "noname" && *name != "Noname") return;
  if (g_gameTranslation) *name = g_gameTranslation->Translate("noname");
}

void RegisterInstallInfo() {
  char version[16];
  std::snprintf(version, sizeof(version), "%u", static_cast<unsigned>(kBuildNumber));
  os::WriteRegistryValue(kInstallKey, "InstallPath", os::ProgramPath().c_str());
  os::WriteRegistryValue(kInstallKey, "Version", version);
}

namespace {

// The player's chosen resolution (the front end's options, read first);
// false when none is chosen or no front end is registered.
bool ChosenResolution(int32_t* width, int32_t* height) {
  const ShellHooks& hooks = GetShellHooks();
  if (hooks.loadOptions) hooks.loadOptions();
  return hooks.getConfiguredResolution && hooks.getConfiguredResolution(width, height) && *width > 0 &&
         *height > 0;
}

void InitDisplay() {
  SaveDesktopDisplayMode();
  g_display.restoreMode = static_cast<uint16_t>(FindCurrentDisplayMode());
  int32_t w = 0, h = 0;
  if (ChosenResolution(&w, &h) &&
      (w != g_display.screenWidth || h != g_display.screenHeight))
    SetVideoMode(!g_config.splash, w, h);
}

// False when the platform window cannot be made (fatal: the message says why).
bool InitWindow() {
  g_app.desktop = new CDesktop(g_app.mainWindow);
  if (const char* err = g_app.mainWindow->Create()) {
    std::string why = os::VideoUnavailableReason();
    std::string text = std::string("Cannot create the main window: ") + err;
    if (!why.empty()) text += "\n" + why;
    ShellShowMessageBox("Fatal Error", text.c_str(), 0);
    return false;
  }
  g_app.desktop->Invalidate(nullptr, true);
  g_app.desktop->Repaint();
  PumpMessages();
  Step("window created, first frame presented");
  if (!os::GetEnv("DM_STARTUP_MARKER").empty()) {
    std::printf("dunmarrow: first frame\n");
    std::fflush(stdout);
  }
  return true;
}

// The default font stays loaded from start-up to shutdown, so that the
// texts drawn with it never wait for the file; a font that cannot be loaded
// is a real problem of the game folder and is logged as one.
constexpr const char kDefaultFont[] = "fonts/DejaVuSansBold16.apf";
CObject* g_defaultFont = nullptr;

void HoldDefaultFont() {
  if (g_defaultFont || !g_resourceLocator) return;
  if (const char* err = g_resourceLocator->Load(RES_TYPE_WIDE_FONT, kDefaultFont, &g_defaultFont, -1)) {
    g_defaultFont = nullptr;
    ShellStartupLine(std::string("Start-up problem: ") + kDefaultFont + ": " + err);
    return;
  }
  Step("default font loaded");
}

void ReleaseDefaultFont() {
  if (g_defaultFont && g_resourceLocator) g_resourceLocator->Unload(RES_TYPE_WIDE_FONT, &g_defaultFont);
  g_defaultFont = nullptr;
}

void InitLanguage() {
  CHashIni ini(16, 128, nullptr, false);
  char language[128] = "english";
  if (!ini.Load("znSettings.ini")) ini.GetStringCopy("Language", "Default", language, 128);
  ScanLanguages();
  if (!FindLanguageFonts(language)) {
    StrCopy(language, "english");
    FindLanguageFonts(language);
  }
  std::string target = std::string("local/") + language + "/";
  if (const char* err = MountTranslated("CurrentLang/", target.c_str()))
    GetLog()->Error("Cannot mount CurrentLang/ on %s: %s", target.c_str(), err);
  Step("language selected");
}

void AppMainInitGameData() {
  RegisterGameClasses();
  const ShellHooks& hooks = GetShellHooks();
  if (hooks.initGameData) {
    if (const char* err = hooks.initGameData()) GetLog()->Error("Game data: %s", err);
  } else {
    Missing("game data (script classes, item types, command registry)");
  }
  Step("game data initialised");
}

// Undoes what InitGameSubsystems did before the window failed.
void ShutdownBeforeWindow(const char* configPath) {
  delete g_app.desktop;
  g_app.desktop = nullptr;
  delete g_constIni;
  g_constIni = nullptr;
  if (g_display.restoreMode != kNoDisplayMode) os::SetDisplayMode(g_display.restoreMode);
  UnmountConfigPacks(configPath);
  ShutdownStep("subsystems shut down");
}

void ReadGameConstants() {
  static const char kPath[] = "data/znConst.ini";
  delete g_constIni;
  g_constIni = new CHashIni(32, 128, nullptr, false);
  // A file that is no ini file is still read as far as the loader goes (the
  // game runs on), but the log says so.
  const char* shape = CheckIniFile(kPath);
  const char* err = g_constIni->Load(kPath);
  if (err) {
    GetLog()->Error("Can't open game Config file: %s", kPath);
    ShellStartupLine(std::string("Start-up problem: ") + kPath + ": " + err +
                     "; every game constant reads as missing");
  } else if (shape) {
    ShellStartupLine(std::string("Start-up problem: ") + kPath + ": " + shape +
                     " (not an ini file: empty, cut off or damaged)");
  }
  Step("game constants read");
}

// False when start-up cannot go on (the window); what was started is undone.
bool InitGameSubsystems() {
  ReadGameConstants();
  InitDisplay();
  if (!InitWindow()) {
    ShutdownBeforeWindow("Config.ini");
    return false;
  }
  g_app.cursors.emplace(g_app.system, g_app.mainWindow);
  g_cursorManager = &*g_app.cursors;
  if (const char* err = g_app.cursors->Load("data/cursors.xml"))
    GetLog()->Error("Cursors: data/cursors.xml: %s", err);
  Step("cursors loaded");
  const ShellHooks& hooks = GetShellHooks();
  new CZNSoundManager();  // reads [SoundConfig]; with Sound=0 it stays silent
  Step("sound manager started");
  if (hooks.startSound) hooks.startSound();
  if (hooks.applySoundOptions) hooks.applySoundOptions();
  InitLanguage();
  RegisterPlatformResourceLoaders();
  CreateResourceLocator();
  CreateGlyphBlendCache();
  // The sprite blitters (the converted-sprite pack "rle.mmp" is optional).
  OpenRLEPack();
  Step("resource cache and glyph blending ready");
  HoldDefaultFont();
  AppMainInitGameData();
  return true;
}

void ShutdownGameSubsystems(const char* configPath) {
  const ShellHooks& hooks = GetShellHooks();
  if (hooks.doneGameData) hooks.doneGameData();
  DestroyClassRegistry();
  delete g_constIni;
  g_constIni = nullptr;
  ReleaseDefaultFont();
  DestroyGlyphBlendCache();
  DestroyResourceLocator();
  if (hooks.stopSound) hooks.stopSound();
  delete g_soundManager;
  g_app.cursors.reset();
  delete g_app.desktop;
  g_app.desktop = nullptr;
  ReleaseLanguageFolders();
  if (g_display.restoreMode != kNoDisplayMode) os::SetDisplayMode(g_display.restoreMode);
  UnmountConfigPacks(configPath);
  ShutdownStep("subsystems shut down");
}

void StartFileLayer() {
  FileMountTableInit(32);
  MountWin32FileService();
  InstallCompressedFileHook();
  WatchMissingFiles();
}

// The crash report goes to "logs/<run tag>/zn.log"; with [system]
// NoException the fault then takes its default action.
void CrashHeader(void*) {
  CrashReportPrintf("%s\r\nRun: %s\r\n", kProductTitle, g_app.runTag.c_str());
}

void InstallCrashReport(bool passOn) {
  static std::string path;
  path = "logs/" + g_app.runTag + "/zn.log";
  CrashHandlerSettings settings;
  settings.reportPath = path.c_str();
  settings.passOn = passOn;
  if (!InstallCrashHandler(settings)) GetLog()->Error("Cannot install the crash handler");
  SetCrashHeaderWriter(CrashHeader, nullptr);
}

// The system object with its main window, and the message queue.
void DestroyMainWindow() {
  SetDisplayMainWindow(nullptr);
  if (g_app.system) g_app.system->ShowCursor();
  delete g_app.system;  // destroys the main window
  g_app.system = nullptr;
  g_app.mainWindow = nullptr;
  delete g_app.queue;
  g_app.queue = nullptr;
}

// The common tail of every run that got past the file layer.
void ShutdownTail() {
  ShutdownStep("done");
  RemoveCrashHandler();
  delete GetCallTrace();
  DeleteLog();
  RemoveCompressedFileHook();
  UnmountWin32FileService();
  FileMountTableFree();
  FileHooksReset();
  DestroyMainWindow();
}

// A full-screen mode of width x height for the splash and the game after
// it: the display mode when the screen offers it (the first listed mode is
// never chosen), else a game area of that size on the present mode. Display
// modes are emulated, so a screen without the mode (a virtual X display,
// the headless one, a desktop whose mode is listed first) shows the same
// picture, and no video-mode failure box stops the start. False when
// neither can be set.
bool SetSplashVideoMode(int32_t width, int32_t height) {
  const int32_t count = os::DisplayModeCount();
  for (int32_t i = 1; i < count; ++i) {
    os::DisplayMode m;
    if (os::GetDisplayMode(i, &m) && m.bitsPerPixel == 16 && m.width == width && m.height == height)
      return SetVideoMode(true, width, height) != kNoDisplayMode;
  }
  // Back on the desktop's mode (the splash may have left another), then the
  // game area.
  if (g_display.restoreMode != kNoDisplayMode) os::SetDisplayMode(g_display.restoreMode);
  SetVideoMode(false, width, height);
  return true;
}

void StartProfilesAndSplash() {
  const ShellHooks& hooks = GetShellHooks();
  if (hooks.startUpdateCheck) hooks.startUpdateCheck(); else Missing("update check");
  g_app.defaultPlayerName = g_config.defaultPlayerName;
  FixDefaultPlayerName(&g_app.defaultPlayerName);
  RegisterInstallInfo();
  Step("installation recorded");
  if (hooks.loadProfiles) hooks.loadProfiles(g_app.options, g_app.defaultPlayerName.c_str());
  else Missing("player profiles");
  if (g_config.splash && !g_shell.editor && g_app.options->mode != kLaunchNetwork) {
    SetSplashVideoMode(640, 480);
    // The splash runs its own loop over the message pump.
    SetMessagePump(PumpMessages);
    const char* script = FileExists("CurrentLang/splash.ini") ? "CurrentLang/splash.ini" : "data/splash.ini";
    if (hooks.runSplash) hooks.runSplash(script, "start"); else Missing("splash");
    int32_t w = 0, h = 0;
    if (!ChosenResolution(&w, &h)) w = 1024, h = 768;
    if (!SetSplashVideoMode(w, h) && (w != 1024 || h != 768)) SetSplashVideoMode(1024, 768);
  }
}

void ShutdownAfterLoop() {
  ShutdownStep("loop over games ended");
  const ShellHooks& hooks = GetShellHooks();
  delete g_app.options;
  g_app.options = nullptr;
  if (hooks.releaseProfiles) hooks.releaseProfiles();
  if (g_config.splash && hooks.runSplash) hooks.runSplash("data/splash.ini", "end");
  SetMessagePump(nullptr);
  if (hooks.stopUpdateCheck) hooks.stopUpdateCheck();
  ShutdownGameSubsystems("Config.ini");
}

// Steps from the launch options to the end of the loop over games.
int32_t RunConfigured(const char* commandLine) {
  g_app.options = ParseCommandLine(commandLine);
  g_shell.editor = g_app.options->mode == kLaunchEditor;
  Step("launch options read");
  if (ReadConfigIni("Config.ini")) {
    delete g_app.options;
    g_app.options = nullptr;
    return 1;
  }
  FlushStartupLines();
  InstallCrashReport(g_config.noException != 0);
  Step("Config.ini read, packs mounted");
  std::string closeAfter = os::GetEnv("DM_CLOSE_AFTER_FRAMES");
  if (!closeAfter.empty()) g_closeAfterPasses = std::strtoll(closeAfter.c_str(), nullptr, 10);
  std::string printAfter = os::GetEnv("DM_PRINT_SCREEN_AFTER_FRAMES");
  if (!printAfter.empty()) g_printScreenAfterPasses = std::strtoll(printAfter.c_str(), nullptr, 10);
  std::string inputScript = os::GetEnv("DM_INPUT_SCRIPT");
  if (!inputScript.empty()) LoadInputScript(inputScript);
  std::string stepMs = os::GetEnv("DM_STEP_CLOCK_MS");
  if (!stepMs.empty()) {
    g_stepMs = static_cast<uint32_t>(std::strtoul(stepMs.c_str(), nullptr, 10));
    SetRealTimeClock(SteppedClock);
    SetPassWaiting(false);
  }
  InstallGameShellHooks();
  g_app.queue->AddFilter(ShellCloseFilter, 0);
  g_app.queue->AddFilter(ShellFocusFilter, 0);
  if (!InitGameSubsystems()) {
    delete g_app.options;
    g_app.options = nullptr;
    return 1;
  }
  StartProfilesAndSplash();
  Step("loop over games starts");
  SetMessagePump(PumpMessages);
  RunGamesLoop(g_app.options, g_config.mainMenu);
  ShutdownAfterLoop();
  return GameCouldNotStart() ? 1 : 0;
}

}  // namespace

int32_t AppMain(const char* commandLine) {
  // Before SDL starts: SIGTERM and SIGINT end the program in order.
  os::InstallQuitSignals();
  os::InstanceLock::Result held = os::InstanceLock::Acquire(kProductTitle, &g_app.lock);
  if (held == os::InstanceLock::Result::HeldElsewhere) {
    // A start that did not happen is a failure to whoever started it. A
    // player who double-clicked has no terminal: the box tells them, and
    // once they close it the running program comes to the front (asked
    // before, it could come up over the box).
    const std::string text = std::string(kProductTitle) + " is already running";
    std::fprintf(stderr, "%s\n", text.c_str());
    os::ShowMessageBox(kProductTitle, text.c_str(), os::MessageBoxKind::Information);
    os::InstanceLock::AskHolderToRaise(kProductTitle);
    return 1;
  }
  int32_t status = 0;
  if (!CreateMainWindow()) {
    std::fprintf(stderr, "Cannot create the system object\n");
    status = 1;
  } else if (std::string why = os::VideoUnavailableReason(); !why.empty()) {
    // Never a silent run without a window: headless is chosen with
    // DM_HEADLESS=1.
    std::fprintf(stderr, "%s: cannot open the window: %s\n", ProgramBaseName().c_str(), why.c_str());
    DestroyMainWindow();
    status = 1;
  } else {
    Step(held == os::InstanceLock::Result::Acquired ? "single instance held"
                                                    : "single-instance lock unavailable");
    StartFileLayer();
    Step("file layer mounted");
    DeleteOldLogs();
    GetLog();
    new CCallTrace(65536);
    StartRunTag();
    InstallCrashReport(false);
    Step("logs started");
    NetShellStartup();
    if (IsMemoryMapCommandLine(commandLine)) {
      RunRLEConversion();
      Step("images converted into rle.mmp");
    } else {
      status = RunConfigured(commandLine);
    }
    // Gates closed in the last frame are deleted by the two polls.
    NetShellPoll();
    NetShellPoll();
    NetShellShutdown();
    if (const int sig = os::QuitSignal()) {
      // Asked to end from outside: the run did not finish on its own.
      ShutdownStep((std::string("ended by ") + os::QuitSignalName(sig)).c_str());
      status = 1;
    }
    ShutdownTail();
  }
  delete g_app.lock;
  g_app.lock = nullptr;
  return status;
}
