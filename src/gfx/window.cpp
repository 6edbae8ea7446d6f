// The window tree.
//
// Design: a window is a rectangle in desktop coordinates with a z-ordered,
// doubly linked list of children. It draws nothing by itself and routes
// nothing by itself: changes are reported to the desktop (dirty rectangles
// through Invalidate, "something moved" through the hover and region flags),
// and the desktop drives painting and input from its idle tick. Every
// operation that reaches the desktop first checks that the desktop is still
// alive (CDesktop::IsLive), so that a window unlinked from a tree whose
// desktop is gone stays harmless.
#include "gfx/window.h"

#include "foundation/rect_list.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/window_internal.h"

DM_DEFINE_CLASS(CWindow)

namespace {

// Program-wide sequence counter of posted window messages.
uint32_t g_postSequence = 0;

bool IsVisible(CWindow* w) { return (w->GetStyle() & kWsVisible) != 0; }

}  // namespace

CWindow::CWindow() = default;

CWindow::CWindow(CWindow* parent, const TShortRect* rect, uint32_t style) {
  if (rect) m_rect = *rect;
  m_style = style;
  if (style & kWsPaletteDependent) m_style |= kWsPaletteRefresh;
  if (parent) parent->AddChild(this, true);
}

CWindow::~CWindow() { DetachFromTree(); }

void CWindow::DetachFromTree() {
  if (m_detached) return;
  m_detached = true;
  // The child's destructor unlinks it, so the first child changes each time.
  while (m_firstChild) delete m_firstChild;
  // What the window covered is painted again from what lies beneath: a
  // closed dialog or menu leaves no picture behind. Only the outermost window
  // of a closing subtree marks its area (its parent is not closing itself).
  if (m_parent) m_parent->RemoveChild(this, IsVisible(this) && !m_parent->m_detached);
  CDesktop* desktop = CDesktop::IsLive(m_desktop) ? m_desktop : nullptr;
  if (!desktop) return;
  if (CMessageHeap* queue = desktop->GetQueue()) queue->CancelByKey(reinterpret_cast<uintptr_t>(this));
  if (static_cast<CWindow*>(desktop) != this) desktop->OnWindowDestroyed(this);
}

void CWindow::TouchDesktop(bool region) {
  if (!CDesktop::IsLive(m_desktop)) return;
  m_desktop->SetHoverFlag();
  if (region) m_desktop->SetRegionFlag();
}

void CWindow::GetRect(TShortRect* out) {
  if (out) *out = m_rect;
}

void CWindow::SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) {
  if (rect == m_rect) return;
  const TShortRect old = m_rect;
  m_rect = rect;
  TouchDesktop(true);
  const int32_t dx = int32_t{rect.left} - old.left;
  const int32_t dy = int32_t{rect.top} - old.top;
  if (moveChildren && (dx != 0 || dy != 0)) {
    for (CWindow* c = m_firstChild; c; c = c->m_next) {
      TShortRect cr;
      c->GetRect(&cr);
      c->SetRect(wnd::Offset(cr, dx, dy), false, true);
    }
  }
  if (!invalidate) return;
  TShortRect pieces[4];
  ShortRectSubtract(old, rect, &pieces[0], &pieces[1], &pieces[2], &pieces[3]);
  for (const TShortRect& p : pieces)
    if (!p.IsEmpty()) Invalidate(&p, false);
  Invalidate(nullptr, false);
}

uint32_t CWindow::GetStyle() { return m_style; }

void CWindow::SetStyle(uint32_t style, bool redraw) {
  const uint32_t old = m_style;
  if (style == old) return;
  TouchDesktop(((style ^ old) & (kWsVisible | kWsExcludedArea)) != 0);
  if (redraw && (old & kWsVisible) && !(style & kWsVisible)) {
    // Marked while it still counts, so the area it leaves is repainted.
    Invalidate(nullptr, false);
    m_style = style;
    return;
  }
  m_style = style;
  if (redraw) Invalidate(nullptr, false);
}

bool CWindow::IsAncestorOrSelf(const CWindow* window) const {
  for (const CWindow* w = this; w; w = w->m_parent)
    if (w == window) return true;
  return false;
}

void CWindow::SetParent(CWindow* parent, bool redraw) {
  if (parent == m_parent) return;
  // A window cannot become a descendant of itself.
  if (parent && parent->IsAncestorOrSelf(this)) return;
  if (m_parent) m_parent->RemoveChild(this, redraw);
  if (parent) parent->AddChild(this, redraw);
}

void CWindow::SetDesktop(CDesktop* desktop) {
  if (desktop == m_desktop) return;
  if (CDesktop::IsLive(m_desktop)) m_desktop->OnWindowDestroyed(this);
  m_desktop = desktop;
  for (CWindow* c = m_firstChild; c; c = c->m_next) c->SetDesktop(desktop);
}

int32_t CWindow::GetId() { return 0; }

CWindow* CWindow::FindChild(int32_t id) {
  for (CWindow* c = m_firstChild; c; c = c->m_next)
    if (c->GetId() == id) return c;
  return nullptr;
}

void CWindow::Paint(CDC*, const TShortRect&) {}
void CWindow::PaintOverlay(CDC*, const TShortRect&) {}

void CWindow::PaintChildren(CDC* dc, const TShortRect& clip) {
  if (!dc) return;
  for (CWindow* c = m_lastChild; c; c = c->m_prev) {
    if (!IsVisible(c)) continue;
    const TShortRect part = wnd::Intersect(clip, c->m_rect);
    if (part.IsEmpty()) continue;
    dc->SetClipRect(part);
    c->Paint(dc, part);
    c->PaintChildren(dc, part);
    c->PaintOverlay(dc, part);
  }
  dc->SetClipRect(clip);
}

int32_t CWindow::Invalidate(const TShortRect* rect, bool includeSelf) {
  if (!CDesktop::IsLive(m_desktop)) return -1;
  return m_desktop->AddDirtyRect(rect ? *rect : m_rect, this, includeSelf);
}

bool CWindow::HitTest(TShortPoint point) {
  return IsVisible(this) && wnd::Contains(m_rect, point);
}

CWindow* CWindow::ChildFromPoint(TShortPoint point) {
  for (CWindow* c = m_firstChild; c; c = c->m_next)
    if (c->HitTest(point)) return c;
  return nullptr;
}

CWindow* CWindow::WindowFromPoint(TShortPoint point) {
  if (!HitTest(point)) return nullptr;
  CWindow* w = this;
  while (CWindow* c = w->ChildFromPoint(point)) w = c;
  return w;
}

bool CWindow::IsRectUncovered(const TShortRect* rect) {
  const TShortRect r = rect ? wnd::Intersect(m_rect, *rect) : m_rect;
  for (CWindow* w = this;; w = w->m_parent) {
    for (CWindow* s = w->m_prev; s; s = s->m_prev)
      if (IsVisible(s) && wnd::Overlaps(s->m_rect, r)) return false;
    CWindow* p = w->m_parent;
    if (!p) return true;
    if (!IsVisible(p) || !ShortRectInside(r, p->m_rect)) return false;
  }
}

const char* CWindow::GetVisibleRects(TShortRect* out, uint16_t* count, const TShortRect* clip) {
  if (!out || !count) return ERR_BADPARAMS;
  constexpr uint16_t kRoom = 128;
  TShortRect list[kRoom];
  uint16_t n = 0;
  const TShortRect start = clip ? wnd::Intersect(m_rect, *clip) : m_rect;
  if (!start.IsEmpty()) list[n++] = start;
  CWindow* w = this;
  for (;;) {
    for (CWindow* s = w->m_prev; s && n; s = s->m_prev) {
      if (!IsVisible(s)) continue;
      TShortRect opaque[16];
      uint16_t opaqueCount = 16;
      // A window that cannot say where it is opaque covers nothing here:
      // reporting too much as visible only costs painting.
      if (s->GetOpaqueRects(opaque, &opaqueCount)) continue;
      if (const char* err = ShortRectListSubtract(list, &n, kRoom, opaque, opaqueCount)) {
        *count = 0;
        return err;
      }
    }
    CWindow* p = w->m_parent;
    if (!p) break;
    if (!IsVisible(p)) {
      *count = 0;
      return nullptr;
    }
    ShortRectListClip(list, &n, p->m_rect);
    w = p;
  }
  TShortRect view;
  if (static_cast<CWindow*>(m_desktop) == w && CDesktop::IsLive(m_desktop) &&
      m_desktop->GetViewRect(&view))
    ShortRectListClip(list, &n, view);
  return ShortRectListMerge(list, n, out, count);
}

const char* CWindow::GetOpaqueRects(TShortRect* out, uint16_t* count) {
  if (!out || !count) return ERR_BADPARAMS;
  if (*count < 1) return ERR_BUFFERTOOSMALL;
  out[0] = m_rect;
  *count = 1;
  return nullptr;
}

CWindow* CWindow::GetCursorAt(TShortPoint point, CCursor** cursor) {
  if ((m_style & kWsCursorWhole) && cursor) *cursor = m_cursor;
  if (CWindow* child = ChildFromPoint(point)) return child->GetCursorAt(point, cursor);
  if ((m_style & kWsCursorOwnArea) && cursor) *cursor = m_cursor;
  return this;
}

int32_t CWindow::OnMessage(HeapMessage*) { return 0; }
void CWindow::OnNotify(uint32_t, uintptr_t, uintptr_t) {}
void CWindow::OnMouseNotify(uint32_t, TShortPoint) {}

CDragSource* CWindow::RouteToChildAt(TShortPoint point) {
  CWindow* child = ChildFromPoint(point);
  return child ? child->RouteToChildAt(point) : nullptr;
}

CDropTarget* CWindow::BroadcastToChildrenAt(TShortPoint point) {
  for (CWindow* c = m_firstChild; c; c = c->m_next) {
    if (!c->HitTest(point)) continue;
    if (CDropTarget* target = c->BroadcastToChildrenAt(point)) return target;
  }
  return nullptr;
}

bool CWindow::IsChild(const CWindow* window) const { return window && window->m_parent == this; }

void CWindow::LinkFirst(CWindow* child) {
  child->m_prev = nullptr;
  child->m_next = m_firstChild;
  if (m_firstChild) m_firstChild->m_prev = child;
  else m_lastChild = child;
  m_firstChild = child;
}

void CWindow::LinkLast(CWindow* child) {
  child->m_next = nullptr;
  child->m_prev = m_lastChild;
  if (m_lastChild) m_lastChild->m_next = child;
  else m_firstChild = child;
  m_lastChild = child;
}

void CWindow::Unlink(CWindow* child) {
  if (child->m_prev) child->m_prev->m_next = child->m_next;
  else m_firstChild = child->m_next;
  if (child->m_next) child->m_next->m_prev = child->m_prev;
  else m_lastChild = child->m_prev;
  child->m_next = child->m_prev = nullptr;
  child->m_parent = nullptr;
}

// The common tail of linking a child: parent, desktop, flags, redraw.
void CWindow::AdoptLinked(CWindow* child, bool redraw) {
  child->m_parent = this;
  child->SetDesktop(m_desktop);
  TouchDesktop(true);
  if (redraw) child->Invalidate(nullptr, false);
}

void CWindow::AddChild(CWindow* child, bool redraw) {
  // A window cannot hold itself or an ancestor; a child still linked
  // elsewhere is unlinked first so that neither sibling list is corrupted.
  if (!child || IsAncestorOrSelf(child)) return;
  if (child->m_parent) child->m_parent->RemoveChild(child, false);
  LinkFirst(child);
  AdoptLinked(child, redraw);
}

bool CWindow::RemoveChild(CWindow* child, bool redraw) {
  if (!child || child->m_parent != this) return false;
  TouchDesktop(true);
  if (redraw) child->Invalidate(nullptr, false);
  Unlink(child);
  return true;
}

bool CWindow::BringToFront(CWindow* child, bool redraw) {
  if (!RemoveChild(child, false)) return false;
  LinkFirst(child);
  AdoptLinked(child, redraw);
  return true;
}

bool CWindow::SendToBack(CWindow* child, bool redraw) {
  if (!RemoveChild(child, false)) return false;
  LinkLast(child);
  AdoptLinked(child, redraw);
  return true;
}

bool CWindow::BuildMessage(CWindow* target, uint32_t code, uintptr_t param1, uintptr_t param2,
                           uint32_t delay, HeapMessage* msg, CMessageHeap** queue) {
  const bool reachable = CDesktop::IsLive(m_desktop) && m_desktop->GetMainWindow();
  *queue = reachable ? m_desktop->GetQueue() : nullptr;
  if (!*queue) return false;
  const uint32_t now = m_desktop->GetTime();
  msg->target = {kMsgAddrWindow, reinterpret_cast<uintptr_t>(target)};
  msg->sender = Address();
  msg->id = code;
  msg->param1 = param1;
  msg->param2 = param2;
  msg->sentTime = now;
  msg->dueTime = now + delay;
  msg->sequence = 0;
  return true;
}

const char* CWindow::PostWindowMessage(CWindow* target, uint32_t code, uintptr_t param1,
                                       uintptr_t param2, uint32_t delay) {
  HeapMessage msg;
  CMessageHeap* queue;
  if (!BuildMessage(target, code, param1, param2, delay, &msg, &queue)) return nullptr;
  msg.sequence = ++g_postSequence;
  return queue->Post(msg);
}

int32_t CWindow::SendWindowMessage(CWindow* target, uint32_t code, uintptr_t param1,
                                   uintptr_t param2, uint32_t delay) {
  HeapMessage msg;
  CMessageHeap* queue;
  if (!BuildMessage(target, code, param1, param2, delay, &msg, &queue)) return 0;
  return queue->FilterAndDispatch(&msg);
}
