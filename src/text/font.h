// Bitmap fonts for 8-bit text: every character code 0-255 has a width and
// at most one glyph of the font's full height. `CFont` is the interface and
// measures; `CBMPFont` (bmp_font.h) blits glyphs from a BMP sheet, `CSFont`
// (sfont.h) paints one-colour run-coded glyphs. Both font files start with
// or contain the 562-byte descriptor below (little-endian).
//
// Text is 8-bit codes; a length of -1 means up to the terminator. Widths
// and positions are pixels; measuring uses 16-bit arithmetic.
//
// This header also offers the start-up call that registers the platform's
// resource loaders (bitmaps, 8-bit fonts, wide fonts) with the resource
// locator of foundation/resource_cache.h.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class CBitmap;
class CDC;
class CFile;
struct TColor;

struct FontDescriptor {
  static constexpr uint32_t kSize = 562;
  uint8_t reserved0[32] = {};  // kept and written back, not interpreted
  int16_t height = 0;          // of every glyph
  int16_t maxWidth = 0;        // the widest glyph (CSFont clipping)
  uint8_t reserved1[10] = {};
  int16_t spacing = 0;         // subtracted from a width when the pen advances
  int16_t glyphCount = 0;      // glyph rows of a CBMPFont sheet
  uint8_t widths[256] = {};
  uint8_t glyphIndex[256] = {};  // CBMPFont sheet row; >= glyphCount: no glyph

  void Decode(const uint8_t bytes[kSize]);
  void Encode(uint8_t bytes[kSize]) const;
};

class CFont : public CObject {
  DM_DECLARE_CLASS(CFont, CObject)

 public:
  CFont() = default;
  ~CFont() override = default;
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;

  // Takes a glyph sheet (owned from then on) and copies the descriptor.
  // "Not implemented yet" here and in CSFont.
  virtual const char* SetData(CBitmap* sheet, const FontDescriptor& descriptor);
  // Reads / writes the font's file form at the file's position; null or an
  // error name (ERR_UNKNOWN when there is nothing to save or no sheet came).
  virtual const char* Load(CFile* file);
  virtual const char* Save(CFile* file);
  // Sum of (width - spacing), plus spacing when not 0; 0 for no text.
  virtual int16_t TextWidth(const char* text, int32_t length);
  virtual int16_t CharWidth(uint8_t ch);
  virtual int16_t GetHeight();
  // Characters that fit in `width`, each costing (width - spacing).
  virtual int32_t CharsThatFit(int16_t width, const char* text, int32_t length);
  // Draw at logical (x, y), the top of the glyphs. `map`: 256 indices for
  // 8-bit sheets (CSFont takes map[1] as its colour). Colour lists: records
  // or pixel values of the context, layer 1 first.
  virtual void DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                        const uint8_t* map);
  virtual void DrawTextRGB(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                           const TColor* colors, int32_t count);
  virtual void DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                              const uint32_t* colors, int32_t count);

  const FontDescriptor& GetDescriptor() const { return m_descriptor; }

 protected:
  // The text's length for a length of -1, 0 for a null text.
  static int32_t TextLength(const char* text, int32_t length);

  FontDescriptor m_descriptor;
};

// Registers with the resource locator: type 9 bitmaps (BMP files), type 10
// 8-bit fonts (a file starting "SFNT" is a CSFont, any other a CBMPFont) and
// type 13 ABCF fonts, with the sizes the cache charges for them. Called once
// at start-up, before the first resource is loaded.
void RegisterPlatformResourceLoaders();
