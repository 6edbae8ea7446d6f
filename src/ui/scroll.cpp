// The scroll bar: track, thumb, page and line steps, dragging, repeats.
#include "ui/scroll.h"

#include <initializer_list>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "ui/button.h"

DM_DEFINE_CLASS(CUIScroll)

namespace {
// Where the pointer grabbed the thumb; one value, since only one bar can be
// dragged at a time.
int32_t g_grabOffset = 0;
}  // namespace

// The transparent style is forced because Paint draws nothing but the thumb. Without a bitmap the
// thumb's length counts as 0 until SetThumb is called.
CUIScroll::CUIScroll(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                     uint32_t targetId)
    : CUIControl(parent, rect, style | kUiTransparent, id, targetId, nullptr) {
  UpdateTrack();
  m_thumb = m_trackStart;
}

CUIScroll::~CUIScroll() { RunRelease(); }

int16_t CUIScroll::ThumbLength() {
  if (!m_bitmap) return 0;
  return Vertical() ? m_bitmap->GetHeight() : m_thumbW;
}

// The track holds the places of the thumb's leading edge, and rectangle edges are inclusive: a bar
// from 0 to 219 with a 20 pixel thumb ends its track at 219 - 20 + 1 = 200. A thumb longer than
// the bar leaves a track of one point, never a negative one.
void CUIScroll::UpdateTrack() {
  const TShortRect& r = Rect();
  if (Vertical()) {
    m_trackStart = r.top;
    m_trackEnd = static_cast<int16_t>(m_bitmap ? r.bottom - m_bitmap->GetHeight() + 1 : r.bottom);
  } else {
    m_trackStart = r.left;
    m_trackEnd = static_cast<int16_t>(m_bitmap ? r.right - m_thumbW + 1 : r.right);
  }
  if (m_trackEnd < m_trackStart) m_trackEnd = m_trackStart;
}

void CUIScroll::SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) {
  CUIControl::SetRect(rect, invalidate, moveChildren);
  UpdateTrack();
  const int32_t pos = m_pos;
  m_pos = pos + 1;  // forces the thumb to be placed again
  SetPos(pos, false);
}

// The new style may turn the bar between horizontal and vertical, so the track and the thumb are
// worked out again.
void CUIScroll::SetStyle(uint32_t style, bool redraw) {
  CUIControl::SetStyle(style | kUiTransparent, redraw);
  UpdateTrack();
  const int32_t pos = m_pos;
  m_pos = pos + 1;
  SetPos(pos, false);
}

void CUIScroll::SetPos(int32_t position, bool redraw) {
  if (position < m_min) position = m_min;
  if (position > m_max) position = m_max;
  const int16_t thumb = ThumbForPosition(position);
  // Both are compared: neighbouring positions can share a pixel, and a drag can leave the thumb
  // off the pixel of an unchanged position.
  if (thumb == m_thumb && position == m_pos) return;
  m_thumb = thumb;
  m_pos = position;
  if (redraw) Invalidate(nullptr, true);
}

const char* CUIScroll::SetThumb(uint32_t backId, uint32_t forwardId, CBitmap* thumb, int32_t x,
                                int32_t y, const char* states) {
  if (!thumb || !states) return ERR_BADPARAMS;
  m_backId = backId;
  m_forwardId = forwardId;
  m_bitmap = thumb;
  m_transparent = thumb->GetPixel(x, y);
  // The string assigns a column of the strip to each of the five states. With "AABBC" there are
  // three columns, so a 60 pixel strip gives a thumb 20 wide.
  const int32_t columns = UIParseStateString(states, m_columns);
  m_thumbW = static_cast<int16_t>(thumb->GetWidth() / columns);
  UpdateTrack();
  const int32_t pos = m_pos;
  m_pos = pos + 1;
  SetPos(pos, false);
  return nullptr;
}

// Called only with AUTODISABLE or AUTOHIDE set. Either one switches the disabled flag; visibility
// changes only with AUTOHIDE.
void CUIScroll::ApplyEmptyRange(CWindow* window, bool empty) {
  if (!window) return;
  uint32_t style = window->GetStyle();
  style = empty ? (style | kUiDisabled) : (style & ~kUiDisabled);
  if (GetStyle() & kScrollAutoHide) style = empty ? (style & ~kUiVisible) : (style | kUiVisible);
  window->SetStyle(style, true);
}

void CUIScroll::SetRange(int32_t minimum, int32_t maximum, int32_t page, int32_t line,
                         bool redraw) {
  // A maximum below the minimum makes an empty range: 10 and 5 become 10 to 10.
  m_max = maximum > minimum ? maximum : minimum;
  m_min = minimum;
  m_page = page;
  m_line = line;
  // Clamps the old position into the new range; the target is not notified of it.
  SetPos(m_pos, redraw);
  if (!(GetStyle() & (kScrollAutoDisable | kScrollAutoHide))) return;
  const bool empty = m_min == m_max;
  for (uint32_t id : {m_backId, m_forwardId, m_backgroundId}) {
    if (id == 0) continue;
    CUIControl* control = nullptr;
    // The query carries the address of a local that is read on the next line, so it must be
    // answered before Notify returns.
    Notify(id, kUiMsgControlQuery, reinterpret_cast<uintptr_t>(&control), 0, -1);
    if (control && control != this) ApplyEmptyRange(control, empty);
  }
  ApplyEmptyRange(this, empty);
}

void CUIScroll::Paint(CDC* dc, const TShortRect&) {
  if (GetStyle() & kUiDisabled) m_state = 4;
  else if (m_state == 4) m_state = 0;
  if (!m_bitmap || m_thumbW <= 0) return;
  const int32_t x = Vertical() ? Rect().left : m_thumb;
  const int32_t y = Vertical() ? m_thumb : Rect().top;
  dc->Blit(m_bitmap, x, y, m_thumbW, m_bitmap->GetHeight(), m_columns[m_state % 5] * m_thumbW, 0,
           m_transparent, nullptr);
}

// Answers 1 before the thumb, 2 on it and 3 after it. A transparent pixel does not count as the
// thumb; such a point goes to the side of the thumb's middle it lies on. The strip's first column
// is tested whatever the state, and the caller must have checked that a bitmap exists.
int32_t CUIScroll::PartAt(TShortPoint point) {
  const int32_t along = Vertical() ? point.y : point.x;
  const int32_t px = Vertical() ? point.x - Rect().left : point.x - m_thumb;
  const int32_t py = Vertical() ? point.y - m_thumb : point.y - Rect().top;
  if (px >= 0 && py >= 0 && px < m_thumbW && py < m_bitmap->GetHeight()) {
    const int32_t pixel = m_bitmap->GetPixel(px, py);
    if (pixel != -1 && pixel != m_transparent) return 2;
  }
  return along < m_thumb + ThumbLength() / 2 ? 1 : 3;
}

// Rounded to the nearest in both directions: rounding down both ways loses a
// position whenever the track has fewer pixels than twice the positions (a
// 164-pixel game speed track set to 13 read back 12 after a bare click on
// its thumb).
int16_t CUIScroll::ThumbForPosition(int32_t position) {
  const int64_t span = int64_t(m_max) - m_min;
  if (span <= 0) return m_trackStart;
  const int64_t track = int64_t(m_trackEnd) - m_trackStart;
  // Adding span before dividing by 2 * span rounds to the nearest. For 13 in 1 to 100 on 164
  // pixels: (164 * 12 * 2 + 99) / 198 = 20, where plain division gives 19.
  return static_cast<int16_t>(m_trackStart + (track * (int64_t(position) - m_min) * 2 + span) / (2 * span));
}

int32_t CUIScroll::PositionForThumb(int32_t thumb) {
  // A track of one point tells nothing about the position and would divide by zero below.
  if (m_trackEnd == m_trackStart) return m_pos;
  // Where positions share a pixel, the way back is ambiguous: with 0 to 1000 on 200 pixels, 502
  // sits at 100, which would read back as 500.
  if (thumb == ThumbForPosition(m_pos)) return m_pos;
  const int64_t track = int64_t(m_trackEnd) - m_trackStart;
  return static_cast<int32_t>(m_min + ((int64_t(thumb) - m_trackStart) * (int64_t(m_max) - m_min) * 2 + track) /
                                          (2 * track));
}

// Sends the clamped position with the old one, then moves the bar if AUTOMOVE is set. The
// notification must come first, since SetPos overwrites the old value. An unchanged position is
// reported only on release, so the target learns that a drag has ended.
void CUIScroll::Report(uint32_t code, int32_t position) {
  if (position < m_min) position = m_min;
  if (position > m_max) position = m_max;
  if (position == m_pos && code != kScrollMsgRelease) return;
  NotifyTarget(code, static_cast<uintptr_t>(position), static_cast<uintptr_t>(m_pos));
  if (GetStyle() & kScrollAutoMove) SetPos(position, true);
}

// States: 0 idle, 1 pointer over the bar, 2 pressed with the pointer off the pressed part, 3
// pressed and on it, 4 disabled. While pressed, m_part keeps the part that was pressed. State 4
// counts as idle here because only Paint resets it after the bar is enabled.
void CUIScroll::Hover(TShortPoint point) {
  const int32_t part = PartAt(point);
  if (m_state == 0 || m_state == 4) {
    m_state = 1;
    if (m_part == 0) m_part = part;
  } else if (m_state == 1) {
    m_part = part;
  } else if (m_state == 2 && part == m_part) {
    m_state = 3;
  } else if (m_state == 3 && part != m_part) {
    m_state = 2;
  }
}

void CUIScroll::OnMouseNotify(uint32_t code, TShortPoint point) {
  if ((GetStyle() & kUiDisabled) || !m_bitmap) {
    CUIControl::OnMouseNotify(code, point);
    return;
  }
  const int32_t oldState = m_state;
  CDesktop* desktop = Desktop();
  const int32_t along = Vertical() ? point.y : point.x;
  const int32_t half = ThumbLength() / 2;
  switch (code) {
    case kMouseEnter:
      Hover(point);
      break;
    case kMouseLeave:
      if (m_state == 1) m_state = 0, m_part = 0;
      else if (m_state == 3) m_state = 2;
      break;
    case kMouseCaptureLost:
      // Giving up the capture in the button-up case must not wipe the state set there, hence the
      // flag. A capture lost otherwise cancels the press.
      if (!m_releasing) m_state = 0, m_part = 0;
      break;
    case kUiMouseMove:
      if ((m_state == 2 || m_state == 3) && m_part == 2) {
        // Undoes the offset taken at the press, so the thumb does not jump: thumb at 100, half 10,
        // pressed at 110 gives offset 0, and a move to 160 puts it at 150.
        int32_t thumb = along - half - g_grabOffset;
        if (thumb < m_trackStart) thumb = m_trackStart;
        if (thumb > m_trackEnd) thumb = m_trackEnd;
        m_thumb = static_cast<int16_t>(thumb);
        Invalidate(nullptr, true);
        Report(kScrollMsgTrack, PositionForThumb(thumb));
      } else {
        Hover(point);
      }
      break;
    case kUiLDown:
    case kUiLDouble:
      // A press counts only from the hover state. A double click is handled as another press, so
      // quick clicks keep paging.
      if (m_state != 1) break;
      m_state = 3;
      m_part = PartAt(point);
      g_grabOffset = along - half - m_thumb;
      if (desktop) desktop->SetCapture(this);
      if (m_part == 1 || m_part == 3) {
        Report(kScrollMsgPage, m_pos + (m_part == 1 ? -m_page : m_page));
        // The counter numbers this press; a repeat left over from an earlier one no longer matches
        // and is dropped in OnMessage.
        if (GetStyle() & kScrollAutoRepeat)
          PostWindowMessage(this, kScrollMsgRepeat, ++m_repeatCounter, 0, m_repeatDelay);
      }
      break;
    case kUiLUp:
      if (m_state != 2 && m_state != 3) break;
      if (m_part == 2) {
        Report(kScrollMsgRelease, PositionForThumb(m_thumb));
      }
      m_part = PartAt(point);
      Invalidate(nullptr, true);
      m_state = m_state == 3 ? 1 : 0;
      if (desktop && desktop->GetCapture() == this) {
        m_releasing = true;
        desktop->SetCapture(nullptr);
        m_releasing = false;
      }
      break;
    default:
      break;
  }
  if (m_state != oldState) Invalidate(nullptr, true);
  CUIControl::OnMouseNotify(code, point);
}

int32_t CUIScroll::OnMessage(HeapMessage* msg) {
  int32_t next = m_pos;
  bool step = false;
  if (msg->id == kUiMsgNotify && m_backId && static_cast<uint32_t>(msg->param1) == m_backId) {
    next = m_pos - m_line, step = true;
  } else if (msg->id == kUiMsgNotify && m_forwardId &&
             static_cast<uint32_t>(msg->param1) == m_forwardId) {
    next = m_pos + m_line, step = true;
  } else if (msg->id == kScrollMsgRepeat) {
    // A dropped repeat posts no successor, so the chain ends once the button is up or the pointer
    // is seen off the pressed part.
    if (static_cast<uint32_t>(msg->param1) != m_repeatCounter || m_state != 3) return 0;
    // Repeats move by a page, though they are reported with the line code.
    if (m_part == 1) next = m_pos - m_page;
    else if (m_part == 3) next = m_pos + m_page;
    if (GetStyle() & kScrollAutoRepeat)
      PostWindowMessage(this, kScrollMsgRepeat, m_repeatCounter, 0, m_repeatInterval);
    step = true;
  }
  if (step) {
    Report(kScrollMsgLine, next);
    return 0;
  }
  return CUIControl::OnMessage(msg);
}
