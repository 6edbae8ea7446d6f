// Wide-text fonts and anti-aliased glyph drawing.
//
// Design: text reaches the screen in three steps. MeasureTextW / DrawTextW
// convert UTF-8 to 16-bit units and let the font lay them out (A, B, C
// widths plus kerning, in floats truncated to pixels); the font finds each
// glyph's box and runs (abcf_font.cpp); the renderer here decodes the runs,
// clipped to the context, and writes each pixel: level 7 the text colour,
// levels 1-6 one or two reads from a blend table that the program-wide blend
// cache keeps per (text colour, pixel type). Clipping skips run pixels, never
// whole runs, so a clipped glyph shows exactly the pixels of the unclipped
// one inside the clip.
#include "text/wide_font.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/geometry.h"
#include "foundation/text_convert.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"

int32_t CWideFont::ReservedOpThree(uintptr_t, uintptr_t, uintptr_t) { return 0; }

char16_t* CWideFont::CopyText(const char16_t* text, char16_t* destination, int32_t capacity) {
  if (!text || !destination || capacity <= 0) return nullptr;
  int32_t length = 0;
  while (length < capacity && text[length]) length++;
  if (length >= capacity) return nullptr;
  std::memcpy(destination, text, sizeof(char16_t) * size_t(length));
  return destination;
}

// ---- blend tables ----

CGlyphBlendCache* g_glyphBlendCache = nullptr;

void CreateGlyphBlendCache() {
  if (!g_glyphBlendCache) g_glyphBlendCache = new CGlyphBlendCache;
}

void DestroyGlyphBlendCache() {
  delete g_glyphBlendCache;
  g_glyphBlendCache = nullptr;
}

CGlyphBlendCache::~CGlyphBlendCache() {
  for (Slot& s : m_slots) delete[] s.table;
}

namespace {

// b blended towards t by level / 7, rounded to the nearest integer (the
// fraction is a multiple of 1/7, never one half).
inline uint32_t Blend(uint32_t b, uint32_t t, uint32_t level) {
  return (b * (7 - level) + t * level + 3) / 7;
}

uint32_t TableSize(int16_t type) {
  switch (type) {
    case PIXEL_TYPE_8: return 2048;
    case PIXEL_TYPE_555: return 16896;
    case PIXEL_TYPE_565: return 33280;
    case PIXEL_TYPE_24: return 6144;
    default: return 0;
  }
}

// R table (256 values) then GB table, for 555 (greenBits 5) or 565 (6).
void Fill16(uint16_t* table, const TColor& c, uint32_t redShift, uint32_t greenBits) {
  const uint32_t tr = c.red >> 3, tg = c.green >> (8 - greenBits), tb = c.blue >> 3;
  for (uint32_t r = 0; r < 32; r++) {
    for (uint32_t j = 0; j < 8; j++) table[r * 8 + j] = uint16_t(Blend(r, tr, j) << redShift);
  }
  uint16_t* gb = table + 256;
  for (uint32_t g = 0; g < (1u << greenBits); g++) {
    for (uint32_t b = 0; b < 32; b++) {
      for (uint32_t j = 0; j < 8; j++) {
        gb[((g << 5) | b) * 8 + j] = uint16_t(Blend(g, tg, j) << 5 | Blend(b, tb, j));
      }
    }
  }
}

void FillChannels(uint8_t* table, const TColor& c) {
  const uint8_t channels[3] = {c.red, c.green, c.blue};
  for (uint32_t k = 0; k < 3; k++) {
    for (uint32_t j = 0; j < 8; j++) {
      for (uint32_t v = 0; v < 256; v++) table[k * 2048 + j * 256 + v] = uint8_t(Blend(v, channels[k], j));
    }
  }
}

bool FillPaletted(uint8_t* table, const TColor& c, CPalette* palette) {
  if (!palette || !palette->GetEntries()) return false;
  if (!palette->GetInverseTable() && palette->BuildInverseTable()) return false;
  ScopedMemLock entries(palette->GetEntries());
  ScopedMemLock inverse(palette->GetInverseTable());
  if (!entries || !inverse) return false;
  const TColor* e = entries.As<TColor>();
  const uint8_t* inv = inverse.As<uint8_t>();
  const uint32_t count = std::min<uint32_t>(palette->GetCount(), 256);
  std::memset(table, 0, 2048);
  for (uint32_t i = 0; i < count; i++) {
    for (uint32_t j = 0; j < 8; j++) {
      uint32_t r = Blend(e[i].red, c.red, j) >> 3, g = Blend(e[i].green, c.green, j) >> 3;
      uint32_t b = Blend(e[i].blue, c.blue, j) >> 3;
      table[i * 8 + j] = inv[r << 10 | g << 5 | b];
    }
  }
  return true;
}

}  // namespace

const uint8_t* CGlyphBlendCache::GetTable(TColor* color, int16_t pixelType, CPalette* palette) {
  if (pixelType == PIXEL_TYPE_32) pixelType = PIXEL_TYPE_24;
  const uint32_t size = TableSize(pixelType);
  if (!color || size == 0) return nullptr;
  color->extra = 0;
  const uint32_t key = uint32_t(color->blue) | uint32_t(color->green) << 8 | uint32_t(color->red) << 16;
  if (m_lastTable && key == m_lastKey && pixelType == m_lastType) return m_lastTable;
  Slot* pick = &m_slots[0];
  for (Slot& s : m_slots) {
    if (s.table && s.key == key && s.type == pixelType) {
      pick = &s;
      break;
    }
    if (s.stamp < pick->stamp) pick = &s;
  }
  if (!(pick->table && pick->key == key && pick->type == pixelType)) {
    delete[] pick->table;
    pick->table = new uint8_t[size];
    pick->key = key;
    pick->type = pixelType;
    bool filled = true;
    switch (pixelType) {
      case PIXEL_TYPE_555: Fill16(reinterpret_cast<uint16_t*>(pick->table), *color, 10, 5); break;
      case PIXEL_TYPE_565: Fill16(reinterpret_cast<uint16_t*>(pick->table), *color, 11, 6); break;
      case PIXEL_TYPE_24: FillChannels(pick->table, *color); break;
      default: filled = FillPaletted(pick->table, *color, palette); break;
    }
    if (!filled) {
      delete[] pick->table;
      *pick = Slot();
      m_lastTable = nullptr;
      return nullptr;
    }
  }
  pick->stamp = ++m_counter;
  m_lastKey = key;
  m_lastType = pixelType;
  m_lastTable = pick->table;
  return pick->table;
}

// ---- the renderer ----

namespace {

CGlyphRenderer g_defaultRenderer;
// Larger boxes are refused: no surface is this big, and run positions stay
// far inside 32 bits.
constexpr int64_t kMaxGlyphSide = 32768;

// Walks the runs of one glyph pixel by pixel without running off their end.
struct RunCursor {
  const uint8_t* p;
  const uint8_t* end;
  uint32_t left = 0;  // pixels left in the current run
  uint32_t level = 0;

  bool Refill() {
    if (p == end) return false;
    level = *p >> 5;
    left = (*p & 31u) + 1;
    p++;
    return true;
  }
  bool Skip(uint32_t n) {
    while (n > 0) {
      if (left == 0 && !Refill()) return false;
      uint32_t k = std::min(left, n);
      left -= k;
      n -= k;
    }
    return true;
  }
};

// Paints n pixels of one level starting at dst.
struct Painter {
  int16_t type;
  const uint8_t* table;
  TColor color;

  void Paint(uint8_t* dst, uint32_t n, uint32_t level) const {
    switch (type) {
      case PIXEL_TYPE_8:
        for (uint32_t i = 0; i < n; i++) dst[i] = level == 7 ? table[7] : table[dst[i] * 8 + level];
        break;
      case PIXEL_TYPE_555:
      case PIXEL_TYPE_565: Paint16(reinterpret_cast<uint16_t*>(dst), n, level); break;
      case PIXEL_TYPE_24: PaintBytes(dst, n, level, 3); break;
      case PIXEL_TYPE_32: PaintBytes(dst, n, level, 4); break;
      default: break;
    }
  }
  void Paint16(uint16_t* dst, uint32_t n, uint32_t level) const {
    const uint16_t* r = reinterpret_cast<const uint16_t*>(table);
    const uint16_t* gb = r + 256;
    const uint32_t redShift = type == PIXEL_TYPE_555 ? 10 : 11;
    const uint32_t lowMask = type == PIXEL_TYPE_555 ? 0x3FF : 0x7FF;
    if (level == 7) {
      const uint16_t v = uint16_t(r[7] | gb[7]);
      for (uint32_t i = 0; i < n; i++) std::memcpy(dst + i, &v, 2);
      return;
    }
    for (uint32_t i = 0; i < n; i++) {
      uint16_t v;
      std::memcpy(&v, dst + i, 2);
      v = uint16_t(r[((v >> redShift) & 31) * 8 + level] | gb[(v & lowMask) * 8 + level]);
      std::memcpy(dst + i, &v, 2);
    }
  }
  void PaintBytes(uint8_t* dst, uint32_t n, uint32_t level, uint32_t step) const {
    for (uint32_t i = 0; i < n; i++, dst += step) {
      if (level == 7) {
        dst[0] = color.blue;
        dst[1] = color.green;
        dst[2] = color.red;
      } else {
        dst[0] = table[2 * 2048 + level * 256 + dst[0]];
        dst[1] = table[1 * 2048 + level * 256 + dst[1]];
        dst[2] = table[0 * 2048 + level * 256 + dst[2]];
      }
    }
  }
};

}  // namespace

CGlyphRenderer* g_glyphRenderer = &g_defaultRenderer;

const char* CGlyphRenderer::DrawGlyph(CDC* dc, int32_t x, int32_t y, uint32_t color,
                                      const int32_t box[4], const uint8_t* runs, uint32_t size) {
  if (!dc || !box) return ERR_UNKNOWN;
  TShortPoint origin;
  dc->GetOrigin(&origin);
  TShortRect clip;
  dc->GetClipRect(&clip);
  // 64-bit arithmetic: boxes and points come from callers and files.
  const int64_t gw = int64_t(box[2]) - box[0] + 1, gh = int64_t(box[3]) - box[1] + 1;
  if (gw <= 0 || gh <= 0) return nullptr;
  if (gw > kMaxGlyphSide || gh > kMaxGlyphSide) return ERR_UNKNOWN;
  const int64_t gl = int64_t(x) + origin.x + box[0], gt = int64_t(y) + origin.y + box[1];
  CBitmap* bitmap = dc->GetBitmap();
  int64_t vl = std::max<int64_t>(gl, clip.left + origin.x), vt = std::max<int64_t>(gt, clip.top + origin.y);
  int64_t vr = std::min<int64_t>(gl + gw - 1, clip.right + origin.x);
  int64_t vb = std::min<int64_t>(gt + gh - 1, clip.bottom + origin.y);
  if (bitmap) {  // never outside the surface, whatever the clip says
    vl = std::max<int64_t>(vl, 0);
    vt = std::max<int64_t>(vt, 0);
    vr = std::min<int64_t>(vr, bitmap->GetWidth() - 1);
    vb = std::min<int64_t>(vb, bitmap->GetHeight() - 1);
  }
  if (vr < vl || vb < vt) return nullptr;
  if (!bitmap) return ERR_UNKNOWN;
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return ERR_UNKNOWN;
  Painter painter{bitmap->GetPixelType(), nullptr, TColor()};
  dc->RGBFromColor(color, &painter.color);
  CreateGlyphBlendCache();
  painter.table = g_glyphBlendCache->GetTable(&painter.color, painter.type, bitmap->GetPalette());
  if (!painter.table) return painter.type == PIXEL_TYPE_8 ? ERR_UNKNOWN : nullptr;
  const uint32_t bpp = uint32_t(bitmap->GetBytesPerPixel());
  const uint32_t vw = uint32_t(vr - vl + 1);
  RunCursor cursor{runs, runs ? runs + size : nullptr};
  if (!cursor.Skip(uint32_t(vt - gt) * uint32_t(gw) + uint32_t(vl - gl))) return nullptr;
  for (int64_t row = vt; row <= vb; row++) {
    uint8_t* dst = static_cast<uint8_t*>(bitmap->PixelAddress(int32_t(vl), int32_t(row)));
    for (uint32_t need = vw; need > 0;) {
      if (cursor.left == 0 && !cursor.Refill()) return nullptr;
      const uint32_t k = std::min(cursor.left, need);
      if (cursor.level) painter.Paint(dst, k, cursor.level);
      dst += k * bpp;
      cursor.left -= k;
      need -= k;
    }
    if (row < vb && !cursor.Skip(uint32_t(gw) - vw)) return nullptr;
  }
  return nullptr;
}

// ---- text calls ----

namespace {

// UTF-8 to 16-bit units in `units` (kMaxLayoutChars + 1 entries); the
// number of units, or -1 when the text does not fit.
int32_t ConvertText(const char* text, int32_t count, char16_t* units) {
  std::memset(units, 0, sizeof(char16_t) * (kMaxLayoutChars + 1));
  if (count == 0) return 0;
  const uint32_t capacity = count < 0 ? kMaxLayoutChars + 1 : kMaxLayoutChars;
  if (!Utf8ToWide(units, capacity, text, count < 0 ? -1 : count)) return -1;
  int32_t n = 0;
  while (n < kMaxLayoutChars && units[n]) n++;
  return n;
}

struct Layout {
  char16_t units[kMaxLayoutChars + 1];
  char16_t copy[kMaxLayoutChars + 1];
  int32_t positions[kMaxLayoutChars + 1];
};
// One layout at a time: text is measured and drawn on the main thread only.
Layout g_layout;

}  // namespace

int32_t MeasureTextW(CWideFont* font, const char* text, int32_t count) {
  if (!font || !text) return 0;
  Layout* l = &g_layout;
  int32_t n = ConvertText(text, count, l->units);
  int32_t width = 0;
  if (n >= 0 && font->LayoutText(l->units, n, nullptr, nullptr, l->positions, nullptr, nullptr,
                                 kMaxLayoutChars)) {
    width = l->positions[n];
  }
  return width;
}

void DrawTextW(CDC* dc, CWideFont* font, int32_t x, int32_t y, const char* text, int32_t count,
               uint32_t color) {
  if (!dc || !font || !text) return;
  Layout* l = &g_layout;
  int32_t n = ConvertText(text, count, l->units);
  if (n >= 0 && font->LayoutText(l->units, n, l->copy, nullptr, l->positions, nullptr, nullptr,
                                 kMaxLayoutChars)) {
    for (int32_t i = 0; l->copy[i]; i++) {
      const int64_t at = int64_t(x) + l->positions[i];
      if (at >= INT32_MIN && at <= INT32_MAX) font->DrawGlyph(dc, int32_t(at), y, l->copy[i], color);
    }
  }
}
