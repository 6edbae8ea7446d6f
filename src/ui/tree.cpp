// Trees: visible rows, linking, expanding and collapsing (animated), rows
// and points, scrolling, drawing, and the icon-and-caption tree.
#include "ui/tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/desktop.h"
#include "gfx/palette.h"
#include "gfx/window_internal.h"
#include "text/wide_font.h"
#include "ui/scroll.h"

DM_DEFINE_CLASS(CUITree)
DM_DEFINE_CLASS(CCommonTreeBox)

namespace {

// Recounts the rows shown below an item, bottom up, and stores the result in `visible`. The item's
// own row is left out, so callers add 1 for it. With two children, one a leaf and the other open
// over three leaves, an expanded item gets (0 + 1) + (3 + 1) = 5. Collapsed items are walked too,
// which normalises the flags of their descendants, but they store 0.
uint32_t ComputeVisible(UITreeItem* item) {
  // Normalise: children need a button state; both flags mean collapsed.
  if ((item->flags & kTreeExpanded) && (item->flags & kTreeCollapsed)) item->flags &= ~kTreeExpanded;
  if (item->firstChild && !(item->flags & (kTreeExpanded | kTreeCollapsed)))
    item->flags |= kTreeCollapsed;
  uint32_t rows = 0;
  for (UITreeItem* c = item->firstChild; c; c = c->next) rows += ComputeVisible(c) + 1;
  item->visible = (item->flags & kTreeExpanded) ? rows : 0;
  return item->visible;
}

// Splits 0x00RRGGBB into bytes and lets the target surface choose the pixel: 0xFF8000 gives red
// 255, green 128, blue 0. It needs a DC, so colours are converted while painting.
int32_t TreePixelOf(CDC* dc, uint32_t rgb) {
  TColor c;
  c.red = static_cast<uint8_t>(rgb >> 16);
  c.green = static_cast<uint8_t>(rgb >> 8);
  c.blue = static_cast<uint8_t>(rgb);
  uint32_t v = 0;
  dc->ColorFromRGB(c, &v);
  return static_cast<int32_t>(v);
}

}  // namespace

CUITree::CUITree(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                 uint32_t targetId)
    : CUIControl(parent, rect, style, id, targetId, nullptr) {}

// Takes over a new set of roots and starts the view at its first row. Row height and frame count
// are divisors later on, so values below 1 are refused before anything is changed. Null roots give
// an empty tree.
const char* CUITree::Attach(UITreeItem* roots, CBitmap* buttons, int32_t keyColor,
                            int16_t rowHeight, int16_t indent, int16_t frames, int32_t,
                            CUIScroll* vbar, CUIScroll* hbar, int16_t xOffset) {
  if (!buttons || rowHeight <= 0 || frames <= 0) return ERR_UNKNOWN;
  m_roots = roots;
  m_buttons = buttons;
  m_key = keyColor;
  m_rowHeight = rowHeight;
  m_indent = indent;
  m_frames = frames;
  m_vbar = vbar;
  m_hbar = hbar;
  m_xOffset = xOffset;
  m_top = roots;
  m_topDepth = 1;
  m_topRow = 0;
  const int32_t height = Rect().bottom - Rect().top + 1;
  // Rounds up so that a partly shown last row counts: 50 pixels at 16 a row make 4.
  m_rowsInView = (height + rowHeight - 1) / rowHeight;
  ModifyStyle(kUiColorUpdate, 0, false);
  m_visibleRows = 0;
  for (UITreeItem* r = roots; r; r = r->next) m_visibleRows += static_cast<int32_t>(ComputeVisible(r)) + 1;
  // Must follow the count, which settles the expanded flags this walk depends on, and precede
  // UpdateScrollBars, which reads m_widest.
  RecalcWidest();
  if (m_vbar) m_vbar->ModifyStyle(0xF0000, 0, false);
  if (m_hbar) m_hbar->ModifyStyle(0x70000, 0, false);
  UpdateScrollBars();
  Invalidate(nullptr, true);
  return nullptr;
}

// Climbs to the topmost ancestor and looks for it among the roots. An unlinked item has no parent
// and is not a root, so it and its whole subtree give false. The guard ends the climb if parent
// links form a loop.
bool CUITree::IsInTree(UITreeItem* item) {
  if (!item) return false;
  int guard = 0;
  while (item->parent && ++guard < 100000) item = item->parent;
  for (UITreeItem* r = m_roots; r; r = r->next)
    if (r == item) return true;
  return false;
}

// Roots have depth 1; -1 means the item is not in this tree.
int32_t CUITree::GetDepth(UITreeItem* item) {
  if (!IsInTree(item)) return -1;
  int32_t depth = 1;
  for (UITreeItem* p = item->parent; p; p = p->parent) ++depth;
  return depth;
}

// Steps to the row below: the first child of an expanded item, or else the next sibling of the
// item or of its nearest ancestor that has one. The caller's depth follows along. From a last
// child at depth 3 whose parent has a next sibling, it returns that sibling and depth 2. Past the
// last row it returns null.
UITreeItem* CUITree::NextVisible(UITreeItem* item, int32_t* depth) {
  if (!item) return nullptr;
  if (item->firstChild && Expanded(item)) {
    ++*depth;
    return item->firstChild;
  }
  while (item) {
    if (item->next) return item->next;
    item = item->parent;
    --*depth;
  }
  return nullptr;
}

void CUITree::AddToAncestors(UITreeItem* item, int32_t delta) {
  for (UITreeItem* p = item ? item->parent : nullptr; p; p = p->parent)
    p->visible = static_cast<uint32_t>(static_cast<int32_t>(p->visible) + delta);
}

// Adds rows that appeared (or went, negative) below `item` to its expanded
// ancestors up to the first collapsed one, and to the visible rows when
// every ancestor is expanded.
void CUITree::AdjustRows(UITreeItem* item, int32_t delta) {
  for (UITreeItem* p = item->parent; p; p = p->parent) {
    // A collapsed ancestor holds a count of 0 and hides the change from everything above it, so
    // m_visibleRows must stay as it is too. ExpandItem recounts the subtree when that ancestor
    // opens.
    if (!Expanded(p)) return;
    p->visible = static_cast<uint32_t>(static_cast<int32_t>(p->visible) + delta);
  }
  m_visibleRows += delta;
}

// Measures every shown row, not just those in view, so the horizontal range does not change while
// scrolling vertically. The result is capped at 32767 because m_widest has 16 bits.
void CUITree::RecalcWidest() {
  int32_t widest = 0, depth = 1;
  for (UITreeItem* i = m_roots; i; i = NextVisible(i, &depth))
    widest = std::max(widest, GetItemWidth(i) + depth * m_indent);
  m_widest = static_cast<int16_t>(std::min(widest, 32767));
}

// Rows count from 1 at the top of the view, so 1 gives m_top. A row below 1 or past the end gives
// null.
UITreeItem* CUITree::ItemAtRow(int32_t n) {
  int32_t depth = m_topDepth;
  UITreeItem* item = m_top;
  for (int32_t i = 1; i < n && item; ++i) item = NextVisible(item, &depth);
  return n >= 1 ? item : nullptr;
}

// Counts the rows above an item from the start of the tree, from 0, unlike ItemAtRow. On each
// level it adds the earlier siblings with their open rows, then 1 for the parent. For the second
// child of the second root, after a leaf child and a first root with 3 open rows, that is 1 + 1 +
// 4 = 6. The result is a real row only while all ancestors are expanded; RevealItem sees to that.
int32_t CUITree::RowOfItem(UITreeItem* item) {
  if (!IsInTree(item)) return -1;
  int32_t rows = 0;
  for (UITreeItem* i = item; i; i = i->parent) {
    UITreeItem* first = i->parent ? i->parent->firstChild : m_roots;
    for (UITreeItem* s = first; s && s != i; s = s->next) rows += static_cast<int32_t>(s->visible) + 1;
    if (i->parent) ++rows;
  }
  return rows;
}

int32_t CUITree::HPos() { return m_hbar ? m_hbar->GetPos() : 0; }

UITreeItem* CUITree::ItemFromPoint(TShortPoint point) {
  if (!wnd::Contains(Rect(), point)) return nullptr;
  // With rows of 16 pixels, offsets 0 to 15 give row 1 and 16 gives row 2.
  const int32_t row = (point.y - Rect().top) / m_rowHeight + 1;
  int32_t depth = m_topDepth;
  UITreeItem* item = m_top;
  for (int32_t i = 1; i < row && item; ++i) item = NextVisible(item, &depth);
  if (!item) return nullptr;
  const int32_t x = point.x - m_xOffset;
  // Points left of the item's content, over its button or lines, give null; OnMouseNotify relies
  // on this to tell a button click from a selection.
  return x >= Rect().left + depth * m_indent - HPos() ? item : nullptr;
}

// Null is ignored, so the last hovered item stays current when the mouse moves over empty space.
// UnlinkItem clears it when it leaves the tree.
void CUITree::SetHover(UITreeItem* item) {
  if (!item || item == m_hover) return;
  m_hover = item;
  NotifyTarget(kTreeMsgHover, reinterpret_cast<uintptr_t>(item), 0);
}

void CUITree::SelectItem(UITreeItem* item) {
  if (!item) return;
  // Sent while the old selection is still in place, so the target can look at it. The later notice
  // goes out even when the same item is selected again.
  if (item != m_selected) NotifyTarget(kTreeMsgSelecting, reinterpret_cast<uintptr_t>(item), 0);
  if (m_selected) m_selected->flags &= ~kTreeSelected;
  item->flags |= kTreeSelected;
  m_selected = item;
  NotifyTarget(kTreeMsgSelected, reinterpret_cast<uintptr_t>(item), 0);
  Invalidate(nullptr, true);
}

// Puts `row` at `delta` rows below the top of the view, as far as the limits allow, and finds
// m_top again from the roots. That makes it the way to repair m_top after the tree changes shape,
// provided the `visible` counts are right.
void CUITree::SetTopRow(int32_t row, int32_t delta, bool updateBar) {
  int32_t r = std::max(0, row - delta);
  // m_rowsInView includes a possibly partial row, so the last position keeps one row less in view.
  // With 20 rows and 5 in view, row 18 is pulled back to 16, the same maximum UpdateScrollBars
  // gives the bar.
  if (m_visibleRows - r < m_rowsInView - 1) r = std::max(0, m_visibleRows - m_rowsInView + 1);
  UITreeItem* item = m_roots;
  int32_t depth = 1, skip = r;
  while (item && skip > 0) {
    const int32_t rows = static_cast<int32_t>(item->visible);
    // With 3 rows to skip, an item with 5 open rows is entered: its own row uses one and 2 remain
    // from its first child. An item with 1 open row is passed whole, leaving 3 - 2 = 1 for its
    // sibling.
    if (skip <= rows) {  // inside this item's descendants
      --skip;
      item = item->firstChild;
      ++depth;
    } else {
      skip -= rows + 1;
      item = item->next;
    }
  }
  m_top = item;
  m_topDepth = static_cast<int16_t>(depth);
  m_topRow = r;
  // Callers that took the row from the bar pass false, so it is not sent back to the bar.
  if (updateBar && m_vbar) m_vbar->SetPos(r, true);
  Invalidate(nullptr, true);
}

// Returns the item's own row even when the limits kept the view from starting there, or -1 for an
// item outside the tree.
int32_t CUITree::ScrollToItem(UITreeItem* item, int32_t delta, bool updateBar) {
  const int32_t row = RowOfItem(item);
  if (row < 0) return -1;
  SetTopRow(row, delta, updateBar);
  return row;
}

void CUITree::UpdateScrollBars() {
  if (m_vbar) {
    m_vbar->SetRange(0, std::max(0, m_visibleRows - m_rowsInView + 1), m_rowsInView, 1, false);
    // The position is read back after the new range is set, and SetTopRow derives m_top from it,
    // since the rows above may have changed.
    SetTopRow(m_vbar->GetPos(), 0, false);
    m_vbar->Invalidate(nullptr, true);
  }
  if (m_hbar) {
    const int32_t width = Rect().right - Rect().left + 1;
    // The range is what does not fit: a widest row of 260 with offset 10 in 200 pixels gives 0 to
    // 70.
    m_hbar->SetRange(0, std::max(0, m_widest + m_xOffset - width), width, 1, true);
  }
}

// Runs in two stages when animated: this call starts the ticks, and OnMessage calls back with
// animate false after the last frame. The flags and row counts change in that second call.
void CUITree::ExpandItem(UITreeItem* item, bool animate, bool redraw) {
  if (!item || Expanded(item)) return;
  if (animate) {
    m_animDirection = 1;
    m_animFrame = 1;
    UIDeliver(this, kTreeMsgTick, reinterpret_cast<uintptr_t>(item), 0);
    NotifyTarget(kTreeMsgExpandAnim, reinterpret_cast<uintptr_t>(item), 0);
    return;
  }
  // Sent before the count so that children the target links in its handler are included. The
  // handler may also unlink the item, hence the check that follows.
  Notify(GetTargetId(), kTreeMsgExpanding, reinterpret_cast<uintptr_t>(item), 0, -1);
  if (!IsInTree(item)) return;
  // ComputeVisible stores 0 for an item that is not expanded, so the flag has to be set first.
  // AdjustRows then starts at the parent, so the item's own count is not added twice.
  item->flags = (item->flags | kTreeExpanded) & ~kTreeCollapsed;
  ComputeVisible(item);
  AdjustRows(item, static_cast<int32_t>(item->visible));
  RecalcWidest();
  UpdateScrollBars();
  if (redraw) Invalidate(nullptr, true);
}

void CUITree::CollapseItem(UITreeItem* item, bool animate, bool redraw) {
  if (!item || (item->flags & kTreeCollapsed)) return;
  if (animate) {
    m_animDirection = 0;
    m_animFrame = 1;
    UIDeliver(this, kTreeMsgTick, reinterpret_cast<uintptr_t>(item), 0);
    NotifyTarget(kTreeMsgCollapseAnim, reinterpret_cast<uintptr_t>(item), 0);
    return;
  }
  // Takes the open rows out of the ancestors while the item still knows their number; clearing
  // `visible` first would subtract 0.
  AdjustRows(item, -static_cast<int32_t>(item->visible));
  item->visible = 0;
  item->flags = (item->flags | kTreeCollapsed) & ~kTreeExpanded;
  RecalcWidest();
  // Sent once the counts and flags are settled. The target may unlink the item in response, so its
  // place in the tree is checked again before the bars are updated.
  Notify(GetTargetId(), kTreeMsgCollapsed, reinterpret_cast<uintptr_t>(item), 0, -1);
  if (IsInTree(item)) {
    UpdateScrollBars();
    if (redraw) Invalidate(nullptr, true);
  }
}

// Opens the ancestors from the root downwards, so each one's rows are added to parents that are
// already expanded. The item itself is not expanded, and a redraw is requested just with its
// direct parent, the last step.
void CUITree::RevealItem(UITreeItem* item, bool redraw) {
  std::vector<UITreeItem*> chain;
  for (UITreeItem* p = item ? item->parent : nullptr; p; p = p->parent) chain.push_back(p);
  for (size_t i = chain.size(); i-- > 0;) ExpandItem(chain[i], false, redraw && i == 0);
}

// Takes an item out together with its subtree. Nothing is freed, and the children stay attached,
// so the item can be linked again elsewhere.
const char* CUITree::UnlinkItem(UITreeItem* item) {
  if (!IsInTree(item)) return ERR_UNKNOWN;
  if (m_top == item) m_top = item->next;
  // Climbs from the hovered item, because it may be a descendant of the one leaving; the selection
  // is handled the same way.
  for (UITreeItem* p = m_hover; p; p = p->parent)
    if (p == item) {
      m_hover = nullptr;
      break;
    }
  for (UITreeItem* p = m_selected; p; p = p->parent)
    if (p == item) {
      m_selected = nullptr;
      break;
    }
  // Must run before the links are cut, since AdjustRows climbs through item->parent. An item with
  // 3 open rows takes 4 with it; under a collapsed parent none were counted.
  if (!item->parent || Expanded(item->parent))
    AdjustRows(item, -(static_cast<int32_t>(item->visible) + 1));
  // Walking the address of each link treats a first child, a root and a later sibling alike.
  UITreeItem** link = item->parent ? &item->parent->firstChild : &m_roots;
  while (*link && *link != item) link = &(*link)->next;
  if (*link) *link = item->next;
  item->parent = item->next = nullptr;
  if (!m_top) {
    m_top = m_roots;
    m_topDepth = 1;
    m_topRow = 0;
  }
  RecalcWidest();
  UpdateScrollBars();
  return nullptr;
}

// Expects an item that is in no list, because its parent and next links are overwritten. In an
// empty tree it becomes the root and the reference and position are ignored. Errors return before
// any link is changed.
const char* CUITree::LinkItem(UITreeItem* item, UITreeItem* reference, uint32_t where) {
  if (!item) return ERR_UNKNOWN;
  if (!m_roots) {
    item->parent = item->next = nullptr;
    m_roots = m_top = item;
    m_topDepth = 1;
  } else {
    if (!IsInTree(reference)) return ERR_UNKNOWN;
    if (where == kTreeLinkChild) {
      item->parent = reference;
      // A new child goes in front of the existing ones; to append, link after the last child
      // instead.
      item->next = reference->firstChild;
      reference->firstChild = item;
      // A former leaf needs a button state to get a button, and starts collapsed, so its new child
      // is not yet a visible row.
      if (!(reference->flags & (kTreeExpanded | kTreeCollapsed))) reference->flags |= kTreeCollapsed;
    } else if (where == kTreeLinkBefore || where == kTreeLinkAfter) {
      item->parent = reference->parent;
      UITreeItem** link = reference->parent ? &reference->parent->firstChild : &m_roots;
      while (*link != reference) link = &(*link)->next;
      if (where == kTreeLinkAfter) link = &reference->next;
      item->next = *link;
      *link = item;
      // At row 0 the view has to start with the new first root, or it would begin one row below
      // it.
      if (m_top == reference && where == kTreeLinkBefore && m_topRow == 0) m_top = item;
    } else {
      return ERR_UNKNOWN;
    }
  }
  // The item may bring a subtree with stale counts, so it is recounted first. With 2 open rows it
  // then adds 3 to its ancestors.
  ComputeVisible(item);
  if (!item->parent || Expanded(item->parent))
    AdjustRows(item, static_cast<int32_t>(item->visible) + 1);
  RecalcWidest();
  UpdateScrollBars();
  return nullptr;
}

// Reorders the direct children by rewriting their next links; deeper levels keep their order, and
// the row counts hold because the same rows remain. Equal children keep their relative order. With
// keepLast the last child stays last, whatever it compares to.
void CUITree::SortChildren(UITreeItem* item, int (*compare)(UITreeItem*, UITreeItem*),
                           bool keepLast) {
  if (!item || !compare) return;
  std::vector<UITreeItem*> children;
  for (UITreeItem* c = item->firstChild; c; c = c->next) children.push_back(c);
  if (children.size() < 2) return;
  auto end = keepLast ? children.end() - 1 : children.end();
  std::stable_sort(children.begin(), end,
                   [compare](UITreeItem* a, UITreeItem* b) { return compare(a, b) < 0; });
  for (size_t i = 0; i < children.size(); ++i)
    children[i]->next = i + 1 < children.size() ? children[i + 1] : nullptr;
  item->firstChild = children[0];
  Invalidate(nullptr, true);
}

// The base tree draws just lines and buttons; derived trees override these two together, since the
// width feeds the horizontal scroll range.
void CUITree::DrawItem(UITreeItem*, CDC*, int32_t, int32_t) {}
int32_t CUITree::GetItemWidth(UITreeItem*) { return 0; }

// Centres a button in the indent cell before the item's content. With indent and row height 16, a
// 9 by 9 button, and no offset or scrolling, depth 2 and row 3 give x 19 to 27 and y 35 to 43
// inside the control; both edges are inclusive. Drawing and click testing share it, so they agree.
TShortRect CUITree::ButtonRect(int32_t depth, int32_t row) {
  const int32_t x0 = Rect().left + m_xOffset - HPos();
  const int32_t y = Rect().top + (row - 1) * m_rowHeight;
  const int32_t cell = x0 + (depth - 1) * m_indent;
  const int32_t fw = m_buttons ? m_buttons->GetWidth() / m_frames : 0;
  const int32_t fh = m_buttons ? m_buttons->GetHeight() : 0;
  const int32_t left = cell + (m_indent - fw) / 2, top = y + (m_rowHeight - fh) / 2;
  return {static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(left + fw - 1),
          static_cast<int16_t>(top + fh - 1)};
}

void CUITree::DrawRow(CDC* dc, UITreeItem* item, int32_t depth, int32_t row) {
  const int32_t x0 = Rect().left + m_xOffset - HPos();
  const int32_t y = Rect().top + (row - 1) * m_rowHeight;
  const int32_t cell = x0 + (depth - 1) * m_indent;
  const int32_t mid = y + m_rowHeight / 2;
  if ((GetStyle() & kTreeLines) && m_linePixel != -1) {
    const uint32_t px = static_cast<uint32_t>(m_linePixel);
    auto line = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
      dc->DrawLine(x1, y1, x2, y2, px, m_pattern);
    };
    const int32_t lx = cell + m_indent / 2;
    // Roots are not joined to each other, so their vertical part shrinks to the middle point. A
    // child's line starts at the row top and goes on to the bottom if a sibling follows. For a
    // 16-pixel row at y 32 that is 32 to 47, or 32 to 40 for the last child.
    line(lx, item->parent ? y : mid, lx, item->next && item->parent ? y + m_rowHeight - 1 : mid);
    line(lx, mid, x0 + depth * m_indent, mid);
    int32_t d = depth - 1;
    // Carries the lines of ancestors with later siblings through this row. At depth 3 with indent
    // 16, a parent at depth 2 has its line at 16 + 8 = 24. Roots are left out here as well.
    for (UITreeItem* a = item->parent; a; a = a->parent, --d) {
      if (a->next && a->parent) {
        const int32_t ax = x0 + (d - 1) * m_indent + m_indent / 2;
        line(ax, y, ax, y + m_rowHeight - 1);
      }
    }
  }
  // Drawn after the lines so that the button lies over their crossing.
  if (item->flags & (kTreeExpanded | kTreeCollapsed)) {
    const TShortRect b = ButtonRect(depth, row);
    const int32_t fw = m_buttons->GetWidth() / m_frames;
    // The strip runs from collapsed in frame 0 to expanded in the last one, with the animation
    // frames between them.
    const int32_t frame = Expanded(item) ? m_frames - 1 : 0;
    dc->Blit(m_buttons, b.left, b.top, fw, m_buttons->GetHeight(), frame * fw, 0, m_key, nullptr);
  }
  DrawItem(item, dc, x0 + depth * m_indent, y);
}

void CUITree::Paint(CDC* dc, const TShortRect&) {
  if (!m_buttons) return;
  // Clears the flag, so a derived Paint has to convert its own colours before calling this one.
  if (GetStyle() & kUiColorUpdate) {
    m_linePixel = TreePixelOf(dc, m_lineColor);
    ModifyStyle(0, kUiColorUpdate, false);
  }
  if (m_animRect) {
    const int32_t fw = m_buttons->GetWidth() / m_frames;
    dc->Blit(m_buttons, m_animRect->left, m_animRect->top, fw, m_buttons->GetHeight(),
             (m_animFrame - 1) * fw, 0, m_key, nullptr);
  }
  int32_t depth = m_topDepth;
  UITreeItem* item = m_top;
  for (int32_t row = 1; row <= m_rowsInView + 1 && item; ++row) {
    DrawRow(dc, item, depth, row);
    item = NextVisible(item, &depth);
  }
}

void CUITree::SetRect(const TShortRect& rect, bool invalidate, bool moveChildren) {
  CUIControl::SetRect(rect, invalidate, moveChildren);
  const int32_t height = Rect().bottom - Rect().top + 1;
  // The row height is 0 until Attach has run, which would divide by zero.
  m_rowsInView = m_rowHeight > 0 ? (height + m_rowHeight - 1) / m_rowHeight : 0;
  RecalcWidest();
  UpdateScrollBars();
}

void CUITree::OnNotify(uint32_t code, uintptr_t value1, uintptr_t value2) {
  if (code == kUiKeyDown) {
    const uint32_t key = static_cast<uint32_t>(value1 & 0xFFFF);
    int32_t dv = 0;
    // Keys 33 and 34 are Page Up and Page Down, 38 and 40 Up and Down. They move the view, not the
    // selection, and SetTopRow limits a result outside the tree.
    if (key == 33) dv = -m_rowsInView;
    else if (key == 34) dv = m_rowsInView;
    else if (key == 38) dv = -1;
    else if (key == 40) dv = 1;
    if (dv != 0) SetTopRow(m_topRow + dv, 0, true);
    if (m_hbar) {
      if (key == 36) m_hbar->SetPos(m_hbar->GetMin(), true);
      else if (key == 35) m_hbar->SetPos(m_hbar->GetMax(), true);
      else if (key == 37) m_hbar->SetPos(m_hbar->GetPos() - m_hbar->GetPage(), true);
      else if (key == 39) m_hbar->SetPos(m_hbar->GetPos() + m_hbar->GetPage(), true);
      // The range less 38 is End, Home, Left and Right. Drawing reads the position from the bar
      // through HPos, so a redraw is enough.
      if (key >= 35 && key <= 39 && key != 38) Invalidate(nullptr, true);
    }
  }
  CUIControl::OnNotify(code, value1, value2);
}

void CUITree::OnMouseNotify(uint32_t code, TShortPoint point) {
  switch (code) {
    case kMouseEnter:
    case kUiMouseMove:
      SetHover(ItemFromPoint(point));
      break;
    case kUiLDown: {
      // Key presses go to the focused window, so a click makes the paging and arrow keys work
      // here.
      if (Desktop()) Desktop()->SetFocus(this);
      if (point.x < Rect().left + m_xOffset) break;
      if (UITreeItem* item = ItemFromPoint(point)) {
        SelectItem(item);
        break;
      }
      // No item was hit, perhaps because the point is over its button, so the row is found again
      // without regard to x.
      const int32_t row = (point.y - Rect().top) / m_rowHeight + 1;
      int32_t depth = m_topDepth;
      UITreeItem* item = m_top;
      for (int32_t i = 1; i < row && item; ++i) item = NextVisible(item, &depth);
      if (!item || !(item->flags & (kTreeExpanded | kTreeCollapsed)) || !m_buttons) break;
      const TShortRect b = ButtonRect(depth, row);
      if (!wnd::Contains(b, point)) break;
      // The rectangle is copied into a member because m_animRect must stay valid over the coming
      // ticks; a non-null pointer marks a running button animation.
      m_animRectStore = b;
      m_animRect = &m_animRectStore;
      if (Expanded(item)) CollapseItem(item, true, true);
      else ExpandItem(item, true, true);
      break;
    }
    case kUiLDouble:
      if (UITreeItem* item = ItemFromPoint(point))
        NotifyTarget(kTreeMsgDouble, reinterpret_cast<uintptr_t>(item), 0);
      break;
    default:
      break;
  }
  CUIControl::OnMouseNotify(code, point);
}

int32_t CUITree::OnMessage(HeapMessage* msg) {
  switch (msg->id) {
    case kUiMsgParentCreated:
      if (Parent()) {
        // Bars given by id are looked up now, when the parent's other children can be found.
        if (m_vId) m_vbar = KindOf<CUIScroll>(Parent()->FindChild(static_cast<int32_t>(m_vId)));
        if (m_hId) m_hbar = KindOf<CUIScroll>(Parent()->FindChild(static_cast<int32_t>(m_hId)));
      }
      UpdateScrollBars();
      break;
    case kTreeMsgTick: {
      auto* item = reinterpret_cast<UITreeItem*>(msg->param1);
      // The posted pointer may outlive the item: a tick for an item that left
      // the tree ends the animation.
      if (!IsInTree(item)) {
        if (m_animRect) Invalidate(m_animRect, true);
        m_animRect = nullptr;
        return 0;
      }
      // The animation starts at frame 1 and counts up before the test. With 5 frames, ticks
      // reaching 2, 3 and 4 post another, and the one reaching 5 finishes.
      ++m_animFrame;
      if (m_animRect) Invalidate(m_animRect, true);
      if (m_animFrame < m_frames) {
        // Spreads m_animTime over the frames: 300 over 6 frames waits 50 between ticks.
        PostWindowMessage(this, kTreeMsgTick, msg->param1, 0,
                          m_animTime / static_cast<uint32_t>(std::max<int16_t>(1, m_frames)));
      } else {
        // Cleared first so that the repaint shows the ordinary button. Passing animate false makes
        // the real change and starts no new ticks.
        m_animRect = nullptr;
        if (m_animDirection) ExpandItem(item, false, true);
        else CollapseItem(item, false, true);
      }
      return 0;
    }
    case kScrollMsgPage:
    case kScrollMsgLine:
    case kScrollMsgTrack:
    case kScrollMsgRelease: {
      // Both bars send the same codes, so the sender decides. The vertical bar already has its new
      // position, hence the false; the horizontal one is read when drawing.
      CWindow* sender = msg->sender.kind == kMsgAddrWindow ? reinterpret_cast<CWindow*>(msg->sender.ptr) : nullptr;
      if (sender && sender == m_vbar) SetTopRow(static_cast<int32_t>(msg->param1), 0, false);
      else if (sender && sender == m_hbar) Invalidate(nullptr, true);
      break;
    }
    default:
      break;
  }
  return CUIControl::OnMessage(msg);
}

// ---- CCommonTreeBox ----

CCommonTreeBox::CCommonTreeBox(CWindow* parent, const TShortRect* rect, uint32_t style, uint32_t id,
                               uint32_t targetId)
    : CUITree(parent, rect, style, id, targetId) {
  m_key = -1;
}

const char* CCommonTreeBox::Init(CWideFont* font, UITreeItem* roots, CBitmap* buttons,
                                 int32_t keyColor, int16_t rowHeight, int16_t indent,
                                 int16_t frames, int32_t unused, CUIScroll* vbar, CUIScroll* hbar,
                                 int16_t xOffset) {
  // Has to be set before Attach, which measures the captions through GetItemWidth; without a font
  // their text would be missing from the horizontal range.
  m_font = font;
  return Attach(roots, buttons, keyColor, rowHeight, indent, frames, unused, vbar, hbar, xOffset);
}

void CCommonTreeBox::Paint(CDC* dc, const TShortRect& clip) {
  // Done before the base Paint, which clears the flag.
  if (GetStyle() & kUiColorUpdate) {
    m_selPixel = TreePixelOf(dc, m_selColor);
    m_captionPixel = TreePixelOf(dc, m_captionColor);
  }
  CUITree::Paint(dc, clip);
}

// Follows the layout of DrawItem, and the two must change together. An icon 16 wide at offset 2, a
// gap of 4 and a caption of 40 give 18 + 40 + 4 = 62. Without an icon its offset is dropped too.
int32_t CCommonTreeBox::GetItemWidth(UITreeItem* item) {
  if (!item) return 0;
  int32_t w = item->icon ? item->icon->GetWidth() + m_iconX : 0;
  if (m_font && item->caption) w += MeasureTextW(m_font, item->caption, -1);
  return w + m_textGap;
}

void CCommonTreeBox::DrawItem(UITreeItem* item, CDC* dc, int32_t x, int32_t y) {
  const int32_t iconW = item->icon ? item->icon->GetWidth() + m_iconX : 0;
  // The band goes down before the icon and caption so that they stay readable on it. It spans the
  // caption's width, not the icon's, and is as high as the taller of the two.
  if (m_font && item->caption && (GetStyle() & kTreeBand) && (item->flags & kTreeSelected) &&
      m_selPixel != -1) {
    float m[14];
    m_font->GetMetrics(m);
    const int32_t lineH = static_cast<int32_t>(m[0] + m[4]);
    const int32_t h = std::max(item->icon ? item->icon->GetHeight() + m_iconY : 0, lineH);
    const int32_t left = x + iconW + m_textGap;
    const int32_t w = MeasureTextW(m_font, item->caption, -1);
    // Edges are inclusive, hence the - 1.
    dc->FillRect({static_cast<int16_t>(left), static_cast<int16_t>(y + m_textY),
                  static_cast<int16_t>(left + w - 1), static_cast<int16_t>(y + m_textY + h - 1)},
                 static_cast<uint32_t>(m_selPixel));
  }
  if (item->icon)
    dc->Blit(item->icon, x + m_iconX, y + m_iconY, item->icon->GetWidth(), item->icon->GetHeight(), 0,
             0, m_key, nullptr);
  if (m_font && item->caption && m_captionPixel != -1)
    DrawTextW(dc, m_font, x + m_textGap + iconW, y + m_textY, item->caption, -1,
              static_cast<uint32_t>(m_captionPixel));
}
