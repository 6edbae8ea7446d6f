/*
 * Builds os cursors from standard names or from bitmaps. A CWinCursor makes its os cursor once, in
 * the constructor, and keeps it until destruction; pictures pass through ColourCursor, which turns
 * each pixel into ARGB by way of PixelArgb. MakeOsCursor is the way in for any CCursor: it hands
 * out the cursor a CWinCursor already holds, or builds a new black and white one from an 8-bit
 * bitmap, and reports through `owned` which of the two happened. Pixel blocks and palette entries
 * must be locked while they are read.
 */
#include "gfx/win_cursor.h"

#include <cstring>
#include <vector>

#include "os/cursor.h"

DM_DEFINE_CLASS(CWinCursor)

namespace {

struct StandardCursor {
  const char* name;
  os::SystemCursor kind;
};

const StandardCursor kStandard[] = {
    {"IDC_CROSS", os::SystemCursor::Cross},       {"IDC_WAIT", os::SystemCursor::Wait},
    {"IDC_ARROW", os::SystemCursor::Arrow},       {"IDC_SIZEALL", os::SystemCursor::SizeAll},
    {"IDC_APPSTARTING", os::SystemCursor::AppStarting},
};

// One pixel of a locked bitmap as 0xAARRGGBB (opaque), or 0 when it equals the
// transparent value.
uint32_t PixelArgb(CBitmap* b, const TColor* palette, uint32_t paletteCount, int32_t x, int32_t y,
                   uint32_t transparent) {
  const auto* p = static_cast<const uint8_t*>(b->PixelAddress(x, y));
  uint32_t v = 0, rgb = 0;
  switch (b->GetPixelType()) {
    case PIXEL_TYPE_8:
      v = p[0];
      // An index beyond the palette, or a missing palette, leaves the colour black but still
      // opaque.
      if (v < paletteCount) rgb = (uint32_t(palette[v].red) << 16) | (palette[v].green << 8) | palette[v].blue;
      break;
    case PIXEL_TYPE_555:
    case PIXEL_TYPE_565: {
      v = uint32_t(p[0] | (p[1] << 8));
      bool is565 = b->GetPixelType() == PIXEL_TYPE_565;
      uint32_t r = is565 ? (v >> 11) & 31 : (v >> 10) & 31;
      // The lowest bit of the six-bit green is dropped so that both 16-bit formats share the
      // five-bit expansion below.
      uint32_t g = is565 ? ((v >> 5) & 63) >> 1 : (v >> 5) & 31;
      uint32_t bl = v & 31;
      // Repeating the top bits in the low ones spreads 0..31 over the full 0..255: 31 becomes 255
      // and 16 becomes 132.
      rgb = (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((bl << 3) | (bl >> 2));
      break;
    }
    case PIXEL_TYPE_24:
      v = uint32_t(p[0] | (p[1] << 8) | (p[2] << 16));
      rgb = v;
      break;
    case PIXEL_TYPE_32:
      std::memcpy(&v, p, 4);
      // The top byte is left out of the colour but stays in `v`, so it does count in the
      // comparison with the transparent value.
      rgb = v & 0xFFFFFF;
      break;
    default: return 0;
  }
  // The comparison uses the raw stored value, not the converted colour: a palette index for 8-bit
  // pictures, the 16-bit word for 555 and 565.
  return v == transparent ? 0 : 0xFF000000u | rgb;
}

// A colour os cursor from a picture, cut at the system's cursor size.
os::Cursor* ColourCursor(CBitmap* b, int16_t hotX, int16_t hotY, uint32_t transparent) {
  if (!b || !b->GetPixelBlock() || b->GetWidth() <= 0 || b->GetHeight() <= 0) return nullptr;
  int32_t maxW, maxH;
  os::CursorSizeLimit(&maxW, &maxH);
  // Larger pictures are cropped, not scaled: with a limit of 32, a 48-pixel row keeps columns 0 to
  // 31.
  int32_t w = b->GetWidth() < maxW ? b->GetWidth() : maxW;
  int32_t h = b->GetHeight() < maxH ? b->GetHeight() : maxH;
  if (!MemHandleLock(b->GetPixelBlock())) return nullptr;
  const TColor* palette = nullptr;
  uint32_t count = 0;
  CPalette* pal = b->GetPalette();
  void* entries = pal && pal->GetEntries() ? MemHandleLock(pal->GetEntries()) : nullptr;
  if (entries) {
    palette = static_cast<const TColor*>(entries);
    count = pal->GetCount();
  }
  std::vector<uint32_t> argb(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) argb[size_t(y) * size_t(w) + size_t(x)] = PixelArgb(b, palette, count, x, y, transparent);
  // Both locks can go before the cursor is made, because the pixels have been converted into
  // `argb`.
  if (entries) MemHandleUnlock(pal->GetEntries());
  MemHandleUnlock(b->GetPixelBlock());
  return os::Cursor::CreateFromPixels(argb.data(), w, h, hotX, hotY);
}

// The two-colour cursor of an 8-bit picture: the system's cursor size,
// transparent where the picture has no pixel.
os::Cursor* MonochromeCursor(CCursor* c) {
  CBitmap* b = c->bitmap;
  int32_t w, h;
  os::CursorSizeLimit(&w, &h);
  // Starts fully transparent, so the area beyond a smaller picture stays clear, as does everything
  // when the pixels cannot be locked.
  std::vector<uint32_t> argb(size_t(w) * size_t(h), 0);
  if (b->GetPixelBlock() && MemHandleLock(b->GetPixelBlock())) {
    int32_t cw = b->GetWidth() < w ? b->GetWidth() : w;
    int32_t ch = b->GetHeight() < h ? b->GetHeight() : h;
    for (int32_t y = 0; y < ch; ++y) {
      for (int32_t x = 0; x < cw; ++x) {
        uint32_t v = *static_cast<const uint8_t*>(b->PixelAddress(x, y));
        if (v == c->transparentColor) continue;
        // The palette plays no part: index 0 is black, any other white. With transparent value
        // 255, index 7 gives white and 255 is skipped above.
        argb[size_t(y) * size_t(w) + size_t(x)] = v == 0 ? 0xFF000000u : 0xFFFFFFFFu;
      }
    }
    MemHandleUnlock(b->GetPixelBlock());
  }
  return os::Cursor::CreateFromPixels(argb.data(), w, h, c->hotSpotX, c->hotSpotY);
}

}  // namespace

CWinCursor::CWinCursor(const char* name, bool load) : m_name(name ? name : "") {
  if (!load || !name) return;
  for (const StandardCursor& s : kStandard) {
    // The match is exact and case-sensitive; an unlisted name creates no os cursor.
    if (std::strcmp(s.name, name) == 0) {
      m_osCursor = os::Cursor::CreateSystem(s.kind);
      return;
    }
  }
}

// Takes ownership of `picture`, which the destructor deletes; the caller must not delete it or
// share it with another owning cursor.
CWinCursor::CWinCursor(const char* name, CBitmap* picture, int16_t hotX, int16_t hotY,
                       uint32_t transparent)
    : m_name(name ? name : ""), m_ownedPicture(picture) {
  bitmap = picture;
  if (picture) {
    // Keeps the hot spot inside the picture: for a width of 32, 40 becomes 31 and -3 becomes 0.
    hotX = hotX < 0 ? 0 : hotX >= picture->GetWidth() ? int16_t(picture->GetWidth() - 1) : hotX;
    hotY = hotY < 0 ? 0 : hotY >= picture->GetHeight() ? int16_t(picture->GetHeight() - 1) : hotY;
  }
  hotSpotX = hotX;
  hotSpotY = hotY;
  transparentColor = transparent;
  m_osCursor = ColourCursor(picture, hotX, hotY, transparent);
}

CWinCursor::~CWinCursor() {
  delete m_osCursor;
  delete m_ownedPicture;
}

os::Cursor* MakeOsCursor(CCursor* cursor, bool* owned) {
  *owned = false;
  if (!cursor) return nullptr;
  // This os cursor still belongs to the CWinCursor, so `owned` stays false and the pointer is good
  // only while that object lives.
  if (CWinCursor* wc = KindOf<CWinCursor>(cursor)) return wc->GetOsCursor();
  if (!cursor->bitmap || cursor->bitmap->GetPixelType() != PIXEL_TYPE_8) return nullptr;
  // Each call makes a new os cursor, which the caller has to delete when `owned` is set.
  os::Cursor* made = MonochromeCursor(cursor);
  *owned = made != nullptr;
  return made;
}
