// A window of the operating system that shows 16-bit frames.
//
// Coordinates: a window has a client area with a position on the screen and a
// size. The size is the window's logical size: the size set by Create or
// SetClientRect, the game's screen size. The real size may differ: a
// full-screen window covers the desktop ("desktop full screen"), and the user
// may resize a window on the desktop. Either way the logical size stays: the
// frames are scaled to the real size with the aspect kept (black bars
// around), and mouse positions are scaled back, so that the code above always
// sees a screen of the logical size. Points in events are logical client
// coordinates.
//
// Frames are 16-bit 5-5-5 (bit 15 ignored), rows of `pitchBytes` bytes, top row
// first. Present converts the whole frame, or only some rectangles of it, into
// the window's own pixel format, scaling with the aspect kept, and shows it.
// The window keeps what it shows; CaptureFrame hands it to a test (headless:
// the memory frame; SDL: the window surface read back) and SaveFrameBmp writes
// it as a 24-bit BMP file.
//
// Main thread only. Windows are created after the backend has started
// (display.h; Create starts it with Auto when needed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

class Cursor;

// A position that lets the system place the window.
constexpr int32_t kAnyPosition = -1;

struct WindowDesc {
  const char* title = "";  // UTF-8
  int32_t x = kAnyPosition;
  int32_t y = kAnyPosition;
  int32_t width = 640;
  int32_t height = 480;
  bool fullScreen = false;
  bool bordered = true;     // caption and frame
  bool resizable = false;
  bool alwaysOnTop = false;
  bool hidden = false;      // created hidden; Show makes it visible
};

// Rectangles are inclusive (right and bottom are the last pixel), in frame
// pixels.
struct FrameRect {
  int32_t left, top, right, bottom;
};

// A frame as shown: 32-bit 0x00RRGGBB pixels, width * height of them.
struct Frame {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class Window {
 public:
  // Null when the window cannot be created (also when no display could be
  // opened and headless was not chosen: VideoUnavailableReason says why).
  static Window* Create(const WindowDesc& desc);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Non-zero number that events carry to name the window.
  uint32_t Id() const { return m_id; }
  // The window with that id, or null.
  static Window* FromId(uint32_t id);

  void SetTitle(const char* utf8);
  void Show();
  void Hide();
  bool IsVisible() const;
  // Brings the window to the front and gives it the keyboard focus.
  void Raise();
  bool HasKeyboardFocus() const;

  // Client area: screen position and logical size (see above).
  void GetClientRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const;
  // Sets the logical size and, on the desktop, the position (kAnyPosition
  // keeps the current one). Sizes below 1 become 1.
  void SetClientRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetFullScreen(bool fullScreen);
  bool IsFullScreen() const;
  void SetAlwaysOnTop(bool onTop);

  // Shows a 5-5-5 frame. With count 0 (or null rects) the whole frame is
  // converted; otherwise only the given rectangles, clipped to the frame
  // (the whole frame anyway when the real size or the frame size changed
  // since the last present). SDL: converted in one pass into the window
  // surface, and only what changed is sent to the display. A
  // frame whose size differs from the logical size is scaled to it. Nothing
  // happens for a null frame or a non-positive size.
  void Present(const uint16_t* pixels, int32_t pitchBytes, int32_t width, int32_t height,
               const FrameRect* rects, int32_t count);
  // The pixels the window shows now, at its real size; false when nothing can
  // be read.
  bool CaptureFrame(Frame* out) const;
  // CaptureFrame written as a bottom-up 24-bit BMP file; false on failure.
  bool SaveFrameBmp(const char* path) const;

  // Where the input method draws its candidate window (logical client
  // coordinates, right and bottom exclusive).
  void SetTextInputArea(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // Ends the running input-method composition without a result.
  void CancelComposition();

  // Maps a point between logical client coordinates and real window pixels
  // (they differ only in full screen).
  void LogicalToReal(int32_t* x, int32_t* y) const;
  void RealToLogical(int32_t* x, int32_t* y) const;

  struct Impl;
  Impl* GetImpl() const { return m_impl; }

 private:
  Window(uint32_t id, Impl* impl) : m_id(id), m_impl(impl) {}
  uint32_t m_id;
  Impl* m_impl;
};

}  // namespace os
