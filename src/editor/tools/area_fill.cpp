#include "editor/tools/area_fill.h"

#include <algorithm>

#include "game/map/map.h"
#include "game/objects/area.h"
#include "game/view/outlines.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"

namespace {

struct Edge {
  int64_t ymin;
  int64_t ymax;
  float x;
  float inverseSlope;
};

// A row is walked one step at a time; only a hostile distance (far beyond
// any screen) to the next row that matters is crossed in one jump.
constexpr int64_t kLongestStepWalk = int64_t(1) << 17;

// Left end of a span: truncated toward zero, raised to the clip's left.
int64_t SpanLeft(float x, int64_t left, int64_t right) {
  if (!(x >= static_cast<float>(left))) return left;
  if (x > static_cast<float>(right)) return right + 1;
  return static_cast<int64_t>(x);
}

// Right end: truncated toward zero, lowered to the clip's right.
int64_t SpanRight(float x, int64_t left, int64_t right) {
  if (!(x <= static_cast<float>(right))) return right;
  if (x < static_cast<float>(left)) return left - 1;
  return static_cast<int64_t>(x);
}

void DarkenRow(const FillSurface& s, int64_t y, int64_t x1, int64_t x2) {
  uint16_t* row = reinterpret_cast<uint16_t*>(s.row0 + (y + s.originY) * s.pitch) + s.originX;
  for (int64_t x = x1; x <= x2; ++x) row[x] = DarkenPixel555(row[x]);
}

}  // namespace

void FillPolygon(const TPoint* points, size_t count, const TRect& clip, const FillSurface& surface) {
  if (!points || count < 2 || !surface.row0) return;
  // The clip, kept inside the surface.
  const int64_t left = std::max<int64_t>(clip.left, -int64_t(surface.originX));
  const int64_t top = std::max<int64_t>(clip.top, -int64_t(surface.originY));
  const int64_t right = std::min<int64_t>(clip.right, int64_t(surface.width) - 1 - surface.originX);
  const int64_t bottom = std::min<int64_t>(clip.bottom, int64_t(surface.height) - 1 - surface.originY);
  if (right < left || bottom < top) return;

  std::vector<Edge> edges;
  edges.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const TPoint& a = points[i];
    const TPoint& b = points[(i + 1) % count];
    if (a.y == b.y) continue;
    const TPoint& lo = a.y < b.y ? a : b;
    const TPoint& hi = a.y < b.y ? b : a;
    // Single precision throughout: the edge pixels follow its rounding.
    const float slope = static_cast<float>(int64_t(hi.x) - lo.x) / static_cast<float>(int64_t(hi.y) - lo.y);
    edges.push_back(Edge{lo.y, hi.y, static_cast<float>(lo.x), slope});
  }
  if (edges.empty()) return;
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.ymin < b.ymin; });

  std::vector<Edge> active;
  size_t next = 0;
  int64_t y = edges[0].ymin;
  while ((next < edges.size() || !active.empty()) && y <= bottom) {
    // Far above the clip with nothing to add for long: one jump.
    int64_t target = top;
    if (next < edges.size()) target = std::min(target, edges[next].ymin);
    if (target - y > kLongestStepWalk) {
      const int64_t steps = target - y;
      for (Edge& e : active) e.x = static_cast<float>(double(e.x) + double(e.inverseSlope) * double(steps));
      y = target;
      active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge& e) { return e.ymax <= y; }),
                   active.end());
      continue;
    }
    while (next < edges.size() && edges[next].ymin == y) active.push_back(edges[next++]);
    std::stable_sort(active.begin(), active.end(), [](const Edge& a, const Edge& b) { return a.x < b.x; });
    if (y >= top) {
      for (size_t k = 0; k + 1 < active.size(); k += 2) {
        const int64_t x1 = SpanLeft(active[k].x, left, right);
        const int64_t x2 = SpanRight(active[k + 1].x, left, right);
        if (x2 >= x1) DarkenRow(surface, y, x1, x2);
      }
    }
    ++y;
    size_t kept = 0;
    for (size_t k = 0; k < active.size(); ++k) {
      if (active[k].ymax == y) continue;
      active[k].x += active[k].inverseSlope;
      active[kept++] = active[k];
    }
    active.resize(kept);
    if (active.empty() && next < edges.size() && edges[next].ymin > y) y = edges[next].ymin;
  }
}

namespace {

// The list keeps each area's handle beside it: an area deleted elsewhere (a
// script, another panel) while a tool holds the list is found gone through
// the handle table, without touching the freed object.
struct AreaList {
  std::vector<CZNArea*> areas;
  std::vector<uint16_t> handles;
};

AreaList& TheAreaList() {
  static AreaList list;
  return list;
}

}  // namespace

std::vector<CZNArea*>& GetAreaList() {
  AreaList& list = TheAreaList();
  if (list.handles.size() != list.areas.size()) {
    // Entries were added or removed through the reference: take the
    // handles of the live ones again.
    list.handles.clear();
    for (CZNArea* a : list.areas) list.handles.push_back(static_cast<uint16_t>(a->handle));
  }
  size_t kept = 0;
  for (size_t i = 0; i < list.areas.size(); ++i) {
    if (KindOf<CZNArea>(GetObjectByHandle(list.handles[i])) != list.areas[i]) continue;
    list.areas[kept] = list.areas[i];
    list.handles[kept] = list.handles[i];
    ++kept;
  }
  list.areas.resize(kept);
  list.handles.resize(kept);
  return list.areas;
}

void RemoveFromAreaList(const CZNArea* area) {
  AreaList& list = TheAreaList();
  for (size_t i = 0; i < list.areas.size(); ++i) {
    if (list.areas[i] != area) continue;
    list.areas.erase(list.areas.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < list.handles.size()) list.handles.erase(list.handles.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void ClearAreaList() {
  AreaList& list = TheAreaList();
  std::vector<CZNArea*>().swap(list.areas);
  std::vector<uint16_t>().swap(list.handles);
}

void RebuildAreaList() {
  AreaList& list = TheAreaList();
  list.areas.clear();
  list.handles.clear();
  const CZNMap* map = GetCurrentMap();
  if (!map || !map->slots) return;
  for (int32_t y = map->rect.top & ~255; y <= map->rect.bottom; y += 256) {
    for (int32_t x = map->rect.left & ~255; x <= map->rect.right; x += 256) {
      const MapSlot* cell = map->SlotAt(x, y);
      if (!cell) continue;
      for (MapSlotObj* o = cell->first; o; o = o->next) {
        if (CZNArea* area = dynamic_cast<CZNArea*>(o)) {
          list.areas.push_back(area);
          list.handles.push_back(static_cast<uint16_t>(area->handle));
        }
      }
    }
  }
}

TRect AreaScreenBox(const CZNArea* area) {
  if (area->IsCircular()) {
    const TCircleArea& c = area->Circle();
    return MapCircleScreenBox(c.x, c.y, c.radius);
  }
  const TRect r = area->GetBoundingRect();
  return MapRectScreenBox(r.left, r.top, r.right, r.bottom);
}

void AreaOutlinePoints(const CZNArea* area, std::vector<TPoint>* points) {
  points->clear();
  if (area->IsCircular()) {
    const TCircleArea& c = area->Circle();
    MapCircleOutlinePoints(c.x, c.y, c.radius, points);
  } else {
    const TRect r = area->GetBoundingRect();
    MapRectOutlinePoints(r.left, r.top, r.right, r.bottom, points);
  }
}

void DrawAreas(CDC* dc, const TRect& viewport) {
  if (!dc) return;
  CBitmap* bitmap = dc->GetBitmap();
  FillSurface surface;
  TRect clip;
  clip.Set(0, 0, -1, -1);
  if (bitmap && bitmap->GetBitsPerPixel() == 16 && bitmap->PixelAddress(0, 0)) {
    surface.row0 = static_cast<uint8_t*>(bitmap->PixelAddress(0, 0));
    surface.pitch = bitmap->GetPitch();
    surface.width = bitmap->GetWidth();
    surface.height = bitmap->GetHeight();
    TShortPoint origin;
    dc->GetOrigin(&origin);
    surface.originX = origin.x;
    surface.originY = origin.y;
    // The context's clip, not the whole surface: pixels outside the region
    // being repainted keep their (already darkened) value.
    TShortRect c;
    dc->GetClipRect(&c);
    clip = TRect::FromShortRect(c);
  }
  std::vector<TPoint> points;
  for (CZNArea* area : GetAreaList()) {
    AreaOutlinePoints(area, &points);
    TRect box = AreaScreenBox(area);
    box.IntersectWith(viewport);
    if (!box.IsEmpty() && surface.row0 && !points.empty()) {
      FillPolygon(points.data(), points.size(), clip, surface);
    }
    DrawPolygon(dc, &points, kAreaOutlineColour);
  }
}
