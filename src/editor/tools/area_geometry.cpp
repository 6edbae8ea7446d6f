/*
 * Turns pointer positions into hovering, selecting, moving and resizing of map areas, and reports
 * the screen boxes to redraw. A move rebuilds a selected circle's handles and picks the hovered
 * area; a press then starts a drag on a handle, selects the hovered area or drops the selection.
 * Drags write straight into the area, and the release brings it up to the minimum size. Handles
 * are a cached copy of the shape, so they are rebuilt after it changes, and their squares are
 * marked before the rebuild as well as after it, because marking reads the current handle list.
 */
#include "editor/tools/area_geometry.h"

#include <algorithm>
#include <cmath>

#include "editor/tools/area_fill.h"
#include "foundation/int_math.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/area.h"
#include "game/view/outlines.h"
#include "game/view/view.h"

namespace {

constexpr int32_t kMinRadius = 16;
constexpr int32_t kMinSide = 32;

// Handle number swaps of a rectangle turned inside out, indexed by number.
constexpr int32_t kSwapLeftRight[9] = {0, 2, 1, 4, 3, 0, 8, 0, 6};
constexpr int32_t kSwapTopBottom[9] = {0, 4, 3, 2, 1, 7, 0, 5, 0};

TPoint ClampToMap(TPoint p) {
  if (const CZNMap* map = GetCurrentMap()) {
    p.x = std::clamp(p.x, map->rect.left, map->rect.right);
    p.y = std::clamp(p.y, map->rect.top, map->rect.bottom);
  }
  return p;
}

// Works in 64 bits because a distance of 50,000 already squares to 2.5 billion, past the int32_t
// range.
int64_t SquaredDistance(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// The screen point serves hit tests and redraw boxes; the map point lets BuildHandles carry a
// radius handle over. A new handle starts in the normal colour, so highlighting has to come after
// building.
AreaHandle MakeHandle(int32_t kind, TPoint mapPoint) {
  const TPoint s = MapToScreen(mapPoint);
  return AreaHandle{kind, s.x, s.y, mapPoint.x, mapPoint.y, kAreaHandleColour};
}

}  // namespace

void InvalidateAreaOutline(const AreaRedrawTarget& target, const CZNArea* area, bool whole) {
  if (!target || !area) return;
  if (whole) {
    target(AreaScreenBox(area));
    return;
  }
  std::vector<OutlineSegment> segments;
  if (area->IsCircular()) {
    const TCircleArea& c = area->Circle();
    MapCircleOutlineSegments(c.x, c.y, c.radius, &segments);
  } else {
    const TRect r = area->GetBoundingRect();
    MapRectOutlineSegments(r.left, r.top, r.right, r.bottom, &segments);
  }
  for (const OutlineSegment& s : segments) {
    TRect box;
    box.Set(std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2));
    target(box);
  }
}

void InvalidateAllAreas(const AreaRedrawTarget& target, bool whole) {
  for (const CZNArea* area : GetAreaList()) InvalidateAreaOutline(target, area, whole);
}

void EnforceAreaMinimumSize(CZNArea* area) {
  if (!area) return;
  if (area->IsCircular()) {
    const TCircleArea& c = area->Circle();
    if (c.radius < kMinRadius) area->SetCircle(c.x, c.y, kMinRadius);
    return;
  }
  TRect r = area->GetBoundingRect();
  const TRect old = r;
  // Both sides are inclusive, hence the + 1: 2000 to 2010 is 11 wide and becomes 2000 to 2031.
  if (r.right - r.left + 1 < kMinSide) r.right = r.left + kMinSide - 1;
  if (r.bottom - r.top + 1 < kMinSide) r.bottom = r.top + kMinSide - 1;
  if (!(r == old)) area->SetRect(r);
}

AreaEditState::AreaEditState(AreaRedrawTarget target) : m_target(std::move(target)) {
  m_viewport.Set(0, 0, -1, -1);
}

// The size is enforced before marking; it only grows the shape, so the box marked afterwards
// covers the old one too. The selection itself stays.
void AreaEditState::Leave() {
  if (Selected()) EnforceAreaMinimumSize(m_selected);
  InvalidateAllAreas(m_target, true);
  MarkHandleSquares(15);
  m_handles.clear();
}

TRect AreaEditState::Viewport() const {
  if (m_hasViewport) return m_viewport;
  if (g_view) return g_view->GetViewport();
  // An empty box tells BuildHandles not to clamp; std::clamp must not be given a lower bound above
  // the upper one.
  TRect r;
  r.Set(0, 0, -1, -1);
  return r;
}

void AreaEditState::Mark(const TRect& box) const {
  if (m_target) m_target(box);
}

void AreaEditState::MarkHandleSquares(int32_t side) const {
  for (const AreaHandle& h : m_handles) {
    TRect box;
    if (side == 15) box.Set(h.x - 7, h.y - 7, h.x + 8, h.y + 8);
    else box.Set(h.x - 8, h.y - 8, h.x + 8, h.y + 8);
    Mark(box);
  }
}

void AreaEditState::MarkWhole(const CZNArea* area) const {
  InvalidateAreaOutline(m_target, area, true);
}

void AreaEditState::SetHovered(CZNArea* area) {
  if (area == m_hovered) return;
  InvalidateAreaOutline(m_target, m_hovered, false);
  m_hovered = area;
  InvalidateAreaOutline(m_target, m_hovered, false);
}

void AreaEditState::SelectArea(CZNArea* area) {
  if (Selected()) MarkWhole(m_selected);
  m_selected = area;
  m_hasSelection = area != nullptr;
  m_moving = m_resizing = false;
  m_resizeHandle = 0;
  if (!area) {
    m_handles.clear();
    return;
  }
  // With update set, the radius handle is computed afresh instead of being carried over from a
  // circle selected before.
  BuildHandles(MapToScreen(area->GetCenter()), true);
  MarkWhole(area);
}

void AreaEditState::BuildHandles(const TPoint& point, bool update) {
  TPoint p = point;
  const TRect view = Viewport();
  if (!view.IsEmpty()) {
    p.x = std::clamp(p.x, view.left, view.right);
    p.y = std::clamp(p.y, view.top, view.bottom);
  }
  const TPoint q = ScreenToMap(p);
  CZNArea* area = Selected();
  if (!area) {
    m_handles.clear();
    return;
  }
  const TPoint centre = area->GetCenter();
  if (area->IsCircular()) {
    const int32_t cx = centre.x, cy = centre.y, r = area->Circle().radius;
    TPoint radiusPoint{cx, cy - r};
    // Two handles mean a circle's set, as a rectangle has nine. Its radius point must be read
    // before the list is cleared.
    if (m_handles.size() == 2) radiusPoint = TPoint{m_handles[1].mapX, m_handles[1].mapY};
    m_handles.clear();
    m_handles.push_back(MakeHandle(1, ClampToMap(centre)));
    const uint32_t distance = static_cast<uint32_t>(
        std::min<uint64_t>(IntSqrt64(static_cast<uint64_t>(SquaredDistance(q.x, q.y, cx, cy))), UINT32_MAX));
    // Without update, a pointer closer than a quarter radius leaves the radius handle where it
    // was, so the handle does not swing about while the pointer is near the centre.
    if (update || int64_t(distance) >= r / 4) {
      if (q.y == cy) {
        radiusPoint = TPoint{q.x > cx ? cx + r : cx - r, cy};
      } else {
        // The radius point lies on the circle in the pointer's direction: m is the horizontal run
        // per unit of y, d the vertical offset, s its sign. With centre (2000, 2000), r 400 and
        // pointer (2300, 2400), m is 0.75 and d is 320, giving (2240, 2320). A pointer level with
        // the centre is handled above because it would divide by zero.
        const double m = double(int64_t(q.x) - cx) / double(int64_t(q.y) - cy);
        const double d = r / std::sqrt(m * m + 1);
        const double s = cy < q.y ? 1.0 : -1.0;
        radiusPoint = TPoint{static_cast<int32_t>(cx + m * d * s), static_cast<int32_t>(cy + d * s)};
      }
      radiusPoint = ClampToMap(radiusPoint);
    }
    m_handles.push_back(MakeHandle(2, radiusPoint));
    return;
  }
  m_handles.clear();
  m_handles.push_back(MakeHandle(1, ClampToMap(centre)));
  const TRect b = area->GetBoundingRect();
  const int32_t midX = b.left + (b.right - b.left) / 2, midY = b.top + (b.bottom - b.top) / 2;
  // The order fixes the handle numbers 1 to 8 that OnLeftDrag and the swap tables use: corners
  // clockwise from the top left, then the top, right, bottom and left middles.
  const TPoint corners[8] = {{b.left, b.top},  {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom},
                             {midX, b.top},    {b.right, midY},  {midX, b.bottom},    {b.left, midY}};
  for (const TPoint& c : corners) m_handles.push_back(MakeHandle(2, c));
}

int32_t AreaEditState::HandleAt(const TPoint& p) const {
  for (size_t i = 0; i < m_handles.size(); ++i) {
    if (SquaredDistance(p.x, p.y, m_handles[i].x, m_handles[i].y) <= kAreaHandleReach * kAreaHandleReach) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The hovered area stays while it holds the point (unless it is the
// selected one); otherwise the search starts after it in the list, so that
// picking the same point again cycles through the areas that overlap there.
CZNArea* AreaEditState::PickArea(const TPoint& p) const {
  const TPoint m = ScreenToMap(p);
  if (Selected() && HandleAt(p) >= 0) return nullptr;
  if (m_hovered && m_hovered != Selected() && m_hovered->ContainsPoint(m.x, m.y)) return m_hovered;
  const std::vector<CZNArea*>& areas = GetAreaList();
  size_t start = 0;
  if (m_hovered) {
    auto it = std::find(areas.begin(), areas.end(), m_hovered);
    if (it != areas.end()) start = static_cast<size_t>(it - areas.begin()) + 1;
  }
  // Each area is tried once, the hovered one last: with three areas and the second hovered, the
  // order is third, first, second. An empty list never reaches the modulo.
  for (size_t k = 0; k < areas.size(); ++k) {
    CZNArea* a = areas[(start + k) % areas.size()];
    if (a->ContainsPoint(m.x, m.y)) return a;
  }
  return nullptr;
}

void AreaEditState::OnMouseMove(const TPoint& p) {
  if (CZNArea* area = Selected()) {
    MarkHandleSquares(15);
    if (area->IsCircular()) BuildHandles(p, false);
    // A rectangle's handles are not rebuilt here, so the last highlight has to be cleared by hand.
    for (AreaHandle& h : m_handles) h.colour = kAreaHandleColour;
    const int32_t hot = HandleAt(p);
    if (hot >= 0) m_handles[hot].colour = kAreaHandleHotColour;
    MarkHandleSquares(16);
  }
  SetHovered(PickArea(p));
}

void AreaEditState::OnLeftDown(const TPoint& p) {
  if (Selected()) {
    const int32_t hit = HandleAt(p);
    if (hit >= 0) {
      if (m_handles[hit].kind == 1) {
        m_moving = true;
      } else {
        m_resizing = true;
        m_resizeHandle = Selected()->IsCircular() ? 0 : hit;
      }
      return;
    }
  }
  if (m_hovered) {
    if (Selected()) {
      EnforceAreaMinimumSize(m_selected);
      MarkWhole(m_selected);
    }
    // The selection must change before PickArea runs: the hovered area is then the selected one,
    // so PickArea goes on to the next area under the point. That one is hovered for the next
    // press, which makes repeated clicks cycle.
    m_selected = m_hovered;
    m_hasSelection = true;
    SetHovered(PickArea(p));
    m_moving = m_resizing = false;
    m_resizeHandle = 0;
    BuildHandles(p, false);
    MarkHandleSquares(16);
    MarkWhole(m_selected);
    if (m_listener) m_listener(m_selected);
    return;
  }
  if (Selected()) {
    MarkHandleSquares(15);
    MarkWhole(m_selected);
    m_hasSelection = false;
    m_selected = nullptr;
    m_handles.clear();
    if (m_listener) m_listener(nullptr);
  }
}

void AreaEditState::OnLeftDrag(const TPoint& p) {
  CZNArea* area = Selected();
  if (!area || (!m_moving && !m_resizing)) return;
  const TPoint m = ScreenToMap(p);
  if (m_moving) {
    MarkWhole(area);
    if (area->IsCircular()) {
      area->SetCircle(m.x, m.y, area->Circle().radius);
    } else {
      const TRect b = area->GetBoundingRect();
      // The centre jumps to the pointer: a rectangle from 1000 to 1400 dragged to x 2000 shifts by
      // 800, to 1800 to 2200.
      const int32_t dx = m.x - (b.left + b.right) / 2, dy = m.y - (b.top + b.bottom) / 2;
      TRect moved = b;
      moved.OffsetBy(dx, dy);
      area->SetRect(moved);
    }
    MarkHandleSquares(16);
    BuildHandles(p, true);
    MarkHandleSquares(16);
    MarkWhole(area);
    return;
  }
  if (area->IsCircular()) {
    const TCircleArea& c = area->Circle();
    const uint64_t d = IntSqrt64(static_cast<uint64_t>(SquaredDistance(m.x, m.y, c.x, c.y)));
    area->SetCircle(c.x, c.y, static_cast<int32_t>(std::min<uint64_t>(d, INT32_MAX)));
  } else {
    TRect b = area->GetBoundingRect();
    switch (m_resizeHandle) {
      case 1: b.left = m.x; b.top = m.y; break;
      case 2: b.right = m.x; b.top = m.y; break;
      case 3: b.right = m.x; b.bottom = m.y; break;
      case 4: b.left = m.x; b.bottom = m.y; break;
      case 5: b.top = m.y; break;
      case 6: b.right = m.x; break;
      case 7: b.bottom = m.y; break;
      case 8: b.left = m.x; break;
      default: break;
    }
    if (m_resizeHandle >= 0 && m_resizeHandle <= 8) {
      // The crossing is tested before the sides are put in order below, which would hide it. The
      // new number is kept because the next drag starts from the reordered rectangle. Dragging
      // handle 1 past both opposite edges goes 1 to 2 to 3, so the bottom right corner now follows
      // the pointer. A table entry of 0 belongs to a handle that does not move that pair of sides.
      if (b.left >= b.right) m_resizeHandle = kSwapLeftRight[m_resizeHandle];
      if (b.top >= b.bottom) m_resizeHandle = kSwapTopBottom[m_resizeHandle];
    }
    if (b.right < b.left) std::swap(b.left, b.right);
    if (b.bottom < b.top) std::swap(b.top, b.bottom);
    area->SetRect(b);
  }
  MarkHandleSquares(15);
  BuildHandles(p, true);
  MarkHandleSquares(15);
  MarkWhole(area);
}

void AreaEditState::OnLeftUp(const TPoint& p) {
  m_moving = m_resizing = false;
  CZNArea* area = Selected();
  if (!area) return;
  // Marked before and after, since the minimum size can enlarge the area and shift its handles.
  MarkWhole(area);
  MarkHandleSquares(16);
  EnforceAreaMinimumSize(area);
  BuildHandles(p, true);
  MarkHandleSquares(16);
  MarkWhole(area);
}

CZNArea* AreaEditState::AreaForRightClick(const TPoint& p) const {
  const TPoint m = ScreenToMap(p);
  if (Selected() && m_selected->ContainsPoint(m.x, m.y)) return m_selected;
  if (m_hovered && m_hovered->ContainsPoint(m.x, m.y)) return m_hovered;
  return nullptr;
}

CZNArea* AreaEditState::TakeSelectedArea() {
  CZNArea* area = Selected();
  if (!area) return nullptr;
  // The box is marked while the area is still selected and its shape can be read.
  MarkWhole(area);
  m_moving = m_resizing = false;
  m_hasSelection = false;
  m_selected = nullptr;
  if (m_hovered == area) m_hovered = nullptr;
  m_handles.clear();
  RemoveFromAreaList(area);
  return area;
}

// Only compares the pointer and never reads the area, so nothing is marked for redrawing here.
void AreaEditState::Forget(CZNArea* area) {
  if (!area) return;
  if (m_hovered == area) m_hovered = nullptr;
  if (m_selected == area) {
    m_selected = nullptr;
    m_hasSelection = false;
    m_moving = m_resizing = false;
    m_handles.clear();
  }
}
