// The game map window (see game_wnd.h).
#include "game/view/game_wnd.h"

#include <algorithm>
#include <cstdio>

#include "foundation/file_service.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/app_config.h"
#include "game/view/map_window_input.h"
#include "game/view/object_visuals.h"
#include "game/view/view.h"
#include "game/view/visual_owner.h"
#include "game/view/zoom_map.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "persist/object_handles.h"
#include "persist/persistent.h"

// Turns the view's dirty rectangles into a repainted, presented map window and passes the window's
// keys and mouse events on to the game. Each frame, Update moves the view after the followed
// object, then either draws straight into the frame or invalidates the same areas in the window
// tree, whose later repaint arrives in OnPaint. Both drawing paths shift the dc by window corner
// minus viewport corner and shift it back afterwards. The rectangles pass through one reused
// array, m_rects. Keys go through OnKey and mouse events through ToInput, both ending at the local
// input controller.
uint16_t g_viewFollowHandle = 0xFFFF;
int32_t g_lastHealthBarMode = 1;
int32_t g_screenshotCounter = 0;
bool g_debugBlackOnce = false;
bool g_debugOutlineRects = false;

namespace {

constexpr int32_t kMergeWasteLimit = 5376;  // 21 cells of 16 x 16 pixels
constexpr uint32_t kKeyEnter = 13, kKeyBackQuote = 0xC0, kKeyPrintScreen = 0x2C;
constexpr uint32_t kKeyShift = 0x10, kKeyControl = 0x11, kKeyAlt = 0x12;

// Edges are inclusive, hence the + 1: left 0 to right 15 is 16 pixels. The empty test comes first
// because two inverted sides would multiply to a positive area. Widening to 64 bits before the
// multiplication keeps large boxes from overflowing.
int64_t Area(const TRect& r) {
  return r.IsEmpty() ? 0 : int64_t(r.right - r.left + 1) * (r.bottom - r.top + 1);
}

// An empty rectangle adds nothing to the union, so callers can start from {0, 0, -1, -1} and
// accumulate.
TRect Bound(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return TRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

// Narrows to 16 bits without a range check, so coordinates must already lie within -32768 to
// 32767.
TShortRect Short(const TRect& r) {
  TShortRect s;
  s.Set(static_cast<int16_t>(r.left), static_cast<int16_t>(r.top), static_cast<int16_t>(r.right),
        static_cast<int16_t>(r.bottom));
  return s;
}

}  // namespace

// Compares each rectangle only with its successor. A merged box replaces the successor, so it can
// go on growing along the array; a rectangle that doesn't merge is written to the front. `out`
// never passes `i`, so no unread entry is overwritten.
int32_t MergeDirtyRects(TRect* rects, int32_t count) {
  if (count < 2) return count;
  int32_t out = 0;
  for (int32_t i = 0; i + 1 < count; ++i) {
    const TRect& a = rects[i];
    TRect& b = rects[i + 1];
    const TRect u = Bound(a, b);
    // The pixels of the bounding box that neither rectangle needs. For two 16 x 16 cells in one
    // row with a one-cell gap the box is 48 x 16 = 768, less 256 twice, so 256 are wasted and the
    // two merge. An empty rectangle gives 0 and disappears into its neighbour.
    const int64_t waste = Area(u) - Area(a) - Area(b);
    if (waste >= 0 && waste < kMergeWasteLimit)
      b = u;
    else
      rects[out++] = a;
  }
  // The last entry has no successor to be compared with; it also carries whatever was merged into
  // it.
  rects[out++] = rects[count - 1];
  return out;
}

void RefreshObjectVisuals() {
  if (!g_view) return;
  // The visuals are gathered first and updated afterwards, so no owner's update runs while the
  // view's items are being walked.
  std::vector<CZNVisibleObj*> visuals;
  g_view->ForEachItem([&](CZNDrawItem* item) {
    if (item->layer != -1) return;
    auto* v = dynamic_cast<CZNVisibleObj*>(item->visible);
    if (v && v->GetOwner()) visuals.push_back(v);
  });
  for (CZNVisibleObj* v : visuals) {
    // Marked before the update, while the visual still has its old rectangle, so the area it may
    // shrink away from is repainted too.
    v->MarkDirty();
    v->GetOwner()->UpdateVisual();
    v->UpdateRect();
  }
}

CZNGameWnd::CZNGameWnd(CWindow* parent, CZNView* view, const TShortRect& rect)
    : CWindow(parent, &rect, kWsVisible), m_view(view), m_rects(CZNView::kDirtyCapacity) {
  if (m_view) {
    m_view->SetWindowTop(rect.top);
    m_view->CreateLayers();
    // Keeps the viewport's corner and gives it the window's extent. Both are inclusive, so a
    // window from 0 to 639 gives left + 639. Equal sizes are what let a single offset map the view
    // onto the window.
    m_view->SetViewport(TRect{m_view->GetViewport().left, m_view->GetViewport().top,
                              m_view->GetViewport().left + rect.right - rect.left,
                              m_view->GetViewport().top + rect.bottom - rect.top},
                        nullptr);
  }
  if (CDesktop* desktop = Desktop()) {
    // The desktop itself holding the focus (where a closed front end leaves
    // it) is no window having it: the game screen takes the keyboard.
    CWindow* focus = desktop->GetFocus();
    if (!focus || focus == desktop) desktop->SetFocus(this);
  }
  if (parent) parent->SendToBack(this, false);
}

CZNGameWnd::~CZNGameWnd() = default;

TRect CZNGameWnd::GetViewport() const {
  return m_view ? m_view->GetViewport() : TRect{0, 0, -1, -1};
}

uint32_t CZNGameWnd::Now() const { return Desktop() ? Desktop()->GetTime() : 0; }

bool CZNGameWnd::Held(uint32_t key) const {
  CDesktop* d = Desktop();
  return d && d->GetSystem() && d->GetSystem()->IsKeyDown(key);
}

void CZNGameWnd::BeginFrame() {
  if (m_view && m_view->GetTranslucentUnits()) m_view->GetTranslucentUnits()->BeginFrame();
  if (m_view && m_view->GetHealthBars()) m_view->GetHealthBars()->BeginFrame();
}

bool CZNGameWnd::Update() {
  if (!m_view) return false;
  // Following comes before the dirty test and before the offsets are taken, so a move made here is
  // drawn in this same frame. A handle that yields no visual owner leaves the view where it is.
  if (g_viewFollowHandle != 0xFFFF) {
    auto* owner = dynamic_cast<CZNVisualOwner*>(GetObjectByHandle(g_viewFollowHandle));
    if (owner) {
      TPoint p = owner->GetSmoothPos();
      // Clamped in map coordinates, before the projection, so the view is never centred on a point
      // outside the map.
      if (const CZNMap* map = GetCurrentMap()) p.ClampToRect(map->rect);
      const TPoint s = MapToScreen(p);
      m_view->CenterOn(s.x, s.y, nullptr);
    }
  }
  const TRect& v = m_view->GetViewport();
  // Added to a view coordinate, this gives the window-tree coordinate. With the window at 0 and
  // the viewport's left edge at 1000, dx is -1000 and screen x 1200 lands at 200.
  const int32_t dx = Rect().left - v.left, dy = Rect().top - v.top;
  ++m_updateCount;
  if (!m_view->IsDirty()) return false;
  ++m_paintCount;
  ++g_mapWindowPaintCount;
  CDesktop* desktop = Desktop();
  // Leaves before any dirty rectangle is fetched, so the dirt stays with the view until painting
  // resumes.
  if (desktop && (desktop->GetStyle() & kDsPaintSuspended)) return true;
  BeginFrame();
  const TShortRect whole = Rect();
  bool drew;
  if (!desktop || !desktop->GetMainWindow()) {
    // Drawing directly would paint over windows lying on top of the map, so it is used only when
    // the whole window is uncovered.
    drew = false;
  } else if (!IsRectUncovered(&whole) || m_routeThroughTree) {
    drew = DrawThroughTree(dx, dy);
  } else {
    drew = DrawDirect(dx, dy);
  }
  EndFrame();
  return drew;
}

// Hands the dirt to the window tree and draws nothing itself. The loop fetches batches of up to
// kDirtyCapacity until the view has none left.
bool CZNGameWnd::DrawThroughTree(int32_t dx, int32_t dy) {
  for (;;) {
    const int32_t n = m_view->GetDirtyRects(m_rects.data(), CZNView::kDirtyCapacity);
    // Tested before the exit on n == 0, so a move that comes without rectangles still invalidates
    // the whole window.
    if (m_view->HasMoved()) {
      Invalidate(nullptr, true);
      m_view->ClearMoved();
    }
    if (n == 0) break;
    for (int32_t i = 0; i < n; ++i) {
      TRect r = m_rects[i];
      r.OffsetBy(dx, dy);
      const TShortRect s = Short(r);
      Invalidate(&s, true);
    }
  }
  return true;
}

bool CZNGameWnd::DrawDirect(int32_t dx, int32_t dy) {
  CDesktop* desktop = Desktop();
  CSystemWindow* main = desktop->GetMainWindow();
  CDC* dc = main->BeginDraw(true);
  // No rectangle has been fetched yet, so the dirt survives for the next frame.
  if (!dc) return false;
  int32_t n = m_view->GetDirtyRects(m_rects.data(), CZNView::kDirtyCapacity);
  // One pass only tests neighbours. If A stays apart from B but B merges with C, the next pass can
  // compare A with the larger BC.
  for (int32_t pass = 0; pass < 3; ++pass) n = MergeDirtyRects(m_rects.data(), n);
  // Fetching took the rectangles out of the view; the merged ones go back in before the draw items
  // are collected and are fetched again by the loop below.
  for (int32_t i = 0; i < n; ++i) m_view->InvalidateRect(m_rects[i]);
  std::vector<CZNDrawItem*> items;
  m_view->CollectDrawItems(&items, false);
  const TShortPoint origin = desktop->GetOrigin();
  // The frame starts at the desktop's origin, so that origin is subtracted on top of the
  // view-to-window offset.
  const int16_t ox = static_cast<int16_t>(dx - origin.x), oy = static_cast<int16_t>(dy - origin.y);
  dc->OffsetOrigin(ox, oy);
  TRect area{0, 0, -1, -1};
  for (;;) {
    n = m_view->GetDirtyRects(m_rects.data(), CZNView::kDirtyCapacity);
    if (n == 0) break;
    for (int32_t i = 0; i < n; ++i) {
      const TRect& r = m_rects[i];
      area = Bound(area, r);
      m_view->Draw(dc, r, items.data(), static_cast<int32_t>(items.size()));
      if (g_debugOutlineRects) dc->DrawRect(Short(r), 0x7FFF, 0xFFFF);
    }
  }
  dc->OffsetOrigin(static_cast<int16_t>(-ox), static_cast<int16_t>(-oy));
  // After a move the whole viewport has to be presented, not just the rectangles that were
  // redrawn.
  if (m_view->HasMoved()) {
    area = Bound(area, m_view->GetViewport());
    m_view->ClearMoved();
  }
  // From view to window-tree coordinates, which is what GetPresented reports; the copy below is
  // shifted once more, into the frame's own coordinates.
  area.OffsetBy(dx, dy);
  m_presented = area;
  TRect drawing = area;
  drawing.OffsetBy(-origin.x, -origin.y);
  const TShortRect present = Short(drawing);
  // EndDraw is called even when nothing was drawn, to close the BeginDraw above; the last argument
  // is then 0.
  main->EndDraw(dc, &present, area.IsEmpty() ? 0 : 1);
  return true;
}

void CZNGameWnd::Paint(CDC* dc, const TShortRect& clip) { OnPaint(dc, clip); }

void CZNGameWnd::OnPaint(CDC* dc, const TShortRect& rect) {
  if (!dc || !m_view) return;
  if (g_debugBlackOnce) {
    // Fills before the origin is shifted, because `rect` is still in desktop coordinates here.
    dc->FillRect(rect, 0);
    g_debugBlackOnce = false;
    return;
  }
  const TRect& v = m_view->GetViewport();
  const int32_t dx = Rect().left - v.left, dy = Rect().top - v.top;
  dc->OffsetOrigin(static_cast<int16_t>(dx), static_cast<int16_t>(dy));
  TRect screen = TRect::FromShortRect(rect);
  // The opposite shift to the dc's: the clip goes from desktop into view coordinates, so what is
  // drawn lands back on `rect`.
  screen.OffsetBy(-dx, -dy);
  std::vector<CZNDrawItem*> items;
  m_view->CollectDrawItems(&items, true);
  BeginFrame();
  m_view->Draw(dc, screen, items.data(), static_cast<int32_t>(items.size()));
  EndFrame();
  dc->OffsetOrigin(static_cast<int16_t>(-dx), static_cast<int16_t>(-dy));
}

void CZNGameWnd::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (code == kKeyDownMsg || code == kKeyUpMsg)
    OnKey(code, static_cast<uint32_t>(value1), static_cast<uint32_t>(value2));
}

// Mouse events reach the local input controller at the window point, with
// Shift and Ctrl as the system reports them held: the desktop's enter and
// leave notifications, the button and move codes, and the wheel, which the
// desktop sends to the focus window as a message.
void CZNGameWnd::OnMouseNotify(uint32_t code, TShortPoint point) {
  // Two different codes mean that the mouse left, and both become the same input event. Codes
  // without a case are dropped.
  int32_t event;
  switch (code) {
    case kMouseEnter: event = kInputEnter; break;
    case kMouseLeave:
    case kEvMouseLeft: event = kInputLeave; break;
    case kEvMouseMove: event = kInputMove; break;
    case kEvLButtonDown: event = kInputLDown; break;
    case kEvLButtonUp: event = kInputLUp; break;
    case kEvLButtonDouble: event = kInputLDouble; break;
    case kEvRButtonDown: event = kInputRDown; break;
    case kEvMButtonUp: event = kInputMUp; break;
    default: return;
  }
  ToInput(event, point, 0);
}

int32_t CZNGameWnd::OnMessage(HeapMessage* msg) {
  if (msg && msg->id == kEvMouseWheel) {
    // The first parameter holds the packed mouse point and the second the wheel amount. Answering
    // 1 keeps the message from the base class.
    ToInput(kInputWheel, TShortPoint::Unpack(static_cast<uint32_t>(msg->param1)),
            static_cast<int32_t>(msg->param2));
    return 1;
  }
  return CWindow::OnMessage(msg);
}

CDropTarget* CZNGameWnd::BroadcastToChildrenAt(TShortPoint point) {
  (void)point;
  return GetMapDropTarget();
}

void CZNGameWnd::ToInput(int32_t event, TShortPoint point, int32_t n) {
  CDesktop* desktop = Desktop();
  CSystem* system = desktop ? desktop->GetSystem() : nullptr;
  const bool shift = system && system->IsKeyDown(16);
  const bool ctrl = system && system->IsKeyDown(17);
  // The controller expects points relative to the window's corner: with the window's left edge at
  // 100, a point at x 130 is passed as 30.
  MapMouseToInput(event, point.x - Rect().left, point.y - Rect().top, n, shift, ctrl);
}

std::string CZNGameWnd::SaveScreenshot() {
  CDesktop* desktop = Desktop();
  CBitmap* frame = desktop && desktop->GetMainWindow() ? desktop->GetMainWindow()->GetBackBuffer()
                                                       : nullptr;
  if (!frame) return {};
  // The first free name: an earlier screenshot is never overwritten.
  char name[32];
  for (;;) {
    std::snprintf(name, sizeof name, "screen%02d.bmp", g_screenshotCounter);
    // Advances past every name tried, taken or not, so the next call doesn't test them again. With
    // the counter at 7 and only screen07.bmp present, screen08.bmp is written and the counter ends
    // at 9.
    ++g_screenshotCounter;
    if (!FileExists(name) || g_screenshotCounter > 10000) break;
  }
  CBitmap shot;
  // Create and SaveBitmapFile answer non-zero on failure, which becomes an empty name here.
  if (shot.Create(frame->GetWidth(), frame->GetHeight(), PIXEL_TYPE_555, nullptr, 1, 0))
    return {};
  {
    CMemoryDC dc(frame);
    dc.CopyToBitmap(&shot, 0, 0, frame->GetWidth(), frame->GetHeight(), 0, 0);
  }
  if (SaveBitmapFile(name, &shot, 1)) return {};
  return name;
}

void CZNGameWnd::OnKey(uint32_t message, uint32_t key, uint32_t extra) {
  (void)extra;
  const bool shift = Held(kKeyShift), ctrl = Held(kKeyControl), alt = Held(kKeyAlt);
  if (message == kKeyDownMsg && key == kKeyEnter && !shift && !alt && g_config.console != 0) {
    OpenMapChatWindow(ctrl);
  } else if (message == kKeyDownMsg && key == kKeyBackQuote) {
    // A held key repeats its key-down message; only the first one counts until the release clears
    // the flag.
    if (!m_keyHeld) {
      m_keyHeld = true;
      if (ctrl) {
        // Steps 1 to 3, 3 to 2 and 2 to 1. From 0 (bars off) it goes to 2, so cycling never lands
        // on off.
        g_healthBarMode = (g_healthBarMode + 1) % 3 + 1;
        RefreshObjectVisuals();
        m_pressTime = Now();
      } else if (g_healthBarMode != 0) {
        // Saved only while non-zero, so the next tap brings back a mode that shows bars.
        g_lastHealthBarMode = g_healthBarMode;
        g_healthBarMode = 0;
        RefreshObjectVisuals();
      } else {
        g_healthBarMode = g_lastHealthBarMode;
        RefreshObjectVisuals();
        m_pressTime = Now();
      }
    }
  } else if (message == kKeyUpMsg && key == kKeyBackQuote) {
    m_keyHeld = false;
    // Tells a hold from a tap. Pressed at 1000 and released at 1300, the bars stay on; released at
    // 1600, they go off. After a press that switched them off the old press time still stands, but
    // the mode is already 0. The unsigned difference stays right when the clock wraps.
    if (Now() - m_pressTime > 500) {
      g_healthBarMode = 0;
      RefreshObjectVisuals();
    }
  } else if (message == kKeyUpMsg && key == kKeyPrintScreen) {
    SaveScreenshot();
  } else if (message == kKeyUpMsg && g_config.debugKeys != 0 && !shift && !alt && !ctrl) {
    // Developer key bindings of "data/scdebug.xml".
    RunMapKeyBinding(static_cast<uint16_t>(key));
  }
  // The keys handled above come through here as well, since none of those branches returns. The
  // zoom map is asked first, and a key it takes doesn't reach the input controller.
  if (CZNZoomMapInterface* zoom = GetZoomMapInterface())
    if (zoom->OnKey(message, key)) return;
  // Bit flags: Ctrl with Shift gives 2 + 8 = 10.
  const uint32_t modifiers = (alt ? 1u : 0u) | (ctrl ? 2u : 0u) | (shift ? 8u : 0u);
  MapKeyToInput(message, key, modifiers);
}
