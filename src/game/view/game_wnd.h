// The game map window: the window of the window tree that shows the map
// view during a game (and in the editor).
//
// Once per frame the game calls Update: the view follows the followed
// object, the view's dirty rectangles are merged and drawn straight into
// the frame and only the union of what was drawn is presented. While other
// windows cover part of the map the dirt goes through the window tree
// instead (invalidated there, drawn by OnPaint when the tree repaints). The
// window also takes the keys of the map: the health-bar key (back-quote:
// a tap toggles the bars, a hold shows them while held, Ctrl cycles the
// modes) and Print Screen (a screenshot "screen00.bmp", "screen01.bmp", ...,
// never overwriting an earlier one).
//
// Window space = screen space - viewport top-left + window top-left. The
// window's rectangle is the viewport's size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "gfx/window.h"

class CZNView;

// Key messages of the window (the desktop's keyboard notifications).
constexpr uint32_t kKeyDownMsg = 0x201;
constexpr uint32_t kKeyUpMsg = 0x202;

// The followed object's handle (0xFFFF: none).
extern uint16_t g_viewFollowHandle;
// The mode a tap of the health-bar key brings back (starts at 1).
extern int32_t g_lastHealthBarMode;
// Next screenshot number (0 at start-up).
extern int32_t g_screenshotCounter;
// Debug switches, flipped by the developer commands "_Black" (the next
// paint fills the map window with black, once) and "_ToggleInvRects" (every
// repainted rectangle is outlined in white).
extern bool g_debugBlackOnce;
extern bool g_debugOutlineRects;

// Merges neighbouring rectangles in place (one pass in array order) when
// the bounding box wastes fewer than 5376 pixels; answers the new count.
int32_t MergeDirtyRects(TRect* rects, int32_t count);
// Every object visual: dirty, updated by its owner, rectangle recomputed,
// dirty again (after the health-bar mode changed).
void RefreshObjectVisuals();

class CZNGameWnd : public CWindow {
 public:
  // A visible child of `parent` over `rect` showing `view` (viewport set to
  // the rectangle without a bitmap); takes the focus when the desktop has
  // none and goes to the back of its siblings.
  CZNGameWnd(CWindow* parent, CZNView* view, const TShortRect& rect);
  ~CZNGameWnd() override;

  // The frame's update: true when it drew (or drawing is suspended), false
  // when nothing was dirty or no frame could be locked.
  virtual bool Update();
  virtual void BeginFrame();
  virtual void EndFrame() {}

  void Paint(CDC* dc, const TShortRect& clip) override;
  void OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) override;
  void OnMouseNotify(uint32_t code, TShortPoint point) override;
  // Items dragged out of the inventory land on the map at every point.
  CDropTarget* BroadcastToChildrenAt(TShortPoint point) override;
  // The mouse wheel (sent to the focus window) goes to the input controller.
  int32_t OnMessage(HeapMessage* msg) override;
  // The window tree's paint of a rectangle (desktop coordinates).
  void OnPaint(CDC* dc, const TShortRect& rect);
  void OnKey(uint32_t message, uint32_t key, uint32_t extra);

  TRect GetViewport() const;
  CZNView* GetView() const { return m_view; }
  uint32_t GetPaintCount() const { return m_paintCount; }
  uint32_t GetUpdateCount() const { return m_updateCount; }
  // Draw through the window tree even when uncovered.
  void SetRouteThroughTree(bool on) { m_routeThroughTree = on; }
  // The last presented area (window space), for tests and tools.
  const TRect& GetPresented() const { return m_presented; }
  // Writes the frame as the next free "screenNN.bmp"; the name used, or
  // empty when it failed.
  std::string SaveScreenshot();

 private:
  // An event of the map mouse to the local input controller (window point).
  void ToInput(int32_t event, TShortPoint point, int32_t n);
  bool DrawThroughTree(int32_t dx, int32_t dy);
  bool DrawDirect(int32_t dx, int32_t dy);
  uint32_t Now() const;
  bool Held(uint32_t key) const;

  CZNView* m_view;
  uint32_t m_paintCount = 0;
  uint32_t m_updateCount = 0;
  bool m_routeThroughTree = false;
  bool m_keyHeld = false;
  uint32_t m_pressTime = 0;
  TRect m_presented{0, 0, -1, -1};
  std::vector<TRect> m_rects;
};
