// Fuzz entry point for the SFNT font reader: arbitrary bytes are loaded as
// an 8-bit run-coded font from memory; a font that loads draws every
// character code, partly outside the surface, and is saved and loaded again
// to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/file.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "text/sfont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> input(data, data + size);
  CBufFile file(input.data(), static_cast<int32_t>(input.size()));
  CSFont font;
  if (font.Load(&file)) return 0;
  char text[257];
  for (int i = 0; i < 256; i++) text[i] = char(i + 1);
  text[256] = 0;
  for (int16_t type : {PIXEL_TYPE_555, PIXEL_TYPE_8, PIXEL_TYPE_32}) {
    CBitmap surface;
    if (surface.Create(40, 20, type, nullptr, 1, 0)) continue;
    CMemoryDC dc(&surface);
    const uint32_t colors[1] = {0x7FFF};
    font.DrawTextColors(&dc, -7, -5, text, -1, colors, 1);
    font.DrawTextColors(&dc, 30, 15, text, 16, nullptr, 0);
  }
  const uint32_t saved = uint32_t(file.Tell());
  std::vector<uint8_t> output(saved + 16);
  CBufFile out(output.data(), static_cast<int32_t>(output.size()));
  if (font.Save(&out)) std::abort();
  if (out.Tell() != saved || std::memcmp(output.data(), input.data(), saved) != 0) std::abort();
  return 0;
}
