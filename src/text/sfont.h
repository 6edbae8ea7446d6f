// Bitmap fonts of one-colour run-coded glyphs ("SFNT" files), painted
// straight into the surface bitmap in the font's text colour.
//
// File (little-endian): "SFNT", the 562-byte descriptor, 256 signed 16-bit
// glyph offsets into the glyph data, the data size n (signed 32-bit), then
// n bytes of glyph data. A glyph is `height` rows; each row a count byte k
// and k run bytes, a run byte skipping (high nibble) then painting (low
// nibble) pixels. A character of width 0 has no glyph.
//
// Offsets and row lengths are checked against the data as glyphs are drawn:
// a glyph whose offset lies outside the data is not drawn, and one whose
// rows run past the end stops there.
#pragma once

#include "foundation/geometry.h"
#include "text/font.h"

class CSFont : public CFont {
  DM_DECLARE_CLASS(CSFont, CFont)

 public:
  CSFont() = default;
  // Frees the glyph data.
  ~CSFont() override;

  // "BADFILEFORMAT" when the file does not start with "SFNT", "ALLOCFAIL",
  // "EOF" for a file that ends early or a negative data size, or the read
  // error. On failure the font holds no data.
  const char* Load(CFile* file) override;
  // ERR_UNKNOWN without data; else the first write error.
  const char* Save(CFile* file) override;
  // Each sets the text colour when given one (map[1], the first record
  // converted, the first value), which is kept for later draws; then paints
  // the glyphs. Characters of width 0 are skipped without advancing.
  void DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                const uint8_t* map) override;
  void DrawTextRGB(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                   const TColor* colors, int32_t count) override;
  void DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                      const uint32_t* colors, int32_t count) override;
  // Takes `size` bytes of glyph data (new[]; owned from then on) and copies
  // the descriptor; the glyph offsets stay as they were.
  virtual const char* SetGlyphData(uint8_t* data, int32_t size, const FontDescriptor& descriptor);

  void SetGlyphOffset(uint8_t ch, int16_t offset) { m_glyphOffsets[ch] = offset; }
  int16_t GetGlyphOffset(uint8_t ch) const { return m_glyphOffsets[ch]; }
  int32_t GetDataSize() const { return m_dataSize; }
  uint32_t GetTextColor() const { return m_textColor; }

 private:
  void Paint(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length);

  uint8_t* m_glyphData = nullptr;
  int16_t m_glyphOffsets[256] = {};
  int32_t m_dataSize = 0;
  uint32_t m_textColor = 0;
};

// Paints one glyph: `glyph` holds `size` bytes; `origin` is the address of
// device pixel (0, 0) of a locked surface whose rows are `pitch` bytes apart
// in y order (negative for bottom-up storage); (x, y) the glyph's device
// top-left; clip the device rectangle that may be written (inside the
// surface). Pixel types 1, 3, 6 (low bits of color), 4 and 5.
void DrawSFontGlyph(const uint8_t* glyph, uint32_t size, uint8_t* origin, int32_t x, int32_t y,
                    int16_t maxWidth, int16_t height, int32_t pitch, int16_t pixelType,
                    const TShortRect& clip, uint32_t color);
