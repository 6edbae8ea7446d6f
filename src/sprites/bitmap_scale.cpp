// The area-averaging 555 scaler (declared in color_routines.h).
//
// Each destination pixel covers a sx x sy area of source pixels; every
// source column that the area touches is integrated over the covered rows
// (partial first and last rows weighted by their covered fraction) and
// weighted by its covered width. Fractions of at most 0.0001 are ignored,
// so exact grids (2:1, 1:2) average whole pixels.
#include <algorithm>
#include <cstddef>

#include "gfx/bitmap.h"
#include "sprites/color_routines.h"

namespace {

// Channel sums in units of 5-bit channel value times covered rows, or covered area once the column
// widths are applied.
struct Sums {
  float red = 0, green = 0, blue = 0;
};

inline void AddPixel(Sums* s, const uint8_t* p, float weight) {
  const uint32_t v = p[0] | (p[1] << 8);
  s->red += static_cast<float>((v >> 10) & 0x1F) * weight;
  s->green += static_cast<float>((v >> 5) & 0x1F) * weight;
  s->blue += static_cast<float>(v & 0x1F) * weight;
}

// Calls fn(index, weight) for every cell of [from, to) on one axis.
template <class Fn>
void ForEachCovered(float from, float to, Fn fn) {
  // Written as a negation so that a NaN bound gives no calls either.
  if (!(to > from)) return;
  // The cast truncates towards zero, which finds the right cell only for bounds that are not
  // negative.
  const int32_t first = static_cast<int32_t>(from);
  const int32_t last = static_cast<int32_t>(to);
  if (first == last) {
    fn(first, to - from);
    return;
  }
  int32_t start = first;
  const float head = from - static_cast<float>(first);
  // For [2.25, 4.5) the head gives cell 2 a weight of 0.75, the loop gives cell 3 a weight of 1,
  // and the tail gives cell 4 a weight of 0.5. A head below the threshold leaves start at first,
  // so the loop counts that cell whole.
  if (head >= 0.0001f) {
    fn(first, 1.0f - head >= 0.9999f ? 1.0f : 1.0f - head);
    start = first + 1;
  }
  for (int32_t i = start; i < last; ++i) fn(i, 1.0f);
  const float tail = to - static_cast<float>(last);
  // When `to` falls exactly on the end of the source, the tail is 0 and the cell beyond the last
  // row or column is not read.
  if (tail > 0.0001f) fn(last, tail);
}

// Columns form the outer pass and IntegrateColumn555 the inner one. The column address is taken at
// row 0, so y0 and y1 are rows of the whole source bitmap.
uint16_t AveragePixel(CBitmap* source, float x0, float x1, float y0, float y1, float area) {
  Sums total;
  const int32_t pitch = source->GetPitch();
  ForEachCovered(x0, x1, [&](int32_t column, float weight) {
    Sums s;
    IntegrateColumn555(&s.red, &s.green, &s.blue,
                       static_cast<const uint8_t*>(source->PixelAddress(column, 0)), pitch, y0, y1);
    total.red += s.red * weight;
    total.green += s.green * weight;
    total.blue += s.blue * weight;
  });
  auto channel = [area](float sum) {
    // Adding 0.5 rounds to the nearest level. The cap at 31 matters because rounding in the
    // weights can lift an average above it, and the extra bit would spill into the next channel.
    return std::min<int32_t>(31, static_cast<int32_t>(sum / area + 0.5f));
  };
  return static_cast<uint16_t>((channel(total.red) << 10) | (channel(total.green) << 5) |
                               channel(total.blue));
}

}  // namespace

void IntegrateColumn555(float* red, float* green, float* blue, const uint8_t* column,
                        int32_t pitch, float from, float to) {
  Sums s;
  ForEachCovered(from, to, [&](int32_t row, float weight) {
    AddPixel(&s, column + static_cast<ptrdiff_t>(row) * pitch, weight);
  });
  *red += s.red;
  *green += s.green;
  *blue += s.blue;
}

void StretchBitmapFiltered(CBitmap* destination, TShortPoint topLeft, TShortPoint bottomRight,
                           CBitmap* source, const TShortRect& sourceRect, const TShortRect& clip) {
  if (!destination || !source || destination->GetPixelType() != PIXEL_TYPE_555 ||
      source->GetPixelType() != PIXEL_TYPE_555) {
    return;
  }
  const TShortRect& r = sourceRect;
  if (bottomRight.x < topLeft.x || bottomRight.y < topLeft.y || r.IsEmpty()) return;
  // A source rectangle that leaves the bitmap is refused whole, as cutting it would change the
  // scale factors.
  if (r.left < 0 || r.top < 0 || r.right >= source->GetWidth() || r.bottom >= source->GetHeight()) {
    return;
  }
  // Both corners are inclusive, hence the + 1: columns 0 to 9 onto 0 to 4 give 10 / 5 = 2.
  const float sx = static_cast<float>(r.right - r.left + 1) / (bottomRight.x - topLeft.x + 1);
  const float sy = static_cast<float>(r.bottom - r.top + 1) / (bottomRight.y - topLeft.y + 1);
  // The clip, kept inside the destination bitmap.
  const int32_t cl = std::max<int32_t>(clip.left, 0);
  const int32_t ct = std::max<int32_t>(clip.top, 0);
  const int32_t cr = std::min<int32_t>(clip.right, destination->GetWidth() - 1);
  const int32_t cb = std::min<int32_t>(clip.bottom, destination->GetHeight() - 1);
  float fx0 = r.left + 0.000001f;
  // Clipped columns still use up source, so the picture does not shift: with sx = 2 and three
  // columns cut, sampling starts 6 pixels further in.
  if (topLeft.x < cl) fx0 += static_cast<float>(cl - topLeft.x) * sx;
  float fy = r.top + 0.000001f;
  if (topLeft.y < ct) fy += static_cast<float>(ct - topLeft.y) * sy;
  const int32_t left = std::max<int32_t>(topLeft.x, cl), right = std::min<int32_t>(bottomRight.x, cr);
  const int32_t top = std::max<int32_t>(topLeft.y, ct), bottom = std::min<int32_t>(bottomRight.y, cb);
  if (right < left || bottom < top) return;
  ScopedMemLock from(source->GetPixelBlock());
  ScopedMemLock to(destination->GetPixelBlock());
  if (!from || !to) return;
  const float area = sx * sy;
  const float endX = static_cast<float>(r.right + 1), endY = static_cast<float>(r.bottom + 1);
  for (int32_t y = top; y <= bottom; ++y, fy += sy) {
    // fy grows by repeated addition and gathers rounding error. The clamp to endY, like the one to
    // endX below, stops the last pixels from reaching outside the source rectangle.
    const float y1 = std::min(fy + sy, endY);
    uint16_t* out = static_cast<uint16_t*>(destination->PixelAddress(left, y));
    float fx = fx0;
    for (int32_t x = left; x <= right; ++x, fx += sx) {
      *out++ = AveragePixel(source, fx, std::min(fx + sx, endX), fy, y1, area);
    }
  }
}
