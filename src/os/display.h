// The screen backend and the display modes.
//
// Two backends serve windows, input, cursors and the clipboard: SDL2 (real
// windows on the user's display) and headless (everything in memory: windows
// are frame buffers, input is injected with InjectEvent, the clipboard is a
// string). The backend is chosen once, on first use: headless when the
// environment has DM_HEADLESS=1, SDL2 otherwise. VideoInit chooses
// explicitly (tests use it to run the same code on a virtual X server).
// Headless is always chosen, never a fallback: when SDL cannot open a real
// display (SDL's own "offscreen" and "dummy" drivers count only when named in
// SDL_VIDEODRIVER), the services run in memory but no window can be created,
// and VideoUnavailableReason says why.
//
// Display modes: the game asks for a display resolution, but the desktop's
// resolution is never changed. A mode switch only records the mode the game
// believes the screen to have (ScreenSize answers it); full-screen windows
// then show their frame scaled to the desktop with the aspect kept, and
// windowed ones are simply sized. Every mode is reported with 16 bits per
// pixel, the depth of the game's back buffer.
#pragma once

#include <cstdint>
#include <string>

namespace os {

enum class VideoBackend : uint8_t { Auto, Sdl, Headless };

// Starts the backend (idempotent while one is running: answers whether the
// running one satisfies `wanted`). Sdl fails when SDL cannot open a display;
// Auto fails then too, unless DM_HEADLESS=1 chose headless (see above).
// Main thread only.
bool VideoInit(VideoBackend wanted = VideoBackend::Auto);
// Empty when windows can be created; otherwise why not (no display, or the
// display named could not be opened), for the user. Starts the backend with
// Auto when none runs.
std::string VideoUnavailableReason();
// True when headless runs were chosen (DM_HEADLESS=1, or VideoInit with
// Headless), false with a display or when none could be opened. Does not
// start a backend.
bool HeadlessChosen();
// Ends the backend and resets the emulated display mode, the clipboard and
// the injected events. Every os::Window and os::Cursor must be deleted first.
// The next use chooses a backend again.
void VideoShutdown();
// Starts the backend with Auto when none runs; true for headless.
bool IsHeadless();

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;  // always 16
  int32_t refreshRate = 0;   // Hz, 0 when unknown
};

// Modes are indexed from 0 in the order the display lists them (headless: a
// fixed list from 640 x 480 to 1920 x 1080; its desktop is 1024 x 768).
int32_t DisplayModeCount();
bool GetDisplayMode(int32_t index, DisplayMode* out);
// The mode the game believes the screen has: the desktop's at start, the one
// set by SetDisplayMode after a switch.
DisplayMode CurrentDisplayMode();
// Index of the listed mode equal to CurrentDisplayMode (size, depth and
// refresh rate), or -1.
int32_t CurrentDisplayModeIndex();
// Records the listed mode as the screen's and queues one DisplayChanged
// event; false for an index outside the list (nothing changes).
bool SetDisplayMode(int32_t index);
// Size of the screen as the game sees it (the current mode).
void ScreenSize(int32_t* width, int32_t* height);
// Size of the real desktop in pixels.
void DesktopSize(int32_t* width, int32_t* height);

// While blocked, the system's screen saver and monitor power-off stay away.
void SetScreenSaverBlocked(bool blocked);

// The simple system beep (SDL has none: nothing happens in either backend).
void Beep();

}  // namespace os
