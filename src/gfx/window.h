// CWindow: one node of the window tree drawn in software into the back buffer
// of a main window.
//
// Every visible element (desktop, dialogs, controls, the game view) is a
// window. The root of a tree is a CDesktop (desktop.h), which owns the dirty
// rectangles, the input routing and the repaint; a window only reports to its
// desktop. Rectangles are TShortRect in desktop coordinates with inclusive
// right and bottom edges; points are TShortPoint in desktop coordinates.
//
// Ownership: a window owns its children, which are therefore allocated with
// `new` (the desktop included when it is destroyed by its main window's
// announcement). Destroying a window destroys its
// children first, unlinks it from its parent, cancels the queued messages
// addressed to it and tells its desktop to forget it in every role.
//
// Z-order: siblings form a doubly linked list; the first child is the topmost
// (hit first, drawn last), `Next` goes towards the bottom, `Prev` towards the
// top.
//
// Messages: window messages are HeapMessage records addressed with kind
// kMsgAddrWindow and the window's CWindow pointer; times are milliseconds of
// the platform clock of the system object. Message targets and parameters are
// pointer-sized.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/message_heap.h"
#include "foundation/object.h"

class CDC;
class CCursor;
class CDesktop;
class CDragSource;
class CDropTarget;

// Style bits of a window.
enum : uint32_t {
  kWsTransparent = 0x0001,     // painting starts at an ancestor; never hides what is below
  kWsVisible = 0x0002,         // painted, hit and covering only when set
  kWsCursorWhole = 0x0004,     // the window's cursor applies to its whole area
  kWsCursorOwnArea = 0x0008,   // the window's cursor applies where no child is under the point
  kWsPaletteRefresh = 0x0010,  // palette-dependent data must be rebuilt
  kWsPaletteDependent = 0x0020,
  kWsExcludedArea = 0x0040,    // left out of the screen region copied from the back buffer
  kWsDesktop = 0x0100,
};

class CWindow : public virtual CObject {
  DM_DECLARE_CLASS(CWindow, CObject)

 public:
  // Links the window as `parent`'s first child (on top) and marks its area
  // dirty. `parent` is required; a null rectangle gives the empty (1, 1, 0, 0).
  // With kWsPaletteDependent the window starts with kWsPaletteRefresh.
  CWindow(CWindow* parent, const TShortRect* rect, uint32_t style);
  ~CWindow() override;
  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;

  // Virtual operations, in slot order.
  virtual void GetRect(TShortRect* out);
  // Moves or resizes; `moveChildren` shifts every descendant by the move of
  // the top-left corner; `invalidate` marks the old and the new area dirty.
  virtual void SetRect(const TShortRect& rect, bool invalidate, bool moveChildren);
  virtual uint32_t GetStyle();
  // With `redraw`, the area is marked dirty (before hiding, after showing).
  virtual void SetStyle(uint32_t style, bool redraw);
  // Moves the window under another parent (null: unlinks it), on top.
  virtual void SetParent(CWindow* parent, bool redraw);
  // The old desktop forgets the window in every role; children follow.
  virtual void SetDesktop(CDesktop* desktop);
  // 0 here; controls answer their control id.
  virtual int32_t GetId();
  // The topmost direct child whose GetId equals `id`, or null.
  virtual CWindow* FindChild(int32_t id);
  // Draws the window's own content (nothing here). `clip` is in desktop
  // coordinates and already set as the context's clip rectangle.
  virtual void Paint(CDC* dc, const TShortRect& clip);
  // Draws over the children (nothing here).
  virtual void PaintOverlay(CDC* dc, const TShortRect& clip);
  // Paints the visible children bottom-most first, each clipped to its
  // rectangle; leaves the context's clip rectangle at `clip`.
  virtual void PaintChildren(CDC* dc, const TShortRect& clip);
  // Hands the rectangle (null: the window's rectangle) to the desktop's
  // AddDirtyRect and answers its result (-1 when nothing was added).
  virtual int32_t Invalidate(const TShortRect* rect, bool includeSelf);
  // True when visible and the point lies inside the rectangle.
  virtual bool HitTest(TShortPoint point);
  // The topmost child whose HitTest is true, or null.
  virtual CWindow* ChildFromPoint(TShortPoint point);
  // Null when HitTest fails, else the deepest window hit (or this one).
  virtual CWindow* WindowFromPoint(TShortPoint point);
  // True when no visible window above covers any part of the window's
  // rectangle (∩ `rect` when given) and every ancestor is visible and holds
  // it entirely. The window's own visibility is not tested.
  virtual bool IsRectUncovered(const TShortRect* rect);
  // The uncovered parts of the rectangle (∩ `clip`), merged into at most
  // `*count` rectangles; `*count` becomes the number written. Count 0 when
  // an ancestor is hidden. ERR_BUFFERTOOSMALL when `out` is too small.
  virtual const char* GetVisibleRects(TShortRect* out, uint16_t* count, const TShortRect* clip);
  // The rectangles where the window paints every pixel: its own rectangle
  // here. `*count` is the room on entry (ERR_BUFFERTOOSMALL when 0).
  virtual const char* GetOpaqueRects(TShortRect* out, uint16_t* count);
  // The window that decides the cursor at the point; `*cursor` is set by
  // windows with kWsCursorWhole / kWsCursorOwnArea on the way down.
  virtual CWindow* GetCursorAt(TShortPoint point, CCursor** cursor);
  // A window message addressed to this window; 0 here.
  virtual int32_t OnMessage(HeapMessage* msg);
  // Keyboard and focus notifications from the desktop (codes in desktop.h).
  virtual void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2);
  // Mouse notifications from the desktop; the point is in desktop coordinates.
  virtual void OnMouseNotify(uint32_t code, TShortPoint point);
  // The drag source at the point: the topmost child's answer, or null.
  virtual CDragSource* RouteToChildAt(TShortPoint point);
  // The first drop target among the children hit at the point (topmost
  // first), or null.
  virtual CDropTarget* BroadcastToChildrenAt(TShortPoint point);

  // Tree operations.
  bool HasStyle(uint32_t bits) { return (GetStyle() & bits) == bits; }
  void ModifyStyle(uint32_t setBits, uint32_t clearBits, bool redraw) {
    SetStyle((GetStyle() & ~clearBits) | setBits, redraw);
  }
  bool IsChild(const CWindow* window) const;
  // Links `child` on top; the caller unlinks it from a former parent first.
  void AddChild(CWindow* child, bool redraw);
  // False when `child` is null or not a direct child. The unlinked child
  // keeps its desktop.
  bool RemoveChild(CWindow* child, bool redraw);
  bool BringToFront(CWindow* child, bool redraw);
  bool SendToBack(CWindow* child, bool redraw);

  // Queues a message from this window to `target`, due `delay` ms from now.
  // Null (nothing queued) when the desktop has no main window, system object
  // or queue; otherwise the queue's Post result.
  const char* PostWindowMessage(CWindow* target, uint32_t code, uintptr_t param1,
                                uintptr_t param2, uint32_t delay);
  // Delivers a message from this window to `target` at once, through the
  // queue's filters. 0 when there is no queue.
  int32_t SendWindowMessage(CWindow* target, uint32_t code, uintptr_t param1, uintptr_t param2,
                            uint32_t delay);

  // Plain accessors.
  CDesktop* Desktop() const { return m_desktop; }
  CWindow* Parent() const { return m_parent; }
  CWindow* Next() const { return m_next; }
  CWindow* Prev() const { return m_prev; }
  CWindow* FirstChild() const { return m_firstChild; }
  CWindow* LastChild() const { return m_lastChild; }
  const TShortRect& Rect() const { return m_rect; }
  CCursor* Cursor() const { return m_cursor; }
  // The cursor image asked for over the window (not owned).
  void SetCursor(CCursor* cursor) { m_cursor = cursor; }
  // This window as a message address.
  TMsgAddress Address() { return {kMsgAddrWindow, reinterpret_cast<uintptr_t>(this)}; }

 protected:
  // The desktop's own construction: a root without parent or desktop.
  CWindow();
  // Marks the desktop's hover flag, and with `region` its region flag.
  void TouchDesktop(bool region);
  // Stores the style without side effects (the desktop's constructor).
  void StoreStyle(uint32_t style) { m_style = style; }
  // Runs the child teardown, unlink and message cancel that the destructor
  // does; a derived destructor may call it earlier. Safe to call twice.
  void DetachFromTree();

 private:
  friend class CDesktop;  // the root sets its own desktop link

  void LinkFirst(CWindow* child);
  void LinkLast(CWindow* child);
  void Unlink(CWindow* child);
  void AdoptLinked(CWindow* child, bool redraw);
  bool IsAncestorOrSelf(const CWindow* window) const;  // `window` is this or above it
  bool BuildMessage(CWindow* target, uint32_t code, uintptr_t param1, uintptr_t param2,
                    uint32_t delay, HeapMessage* msg, CMessageHeap** queue);

  CDesktop* m_desktop = nullptr;
  CWindow* m_parent = nullptr;
  TShortRect m_rect{1, 1, 0, 0};
  CWindow* m_next = nullptr;
  CWindow* m_prev = nullptr;
  CWindow* m_firstChild = nullptr;
  CWindow* m_lastChild = nullptr;
  uint32_t m_style = 0;
  CCursor* m_cursor = nullptr;
  bool m_detached = false;
};
