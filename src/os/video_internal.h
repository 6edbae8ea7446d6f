// Internal to the os layer: the state shared by the screen backend's files
// (display, windows, events, cursors, clipboard) and the frame conversion.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "os/display.h"
#include "os/events.h"
#include "os/window.h"

namespace os {
class Cursor;
}

namespace os::video {

enum class Backend : uint8_t { None, Sdl, Headless };

struct State {
  Backend backend = Backend::None;
  // Why no display could be opened when one was wanted (Auto without
  // DM_HEADLESS=1); empty otherwise. The backend then runs headless for the
  // in-memory services, but no window can be created.
  std::string unavailable;
  std::deque<Event> injected;
  bool keys[256] = {};
  uint32_t mouseWindow = 0;  // window under the pointer
  int32_t mouseX = 0, mouseY = 0;  // logical client coordinates
  uint32_t captureWindow = 0;
  uint32_t focusWindow = 0;
  int32_t modeIndex = -1;  // emulated display mode; -1: the desktop's
  std::string clipboard;   // headless clipboard
  Cursor* cursor = nullptr;
  int32_t cursorCount = 0;
  std::vector<Window*> windows;
  uint32_t nextId = 1;
  bool screenSaverBlocked = false;
  bool composing = false;  // SDL: an input-method composition runs
};

State& Get();
// The running backend, started with Auto when none runs.
Backend Ensure();
inline bool Headless() { return Ensure() == Backend::Headless; }

// The display modes offered on a real display: index 0 is the desktop's own
// mode, then common sizes, the desktop's size and the sizes the system
// reports (`real`), each once, smallest first; all 16-bit at the desktop's
// refresh rate. Mode switches are emulated, so every listed mode works.
std::vector<DisplayMode> EmulatedModes(const DisplayMode& desktop,
                                       const std::vector<DisplayMode>& real);
// Drops the SDL backend's cached list (the backend ends).
void ForgetEmulatedModes();

// Window registry (window.cpp).
void RegisterWindow(Window* window);
void UnregisterWindow(Window* window);
// The os window of an SDL window id, or null.
Window* FindBySdlId(uint32_t sdlId);
// SDL told that the window's real size changed: answers true (and the new
// logical size) when the logical size changed too.
bool OnRealResize(Window* window, int32_t realW, int32_t realH, int32_t* logicalW,
                  int32_t* logicalH);
// SDL told that the window moved (real client position).
void OnMoved(Window* window, int32_t x, int32_t y);
// SDL asked for the surface to be shown again.
void RefreshSurface(Window* window);

// Updates the tracked key, mouse and focus state from an event taken.
void TrackEvent(const Event& ev);
// Drops the events translated from the system but not yet taken.
void ClearTranslatedEvents();
// Cursor backend hooks (cursor.cpp): release every backend cursor before the
// backend ends.
void ReleaseBackendCursors();

// Frame conversion: the scaled placement of a frame in a target.
struct Placement {
  int32_t frameW, frameH;    // source frame
  int32_t targetW, targetH;  // real target
  int32_t offX, offY;        // top-left of the scaled picture in the target
  int32_t scaledW, scaledH;  // size of the scaled picture
};
// Fits the frame into the target with the aspect kept, centred.
Placement Fit(int32_t frameW, int32_t frameH, int32_t targetW, int32_t targetH);
// Converts frame rectangle `r` (inclusive, already clipped to the frame) into
// the 0x00RRGGBB target (pitch in pixels), scaled by the placement. Writes the
// touched target rectangle (inclusive; empty when nothing) to `touched`.
void ConvertRect(const uint16_t* src, int32_t srcPitchBytes, const Placement& p,
                 const FrameRect& r, uint32_t* dst, int32_t dstPitchPixels, FrameRect* touched);
// Fills the target outside the scaled picture with black.
void FillBars(const Placement& p, uint32_t* dst, int32_t dstPitchPixels);
// A 5-5-5 value as 0x00RRGGBB (channels widened by repeating their top bits).
uint32_t Rgb555ToXrgb(uint16_t v);

// Writes 0x00RRGGBB pixels as a bottom-up 24-bit BMP file.
bool WriteBmp24(const char* path, const uint32_t* pixels, int32_t width, int32_t height);

}  // namespace os::video
