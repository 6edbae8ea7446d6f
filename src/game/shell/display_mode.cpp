/*
 * Chooses and switches screen modes through the os layer and works out where the game draws on the
 * resulting screen. SetVideoMode is the main path: it switches the mode if asked, reads the screen
 * size, fits and centres the game area and resizes the main window. The results are kept in
 * g_display. SaveDesktopDisplayMode should run before a full-screen switch, because the refresh
 * limit is taken from the desktop values it stores.
 */
#include "game/shell/display_mode.h"

#include <cstdio>

#include "foundation/translation_table.h"
#include "game/shell/shell_services.h"
#include "os/display.h"
#include "text/language.h"
#include "gfx/system_window.h"

DisplayState g_display;

namespace {

CSystemWindow* g_mainWindow = nullptr;

}  // namespace

void SetDisplayMainWindow(CSystemWindow* window) { g_mainWindow = window; }

// Answers 0 instead of a negative index, which SetVideoMode would otherwise narrow to 16 bits: -1
// would become kNoDisplayMode.
int32_t FindCurrentDisplayMode() {
  int32_t index = os::CurrentDisplayModeIndex();
  return index < 0 ? 0 : index;
}

void SaveDesktopDisplayMode() {
  os::DisplayMode m;
  if (!os::GetDisplayMode(FindCurrentDisplayMode(), &m)) m = os::CurrentDisplayMode();
  g_display.desktopWidth = m.width;
  g_display.desktopHeight = m.height;
  g_display.desktopRefresh = m.refreshRate;
}

const char* ChangeDisplayResolution(int32_t width, int32_t height, int32_t maxRefresh) {
  if (maxRefresh == 0) maxRefresh = 999;
  int32_t chosen = -1;
  int32_t count = os::DisplayModeCount();
  // Later matches replace earlier ones. With the same size at index 3 (60 Hz) and index 6 (75 Hz),
  // a limit of 60 chooses 3 and no limit chooses 6.
  for (int32_t i = 1; i < count; ++i) {
    os::DisplayMode m;
    if (!os::GetDisplayMode(i, &m)) continue;
    if (m.bitsPerPixel == 16 && m.width == width && m.height == height &&
        m.refreshRate <= maxRefresh)
      chosen = i;
  }
  if (chosen < 0 || !os::SetDisplayMode(chosen)) return ERR_WHATAMESS;
  return nullptr;
}

const char* SwitchDisplayResolution(int32_t width, int32_t height) {
  int64_t pixels = int64_t(width) * height;
  int64_t desktop = int64_t(g_display.desktopWidth) * g_display.desktopHeight;
  int32_t limit = 0;
  // A size with no more pixels than the desktop is held to the desktop's refresh rate: 1280 x 720
  // on a 1920 x 1080 desktop at 60 Hz gets the limit 60. A larger one has no limit, except 640 x
  // 480.
  if (pixels <= desktop)
    limit = g_display.desktopRefresh;
  else if (pixels == 640 * 480)
    limit = 75;
  return ChangeDisplayResolution(width, height, limit);
}

void LargestSupportedMode(int32_t* width, int32_t* height) {
  *width = *height = 0;
  int32_t count = os::DisplayModeCount();
  for (int32_t i = 0; i < count; ++i) {
    os::DisplayMode m;
    if (!os::GetDisplayMode(i, &m) || m.bitsPerPixel != 16) continue;
    if (m.width > kMaxGameAreaWidth || m.height > kMaxGameAreaHeight) continue;
    // Compares by pixel count; of two modes with equal counts the first listed stays.
    if (int64_t(m.width) * m.height > int64_t(*width) * *height) *width = m.width, *height = m.height;
  }
}

namespace {

void ShowVideoModeFailure(int32_t width, int32_t height) {
  char text[512];
  const char* pattern =
      "Cannot show the game at %d x %d with 65536 colors: this screen size is not offered. "
      "Choose one of the screen sizes listed in Options.";
  std::snprintf(text, sizeof(text), pattern, static_cast<int>(width), static_cast<int>(height));
  ShellShowMessageBox("Video Mode Unavailable", text, 0);
}

// The game area's size, cut to the screen and capped to the largest mode
// the view handles (so a large desktop never makes an oversized back buffer).
void FitGameArea(int32_t* width, int32_t* height) {
  // A screen size of 0 is not used for cutting, as it would shrink the area to nothing.
  if (*width > g_display.screenWidth && g_display.screenWidth > 0) *width = g_display.screenWidth;
  if (*height > g_display.screenHeight && g_display.screenHeight > 0)
    *height = g_display.screenHeight;
  // One side over its limit replaces both, so the area takes the shape of a listed mode.
  if (*width > kMaxGameAreaWidth || *height > kMaxGameAreaHeight) {
    int32_t w = 0, h = 0;
    LargestSupportedMode(&w, &h);
    if (w <= 0 || h <= 0) w = 1024, h = 768;
    *width = w;
    *height = h;
  }
  if (*width < 1) *width = 1;
  if (*height < 1) *height = 1;
}

}  // namespace

uint16_t SetVideoMode(bool fullScreen, int32_t width, int32_t height) {
  // Read before the switch, which changes the current mode.
  int32_t before = FindCurrentDisplayMode();
  if (fullScreen && SwitchDisplayResolution(width, height)) {
    ShowVideoModeFailure(width, height);
    return kNoDisplayMode;
  }
  // Must follow the switch, so that the area is fitted to the new screen.
  os::ScreenSize(&g_display.screenWidth, &g_display.screenHeight);
  FitGameArea(&width, &height);
  TRect& a = g_display.gameArea;
  a = TRect{0, 0, width - 1, height - 1};
  g_display.offsetX = (g_display.screenWidth + a.left - a.right - 1) / 2;
  g_display.offsetY = (a.top + g_display.screenHeight - a.bottom - 1) / 2;
  if (g_mainWindow) {
    // Inclusive and shifted by one: a width of 800 gives -1 to 798, which is again 800 columns.
    TShortRect client{-1, -1, static_cast<int16_t>(a.right - a.left - 1),
                      static_cast<int16_t>(a.bottom - a.top - 1)};
    g_mainWindow->SetArea(client, 1);
    if (!g_mainWindow->GetBackBuffer()) g_mainWindow->SetPixelType(3);
  }
  return fullScreen ? static_cast<uint16_t>(before) : kNoDisplayMode;
}
