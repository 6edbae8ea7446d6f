// Buttons: frames from a bitmap grid, mouse states, clicks and repeats.
#include "ui/button.h"

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"

DM_DEFINE_CLASS(CUIButton)

int32_t UIParseStateString(const char* text, uint8_t columns[5]) {
  // The five entries are the columns for idle, hover, held outside, held inside and disabled.
  // Clearing them first leaves column 0 for states a short or null string doesn't reach.
  for (int i = 0; i < 5; ++i) columns[i] = 0;
  int32_t largest = 0;
  for (int i = 0; text && i < 5 && text[i]; ++i) {
    const char c = text[i];
    int32_t column = 0;
    // Letters count from A in either case and digits from 1, so B, b and 2 all mean column 1.
    // Other characters keep column 0.
    if (c >= 'a' && c <= 'z') column = c - 'a';
    else if (c >= 'A' && c <= 'Z') column = c - 'A';
    else if (c >= '1' && c <= '9') column = c - '1';
    columns[i] = static_cast<uint8_t>(column);
    if (column > largest) largest = column;
  }
  // The result is a column count: AABBC fills 0, 0, 1, 1, 2 and returns 3. It is at least 1, even
  // for null, so SetImage can divide by it.
  return largest + 1;
}

CUIButton::CUIButton(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                     uint32_t targetId)
    : CUIControl(parent, rect, style, id, targetId, nullptr) {}

CUIButton::~CUIButton() { RunRelease(); }

// Replaces the image and derives the frame size from it. State and row go back to 0, so a row
// chosen earlier must be set again afterwards.
void CUIButton::SetImage(CBitmap* bitmap, int32_t x, int32_t y, const char* states,
                         int32_t rows) {
  m_bitmap = bitmap;
  // The pixel at x, y supplies the transparent colour; -1 means there is none.
  m_transparent = bitmap ? bitmap->GetPixel(x, y) : -1;
  const int32_t columns = UIParseStateString(states, m_columns);
  m_rows = rows < 1 ? 1 : rows;
  m_state = 0;
  m_check = 0;
  m_frameW = bitmap ? static_cast<int16_t>(bitmap->GetWidth() / columns) : 0;
  m_frameH = bitmap ? static_cast<int16_t>(bitmap->GetHeight() / m_rows) : 0;
  TShortRect r = Rect();
  bool resized = false;
  // Right and bottom are inclusive, so right == left - 1 is a width of zero, which asks for the
  // frame's size. Each direction is handled on its own.
  if (r.right == r.left - 1) r.right = static_cast<int16_t>(r.left + m_frameW - 1), resized = true;
  if (r.bottom == r.top - 1) r.bottom = static_cast<int16_t>(r.top + m_frameH - 1), resized = true;
  if (resized) SetRect(r, false, false);
  // Without a key and with an exact fit the frame covers the whole rectangle; otherwise what lies
  // behind can show through.
  const bool exact = r.right - r.left + 1 == m_frameW && r.bottom - r.top + 1 == m_frameH;
  if (m_transparent == -1 && exact) ModifyStyle(0, kUiTransparent, false);
  else ModifyStyle(kUiTransparent, 0, false);
  m_repeatCounter = 0;
  m_repeatDelay = 1000;
  m_repeatInterval = 300;
}

void CUIButton::SetCheck(int32_t row, bool redraw) {
  // Rows wrap, so with two rows, row 2 becomes 0. A negative row keeps its sign in the remainder,
  // and Paint and HitTest then use row 0.
  const int32_t next = m_rows > 0 ? row % m_rows : 0;
  const bool changed = next != m_check;
  m_check = next;
  if (redraw && changed) Invalidate(nullptr, true);
}

int32_t CUIButton::CurrentColumn() {
  // Disabled overrides the mouse state; the mask keeps any other value within the first four
  // entries.
  return m_columns[(GetStyle() & kUiDisabled) ? 4 : (m_state & 3)];
}

void CUIButton::Paint(CDC* dc, const TShortRect&) {
  if (!m_bitmap || m_frameW <= 0 || m_frameH <= 0) return;
  const int32_t row = m_check < 0 ? 0 : m_check;
  // With 30 x 30 frames and AABBC, a pressed button in row 1 copies from 30, 30.
  dc->Blit(m_bitmap, Rect().left, Rect().top, m_frameW, m_frameH, CurrentColumn() * m_frameW,
           row * m_frameH, m_transparent, nullptr);
}

bool CUIButton::HitTest(TShortPoint point) {
  if (!CUIControl::HitTest(point)) return false;
  if (m_transparent == -1 || !m_bitmap) return true;
  const int32_t ox = point.x - Rect().left, oy = point.y - Rect().top;
  if (ox < 0 || oy < 0 || ox >= m_frameW || oy >= m_frameH) return false;
  const int32_t row = m_check < 0 ? 0 : m_check;
  // The idle column is tested whatever the state, so the clickable shape does not change while the
  // button is hovered or pressed.
  const int32_t pixel = m_bitmap->GetPixel(m_columns[0] * m_frameW + ox, row * m_frameH + oy);
  return pixel != -1 && pixel != m_transparent;
}

void CUIButton::SetState(int32_t state) { m_state = state; }

// Bit 0 of the state means the pointer is inside, bit 1 that the button is held: 0 idle, 1 hover,
// 2 held outside, 3 held inside. Disabled buttons still follow the pointer but neither repaint nor
// notify.
void CUIButton::OnMouseNotify(uint32_t code, TShortPoint point) {
  const int32_t old = m_state;
  const bool disabled = (GetStyle() & kUiDisabled) != 0;
  CDesktop* desktop = Desktop();
  switch (code) {
    case kMouseEnter:
      if (m_state == 2) m_state = 3;
      [[fallthrough]];
    case kUiMouseMove:
      if (m_state == 0) m_state = 1;
      if ((GetStyle() & kBtnMoveToHead) && !disabled && Parent() && Parent()->FirstChild() != this)
        Parent()->BringToFront(this, true);
      break;
    case kMouseLeave:
      if (m_state == 1) m_state = 0;
      else if (m_state == 3) m_state = 2;
      break;
    case kMouseCaptureLost:
      // A capture lost to something else cancels the press; m_releasing marks the loss that kUiLUp
      // causes itself.
      if (!m_releasing) m_state = 0;
      break;
    case kUiLDown:
    case kUiLDouble:
      // A press counts only from hover, so an enter or move must have come first.
      if (disabled || m_state != 1) break;
      m_state = 3;
      if (desktop) desktop->SetCapture(this);
      if (GetStyle() & kBtnAutoRepeat)
        PostWindowMessage(this, kUiMsgButtonRepeat, ++m_repeatCounter, 0, m_repeatDelay);
      if (GetStyle() & kBtnDblClick) m_double = code == kUiLDouble;
      break;
    case kUiLUp: {
      if (disabled || (m_state != 3 && m_state != 2)) break;
      const bool inside = m_state == 3;
      if (desktop && desktop->GetCapture() == this) {
        // Our own release is not a lost capture.
        m_releasing = true;
        desktop->SetCapture(nullptr);
        m_releasing = false;
      }
      // Letting go outside cancels the press, and no click is sent.
      if (!inside) {
        m_state = 0;
        break;
      }
      m_state = 1;
      // This runs before the notification, so the target receives the new row. No redraw is asked
      // for here because the state change below repaints.
      if (GetStyle() & kBtnToggle) SetCheck(m_check + 1, false);
      else if (GetStyle() & kBtnTriState) m_check = (m_check + 1) % 2;
      const bool dbl = (GetStyle() & kBtnDblClick) && m_double;
      NotifyTarget(dbl ? kUiMsgButtonDouble : kUiMsgNotify, static_cast<uint32_t>(GetId()),
                   static_cast<uintptr_t>(m_check));
      break;
    }
    default:
      break;
  }
  // On a click the target therefore gets the click first and the state change second.
  if (m_state != old && !disabled) {
    Invalidate(nullptr, true);
    NotifyTarget(kUiMsgButtonState, static_cast<uintptr_t>(m_state), static_cast<uintptr_t>(old));
  }
  CUIControl::OnMouseNotify(code, point);
}

int32_t CUIButton::OnMessage(HeapMessage* msg) {
  if (msg->id == kUiMsgButtonRepeat) {
    // Each press raises the counter, so a message left over from press 1 is dropped once press 2
    // has begun. Released or disabled buttons end the chain by not posting again.
    if (static_cast<uint32_t>(msg->param1) == m_repeatCounter && m_state == 3 &&
        !(GetStyle() & kUiDisabled)) {
      PostWindowMessage(this, kUiMsgButtonRepeat, m_repeatCounter, 0, m_repeatInterval);
      NotifyTarget(kUiMsgNotify, static_cast<uint32_t>(GetId()), static_cast<uintptr_t>(m_check));
    }
    return 0;
  }
  return CUIControl::OnMessage(msg);
}
