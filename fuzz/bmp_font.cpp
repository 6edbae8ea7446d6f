// Fuzz entry point: any bytes loaded as a BMP font (the 562-byte descriptor,
// then the glyph sheet as a BMP file) from memory. A loaded font measures
// text and draws it, clipped at every edge, into 8-bit, 5-5-5 and 24-bit
// surfaces with every draw call (plain with a map, with colour records and
// with pixel values) and saves to a form that loads again; a refused one
// keeps no sheet.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "storage/hpfs_test_file.h"
#include "text/bmp_font.h"

namespace {

const char kText[] = "ABC Ede\x01\x7F\x80\xFF xyz";

void DrawInto(CBMPFont* font, int16_t pixelType) {
  CBitmap surface;
  if (surface.Create(40, 20, pixelType, nullptr, -1, 0)) return;
  CMemoryDC dc(&surface);
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) map[i] = uint8_t(255 - i);
  TColor colors[4] = {};
  const uint32_t values[3] = {0x7C00, 0x03E0, 0x001F};
  const int32_t points[][2] = {{-7, -3}, {0, 0}, {30, 15}, {-1000, 5}, {38, -1}};
  for (const auto& p : points) {
    font->DrawText(&dc, p[0], p[1], kText, -1, map);
    font->DrawText(&dc, p[0], p[1], kText, 5, nullptr);
    font->DrawTextRGB(&dc, p[0], p[1], kText, -1, colors, 4);
    font->DrawTextColors(&dc, p[0], p[1], kText, -1, values, 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  std::vector<uint8_t> input(data, data + size);
  CBufFile file(input.data(), static_cast<int32_t>(input.size()));
  CBMPFont font;
  if (font.Load(&file)) {
    if (font.GetSheet()) std::abort();
    return 0;
  }
  if (!font.GetSheet()) std::abort();
  font.TextWidth(kText, -1);
  font.GetHeight();
  for (int16_t width : {int16_t(-5), int16_t(0), int16_t(7), int16_t(32767)}) {
    const int32_t fit = font.CharsThatFit(width, kText, -1);
    if (fit < 0 || fit > int32_t(sizeof(kText) - 1)) std::abort();
  }
  for (int c = 0; c < 256; ++c) font.CharWidth(uint8_t(c));
  DrawInto(&font, PIXEL_TYPE_8);
  DrawInto(&font, PIXEL_TYPE_555);
  DrawInto(&font, PIXEL_TYPE_24);
  // What loads saves, and the saved form loads again.
  CTestMemFile saved;
  if (font.Save(&saved)) std::abort();
  saved.Seek(0, FILE_SEEK_SET);
  CBMPFont again;
  if (again.Load(&saved)) std::abort();
  return 0;
}
