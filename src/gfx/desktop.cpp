// The desktop: input routing, dirty rectangles and the repaint.
//
// Design: every event of the main window arrives synchronously in
// OnMessage. Mouse events go to the capture window or to the window under
// the pointer (GetCursorAt, so a modal window takes every point); keyboard
// events go to the focus window when the modal test lets them. Windows report
// changes with AddDirtyRect, which clips a rectangle to the window's
// ancestors, trims the rows and columns that opaque windows above hide, and
// merges it into a list of at most 50 rectangles. The idle tick (event 0x000)
// re-evaluates the hover window, recomputes the screen region when the tree
// changed, and repaints: each dirty rectangle is painted from the deepest
// window that covers more than half of it (PaintRect), then upwards through
// everything drawn after that window (PaintFrom), into the back buffer; the
// main window copies the painted rectangles to the screen.
//
// Notifications may destroy windows (even the desktop, by destroying its main
// window). Pointers held across a notification are kept in Watch records,
// which OnWindowDestroyed nulls, and the event handlers stop when the desktop
// itself is gone.
#include "gfx/desktop.h"

#include "foundation/rect_list.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "gfx/window_internal.h"

DM_DEFINE_CLASS(CDesktop)

namespace {

// Every live desktop, linked through m_nextLive.
CDesktop* g_liveDesktops = nullptr;
// The hover update is not re-entered from the notifications it sends.
bool g_hoverRunning = false;
// Debug frames alternate between colour 255 and colour 0.
bool g_debugFrameLight = true;

bool Visible(CWindow* w) { return (w->GetStyle() & kWsVisible) != 0; }

int32_t Width(const TShortRect& r) { return int32_t{r.right} - r.left + 1; }
int32_t Height(const TShortRect& r) { return int32_t{r.bottom} - r.top + 1; }

struct HoverGuard {
  HoverGuard() { g_hoverRunning = true; }
  ~HoverGuard() { g_hoverRunning = false; }
};

}  // namespace

CDesktop::Watch::Watch(CDesktop* desktop, CWindow* window)
    : m_desktop(desktop), m_window(window), m_next(desktop ? desktop->m_watches : nullptr) {
  if (desktop) desktop->m_watches = this;
}

CDesktop::Watch::~Watch() {
  if (!m_desktop) return;  // the desktop went away first
  for (Watch** p = &m_desktop->m_watches; *p; p = &(*p)->m_next) {
    if (*p == this) {
      *p = m_next;
      break;
    }
  }
}

bool CDesktop::IsLive(const CDesktop* desktop) {
  if (!desktop) return false;
  for (const CDesktop* d = g_liveDesktops; d; d = d->m_nextLive)
    if (d == desktop) return true;
  return false;
}

CDesktop::CDesktop(CSystemWindow* mainWindow) : m_mainWindow(mainWindow) {
  StoreStyle(kWsVisible | kWsPaletteRefresh | kWsPaletteDependent | kWsDesktop);
  m_desktop = this;
  m_nextLive = g_liveDesktops;
  g_liveDesktops = this;
  if (!mainWindow) return;
  m_system = mainWindow->GetSystem();
  TShortRect area;
  mainWindow->GetArea(&area, 1);
  m_rect = area;
  mainWindow->SetEventTarget(Address());
}

CDesktop::~CDesktop() {
  while (FirstChild()) delete FirstChild();
  if (m_mainWindow) m_mainWindow->SetEventTarget(TMsgAddress{});
  if (CMessageHeap* queue = GetQueue())
    queue->CancelByKey(reinterpret_cast<uintptr_t>(static_cast<CWindow*>(this)));
  DetachFromTree();
  for (Watch* w = m_watches; w; w = w->m_next) {
    w->m_desktop = nullptr;
    w->m_window = nullptr;
  }
  for (CDesktop** p = &g_liveDesktops; *p; p = &(*p)->m_nextLive) {
    if (*p == this) {
      *p = m_nextLive;
      break;
    }
  }
}

CMessageHeap* CDesktop::GetQueue() const { return m_system ? m_system->GetQueue() : nullptr; }

uint32_t CDesktop::GetTime() const { return m_system ? m_system->GetTime() : 0; }

bool CDesktop::GetViewRect(TShortRect* out) const {
  if (!m_mainWindow || !out) return false;
  TShortRect area;
  m_mainWindow->GetArea(&area, 1);
  *out = wnd::Offset(area, m_origin.x, m_origin.y);
  return true;
}

void CDesktop::ClearPressBits() { m_style &= ~(kDsLeftPressed | kDsRightPressed); }

void CDesktop::Paint(CDC* dc, const TShortRect& clip) {
  if (!dc) return;
  if (m_style & kWsPaletteRefresh) {
    dc->ColorFromRGB(TColor{}, &m_background);
    m_style &= ~kWsPaletteRefresh;
  }
  dc->FillRect(clip, m_background);
}

CWindow* CDesktop::GetCursorAt(TShortPoint point, CCursor** cursor) {
  if (m_modal) return m_modal->GetCursorAt(point, cursor);
  return CWindow::GetCursorAt(point, cursor);
}

void CDesktop::SetModalWindow(CWindow* window) {
  m_modal = window;
  m_hoverFlag = 1;
  if (m_system) m_system->SetModalWindow(window ? m_mainWindow : nullptr);
}

CWindow* CDesktop::GetCapture() { return m_capture; }

void CDesktop::SetCapture(CWindow* window) {
  if (window == m_capture) return;
  m_hoverFlag = 1;
  CWindow* old = m_capture;
  m_capture = window;
  if (old) old->OnMouseNotify(kMouseCaptureLost, m_mouse);
  if (!IsLive(this)) return;
  if (m_capture && m_hover && m_hover != m_capture) {
    CWindow* hover = m_hover;
    m_hover = nullptr;
    ClearPressBits();
    hover->OnMouseNotify(kMouseLeave, m_mouse);
    if (!IsLive(this)) return;
  }
  if (m_system) m_system->SetCapture(m_capture ? m_mainWindow : nullptr);
}

CWindow* CDesktop::HoverCandidate() {
  CCursor* cursor = nullptr;
  CWindow* w = GetCursorAt(m_mouse, &cursor);
  return m_capture && w != m_capture ? nullptr : w;
}

void CDesktop::UpdateHover(bool force) {
  if (!m_mainWindow || (!m_hoverFlag && !force) || g_hoverRunning) return;
  m_hoverFlag = 0;
  HoverGuard guard;
  if (!m_mouseInside) {
    // The capture ends with the pointer outside; the operating-system
    // capture is released with it so that the two stay in step.
    CWindow* capture = m_capture;
    CWindow* hover = m_hover;
    m_capture = nullptr;
    m_hover = nullptr;
    ClearPressBits();
    if (capture) {
      if (m_system) m_system->SetCapture(nullptr);
      capture->OnMouseNotify(kMouseCaptureLost, m_mouse);
    } else if (hover) {
      hover->OnMouseNotify(kMouseLeave, m_mouse);
    }
    return;
  }
  Watch candidate(this, HoverCandidate());
  if (candidate.Get() == m_hover) return;
  if (CWindow* hover = m_hover) {
    m_hover = nullptr;
    hover->OnMouseNotify(kMouseLeave, m_mouse);
    if (!IsLive(this)) return;
    if (m_hoverFlag) {
      candidate.Set(HoverCandidate());
      m_hoverFlag = 0;
    }
  }
  m_hover = candidate.Get();
  ClearPressBits();
  if (m_hover) m_hover->OnMouseNotify(kMouseEnter, m_mouse);
}

CWindow* CDesktop::GetFocus() { return m_focus; }

void CDesktop::SetFocus(CWindow* window) {
  if (window == m_focus) return;
  CWindow* old = m_focus;
  m_focus = window;
  if (old) old->OnNotify(kNotifyFocusLost, 0, 0);
  if (!IsLive(this)) return;
  // Read again: the first notification may have moved the focus.
  if (m_focus) m_focus->OnNotify(kNotifyFocusGained, 0, 0);
  if (!IsLive(this)) return;
  m_prevFocus = m_focus;
  if (m_focus && m_system) m_system->SetFocusWindow(m_mainWindow);
}

int32_t CDesktop::AddDirtyRect(const TShortRect& rect, CWindow* window, bool includeSelf) {
  TShortRect r = wnd::Intersect(rect, m_rect);
  if (window) {
    for (CWindow* w = includeSelf ? window : window->Parent(); w; w = w->Parent()) {
      if (!Visible(w)) return -1;
      r = wnd::Intersect(r, w->Rect());
    }
    if (!r.IsEmpty()) TrimByWindowsAbove(&r, window, includeSelf);
  }
  if (r.IsEmpty()) return -1;
  return MergeIntoDirtyList(r);
}

// Walks the windows drawn after `window` (its own descendants first when
// `includeSelf`), letting each opaque one pull the rectangle's edges out of
// the rows or columns it hides.
void CDesktop::TrimByWindowsAbove(TShortRect* rect, CWindow* window, bool includeSelf) {
  if (includeSelf) TrimChildren(rect, window, nullptr);
  for (CWindow* w = window; w && !rect->IsEmpty(); w = w->Parent())
    for (CWindow* s = w->Prev(); s && !rect->IsEmpty(); s = s->Prev()) TrimBy(rect, s, window);
}

void CDesktop::TrimChildren(TShortRect* rect, CWindow* window, CWindow* given) {
  for (CWindow* c = window->LastChild(); c && !rect->IsEmpty(); c = c->Prev())
    TrimBy(rect, c, given);
}

void CDesktop::TrimBy(TShortRect* rect, CWindow* r, CWindow* given) {
  if (r == given || !Visible(r)) return;
  TShortRect rr = r->Rect();
  if (r->Parent()) rr = wnd::Intersect(rr, r->Parent()->Rect());
  if (rr.IsEmpty()) return;
  const bool hIn = rect->left >= rr.left && rect->right <= rr.right;
  const bool vIn = rect->top >= rr.top && rect->bottom <= rr.bottom;
  if (!(r->GetStyle() & kWsTransparent)) {
    // Edges land on the covering window's edge: one shared row or column
    // of it stays in the rectangle.
    const TShortRect old = *rect;
    if (hIn) {
      if (rr.top <= old.top && old.top < rr.bottom) rect->top = rr.bottom;
      if (rr.top < old.bottom && old.bottom <= rr.bottom) rect->bottom = rr.top;
    }
    if (vIn) {
      if (rr.left <= old.left && old.left < rr.right) rect->left = rr.right;
      if (rr.left < old.right && old.right <= rr.right) rect->right = rr.left;
    }
  }
  if ((hIn || vIn) && !rect->IsEmpty()) TrimChildren(rect, r, given);
}

// Merges whenever the bounding box is smaller than the two areas together;
// a full list folds its last entry into the new rectangle.
int32_t CDesktop::MergeIntoDirtyList(TShortRect rect) {
  for (;;) {
    bool merged = false;
    for (uint16_t i = 0; i < m_dirtyCount; ++i) {
      const TShortRect u = wnd::Union(rect, m_dirty[i]);
      if (wnd::Area(u) < wnd::Area(m_dirty[i]) + wnd::Area(rect)) {
        m_dirty[i] = m_dirty[--m_dirtyCount];
        rect = u;
        merged = true;
        break;
      }
    }
    if (merged) continue;
    if (m_dirtyCount < kMaxDirty) break;
    --m_dirtyCount;
    rect = wnd::Union(rect, m_dirty[m_dirtyCount]);
  }
  m_dirty[m_dirtyCount] = rect;
  return m_dirtyCount++;
}

void CDesktop::CollectRegion(CWindow* window, const TShortRect& clip, TShortRect* list,
                             uint16_t* count, bool* failed) {
  if (!Visible(window)) return;
  const TShortRect cr = wnd::Intersect(window->Rect(), clip);
  if (window->GetStyle() & kWsExcludedArea) {
    // A failed subtraction keeps the pieces whole: more is copied, nothing lost.
    ShortRectListSubtract(list, count, kMaxRegion, &cr, 1);
  } else {
    TShortRect opaque[16];
    uint16_t opaqueCount = 16;
    if (!window->GetOpaqueRects(opaque, &opaqueCount)) {
      ShortRectListClip(opaque, &opaqueCount, cr);
      if (ShortRectListAdd(list, count, kMaxRegion, opaque, opaqueCount)) *failed = true;
    }
  }
  for (CWindow* c = window->LastChild(); c; c = c->Prev())
    CollectRegion(c, cr, list, count, failed);
}

void CDesktop::UpdateRegion(bool force) {
  if ((!force && !m_regionFlag) || !m_mainWindow) return;
  m_regionFlag = 0;
  TShortRect list[kMaxRegion];
  uint16_t count = 0;
  bool failed = false;
  CollectRegion(this, m_rect, list, &count, &failed);
  if (failed) {
    // A region that does not fit would leave parts of the screen stale:
    // copy the whole view instead.
    GetViewRect(&list[0]);
    count = 1;
  }
  for (uint16_t i = 0; i < count; ++i) list[i] = wnd::Offset(list[i], -m_origin.x, -m_origin.y);
  m_mainWindow->SetScreenRegion(list, count);
}

void CDesktop::Repaint() {
  if ((m_style & kDsPaintSuspended) || m_paintCount || !m_mainWindow || !m_dirtyCount) return;
  for (uint16_t i = 0; i < m_dirtyCount; ++i) m_painting[i] = m_dirty[i];
  m_paintCount = m_dirtyCount;
  m_dirtyCount = 0;
  ++m_paintPass;
  if (CDC* dc = m_mainWindow->BeginDraw(true)) {
    dc->OffsetOrigin(static_cast<int16_t>(-m_origin.x), static_cast<int16_t>(-m_origin.y));
    for (uint16_t i = 0; i < m_paintCount; ++i) {
      PaintRect(dc, m_painting[i], this);
      m_painting[i] = wnd::Offset(m_painting[i], -m_origin.x, -m_origin.y);
    }
    dc->OffsetOrigin(m_origin.x, m_origin.y);
    m_mainWindow->EndDraw(dc, m_painting, m_paintCount);
  }
  m_paintCount = 0;
}

void CDesktop::PaintRect(CDC* dc, const TShortRect& rect, CWindow* window) {
  if (!window || rect.IsEmpty()) return;
  TShortRect r = rect;
  CWindow* q = window->FirstChild();
  while (q) {
    if (Visible(q)) {
      const TShortRect i = wnd::Intersect(r, q->Rect());
      if (!i.IsEmpty() && wnd::Area(r) < 2 * wnd::Area(i)) {
        TShortRect pieces[4];
        ShortRectSubtract(r, q->Rect(), &pieces[0], &pieces[1], &pieces[2], &pieces[3]);
        for (const TShortRect& p : pieces) PaintRect(dc, p, window);
        r = i;
        window = q;
        q = q->FirstChild();
        continue;
      }
    }
    q = q->Next();
  }
  PaintFrom(dc, r, window);
}

void CDesktop::PaintFrom(CDC* dc, const TShortRect& rect, CWindow* window) {
  if (!dc || !window || rect.IsEmpty()) return;
  CWindow* p = window;
  while (p && (p->GetStyle() & kWsTransparent)) p = p->Parent();
  if (!p) {
    dc->SetClipRect(rect);
    dc->FillRect(rect, 0);
    p = this;
  }
  for (;;) {
    const TShortRect clip = wnd::Intersect(rect, p->Rect());
    if (Visible(p) && !clip.IsEmpty()) {
      dc->SetClipRect(clip);
      p->Paint(dc, clip);
      p->PaintChildren(dc, clip);
      p->PaintOverlay(dc, clip);
    }
    while (!p->Prev()) {
      p = p->Parent();
      if (!p) {
        if (m_style & kDsDebugFrames) {
          dc->SetClipRect(rect);
          dc->DrawRect(rect, g_debugFrameLight ? 255 : 0, 0xFFFF);
          g_debugFrameLight = !g_debugFrameLight;
        }
        return;
      }
      if (Visible(p)) {
        dc->SetClipRect(rect);
        p->PaintOverlay(dc, rect);
      }
    }
    p = p->Prev();
  }
}

void CDesktop::MarkPaletteChanged() {
  // Depth-first over the whole tree without recursion.
  CWindow* w = this;
  while (w) {
    if (w->m_style & kWsPaletteDependent) w->m_style |= kWsPaletteRefresh;
    if (w->FirstChild()) {
      w = w->FirstChild();
      continue;
    }
    while (w && w != this && !w->Next()) w = w->Parent();
    w = (w && w != this) ? w->Next() : nullptr;
  }
}

void CDesktop::NotifyDestroyedWatches(CWindow* window) {
  for (Watch* w = m_watches; w; w = w->m_next)
    if (w->m_window == window) w->m_window = nullptr;
}

bool CDesktop::OnWindowDestroyed(CWindow* window) {
  if (!window) return true;
  NotifyDestroyedWatches(window);
  if (window == m_focus) {
    m_focus = nullptr;
    PostWindowMessage(this, kMsgFocusWindowDestroyed, 0, 0, 0);
  }
  if (window == m_prevFocus) m_prevFocus = nullptr;
  if (window == m_capture) {
    m_capture = nullptr;
    if (m_system) m_system->SetCapture(nullptr);
  }
  if (window == m_modal) {
    m_modal = nullptr;
    if (m_system) m_system->SetModalWindow(nullptr);
  }
  if (window == m_hover) {
    m_hover = nullptr;
    ClearPressBits();
  }
  m_hoverFlag = 1;
  m_regionFlag = 1;
  return true;
}

bool CDesktop::PassesModalTest(CWindow* window) const {
  return !m_modal || window == m_modal || window->Parent() == m_modal;
}

int32_t CDesktop::OnMessage(HeapMessage* msg) {
  if (!msg) return 0;
  switch (msg->id & ~0xFFu) {
    case kEvIdle:
      UpdateHover(false);
      if (!IsLive(this)) return 0;
      UpdateRegion(false);
      Repaint();
      break;
    case 0x100:
      OnMouseEvent(msg);
      break;
    case 0x200:
      OnKeyEvent(msg);
      break;
    case kEvPaint:
      OnPaintRequest(msg);
      break;
    case kEvPaletteChanged:
      MarkPaletteChanged();
      AddDirtyRect(m_rect, this, false);
      break;
    case kEvMovedOrResized:
      OnResize();
      break;
    case kEvWindowObjectDestroyed:
      m_mainWindow = nullptr;
      delete this;
      return 0;
    case kEvMouseLeft:
      m_mouseInside = false;
      UpdateHover(true);
      break;
    case kEvFocusGained:
      OnFocusGained();
      break;
    case kEvFocusLost:
      OnFocusLost();
      break;
    case kEvScrollH:
    case kEvScroll:
      OnScroll(msg);
      break;
    case kEvMouseWheel:
      if (m_focus && PassesModalTest(m_focus))
        SendWindowMessage(m_focus, kEvMouseWheel, msg->param1, msg->param2, 0);
      break;
    default:
      break;
  }
  return 0;
}

void CDesktop::SetHover(CWindow* window, TShortPoint point) {
  Watch next(this, window);
  CWindow* old = m_hover;
  m_hover = nullptr;
  ClearPressBits();
  if (old) old->OnMouseNotify(kMouseLeave, point);
  if (!IsLive(this)) return;
  m_hover = next.Get();
  if (m_hover) m_hover->OnMouseNotify(kMouseEnter, point);
}

void CDesktop::OnMouseEvent(HeapMessage* msg) {
  TShortPoint point = TShortPoint::Unpack(static_cast<uint32_t>(msg->param1));
  point.x = static_cast<int16_t>(point.x + m_origin.x);
  point.y = static_cast<int16_t>(point.y + m_origin.y);
  msg->param1 = point.Pack();
  m_mouse = point;
  m_mouseInside = true;
  Watch hit(this, HoverCandidate());
  if (hit.Get() != m_hover) {
    SetHover(hit.Get(), point);
    if (!IsLive(this)) return;
  }
  m_hoverFlag = 1;
  uint32_t code = msg->id;
  // A double click whose first click went elsewhere is a plain press here.
  if (code == kEvLButtonDouble && !(m_style & kDsLeftPressed)) code = kEvLButtonDown;
  if (code == kEvRButtonDouble && !(m_style & kDsRightPressed)) code = kEvRButtonDown;
  CWindow* target = m_capture ? m_capture : hit.Get();
  if (target) target->OnMouseNotify(code, point);
  if (!IsLive(this)) return;
  if (code == kEvLButtonDown) m_style |= kDsLeftPressed;
  if (code == kEvRButtonDown) m_style |= kDsRightPressed;
}

void CDesktop::OnKeyEvent(const HeapMessage* msg) {
  if (!m_focus || !PassesModalTest(m_focus)) return;
  uintptr_t value1 = (msg->param1 >> 16) & 0xFFFF;
  uintptr_t value2 = msg->param1 & 0xFFFF;
  if (msg->id == kEvCompositionStart) {
    // The accept flag's address stays whole: pointers are not cut in two.
    value1 = 0;
    value2 = msg->param1;
  }
  m_focus->OnNotify(msg->id, value1, value2);
}

void CDesktop::OnPaintRequest(const HeapMessage* msg) {
  // With a back buffer the main window copies from it by itself.
  CBitmap* backBuffer = m_mainWindow ? m_mainWindow->GetBackBuffer() : nullptr;
  if (backBuffer && backBuffer->GetPixelBlock()) return;
  const uint32_t p1 = static_cast<uint32_t>(msg->param1);
  const uint32_t p2 = static_cast<uint32_t>(msg->param2);
  const TShortRect r{static_cast<int16_t>(p1 >> 16), static_cast<int16_t>(p1 & 0xFFFF),
                     static_cast<int16_t>(p2 >> 16), static_cast<int16_t>(p2 & 0xFFFF)};
  AddDirtyRect(wnd::Offset(r, m_origin.x, m_origin.y), this, false);
  UpdateRegion(false);
  Repaint();
}

void CDesktop::OnResize() {
  if (!m_mainWindow) return;
  if (m_style & kDsKeepRect) {
    Invalidate(nullptr, false);
  } else {
    TShortRect area;
    m_mainWindow->GetArea(&area, 1);
    const bool sameSize = Width(area) == Width(m_rect) && Height(area) == Height(m_rect);
    if (m_origin.x != 0 || m_origin.y != 0 || !sameSize) {
      m_origin = {0, 0};
      m_regionFlag = 1;
      SetRect(area, false, true);
      Watch child(this, FirstChild());
      while (CWindow* c = child.Get()) {
        child.Set(c->Next());
        SendWindowMessage(c, kMsgDesktopResized, 0, 0, 0);
        if (!IsLive(this)) return;
      }
      Invalidate(nullptr, false);
    }
  }
  UpdateRegion(false);
  Repaint();
}

void CDesktop::OnScroll(const HeapMessage* msg) {
  const TShortPoint origin{static_cast<int16_t>(msg->param1 & 0xFFFF),
                           static_cast<int16_t>(msg->param2 & 0xFFFF)};
  if (origin.x == m_origin.x && origin.y == m_origin.y) return;
  m_origin = origin;
  // The region is kept relative to the origin, so it moves with it.
  m_regionFlag = 1;
  Invalidate(nullptr, false);
  UpdateRegion(false);
  Repaint();
}

void CDesktop::OnFocusGained() {
  if (!m_prevFocus || m_focus) return;
  m_focus = m_prevFocus;
  m_prevFocus = nullptr;
  m_focus->OnNotify(kNotifyFocusGained, 1, 0);
}

void CDesktop::OnFocusLost() {
  CWindow* focus = m_focus;
  if (!focus) return;  // a repeated loss keeps the remembered window
  m_prevFocus = focus;
  m_focus = nullptr;
  focus->OnNotify(kNotifyFocusLost, 1, 0);
}
