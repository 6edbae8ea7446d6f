// Bitmap fonts drawn by blitting cells of a BMP sheet.
#include "text/bmp_font.h"

#include <algorithm>

#include "foundation/file.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"

// Draws 8-bit text by copying rectangles out of one sheet bitmap that the font owns, and recolours
// it by changing how sheet indices turn into pixels. DrawTextRGB converts its colours and hands
// them to DrawTextColors, which sets up a map or the sheet's palette and ends in DrawText, where
// the blits happen. Descriptor and sheet come as a pair from SetData or Load, and without a sheet
// nothing is drawn or saved.
DM_DEFINE_CLASS(CBMPFont)

CBMPFont::~CBMPFont() { delete m_sheet; }

const char* CBMPFont::SetData(CBitmap* sheet, const FontDescriptor& descriptor) {
  // Passing the sheet already held keeps it alive, so the descriptor alone can be replaced.
  if (sheet != m_sheet) delete m_sheet;
  m_sheet = sheet;
  m_descriptor = descriptor;
  return nullptr;
}

const char* CBMPFont::Load(CFile* file) {
  // The old sheet goes first, so a load that fails at any later step leaves the font without one.
  delete m_sheet;
  m_sheet = nullptr;
  m_transparentColor = -1;
  if (!file) return ERR_BADPARAMS;
  uint8_t bytes[FontDescriptor::kSize];
  uint32_t got = 0;
  if (const char* err = file->Read(bytes, sizeof bytes, &got)) return err;
  if (got != sizeof bytes) return ERR_EOF;
  m_descriptor.Decode(bytes);
  const char* err = nullptr;
  m_sheet = ReadBitmap(file, &err, false);
  if (!m_sheet) return err ? err : ERR_UNKNOWN;
  m_transparentColor = m_sheet->GetPixel(0, 0);
  return nullptr;
}

const char* CBMPFont::Save(CFile* file) {
  if (!m_sheet) return ERR_UNKNOWN;
  if (!file) return ERR_BADPARAMS;
  uint8_t bytes[FontDescriptor::kSize];
  m_descriptor.Encode(bytes);
  uint32_t put = 0;
  if (const char* err = file->Write(bytes, sizeof bytes, &put)) return err;
  if (put != sizeof bytes) return ERR_WRITEFAIL;
  return WriteBitmap(file, m_sheet, -1);
}

void CBMPFont::DrawText(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                        const uint8_t* map) {
  if (!dc || !text || !m_sheet) return;
  const int32_t n = TextLength(text, length);
  const FontDescriptor& d = m_descriptor;
  for (int32_t i = 0; i < n; i++) {
    const uint8_t c = uint8_t(text[i]);
    // A glyphIndex of 255 marks a missing glyph as long as glyphCount is 255 or less; TextWidth
    // still counts that character's width.
    if (d.glyphIndex[c] >= d.glyphCount) continue;
    dc->Blit(m_sheet, x, y, d.widths[c], d.height, 0, int32_t(d.glyphIndex[c]) * d.height,
             m_transparentColor, map);
    // A negative spacing widens the step: width 3 and spacing -1 move the pen by 4.
    x += d.widths[c] - d.spacing;
  }
}

void CBMPFont::DrawTextRGB(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                           const TColor* colors, int32_t count) {
  if (!dc || !colors || count <= 0) return;
  count = std::min(count, 256);
  uint32_t values[256] = {};
  for (int32_t i = 0; i < count; i++) dc->ColorFromRGB(colors[i], &values[i]);
  DrawTextColors(dc, x, y, text, length, values, count);
}

void CBMPFont::DrawTextColors(CDC* dc, int32_t x, int32_t y, const char* text, int32_t length,
                              const uint32_t* colors, int32_t count) {
  if (!dc || !dc->GetBitmap() || !colors || !text || !m_sheet || count <= 0) return;
  count = std::min(count, 255);  // colour i paints sheet index i + 1
  CBitmap* surface = dc->GetBitmap();
  if (surface->GetPixelType() == PIXEL_TYPE_8) {
    uint8_t map[256] = {};
    for (int32_t i = 0; i < count; i++) map[i + 1] = uint8_t(colors[i]);
    DrawText(dc, x, y, text, length, map);
    return;
  }
  CPalette* palette = m_sheet->GetPalette();
  if (!palette) {
    palette = new CPalette;
    m_sheet->SetPalette(palette);
  }
  // Index 0 keeps its entry, so two colours need three entries.
  if (palette->GetCount() < uint32_t(count) + 1 && palette->SetCount(uint32_t(count) + 1)) return;
  // The palette table that the surface's converter reads gets the exact
  // pixel values; the entries get their colours for every other converter.
  const int16_t type = surface->GetPixelType();
  MemHandle table = type == PIXEL_TYPE_555 ? palette->Get555Table()
                    : type == PIXEL_TYPE_565 ? palette->Get565Table()
                                             : 0;
  ScopedMemLock values(table);
  for (int32_t i = 0; i < count; i++) {
    TColor c;
    dc->RGBFromColor(colors[i], &c);
    // Nothing restores these entries after the draw: the sheet keeps the last colours given.
    palette->SetEntry(uint32_t(i) + 1, c);
    if (values) values.As<uint16_t>()[i + 1] = uint16_t(colors[i]);
  }
  DrawText(dc, x, y, text, length, nullptr);
}
