/*
 * Classifies rectangles against a rectangular area, works out a circle's bounds, and streams both
 * shapes field by field, rebuilding the circle's squared radius on loading.
 */
#include "game/map/area_shapes.h"

#include "persist/persist_stream.h"

int32_t TRectArea::TestRect(const TRect& r) const {
  if (r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom) return 2;
  // Strict comparisons count touching edges as contact: with right at 200, an r.left of 200 falls
  // through to 1, while 201 gives 0.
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

TRect TCircleArea::GetBoundRect() const {
  // In 64 bits, held to the 32-bit range: any centre and radius give bounds.
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  };
  // Widening the radius makes each sum below 64-bit, so none wraps before clamp sees it.
  const int64_t r64 = radius;
  TRect r;
  r.Set(clamp(x - r64), clamp(y - r64), clamp(x + r64), clamp(y + r64));
  return r;
}

void TCircleArea::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CircleArea");
  stream->PersistLong(&x, "x");
  stream->PersistLong(&y, "y");
  stream->PersistLong(&radius, "radius");
  if (stream->IsLoading()) radiusSquared = SquareOf(radius);
}

TRect OffsetRect(const TRect& r, const TPoint& by) {
  TRect out = r;
  out.OffsetBy(by.x, by.y);
  return out;
}
