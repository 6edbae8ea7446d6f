/*
 * Drawing calls arrive in logical coordinates, are shifted by the origin into device coordinates,
 * and are cut to the clip rectangle before they touch the window's 5-5-5 image. The image memory
 * is borrowed from the window, so pixels land in it directly and no copy back is needed. Each
 * write that changes pixels also records its device rectangle, and that list is the only trace the
 * window has of what to present. Rectangles include their right and bottom edges throughout, hence
 * the +1 and -1 in the size arithmetic.
 */
#include "gfx/os_window_dc.h"

#include <cstdlib>
#include <cstring>

#include "gfx/bitmap.h"
#include "gfx/os_window.h"
#include "gfx/palette.h"
#include "gfx/pixel_convert.h"

DM_DEFINE_CLASS(COSWindowDC)

namespace {

// Beyond this many changed rectangles one bounding rectangle is kept.
constexpr size_t kMaxChanged = 64;

// 32-bit pixels into 5-5-5: the converter table has no such pair.
void Convert32To555(const uint8_t* src, int32_t srcPitch, uint8_t* dst, int32_t dstPitch,
                    int32_t w, int32_t h) {
  // Source bytes run blue, green, red, with the fourth ignored. Red 255, green 128, blue 0 gives
  // 31 << 10 | 16 << 5 | 0 = 0x7E00.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + int64_t{y} * srcPitch;
    auto* d = reinterpret_cast<uint16_t*>(dst + int64_t{y} * dstPitch);
    for (int32_t x = 0; x < w; ++x, s += 4)
      d[x] = uint16_t(((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3));
  }
}

}  // namespace

COSWindowDC::COSWindowDC(COSWindow* window) : m_window(window) {
  // ScreenImage also fills in the size, so it must run before InitBounds. Without a window the
  // image stays null and the size 0, and the drawing methods return early on the null image.
  if (window) m_image = window->ScreenImage(&m_width, &m_height);
  InitBounds(m_width, m_height);
  const TShortRect& area = window ? window->GetDrawingArea() : TShortRect{1, 1, 0, 0};
  m_originX = area.left;
  m_originY = area.top;
  SetClipRect(TShortRect{0, 0, int16_t(area.right - area.left), int16_t(area.bottom - area.top)});
}

COSWindowDC::~COSWindowDC() = default;

// The 65th rectangle folds the whole list and itself into one bounding rectangle. The list then
// holds one entry and can grow to 64 again before the next fold.
void COSWindowDC::MarkChanged(const TShortRect& r) {
  if (r.IsEmpty()) return;
  if (m_changed.size() < kMaxChanged) {
    m_changed.push_back(r);
    return;
  }
  TShortRect u = m_changed[0];
  for (const TShortRect& c : m_changed) {
    if (c.left < u.left) u.left = c.left;
    if (c.top < u.top) u.top = c.top;
    if (c.right > u.right) u.right = c.right;
    if (c.bottom > u.bottom) u.bottom = c.bottom;
  }
  if (r.left < u.left) u.left = r.left;
  if (r.top < u.top) u.top = r.top;
  if (r.right > u.right) u.right = r.right;
  if (r.bottom > u.bottom) u.bottom = r.bottom;
  m_changed.assign(1, u);
}

bool COSWindowDC::InClip(int32_t x, int32_t y) const {
  return x >= m_clipRect.left && x <= m_clipRect.right && y >= m_clipRect.top &&
         y <= m_clipRect.bottom;
}

void COSWindowDC::ColorFromRGB(const TColor& c, uint32_t* valueOut) {
  *valueOut = uint32_t(((c.red >> 3) << 10) | ((c.green & 0xF8) << 2) | (c.blue >> 3));
}

// The low bits are filled with 3, so level 31 becomes 251 and level 0 becomes 3; ColorFromRGB
// shifts them out again, so a 5-5-5 value survives the round trip.
void COSWindowDC::RGBFromColor(uint32_t v, TColor* colorOut) {
  colorOut->red = uint8_t((((v >> 10) & 31) << 3) | 3);
  colorOut->green = uint8_t((((v >> 5) & 31) << 3) | 3);
  colorOut->blue = uint8_t(((v & 31) << 3) | 3);
}

// Reading is limited by the image, not by the clip rectangle. The answer -1 cannot be mistaken for
// a pixel, since stored values are unsigned 16-bit.
int32_t COSWindowDC::GetPixel(int32_t x, int32_t y) {
  x += m_originX;
  y += m_originY;
  if (!m_image || x < 0 || y < 0 || x >= m_width || y >= m_height) return -1;
  return m_image[int64_t{y} * m_width + x];
}

void COSWindowDC::SetPixel(int32_t x, int32_t y, uint32_t value) {
  x += m_originX;
  y += m_originY;
  if (!m_image || !InClip(x, y)) return;
  m_image[int64_t{y} * m_width + x] = uint16_t(value & 0x7FFF);
  MarkChanged(TShortRect{int16_t(x), int16_t(y), int16_t(x), int16_t(y)});
}

void COSWindowDC::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t value,
                           uint16_t pattern) {
  // Bresenham; a dotted line sets every second pixel.
  int32_t dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  // dy is held negative, so err weighs both axes at once and one step may move in x and y
  // together. From (0,0) to (3,1) the pixels are (0,0), (1,0), (2,1), (3,1).
  int32_t err = dx + dy;
  for (int32_t n = 0;; ++n) {
    if (pattern == 0xFFFF || (n & 1) == 0) SetPixel(x1, y1, value);
    // Testing after the pixel is set includes the end point, and a line of zero length still sets
    // one pixel.
    if (x1 == x2 && y1 == y2) break;
    int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void COSWindowDC::FillRect(const TShortRect& rect, uint32_t value) {
  if (!m_image || rect.IsEmpty()) return;
  // With origin 0, a rectangle from 10 to 12 fills 9 to 13. The widening comes before the
  // clipping, so the extra border cannot leave the clip rectangle.
  int32_t l = rect.left + m_originX - 1, t = rect.top + m_originY - 1;
  int32_t r = rect.right + m_originX + 1, b = rect.bottom + m_originY + 1;
  if (l < m_clipRect.left) l = m_clipRect.left;
  if (t < m_clipRect.top) t = m_clipRect.top;
  if (r > m_clipRect.right) r = m_clipRect.right;
  if (b > m_clipRect.bottom) b = m_clipRect.bottom;
  if (r < l || b < t) return;
  for (int32_t y = t; y <= b; ++y) {
    uint16_t* row = m_image + int64_t{y} * m_width;
    for (int32_t x = l; x <= r; ++x) row[x] = uint16_t(value & 0x7FFF);
  }
  MarkChanged(TShortRect{int16_t(l), int16_t(t), int16_t(r), int16_t(b)});
}

void COSWindowDC::Blit(CBitmap* source, int32_t x, int32_t y, int32_t width, int32_t height,
                       int32_t sourceX, int32_t sourceY, int32_t, const uint8_t*) {
  if (!m_image || !source || !source->GetPixelBlock()) return;
  // Negative source offsets move the destination and shrink the block.
  if (sourceX < 0) x -= sourceX, width += sourceX, sourceX = 0;
  if (sourceY < 0) y -= sourceY, height += sourceY, sourceY = 0;
  if (sourceX + width > source->GetWidth()) width = source->GetWidth() - sourceX;
  if (sourceY + height > source->GetHeight()) height = source->GetHeight() - sourceY;
  int32_t dx = x + m_originX, dy = y + m_originY;
  // Cutting the left or top edge must advance the source by the same amount, or the picture would
  // shift. With the clip starting at 0, dx = -5 and width 20 become sourceX 5, width 15, dx 0.
  if (dx < m_clipRect.left) sourceX += m_clipRect.left - dx, width -= m_clipRect.left - dx, dx = m_clipRect.left;
  if (dy < m_clipRect.top) sourceY += m_clipRect.top - dy, height -= m_clipRect.top - dy, dy = m_clipRect.top;
  if (dx + width - 1 > m_clipRect.right) width = m_clipRect.right - dx + 1;
  if (dy + height - 1 > m_clipRect.bottom) height = m_clipRect.bottom - dy + 1;
  // A block wholly outside the source or the clip rectangle ends here with a size of zero or less.
  if (width <= 0 || height <= 0) return;
  ScopedMemLock lock(source->GetPixelBlock());
  if (!lock) return;
  const auto* src = static_cast<const uint8_t*>(source->PixelAddress(sourceX, sourceY));
  auto* dst = reinterpret_cast<uint8_t*>(m_image + int64_t{dy} * m_width + dx);
  int32_t dstPitch = m_width * 2;
  if (source->GetPixelType() == PIXEL_TYPE_32) {
    Convert32To555(src, source->GetPitch(), dst, dstPitch, width, height);
  } else {
    InitPixelConverters();
    PixelConverter convert =
        FindPixelConverter(g_pixelConverters, source->GetPixelType(), PIXEL_TYPE_555);
    // A non-null answer from the converter means failure, and the rectangle is then not marked as
    // changed.
    if (!convert || convert(src, dst, source->GetPitch(), dstPitch, width, height, -1, nullptr,
                            source->GetPalette(), nullptr))
      return;
  }
  MarkChanged(TShortRect{int16_t(dx), int16_t(dy), int16_t(dx + width - 1), int16_t(dy + height - 1)});
}
