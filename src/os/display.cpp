// The screen backend: choosing SDL2 or headless, and the display modes.
//
// Design: every screen service of the os layer (windows, events, cursors,
// clipboard) asks video::Ensure() for the running backend and branches on it;
// the headless branch keeps everything in video::State, so that a test sees
// the frames, the cursor and the clipboard exactly as the game set them and
// drives the game with injected events. The SDL branch translates the same
// calls to SDL2. Display modes are emulated on both: the game's mode switch
// changes what ScreenSize reports and how full-screen windows are scaled,
// never the desktop's real resolution.
#include "os/display.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "os/env.h"
#include "os/video_internal.h"

namespace os {

namespace video {

State& Get() {
  static State state;
  return state;
}

namespace {

// Starts SDL's video; on failure `why` says what went wrong.
bool StartSdl(std::string* why) {
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Window surfaces are the display system's own shared-memory images: the
  // frames are converted straight into them and only what changed is sent.
  // (Otherwise SDL may put an OpenGL texture behind every surface, which on
  // a software OpenGL redraws the whole window for every update.)
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The screen saver stays allowed until the game blocks it.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    *why = SDL_GetError();
    return false;
  }
  if (SDL_GetNumVideoDisplays() < 1) {
    *why = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  // Without a display SDL falls back to drivers that show nothing; only a
  // user who names one of them in SDL_VIDEODRIVER gets it.
  const char* driver = SDL_GetCurrentVideoDriver();
  std::string named = GetEnv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      named != driver) {
    *why = std::string("SDL found only its '") + driver + "' driver, which shows nothing";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_StartTextInput();
  return true;
}

}  // namespace

Backend Ensure() {
  State& s = Get();
  if (s.backend == Backend::None) VideoInit(VideoBackend::Auto);
  return s.backend;
}

}  // namespace video

bool VideoInit(VideoBackend wanted) {
  using video::Backend;
  video::State& s = video::Get();
  if (s.backend != Backend::None) {
    if (wanted == VideoBackend::Auto) return s.unavailable.empty();
    return (wanted == VideoBackend::Sdl) == (s.backend == Backend::Sdl);
  }
  bool headless = wanted == VideoBackend::Headless ||
                  (wanted == VideoBackend::Auto && GetEnv("DM_HEADLESS") == "1");
  std::string why;
  // A busy X server (or one whose last client just left) may refuse a
  // connection for a moment: with a display named, a few tries.
  const bool named = !GetEnv("DISPLAY").empty() || !GetEnv("WAYLAND_DISPLAY").empty();
  for (int32_t attempt = 0; !headless && attempt < (named ? 4 : 1); ++attempt) {
    if (attempt > 0) SDL_Delay(150);
    if (video::StartSdl(&why)) {
      s.backend = Backend::Sdl;
      return true;
    }
  }
  if (wanted == VideoBackend::Sdl) return false;
  s.backend = Backend::Headless;
  if (headless) return true;
  // A display was wanted: the program is told, never silently run headless.
  std::string display = GetEnv("DISPLAY"), wayland = GetEnv("WAYLAND_DISPLAY");
  if (display.empty() && wayland.empty()) {
    s.unavailable = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  } else {
    s.unavailable = "cannot open the display " + (display.empty() ? wayland : display);
  }
  if (!why.empty()) s.unavailable += " (" + why + ")";
  s.unavailable += "; set DM_HEADLESS=1 to run without a window";
  return false;
}

std::string VideoUnavailableReason() {
  video::Ensure();
  return video::Get().unavailable;
}

bool HeadlessChosen() {
  const video::State& s = video::Get();
  if (s.backend != video::Backend::None) return s.backend == video::Backend::Headless && s.unavailable.empty();
  return GetEnv("DM_HEADLESS") == "1";
}

void VideoShutdown() {
  video::State& s = video::Get();
  if (s.backend == video::Backend::None) return;
  video::ReleaseBackendCursors();
  video::ClearTranslatedEvents();
  if (s.backend == video::Backend::Sdl) {
    SDL_EnableScreenSaver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL_Quit also ends SDL's helpers (its D-Bus connection) once nothing
    // else of SDL runs.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  video::ForgetEmulatedModes();
  s = video::State();
}

bool IsHeadless() { return video::Headless(); }

namespace {

// The headless "display": a few common sizes; the desktop is 1024 x 768.
const DisplayMode kHeadlessModes[] = {
    {640, 480, 16, 60},   {800, 600, 16, 60},   {1024, 768, 16, 60},
    {1280, 720, 16, 60},  {1280, 1024, 16, 60}, {1920, 1080, 16, 60},
};
constexpr int32_t kHeadlessDesktop = 2;

DisplayMode FromSdl(const SDL_DisplayMode& m) {
  return DisplayMode{m.w, m.h, 16, m.refresh_rate};
}

DisplayMode DesktopMode() {
  if (video::Headless()) return kHeadlessModes[kHeadlessDesktop];
  SDL_DisplayMode m;
  if (SDL_GetDesktopDisplayMode(0, &m) != 0) return DisplayMode{1024, 768, 16, 0};
  return FromSdl(m);
}

bool SameMode(const DisplayMode& a, const DisplayMode& b) {
  return a.width == b.width && a.height == b.height && a.bitsPerPixel == b.bitsPerPixel &&
         a.refreshRate == b.refreshRate;
}

// The SDL backend's list, built once per backend start (the desktop does not
// change its resolution under us: nothing here ever switches it).
std::vector<DisplayMode>& SdlModes() {
  static std::vector<DisplayMode> modes;
  return modes;
}

const std::vector<DisplayMode>& EnsureSdlModes() {
  std::vector<DisplayMode>& modes = SdlModes();
  if (!modes.empty()) return modes;
  std::vector<DisplayMode> real;
  int32_t n = SDL_GetNumDisplayModes(0);
  for (int32_t i = 0; i < n; ++i) {
    SDL_DisplayMode m;
    if (SDL_GetDisplayMode(0, i, &m) == 0) real.push_back(FromSdl(m));
  }
  modes = video::EmulatedModes(DesktopMode(), real);
  return modes;
}

}  // namespace

namespace video {

std::vector<DisplayMode> EmulatedModes(const DisplayMode& desktop,
                                       const std::vector<DisplayMode>& real) {
  // Sizes every player may pick whatever the monitor reports; a mode is only
  // a back-buffer size here, so each of them always works.
  static const struct {
    int32_t w, h;
  } kCommon[] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},
                 {1280, 800},  {1280, 960},  {1280, 1024}, {1366, 768},  {1440, 900},
                 {1600, 900},  {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}};
  DisplayMode d = desktop;
  d.bitsPerPixel = 16;
  if (d.width < 1 || d.height < 1) d.width = 1024, d.height = 768;
  std::vector<DisplayMode> sizes;
  auto add = [&](int32_t w, int32_t h) {
    if (w < 1 || h < 1) return;
    for (const DisplayMode& m : sizes)
      if (m.width == w && m.height == h) return;
    sizes.push_back(DisplayMode{w, h, 16, d.refreshRate});
  };
  for (const auto& c : kCommon) add(c.w, c.h);
  add(d.width, d.height);
  for (const DisplayMode& m : real) add(m.width, m.height);
  std::sort(sizes.begin(), sizes.end(), [](const DisplayMode& a, const DisplayMode& b) {
    int64_t pa = int64_t{a.width} * a.height, pb = int64_t{b.width} * b.height;
    return pa != pb ? pa < pb : a.width < b.width;
  });
  // Index 0 is the desktop's own mode, as a system lists the current one
  // first; the game never picks index 0, and every size follows again.
  std::vector<DisplayMode> out;
  out.reserve(sizes.size() + 1);
  out.push_back(d);
  out.insert(out.end(), sizes.begin(), sizes.end());
  return out;
}

void ForgetEmulatedModes() { SdlModes().clear(); }

}  // namespace video

int32_t DisplayModeCount() {
  if (video::Headless()) return int32_t(sizeof kHeadlessModes / sizeof kHeadlessModes[0]);
  return int32_t(EnsureSdlModes().size());
}

bool GetDisplayMode(int32_t index, DisplayMode* out) {
  if (!out || index < 0 || index >= DisplayModeCount()) return false;
  if (video::Headless()) {
    *out = kHeadlessModes[index];
    return true;
  }
  *out = EnsureSdlModes()[size_t(index)];
  return true;
}

DisplayMode CurrentDisplayMode() {
  DisplayMode m;
  int32_t index = video::Get().modeIndex;
  if (video::Ensure() != video::Backend::None && index >= 0 && GetDisplayMode(index, &m)) return m;
  return DesktopMode();
}

int32_t CurrentDisplayModeIndex() {
  DisplayMode current = CurrentDisplayMode();
  int32_t n = DisplayModeCount();
  for (int32_t i = 0; i < n; ++i) {
    DisplayMode m;
    if (GetDisplayMode(i, &m) && SameMode(m, current)) return i;
  }
  return -1;
}

bool SetDisplayMode(int32_t index) {
  DisplayMode m;
  if (!GetDisplayMode(index, &m)) return false;
  video::Get().modeIndex = index;
  Event ev;
  ev.type = EventType::DisplayChanged;
  InjectEvent(ev);
  return true;
}

void ScreenSize(int32_t* width, int32_t* height) {
  DisplayMode m = CurrentDisplayMode();
  if (width) *width = m.width;
  if (height) *height = m.height;
}

void DesktopSize(int32_t* width, int32_t* height) {
  DisplayMode m = DesktopMode();
  if (width) *width = m.width;
  if (height) *height = m.height;
}

void SetScreenSaverBlocked(bool blocked) {
  video::State& s = video::Get();
  if (s.screenSaverBlocked == blocked) return;
  s.screenSaverBlocked = blocked;
  if (video::Headless()) return;
  if (blocked) {
    SDL_DisableScreenSaver();
  } else {
    SDL_EnableScreenSaver();
  }
}

void Beep() {}

}  // namespace os
