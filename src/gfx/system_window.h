// A main window: one window of the window system in which a window tree
// (its desktop) is shown.
//
// `CSystemWindow` holds everything that needs no window system: the drawing
// area, the back buffer (a CBitmap into which the desktop paints in
// software), the screen region (the areas of the back buffer that are copied
// to the screen), the event target (normally the desktop), the size limits
// and the scroll ranges. `COSWindow` (os_window.h) implements the rest over
// the os layer.
//
// Every event of the window reaches its event target synchronously, as a
// window message (HeapMessage, sender kind 9 = this main window) with one of
// the codes below. Points in events are drawing-area coordinates, x in the low
// and y in the high 16 bits.
//
// Rectangles are TShortRect, inclusive. The drawing area is in client
// coordinates, the window rectangle in screen coordinates.
//
// Error names: "ALLOCFAIL" (back buffer, its palette, the region list),
// "BADPARAMS" (palette ranges), "BUFFERTOOSMALL" (cut titles), "Unknown error"
// (missing arguments, no menu), "Not implemented yet" (scrolling without an
// os window), "CREATINGWND" (the os window cannot be made).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/message_heap.h"
#include "foundation/object.h"

class CSystem;
class CBitmap;
class CPalette;
class CCursor;
class CDC;
class CSystemWindow;

extern const char ERR_CREATINGWND[];

// Codes of the window messages that a main window sends to its event target.
enum : uint32_t {
  kEvIdle = 0x000,              // once per pump pass
  kEvMouseMove = 0x101,         // param1 point
  kEvLButtonDown = 0x111, kEvLButtonUp = 0x112, kEvLButtonDouble = 0x113,
  kEvRButtonDown = 0x121, kEvRButtonUp = 0x122, kEvRButtonDouble = 0x123,
  kEvMButtonDown = 0x131, kEvMButtonUp = 0x132,
  kEvKeyDown = 0x201,           // param1 vk << 16 | character, param2 modifiers
  kEvKeyUp = 0x202,
  kEvChar = 0x203,              // param1 UTF-16 unit, param2 modifiers (0 from the input method)
  kEvCompositionStart = 0x210,  // param1 address of a one-byte accept flag (starts 0)
  kEvCompositionEnd = 0x211,
  kEvDisplayChanged = 0x300,
  kEvPaint = 0x400,             // param1 left << 16 | top, param2 right << 16 | bottom
  kEvPaletteChanged = 0x500,
  kEvClose = 0x600,             // a zero result refuses the close
  kEvDeactivated = 0x701, kEvActivated = 0x702,
  kEvAppDeactivated = 0x703, kEvAppActivated = 0x704,
  kEvMenuCommand = 0x800,       // param1 command id
  kEvMovedOrResized = 0x900,
  kEvOsWindowDestroyed = 0xA00,
  kEvWindowObjectDestroyed = 0xB00,
  kEvMouseLeft = 0xC00,
  kEvFocusGained = 0xD00, kEvFocusLost = 0xE00,
  kEvMenuEntered = 0xF00,
  kEvScrollH = 0x1000, kEvScroll = 0x1100,  // param1 horizontal, param2 vertical position
  kEvMouseWheel = 0x1200,       // param1 point, param2 signed steps
};
// Modifier bits of key events.
enum : uint32_t { kEvModAlt = 1, kEvModCtrl = 2, kEvModShift = 8 };

// Hit-test callback: (window, point in drawing-area coordinates, 0) -> frame
// code (1 left, 2 right, 4 top, 5 top-left, 6 top-right, 8 bottom,
// 9 bottom-left, 10 bottom-right, 21 caption; others: client area).
typedef int32_t (*HitTestFn)(CSystemWindow* window, TShortPoint point, int32_t reserved);

class CSystemWindow : public CObject {
 public:
  // Links itself at the front of the system object's list (when given).
  explicit CSystemWindow(CSystem* system);
  // Leaves the system object's list when still in it (CSystem::
  // DestroyMainWindow unlinks first), cancels the window's addresses in the
  // queue, sends 0xB00 (the desktop destroys itself on it), deletes the back
  // buffer and the screen region.
  ~CSystemWindow() override;
  CSystemWindow(const CSystemWindow&) = delete;
  CSystemWindow& operator=(const CSystemWindow&) = delete;

  // Once per pump pass: sends the idle tick (0x000) when there is a queue.
  virtual void Idle();
  // Sends an event from this main window to its event target; with `record`
  // it only fills the record. Answers FilterAndDispatch's result, 0 when
  // nothing could be sent.
  virtual int32_t SendEvent(uint32_t code, uintptr_t param1, uintptr_t param2,
                            HeapMessage* record);
  // -1: the current display mode's type; 0: no back buffer; else the CBitmap
  // pixel type of a new back buffer of the drawing area's size.
  virtual const char* SetPixelType(int16_t type);
  virtual const char* Create();
  // Deletes the back buffer and sends 0xA00.
  virtual void Destroy();
  virtual void ScreenToDrawing(TShortPoint* point);
  virtual void DrawingToScreen(TShortPoint* point);
  virtual const char* GetTitle(char* buffer, uint32_t length);
  virtual const char* SetTitle(const char* text);
  // which != 0: the drawing area's size as (0, 0, w - 1, h - 1); which = 0:
  // the window rectangle.
  virtual void GetArea(TShortRect* out, int32_t which);
  virtual const char* SetArea(const TShortRect& rect, int32_t which);
  virtual void PlaceAfter(CSystemWindow* window);
  virtual const char* SetScrollRange(int32_t totalWidth, int32_t totalHeight);
  virtual const char* SetScrollPos(int32_t x, int32_t y);
  // A drawing context on the back buffer (toBackBuffer set and a back buffer
  // exists) or on the window; null when none can be made. The caller hands it
  // back to EndDraw, which deletes it.
  virtual CDC* BeginDraw(bool toBackBuffer);
  // Deletes the context; when it drew into the back buffer, copies the given
  // rectangles (drawing-area coordinates), as far as they lie in the screen
  // region, to the screen.
  virtual void EndDraw(CDC* context, const TShortRect* rects, int32_t count);
  virtual const char* SetScreenRegion(const TShortRect* rects, int32_t count);
  virtual const char* SetPalette(CPalette* palette, int32_t firstTarget, int32_t firstSource,
                                 int32_t count);
  virtual const char* ReadScreenPalette(CPalette* palette);
  // Whether this window is the one under the pointer; the pointer's position
  // in drawing-area coordinates goes to `point`.
  virtual bool IsMouseOver(TShortPoint* point);
  virtual int32_t ShowCursor(int32_t ignored);
  virtual int32_t HideCursor(int32_t ignored);
  virtual CCursor* GetCursor();
  virtual void SetCursor(CCursor* cursor);
  virtual const char* SetProperty(uint32_t id, intptr_t value);
  virtual const char* GetProperty(uint32_t id, intptr_t* value);

  CSystem* GetSystem() const { return m_system; }
  CSystemWindow* GetNext() const { return m_next; }
  void SetNext(CSystemWindow* next) { m_next = next; }
  bool IsFullScreen() const { return m_fullScreen != 0; }
  void SetFullScreenFlag(bool fullScreen) { m_fullScreen = fullScreen ? 1 : 0; }
  // The drawing area in client coordinates (not moved to 0, 0).
  const TShortRect& GetDrawingArea() const { return m_drawingArea; }
  CBitmap* GetBackBuffer() const { return m_backBuffer; }
  TMsgAddress GetEventTarget() const { return m_eventTarget; }
  void SetEventTarget(TMsgAddress target) { m_eventTarget = target; }
  void SetHitTestCallback(HitTestFn fn) { m_hitTest = fn; }
  HitTestFn GetHitTestCallback() const { return m_hitTest; }
  void SetMinDrawingSize(int16_t w, int16_t h) { m_minW = w; m_minH = h; }
  void SetMaxDrawingSize(int16_t w, int16_t h) { m_maxW = w; m_maxH = h; }
  void GetDrawingSizeLimits(int16_t* minW, int16_t* minH, int16_t* maxW, int16_t* maxH) const;
  // The screen region: null without a list (everything is copied); a list
  // of one empty rectangle copies nothing.
  const TShortRect* GetScreenRegion(int16_t* count) const;
  void GetScrollRanges(int16_t* h, int16_t* v) const { *h = m_scrollH; *v = m_scrollV; }

 protected:
  // Stores a new drawing area (client coordinates); when it changed, the back
  // buffer is rebuilt at the new size and 0x900 is sent. Answers
  // SetPixelType's result (null when nothing was rebuilt).
  const char* ApplyDrawingArea(const TShortRect& area);
  // The rectangles of `rects` that the screen region lets through, into
  // `out` (room for 128). Answers the count.
  int32_t ClipToScreenRegion(const TShortRect* rects, int32_t count, TShortRect* out) const;
  void DeleteBackBuffer();

  CSystem* m_system;
  CSystemWindow* m_next = nullptr;
  int32_t m_fullScreen = 1;
  TShortRect m_drawingArea;
  TShortRect m_windowRect;
  CBitmap* m_backBuffer = nullptr;
  TMsgAddress m_eventTarget{1, 0};
  HitTestFn m_hitTest = nullptr;
  int16_t m_minW = 0, m_minH = 0, m_maxW = 32000, m_maxH = 32000;
  TShortRect* m_region = nullptr;
  int16_t m_regionCount = 0;
  int16_t m_scrollH = 0, m_scrollV = 0;
};
