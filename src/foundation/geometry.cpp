/*
 * Computes on plain point and rectangle values, with no shared state and no required order of
 * calls. The 32-bit operations that can overflow widen to 64 bits first and then keep the low 32
 * bits, so signed overflow never happens. The 16-bit ones compute in int and narrow at the end.
 */
#include "foundation/geometry.h"

namespace {

// Two's-complement wrapping arithmetic: results that leave the type wrap
// around instead of being undefined.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
int32_t AddW(int32_t a, int32_t b) { return Wrap32(int64_t{a} + b); }
int32_t SubW(int32_t a, int32_t b) { return Wrap32(int64_t{a} - b); }
// The largest product, INT32_MIN * INT32_MIN, is 2^62 and still fits int64_t, so only the
// narrowing wraps.
int32_t MulW(int32_t a, int32_t b) { return Wrap32(int64_t{a} * b); }

// Truncating division; 0 for a zero divisor, and INT32_MIN / -1 wraps.
int32_t DivW(int32_t a, int32_t k) { return k == 0 ? 0 : Wrap32(int64_t{a} / k); }

}  // namespace

void TShortPoint::Get(int16_t* outX, int16_t* outY) const {
  if (outX) *outX = x;
  if (outY) *outY = y;
}

TShortPoint TShortPoint::Sub(TShortPoint other) const {
  return {static_cast<int16_t>(x - other.x), static_cast<int16_t>(y - other.y)};
}

uint32_t TShortPoint::Pack() const {
  // Going through uint16_t stops sign extension: x = -1 must give 0xFFFF, since 0xFFFFFFFF would
  // overwrite the half that holds y.
  return static_cast<uint16_t>(x) | (uint32_t{static_cast<uint16_t>(y)} << 16);
}

TShortPoint TShortPoint::Unpack(uint32_t packed) {
  return {static_cast<int16_t>(packed & 0xFFFF), static_cast<int16_t>(packed >> 16)};
}

TPoint TPoint::Scale(int32_t k) const { return {MulW(x, k), MulW(y, k)}; }
TPoint TPoint::Divide(int32_t k) const { return {DivW(x, k), DivW(y, k)}; }
TPoint TPoint::Add(TPoint o) const { return {AddW(x, o.x), AddW(y, o.y)}; }
TPoint TPoint::Sub(TPoint o) const { return {SubW(x, o.x), SubW(y, o.y)}; }

bool TPoint::InRect(const TRect& r) const {
  return r.left <= x && x <= r.right && r.top <= y && y <= r.bottom;
}

bool TPoint::ClampToRect(const TRect& r) {
  const TPoint old = *this;
  if (x < r.left) x = r.left;
  // Tested after left, so right wins in an empty rectangle: with left 5 and right 2, x = 3 goes to
  // 5 and then to 2.
  if (r.right < x) x = r.right;
  if (y < r.top) y = r.top;
  if (r.bottom < y) y = r.bottom;
  return old.x == x && old.y == y;
}

TPoint TPoint::FromShortPoint(TShortPoint p) { return {p.x, p.y}; }

void TShortRect::Set(int16_t l, int16_t t, int16_t r, int16_t b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
}

TShortRect& TShortRect::CenterOn(TShortPoint point) {
  // One offset moves both edges, which keeps the size. {0, 0, 99, 49} has centre (49, 24); onto
  // (512, 384) the offsets are 463 and 360, giving {463, 360, 562, 409}.
  const int32_t dx = point.x - (left + right) / 2;
  const int32_t dy = point.y - (top + bottom) / 2;
  Set(static_cast<int16_t>(left + dx), static_cast<int16_t>(top + dy), static_cast<int16_t>(right + dx),
      static_cast<int16_t>(bottom + dy));
  return *this;
}

void TRect::Set(int32_t l, int32_t t, int32_t r, int32_t b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
}

TPoint TRect::Center() const {
  // The sums are taken in 64 bits, so the centre never overflows.
  return {Wrap32((int64_t{left} + right) / 2), Wrap32((int64_t{top} + bottom) / 2)};
}

void TRect::OffsetBy(int32_t dx, int32_t dy) {
  left = AddW(left, dx);
  right = AddW(right, dx);
  top = AddW(top, dy);
  bottom = AddW(bottom, dy);
}

bool TRect::Intersects(const TRect& o) const {
  return !(o.right < left || right < o.left || o.bottom < top || bottom < o.top);
}

bool TRect::IsInside(const TRect& o) const {
  return left >= o.left && right <= o.right && top >= o.top && bottom <= o.bottom;
}

void TRect::IntersectWith(const TRect& o) {
  // Disjoint rectangles end with crossed edges, which IsEmpty detects: {5, 0, 7, 2} with {8, 8, 9,
  // 9} gives {8, 8, 7, 2}.
  if (o.left > left) left = o.left;
  if (o.top > top) top = o.top;
  if (o.right < right) right = o.right;
  if (o.bottom < bottom) bottom = o.bottom;
}

TRect TRect::FromShortRect(const TShortRect& r) { return {r.left, r.top, r.right, r.bottom}; }

void TRect::Clear() { left = top = right = bottom = 0; }

TRect RectMinusPoint(const TRect& rect, TPoint p) {
  TRect r = rect;
  // SubW negates without overflow: INT32_MIN wraps to itself, where a plain minus would be
  // undefined.
  r.OffsetBy(SubW(0, p.x), SubW(0, p.y));
  return r;
}

TRect Circle::GetBoundRect(TPoint c, int32_t radius) {
  return {SubW(c.x, radius), SubW(c.y, radius), AddW(c.x, radius), AddW(c.y, radius)};
}
