// dmtool font: builds the game's ABCF fonts from a free outline font and
// draws text with them for a person to look at.
//
// build: FreeType renders each character at the pixel size with light
// hinting and 256 coverage levels, which become the font's eight levels.
// A = the bitmap's left bearing, B = its width, C = the rest of the rounded
// advance; the box is placed so that (x, y) is the top-left of the text
// line (the baseline lies `ascent` pixels below it). Kerning pairs come from
// the outline font's kerning table, rounded to whole pixels.
// Metrics: [0] ascent, [1] descent, [2] line gap, [3] widest advance,
// [4] line height below the baseline (descent + gap, so [0] + [4] is the
// line height), [5] the pixel size. Face key: pixel size, weight (400 or
// 700), 1 for italic. Info block A: "family style size".
//
// render: draws the text (one line per '\n') dark on a light 5-5-5 picture
// with the engine's own text drawing, and writes it as a BMP file.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "text/abcf_font.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "tool_args.h"
#include "tool_file.h"

namespace {

// Characters every built font covers (when the outline font has them):
// Latin-1 and Latin Extended-A, common punctuation, the euro sign and the
// replacement character, which is the default character.
std::vector<uint32_t> CoveredCharacters() {
  std::vector<uint32_t> codes;
  for (uint32_t c = 0x20; c <= 0x17F; c++) codes.push_back(c);
  for (uint32_t c : {0x2013u, 0x2014u, 0x2018u, 0x2019u, 0x201Au, 0x201Cu, 0x201Du, 0x201Eu,
                     0x2020u, 0x2021u, 0x2022u, 0x2026u, 0x2030u, 0x2039u, 0x203Au, 0x20ACu,
                     0x2122u, 0xFFFDu}) {
    codes.push_back(c);
  }
  return codes;
}

struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeTypeFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

int32_t Pixels(FT_Pos value) { return int32_t(std::lround(double(value) / 64.0)); }

// Renders one character into a glyph of the face; false when the outline
// font has no glyph for it.
bool RenderGlyph(FT_Face face, uint32_t code, int32_t ascent, AbcfGlyphSource* g) {
  const FT_UInt index = FT_Get_Char_Index(face, code);
  if (index == 0) return false;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT) ||
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
    return false;
  }
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  const int32_t advance = Pixels(slot->advance.x);
  g->code = code;
  if (bitmap.width == 0 || bitmap.rows == 0) {
    g->a = g->b = 0;
    g->c = advance;
    return true;
  }
  g->a = slot->bitmap_left;
  g->b = int32_t(bitmap.width);
  g->c = advance - g->a - g->b;
  g->left = 0;
  g->top = ascent - slot->bitmap_top;
  g->right = g->b - 1;
  g->bottom = g->top + int32_t(bitmap.rows) - 1;
  g->levels.clear();
  for (uint32_t y = 0; y < bitmap.rows; y++) {
    const uint8_t* row = bitmap.buffer + int64_t(y) * bitmap.pitch;
    for (uint32_t x = 0; x < bitmap.width; x++) g->levels.push_back(uint8_t((row[x] * 7 + 127) / 255));
  }
  return true;
}

void AddKerning(FT_Face face, AbcfFaceSource* out) {
  if (!FT_HAS_KERNING(face)) return;
  for (const AbcfGlyphSource& first : out->glyphs) {
    const FT_UInt left = FT_Get_Char_Index(face, first.code);
    for (const AbcfGlyphSource& second : out->glyphs) {
      FT_Vector delta;
      const FT_UInt right = FT_Get_Char_Index(face, second.code);
      if (FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &delta)) continue;
      const int32_t amount = Pixels(delta.x);
      if (amount != 0) out->kerning.push_back({first.code, second.code, amount});
    }
  }
}

const char* BuildFont(const std::string& ttf, int32_t size, AbcfFontSource* src, std::string* what) {
  FreeTypeFace ft;
  if (FT_Init_FreeType(&ft.library)) return ERR_UNKNOWN;
  if (FT_New_Face(ft.library, ttf.c_str(), 0, &ft.face)) {
    *what = ttf;
    return ERR_BADFILEFORMAT;
  }
  if (FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(size))) return ERR_BADPARAMS;
  const FT_Size_Metrics& m = ft.face->size->metrics;
  const int32_t ascent = Pixels(m.ascender), descent = -Pixels(m.descender);
  const int32_t height = std::max(Pixels(m.height), ascent + descent);
  AbcfFaceSource face;
  face.key1 = size;
  face.key2 = (ft.face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  face.key3 = (ft.face->style_flags & FT_STYLE_FLAG_ITALIC) ? 1 : 0;
  const int32_t metrics[6] = {ascent, descent, height - ascent - descent, Pixels(m.max_advance),
                              height - ascent, size};
  std::copy(metrics, metrics + 6, face.metrics);
  src->defaultChar = '?';
  for (uint32_t code : CoveredCharacters()) {
    AbcfGlyphSource g;
    if (!RenderGlyph(ft.face, code, ascent, &g)) continue;
    if (code == 0xFFFD) src->defaultChar = code;
    face.glyphs.push_back(std::move(g));
  }
  AddKerning(ft.face, &face);
  std::string info = std::string(ft.face->family_name ? ft.face->family_name : "") + " " +
                     (ft.face->style_name ? ft.face->style_name : "") + " " + std::to_string(size);
  src->infoA.assign(info.begin(), info.end());
  src->infoA.push_back(0);
  src->faces.push_back(std::move(face));
  return nullptr;
}

int FontCommandsBuild(const ToolArgs& words) {
  ToolArgs args{words[0]};
  if (int status = ParseToolWords(words, 1, 4, 4, "TTF PIXELSIZE OUT.apf", &args)) return status;  // after "build"
  int64_t size = 0;
  if (!ParseToolInteger(args[2], 4, 200, &size)) {
    return ToolUsageError("pixel size '" + args[2] + "' is not a number from 4 to 200");
  }
  if (const char* err = CheckInputFile(args[1], nullptr)) return ToolFail(err, args[1]);
  AbcfFontSource src;
  std::string what;
  if (const char* err = BuildFont(args[1], int32_t(size), &src, &what)) return ToolFail(err, what);
  std::vector<uint8_t> bytes;
  if (const char* err = BuildABCFontData(src, &bytes)) return ToolFail(err, args[3]);
  if (const char* err = WriteWholeFile(args[3], bytes.data(), bytes.size())) {
    return ToolFail(err, args[3]);
  }
  std::printf("%s: %zu characters, %zu kerning pairs, %zu bytes\n", args[3].c_str(),
              src.faces[0].glyphs.size(), src.faces[0].kerning.size(), bytes.size());
  return 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') {
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

int Render(const ToolArgs& words) {
  ToolArgs args{words[0]};
  if (int status = ParseToolWords(words, 1, 4, 4, "FONT TEXT OUT.bmp", &args)) return status;  // after "render"
  const char* err = nullptr;
  CToolFile* file = CToolFile::Open(args[1], FILE_MODE_READ, &err);
  if (!file) return ToolFail(err, args[1]);
  CABCFont font;
  if (!font.Load(file, true)) {
    delete file;
    return ToolFail(ERR_BADFILEFORMAT, args[1]);
  }
  font.SetRenderer(g_glyphRenderer);
  float metrics[14];
  font.GetMetrics(metrics);
  const int32_t lineHeight = std::max(1, int32_t(metrics[0] + metrics[4]));
  const std::vector<std::string> lines = Lines(args[2]);
  int32_t width = 1;
  for (const std::string& line : lines) width = std::max(width, MeasureTextW(&font, line.c_str(), -1));
  const int32_t margin = 6;
  const int32_t w = width + 2 * margin, h = lineHeight * int32_t(lines.size()) + 2 * margin;
  if (w > 32000 || h > 32000) return ToolFail(ERR_OUTOFRANGE, "picture size");
  CBitmap bitmap;
  if ((err = bitmap.Create(int16_t(w), int16_t(h), PIXEL_TYPE_555, nullptr, -1, 0))) return ToolFail(err);
  {
    CMemoryDC dc(&bitmap);
    TShortRect all;
    all.Set(0, 0, int16_t(w - 1), int16_t(h - 1));
    dc.FillRect(all, (30u << 10) | (29u << 5) | 26u);  // paper
    for (size_t i = 0; i < lines.size(); i++) {
      DrawTextW(&dc, &font, margin, margin + int32_t(i) * lineHeight, lines[i].c_str(), -1,
                (3u << 10) | (4u << 5) | 8u);  // ink
    }
  }
  std::unique_ptr<CToolFile> out(CToolFile::Open(args[3], FILE_MODE_WRITE | FILE_MODE_CREATE, &err));
  if (!out) return ToolFail(err, args[3]);
  if ((err = WriteBitmap(out.get(), &bitmap, -1)) || (err = out->Flush())) return ToolFail(err, args[3]);
  return 0;
}

}  // namespace

int RunFontCommand(const ToolArgs& args) { return args[0] == "build" ? FontCommandsBuild(args) : Render(args); }
