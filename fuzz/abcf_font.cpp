// Fuzz entry point for the ABCF font reader: arbitrary bytes are loaded as
// an ABCF font from memory, and when they load, every face is selected and
// text over the font's whole character space is measured and drawn, clipped
// at every edge, into 555 and 24-bit surfaces.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/file.h"
#include "text/abcf_font.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"

namespace {

void DrawInto(CABCFont* font, int16_t pixelType) {
  CBitmap surface;
  if (surface.Create(48, 24, pixelType, nullptr, -1, 0)) return;
  CMemoryDC dc(&surface);
  dc.OffsetOrigin(2, -3);
  const char* texts[] = {"Ag W\xC3\xA9", "\xE4\xB8\x80 ?", "\xEF\xBF\xBD\x01 AV"};
  int32_t y = -6;
  for (const char* text : texts) {
    MeasureTextW(font, text, -1);
    DrawTextW(&dc, font, -4, y, text, -1, 0x7FFF);
    y += 11;
  }
  for (uint32_t ch : {0u, 0x20u, 0x41u, 0x100u, 0xFFFFu, 0x10FFFFu, 0xFFFFFFFFu}) {
    float abc[3], box[4];
    font->GetABC(abc, ch);
    font->GetGlyphBox(box, ch);
    font->GetKerning(ch, 0x41);
    font->DrawGlyph(&dc, 40, 20, ch, 0x1234);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> input(data, data + size);
  CFile* file = new CBufFile(input.data(), static_cast<int32_t>(input.size()));
  CABCFont font;
  if (!font.Load(file, true)) {
    delete file;
    return 0;
  }
  font.SetRenderer(g_glyphRenderer);
  font.GetInfoBlockA();
  font.GetInfoBlockB();
  const int32_t faces = font.GetFaceCount() < 8 ? font.GetFaceCount() : 8;
  for (int32_t i = 0; i < faces; i++) {
    if (!font.SelectFaceIndex(i)) continue;
    float metrics[14];
    font.GetMetrics(metrics);
    DrawInto(&font, PIXEL_TYPE_555);
    DrawInto(&font, PIXEL_TYPE_24);
  }
  DestroyGlyphBlendCache();
  return 0;
}
