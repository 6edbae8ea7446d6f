// The spin button: halves, repeats with growing steps, drags.
#include "ui/spin_button.h"

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/window_internal.h"
#include "ui/text_w.h"

const char CUISpinButton::s_className[] = "CUISpinButton";

CUISpinButton::CUISpinButton(CWindow* parent)
    : CUIControl(parent, nullptr, kUiVisible, 0, 0, nullptr) {}

CUISpinButton::~CUISpinButton() { RunRelease(); }

// The three bitmaps are only stored here, so they must outlive their use by Paint and Opaque.
void CUISpinButton::SetImages(CBitmap* base, CBitmap* up, CBitmap* down, int32_t keyColor) {
  m_base = base;
  m_up = up;
  m_down = down;
  m_key = keyColor;
  // A rectangle whose right edge lies below its left takes its size from the base image. Edges are
  // inclusive, so left 100 and width 10 give right 109.
  if (base && Rect().right < Rect().left) {
    const TShortRect r = Rect();
    SetRect({r.left, r.top, static_cast<int16_t>(r.left + base->GetWidth() - 1),
             static_cast<int16_t>(r.top + base->GetHeight() - 1)},
            false, false);
  }
}

void CUISpinButton::Paint(CDC* dc, const TShortRect&) {
  auto draw = [&](CBitmap* b) {
    if (b) dc->Blit(b, Rect().left, Rect().top, b->GetWidth(), b->GetHeight(), 0, 0, m_key, nullptr);
  };
  // The base is drawn first so that the pressed half covers it.
  draw(m_base);
  if (m_shown == 1) draw(m_up);
  if (m_shown == 2) draw(m_down);
}

bool CUISpinButton::Opaque(CBitmap* image, TShortPoint point) {
  if (!image) return false;
  const int32_t pixel = image->GetPixel(point.x - Rect().left, point.y - Rect().top);
  // A GetPixel result of -1 counts as transparent whatever the key is.
  return pixel != -1 && pixel != m_key;
}

void CUISpinButton::OnMouseNotify(uint32_t code, TShortPoint point) {
  CDesktop* desktop = Desktop();
  switch (code) {
    case kUiLDown:
    case kUiLDouble:
      // A second press while held must not restart the step or save this button as its own
      // previous capture.
      if (m_pressed) break;
      m_step = 0;
      m_shown = 0;
      if (Opaque(m_up, point)) m_step = 1, m_shown = 1;
      else if (Opaque(m_down, point)) m_step = -1, m_shown = 2;
      m_last = point;
      if (m_step != 0) {
        m_pressed = true;
        if (desktop) {
          m_previousCapture = desktop->GetCapture();
          desktop->SetCapture(this);
        }
        // The detour through intptr_t keeps the sign, so -1 is widened correctly.
        NotifyTarget(kSpinMsgStep, static_cast<uintptr_t>(static_cast<intptr_t>(m_step)), 0);
        PostWindowMessage(this, kSpinMsgRepeat, 0, 0, kRepeatMs);
      }
      Invalidate(nullptr, true);
      break;
    case kUiMouseMove:
      if (!m_pressed) break;
      {
        // From (105, 105) to (105, 100) gives 210 - 205 = 5.
        const int32_t distance = (m_last.x + m_last.y) - (point.x + point.y);
        if (distance != 0)
          NotifyTarget(kSpinMsgStep, static_cast<uintptr_t>(static_cast<intptr_t>(distance)), 0);
      }
      m_last = point;
      break;
    case kUiLUp:
      if (m_pressed) {
        m_pressed = false;
        // A capture that another window has taken meanwhile is left alone.
        if (desktop && desktop->GetCapture() == this) desktop->SetCapture(m_previousCapture);
      }
      m_shown = 0;
      Invalidate(nullptr, true);
      break;
    default:
      break;
  }
  CUIControl::OnMouseNotify(code, point);
}

int32_t CUISpinButton::OnMessage(HeapMessage* msg) {
  // A tick that finds the button released, or m_last outside the rectangle, posts no successor,
  // which ends the repeat.
  if (msg->id == kSpinMsgRepeat && m_pressed && wnd::Contains(Rect(), m_last)) {
    // Step 64 still sends 1, 256 sends 3 and -1024 sends -11.
    const int32_t p1 = m_step > 0 ? m_step / 100 + 1 : m_step / 100 - 1;
    NotifyTarget(kSpinMsgStep, static_cast<uintptr_t>(static_cast<intptr_t>(p1)), 0);
    // Doubling stops where a 32-bit step would turn negative.
    if (m_step < kMaxStep && m_step > -kMaxStep) m_step *= 2;
    PostWindowMessage(this, kSpinMsgRepeat, 0, 0, kRepeatMs);
    return CUIControl::OnMessage(msg);
  }
  if (msg->id == kSpinMsgRepeat) return 0;
  return CUIControl::OnMessage(msg);
}
