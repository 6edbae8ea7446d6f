// The display mode and the game area.
//
// The game area is the region of the screen the game draws (inclusive
// rectangle); the main window's drawing area has its size and its back
// buffer is a 16-bit 5-5-5 bitmap of that size. A full-screen switch asks the
// os layer for a listed 16-bit mode; the os layer never changes the real
// desktop resolution but shows the frame scaled to it.
//
// The game area never exceeds the largest listed 16-bit mode within
// kMaxGameAreaWidth x kMaxGameAreaHeight: on a larger desktop the window is
// capped to that mode and its frames are scaled to the screen.
//
// Error names: "WHATAMESS" (no such mode, or the switch was refused).
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CSystemWindow;

constexpr uint16_t kNoDisplayMode = 0xFFFF;
constexpr int32_t kMaxGameAreaWidth = 1920;
constexpr int32_t kMaxGameAreaHeight = 1200;

struct DisplayState {
  TRect gameArea{0, 0, -1, -1};  // inclusive
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  int32_t offsetX = 0;  // centring offsets of the game area on the screen
  int32_t offsetY = 0;
  int32_t desktopWidth = 0, desktopHeight = 0, desktopRefresh = 0;
  uint16_t restoreMode = kNoDisplayMode;
};
extern DisplayState g_display;

// The main window whose drawing area follows the game area (may be null).
void SetDisplayMainWindow(CSystemWindow* window);

// Index of the listed mode equal to the screen's current one; 0 when none.
int32_t FindCurrentDisplayMode();
// Remembers the current mode's size and refresh rate as the desktop's.
void SaveDesktopDisplayMode();
// The last listed 16-bit mode (never index 0) of this size with a refresh
// rate not above the limit (0: any); "WHATAMESS" when none or refused.
const char* ChangeDisplayResolution(int32_t width, int32_t height, int32_t maxRefresh);
const char* SwitchDisplayResolution(int32_t width, int32_t height);
// Switches (full screen) and sets the game area. Answers the mode index that
// was current before a full-screen switch, else kNoDisplayMode (also after a
// failure, which shows "Video Mode Unavailable").
uint16_t SetVideoMode(bool fullScreen, int32_t width, int32_t height);
// The largest listed mode within the game-area limits (both 0 when none).
void LargestSupportedMode(int32_t* width, int32_t* height);
