// Points and rectangles, in 32-bit and 16-bit form.
//
// Rectangles are inclusive: (left, top, right, bottom) contains the points
// with left <= x <= right and top <= y <= bottom, so a one-pixel rectangle has
// right == left; it is empty when right < left or bottom < top.
//
// Arithmetic wraps in the width of the type (two's complement) instead of
// overflowing; a division by zero gives 0. Nothing here allocates.
// The 16-bit rectangle lists are in rect_list.h.
#pragma once

#include <cstdint>

struct TRect;

struct TShortPoint {
  int16_t x = 0;
  int16_t y = 0;

  void Get(int16_t* outX, int16_t* outY) const;
  // this - other, wrapping in 16 bits.
  TShortPoint Sub(TShortPoint other) const;
  // Packed form used by vectors and window messages: x low, y high.
  uint32_t Pack() const;
  static TShortPoint Unpack(uint32_t packed);
};

struct TPoint {
  int32_t x = 0;
  int32_t y = 0;

  // (x * k, y * k).
  TPoint Scale(int32_t k) const;
  // (x / k, y / k) truncating toward zero; (0, 0) when k is 0.
  TPoint Divide(int32_t k) const;
  TPoint Add(TPoint other) const;
  TPoint Sub(TPoint other) const;
  bool InRect(const TRect& rect) const;
  // Moves the point into the rectangle (x to left when left of it, then to
  // right when right of it; y likewise). True when the point did not move.
  bool ClampToRect(const TRect& rect);
  static TPoint FromShortPoint(TShortPoint p);
};

struct TShortRect {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;
  int16_t bottom = 0;

  void Set(int16_t l, int16_t t, int16_t r, int16_t b);
  bool IsEmpty() const { return right < left || bottom < top; }
  // Moves the rectangle, keeping its size, so that its centre
  // ((left + right) / 2, (top + bottom) / 2, truncated toward zero) lies on
  // the point; answers the moved rectangle.
  TShortRect& CenterOn(TShortPoint point);
  bool operator==(const TShortRect&) const = default;
};

struct TRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  void Set(int32_t l, int32_t t, int32_t r, int32_t b);
  bool IsEmpty() const { return right < left || bottom < top; }
  // ((left + right) / 2, (top + bottom) / 2), truncating toward zero.
  TPoint Center() const;
  void OffsetBy(int32_t dx, int32_t dy);
  // True when the two share at least one point (touching edges count).
  bool Intersects(const TRect& other) const;
  // True when this rectangle lies within the other.
  bool IsInside(const TRect& other) const;
  // In place: left/top become the larger, right/bottom the smaller of the
  // two. The result may be empty.
  void IntersectWith(const TRect& other);
  static TRect FromShortRect(const TShortRect& r);
  void Clear();
  bool operator==(const TRect&) const = default;
};

// The rectangle moved by minus the point.
TRect RectMinusPoint(const TRect& rect, TPoint point);

struct Circle {
  // (x - r, y - r, x + r, y + r).
  static TRect GetBoundRect(TPoint centre, int32_t radius);
};
