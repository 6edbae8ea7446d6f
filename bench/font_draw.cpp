// Text drawing speed: glyphs per second of DrawTextW into a 5-5-5 surface,
// and the time to fill a 1024 x 768 screen with console text.
//
// The font is made here: every character of U+0020 to U+017F gets an
// anti-aliased 7 x 11 glyph (edges at middle levels, a solid core), the mix
// of runs a real small font has.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/text_convert.h"
#include "text/abcf_font.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"

namespace {

struct BenchFont {
  std::vector<uint8_t> bytes;
  CABCFont font;
  BenchFont() {
    AbcfFontSource src;
    src.defaultChar = '?';
    AbcfFaceSource face;
    face.key1 = 12;
    face.metrics[0] = 11;
    face.metrics[4] = 3;
    for (uint32_t code = 0x20; code <= 0x17F; code++) {
      AbcfGlyphSource g;
      g.code = code;
      g.a = 1;
      g.b = code == ' ' ? 0 : 7;
      g.c = code == ' ' ? 4 : 0;
      if (g.b > 0) {
        g.top = 2;
        g.right = 6;
        g.bottom = 12;
        for (uint32_t y = 0; y < 11; y++) {
          for (uint32_t x = 0; x < 7; x++) {
            const bool edge = x == 0 || x == 6 || y == 0 || y == 10;
            const bool hole = ((x + y + code) % 5) == 0;
            g.levels.push_back(uint8_t(hole ? 0 : edge ? (x + y + code) % 7 : 7));
          }
        }
      }
      face.glyphs.push_back(g);
    }
    face.kerning = {{'A', 'V', -1}, {'T', 'o', -1}};
    src.faces.push_back(face);
    BuildABCFontData(src, &bytes);
    font.Load(new CBufFile(bytes.data(), int32_t(bytes.size())), true);
    font.SetRenderer(g_glyphRenderer);
  }
};

BenchFont& Font() {
  static BenchFont* font = new BenchFont;
  return *font;
}

const char kLine[] =
    "12:04:31 AI player 3 moves 14 units to (128, 96); gold 1520, wood 830 \xC3\xA9t\xC3\xA9 \xC5\x81\xC3\xB3" "d\xC5\xBA";

void BM_DrawTextW555(benchmark::State& state) {
  CBitmap surface;
  surface.Create(640, 32, PIXEL_TYPE_555, nullptr, -1, 0);
  CMemoryDC dc(&surface);
  const int64_t glyphs = Utf8Length(kLine);
  for (auto _ : state) {
    DrawTextW(&dc, &Font().font, 2, 4, kLine, -1, 0x7FFF);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * glyphs);
}
BENCHMARK(BM_DrawTextW555);

void BM_MeasureTextW(benchmark::State& state) {
  int32_t width = 0;
  for (auto _ : state) {
    width += MeasureTextW(&Font().font, kLine, -1);
    benchmark::DoNotOptimize(width);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(Utf8Length(kLine)));
}
BENCHMARK(BM_MeasureTextW);

// 54 lines of 110 characters on a 1024 x 768 back buffer.
void BM_ConsoleScreen(benchmark::State& state) {
  CBitmap surface;
  surface.Create(1024, 768, PIXEL_TYPE_555, nullptr, -1, 0);
  CMemoryDC dc(&surface);
  std::vector<std::string> lines;
  for (int i = 0; i < 54; i++) {
    std::string line = "> ";
    while (line.size() < 110) line += "unit " + std::to_string(i * 37 % 1000) + " at (" + std::to_string(i) + ") ";
    lines.push_back(line.substr(0, 110));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < lines.size(); i++) {
      DrawTextW(&dc, &Font().font, 4, 2 + int32_t(i) * 14, lines[i].c_str(), -1, 0x03E0);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 54 * 110);
}
BENCHMARK(BM_ConsoleScreen)->Unit(benchmark::kMillisecond);

}  // namespace
