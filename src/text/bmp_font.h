// Bitmap fonts whose glyphs come from a BMP sheet: glyph row r occupies
// sheet rows r * height to (r + 1) * height - 1, left-aligned, as wide as the
// character's width. Glyphs are drawn with blits, so coloured and shaded
// sheets work, and an 8-bit sheet whose indices 1..n are colour layers can
// be recoloured per draw (DrawTextColors / DrawTextRGB).
//
// File: the 562-byte descriptor followed by a BMP file holding the sheet.
#pragma once

#include "text/font.h"

class CBMPFont : public CFont {
  DM_DECLARE_CLASS(CBMPFont, CFont)

 public:
  CBMPFont() = default;
  // Deletes the sheet.
  ~CBMPFont() override;

  // Replaces (deleting) the sheet and copies the descriptor; the transparent
  // colour stays as it was.
  const char* SetData(CBitmap* sheet, const FontDescriptor& descriptor) override;
  // Descriptor, then the sheet (ReadBitmap); the transparent colour becomes
  // the sheet's pixel (0, 0). The read's error; ERR_UNKNOWN without sheet.
  const char* Load(CFile* file) override;
  // ERR_UNKNOWN without sheet; else the first write error.
  const char* Save(CFile* file) override;
  // Blits each glyph; a character without glyph neither draws nor advances.
  void DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                const uint8_t* map) override;
  // At most 256 records, turned into pixel values of the context.
  void DrawTextRGB(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                   const TColor* colors, int32_t count) override;
  // Colour i (at most 255 of them) paints sheet index i + 1: through a map on
  // 8-bit surfaces; on others through the sheet's palette entries and the
  // palette's 555 or 565 table matching the surface.
  void DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                      const uint32_t* colors, int32_t count) override;

  CBitmap* GetSheet() const { return m_sheet; }
  int32_t GetTransparentColor() const { return m_transparentColor; }

 private:
  CBitmap* m_sheet = nullptr;
  int32_t m_transparentColor = -1;
};
