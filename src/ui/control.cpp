// The control base: notifications, passing on, re-anchoring.
#include "ui/control.h"

#include <cstring>

#include "gfx/desktop.h"
#include "gfx/system.h"

int32_t UINotifyMute = 0;

DM_DEFINE_CLASS(CUIControl)

CUIControl::CUIControl(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                       uint32_t targetId, UIReleaseFn release)
    : CWindow(parent, rect, style),
      m_id(id),
      m_targetId(targetId),
      m_anchor(Rect()),
      m_release(release) {}

// Derived parts are already destroyed by now, so a callback run from here can use only the
// CUIControl fields, and the help text reads as null.
CUIControl::~CUIControl() {
  delete[] m_helpText;
  m_helpText = nullptr;
  RunRelease();
}

void CUIControl::RunRelease() {
  // The member is cleared before the call, so a derived destructor and the base destructor can
  // both call RunRelease and the callback still runs once.
  UIReleaseFn release = m_release;
  m_release = nullptr;
  if (release) release(this);
}

bool CUIControl::HitTest(TShortPoint point) {
  if (GetStyle() & kUiInactive) return false;
  return CWindow::HitTest(point);
}

const char* CUIControl::GetHelpText() { return m_helpText; }

void CUIControl::SetHelpText(const char* text) {
  delete[] m_helpText;
  m_helpText = nullptr;
  if (!text) return;
  const size_t n = std::strlen(text);
  m_helpText = new char[n + 1];
  std::memcpy(m_helpText, text, n + 1);
}

int32_t UIDeliver(CWindow* window, uint32_t code, uintptr_t p1, uintptr_t p2) {
  if (!window) return 0;
  // The record lives on this stack frame and only the four fields below are set here; a receiver
  // must not keep the pointer after it returns.
  HeapMessage msg;
  msg.target = window->Address();
  msg.id = code;
  msg.param1 = p1;
  msg.param2 = p2;
  return window->OnMessage(&msg);
}

int32_t UISendMessage(CWindow* from, CWindow* to, uint32_t code, uintptr_t p1, uintptr_t p2) {
  if (!to) return 0;
  CDesktop* desktop = from ? from->Desktop() : nullptr;
  if (desktop && desktop->GetSystem() && desktop->GetSystem()->GetQueue())
    return from->SendWindowMessage(to, code, p1, p2, 0);
  return UIDeliver(to, code, p1, p2);
}

int32_t CUIControl::Notify(uint32_t targetId, uint32_t code, uintptr_t p1, uintptr_t p2,
                           int32_t delay) {
  if (UINotifyMute && delay != -1) return 0;
  CWindow* receiver = nullptr;
  // The control's own children are searched before its siblings, and an id found in neither falls
  // back to the parent, as does id 0.
  if (targetId != 0) {
    receiver = FindChild(static_cast<int32_t>(targetId));
    if (!receiver && Parent()) receiver = Parent()->FindChild(static_cast<int32_t>(targetId));
  }
  if (!receiver) receiver = Parent();
  if (!receiver) return 0;
  if (delay == -1) return UISendMessage(this, receiver, code, p1, p2);
  PostWindowMessage(receiver, code, p1, p2, static_cast<uint32_t>(delay));
  return 0;
}

namespace {

// Share of `change` given by weight / sum, truncated toward zero; a zero sum
// gives no share (weights set by code may all be 0).
int32_t Share(int32_t change, int32_t weight, int32_t sum) {
  if (sum == 0) return 0;
  return change * weight / sum;
}

}  // namespace

// Works from the anchor, not the current rect; the third weight counts only in the sum. A parent
// growing from 300 to 400 wide with weights 1, 2, 1 takes an anchor of 10..59 to 10 + 25 = 35 and
// 59 + 25 + 50 = 134, so the width goes from 50 to 100.
TShortRect CUIControl::Reanchor(const TShortRect& n, const TShortRect& l) const {
  const int32_t dW = (n.right - n.left) - (l.right - l.left);
  const int32_t dH = (n.bottom - n.top) - (l.bottom - l.top);
  const int32_t sumH = m_hAlign[0] + m_hAlign[1] + m_hAlign[2];
  const int32_t sumV = m_vAlign[0] + m_vAlign[1] + m_vAlign[2];
  const int32_t shiftX = (n.left - l.left) + Share(dW, m_hAlign[0], sumH);
  const int32_t shiftY = (n.top - l.top) + Share(dH, m_vAlign[0], sumV);
  const TShortRect& o = m_anchor;
  return {static_cast<int16_t>(o.left + shiftX), static_cast<int16_t>(o.top + shiftY),
          static_cast<int16_t>(o.right + shiftX + Share(dW, m_hAlign[1], sumH)),
          static_cast<int16_t>(o.bottom + shiftY + Share(dH, m_vAlign[1], sumV))};
}

int32_t CUIControl::OnMessage(HeapMessage* msg) {
  switch (msg->id) {
    case kUiMsgControlQuery:
      if (msg->param1) *reinterpret_cast<CUIControl**>(msg->param1) = this;
      return 1;
    case kUiMsgParentCreated:
    case kUiMsgResizeFinished: {
      for (CWindow* c = FirstChild(); c;) {
        CWindow* next = c->Next();
        // Each child gets its own copy, so a change it makes to the record cannot reach its
        // siblings or this control.
        HeapMessage copy = *msg;
        c->OnMessage(&copy);
        c = next;
      }
      m_anchor = Rect();
      return 0;
    }
    case kUiMsgParentResized: {
      const auto* n = reinterpret_cast<const TShortRect*>(msg->param1);
      const auto* l = reinterpret_cast<const TShortRect*>(msg->param2);
      // Answering 0 makes the dialog's SetRect move this control by the plain offset instead.
      if (!n || !l) return 0;
      SetRect(Reanchor(*n, *l), false, true);
      return 1;
    }
    default:
      break;
  }
  if (Parent()) {
    // Every level adds 0x8000 again, so 0x111 passed on by two nested controls arrives as 0x10111;
    // the parent's answer is dropped.
    HeapMessage up = *msg;
    up.id = msg->id + kUiPassedOn;
    Parent()->OnMessage(&up);
  }
  return 0;
}

void CUIControl::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (Parent()) Parent()->OnNotify(code + kUiPassedOn, value1, value2);
}

void CUIControl::OnMouseNotify(uint32_t code, TShortPoint point) {
  if (Parent()) Parent()->OnMouseNotify(code + kUiPassedOn, point);
}
