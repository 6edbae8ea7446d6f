// Lists: layout, scrolling, hover, current and selected items, keys, and the
// item-storing list with its drawing callbacks.
#include "ui/list.h"

#include <algorithm>
#include <cstring>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/palette.h"
#include "gfx/system.h"
#include "gfx/window_internal.h"
#include "os/clipboard.h"
#include "text/wide_font.h"
#include "ui/scroll.h"
#include "ui/wrapped_text.h"

// Lays out numbered items in lines, paints them and turns keys, mouse events and scroll messages
// into changes of the hover, current and selected items. SetTopIndex is the centre: it measures
// items from the top index on and fills m_rects and m_visible, which painting, hit testing and
// item invalidation then read. SetItemCount recomputes the items per line first and then runs that
// layout, so changes of count, rectangle or style go through it. CUISList adds item storage with a
// selected flag per item and sends drawing and measuring to callbacks. Colours are turned into
// pixels at the next paint, because that needs a drawing context.
const char CUIList::s_className[] = "CUIList";
DM_DEFINE_CLASS(CUISList)

namespace {
constexpr uint32_t kListVkControl = 17;
// Answers false while the window has no desktop or system, so input handling then acts as if the
// key were up.
bool ListCtrlHeld(CWindow* w) {
  return w->Desktop() && w->Desktop()->GetSystem() && w->Desktop()->GetSystem()->IsKeyDown(kListVkControl);
}
}  // namespace

// No layout happens here and m_scroll stays null. The scroll bar is looked up by id when
// kUiMsgParentCreated arrives, which also runs a layout.
CUIList::CUIList(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                 uint32_t targetId, uint32_t scrollId, int16_t itemWidth, int16_t itemHeight)
    : CUIControl(parent, rect, style, id, targetId, nullptr),
      m_scrollId(scrollId),
      m_itemW(itemWidth),
      m_itemH(itemHeight) {}

// Counts how many cells, spacing included, fit across a line: width 100 with items 30 wide and
// spacing 2 gives 100 / 32 = 3. The result stays within 1 to 32767, so other code can divide by
// m_perLine and int16_t can hold it.
void CUIList::ComputePerLine() {
  const int32_t across = Rows() ? Width() : Height();
  const int32_t cell = Rows() ? m_itemW + m_hSpacing : m_itemH + m_vSpacing;
  int32_t n = (GetStyle() & kListSingle) || cell <= 0 ? 1 : across / cell;
  m_perLine = static_cast<int16_t>(std::clamp(n, 1, 32767));
}

// Gives the scroll page in items. Without FIXED the cell size says nothing certain about how many
// lines show, so a page is one line. With it, height 100 and cells of 22 give 101 / 22 = 4 lines,
// or 12 items at 3 per line.
int32_t CUIList::Page() {
  if (!(GetStyle() & kListFixed)) return m_perLine;
  const int32_t along = Rows() ? Height() : Width();
  const int32_t cell = Rows() ? m_itemH + m_vSpacing : m_itemW + m_hSpacing;
  const int32_t lines = cell > 0 ? std::max(1, (along + 1) / cell) : 1;
  return m_perLine * lines;
}

int32_t CUIList::ScrollMax() {
  const int32_t count = static_cast<int32_t>(m_count);
  // TIGHTSCROLL is two bits, so the test compares the whole mask; FIXED alone must not pass.
  // Without tight scrolling the last item may become the top one, so 20 items give a maximum of
  // 19.
  if ((GetStyle() & kListTightScroll) != kListTightScroll) return count - 1;
  return count - Page() + (m_perLine == 1 ? 0 : count % m_perLine + 1);
}

// Takes the new count, drops stored indices that fall past it without notifying the target, and
// lays the list out again. For an empty list ScrollMax is negative, hence the floor of 0 for the
// range.
void CUIList::SetItemCount(uint32_t count, bool redraw) {
  m_count = count;
  ComputePerLine();
  if (m_scroll) m_scroll->SetRange(0, std::max(0, ScrollMax()), Page(), m_perLine, redraw);
  if (m_current >= static_cast<int32_t>(count)) m_current = -1;
  if (m_hover >= static_cast<int32_t>(count)) m_hover = -1;
  if (m_selected >= static_cast<int32_t>(count)) m_selected = -1;
  const uint32_t top = m_top;
  // SetTopIndex returns early when the item size or the rectangle is empty. Clearing m_top first
  // means that the top is then 0 and not an index from the old count.
  m_top = 0;
  SetTopIndex(top, true, redraw, true);
}

// Rebuilds the visible part from the given index, line by line, until the space, the items or the
// rectangle slots run out. The return value is null on each path, also when there is nothing to
// lay out.
const char* CUIList::SetTopIndex(uint32_t index, bool notify, bool scrollRedraw,
                                 bool updateScroll) {
  if (m_itemW <= 0 || m_itemH <= 0 || Rect().IsEmpty()) return nullptr;
  const bool rows = Rows();
  const int32_t along = rows ? Height() : Width();
  const int32_t cellAlong = rows ? m_itemH + m_vSpacing : m_itemW + m_hSpacing;
  // One line more than fits whole leaves room for a partly visible one: 100 pixels and cells of 22
  // give 4 + 1 = 5 lines. A line never takes less than a cell, so larger measured items only lower
  // the number needed.
  const size_t capacity = static_cast<size_t>(along / cellAlong + 1) * static_cast<size_t>(m_perLine);
  if (m_rects.size() != capacity) m_rects.assign(capacity, TShortRect{1, 1, 0, 0});
  if (m_count > 0 && index > m_count - 1) index = m_count - 1;
  // The top is always the first item of a line, so the index is rounded down: with 4 per line, 10
  // becomes 8.
  m_top = index - index % static_cast<uint32_t>(m_perLine);
  m_visible = 0;
  int32_t position = 0;
  uint32_t item = m_top;
  bool first = true;
  while (item < m_count && m_visible + static_cast<uint32_t>(m_perLine) <= capacity) {
    const size_t lineStart = m_visible;
    int32_t size = rows ? m_itemH : m_itemW;
    uint32_t k = 0;
    bool stop = false;
    for (; k < static_cast<uint32_t>(m_perLine) && item + k < m_count; ++k) {
      // Starts from the list's item size, so a MeasureItem that leaves the point alone gives cells
      // of the standard size.
      TShortPoint m{m_itemW, m_itemH};
      MeasureItem(item + k, &m);
      TShortRect r;
      if (rows) {
        size = std::max<int32_t>(size, m.y);
        // Half the spacing goes before each cell and edges are inclusive: with width 30 and
        // spacing 2, the second item spans 33 to 62. Rectangles are relative to the list's corner,
        // so moving the list does not change their meaning.
        const int32_t left = m_hSpacing / 2 + int32_t(k) * (m_itemW + m_hSpacing);
        const int32_t top = position + m_vSpacing / 2;
        r = {int16_t(left), int16_t(top), int16_t(left + m_itemW - 1), int16_t(top + m.y - 1)};
      } else {
        if (m.y > m_itemH) {
          stop = true;
          break;
        }
        size = std::max<int32_t>(size, m.x);
        const int32_t left = position + m_hSpacing / 2;
        const int32_t top = int32_t(k) * (m_itemH + m_vSpacing) + m_vSpacing / 2;
        r = {int16_t(left), int16_t(top), int16_t(left + m.x - 1), int16_t(top + m_itemH - 1)};
      }
      m_rects[lineStart + k] = r;
    }
    if (stop) return nullptr;
    const int32_t advance = size + (rows ? m_vSpacing : m_hSpacing);
    // Stretching waits until the whole line is measured, because size is only then the largest
    // extent in it. All items of the line then end at the same edge.
    if (GetStyle() & kListStretch) {
      for (uint32_t j = 0; j < k; ++j) {
        TShortRect& r = m_rects[lineStart + j];
        if (rows) r.bottom = static_cast<int16_t>(position + size);
        else r.right = static_cast<int16_t>(position + size);
      }
    }
    // The first line is kept even if it is too large, so an oversized item can still be seen.
    // Later ones must fit whole, or with PARTIALITEM only start inside: at 100 pixels and 22 per
    // line, the fifth line starts at 88 and is kept only with PARTIALITEM.
    if (!first) {
      const bool partial = (GetStyle() & kListPartialItem) != 0;
      if (partial ? position > along : position + advance > along) break;
    }
    first = false;
    position += advance;
    m_visible += k;
    item += k;
  }
  Invalidate(nullptr, true);
  if (notify) NotifyTarget(kListMsgLayout, 0, 0);
  // The caller passes false when the new top came from the scroll bar itself, so the position is
  // not written back to it.
  if (updateScroll && m_scroll) {
    m_scroll->SetRange(0, std::max(0, ScrollMax()), Page(), m_perLine, scrollRedraw);
    m_scroll->SetPos(static_cast<int32_t>(m_top), scrollRedraw);
  }
  return nullptr;
}

// Does nothing if the item is already in the laid-out range. An item above the view becomes the
// top; one below it also does, unless FIXED is set.
void CUIList::EnsureVisible(uint32_t index, bool notify, bool scrollRedraw) {
  if (m_top <= index && index < m_top + m_visible) return;
  uint32_t requested = index;
  // With FIXED the item goes to the end of the view instead of the top: with one item per line, 5
  // visible and top 0, index 7 asks for top 3, which shows 3 to 7. The last test keeps the
  // unsigned subtraction from wrapping.
  if (index >= m_top + m_visible && (GetStyle() & kListFixed) && index + 1 >= m_visible)
    requested = index - m_visible + 1;
  SetTopIndex(requested, notify, scrollRedraw, true);
}

// Index -1 means the whole list. An item outside the view has no rectangle, so the error is
// returned and nothing is repainted.
const char* CUIList::InvalidateItem(int32_t index) {
  if (index == -1) {
    Invalidate(nullptr, true);
    return nullptr;
  }
  TShortRect r;
  if (const char* err = GetItemRect(index, &r)) return err;
  Invalidate(&r, true);
  return nullptr;
}

// Adds the list's own corner to the stored relative rectangle. Outside the laid-out range the
// output is left untouched.
const char* CUIList::GetItemRect(int32_t index, TShortRect* out) {
  if (index < static_cast<int32_t>(m_top) || index >= static_cast<int32_t>(m_top + m_visible))
    return ERR_OUTOFRANGE;
  *out = wnd::Offset(m_rects[static_cast<size_t>(index) - m_top], Rect().left, Rect().top);
  return nullptr;
}

// Returns the item under the point, or -1 when the point is in a gap. The optional nearest result
// takes the larger of the two axis distances to the closer edges: for a square from 1 to 20, point
// (50, 5) gives 30 and 4, so 30. On a tie the later item wins.
int32_t CUIList::ItemFromPoint(TShortPoint point, int32_t* nearest) {
  const TShortPoint p{static_cast<int16_t>(point.x - Rect().left),
                      static_cast<int16_t>(point.y - Rect().top)};
  int32_t hit = -1, best = -1, bound = 32000;
  for (uint32_t i = 0; i < m_visible; ++i) {
    const TShortRect& r = m_rects[i];
    if (wnd::Contains(r, p)) hit = static_cast<int32_t>(m_top + i);
    const int32_t dx = std::min(std::abs(p.x - r.left), std::abs(p.x - r.right));
    const int32_t dy = std::min(std::abs(p.y - r.top), std::abs(p.y - r.bottom));
    const int32_t d = std::max(dx, dy);
    if (d <= bound) bound = d, best = static_cast<int32_t>(m_top + i);
  }
  if (nearest) *nearest = best;
  return hit;
}

// An index past the end becomes -1, meaning none. An unchanged index returns before any repaint or
// notification, so repeated calls cost nothing; otherwise both the old and the new item are
// repainted.
void CUIList::SetCurrent(int32_t index, bool notify, bool redraw) {
  if (index >= static_cast<int32_t>(m_count)) index = -1;
  if (index == m_current) return;
  if (redraw && m_current >= 0) InvalidateItem(m_current);
  m_current = index;
  if (redraw && index >= 0) InvalidateItem(index);
  if (notify) NotifyTarget(kListMsgCurrent, static_cast<uintptr_t>(index), 0);
}

// Works as SetCurrent does. The early return matters more here, since OnMouseNotify calls this for
// every mouse event and the target should hear only of changes.
void CUIList::SetHover(int32_t index, bool notify, bool redraw) {
  if (index >= static_cast<int32_t>(m_count)) index = -1;
  if (index == m_hover) return;
  if (redraw && m_hover >= 0) InvalidateItem(m_hover);
  m_hover = index;
  if (redraw && index >= 0) InvalidateItem(index);
  if (notify) NotifyTarget(kListMsgHover, static_cast<uintptr_t>(index), 0);
}

// Keeps a single selected index. Deselecting acts only on that index or on -1, which clears it,
// and an index of -1 with redraw repaints the whole list. The notification goes out even if
// nothing changed.
void CUIList::Select(int32_t index, bool select, bool notify, bool redraw) {
  if (redraw) InvalidateItem(index);
  if (select && index >= 0 && index < static_cast<int32_t>(m_count)) m_selected = index;
  else if (!select && (index == m_selected || index == -1)) m_selected = -1;
  if (notify) NotifyTarget(kListMsgSelection, 0, 0);
}

bool CUIList::IsSelected(int32_t index) { return index >= 0 && index == m_selected; }

void CUIList::MeasureItem(uint32_t, TShortPoint*) {}
void CUIList::DrawItem(uint32_t, CDC*, const TShortRect&) {}

// Asks through the virtual IsSelected, so it also finds items that CUISList marks by flag while
// m_selected is -1.
int32_t CUIList::GetFirstSelected() {
  for (uint32_t i = 0; i < m_count; ++i)
    if (IsSelected(static_cast<int32_t>(i))) return static_cast<int32_t>(i);
  return -1;
}

// Visits every item, so with notify set the target gets one selection message per item. An index
// outside the list leaves nothing selected.
void CUIList::SelectOnly(int32_t index, bool notify, bool redraw) {
  for (uint32_t i = 0; i < m_count; ++i)
    Select(static_cast<int32_t>(i), static_cast<int32_t>(i) == index, notify, redraw);
}

void CUIList::SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) {
  CUIControl::SetRect(rect, invalidate, moveChildren);
  // A single-column list takes its item width from its own width, 200 giving 198 at spacing 2.
  // This must come before SetItemCount, which measures with it.
  if (GetStyle() & kListSingle) m_itemW = static_cast<int16_t>(Width() - m_hSpacing);
  SetItemCount(m_count, invalidate);
}

void CUIList::SetStyle(uint32_t style, bool redraw) {
  CUIControl::SetStyle(style, redraw);
  // Line direction, items per line and paging depend on style bits, so the old layout cannot be
  // kept after a change.
  SetItemCount(m_count, redraw);
}

// Fills the background unless the list is transparent, then draws the visible items that touch the
// clip, with the origin moved to the list's corner to match m_rects.
void CUIList::Paint(CDC* dc, const TShortRect& clip) {
  if (!(GetStyle() & kUiTransparent)) {
    TColor c;
    c.red = static_cast<uint8_t>(m_background >> 16);
    c.green = static_cast<uint8_t>(m_background >> 8);
    c.blue = static_cast<uint8_t>(m_background);
    uint32_t v = 0;
    dc->ColorFromRGB(c, &v);
    dc->FillRect(Rect(), v);
  }
  TShortRect saved;
  dc->GetClipRect(&saved);
  const TShortRect relClip = wnd::Offset(clip, -Rect().left, -Rect().top);
  dc->OffsetOrigin(Rect().left, Rect().top);
  for (uint32_t i = 0; i < m_visible; ++i) {
    const TShortRect r = wnd::Intersect(m_rects[i], relClip);
    if (r.IsEmpty()) continue;
    // Each item is clipped to its own cell, so a draw callback cannot paint over its neighbours.
    dc->SetClipRect(r);
    DrawItem(m_top + i, dc, m_rects[i]);
  }
  // The saved clip was read before the origin moved, so the origin goes back first and the clip
  // after it.
  dc->OffsetOrigin(static_cast<int16_t>(-Rect().left), static_cast<int16_t>(-Rect().top));
  dc->SetClipRect(saved);
}

void CUIList::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  const bool multi = (GetStyle() & kListMultiSel) != 0;
  if (code == kNotifyFocusLost) {
    SetCurrent(-1, true, true);
  } else if (code == kUiChar && value2 == ' ' && m_current >= 0) {
    // Cleared without a notification, so the target hears only of the Select that follows.
    if (!multi) Select(-1, false, false, false);
    Select(m_current, true, true, true);
  } else if (code == kUiKeyDown) {
    const uint32_t key = static_cast<uint32_t>(value1 & 0xFFFF);
    const bool single = (GetStyle() & kListSingle) != 0;
    const int32_t line = m_perLine;
    int32_t d = 0;
    // In rows, up and down (38, 40) move by a line and left and right (37, 39) by one item; in
    // columns the roles swap. With 4 per line, down takes item 5 to 9. A single list has no
    // neighbour within the line, so that pair does nothing.
    if (Rows()) {
      if (key == 37) d = single ? 0 : -1;
      else if (key == 38) d = -line;
      else if (key == 39) d = single ? 0 : 1;
      else if (key == 40) d = line;
    } else {
      if (key == 37) d = -line;
      else if (key == 38) d = single ? 0 : -1;
      else if (key == 39) d = line;
      else if (key == 40) d = single ? 0 : 1;
    }
    if (d != 0 && m_count > 0) {
      // The clamp stops movement at both ends, and with no current item (-1) a backward key lands
      // on item 0. If the item stays the same, neither selection nor scrolling is touched.
      const int32_t next = std::clamp(m_current + d, 0, static_cast<int32_t>(m_count) - 1);
      if (next != m_current) {
        if (!multi || !ListCtrlHeld(this)) Select(-1, false, false, true);
        SetCurrent(next, true, true);
        Select(next, true, true, true);
        EnsureVisible(static_cast<uint32_t>(next), true, true);
      }
    }
  }
  CUIControl::OnNotify(code, value1, value2);
}

void CUIList::OnMouseNotify(uint32_t code, TShortPoint point) {
  const int32_t i = ItemFromPoint(point, nullptr);
  SetHover(i, true, true);
  if (code == kMouseLeave) SetHover(-1, true, true);
  if (i != -1) {
    // Only a double click on an already selected item counts as one. On any other item it is
    // handled as a plain click, as when the second press of a quick pair lands elsewhere.
    if (code == kUiLDouble && IsSelected(i)) {
      NotifyTarget(kListMsgDouble, static_cast<uintptr_t>(i), 0);
    } else if (code == kUiLDown || code == kUiLDouble) {
      SetCurrent(i, true, true);
      // A click replaces the selection unless the list allows several and Ctrl is held. This
      // clearing also notifies, so one click can post two selection messages.
      if (!(GetStyle() & kListMultiSel) || !ListCtrlHeld(this)) Select(-1, false, true, true);
      Select(i, true, true, true);
      NotifyTarget(kListMsgClick, static_cast<uintptr_t>(i), 0);
      if (!(GetStyle() & kListNoFocus) && Desktop()) Desktop()->SetFocus(this);
    }
  }
  CUIControl::OnMouseNotify(code, point);
}

int32_t CUIList::OnMessage(HeapMessage* msg) {
  switch (msg->id) {
    case 0x1200:
      if (m_scroll) {
        const int32_t notches = static_cast<int32_t>(static_cast<intptr_t>(msg->param2));
        const int32_t limit = (GetStyle() & kListTightScroll) == kListTightScroll
                                  ? ScrollMax()
                                  : static_cast<int32_t>(m_count) - 1;
        // A positive step moves towards the start: with one item per line, top 10 and step 3 give
        // 7. An empty list has limit -1, and the floor of 0 keeps the clamp bounds in order.
        const int32_t top = std::clamp(static_cast<int32_t>(m_top) - notches, 0, std::max(0, limit));
        SetTopIndex(static_cast<uint32_t>(top), true, true, true);
      }
      break;
    case kUiMsgParentCreated:
      if (m_scrollId) {
        CUIControl* found = nullptr;
        // The query carries the address of a local that is read right after the call, so the
        // control has to answer during Notify and not later.
        Notify(m_scrollId, kUiMsgControlQuery, reinterpret_cast<uintptr_t>(&found), 0, -1);
        m_scroll = KindOf<CUIScroll>(found);
        if (m_scroll) m_scroll->ModifyStyle(kScrollAutoMove, 0, false);
      }
      if (m_top >= m_count) m_top = 0;
      SetItemCount(m_count, true);
      break;
    case kScrollMsgPage:
    case kScrollMsgLine:
    case kScrollMsgTrack:
    case kScrollMsgRelease:
      // Other scroll bars may send the same message ids, so only messages from the bar found at
      // creation move this list.
      if (m_scroll && msg->sender.kind == kMsgAddrWindow &&
          reinterpret_cast<CWindow*>(msg->sender.ptr) == m_scroll)
        SetTopIndex(static_cast<uint32_t>(msg->param1), true, true, false);
      break;
    default:
      break;
  }
  return CUIControl::OnMessage(msg);
}

// ---- CUISList ----

CUISList::CUISList(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                   uint32_t targetId, uint32_t scrollId, int16_t itemWidth, int16_t itemHeight)
    : CUIList(parent, rect, style, id, targetId, scrollId, itemWidth, itemHeight),
      m_draw(DrawItemIconLeft),
      m_measure(MeasureItemIconLeft) {
  // Every state starts without a background, so the white stored here is not used until
  // SetStateColors supplies a colour.
  for (int i = 0; i < 8; ++i) m_backColors[i] = 0xFFFFFF, m_noBack[i] = true;
}

CUISList::~CUISList() {
  RunRelease();
  if (m_free)
    for (uint32_t i = 0; i < m_count; ++i) m_free(this, &m_items[i]);
}

// Stores the colours of one state, with the state number reduced to 0 to 7 and a negative
// background meaning none. The pixels stay as they were until Paint sees kUiColorUpdate. Setting
// that bit through CUIControl::SetStyle avoids the relayout that the list's own SetStyle would
// run.
void CUISList::SetStateColors(int32_t state, uint32_t text, int64_t background) {
  state &= 7;
  m_textColors[state] = text;
  m_noBack[state] = background < 0;
  if (background >= 0) m_backColors[state] = static_cast<uint32_t>(background);
  CUIControl::SetStyle(GetStyle() | kUiColorUpdate, false);
}

// Builds the index into the colour tables from the state bits: an item that is both current and
// selected gives 1 + 4 = 5.
int32_t CUISList::StateOf(uint32_t index) {
  const int32_t i = static_cast<int32_t>(index);
  return (i == m_current ? 1 : 0) | (i == m_hover ? 2 : 0) | (IsSelected(i) ? 4 : 0);
}

void CUISList::Paint(CDC* dc, const TShortRect& clip) {
  if (GetStyle() & kUiColorUpdate) {
    auto pixel = [dc](uint32_t rgb) {
      TColor c;
      c.red = static_cast<uint8_t>(rgb >> 16);
      c.green = static_cast<uint8_t>(rgb >> 8);
      c.blue = static_cast<uint8_t>(rgb);
      uint32_t v = 0;
      dc->ColorFromRGB(c, &v);
      return static_cast<int32_t>(v);
    };
    for (int i = 0; i < 8; ++i) {
      m_textPixels[i] = pixel(m_textColors[i]);
      // The value -1 marks a state without background; DrawItemIconLeft tests for it and then
      // skips the fill.
      m_backPixels[i] = m_noBack[i] ? -1 : pixel(m_backColors[i]);
    }
    CUIControl::SetStyle(GetStyle() & ~kUiColorUpdate, false);
  }
  CUIList::Paint(dc, clip);
}

void CUISList::DrawItem(uint32_t index, CDC* dc, const TShortRect& rect) {
  // The range check matters after a deletion without relayout, when the visible range may still
  // reach past the last item.
  if (m_draw && index < m_count) m_draw(this, index, dc, rect);
}

void CUISList::MeasureItem(uint32_t index, TShortPoint* size) {
  if (m_measure && index < m_count) m_measure(this, index, size);
}

// The flags in m_items hold the selection, while m_selected only remembers the index last selected
// and may be -1 with flags still set. Index -1 selects all items of a multi-selection list, or
// clears all flags when deselecting. Items that lose their flag are repainted even if redraw is
// false.
void CUISList::Select(int32_t index, bool select, bool notify, bool redraw) {
  const bool inRange = index >= 0 && index < static_cast<int32_t>(m_count);
  if (select) {
    m_selected = index;
    if (inRange) m_items[static_cast<size_t>(index)].flags |= 1;
    if (index == -1 && (GetStyle() & kListMultiSel))
      for (uint32_t i = 0; i < m_count; ++i) m_items[i].flags |= 1;
  } else if (inRange) {
    if (m_items[static_cast<size_t>(index)].flags & 1) {
      InvalidateItem(index);
      m_items[static_cast<size_t>(index)].flags &= ~1;
      if (m_selected == index) m_selected = -1;
    }
  } else if (index == -1) {
    for (uint32_t i = 0; i < m_count; ++i) {
      if (m_items[i].flags & 1) {
        InvalidateItem(static_cast<int32_t>(i));
        m_items[i].flags &= ~1;
      }
    }
    m_selected = -1;
  } else {
    m_selected = -1;
  }
  if (redraw && inRange) InvalidateItem(index);
  if (notify) NotifyTarget(kListMsgSelection, 0, 0);
}

bool CUISList::IsSelected(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(m_count) &&
         (m_items[static_cast<size_t>(index)].flags & 1);
}

// Puts an item at the index, or at the end if the index is larger than the count. Without relayout
// the layout and scroll range stay old, so a caller adding many items has to run SetItemCount
// afterwards.
const char* CUISList::InsertItem(const char* text, CBitmap* icon, uintptr_t userData,
                                 uintptr_t parameter, uint32_t index, bool relayout) {
  // Capacity grows in steps of 32: at 32 items in 32 slots it becomes 32 * (1 + 1) = 64. This
  // guarantees the free slot that the shift below writes to.
  if (m_count >= m_items.size()) m_items.resize(kGrowth * (m_count / kGrowth + 1));
  if (index > m_count) index = m_count;
  // Runs from the end backwards, so each item is copied before its slot is overwritten.
  for (uint32_t i = m_count; i > index; --i) m_items[i] = m_items[i - 1];
  m_items[index] = UIListItem{text, icon, 0, userData, parameter};
  // Must come before measuring, because MeasureItem ignores an index that is not below the count.
  ++m_count;
  if (GetStyle() & kListAutoCalc) {
    TShortPoint m{GetItemWidth(), GetItemHeight()};
    MeasureItem(index, &m);
    if (GetStyle() & kListRows) SetItemSize(std::max(GetItemWidth(), m.x), GetItemHeight());
    else SetItemSize(GetItemWidth(), std::max(GetItemHeight(), m.y));
  }
  if (relayout) SetItemCount(m_count, index < m_top + m_visible);
  return nullptr;
}

void CUISList::DeleteItems(uint32_t first, uint32_t count, bool relayout) {
  if (first >= m_count) return;
  // Limits the request to what is left, which also keeps first + count from overflowing: 10 items,
  // first 7 and count 100 delete 3.
  count = std::min(count, m_count - first);
  // The free callback needs the items as they are, so it runs before the later ones are moved over
  // them.
  if (m_free)
    for (uint32_t i = first; i < first + count; ++i) m_free(this, &m_items[i]);
  for (uint32_t i = first; i + count < m_count; ++i) m_items[i] = m_items[i + count];
  m_count -= count;
  if (relayout) SetItemCount(m_count, true);
}

// ---- item callbacks ----

namespace {

// Gives the size drawn for the icon, or zero without an icon or the ICONONLY style. With SELIMAGE
// the bitmap holds two pictures side by side, so a width of 32 gives 16.
void IconSize(CUISList* list, CBitmap* icon, int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (!icon || !(list->GetStyle() & kListIconOnly)) return;
  *w = icon->GetWidth() / ((list->GetStyle() & kListSelImage) ? 2 : 1);
  *h = icon->GetHeight();
}

void DrawIcon(CUISList* list, uint32_t index, CBitmap* icon, CDC* dc, int32_t x, int32_t y) {
  int32_t w, h;
  IconSize(list, icon, &w, &h);
  // Also covers a missing icon, whose size is zero, before the bitmap is used below.
  if (w <= 0) return;
  // The right half of a SELIMAGE bitmap is the picture for a selected item, so the source starts
  // one picture width in.
  const int32_t sx = (list->GetStyle() & kListSelImage) && list->IsSelected(int32_t(index)) ? w : 0;
  dc->Blit(icon, x, y, w, h, sx, 0, icon->GetPixel(0, 0), nullptr);
}

int32_t LineHeightOf(CWideFont* font) {
  if (!font) return 0;
  float m[14];
  font->GetMetrics(m);
  return static_cast<int32_t>(m[0] + m[4]);
}

}  // namespace

void DrawItemIconLeft(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const UIListItem* item = list->GetItem(index);
  if (!item) return;
  const int32_t state = list->StateOf(index);
  if (list->BackPixel(state) != -1) dc->FillRect(rect, static_cast<uint32_t>(list->BackPixel(state)));
  int32_t w, h;
  IconSize(list, item->icon, &w, &h);
  const int32_t height = rect.bottom - rect.top + 1;
  DrawIcon(list, index, item->icon, dc, rect.left + list->GetIconOffset(), rect.top + (height - h) / 2);
  if (item->text && list->GetFont() && (list->GetStyle() & kListTextOnly)) {
    // Leaves room for the icon and both offsets: a 16-pixel icon with offsets of 2 and 2 puts the
    // text at 0 + 16 + 2 + 2 + 2 = 22.
    const int32_t x = rect.left + w + list->GetIconOffset() + list->GetTextOffset() + 2;
    const int32_t y = rect.top + (height - LineHeightOf(list->GetFont())) / 2;
    DrawTextW(dc, list->GetFont(), x, y, item->text, -1, static_cast<uint32_t>(list->TextPixel(state)));
  }
}

void MeasureItemIconLeft(CUISList* list, uint32_t index, TShortPoint* size) {
  const UIListItem* item = list->GetItem(index);
  if (!item) return;
  int32_t w, h;
  IconSize(list, item->icon, &w, &h);
  int32_t textW = 0, textH = 0;
  if (item->text && list->GetFont() && (list->GetStyle() & kListTextOnly)) {
    textW = MeasureTextW(list->GetFont(), item->text, -1);
    textH = LineHeightOf(list->GetFont());
  }
  const int32_t width = w + list->GetIconOffset() + textW + list->GetTextOffset() + 4;
  // The width is capped at the list's item width. The height is at least one text line even for an
  // item without text, so rows with a font do not collapse.
  size->x = static_cast<int16_t>(std::min<int32_t>(width, list->GetItemWidth()));
  size->y = static_cast<int16_t>(std::max({h, textH, LineHeightOf(list->GetFont())}));
}

// Centres the icon across the cell and wraps the text in the space below it. Unlike the icon-left
// callback it fills nothing itself but passes the background pixel to the text drawing.
void DrawItemIconAbove(CUISList* list, uint32_t index, CDC* dc, const TShortRect& rect) {
  const UIListItem* item = list->GetItem(index);
  if (!item) return;
  const int32_t state = list->StateOf(index);
  int32_t w, h;
  IconSize(list, item->icon, &w, &h);
  const int32_t width = rect.right - rect.left + 1;
  DrawIcon(list, index, item->icon, dc, rect.left + (width - w) / 2, rect.top + list->GetIconOffset());
  if (item->text && list->GetFont() && (list->GetStyle() & kListTextOnly)) {
    const std::u16string text = os::Utf8ToUtf16(item->text, std::strlen(item->text));
    const TShortRect r{rect.left, static_cast<int16_t>(rect.top + h + list->GetIconOffset()),
                       rect.right, rect.bottom};
    DrawWrappedTextW(r, nullptr, list->GetFont(), text.c_str(), -1, dc, list->TextPixel(state),
                     list->BackPixel(state), true, false, true, true);
  }
}

void MeasureItemIconAbove(CUISList* list, uint32_t index, TShortPoint* size) {
  const UIListItem* item = list->GetItem(index);
  if (!item) return;
  int32_t w, h;
  IconSize(list, item->icon, &w, &h);
  int32_t height = h + list->GetIconOffset();
  if (item->text && list->GetFont() && (list->GetStyle() & kListTextOnly)) {
    const std::u16string text = os::Utf8ToUtf16(item->text, std::strlen(item->text));
    TShortPoint wrapped{0, 0};
    // Runs the wrapping with no drawing context, only to get the size. The right edge is
    // inclusive, hence the - 1, and the same flags as in the drawing call keep the line breaks
    // alike.
    DrawWrappedTextW({0, 0, static_cast<int16_t>(list->GetItemWidth() - 1), 0x6FFF}, &wrapped,
                     list->GetFont(), text.c_str(), -1, nullptr, -1, -1, true, false, true, true);
    height += list->GetTextOffset() + wrapped.y;
  }
  size->x = list->GetItemWidth();
  size->y = static_cast<int16_t>(height);
}
