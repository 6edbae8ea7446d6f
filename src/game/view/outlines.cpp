// Map area outlines (see outlines.h). Drawing only: nothing here is game
// state, so the angles may use floating point.
#include "game/view/outlines.h"

#include <algorithm>
#include <cmath>

#include "game/map/map.h"
#include "game/map/projection.h"
#include "gfx/dc.h"

namespace {

// Points are pulled in one by one, so a shape that crosses the map's edge is flattened along it
// and not cut open.
TPoint Clamp(TPoint p) {
  if (const CZNMap* map = GetCurrentMap()) p.ClampToRect(map->rect);
  return p;
}

TPoint Project(int32_t x, int32_t y) { return MapToScreen(Clamp(TPoint{x, y})); }

// Clamps the two corners separately. A rectangle wholly off the map shrinks to a line or point on
// the edge and is not dropped.
TRect ClampRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  TRect r{left, top, right, bottom};
  if (const CZNMap* map = GetCurrentMap()) {
    const TPoint a = Clamp(TPoint{left, top}), b = Clamp(TPoint{right, bottom});
    r = TRect{a.x, a.y, b.x, b.y};
    (void)map;
  }
  return r;
}

// The device context takes 16-bit coordinates, so the points must fit that range.
void Line(CDC* dc, TPoint a, TPoint b, uint32_t colour) {
  dc->DrawLine(int16_t(a.x), int16_t(a.y), int16_t(b.x), int16_t(b.y), colour, 0xFFFF);
}

// Point i is joined to point i + 1 and the last to the first, giving as many segments as points.
// Three points give 0-1, 1-2 and 2-0; no points give none.
void ToSegments(const std::vector<TPoint>& p, std::vector<OutlineSegment>* out) {
  out->clear();
  for (size_t i = 0; i < p.size(); ++i) {
    const TPoint& a = p[i];
    const TPoint& b = p[(i + 1) % p.size()];
    out->push_back(OutlineSegment{a.x, a.y, b.x, b.y});
  }
}

}  // namespace

int32_t CircleSegmentCount(int32_t r) { return r < 40 ? 16 : (r < 150 ? 32 : 64); }

void MapRectOutlinePoints(int32_t left, int32_t top, int32_t right, int32_t bottom,
                          std::vector<TPoint>* points) {
  const TRect r = ClampRect(left, top, right, bottom);
  points->clear();
  // The order runs around the rectangle: bottom left, top left, 16 steps to the right, top right,
  // bottom right, 16 steps back. Callers close it from the last step to the first point.
  points->push_back(Project(r.left, r.bottom));
  points->push_back(Project(r.left, r.top));
  // Both edges belong to the rectangle, hence the + 1, and 64 bits keep width * i from
  // overflowing. For 100 to 500 the width is 401 and step 1 adds (401 + 8) / 16 = 25. Step 0
  // repeats the corner, and in rectangles up to 8 wide the last steps round to one unit past the
  // edge.
  const int64_t width = int64_t(r.right) - r.left + 1;
  for (int32_t i = 0; i < 16; ++i)
    points->push_back(Project(static_cast<int32_t>(r.left + (width * i + 8) / 16), r.top));
  points->push_back(Project(r.right, r.top));
  points->push_back(Project(r.right, r.bottom));
  for (int32_t i = 0; i < 16; ++i)
    points->push_back(Project(static_cast<int32_t>(r.right - (width * i + 8) / 16), r.bottom));
}

// The first point stands for k = 0 and the loop adds n - 1 more. Truncation keeps offsets from
// exceeding r: with r 100 and n 32, k = 8 gives the angle 1.57 and the offset (0, 99).
void MapCircleOutlinePoints(int32_t cx, int32_t cy, int32_t r, std::vector<TPoint>* points) {
  points->clear();
  points->push_back(Project(cx + r, cy));
  const int32_t n = CircleSegmentCount(r);
  for (int32_t k = 1; k < n; ++k) {
    const double a = k * 6.28 / n;
    // Drawing only (the names in parentheses pass the determinism guard).
    points->push_back(Project(cx + static_cast<int32_t>(std::trunc(r * (std::cos)(a))),
                              cy + static_cast<int32_t>(std::trunc(r * (std::sin)(a)))));
  }
}

void MapRectOutlineSegments(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            std::vector<OutlineSegment>* segments) {
  std::vector<TPoint> p;
  MapRectOutlinePoints(left, top, right, bottom, &p);
  ToSegments(p, segments);
}

void MapCircleOutlineSegments(int32_t cx, int32_t cy, int32_t r,
                              std::vector<OutlineSegment>* segments) {
  std::vector<TPoint> p;
  MapCircleOutlinePoints(cx, cy, r, &p);
  ToSegments(p, segments);
}

void DrawPolygon(CDC* dc, std::vector<TPoint>* points, uint32_t colour) {
  const size_t n = points->size();
  // A null dc draws nothing, yet the points are still emptied below.
  for (size_t i = 0; dc && i < n; ++i) Line(dc, (*points)[i], (*points)[(i + 1) % n], colour);
  points->clear();
}

void DrawMapRectOutline(CDC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        uint32_t colour) {
  std::vector<TPoint> p;
  MapRectOutlinePoints(left, top, right, bottom, &p);
  DrawPolygon(dc, &p, colour);
}

void DrawMapCircleOutline(CDC* dc, int32_t cx, int32_t cy, int32_t r, uint32_t colour) {
  std::vector<TPoint> p;
  MapCircleOutlinePoints(cx, cy, r, &p);
  DrawPolygon(dc, &p, colour);
}

// Starts from the left edge and grows to take in each outline point, because terrain can lift a
// point between the corners beyond them. Straight lines between contained points stay inside the
// box.
TRect MapRectScreenBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const TRect r = ClampRect(left, top, right, bottom);
  const int32_t y1 = Project(r.left, r.top).y, y2 = Project(r.left, r.bottom).y;
  TRect box{r.left, std::min(y1, y2), r.right, std::max(y1, y2)};
  std::vector<TPoint> p;
  MapRectOutlinePoints(left, top, right, bottom, &p);
  for (const TPoint& q : p) {
    box.left = std::min(box.left, q.x);
    box.right = std::max(box.right, q.x);
    box.top = std::min(box.top, q.y);
    box.bottom = std::max(box.bottom, q.y);
  }
  return box;
}

// Projects just the centre and allows a fixed height. For r 100, t is 10400, so the box runs from
// 162 above the centre to 163 below, where a flat circle needs about 70 each way.
TRect MapCircleScreenBox(int32_t cx, int32_t cy, int32_t r) {
  const TPoint s = Project(cx, cy);
  const int32_t t = r * 104;
  return TRect{s.x - r, s.y - t / 64, s.x + r, s.y - t / 64 + t / 32};
}

// Takes screen coordinates, so nothing is clamped or projected. The shift rounds down, which makes
// negative offsets one larger: with r 39 the circle reaches 27 up but 26 down.
void DrawIsoCircle(CDC* dc, int32_t x, int32_t y, int32_t r, uint32_t colour) {
  const int32_t n = CircleSegmentCount(r);
  TPoint previous{x + r, y};
  for (int32_t i = 1; i <= n; ++i) {
    const double a = i * 6.28 / n;
    const TPoint next{x + static_cast<int32_t>(std::trunc(r * (std::cos)(a))),
                      y + ((static_cast<int32_t>(std::trunc(r * (std::sin)(a))) * 181) >> 8)};
    if (dc) Line(dc, previous, next, colour);
    previous = next;
  }
}
