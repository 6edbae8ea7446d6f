// The drawing context over a bitmap: the software renderer's primitives.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"

DM_DEFINE_CLASS(CMemoryDC)

namespace {

// Just the low four bits of `bits` count, so turning by 16 leaves the pattern as it was. Bits
// pushed out at the top return at the bottom: 0x8001 turned by 1 gives 0x0003.
uint16_t MemoryDcRotateLeft(uint16_t pattern, uint32_t bits) {
  bits &= 15;
  return bits ? static_cast<uint16_t>(pattern << bits | pattern >> (16 - bits)) : pattern;
}

bool Contains(const TShortRect& r, int32_t x, int32_t y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void StorePixel(uint8_t* p, int32_t bytes, uint32_t value) {
  switch (bytes) {
    case 1: p[0] = static_cast<uint8_t>(value); break;
    case 2: {
      const uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(p, &v, 2);
      break;
    }
    case 3:
      p[0] = static_cast<uint8_t>(value);
      p[1] = static_cast<uint8_t>(value >> 8);
      p[2] = static_cast<uint8_t>(value >> 16);
      break;
    case 4: std::memcpy(p, &value, 4); break;
    default: break;
  }
}

}  // namespace

// The pixel block stays locked for the context's whole life because m_pixels points into it.
// Without a bitmap or a pixel block the lock is skipped, and FillRect, DrawLine and the blits test
// m_pixels before touching memory.
CMemoryDC::CMemoryDC(CBitmap* bitmap) : m_bitmap(bitmap) {
  InitPixelConverters();
  if (!bitmap) return;
  InitBounds(bitmap->GetWidth(), bitmap->GetHeight());
  m_bytesPerPixel = bitmap->GetBytesPerPixel();
  if (bitmap->GetPixelBlock() && m_bytesPerPixel > 0)
    m_pixels = static_cast<uint8_t*>(MemHandleLock(bitmap->GetPixelBlock()));
}

CMemoryDC::~CMemoryDC() {
  if (m_pixels && MemHandleLockCount(m_bitmap->GetPixelBlock()) > 0)
    MemHandleUnlock(m_bitmap->GetPixelBlock());
}

CBitmap* CMemoryDC::GetBitmap() { return m_bitmap; }

// With a negative pitch the rows run upwards in memory from m_pixels. For height 3 and pitch -8, y
// = 0 gives row -2 and offset 16, while y = 2 gives offset 0. Nothing is checked here: x and y
// must be device coordinates already inside the bitmap.
uint8_t* CMemoryDC::DeviceAddress(int32_t x, int32_t y) const {
  const int32_t pitch = m_bitmap->GetPitch();
  const int32_t row = pitch >= 0 ? y : y - m_bitmap->GetHeight() + 1;
  return m_pixels + static_cast<ptrdiff_t>(x) * m_bytesPerPixel +
         static_cast<ptrdiff_t>(row) * pitch;
}

void CMemoryDC::PutDevicePixel(int32_t x, int32_t y, uint32_t value) {
  StorePixel(DeviceAddress(x, y), m_bytesPerPixel, value);
}

// Keeps each channel's high bits: green 255 becomes 0xF8 << 2 = 0x3E0 in 555 and 0xFC << 3 = 0x7E0
// in 565. Without a bitmap, or with an unlisted pixel type, `valueOut` is not written.
void CMemoryDC::ColorFromRGB(const TColor& c, uint32_t* valueOut) {
  if (!m_bitmap) return;
  switch (m_bitmap->GetPixelType()) {
    case PIXEL_TYPE_8: {
      uint32_t index = 0;
      if (m_bitmap->GetPalette()) m_bitmap->GetPalette()->FindNearest(c, &index);
      *valueOut = index;
      break;
    }
    case PIXEL_TYPE_555:
      *valueOut = (c.red >> 3) << 10 | (c.green & 0xF8) << 2 | (c.blue >> 3);
      break;
    case PIXEL_TYPE_565:
      *valueOut = (c.red >> 3) << 11 | (c.green & 0xFC) << 3 | (c.blue >> 3);
      break;
    case PIXEL_TYPE_24:
    case PIXEL_TYPE_32: *valueOut = c.red << 16 | c.green << 8 | c.blue; break;
    default: break;
  }
}

// Widens 5-bit channels with fixed low bits 3 and the 6-bit green with 1, so 31 becomes 251, 0
// becomes 3 and green 63 becomes 253. For 555 and 565, ColorFromRGB turns the result back into the
// same packed value.
void CMemoryDC::RGBFromColor(uint32_t value, TColor* out) {
  if (!m_bitmap) return;
  auto put = [out](uint32_t r, uint32_t g, uint32_t b) {
    out->red = static_cast<uint8_t>(r);
    out->green = static_cast<uint8_t>(g);
    out->blue = static_cast<uint8_t>(b);
  };
  switch (m_bitmap->GetPixelType()) {
    case PIXEL_TYPE_8: {
      CPalette* palette = m_bitmap->GetPalette();
      if (!palette || palette->GetEntry(value, out)) put(0, 0, 0);
      break;
    }
    case PIXEL_TYPE_555:
      put(((value >> 10) & 31) << 3 | 3, ((value >> 5) & 31) << 3 | 3, (value & 31) << 3 | 3);
      break;
    case PIXEL_TYPE_565:
      put(((value >> 11) & 31) << 3 | 3, ((value >> 5) & 63) << 2 | 1, (value & 31) << 3 | 3);
      break;
    case PIXEL_TYPE_24:
    case PIXEL_TYPE_32: put((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF); break;
    default: break;
  }
}

// Reads are limited by m_boundsRect rather than the clip, so a pixel the clip protects from
// drawing can still be read. A point outside gives -1.
int32_t CMemoryDC::GetPixel(int32_t x, int32_t y) {
  x += m_originX;
  y += m_originY;
  if (!m_pixels || !Contains(m_boundsRect, x, y)) return -1;
  const uint8_t* p = DeviceAddress(x, y);
  switch (m_bytesPerPixel) {
    case 1: return p[0];
    case 2: return p[0] | p[1] << 8;
    case 3: return p[0] | p[1] << 8 | p[2] << 16;
    case 4: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<int32_t>(v);
    }
    default: return -1;
  }
}

void CMemoryDC::SetPixel(int32_t x, int32_t y, uint32_t value) {
  x += m_originX;
  y += m_originY;
  if (m_pixels && Contains(m_clipRect, x, y)) PutDevicePixel(x, y, value);
}

// Intersects rectangle and clip in device coordinates, both with inclusive edges. For example, x
// from 0 to 9 with origin 5 and clip right 11 becomes 5 to 11, a width of 7.
void CMemoryDC::FillRect(const TShortRect& rect, uint32_t value) {
  if (!m_pixels) return;
  const int32_t left = std::max<int32_t>(rect.left + m_originX, m_clipRect.left);
  const int32_t top = std::max<int32_t>(rect.top + m_originY, m_clipRect.top);
  const int32_t right = std::min<int32_t>(rect.right + m_originX, m_clipRect.right);
  const int32_t bottom = std::min<int32_t>(rect.bottom + m_originY, m_clipRect.bottom);
  if (right < left || bottom < top) return;
  const int32_t width = right - left + 1;
  for (int32_t y = top; y <= bottom; ++y) {
    uint8_t* p = DeviceAddress(left, y);
    if (m_bytesPerPixel == 1) {
      std::memset(p, static_cast<uint8_t>(value), static_cast<size_t>(width));
      continue;
    }
    for (int32_t x = 0; x < width; ++x, p += m_bytesPerPixel) StorePixel(p, m_bytesPerPixel, value);
  }
}

// Steps one pixel at a time along the longer axis while an accumulator decides when the shorter
// axis moves. The pattern's top bit tells whether the current pixel is drawn, and the pattern
// turns by one per step, drawn or not.
void CMemoryDC::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t value,
                         uint16_t pattern) {
  if (!m_pixels || m_clipRect.IsEmpty()) return;
  // A single point has no longer axis, and the slope below would divide by zero. It is plotted
  // whatever the pattern says.
  if (x1 == x2 && y1 == y2) {
    SetPixel(x1, y1, value);
    return;
  }
  constexpr int64_t kOne = 65536;
  // End points at pixel centres in 16.16 device coordinates.
  FixedPoint p[2] = {{(int64_t{x1} + m_originX) * kOne + kOne / 2,
                 (int64_t{y1} + m_originY) * kOne + kOne / 2},
                {(int64_t{x2} + m_originX) * kOne + kOne / 2,
                 (int64_t{y2} + m_originY) * kOne + kOne / 2}};
  // Start and differences are taken before clipping, so a line cut at an edge keeps its direction
  // and the place of its dashes.
  const FixedPoint unclipped = p[0];
  const int64_t dxAll = p[1].x - p[0].x, dyAll = p[1].y - p[0].y;
  if (!ClipLine(p)) return;

  const bool majorX = (dyAll < 0 ? -dyAll : dyAll) < (dxAll < 0 ? -dxAll : dxAll);
  const int64_t majorAll = majorX ? dxAll : dyAll, minorAll = majorX ? dyAll : dxAll;
  const int64_t major0 = majorX ? p[0].x : p[0].y, major1 = majorX ? p[1].x : p[1].y;
  const int64_t minor0 = majorX ? p[0].y : p[0].x;
  // Steps lost at the start: a line from x = -5 that enters at x = 0 has skipped 5, so the pattern
  // is turned 5 places before the first pixel.
  const int64_t skipped = (major0 >> 16) - ((majorX ? unclipped.x : unclipped.y) >> 16);
  pattern = MemoryDcRotateLeft(pattern, static_cast<uint32_t>((skipped < 0 ? -skipped : skipped) % 16));

  const int32_t majorStep = majorAll < 0 ? -1 : 1;
  const int32_t minorStep = minorAll < 0 ? -1 : 1;
  // At most 65536, because the longer axis divides, so one minor step per pixel is enough. With dx
  // = 10 and dy = 4 it is 26214: acc goes from 32768 to 58982, then to 85196, which passes 65536,
  // moves y by one and leaves 19660.
  const int64_t slope = kOne * (minorAll < 0 ? -minorAll : minorAll) /
                        (majorAll < 0 ? -majorAll : majorAll);
  const int64_t frac = minor0 & (kOne - 1);
  int64_t acc = minorAll < 0 ? kOne - frac : frac;
  int64_t count = (major1 >> 16) - (major0 >> 16);
  count = (count < 0 ? -count : count) + 1;
  int32_t major = static_cast<int32_t>(major0 >> 16), minor = static_cast<int32_t>(minor0 >> 16);
  for (int64_t i = 0; i < count; ++i) {
    const int32_t x = majorX ? major : minor, y = majorX ? minor : major;
    // Rounding at the clip edges may put an end pixel one step outside.
    if ((pattern & 0x8000) && Contains(m_clipRect, x, y)) PutDevicePixel(x, y, value);
    acc += slope;
    if (acc > kOne) {
      minor += minorStep;
      acc -= kOne;
    }
    pattern = MemoryDcRotateLeft(pattern, 1);
    major += majorStep;
  }
}

// Cuts a 16.16 line to the clip rectangle: first at the left and right
// edges, then at the top and bottom. False when nothing remains.
bool CMemoryDC::ClipLine(FixedPoint* p) const {
  constexpr int64_t kOne = 65536;
  const TShortRect& c = m_clipRect;
  // The right and bottom limits are exclusive here: a clip right of 9 gives 10 * 65536, the first
  // coordinate past pixel 9.
  const int64_t left = c.left * kOne, right = (c.right + 1) * kOne;
  const int64_t top = c.top * kOne, bottom = (c.bottom + 1) * kOne;
  auto rejected = [&] {
    return std::min(p[0].x, p[1].x) >= right || std::max(p[0].x, p[1].x) < left ||
           std::min(p[0].y, p[1].y) >= bottom || std::max(p[0].y, p[1].y) < top;
  };
  if (rejected()) return false;
  // Indices instead of a swap keep p[0] as the line's start, which DrawLine needs for the
  // pattern's phase.
  const int l = p[0].x <= p[1].x ? 0 : 1, r = 1 - l;
  // Moves end point `e` to coordinate `to` along the axis (x when alongX).
  auto moveTo = [p](int e, int64_t to, bool alongX) {
    const int64_t da = alongX ? p[1].x - p[0].x : p[1].y - p[0].y;
    const int64_t db = alongX ? p[1].y - p[0].y : p[1].x - p[0].x;
    int64_t& a = alongX ? p[e].x : p[e].y;
    int64_t& b = alongX ? p[e].y : p[e].x;
    // Uses the old `a`, so `a` must be set last. With da = 0 there is no slope to follow and `b`
    // stays.
    if (da != 0) b += (to - a) * db / da;
    a = to;
  };
  if (p[l].x < left) moveTo(l, left + 1, true);
  if (p[r].x >= right) moveTo(r, right - 1, true);
  // The side cuts change y as well, so a line that passed the first test may now lie wholly above
  // or below the clip.
  if (rejected()) return false;
  const int t = p[0].y <= p[1].y ? 0 : 1, b = 1 - t;
  if (p[t].y < top) moveTo(t, top + 1, false);
  if (p[b].y >= bottom) moveTo(b, bottom - 1, false);
  return p[r].x >= p[l].x;
}

// Walks one eighth of the circle from (radius, 0) to the diagonal and mirrors each point. `e`
// holds x * x + y * y - radius * radius, and each step takes the candidate with the smaller error.
// Radius 3 goes (3, 0), (3, 1) with e = 1, then (2, 2) with e = -1. Pixel types other than 555 and
// 565 draw nothing.
void CMemoryDC::DrawCircle(int32_t cx, int32_t cy, int32_t radius, uint32_t value) {
  if (!m_pixels || !m_bitmap) return;
  const int16_t type = m_bitmap->GetPixelType();
  if (type != PIXEL_TYPE_555 && type != PIXEL_TYPE_565) return;
  if (radius < 0 || radius > 0x7FFF) return;  // radii are 16-bit values
  if (radius == 0) {
    SetPixel(cx, cy, value);
    return;
  }
  cx += m_originX;
  cy += m_originY;
  const TShortRect& c = m_clipRect;
  const bool inside = cx - radius >= c.left && cx + radius <= c.right && cy - radius >= c.top &&
                      cy + radius <= c.bottom;
  auto plot = [&](int32_t x, int32_t y) {
    if (inside || Contains(c, x, y)) PutDevicePixel(x, y, value);
  };
  int32_t x = radius, y = 0;
  int64_t e = 0;
  // The loop raises y before it plots, so the four axis points have to be drawn here.
  plot(cx + radius, cy);
  plot(cx - radius, cy);
  plot(cx, cy + radius);
  plot(cx, cy - radius);
  while (y < x) {
    const int64_t e1 = e + 2 * y + 1;
    const int64_t e2 = e1 - 2 * x + 1;
    if ((e2 < 0 ? -e2 : e2) < (e1 < 0 ? -e1 : e1)) {
      --x;
      e = e2;
    } else {
      e = e1;
    }
    ++y;
    for (int32_t sx : {-1, 1}) {
      for (int32_t sy : {-1, 1}) {
        plot(cx + sx * x, cy + sy * y);
        plot(cx + sx * y, cy + sy * x);
      }
    }
  }
}

// Copies from the context into `bitmap`, cutting the area first to the bitmap and then to the
// clip. Bytes are moved without conversion, hence the demand for equal bit depths.
void CMemoryDC::CopyToBitmap(CBitmap* bitmap, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t bitmapX, int32_t bitmapY) {
  if (!m_pixels || !bitmap || bitmap->GetBitsPerPixel() != m_bitmap->GetBitsPerPixel()) return;
  int64_t sx = x, sy = y, w = width, h = height, bx = bitmapX, by = bitmapY;
  if (bx < 0) sx -= bx, w += bx, bx = 0;
  if (by < 0) sy -= by, h += by, by = 0;
  w = std::min<int64_t>(w, bitmap->GetWidth() - bx);
  h = std::min<int64_t>(h, bitmap->GetHeight() - by);
  sx += m_originX;
  sy += m_originY;
  const TShortRect& c = m_clipRect;
  // `sx` is assigned last because width and bitmap offset are computed from its old value.
  if (sx < c.left) w -= c.left - sx, bx += c.left - sx, sx = c.left;
  if (sy < c.top) h -= c.top - sy, by += c.top - sy, sy = c.top;
  w = std::min<int64_t>(w, c.right - sx + 1);
  h = std::min<int64_t>(h, c.bottom - sy + 1);
  if (w <= 0 || h <= 0) return;
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return;
  const size_t rowBytes = static_cast<size_t>(w) * m_bytesPerPixel;
  for (int64_t j = 0; j < h; ++j) {
    std::memmove(bitmap->PixelAddress(static_cast<int32_t>(bx), static_cast<int32_t>(by + j)),
                 DeviceAddress(static_cast<int32_t>(sx), static_cast<int32_t>(sy + j)), rowBytes);
  }
}

void CMemoryDC::Blit(CBitmap* source, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t sourceX, int32_t sourceY, int32_t transparent, const uint8_t* map) {
  BlitConvert(source, g_pixelConverters, x, y, width, height, sourceX, sourceY, transparent, map);
}

// Cuts the area to the source bitmap, then to the clip, shifting the other side by the same amount
// so both stay aligned. With clip left 10, dx = 7 and w = 8, three columns go: w = 5, sx grows by
// 3 and dx = 10. No converter for the two pixel types means nothing is drawn.
void CMemoryDC::BlitConvert(CBitmap* source, const PixelConverter* table, int32_t x, int32_t y,
                            int32_t width, int32_t height, int32_t sourceX, int32_t sourceY,
                            int32_t transparent, const uint8_t* map) {
  if (!source || !m_pixels) return;
  int64_t dx = x, dy = y, w = width, h = height, sx = sourceX, sy = sourceY;
  // Source side: inside the source bitmap.
  if (sx < 0) dx -= sx, w += sx, sx = 0;
  if (sy < 0) dy -= sy, h += sy, sy = 0;
  w = std::min<int64_t>(w, source->GetWidth() - sx);
  h = std::min<int64_t>(h, source->GetHeight() - sy);
  // Destination side: inside the clip rectangle.
  dx += m_originX;
  dy += m_originY;
  const TShortRect& c = m_clipRect;
  if (dx < c.left) w -= c.left - dx, sx += c.left - dx, dx = c.left;
  if (dy < c.top) h -= c.top - dy, sy += c.top - dy, dy = c.top;
  w = std::min<int64_t>(w, c.right - dx + 1);
  h = std::min<int64_t>(h, c.bottom - dy + 1);
  if (w <= 0 || h <= 0) return;
  const PixelConverter convert =
      FindPixelConverter(table, source->GetPixelType(), m_bitmap->GetPixelType());
  if (!convert) return;
  ScopedMemLock lock(source->GetPixelBlock());
  if (!lock) return;
  convert(static_cast<const uint8_t*>(
              source->PixelAddress(static_cast<int32_t>(sx), static_cast<int32_t>(sy))),
          DeviceAddress(static_cast<int32_t>(dx), static_cast<int32_t>(dy)), source->GetPitch(),
          m_bitmap->GetPitch(), static_cast<int32_t>(w), static_cast<int32_t>(h), transparent, map,
          source->GetPalette(), m_bitmap->GetPalette());
}

// Repeats the source rectangle over the area on a grid of tiles. Whole tiles call the converter
// directly; tiles cut by the clip, or reaching outside the source, go through Blit, which trims
// them.
void CMemoryDC::TileBlit(TShortPoint topLeft, TShortPoint bottomRight, CBitmap* source,
                         const TShortRect& sourceRect, int32_t transparent, const uint8_t* map,
                         int16_t phaseX, int16_t phaseY) {
  const int32_t tw = sourceRect.right - sourceRect.left + 1;
  const int32_t th = sourceRect.bottom - sourceRect.top + 1;
  if (tw <= 0 || th <= 0 || !source || !m_pixels) return;
  const PixelConverter convert =
      FindPixelConverter(g_pixelConverters, source->GetPixelType(), m_bitmap->GetPixelType());
  if (!convert) return;
  ScopedMemLock lock(source->GetPixelBlock());
  if (!lock) return;
  // Whole tiles go straight to the converter only when the tile lies inside
  // the source bitmap.
  const bool tileInSource = sourceRect.left >= 0 && sourceRect.top >= 0 &&
                            sourceRect.right < source->GetWidth() &&
                            sourceRect.bottom < source->GetHeight();
  const uint8_t* tileAddress =
      static_cast<const uint8_t*>(source->PixelAddress(sourceRect.left, sourceRect.top));
  // The narrowed clip is what makes Blit trim edge tiles. It must be put back at the end, so a
  // return added in between would leave later drawing confined to this area.
  const TShortRect saved = m_clipRect;
  NarrowClip(topLeft, bottomRight);
  const TShortRect c = m_clipRect;
  if (!c.IsEmpty()) {
    // The phase shifts the grid left by its absolute value, so 3 and -3 act alike.
    const int32_t gridX = topLeft.x + m_originX - (phaseX < 0 ? -phaseX : phaseX);
    const int32_t gridY = topLeft.y + m_originY - (phaseY < 0 ? -phaseY : phaseY);
    // Finds the grid line at or before the clip's left edge. With gridX = 7, tile width 8 and clip
    // left 20, (20 - 7) % 8 = 5 gives startX = 15.
    const int32_t startX = c.left - (c.left - gridX) % tw;
    const int32_t startY = c.top - (c.top - gridY) % th;
    for (int32_t ty = startY; ty <= c.bottom; ty += th) {
      for (int32_t tx = startX; tx <= c.right; tx += tw) {
        if (tileInSource && tx >= c.left && ty >= c.top && tx + tw - 1 <= c.right &&
            ty + th - 1 <= c.bottom) {
          convert(tileAddress, DeviceAddress(tx, ty), source->GetPitch(), m_bitmap->GetPitch(), tw,
                  th, transparent, map, source->GetPalette(), m_bitmap->GetPalette());
        } else {
          // Blit adds the origin itself, so it is taken off here.
          Blit(source, tx - m_originX, ty - m_originY, tw, th, sourceRect.left, sourceRect.top,
               transparent, map);
        }
      }
    }
  }
  m_clipRect = saved;
}
