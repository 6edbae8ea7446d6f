// The map view: viewport, scroll bounds, dirty cells and drawing (see
// view.h for the design).
#include "game/view/view.h"

#include <algorithm>

#include "foundation/call_context.h"
#include "gfx/dc.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/map/zn_grid.h"
#include "game/view/object_visuals.h"
#include "game/map/map_view.h"
#include "game/view/visible.h"
#include "game/view/visible_entity.h"
#include "game/view/fog.h"
#include "game/view/view_game.h"
#include "game/view/zoom_map.h"
#include "sound/ambient_sound.h"
#include "sound/sound_manager.h"
#include "sprites/color_routines.h"

// Keeps the viewport as an inclusive screen-space rectangle and a bit grid of dirty cells counted
// from its top-left corner. Changes enter through InvalidateRect, GetDirtyRects turns the set bits
// back into rectangles and clears them, and Draw paints one rectangle at a time from the terrain
// and the z-bin items. Because cells are relative to the viewport, SetViewport has to drain them
// before it moves the origin and mark them again afterwards. Free functions such as
// InvalidateMapView go through g_view and do nothing while there is no view.
CZNView* g_view = nullptr;
bool g_invalidateAll = false;

namespace {

// Sets bits first..last (0 to 127) of a 128-bit mask.
void ColumnMask(int32_t first, int32_t last, uint32_t mask[4]) {
  // Clips the range to each 32-bit word in turn. Columns 30 to 33 give 0xC0000000 in word 0 and
  // 0x3 in word 1.
  for (int32_t w = 0; w < 4; ++w) {
    const int32_t lo = std::max(first, w * 32), hi = std::min(last, w * 32 + 31);
    if (lo > hi) {
      mask[w] = 0;
      continue;
    }
    const int32_t n = hi - lo + 1;
    // Shifting a 32-bit value by 32 is undefined in C++, so a full word is written out as a
    // constant.
    const uint32_t bits = n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1);
    mask[w] = bits << (lo - w * 32);
  }
}

bool TestBit(const uint32_t row[4], int32_t column) {
  return (row[column >> 5] >> (column & 31)) & 1;
}

int32_t LowestSetColumn(const uint32_t row[4]) {
  // __builtin_ctz is undefined for 0, hence the test of each word before it is used.
  for (int32_t w = 0; w < 4; ++w)
    if (row[w]) return w * 32 + __builtin_ctz(row[w]);
  return -1;
}

// The % operator keeps the sign of its left operand, so negative values need the second step: -3
// gives 1, not -3.
int32_t Mod4(int32_t v) { return ((v % 4) + 4) % 4; }

}  // namespace

CZNView::CZNView() {
  g_view = this;
  if (!g_zbinTable) LoadZBins();
  m_bins.CopyFrom(*g_zbinTable);
  SetScrollBoundsFromMap();
  SetSoundView(this);
}

CZNView::~CZNView() {
  // With these pointers nulled first, the getters answer null while the visibles below are being
  // destroyed.
  delete m_healthBars;
  delete m_translucentUnits;
  m_healthBars = nullptr;
  m_translucentUnits = nullptr;
  delete m_occlusion;
  m_occlusion = nullptr;
  FreeZBins();
  for (ZBinHead* head : m_bins.heads) {
    // A visible's destructor unlinks all its items, the first one included.
    while (head->first) {
      // Each pass starts again from the head, since deleting an owner can remove several items at
      // once and a saved next pointer could dangle. Both branches must take the first item off the
      // list, or the loop would not end. An owner that is not deleted with the view only loses its
      // item here.
      CZNDrawItem* item = head->first;
      CZNVisible* owner = item->visible;
      if (owner && owner->DeletedWithView())
        delete owner;
      else
        item->Unlink();
    }
  }
  m_bins.Free();
  // Both globals are cleared only if they still point at this view, so a view set up in the
  // meantime stays registered.
  if (GetSoundView() == this) SetSoundView(nullptr);
  if (g_view == this) g_view = nullptr;
}

void RefreshViewAfterGridLoad() {
  if (!g_view) return;
  g_view->RebuildTerrain();
  RefreshViewDecors();
}

void RebuildViewTerrain() {
  if (g_view) g_view->RebuildTerrain();
}

void InvalidateMapView(const TRect& box) {
  if (g_view) g_view->InvalidateRect(box);
}

TRect VisualScreenRect(const CZNVisibleEntity* visual) { return visual->GetRect(); }

void DestroyMapView() {
  delete g_view;
  g_view = nullptr;
}

// Bounds for the viewport's edges in screen space. A map of (0, 0, 4095, 4095) gives right 4063
// and bottom (4095 * 181 >> 8) - 287 = 2608.
void CZNView::SetScrollBoundsFromRect(const TRect& map) {
  m_scrollBounds.left = map.left;
  m_scrollBounds.top = (map.top * 181) >> 8;
  m_scrollBounds.right = map.right - 32;
  m_scrollBounds.bottom = ((map.bottom * 181) >> 8) - 287;
}

void CZNView::SetScrollBoundsFromMap() {
  if (const CZNMap* map = GetCurrentMap()) SetScrollBoundsFromRect(map->rect);
}

TRect CZNView::GetVisibleMapRect(const TRect& screen) const {
  TRect r = ::ScreenRectToMap(screen);
  if (const CZNMap* map = GetCurrentMap()) {
    if (screen.bottom >= m_scrollBounds.bottom)
      r.bottom = map->rect.bottom;
    else if (screen.top <= m_scrollBounds.top)
      r.top = map->rect.top;
  }
  return r;
}

void CZNView::RebuildTerrain() {
  const TRect& b = m_scrollBounds;
  if (const CZNMap* map = GetCurrentMap(); map && map->terrain)
    map->terrain->RenderRect(b.left, b.top, b.right, b.bottom);
  // The cache is rendered before the marks are set, as Draw paints from the terrain. MarkCells
  // cuts the bounds down to the viewport.
  InvalidateRect(b);
}

bool CZNView::GetViewRect(TRect* rect) {
  *rect = m_viewport;
  return true;
}

void CZNView::ScreenRectToMap(TRect* rect) { *rect = ::ScreenRectToMap(*rect); }

// Callers must not read the outputs after a false answer, as they may be unset.
bool CZNView::MarkCells(const TRect& r, uint32_t mask[4], int32_t* firstRow,
                        int32_t* lastRow) const {
  const TRect& v = m_viewport;
  if (r.IsEmpty() || r.left > v.right || r.right < v.left || r.top > v.bottom || r.bottom < v.top)
    return false;
  // Offsets from the viewport's corner are divided by 16. With the viewport's left at 100, a
  // rectangle from x 130 to 150 covers columns 1 to 3. One reaching past the right edge marks
  // through column 127, even in a narrower viewport; GetDirtyRects clips the surplus.
  const int32_t firstColumn = r.left > v.left ? (r.left - v.left) >> 4 : 0;
  const int32_t lastColumn =
      r.right > v.right ? kCellColumns - 1 : std::min((r.right - v.left) >> 4, kCellColumns - 1);
  *firstRow = r.top < v.top ? 0 : (r.top - v.top) >> 4;
  *lastRow = std::min((std::min(r.bottom, v.bottom) - v.top) >> 4, kCellRows - 1);
  if (*firstRow > *lastRow || firstColumn > lastColumn) return false;
  ColumnMask(firstColumn, lastColumn, mask);
  return true;
}

void CZNView::OrRow(int32_t row, const uint32_t mask[4]) {
  for (int32_t w = 0; w < 4; ++w) m_cells[row][w] |= mask[w];
}

void CZNView::ClearCells() {
  for (auto& row : m_cells)
    for (uint32_t& word : row) word = 0;
}

void CZNView::InvalidateRect(const TRect& rect) {
  uint32_t mask[4];
  int32_t first, last;
  if (!MarkCells(rect, mask, &first, &last)) return;
  for (int32_t row = first; row <= last; ++row) OrRow(row, mask);
  m_dirty = 1;
}

// The side edges leave out the corner rows, which the top and bottom edges already mark. In a
// frame one or two pixels high they have no rows left.
void CZNView::InvalidateFrame(const TRect& r) {
  if (r.IsEmpty()) return;
  InvalidateRect(TRect{r.left, r.top, r.right, r.top});
  InvalidateRect(TRect{r.left, r.bottom, r.right, r.bottom});
  InvalidateRect(TRect{r.left, r.top + 1, r.left, r.bottom - 1});
  InvalidateRect(TRect{r.right, r.top + 1, r.right, r.bottom - 1});
}

bool CZNView::IsRectDirty(const TRect& rect) const {
  uint32_t mask[4];
  int32_t first, last;
  if (!MarkCells(rect, mask, &first, &last)) return false;
  for (int32_t row = first; row <= last; ++row)
    for (int32_t w = 0; w < 4; ++w)
      if (m_cells[row][w] & mask[w]) return true;
  return false;
}

int32_t CZNView::GetDirtyRects(TRect* rects, int32_t capacity) {
  if (!m_dirty) return 0;
  const TRect& v = m_viewport;
  if (g_invalidateAll) {
    if (capacity < 1) return 0;
    rects[0] = v;
    m_dirty = 0;
    return 1;
  }
  int32_t count = 0;
  int32_t cursor = 0;
  // Each pass takes one rectangle: the first run of set columns in the first dirty row, extended
  // down over rows with the same run. When capacity ends the loop, m_dirty stays set and the next
  // call goes on with the remaining cells.
  while (count < capacity) {
    int32_t r = cursor;
    while (r < kCellRows && !(m_cells[r][0] | m_cells[r][1] | m_cells[r][2] | m_cells[r][3])) ++r;
    if (r == kCellRows) {
      m_dirty = 0;
      return count;
    }
    // The cursor stays on this row instead of moving past the rectangle, because the row may hold
    // further runs to the right.
    cursor = r;
    const int32_t s = LowestSetColumn(m_cells[r]);
    int32_t e = s;
    while (e + 1 < kCellColumns && TestBit(m_cells[r], e + 1)) ++e;
    // The wide mask is the run plus one column on each side. A lower row joins only if it has
    // exactly the run's bits within it, so a longer or shorter run starts its own rectangle.
    uint32_t wide[4], run[4];
    ColumnMask(std::max(s - 1, 0), std::min(e + 1, kCellColumns - 1), wide);
    ColumnMask(s, e, run);
    for (int32_t w = 0; w < 4; ++w) m_cells[r][w] &= ~wide[w];
    int32_t n = r + 1;
    while (n < kCellRows) {
      bool same = true;
      for (int32_t w = 0; w < 4 && same; ++w) same = (m_cells[n][w] & wide[w]) == run[w];
      if (!same) break;
      for (int32_t w = 0; w < 4; ++w) m_cells[n][w] &= ~wide[w];
      ++n;
    }
    // With the viewport at (0, 0), columns 3 to 5 over rows 2 and 3 (n = 4) give (48, 32, 95, 63),
    // both ends inclusive.
    TRect out{v.left + 16 * s, v.top + 16 * r, v.left + 16 * e + 15, v.top + 16 * n - 1};
    out.IntersectWith(v);
    if (!out.IsEmpty()) rects[count++] = out;
  }
  return count;
}

uint32_t CZNView::CellMask(const TRect& rect) const {
  const TRect& v = m_viewport;
  TRect c = rect;
  c.IntersectWith(v);
  if (static_cast<int16_t>(c.right) < static_cast<int16_t>(c.left) ||
      static_cast<int16_t>(c.bottom) < static_cast<int16_t>(c.top))
    return 0;
  c.OffsetBy(-v.left, -v.top);
  // Rounding up keeps the last pixel inside the last sector. An 800 x 600 viewport has sectors of
  // 100 x 150, so a rectangle (250, 100, 350, 200) in it meets columns 2 and 3 of rows 0 and 1:
  // mask 0xC0C.
  const int32_t width = (v.right - v.left) / 8 + 1;
  const int32_t height = (v.bottom - v.top) / 4 + 1;
  if (width <= 0 || height <= 0) return 0xFFFFFFFFu;
  uint32_t mask = 0;
  const int32_t lastRow = std::min(c.bottom / height, 3);
  const int32_t lastColumn = std::min(c.right / width, 7);
  for (int32_t row = std::max(c.top / height, 0); row <= lastRow; ++row)
    for (int32_t column = std::max(c.left / width, 0); column <= lastColumn; ++column)
      mask |= 1u << (row * 8 + column);
  return mask;
}

// Right and bottom are corrected last, so a rectangle larger than the bounds ends flush with those
// edges and sticks out at the left or top.
void CZNView::MoveInsideBounds(TRect* r) const {
  const TRect& b = m_scrollBounds;
  if (r->left < b.left) r->OffsetBy(b.left - r->left, 0);
  if (r->right > b.right) r->OffsetBy(b.right - r->right, 0);
  if (r->top < b.top) r->OffsetBy(0, b.top - r->top);
  if (r->bottom > b.bottom) r->OffsetBy(0, b.bottom - r->bottom);
}

void CZNView::SetCoveredRows(int32_t top, int32_t bottom) {
  top = std::max(top, 0);
  bottom = std::max(bottom, 0);
  if (top == m_coveredTop && bottom == m_coveredBottom) return;
  m_coveredTop = top;
  m_coveredBottom = bottom;
  // The overlays place themselves from the open area when the view changes;
  // the viewport stays, so no visual leaves it.
  std::vector<CZNVisible*> zero;
  // The visibles are gathered first because OnViewChanged may relink items, which must not happen
  // under the walk. One with several layer-0 items is called once for each.
  ForEachItem([&](CZNDrawItem* item) {
    if (item->layer == 0 && item->visible) zero.push_back(item->visible);
  });
  for (CZNVisible* v : zero) v->OnViewChanged();
  InvalidateRect(m_viewport);
}

TRect CZNView::GetOpenArea() const {
  TRect open = m_viewport;
  open.top += m_coveredTop;
  open.bottom -= m_coveredBottom;
  return open;
}

void CZNView::SetViewport(const TRect& rect, CBitmap* bitmap) {
  CallContextScope scope("View");
  TRect r = rect;
  if (!(r == m_viewport)) {
    // Moves to the nearest multiple of 4 with the width unchanged: left 5 becomes 4, while 6 and 7
    // become 8.
    const int32_t remainder = Mod4(r.left);
    if (remainder == 1)
      r.OffsetBy(-1, 0);
    else if (remainder > 1)
      r.OffsetBy(4 - remainder, 0);
  }
  // The dirty cells cover 2048 x 1200 pixels; a larger request is cut.
  r.right = std::min(r.right, r.left + kMaxWidth - 1);
  r.bottom = std::min(r.bottom, r.top + kMaxHeight - 1);
  MoveInsideBounds(&r);

  // The strips do not overlap: above and below take the full new width, left and right only the
  // rows shared with the old viewport. Scrolling from (0, 0, 799, 599) to (40, 0, 839, 599) leaves
  // just right, x 800 to 839. For the first viewport, where the old one is (0, 0, -1, -1), below
  // covers everything.
  const TRect o = m_viewport;
  TRect kept = o;
  kept.IntersectWith(r);
  const TRect above{r.left, r.top, r.right, std::min(r.bottom, o.top - 1)};
  const TRect below{r.left, std::max(r.top, o.bottom + 1), r.right, r.bottom};
  const TRect left{r.left, std::max(r.top, o.top), std::min(r.right, o.left - 1),
                   std::min(r.bottom, o.bottom)};
  const TRect right{std::max(r.left, o.right + 1), std::max(r.top, o.top), r.right,
                    std::min(r.bottom, o.bottom)};

  // Must run before m_viewport changes, as the cells only make sense against the old corner. The
  // rectangles are in screen space, so they can be marked again unchanged. A full array may mean
  // that more dirt was left behind, so the whole old viewport stands in for it.
  std::vector<TRect> pending(kDirtyCapacity);
  int32_t count = GetDirtyRects(pending.data(), kDirtyCapacity);
  if (count == kDirtyCapacity) {
    pending[0] = o;
    count = 1;
  }
  m_viewport = r;
  m_moved = 1;
  m_dirty = 0;
  ClearCells();
  for (int32_t i = count - 1; i >= 0; --i) InvalidateRect(pending[i]);
  if (const CZNMap* map = GetCurrentMap(); map && map->terrain)
    map->terrain->SetViewRect(r.left, r.top, r.right, r.bottom);

  if (bitmap) {
    if (!kept.IsEmpty()) {
      // The same screen area is addressed from the old corner as source and from the new one as
      // destination. Scrolling right by 40 in an 800-wide view copies 760 columns from x 40 to x
      // 0.
      MoveBitmapArea(bitmap, std::max(kept.left - o.left, 0),
                     std::max(kept.top - o.top, 0) + m_windowTop,
                     std::max(kept.left - r.left, 0), std::max(kept.top - r.top, 0) + m_windowTop,
                     kept.right - kept.left + 1, kept.bottom - kept.top + 1);
    }
    InvalidateRect(left);
    InvalidateRect(above);
    InvalidateRect(right);
    InvalidateRect(below);
  } else {
    InvalidateRect(r);
  }
  // Created on the first call, ahead of UpdateVisualsForViewport, which refills it.
  if (!m_occlusion) m_occlusion = new ZNGrid16x1(2048, 2048);
  UpdateVisualsForViewport(o, r);
  // The fog layer re-fitted itself with the other visibles; the objects
  // now in view are hidden or shown by it.
  if (CZNFog* fog = GetFog()) fog->UpdateObjVisibility();
  if (g_soundManager) g_soundManager->RecalcVolumeAndPan();
  UpdateAmbientSound(r.left, r.top);
}

// Shifts the viewport by the distance from its midpoint to the point. For x from 0 to 799 the
// midpoint is 399, so centring on 600 gives left 201, which SetViewport aligns to 200.
void CZNView::CenterOn(int32_t x, int32_t y, CBitmap* bitmap) {
  TRect r = m_viewport;
  r.OffsetBy(x - (r.left + r.right) / 2, y - (r.top + r.bottom) / 2);
  MoveInsideBounds(&r);
  SetViewport(r, bitmap);
  // The zoom map's held-key centring starts again from the new view.
  if (CZNZoomMapInterface* zoom = GetZoomMapInterface()) zoom->ResetCentre();
}

TPoint CZNView::ViewToScreen(TPoint p) const {
  return TPoint{p.x + static_cast<int16_t>(m_viewport.left),
                p.y + static_cast<int16_t>(m_viewport.top)};
}

TPoint CZNView::ClampToScreen(TPoint p) const {
  p.ClampToRect(GetDisplayGameArea());
  TPoint s = ViewToScreen(p);
  s.y -= 80;
  return s;
}

void CZNView::Draw(CDC* dc, const TRect& rect, CZNDrawItem* const* items, int32_t count) {
  TShortRect savedClip;
  dc->GetClipRect(&savedClip);
  TShortRect clip;
  clip.Set(static_cast<int16_t>(rect.left), static_cast<int16_t>(rect.top),
           static_cast<int16_t>(rect.right), static_cast<int16_t>(rect.bottom));
  dc->SetClipRect(clip);
  if (const CZNMap* map = GetCurrentMap(); map && map->terrain) map->terrain->Draw(dc);
  // The sector test is coarse: an item elsewhere in a shared sector is still drawn, and the clip
  // rectangle keeps its pixels inside the dirty area. Items are painted in list order, later ones
  // over earlier ones.
  const uint32_t sectors = CellMask(rect);
  for (int32_t i = 0; i < count; ++i) {
    CZNDrawItem* item = items[i];
    if (item->visible && (item->visible->GetSectorMask() & sectors))
      item->visible->Draw(dc, item);
  }
  // Drawn after the items so that it lies on top of them.
  if (!m_selectionFrame.IsEmpty()) {
    TShortRect frame;
    frame.Set(static_cast<int16_t>(m_selectionFrame.left),
              static_cast<int16_t>(m_selectionFrame.top),
              static_cast<int16_t>(m_selectionFrame.right),
              static_cast<int16_t>(m_selectionFrame.bottom));
    dc->DrawRect(frame, 0xFFFF, 0xFFFF);
  }
  dc->SetClipRect(savedClip);
}

// Without `all` this reads the dirty cells, so it has to run before GetDirtyRects clears them.
// With `all`, items without a visible are listed too, and Draw skips those.
void CZNView::CollectDrawItems(std::vector<CZNDrawItem*>* list, bool all) const {
  list->clear();
  for (const ZBinHead* head : m_bins.heads)
    for (CZNDrawItem* item = head->first; item; item = item->next)
      if (all || (item->visible && IsRectDirty(item->visible->GetRect()))) list->push_back(item);
}

// The caller owns the returned cursor and must delete it. With empty bins it still gets a cursor,
// whose IsValid is false.
CZNView::VisibleIter* CZNView::VisibleIterBegin() const {
  auto* cursor = new VisibleIter;
  for (const ZBinHead* head : m_bins.heads)
    if (head->first) {
      cursor->item = head->first;
      break;
    }
  return cursor;
}

// The current item must still be linked, since its next pointer and bin lead to the following one.
// Empty bins are skipped, and after the last item the cursor becomes invalid and stays so.
void CZNView::VisibleIterNext(VisibleIter* cursor) const {
  if (!cursor->item) return;
  if (cursor->item->next) {
    cursor->item = cursor->item->next;
    return;
  }
  int32_t index = m_bins.IndexOf(cursor->item->bin);
  cursor->item = nullptr;
  if (index < 0) return;
  for (int32_t i = index + 1; i < m_bins.Count(); ++i)
    if (m_bins.heads[i]->first) {
      cursor->item = m_bins.heads[i]->first;
      return;
    }
}
