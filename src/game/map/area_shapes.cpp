#include "game/map/area_shapes.h"

#include "persist/persist_stream.h"

int32_t TRectArea::TestRect(const TRect& r) const {
  if (r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom) return 2;
  if (right < r.left || r.right < left || bottom < r.top || r.bottom < top) return 0;
  return 1;
}

void TRectArea::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "RectArea");
  stream->PersistLong(&left, "left");
  stream->PersistLong(&top, "top");
  stream->PersistLong(&right, "right");
  stream->PersistLong(&bottom, "bottom");
}

namespace {

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

int32_t TCircleArea::TestRect(const TRect& r) const {
  const int64_t cx = x, cy = y, rad = radius, r2 = radiusSquared;
  if (r.right < cx - rad || cx + rad < r.left || r.bottom < cy - rad || cy + rad < r.top) return 0;
  int64_t ax = Abs64(cx - r.right), bx = Abs64(cx - r.left);
  int64_t ay = Abs64(cy - r.bottom), by = Abs64(cy - r.top);
  int64_t farX = ax > bx ? ax : bx, nearX = ax > bx ? bx : ax;
  int64_t farY = ay > by ? ay : by, nearY = ay > by ? by : ay;
  if (farX * farX + farY * farY <= r2) return 2;
  if (nearX * nearX + nearY * nearY <= r2) return 1;
  if (r.left - rad <= cx && cx <= r.right + rad && r.top <= cy && cy <= r.bottom) return 1;
  if (r.left <= cx && cx <= r.right && r.top - rad <= cy && cy <= r.bottom + rad) return 1;
  return 0;
}

TRect TCircleArea::GetBoundRect() const {
  TRect r;
  r.Set(x - radius, y - radius, x + radius, y + radius);
  return r;
}

void TCircleArea::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CircleArea");
  stream->PersistLong(&x, "x");
  stream->PersistLong(&y, "y");
  stream->PersistLong(&radius, "radius");
  if (stream->IsLoading()) radiusSquared = radius * radius;
}

TRect OffsetRect(const TRect& r, const TPoint& by) {
  TRect out = r;
  out.OffsetBy(by.x, by.y);
  return out;
}
