// Area shapes in map units: TRectArea, an axis-aligned rectangle with
// inclusive right and bottom, and TCircleArea, a circle that keeps its
// squared radius beside the radius so tests need no multiplication.
//
// Both classify a point or a rectangle against the area: 0 disjoint,
// 1 overlapping, 2 inside. The slot-grid queries, the view's rubber band,
// the zoom map and area objects use them.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "persist/persistent.h"

class TRectArea : public CZNPersistent {
 public:
  TRectArea() = default;
  explicit TRectArea(const TRect& r) : left(r.left), top(r.top), right(r.right), bottom(r.bottom) {}
  TRect GetRect() const {
    TRect r;
    r.Set(left, top, right, bottom);
    return r;
  }
  // 2 when r lies inside, 1 when the two share a point, else 0.
  int32_t TestRect(const TRect& r) const;
  // Section "RectArea" (readable copy only): "left", "top", "right", "bottom".
  void Persist(CZNPersistStream* stream) override;

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct TCircleArea {
  TCircleArea() = default;
  TCircleArea(int32_t cx, int32_t cy, int32_t r) { Set(cx, cy, r); }
  void Set(int32_t cx, int32_t cy, int32_t r) {
    x = cx;
    y = cy;
    radius = r;
    radiusSquared = SquareOf(r);
  }
  // r * r, held at INT32_MAX for radii above 46340 (map data and scripts
  // give any radius).
  static int32_t SquareOf(int32_t r) {
    const int64_t sq = int64_t(r) * r;
    return sq > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sq);
  }
  // 2 when the point lies inside or on the circle, else 0.
  int32_t TestPoint(const TPoint& p) const {
    int64_t dx = int64_t(p.x) - x, dy = int64_t(p.y) - y;
    return dx * dx + dy * dy <= int64_t(radiusSquared) ? 2 : 0;
  }
  // 0 disjoint, 1 overlapping, 2 the rectangle lies inside the circle.
  // Inline: the slot-grid queries classify every cell they visit.
  int32_t TestRect(const TRect& r) const {
    const int64_t cx = x, cy = y, rad = radius, r2 = radiusSquared;
    if (r.right < cx - rad || cx + rad < r.left || r.bottom < cy - rad || cy + rad < r.top) return 0;
    const int64_t ax = Abs(cx - r.right), bx = Abs(cx - r.left);
    const int64_t ay = Abs(cy - r.bottom), by = Abs(cy - r.top);
    const int64_t farX = ax > bx ? ax : bx, nearX = ax > bx ? bx : ax;
    const int64_t farY = ay > by ? ay : by, nearY = ay > by ? by : ay;
    if (farX * farX + farY * farY <= r2) return 2;
    if (nearX * nearX + nearY * nearY <= r2) return 1;
    if (r.left - rad <= cx && cx <= r.right + rad && r.top <= cy && cy <= r.bottom) return 1;
    if (r.left <= cx && cx <= r.right && r.top - rad <= cy && cy <= r.bottom + rad) return 1;
    return 0;
  }
  // {x - radius, y - radius, x + radius, y + radius}, held to the 32-bit range.
  TRect GetBoundRect() const;
  // Section "CircleArea" (readable copy only): "x", "y", "radius"; loading
  // sets the squared radius from the radius.
  void Persist(CZNPersistStream* stream);

  int32_t x = 0;
  int32_t y = 0;
  int32_t radius = 0;
  int32_t radiusSquared = 0;

 private:
  static int64_t Abs(int64_t v) { return v < 0 ? -v : v; }
};

// A copy of the rectangle moved by the point.
TRect OffsetRect(const TRect& r, const TPoint& by);
