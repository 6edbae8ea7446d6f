// The main window over the os layer (os::Window: SDL2 or headless).
//
// A COSWindow shows its back buffer in one os window. What the screen shows
// is kept in a 16-bit 5-5-5 screen image of the drawing area's size: drawing
// on the window (COSWindowDC, os_window_dc.h) writes into the image, and
// ending the drawing presents the changed rectangles through os::Window,
// which converts them to the window's format and scales them with the aspect
// kept. The back buffer may have any CBitmap pixel type; it is converted to
// 5-5-5 on the way.
//
// The window style decides the os window's look: 0x80000000 (pop-up) without
// a caption (0x00C00000) gives a window without frame, a caption a framed
// window, 0x00040000 (sizing frame) a resizable one; extended style 0x8 keeps
// it on top. Full-screen windows use desktop full screen at the drawing
// area's size, scaled.
//
// What the window system here cannot do answers as CSystemWindow does:
// hardware palettes (SetPalette, ReadScreenPalette), native menus and scroll
// bars (menu properties answer "Unknown error"; scroll ranges are kept but no
// bar is drawn), z-order among the program's windows (PlaceAfter raises the
// window only for null), icons from executable resources (ignored).
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/system_window.h"

namespace os {
class Window;
class Cursor;
struct Event;
}  // namespace os

// COSWindow properties (SetProperty / GetProperty ids).
enum : uint32_t {
  kWinPropStyle = 0x10001,
  kWinPropMenu = 0x10002,
  kWinPropClassName = 0x20001,
  kWinPropLoadMenu = 0x20002,
  kWinPropExStyle = 0x20003,
  kWinPropHandle = 0x20004,
  kWinPropParent = 0x20005,
  kWinPropMenuText = 0x20007,
  kWinPropMenuCheck = 0x20008,
  kWinPropMenuEnable = 0x20009,
  kWinPropLargeIcon = 0x20018,
  kWinPropInvalidate = 0x20019,  // value: TShortRect* in client coordinates, or 0 for all
  kWinPropSmallIcon = 0x2001A,
  kWinPropComposition = 0x2001B, // value: CompositionWindow*
  kWinPropCancelComposition = 0x2001C,
};

// Window style bits that the os window follows.
enum : uint32_t {
  kWinStylePopup = 0x80000000u,
  kWinStyleCaption = 0x00C00000u,
  kWinStyleSizeFrame = 0x00040000u,
  kWinStyleAlwaysActive = 0x1u,
  kWinExStyleTopmost = 0x8u,
};

// Record of property 0x2001B: where the input method shows its composition.
struct CompositionWindow {
  const TShortRect* area;        // null: unchanged
  const TShortPoint* position;   // null: unchanged
};

class COSWindow : public CSystemWindow {
  DM_DECLARE_CLASS(COSWindow, CSystemWindow)

 public:
  // The drawing area and the window rectangle start as the whole screen.
  explicit COSWindow(CSystem* system);
  ~COSWindow() override;

  void Idle() override;
  const char* Create() override;
  void Destroy() override;
  // Screen coordinates include the os window's client position.
  void ScreenToDrawing(TShortPoint* point) override;
  void DrawingToScreen(TShortPoint* point) override;
  const char* GetTitle(char* buffer, uint32_t length) override;
  const char* SetTitle(const char* text) override;
  const char* SetArea(const TShortRect& rect, int32_t which) override;
  void PlaceAfter(CSystemWindow* window) override;
  const char* SetScrollRange(int32_t totalWidth, int32_t totalHeight) override;
  const char* SetScrollPos(int32_t x, int32_t y) override;
  CDC* BeginDraw(bool toBackBuffer) override;
  void EndDraw(CDC* context, const TShortRect* rects, int32_t count) override;
  int32_t ShowCursor(int32_t ignored) override;
  int32_t HideCursor(int32_t ignored) override;
  CCursor* GetCursor() override { return m_cursor; }
  void SetCursor(CCursor* cursor) override;
  const char* SetProperty(uint32_t id, intptr_t value) override;
  const char* GetProperty(uint32_t id, intptr_t* value) override;

  // The os window, null before Create and after Destroy.
  os::Window* GetOsWindow() const { return m_osWindow; }
  // Turns one os event for this window into window messages (the window
  // procedure). Called by COSSystem::Pump.
  void HandleOsEvent(const os::Event& ev);
  // Mouse state: 0 outside or undetermined, 1 inside, 2 captured.
  int16_t GetMouseState() const { return m_mouseState; }
  void SetMouseState(int16_t state) { m_mouseState = state; }
  // Repaints the window from the back buffer (the paint message): sends 0x400
  // with the drawing area's size and copies the screen region of the back
  // buffer.
  void PaintFromBackBuffer();
  // The 5-5-5 screen image (drawing-area size) that the window shows.
  uint16_t* ScreenImage(int32_t* width, int32_t* height);
  // Presents rectangles of the screen image (drawing-area coordinates) to the
  // os window.
  void PresentScreenImage(const TShortRect* rects, int32_t count);
  // The os cursor made for the current cursor (null: the arrow).
  os::Cursor* GetOsCursor() const { return m_osCursor; }
  uint32_t GetStyle() const { return m_style; }
  // An input-method composition runs (and was accepted).
  bool IsComposing() const { return m_composing; }
  // Switches between desktop full screen and a window on the desktop (the
  // key Alt+Enter does it too; that key press never reaches the game). The
  // drawing area and the back buffer keep their size: only the picture's
  // scale changes, and it is shown again whole.
  void ToggleFullScreen();

 private:
  void HandleMouse(const os::Event& ev);
  void HandleKey(const os::Event& ev);
  void HandleText(const os::Event& ev);
  void HandleResize();
  void SendPoint(uint32_t code, int32_t x, int32_t y, uintptr_t param2);
  void ResizeScreenImage();
  void ApplyOsCursor();
  void DetachOsWindow();

  os::Window* m_osWindow = nullptr;
  uintptr_t m_parent = 0;
  CCursor* m_cursor = nullptr;
  os::Cursor* m_osCursor = nullptr;
  bool m_osCursorOwned = false;
  char m_title[128] = {};
  char m_className[128] = "OSWndClass";
  uint32_t m_exStyle = 0;
  uint32_t m_style = kWinStylePopup;
  int16_t m_mouseState = 0;
  bool m_composing = false;
  bool m_paintPending = false;
  bool m_eatEnterUp = false;  // the Enter of Alt+Enter is let go
  std::vector<uint16_t> m_screen;  // 5-5-5 screen image
  int32_t m_screenW = 0, m_screenH = 0;
};
