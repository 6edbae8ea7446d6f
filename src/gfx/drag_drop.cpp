/*
 * Turns a left press followed by a move into a drag and ends it with a drop. DragTrackerFilter
 * picks out the mouse events main windows send, TrackPress decides whether they count, and the
 * desktop is searched for a source until a drag runs and for a target from then on.
 * CDragTracker::OnMouse then starts, moves or finishes the drag. Destructors of sources and
 * targets reach the same tracker through g_tracker, so a callback may change or delete the running
 * drag.
 */
#include "gfx/drag_drop.h"

#include <string>

#include "os/clipboard.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "gfx/system_window.h"
#include "gfx/window.h"

DM_DEFINE_CLASS(CDDObject)

namespace {

CDragTracker* g_tracker = nullptr;
// The main window in which the left button went down, or null.
CSystemWindow* g_pressedWindow = nullptr;

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

// The derived window is already gone at this point, so ForgetSource only compares the address and
// calls nothing on it.
CDragSource::~CDragSource() {
  if (g_tracker) g_tracker->ForgetSource(this);
}
CDDObject* CDragSource::CreateDrag(TShortPoint) { return nullptr; }
void CDragSource::OnDropDone(CDDObject*) {}
void CDragSource::OnDropCancelled(CDDObject*) {}

CDropTarget::~CDropTarget() {
  if (g_tracker) g_tracker->ForgetTarget(this);
}
int32_t CDropTarget::Drop(CDDObject*) { return 0; }
void CDropTarget::DragEnter(CDDObject*) {}
int32_t CDropTarget::DragOver(CDDObject*) { return 0; }
void CDropTarget::DragLeave(CDDObject*) {}

CDragTracker::~CDragTracker() { delete m_drag; }

// Without its source the drag has nobody to report to, so the object is deleted and m_drag becomes
// null, which UpdateDrag tests after each callback.
void CDragTracker::ForgetSource(CDragSource* source) {
  if (m_drag && m_drag->source == source) {
    delete m_drag;
    m_drag = nullptr;
    m_button = kDragIdle;
  }
  if (m_dropping && m_dropping->source == source) m_dropping->source = nullptr;
}

void CDragTracker::ForgetTarget(CDropTarget* target) {
  if (m_drag && m_drag->target == target) {
    m_drag->target = nullptr;
    m_drag->accepted = false;
  }
  if (m_dropping && m_dropping->target == target) m_dropping->target = nullptr;
}

void CDragTracker::BeginDrag(CDragSource* source, TShortPoint pressPoint, int16_t button) {
  if (m_drag || !source || button != kDragLeftPressed) return;
  CDDObject* object = source->CreateDrag(pressPoint);
  if (!object) return;
  object->source = source;
  object->target = nullptr;
  object->accepted = false;
  object->startPoint = pressPoint;
  object->currentPoint = pressPoint;
  m_drag = object;
}

bool CDragTracker::UpdateDrag(CDropTarget* target, TShortPoint point) {
  if (!m_drag) return false;
  if (target != m_drag->target) {
    if (CDropTarget* old = m_drag->target) {
      old->DragLeave(m_drag);
      if (!m_drag) return false;  // the source went away meanwhile
    }
    m_drag->target = target;
    if (target) {
      target->DragEnter(m_drag);
      if (!m_drag) return false;
    }
  }
  // Set after DragLeave and DragEnter: those two still see the previous point, and only DragOver
  // sees the new one.
  m_drag->currentPoint = point;
  m_drag->targetCursor = nullptr;
  // Read the target again: DragEnter may have destroyed it.
  const bool accepted = m_drag->target && m_drag->target->DragOver(m_drag) != 0;
  if (!m_drag) return false;
  m_drag->accepted = accepted;
  return accepted;
}

// Needs a running drag. The object moves from m_drag to m_dropping first, so a source destroyed
// inside a callback only clears its link and does not delete the object a second time. Drop is
// called whatever the last DragOver answered; no target or an answer of 0 means cancelled.
void CDragTracker::FinishDrop() {
  CDDObject* object = m_drag;
  m_drag = nullptr;
  m_dropping = object;
  const bool taken = object->target && object->target->Drop(object) != 0;
  if (object->source) {
    if (taken) object->source->OnDropDone(object);
    else object->source->OnDropCancelled(object);
  }
  m_dropping = nullptr;
  delete object;
}

void CDragTracker::OnMouse(CDragSource* source, CDropTarget* target, uint32_t code,
                           TShortPoint point, uint32_t time) {
  switch (code) {
    case kEvLButtonDown:
    case kEvRButtonDown:
      if (m_button != kDragIdle) return;
      m_button = code == kEvLButtonDown ? kDragLeftPressed : kDragRightPressed;
      m_pressPoint = point;
      m_pressTime = time;
      return;
    case kEvMouseMove:
      if (m_button == kDragIdle) return;
      if (m_drag) {
        UpdateDrag(target, point);
        return;
      }
      // The press waits while all three limits are unmet: from 10,10 a move to 14,10 at once
      // waits, one to 15,10 starts the drag, and so does 11,10 after 2000 ms. The unsigned
      // subtraction stays right when the clock wraps.
      if (Abs(int32_t{m_pressPoint.x} - point.x) < kThresholdX &&
          Abs(int32_t{m_pressPoint.y} - point.y) < kThresholdY &&
          time - m_pressTime < kThresholdTime)
        return;
      BeginDrag(source, m_pressPoint, m_button);
      // Nothing was offered, or the button is the right one: going idle keeps further moves from
      // asking again until the next press.
      if (!m_drag) m_button = kDragIdle;
      return;
    case kEvLButtonUp:
    case kEvRButtonUp: {
      const int16_t ends = code == kEvLButtonUp ? kDragLeftPressed : kDragRightPressed;
      if (m_button == kDragIdle || m_button != ends) return;
      m_button = kDragIdle;
      if (m_drag) FinishDrop();
      return;
    }
    default:
      return;
  }
}

const char* CreateDragTracker(CMessageHeap* queue) {
  if (g_tracker) return nullptr;
  if (!queue) return ERR_BADPARAMS;
  // Never installed twice in one queue, also after DestroyDragTracker.
  queue->RemoveFilter(DragTrackerFilter);
  if (const char* err = queue->AddFilter(DragTrackerFilter, 0)) return err;
  g_tracker = new CDragTracker();
  g_pressedWindow = nullptr;
  return nullptr;
}

void DestroyDragTracker() {
  delete g_tracker;
  g_tracker = nullptr;
  g_pressedWindow = nullptr;
}

CDragTracker* GetDragTracker() { return g_tracker; }

namespace {

// The drag filter's press tracking: the pressed-window mark (dropped while
// another window is modal). False when the event is not for the tracker.
bool TrackPress(uint32_t code, CSystemWindow* sender, CDesktop* desktop) {
  if (code == kEvLButtonDown) {
    g_pressedWindow = sender;
  } else if (code == kEvLButtonUp) {
    g_pressedWindow = nullptr;
    // With no drag, the mark just cleared keeps this release from OnMouse, so the button state is
    // reset here. With a drag, OnMouse gets the release and drops.
    if (!g_tracker->GetDragObject()) g_tracker->SetButtonState(kDragIdle);
  }
  CSystem* system = desktop->GetSystem();
  CSystemWindow* modal = system ? system->GetModalWindow() : nullptr;
  if (modal && modal != g_pressedWindow) g_pressedWindow = nullptr;
  // Before a drag only the pressed main window counts; a running drag follows events from other
  // main windows too, so it can end in another desktop.
  return sender == g_pressedWindow || g_tracker->GetDragObject();
}

}  // namespace

int32_t DragTrackerFilter(HeapMessage* msg, int32_t*) {
  if (!g_tracker || !msg) return 1;
  if (msg->target.kind != kMsgAddrWindow || msg->sender.kind != kMsgAddrMainWindow) return 1;
  if (!msg->target.ptr || !msg->sender.ptr) return 1;
  const uint32_t code = msg->id == kEvMouseLeft ? kEvMouseMove : msg->id;
  if (code < 0x100 || code > 0x1FF) return 1;
  CWindow* window = reinterpret_cast<CWindow*>(msg->target.ptr);
  CSystemWindow* sender = reinterpret_cast<CSystemWindow*>(msg->sender.ptr);
  CDesktop* desktop = window->Desktop();
  if (!CDesktop::IsLive(desktop)) return 1;
  TShortPoint point = TShortPoint::Unpack(static_cast<uint32_t>(msg->param1));
  // Only points sent to the desktop itself get its origin added: with origin 100,50 the point 5,5
  // becomes 105,55.
  if (static_cast<CWindow*>(desktop) == window) {
    point.x = static_cast<int16_t>(point.x + desktop->GetOrigin().x);
    point.y = static_cast<int16_t>(point.y + desktop->GetOrigin().y);
  }
  if (!TrackPress(code, sender, desktop)) return 1;
  CWindow* asked = desktop->GetModalWindow() ? desktop->GetModalWindow() : desktop;
  CDragSource* source = nullptr;
  CDropTarget* target = nullptr;
  // The source is searched at the press point, not under the pointer, which may have left it by
  // now. For the press event itself this is still the previous point, but OnMouse does not use the
  // source there.
  if (g_tracker->GetDragObject()) target = asked->BroadcastToChildrenAt(point);
  else source = asked->RouteToChildAt(g_tracker->GetPressPoint());
  g_tracker->OnMouse(source, target, code, point, msg->dueTime);
  return 1;
}

bool CopyTextToClipboard(const char16_t* text) {
  if (!text) return false;
  return os::SetClipboardText16(std::u16string(text));
}

bool PasteTextFromClipboard(char16_t* buffer, uint32_t capacity) {
  if (!buffer || capacity == 0) return false;
  buffer[0] = 0;
  if (!os::HasClipboardText()) return false;
  const std::u16string text = os::GetClipboardText16();
  // One unit is kept for the terminator: a capacity of 4 copies at most 3, and a capacity of 1
  // gives an empty text but still true.
  uint32_t n = text.size() < capacity - 1 ? static_cast<uint32_t>(text.size()) : capacity - 1;
  // Keep a surrogate pair whole: a lone high surrogate at the cut is dropped.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  for (uint32_t i = 0; i < n; ++i) buffer[i] = text[i];
  buffer[n] = 0;
  return true;
}
