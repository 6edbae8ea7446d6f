// Run-coded one-colour bitmap fonts ("SFNT").
#include "text/sfont.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/file.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"

DM_DEFINE_CLASS(CSFont)

namespace {

constexpr uint8_t kMagic[4] = {'S', 'F', 'N', 'T'};

// Turns a short read into ERR_EOF, so callers need not compare counts.
const char* SfontReadExact(CFile* file, void* buffer, uint32_t count) {
  uint32_t got = 0;
  if (const char* err = file->Read(buffer, count, &got)) return err;
  return got == count ? nullptr : ERR_EOF;
}

const char* WriteExact(CFile* file, const void* buffer, uint32_t count) {
  uint32_t put = 0;
  if (const char* err = file->Write(buffer, count, &put)) return err;
  return put == count ? nullptr : ERR_WRITEFAIL;
}

// Writes n equal pixels from p on. memcpy is used because p need not be aligned for 16 or 32 bits.
// A pixel type not listed draws nothing.
void PutPixels(uint8_t* p, int32_t n, int16_t type, uint32_t color) {
  for (int32_t i = 0; i < n; i++) {
    switch (type) {
      case PIXEL_TYPE_8: p[i] = uint8_t(color); break;
      case PIXEL_TYPE_555:
      case PIXEL_TYPE_565: {
        const uint16_t v = uint16_t(color);
        std::memcpy(p + 2 * i, &v, 2);
        break;
      }
      case PIXEL_TYPE_24:
        p[3 * i] = uint8_t(color);
        p[3 * i + 1] = uint8_t(color >> 8);
        p[3 * i + 2] = uint8_t(color >> 16);
        break;
      case PIXEL_TYPE_32: std::memcpy(p + 4 * i, &color, 4); break;
      default: return;
    }
  }
}

}  // namespace

// A glyph is a sequence of rows, each a count byte followed by that many run bytes. In a run the
// high four bits skip pixels and the low four paint them. The row 02 13 21 has two runs: skip 1,
// paint 3, skip 2, paint 1, which gives ".###..#". Widths over 15 take several runs: 0F 05 paints
// 20 pixels in a row.
void DrawSFontGlyph(const uint8_t* glyph, uint32_t size, uint8_t* origin, int32_t x, int32_t y,
                    int16_t maxWidth, int16_t height, int32_t pitch, int16_t pixelType,
                    const TShortRect& clip, uint32_t color) {
  const int32_t bpp = BitsPerPixelOfType(pixelType) / 8;
  if (!glyph || !origin || bpp == 0) return;
  // The sum is taken in 64 bits, since x + maxWidth could overflow 32.
  if (x > clip.right || int64_t(x) + maxWidth < clip.left) return;
  const uint8_t* p = glyph;
  const uint8_t* end = glyph + size;
  for (int32_t row = 0; row < height; row++) {
    if (p >= end) return;
    const uint32_t k = *p++;
    if (uint32_t(end - p) < k) return;  // a row cut short by the data's end
    const uint8_t* runs = p;
    p += k;
    const int64_t py = int64_t(y) + row;
    // Rows above the clip still have to be read, because the count byte is the only way to find
    // the next row. Below the clip nothing more can show, so drawing ends.
    if (py < clip.top) continue;
    if (py > clip.bottom) return;
    uint8_t* line = origin + py * pitch;
    int64_t px = x;
    for (uint32_t i = 0; i < k; i++) {
      px += runs[i] >> 4;
      const int64_t paint = runs[i] & 15;
      const int64_t from = std::max<int64_t>(px, clip.left);
      // Both ends are inclusive. With px = 3, paint = 4 and clip.right = 5 the run is cut to 3..5;
      // a paint of 0 gives to < from and draws nothing.
      const int64_t to = std::min<int64_t>(px + paint - 1, clip.right);
      if (from <= to) PutPixels(line + from * bpp, int32_t(to - from + 1), pixelType, color);
      px += paint;
    }
  }
}

CSFont::~CSFont() { delete[] m_glyphData; }

const char* CSFont::Load(CFile* file) {
  if (!file) return ERR_BADPARAMS;
  uint8_t magic[4];
  if (const char* err = SfontReadExact(file, magic, 4)) return err;
  if (std::memcmp(magic, kMagic, 4) != 0) return ERR_BADFILEFORMAT;
  // Up to here a failure keeps the old font. From here on it leaves the font without glyph data,
  // and Paint then draws nothing.
  delete[] m_glyphData;
  m_glyphData = nullptr;
  m_dataSize = 0;
  // Descriptor, 256 offsets of two bytes, and the data size in four bytes, low byte first.
  uint8_t head[FontDescriptor::kSize + 512 + 4];
  if (const char* err = SfontReadExact(file, head, sizeof head)) return err;
  const uint8_t* q = head + FontDescriptor::kSize;
  const int32_t size = int32_t(uint32_t(q[512]) | uint32_t(q[513]) << 8 | uint32_t(q[514]) << 16 |
                               uint32_t(q[515]) << 24);
  // The data must be in the file before a block is allocated for it.
  if (size < 0 || uint64_t(file->Tell()) + uint32_t(size) > file->GetSize()) return ERR_EOF;
  // At least one byte is allocated, so a non-null m_glyphData marks a loaded font even when the
  // size is 0.
  uint8_t* data = new (std::nothrow) uint8_t[size > 0 ? size : 1];
  if (!data) return ERR_ALLOCFAIL;
  if (const char* err = SfontReadExact(file, data, uint32_t(size))) {
    delete[] data;
    return err;
  }
  m_descriptor.Decode(head);
  // Offsets are signed: the bytes 34 12 give 0x1234, while values from 0x8000 up turn negative and
  // mark a character that Paint does not draw.
  for (uint32_t c = 0; c < 256; c++) m_glyphOffsets[c] = int16_t(q[2 * c] | q[2 * c + 1] << 8);
  m_glyphData = data;
  m_dataSize = size;
  return nullptr;
}

const char* CSFont::Save(CFile* file) {
  if (!m_glyphData) return ERR_UNKNOWN;
  if (!file) return ERR_BADPARAMS;
  uint8_t head[4 + FontDescriptor::kSize + 512 + 4];
  std::memcpy(head, kMagic, 4);
  m_descriptor.Encode(head + 4);
  uint8_t* q = head + 4 + FontDescriptor::kSize;
  for (uint32_t c = 0; c < 256; c++) {
    q[2 * c] = uint8_t(m_glyphOffsets[c]);
    // The cast to unsigned keeps the sign of a negative offset out of the shift.
    q[2 * c + 1] = uint8_t(uint16_t(m_glyphOffsets[c]) >> 8);
  }
  for (uint32_t i = 0; i < 4; i++) q[512 + i] = uint8_t(uint32_t(m_dataSize) >> (8 * i));
  if (const char* err = WriteExact(file, head, sizeof head)) return err;
  return WriteExact(file, m_glyphData, uint32_t(m_dataSize));
}

// Takes over data, which must come from new uint8_t[] because it is freed with delete[]. Passing
// the current block again keeps it. The glyph offsets are not touched.
const char* CSFont::SetGlyphData(uint8_t* data, int32_t size, const FontDescriptor& descriptor) {
  if (data != m_glyphData) delete[] m_glyphData;
  m_glyphData = data;
  m_dataSize = data && size > 0 ? size : 0;
  m_descriptor = descriptor;
  return nullptr;
}

void CSFont::DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                      const uint8_t* map) {
  // The font has one ink, so a single map entry counts. Without a map the colour of the previous
  // call stays in use; the two variants below do the same with their first colour.
  if (map) m_textColor = map[1];
  Paint(dc, x, y, text, length);
}

void CSFont::DrawTextRGB(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                         const TColor* colors, int32_t count) {
  if (dc && colors && count > 0) dc->ColorFromRGB(colors[0], &m_textColor);
  Paint(dc, x, y, text, length);
}

void CSFont::DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                            const uint32_t* colors, int32_t count) {
  if (colors && count > 0) m_textColor = colors[0];
  Paint(dc, x, y, text, length);
}

void CSFont::Paint(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length) {
  if (!dc || !text || !m_glyphData) return;
  CBitmap* bitmap = dc->GetBitmap();
  if (!bitmap) return;
  // Held until the function returns, because origin points into the locked block.
  ScopedMemLock lock(bitmap->GetPixelBlock());
  if (!lock) return;
  uint8_t* origin = static_cast<uint8_t*>(bitmap->PixelAddress(0, 0));
  if (!origin) return;
  TShortPoint o;
  dc->GetOrigin(&o);
  TShortRect clip;
  dc->GetClipRect(&clip);
  // Device clip, never outside the surface.
  clip.Set(int16_t(std::max<int32_t>(clip.left + o.x, 0)), int16_t(std::max<int32_t>(clip.top + o.y, 0)),
           int16_t(std::min<int32_t>(clip.right + o.x, bitmap->GetWidth() - 1)),
           int16_t(std::min<int32_t>(clip.bottom + o.y, bitmap->GetHeight() - 1)));
  if (clip.IsEmpty()) return;
  const FontDescriptor& d = m_descriptor;
  int64_t px = int64_t(x) + o.x;
  const int64_t py = int64_t(y) + o.y;
  // Checked before the cast to 32 bits below, which would otherwise wrap.
  if (py < INT32_MIN || py > INT32_MAX) return;
  const int32_t n = TextLength(text, length);
  for (int32_t i = 0; i < n; i++) {
    const uint8_t c = uint8_t(text[i]);
    // A width of 0 means no such character: it neither draws nor moves the pen.
    if (d.widths[c] == 0) continue;
    const int16_t offset = m_glyphOffsets[c];
    // A bad offset skips the drawing but not the advance, so the rest of the text keeps its place.
    if (offset >= 0 && offset < m_dataSize && px >= INT32_MIN && px <= INT32_MAX) {
      DrawSFontGlyph(m_glyphData + offset, uint32_t(m_dataSize - offset), origin, int32_t(px),
                     int32_t(py), d.maxWidth, d.height, bitmap->GetPitch(), bitmap->GetPixelType(),
                     clip, m_textColor);
    }
    // Spacing is subtracted: a width of 8 with a spacing of 1 advances by 7, so neighbours overlap
    // by one column.
    px += d.widths[c] - d.spacing;
  }
}
