// CDesktop: the root of a window tree and its bridge to one main window.
//
// The desktop receives every event of its main window (CSystemWindow,
// system_window.h) as a window message, routes mouse input to the window
// under the pointer (or to the capture window) and keyboard input to the
// focus window, keeps the hover, capture, focus and modal windows, collects
// dirty rectangles (at most 50, merged) and repaints them into the main
// window's back buffer, and tells the main window which screen areas to copy
// (the screen region).
//
// Coordinates: desktop coordinate = drawing-area coordinate + origin (the
// scroll position). Points arriving in mouse events are moved by the origin.
//
// Ownership: the desktop is allocated with `new`; it destroys itself when its
// main window announces its own destruction (event 0xB00). It owns its
// children like every window.
//
// Notifications to windows:
//   OnMouseNotify: kMouseEnter, kMouseLeave, kMouseCaptureLost and the mouse
//     event codes 0x101..0x132 (point in desktop coordinates).
//   OnNotify: the keyboard codes 0x201, 0x202, 0x203, 0x211 with value1 = the
//     high and value2 = the low 16 bits of the event's param1; 0x210 (input
//     method composition starts) with value1 = 0 and value2 = the whole
//     pointer to the one-byte accept flag (so (value1 << 16) | value2 is the
//     pointer for every code); kNotifyFocusGained / kNotifyFocusLost with
//     value1 = 0 when SetFocus caused the change and 1 when the main window
//     gained or lost the keyboard focus.
// Main thread only.
#pragma once

#include <cstdint>

#include "gfx/window.h"

class CSystem;
class CSystemWindow;

// Mouse notification codes besides the event codes.
enum : uint32_t {
  kMouseEnter = 1,
  kMouseLeave = 2,
  kMouseCaptureLost = 3,
};

// Focus notification codes.
enum : uint32_t {
  kNotifyFocusGained = 0x204,
  kNotifyFocusLost = 0x205,
};

// Window messages of the desktop itself.
enum : uint32_t {
  kMsgFocusWindowDestroyed = 0x2897122,  // posted to the desktop (sender the desktop)
  kMsgDesktopResized = 0x2897123,        // sent to every direct child after a resize
};

// Style bits used on the desktop only.
enum : uint32_t {
  kDsDebugFrames = 0x0200,      // outline every rectangle painted by PaintFrom
  kDsPaintSuspended = 0x0400,   // Repaint does nothing
  kDsLeftPressed = 0x1000,      // a left press reached the current hover window
  kDsRightPressed = 0x2000,     // a right press reached the current hover window
  kDsKeepRect = 0x4000,         // keep the rectangle when the main window is resized
};

class CDesktop : public CWindow {
  DM_DECLARE_CLASS(CDesktop, CWindow)

 public:
  static constexpr uint16_t kMaxDirty = 50;
  // Room of the screen region list.
  static constexpr uint16_t kMaxRegion = 50;

  // Builds the root over `mainWindow` (required; a null one gives an inert
  // desktop that neither paints nor posts): style 0x0132, rectangle = the
  // drawing area at (0, 0); becomes the main window's event target.
  explicit CDesktop(CSystemWindow* mainWindow);
  // Destroys every child, resets the main window's event target, cancels
  // the desktop's queued messages.
  ~CDesktop() override;

  // Fills the clip rectangle with black (recomputed on kWsPaletteRefresh).
  void Paint(CDC* dc, const TShortRect& clip) override;
  // With a modal window: the modal window's answer.
  CWindow* GetCursorAt(TShortPoint point, CCursor** cursor) override;
  // The main window's events; always 0.
  int32_t OnMessage(HeapMessage* msg) override;

  // Virtual operations of the desktop, in slot order.
  // While set, only the window and its descendants are hit by the pointer;
  // keyboard input reaches only a focus window that is it or its direct child.
  virtual void SetModalWindow(CWindow* window);
  virtual CWindow* GetCapture();
  // The capture window receives all mouse input; the old one is told
  // kMouseCaptureLost. The operating-system mouse follows.
  virtual void SetCapture(CWindow* window);
  // Re-evaluates the hover window when the hover flag is set (or `force`).
  virtual void UpdateHover(bool force);
  virtual CWindow* GetFocus();
  virtual void SetFocus(CWindow* window);
  // Enters `rect` into the dirty list (see desktop.cpp): clipped to the
  // window and its ancestors (none when `window` is null), trimmed by opaque
  // windows drawn above, merged. Answers the entry's index, -1 when nothing
  // was added (empty result, hidden window or ancestor).
  virtual int32_t AddDirtyRect(const TShortRect& rect, CWindow* window, bool includeSelf);
  // Recomputes the screen region when the region flag is set (or `force`).
  virtual void UpdateRegion(bool force);
  // Paints the dirty rectangles into the back buffer and has them copied.
  virtual void Repaint();
  // Paints `rect` starting at the deepest window under `window` that covers
  // more than half of it.
  virtual void PaintRect(CDC* dc, const TShortRect& rect, CWindow* window);
  // Paints `rect` from `window` (or its nearest non-transparent ancestor)
  // up through everything drawn after it.
  virtual void PaintFrom(CDC* dc, const TShortRect& rect, CWindow* window);
  // Every window with kWsPaletteDependent gets kWsPaletteRefresh.
  virtual void MarkPaletteChanged();
  // Forgets the window as focus, previous focus, capture, modal and hover
  // window. Answers true.
  virtual bool OnWindowDestroyed(CWindow* window);

  // Accessors.
  CSystemWindow* GetMainWindow() const { return m_mainWindow; }
  CSystem* GetSystem() const { return m_system; }
  // The window message queue (through the system object), or null.
  CMessageHeap* GetQueue() const;
  // Milliseconds of the system object's clock; 0 without one.
  uint32_t GetTime() const;
  CWindow* GetModalWindow() const { return m_modal; }
  CWindow* GetHoverWindow() const { return m_hover; }
  CWindow* GetPreviousFocus() const { return m_prevFocus; }
  TShortPoint GetMousePosition() const { return m_mouse; }
  bool IsMouseInside() const { return m_mouseInside; }
  TShortPoint GetOrigin() const { return m_origin; }
  uint16_t GetDirtyCount() const { return m_dirtyCount; }
  const TShortRect* GetDirtyRects() const { return m_dirty; }
  bool IsPainting() const { return m_paintCount != 0; }
  // Counts the passes of Repaint that painted: effects that advance per
  // frame (a panel's fade) advance once per pass, however often they draw.
  uint32_t GetPaintPass() const { return m_paintPass; }
  // The area of the desktop shown by the main window: the drawing area at
  // the origin. False without a main window.
  bool GetViewRect(TShortRect* out) const;
  void SetHoverFlag() { m_hoverFlag = 1; }
  void SetRegionFlag() { m_regionFlag = 1; }
  bool HoverFlag() const { return m_hoverFlag != 0; }
  bool RegionFlag() const { return m_regionFlag != 0; }

  // True while `desktop` is a constructed, not yet destroyed desktop.
  static bool IsLive(const CDesktop* desktop);

  // A window pointer that the desktop nulls when the window is destroyed
  // while the watch exists: used across notifications, which may destroy
  // windows. Watches nest on the stack.
  class Watch {
   public:
    Watch(CDesktop* desktop, CWindow* window);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    CWindow* Get() const { return m_window; }
    void Set(CWindow* window) { m_window = window; }

   private:
    friend class CDesktop;
    CDesktop* m_desktop;
    CWindow* m_window;
    Watch* m_next;
  };

 private:
  void ClearPressBits();
  void OnMouseEvent(HeapMessage* msg);
  void OnKeyEvent(const HeapMessage* msg);
  void OnPaintRequest(const HeapMessage* msg);
  void OnResize();
  void OnScroll(const HeapMessage* msg);
  void OnFocusGained();
  void OnFocusLost();
  void SetHover(CWindow* window, TShortPoint point);
  CWindow* HoverCandidate();
  bool PassesModalTest(CWindow* window) const;
  void TrimByWindowsAbove(TShortRect* rect, CWindow* window, bool includeSelf);
  void TrimChildren(TShortRect* rect, CWindow* window, CWindow* given);
  void TrimBy(TShortRect* rect, CWindow* r, CWindow* given);
  int32_t MergeIntoDirtyList(TShortRect rect);
  void CollectRegion(CWindow* window, const TShortRect& clip, TShortRect* list, uint16_t* count,
                     bool* failed);
  void NotifyDestroyedWatches(CWindow* window);

  CSystemWindow* m_mainWindow = nullptr;
  CSystem* m_system = nullptr;
  TShortRect m_dirty[kMaxDirty];
  uint16_t m_dirtyCount = 0;
  TShortRect m_painting[kMaxDirty];
  uint16_t m_paintCount = 0;
  uint32_t m_paintPass = 0;
  CWindow* m_hover = nullptr;
  CWindow* m_capture = nullptr;
  CWindow* m_focus = nullptr;
  CWindow* m_prevFocus = nullptr;
  CWindow* m_modal = nullptr;
  uint32_t m_hoverFlag = 1;
  uint32_t m_regionFlag = 1;
  uint32_t m_background = 0;
  TShortPoint m_mouse{-1, -1};
  bool m_mouseInside = false;
  TShortPoint m_origin{0, 0};
  Watch* m_watches = nullptr;
  CDesktop* m_nextLive = nullptr;
};
