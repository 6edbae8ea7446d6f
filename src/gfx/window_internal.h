// Small 16-bit rectangle helpers shared by the window tree, the desktop and
// the drag tracker. Rectangles are inclusive; see geometry.h.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

namespace wnd {

inline int16_t Max16(int16_t a, int16_t b) { return a > b ? a : b; }
inline int16_t Min16(int16_t a, int16_t b) { return a < b ? a : b; }

// The common part of two rectangles (possibly empty).
inline TShortRect Intersect(const TShortRect& a, const TShortRect& b) {
  return {Max16(a.left, b.left), Max16(a.top, b.top), Min16(a.right, b.right),
          Min16(a.bottom, b.bottom)};
}

// The bounding rectangle of two rectangles.
inline TShortRect Union(const TShortRect& a, const TShortRect& b) {
  return {Min16(a.left, b.left), Min16(a.top, b.top), Max16(a.right, b.right),
          Max16(a.bottom, b.bottom)};
}

// True when the two share at least one pixel.
inline bool Overlaps(const TShortRect& a, const TShortRect& b) {
  return !Intersect(a, b).IsEmpty() && !a.IsEmpty() && !b.IsEmpty();
}

inline bool Contains(const TShortRect& r, TShortPoint p) {
  return r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom;
}

// Pixel count, 0 for an empty rectangle; 64-bit so that no 16-bit
// rectangle overflows it.
inline int64_t Area(const TShortRect& r) {
  if (r.IsEmpty()) return 0;
  return (int64_t{r.right} - r.left + 1) * (int64_t{r.bottom} - r.top + 1);
}

// The rectangle moved by (dx, dy), wrapping in 16 bits.
inline TShortRect Offset(const TShortRect& r, int32_t dx, int32_t dy) {
  return {static_cast<int16_t>(r.left + dx), static_cast<int16_t>(r.top + dy),
          static_cast<int16_t>(r.right + dx), static_cast<int16_t>(r.bottom + dy)};
}

}  // namespace wnd
