// Drawing contexts. `CDC` keeps the clip rectangle, the surface bounds and
// the origin, all in device coordinates, and builds the composite drawing
// operations (rectangles, frames, tiling, cursors) from the primitive ones,
// so every context gets them. `CMemoryDC` implements the primitives over a
// locked bitmap: every write is cut to the clip rectangle before an address
// is formed, and blits clip both their source (to the source bitmap) and
// their destination (to the clip rectangle) before handing whole rows to a
// pixel converter (pixel_convert.h). Arithmetic on coordinates is done in 32
// or 64 bits so that no sum with the origin or the 16.16 line coordinates
// can wrap.
#include "gfx/dc.h"

#include <algorithm>

#include "gfx/bitmap.h"

// Holds the state common to drawing contexts and writes the composite operations purely as calls
// to virtual primitives, which are empty in this class. Callers and primitives speak logical
// coordinates, while clip and tiling grid are kept in device coordinates, so TileBlit adds the
// origin to lay out its grid and subtracts it again for each Blit. TileBlit confines its output by
// narrowing m_clipRect for a while, which works only if the derived Blit honours that member. Both
// rectangles start empty until InitBounds sets them.
DM_DEFINE_CLASS(CDC)

namespace {

int16_t Clamp16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// Bits leaving at the top return at the bottom: 0x8001 rotated by 1 gives 0x0003. Counts are taken
// modulo 16.
uint16_t RotateLeft(uint16_t pattern, uint32_t bits) {
  bits &= 15;
  return bits ? static_cast<uint16_t>(pattern << bits | pattern >> (16 - bits)) : pattern;
}

}  // namespace

CDC::CDC() = default;

CDC::~CDC() = default;

void CDC::InitBounds(int32_t width, int32_t height) {
  // Right and bottom are inclusive, hence the - 1: a width of 0 gives right = -1, an empty
  // rectangle.
  m_boundsRect.Set(0, 0, Clamp16(width - 1), Clamp16(height - 1));
  m_clipRect = m_boundsRect;
}

void CDC::NarrowClip(TShortPoint topLeft, TShortPoint bottomRight) {
  // The sums are made in 32 bits and cut to the current clip before they are narrowed, so the
  // casts below lose nothing.
  TRect r{topLeft.x + m_originX, topLeft.y + m_originY, bottomRight.x + m_originX,
          bottomRight.y + m_originY};
  r.IntersectWith(TRect::FromShortRect(m_clipRect));
  if (r.IsEmpty()) {
    m_clipRect.Set(1, 1, 0, 0);
  } else {
    m_clipRect.Set(static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                   static_cast<int16_t>(r.right), static_cast<int16_t>(r.bottom));
  }
}

void CDC::GetOrigin(TShortPoint* out) {
  out->x = m_originX;
  out->y = m_originY;
}

void CDC::OffsetOrigin(int16_t dx, int16_t dy) {
  m_originX = static_cast<int16_t>(m_originX + dx);
  m_originY = static_cast<int16_t>(m_originY + dy);
}

void CDC::GetClipRect(TShortRect* out) {
  // Taking off the origin can leave the 16-bit range: a left of 0 with origin -32768 would be
  // 32768 and is held at 32767.
  out->Set(Clamp16(m_clipRect.left - m_originX), Clamp16(m_clipRect.top - m_originY),
           Clamp16(m_clipRect.right - m_originX), Clamp16(m_clipRect.bottom - m_originY));
}

void CDC::SetClipRect(const TShortRect& rect) {
  // Limited to the bounds; an empty result stays empty and within 16 bits.
  const TShortRect& b = m_boundsRect;
  // Starts from the bounds, not from the current clip, so unlike NarrowClip this can also widen
  // the clip.
  const int32_t left = std::max<int32_t>(rect.left + m_originX, b.left);
  const int32_t top = std::max<int32_t>(rect.top + m_originY, b.top);
  const int32_t right = std::min<int32_t>(rect.right + m_originX, b.right);
  const int32_t bottom = std::min<int32_t>(rect.bottom + m_originY, b.bottom);
  // Keeps an empty result right beside the bounds. With bounds 0..99 and a rectangle at 200..300,
  // left becomes 100 and right 99, which reads as empty.
  m_clipRect.Set(Clamp16(std::min(left, b.right + 1)), Clamp16(std::min(top, b.bottom + 1)),
                 Clamp16(std::max(right, b.left - 1)), Clamp16(std::max(bottom, b.top - 1)));
}

void CDC::GetBoundsRect(TShortRect* out) { *out = m_boundsRect; }

void CDC::ReservedRectQueryA(TShortRect* out) { out->Set(1, 1, 0, 0); }

void CDC::ReservedRectQueryB(TShortRect* out) { out->Set(1, 1, 0, 0); }

void CDC::ColorFromRGB(const TColor&, uint32_t*) {}

void CDC::RGBFromColor(uint32_t, TColor*) {}

int32_t CDC::GetPixel(int32_t, int32_t) { return 0; }

void CDC::SetPixel(int32_t, int32_t, uint32_t) {}

void CDC::DrawLine(int32_t, int32_t, int32_t, int32_t, uint32_t, uint16_t) {}

void CDC::FillRect(const TShortRect&, uint32_t) {}

void CDC::DrawCircle(int32_t, int32_t, int32_t, uint32_t) {}

void CDC::CopyToBitmap(CBitmap*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

void CDC::Blit(CBitmap*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
               const uint8_t*) {}

void CDC::ReservedOpTwo(uint32_t, uint32_t) {}

void CDC::BlitConvert(CBitmap*, const PixelConverter*, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t, const uint8_t*) {}

void CDC::ReservedOpFour(uint32_t, uint32_t, uint32_t, uint32_t) {}

void CDC::ReservedOpOne(uint32_t) {}

CBitmap* CDC::GetBitmap() { return nullptr; }

void CDC::DrawRect(const TShortRect& r, uint32_t value, uint16_t pattern) {
  if (r.IsEmpty()) return;
  // A side from left to right takes right - left pattern steps between its end pixels. Rotating by
  // that amount makes the next line start with the bit the corner just had; for 0..20 that is 20 %
  // 16 = 4.
  const uint32_t across = static_cast<uint32_t>(r.right - r.left) % 16;
  const uint32_t down = static_cast<uint32_t>(r.bottom - r.top) % 16;
  DrawLine(r.left, r.top, r.right, r.top, value, pattern);
  pattern = RotateLeft(pattern, across);
  DrawLine(r.right, r.top, r.right, r.bottom, value, pattern);
  pattern = RotateLeft(pattern, down);
  DrawLine(r.right, r.bottom, r.left, r.bottom, value, pattern);
  pattern = RotateLeft(pattern, across);
  DrawLine(r.left, r.bottom, r.left, r.top, value, pattern);
}

void CDC::Draw3DRect(const TShortRect& r, uint32_t light, uint32_t dark) {
  if (r.IsEmpty()) return;
  // The order settles the shared corners: the second line turns the top right one dark, and the
  // last line turns the bottom left one light again.
  DrawLine(r.left, r.top, r.right, r.top, light, 0xFFFF);
  DrawLine(r.right, r.top, r.right, r.bottom, dark, 0xFFFF);
  DrawLine(r.right, r.bottom, r.left, r.bottom, dark, 0xFFFF);
  DrawLine(r.left, r.bottom, r.left, r.top, light, 0xFFFF);
}

void CDC::DrawCursor(CCursor* cursor, TShortPoint point) {
  if (!cursor || !cursor->bitmap) return;
  // The picture goes up and left by the hot spot: point (100, 50) with hot spot (2, 1) draws at
  // (98, 49). The size of 32000 asks for more than the picture holds and leaves it to Blit to clip
  // to the source.
  Blit(cursor->bitmap, point.x - cursor->hotSpotX, point.y - cursor->hotSpotY, 32000, 32000, 0, 0,
       static_cast<int32_t>(cursor->transparentColor), nullptr);
}

void CDC::TileBlit(TShortPoint topLeft, TShortPoint bottomRight, CBitmap* source,
                   const TShortRect& sourceRect, int32_t transparent, const uint8_t* map,
                   int16_t phaseX, int16_t phaseY) {
  const int32_t tw = sourceRect.right - sourceRect.left + 1;
  const int32_t th = sourceRect.bottom - sourceRect.top + 1;
  if (tw <= 0 || th <= 0 || !source) return;
  // Restored at the end whether or not anything was drawn, since the narrowed clip must not
  // outlast the call.
  const TShortRect saved = m_clipRect;
  NarrowClip(topLeft, bottomRight);
  const TShortRect clip = m_clipRect;
  if (!clip.IsEmpty()) {
    // Only the size of the phase counts, so the grid never starts right of or below topLeft. That
    // keeps the remainders below from being negative.
    const int32_t gridX = topLeft.x + m_originX - (phaseX < 0 ? -phaseX : phaseX);
    const int32_t gridY = topLeft.y + m_originY - (phaseY < 0 ? -phaseY : phaseY);
    // Steps back from the clip edge to the start of the tile covering it, skipping tiles that lie
    // wholly outside. With gridX 10, tw 8 and clip.left 30, the remainder is 4 and the first tile
    // starts at 26.
    const int32_t sx = clip.left - (clip.left - gridX) % tw;
    const int32_t sy = clip.top - (clip.top - gridY) % th;
    for (int32_t y = sy; y <= clip.bottom; y += th) {
      for (int32_t x = sx; x <= clip.right; x += tw) {
        // Whole tiles are requested even at the edges; the narrowed clip cuts off what sticks out.
        // The origin is subtracted because Blit adds it.
        Blit(source, x - m_originX, y - m_originY, tw, th, sourceRect.left, sourceRect.top,
             transparent, map);
      }
    }
  }
  m_clipRect = saved;
}

void CDC::DrawFrame(const TShortRect& d, CBitmap* source, const TShortRect& s, int16_t L,
                    int16_t M, int16_t T, int16_t H, int32_t transparent, const uint8_t* map) {
  if (!source) return;
  // Right and bottom sizes are what the source has left: 16 pixels across with L = 4 and M = 8
  // give R = 4.
  const int32_t R = (s.right - s.left + 1) - L - M;
  const int32_t B = (s.bottom - s.top + 1) - T - H;
  // Zero phase starts the pattern at each part's own top left corner. A part with no source width
  // or height draws nothing, as TileBlit returns early.
  auto tile = [&](int32_t sl, int32_t st, int32_t sr, int32_t sb, int32_t dl, int32_t dt,
                  int32_t dr, int32_t db) {
    TileBlit(TShortPoint{Clamp16(dl), Clamp16(dt)}, TShortPoint{Clamp16(dr), Clamp16(db)}, source,
             TShortRect{Clamp16(sl), Clamp16(st), Clamp16(sr), Clamp16(sb)}, transparent, map, 0,
             0);
  };
  Blit(source, d.left, d.top, L, T, s.left, s.top, transparent, map);
  // The edge fills the gap between the corners. When the target is narrower than L + R, its right
  // falls left of its left, the clip becomes empty and only the corners are drawn.
  tile(s.left + L, s.top, s.left + L + M - 1, s.top + T - 1, d.left + L, d.top, d.right - R,
       d.top + T - 1);
  Blit(source, d.right - R + 1, d.top, R, T, s.left + L + M, s.top, transparent, map);
  tile(s.left, s.top + T, s.left + L - 1, s.top + T + H - 1, d.left, d.top + T, d.left + L - 1,
       d.bottom - B);
  // The centre is tiled in both directions, from d.left + L to d.right - R and from d.top + T to
  // d.bottom - B.
  tile(s.left + L, s.top + T, s.left + L + M - 1, s.top + T + H - 1, d.left + L, d.top + T,
       d.right - R, d.bottom - B);
  tile(s.left + L + M, s.top + T, s.right, s.top + T + H - 1, d.right - R + 1, d.top + T, d.right,
       d.bottom - B);
  // The bottom row is placed from d.bottom upwards, so it ends exactly on the inclusive bottom
  // edge.
  Blit(source, d.left, d.bottom - B + 1, L, B, s.left, s.top + T + H, transparent, map);
  tile(s.left + L, s.top + T + H, s.left + L + M - 1, s.bottom, d.left + L, d.bottom - B + 1,
       d.right - R, d.bottom);
  Blit(source, d.right - R + 1, d.bottom - B + 1, R, B, s.left + L + M, s.top + T + H, transparent,
       map);
}
