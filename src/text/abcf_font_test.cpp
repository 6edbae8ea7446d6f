/*
 * Tests the font builder, loader, layout and glyph renderer with small fonts made in memory. The
 * usual path goes from source structs through BuildABCFontData to bytes, which LoadedFont opens as
 * a file, and then to widths or pixels compared with values worked out by hand. Tests for damaged
 * files overwrite one 32-bit field of good bytes before loading and expect a refusal or missing
 * glyphs. One test takes the route through real files in a temporary folder, and another exercises
 * the colour table cache without a font.
 */
#include "text/abcf_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "testsupport/temp_dir.h"

namespace {

// A glyph box 4 rows high and `b` wide, every pixel at `level`.
AbcfGlyphSource Box(uint32_t code, int32_t a, int32_t b, int32_t c, uint8_t level = 7) {
  AbcfGlyphSource g;
  g.code = code;
  g.a = a;
  g.b = b;
  g.c = c;
  // Corners are inclusive: b = 5 covers columns 0 to 4 with 20 levels. With b = 0 both right and
  // bottom become -1, the empty box that the builder accepts with no levels.
  g.right = b - 1;
  g.bottom = b > 0 ? 3 : -1;
  g.levels.assign(size_t(b > 0 ? b * 4 : 0), level);
  return g;
}

// Without the default glyph, defaultChar still names '?', so the fallback finds nothing either and
// the character has no width.
AbcfFontSource TestFont(bool withDefault = true) {
  AbcfFontSource src;
  src.defaultChar = '?';
  AbcfFaceSource face;
  face.key1 = 12;
  face.key2 = 400;
  face.metrics[0] = 9;
  face.metrics[4] = 3;
  face.glyphs = {Box(' ', 0, 0, 3), Box('A', 1, 5, 1), Box('B', 0, 4, 2), Box('V', 0, 5, 0)};
  if (withDefault) face.glyphs.push_back(Box('?', 1, 3, 1));
  face.kerning = {{'A', 'V', -2}};
  src.faces.push_back(face);
  return src;
}

// A font loaded from bytes kept alive beside it.
struct LoadedFont {
  // Declared before font and so destroyed after it: the font's destructor deletes a file that was
  // made over these bytes.
  std::vector<uint8_t> bytes;
  CABCFont font;
  // Tests that damage the bytes must do so before this call, since the header and face 0 are read
  // and checked here.
  bool Load() {
    CFile* file = new CBufFile(bytes.data(), int32_t(bytes.size()));
    if (font.Load(file, true)) {
      font.SetRenderer(g_glyphRenderer);
      return true;
    }
    // A refused file still belongs to the caller.
    delete file;
    return false;
  }
};

// A maxRange of 1 gives each character its own range. The checks are EXPECTs because ASSERT macros
// need a function returning void.
std::unique_ptr<LoadedFont> Build(const AbcfFontSource& src, uint32_t maxRange = 128) {
  auto f = std::make_unique<LoadedFont>();
  EXPECT_EQ(BuildABCFontData(src, &f->bytes, maxRange), nullptr);
  EXPECT_TRUE(f->Load());
  return f;
}

// The expected bytes are written with these local helpers, so the layout test does not depend on
// the writer's own.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}
void Set32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) (*out)[at + i] = uint8_t(v >> (8 * i));
}

TEST(ABCFont, WritesTheExactFileLayout) {
  AbcfFontSource src;
  src.defaultChar = 'A';
  src.flags = 5;
  AbcfFaceSource face;
  face.key1 = 12;
  face.key2 = 400;
  face.metrics[0] = 10;
  face.metrics[4] = 3;
  AbcfGlyphSource g;
  g.code = 'A';
  g.a = 1;
  g.b = 2;
  g.c = 1;
  g.right = 1;
  g.bottom = 0;
  g.levels = {7, 3};
  face.glyphs = {g};
  src.faces = {face};
  std::vector<uint8_t> bytes;
  ASSERT_EQ(BuildABCFontData(src, &bytes), nullptr);

  std::vector<uint8_t> want = {'A', 'B', 'C', 'F'};
  // The header block is 52 bytes, 32 of header and 20 for the single face entry; the face table
  // starts at 32.
  for (uint32_t v : {52u, 0u, 0u, 0x41u, 5u, 1u, 32u}) Put32(&want, v);
  // Key1, key3, key2, then the face data at 52 with 60 + 16 = 76 bytes.
  for (uint32_t v : {12u, 0u, 400u, 52u, 76u}) Put32(&want, v);  // face entry
  for (int i = 0; i < 14; i++) Put32(&want, i == 0 ? 10 : i == 4 ? 3 : 0);
  // The range follows the face data at 52 + 76 = 128 and takes 16 + 32 + 2 = 50 bytes.
  for (uint32_t v : {1u, 128u, 50u, 0x41u, 1u}) Put32(&want, v);  // one range
  // With no pairs, the kerning table and the run area both start at 16 + 32 = 48; the runs take 2
  // bytes.
  for (uint32_t v : {48u, 0u, 48u, 2u}) Put32(&want, v);           // range header
  // The glyph record: A, B, C, then left, top, right, bottom, then the run offset.
  for (uint32_t v : {1u, 2u, 1u, 0u, 0u, 1u, 0u, 0u}) Put32(&want, v);
  want.push_back(0xE0);  // one pixel of level 7
  want.push_back(0x60);  // one pixel of level 3
  EXPECT_EQ(bytes, want);

  LoadedFont f{bytes, {}};
  ASSERT_TRUE(f.Load());
  EXPECT_EQ(f.font.GetDefaultChar(), uint32_t('A'));
  // Flags 5 contain bit 4 but not bit 2.
  EXPECT_TRUE(f.font.HasFlags(4));
  EXPECT_FALSE(f.font.HasFlags(2));
  float abc[3], box[4], metrics[14];
  f.font.GetABC(abc, 'A');
  EXPECT_EQ(abc[0], 1.f);
  EXPECT_EQ(abc[1], 2.f);
  EXPECT_EQ(abc[2], 1.f);
  f.font.GetGlyphBox(box, 'A');
  EXPECT_EQ(box[2], 1.f);
  f.font.GetMetrics(metrics);
  EXPECT_EQ(metrics[0] + metrics[4], 13.f);
  FaceKey key;
  f.font.GetFaceKey(&key);
  EXPECT_EQ(key.key1, 12.f);
  EXPECT_EQ(key.key2, 400);
}

TEST(ABCFont, MeasuresCharactersAndFallsBackToTheDefaultCharacter) {
  auto f = Build(TestFont());
  // A: 1 + 5 + 1, B: 0 + 4 + 2 (a positive last C counts).
  EXPECT_EQ(MeasureTextW(&f->font, "A", -1), 7);
  EXPECT_EQ(MeasureTextW(&f->font, "AB", -1), 13);
  // An explicit count stops the measuring after 'A'.
  EXPECT_EQ(MeasureTextW(&f->font, "AB", 1), 7);
  EXPECT_EQ(MeasureTextW(&f->font, "", -1), 0);
  // U+4E00 is not in the font: it measures as '?' (1 + 3 + 1).
  EXPECT_EQ(MeasureTextW(&f->font, "\xE4\xB8\x80", -1), 5);
  EXPECT_EQ(MeasureTextW(&f->font, "A\xE4\xB8\x80", -1), 7 + 1 + 3 + 1);
  EXPECT_TRUE(f->font.HasChar('A'));
  // The fallback affects measuring only; HasChar reports what the font itself covers.
  EXPECT_FALSE(f->font.HasChar(0x4E00));

  auto bare = Build(TestFont(false));
  // '?' has no glyph here, so all three widths are 0.
  EXPECT_EQ(MeasureTextW(&bare->font, "\xE4\xB8\x80", -1), 0);
  float box[4];
  bare->font.GetGlyphBox(box, 0x4E00);
  EXPECT_EQ(box[2], -1.f);
}

TEST(ABCFont, KerningPairNarrowsItsPairByItsValue) {
  auto f = Build(TestFont());
  EXPECT_EQ(f->font.GetKerning('A', 'V'), -2.f);
  // Pairs have a direction: ('A', 'V') says nothing about ('V', 'A').
  EXPECT_EQ(f->font.GetKerning('V', 'A'), 0.f);
  // A then V: pen 1 + 5 + 1 = 7, kerned 5, V's width 5.
  EXPECT_EQ(MeasureTextW(&f->font, "AV", -1), 10);
  AbcfFontSource plain = TestFont();
  plain.faces[0].kerning.clear();
  auto g = Build(plain);
  // Without the pair V starts at 7, so the end is 7 + 5 = 12.
  EXPECT_EQ(MeasureTextW(&g->font, "AV", -1), 12);
}

TEST(ABCFont, LayoutEdges) {
  AbcfFontSource src = TestFont();
  // A negative A and C on one glyph and positive ones on the other reach both sides of the special
  // cases at the start and end of a text.
  src.faces[0].glyphs.push_back(Box('a', -1, 3, -2));
  src.faces[0].glyphs.push_back(Box('b', 3, 2, 1));
  auto f = Build(src);
  int32_t pos[8], ends[8], classes[8], idx[8];
  char16_t copy[8];
  ASSERT_TRUE(f->font.LayoutText(u"a", 1, nullptr, nullptr, pos, ends, nullptr, 8));
  EXPECT_EQ(pos[0], 0);  // a negative A does not move the first glyph left
  EXPECT_EQ(pos[1], 3);  // the negative C of the last glyph is ignored ...
  EXPECT_EQ(ends[1], 1);  // ... but counts for the pen
  ASSERT_TRUE(f->font.LayoutText(u"b", 1, nullptr, nullptr, pos, nullptr, nullptr, 8));
  EXPECT_EQ(pos[0], 3);
  // 3 + 2 + 1: a positive last C counts towards the width.
  EXPECT_EQ(pos[1], 6);
  // Covers the three character classes, and the entry behind the last character in each array.
  ASSERT_TRUE(f->font.LayoutText(u"a 1", -1, copy, idx, nullptr, nullptr, classes, 8));
  EXPECT_EQ(copy[3], 0);
  EXPECT_EQ(idx[3], 3);
  EXPECT_EQ(classes[0], 1);
  EXPECT_EQ(classes[1], 2);
  EXPECT_EQ(classes[2], 0);
  EXPECT_EQ(classes[3], -1);
  // Four characters need five entries, so a capacity of 4 is refused.
  EXPECT_FALSE(f->font.LayoutText(u"abcd", -1, nullptr, nullptr, pos, nullptr, nullptr, 4));
  EXPECT_FALSE(f->font.LayoutText(nullptr, 0, nullptr, nullptr, pos, nullptr, nullptr, 4));

  char16_t dest[6] = {9, 9, 9, 9, 9, 9};
  // The count must stay below the capacity here as well: five characters are refused at 5 and
  // accepted at 6, although only five are written.
  EXPECT_EQ(f->font.CopyText(u"hello", dest, 5), nullptr);
  EXPECT_EQ(f->font.CopyText(u"hello", dest, 6), dest);
  EXPECT_EQ(dest[4], u'o');
  EXPECT_EQ(dest[5], 9);  // no terminator written
}

TEST(ABCFont, TextOfTheLayoutLimitIsNeitherMeasuredNorDrawn) {
  auto f = Build(TestFont());
  // The longest text that can still be laid out. There is no pair for two A's, so each adds
  // exactly 7.
  std::string text(kMaxLayoutChars - 1, 'A');
  EXPECT_EQ(MeasureTextW(&f->font, text.c_str(), -1), 7 * (kMaxLayoutChars - 1));
  text += 'A';
  // One character more gives 0, not a shortened width.
  EXPECT_EQ(MeasureTextW(&f->font, text.c_str(), -1), 0);
}

// ---- drawing ----

struct Surface {
  // Declared before dc, so the bitmap outlives the drawing context that points to it.
  CBitmap bitmap;
  std::unique_ptr<CMemoryDC> dc;
  Surface(int16_t w, int16_t h, int16_t type, CPalette* palette = nullptr, uint32_t fill = 0) {
    EXPECT_EQ(bitmap.Create(w, h, type, palette, 1, 0), nullptr);
    dc = std::make_unique<CMemoryDC>(&bitmap);
    TShortRect all;
    // The rectangle's right and bottom are inclusive, hence the - 1.
    all.Set(0, 0, int16_t(w - 1), int16_t(h - 1));
    dc->FillRect(all, fill);
  }
};

// One row of eight pixels with the levels 0 to 7.
AbcfFontSource LevelFont() {
  AbcfFontSource src;
  src.defaultChar = 'L';
  AbcfGlyphSource g;
  g.code = 'L';
  g.b = 8;
  g.right = 7;
  g.bottom = 0;
  // Each level stands in the column of the same number, so a drawn pixel's x offset tells which
  // level it shows.
  g.levels = {0, 1, 2, 3, 4, 5, 6, 7};
  AbcfFaceSource face;
  face.glyphs = {g};
  src.faces = {face};
  return src;
}

// Reference blend of one colour component from background b to text t. Level 0 gives b, level 7
// gives t, and level 3 from 0 to 255 gives 109.29, rounded to 109. Doubles keep t - b correct when
// t is smaller.
uint32_t Ref(uint32_t b, uint32_t t, uint32_t level) {
  return uint32_t(std::lround(b + (double(t) - double(b)) * level / 7.0));
}

TEST(GlyphRenderer, CoverageLevelsBlendAndTheTopLevelWritesTheColour) {
  auto f = Build(LevelFont());
  struct Case {
    int16_t type;
    uint32_t background;
    uint32_t text;
  };
  // In each case some components rise from background to text and others fall, so both directions
  // of the blend are covered.
  const Case cases[] = {
      {PIXEL_TYPE_555, (3u << 10) | (20u << 5) | 31u, (30u << 10) | (1u << 5) | 9u},
      {PIXEL_TYPE_565, (3u << 11) | (40u << 5) | 31u, (30u << 11) | (5u << 5) | 9u},
      {PIXEL_TYPE_24, 0x10E0F0, 0xF02008},
      {PIXEL_TYPE_32, 0xAA10E0F0, 0x00F02008},
  };
  for (const Case& c : cases) {
    Surface s(12, 3, c.type, nullptr, c.background);
    f->font.DrawGlyph(s.dc.get(), 2, 1, 'L', c.text);
    for (uint32_t level = 0; level < 8; level++) {
      const uint32_t got = uint32_t(s.bitmap.GetPixel(int32_t(2 + level), 1));
      uint32_t want = 0;
      if (c.type == PIXEL_TYPE_555 || c.type == PIXEL_TYPE_565) {
        // Red starts at bit 10 or 11 and green has 5 or 6 bits, depending on the type. Green
        // starts at bit 5 and blue at bit 0 in both.
        const uint32_t rs = c.type == PIXEL_TYPE_555 ? 10 : 11;
        const uint32_t gm = c.type == PIXEL_TYPE_555 ? 31 : 63;
        want = Ref(c.background >> rs & 31, c.text >> rs & 31, level) << rs |
               Ref(c.background >> 5 & gm, c.text >> 5 & gm, level) << 5 |
               Ref(c.background & 31, c.text & 31, level);
      } else {
        for (uint32_t shift : {0u, 8u, 16u}) {
          want |= Ref(c.background >> shift & 255, c.text >> shift & 255, level) << shift;
        }
        if (c.type == PIXEL_TYPE_32) want |= c.background & 0xFF000000u;  // fourth byte kept
      }
      EXPECT_EQ(got, want) << "type " << c.type << " level " << level;
    }
    // The glyph covers x 2 to 9 in row 1, so this is the first pixel to its right; the next check
    // looks above it.
    EXPECT_EQ(uint32_t(s.bitmap.GetPixel(10, 1)), c.background);
    EXPECT_EQ(uint32_t(s.bitmap.GetPixel(5, 0)), c.background);
  }
}

TEST(GlyphRenderer, EightBitSurfacesBlendThroughThePalette) {
  auto f = Build(LevelFont());
  CPalette* grays = new CPalette;
  ASSERT_EQ(grays->SetCount(256), nullptr);
  // Entry i is the gray of intensity i, so a pixel's index can be read directly as its brightness.
  for (uint32_t i = 0; i < 256; i++) grays->SetEntry(i, TColor{uint8_t(i), uint8_t(i), uint8_t(i), 0});
  Surface s(10, 1, PIXEL_TYPE_8, grays, 0);
  f->font.DrawGlyph(s.dc.get(), 0, 0, 'L', 255);
  EXPECT_EQ(s.bitmap.GetPixel(0, 0), 0);
  // Level 3 of white over black is 109, which the 15-bit inverse table
  // takes as 104; level 7 is the entry nearest to white at 15-bit precision.
  EXPECT_EQ(s.bitmap.GetPixel(3, 0), 104);
  // Five bits per component turn 109 into 13 * 8 = 104 and 255 into 31 * 8 = 248.
  EXPECT_EQ(s.bitmap.GetPixel(7, 0), 248);

  Surface bare(10, 1, PIXEL_TYPE_8, nullptr, 0);  // no palette: nothing drawn
  EXPECT_EQ(f->font.DrawGlyph(bare.dc.get(), 0, 0, 'L', 255), ERR_UNKNOWN);
  EXPECT_EQ(bare.bitmap.GetPixel(7, 0), 0);
}

TEST(GlyphRenderer, ClippedGlyphShowsTheSamePixelsInsideTheClip) {
  AbcfFontSource src;
  src.defaultChar = 'G';
  AbcfGlyphSource g;
  g.code = 'G';
  g.b = 7;
  g.left = -1;
  g.top = 1;
  g.right = 5;
  g.bottom = 5;
  // Neighbouring levels always differ, so every run is one pixel long and a clip edge that skipped
  // the wrong number of pixels would show.
  for (int i = 0; i < 35; i++) g.levels.push_back(uint8_t((i * 5 + i / 7) % 8));
  AbcfFaceSource face;
  face.glyphs = {g};
  src.faces = {face};
  auto f = Build(src, 1);
  Surface whole(20, 12, PIXEL_TYPE_555, nullptr, 0x1234);
  Surface part(20, 12, PIXEL_TYPE_555, nullptr, 0x1234);
  TShortRect clip;
  // Drawn at (6, 1) the glyph covers x 5 to 11 and y 2 to 6, so this clip cuts off three columns
  // and the top row.
  clip.Set(8, 3, 19, 11);
  part.dc->SetClipRect(clip);
  f->font.DrawGlyph(whole.dc.get(), 6, 1, 'G', 0x7FFF);
  f->font.DrawGlyph(part.dc.get(), 6, 1, 'G', 0x7FFF);
  int inside = 0;
  for (int y = 0; y < 12; y++) {
    for (int x = 0; x < 20; x++) {
      const bool in = x >= 8 && y >= 3;
      if (in && whole.bitmap.GetPixel(x, y) != 0x1234) inside++;
      EXPECT_EQ(part.bitmap.GetPixel(x, y), in ? whole.bitmap.GetPixel(x, y) : 0x1234) << x << "," << y;
    }
  }
  // Guards against a test that passes because nothing was drawn: at most 4 * 4 = 16 glyph pixels
  // lie inside the clip.
  EXPECT_GT(inside, 5);
  // Half off the surface on the left and top: nothing outside is touched.
  Surface corner(4, 4, PIXEL_TYPE_555, nullptr, 0);
  // The box lands on x -4 to 2 and y -2 to 2, so only its lower right part is on the surface.
  EXPECT_EQ(f->font.DrawGlyph(corner.dc.get(), -3, -3, 'G', 0x7FFF), nullptr);
  // A glyph wholly outside is not an error.
  EXPECT_EQ(f->font.DrawGlyph(corner.dc.get(), 100, 100, 'G', 0x7FFF), nullptr);
}

TEST(GlyphRenderer, DrawTextUsesTheLayoutAndTheOrigin) {
  auto f = Build(TestFont());
  Surface s(40, 8, PIXEL_TYPE_555, nullptr, 0);
  s.dc->OffsetOrigin(2, 1);
  DrawTextW(s.dc.get(), &f->font, 0, 0, "A\xE4\xB8\x80", -1, 0x7FFF);
  // 'A' at 1..5, '?' (for U+4E00) at pen 7 + 1 = 8..10; shifted by (2, 1).
  for (int x = 0; x < 40; x++) {
    const bool lit = (x >= 3 && x <= 7) || (x >= 10 && x <= 12);
    EXPECT_EQ(s.bitmap.GetPixel(x, 1), lit ? 0x7FFF : 0) << x;
    // The boxes are four rows high, so with the origin moved down by 1 they fill rows 1 to 4 and
    // row 5 stays empty.
    EXPECT_EQ(s.bitmap.GetPixel(x, 4), lit ? 0x7FFF : 0) << x;
    EXPECT_EQ(s.bitmap.GetPixel(x, 5), 0) << x;
  }
}

TEST(GlyphBlendCache, TheSeventeenthColourReplacesTheLeastRecentlyUsedTable) {
  CGlyphBlendCache cache;
  auto colour = [](uint8_t i) { return TColor{i, uint8_t(i * 3), uint8_t(255 - i), 0}; };
  const uint8_t* first = nullptr;
  // Fills the 16 slots in order, so colour i sits in slot i.
  for (uint8_t i = 0; i < 16; i++) {
    TColor c = colour(i);
    const uint8_t* t = cache.GetTable(&c, PIXEL_TYPE_555, nullptr);
    ASSERT_NE(t, nullptr);
    if (i == 0) first = t;
  }
  // Asking for colour 0 again marks it as recently used, which leaves colour 1 as the oldest.
  TColor again = colour(0);
  again.extra = 99;  // the fourth byte is not part of the key
  EXPECT_EQ(cache.GetTable(&again, PIXEL_TYPE_555, nullptr), first);
  // GetTable clears the fourth byte in the caller's colour, which is why it is passed a modifiable
  // copy.
  EXPECT_EQ(again.extra, 0);
  TColor c16 = colour(16);
  cache.GetTable(&c16, PIXEL_TYPE_555, nullptr);
  const uint32_t key16 = c16.blue | c16.green << 8 | c16.red << 16;
  EXPECT_EQ(cache.SlotKey(1), key16);  // colour 1 was the least recently used
  EXPECT_EQ(cache.SlotKey(0), uint32_t(colour(0).green << 8 | colour(0).red << 16));
  TColor c0 = colour(0);
  // Colour 0 is already cached for the 555 type, yet this request takes slot 2, the next oldest,
  // because the pixel type is part of the match.
  EXPECT_NE(cache.GetTable(&c0, PIXEL_TYPE_24, nullptr), nullptr);  // another type: own table
  EXPECT_EQ(cache.SlotType(2), PIXEL_TYPE_24);
  // A pixel type without a blend table answers null.
  EXPECT_EQ(cache.GetTable(&c0, 2, nullptr), nullptr);
}

// ---- faces and bad files ----

TEST(ABCFont, SelectsFacesByKey) {
  AbcfFontSource src = TestFont();
  AbcfFaceSource bold = src.faces[0];
  bold.key2 = 700;
  bold.metrics[0] = 11;
  // A single 'A' of width 9 against 7 in the first face makes it visible which face is measured.
  bold.glyphs = {Box('A', 0, 9, 0)};
  src.faces.push_back(bold);
  auto f = Build(src);
  FaceKey key{12, 700, 0};
  EXPECT_TRUE(f->font.HasFace(key));
  EXPECT_EQ(f->font.SelectFace(key), nullptr);
  EXPECT_EQ(f->font.GetCurrentFaceIndex(), 1);
  EXPECT_EQ(MeasureTextW(&f->font, "A", -1), 9);
  EXPECT_EQ(f->font.SelectFace(FaceKey{12, 500, 0}), ERR_UNKNOWN);
  // A key that matches no face leaves the current one selected.
  EXPECT_EQ(f->font.GetCurrentFaceIndex(), 1);
  EXPECT_EQ(f->font.SelectFace(FaceKey{12, 400, 0}), nullptr);
  // Back to 7: the bold face's loaded range must not answer for the first face.
  EXPECT_EQ(MeasureTextW(&f->font, "A", -1), 7);
}

TEST(ABCFont, RangesAreReadOnFirstUse) {
  auto f = Build(TestFont(), 1);
  // Five glyphs with one character per range.
  ASSERT_EQ(f->font.GetRangeCount(), 5u);
  for (uint32_t i = 0; i < 5; i++) EXPECT_FALSE(f->font.IsRangeLoaded(i));
  // A single character needs no kerning lookup, so only the range of 'B' is read.
  MeasureTextW(&f->font, "B", -1);
  EXPECT_TRUE(f->font.IsRangeLoaded(uint32_t(f->font.FindRange('B'))));
  EXPECT_FALSE(f->font.IsRangeLoaded(uint32_t(f->font.FindRange('A'))));
}

TEST(ABCFont, RefusesBadHeaders) {
  std::vector<uint8_t> good;
  ASSERT_EQ(BuildABCFontData(TestFont(), &good), nullptr);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  // The good file has a 52-byte header block and its only face entry at 32. An info block at 60 is
  // thus outside, and a face table at 40 would end at 60. Within the entry, 12 is the data offset
  // and 16 the size, which must be at least 60.
  const Case cases[] = {
      {"magic", 0, 0x46434241u ^ 0x20u},
      {"block size below the header", 4, 31},
      {"block size beyond the file", 4, 0x7FFFFFFF},
      {"info block outside the header", 8, 60},
      {"negative face count", 24, 0xFFFFFFFFu},
      {"face table past the block", 28, 40},
      {"face data past the file", 32 + 12, 0xFFFFFF00u},
      {"face data too small", 32 + 16, 8},
  };
  for (const Case& c : cases) {
    LoadedFont f{good, {}};
    Set32(&f.bytes, c.at, c.value);
    EXPECT_FALSE(f.Load()) << c.what;
    // A refused load must leave a font that can still be asked and has no widths.
    EXPECT_EQ(MeasureTextW(&f.font, "A", -1), 0) << c.what;
  }
  // The first three cuts are shorter than the 32-byte header. At 40 the header is complete, but
  // the block size of 52 exceeds the file.
  for (size_t cut : {size_t(0), size_t(3), size_t(31), size_t(40)}) {
    LoadedFont f{std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), {}};
    EXPECT_FALSE(f.Load()) << cut;
  }
}

TEST(ABCFont, BadRangesGiveNoGlyphs) {
  std::vector<uint8_t> good;
  // One character per range, so that damage to the range of 'A' cannot touch 'B'.
  ASSERT_EQ(BuildABCFontData(TestFont(), &good, 1), nullptr);
  LoadedFont probe{good, {}};
  ASSERT_TRUE(probe.Load());
  // Two bytes of the offset are enough, as this file is far smaller than 64 KB.
  const uint32_t faceAt = good[32 + 12] | good[32 + 13] << 8;
  const int32_t rangeA = probe.font.FindRange('A');
  // The range table starts 60 bytes into the face data, with 16 bytes per entry.
  const size_t entry = faceAt + 60 + size_t(rangeA) * 16;
  const uint32_t dataAt = good[entry] | good[entry + 1] << 8;
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool loads;
  };
  // The first three damage the range table, which is checked when Load selects face 0, so loading
  // fails. The others damage the range's own data, which is checked on first use, so the font
  // loads. Offsets from dataAt + 16 lie in the glyph record: 4 is B, 20 the box's right, 28 the
  // run offset.
  const Case cases[] = {
      {"range past the file", entry, 0xFFFFFFF0u, false},
      {"range too small for its glyphs", entry + 4, 20, false},
      {"overlapping ranges", entry + 8, ' ', false},
      {"kerning table past the range", dataAt + 4, 1000, true},
      {"run area past the range", dataAt + 12, 1000, true},
      {"glyph runs past the run area", dataAt + 16 + 28, 500, true},
      {"box wider than allowed", dataAt + 16 + 20, 100000, true},
      {"width beyond 16 bits", dataAt + 16 + 4, 70000, true},
  };
  for (const Case& c : cases) {
    LoadedFont f{good, {}};
    Set32(&f.bytes, c.at, c.value);
    ASSERT_EQ(f.Load(), c.loads) << c.what;
    if (!c.loads) continue;
    EXPECT_EQ(MeasureTextW(&f.font, "A", -1), 0) << c.what;  // no glyph, not even the default
    EXPECT_EQ(MeasureTextW(&f.font, "B", -1), 6) << c.what;  // other ranges still work
    Surface s(20, 6, PIXEL_TYPE_555);
    EXPECT_EQ(f.font.DrawGlyph(s.dc.get(), 0, 0, 'A', 0x7FFF), ERR_UNKNOWN) << c.what;
  }
}

TEST(ABCFont, LoadsThroughTheFileHooks) {
  TempDir dir;
  // Declared after dir, so the old working folder is back before the temporary one is removed.
  ScopedChdir chdir(dir.Path());
  // The mount table has to exist before a file service is mounted, and LoadABCFont opens its files
  // through it.
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(BuildABCFontData(TestFont(), &bytes), nullptr);
  dir.Write("fonts/test.apf", std::string(bytes.begin(), bytes.end()));
  // Longer than 32 bytes, so it is the wrong fourth letter that gets refused and not the length.
  dir.Write("fonts/bad.apf", "ABCD and more bytes than a header needs to have");
  CABCFont* font = LoadABCFont("fonts/test.apf");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(MeasureTextW(font, "AB", -1), 13);
  // Deleting the font closes its file, before the mount table is freed and the folder removed.
  delete font;
  EXPECT_EQ(LoadABCFont("fonts/bad.apf"), nullptr);
  EXPECT_EQ(LoadABCFont("fonts/missing.apf"), nullptr);
  FileMountTableFree();
}

TEST(ABCFont, BuilderRefusesInconsistentSources) {
  std::vector<uint8_t> out;
  AbcfFontSource src = TestFont();
  // Glyph 1 in source order is 'A', 5 * 4 pixels, now with 19 levels instead of 20.
  src.faces[0].glyphs[1].levels.pop_back();
  EXPECT_EQ(BuildABCFontData(src, &out), ERR_BADPARAMS);
  src = TestFont();
  // Levels have three bits, so 7 is the highest.
  src.faces[0].glyphs[1].levels[0] = 8;
  EXPECT_EQ(BuildABCFontData(src, &out), ERR_BADPARAMS);
  src = TestFont();
  src.faces[0].glyphs.push_back(Box('A', 0, 1, 0));
  EXPECT_EQ(BuildABCFontData(src, &out), ERR_BADPARAMS);
  src = TestFont();
  // 'Z' has no glyph; a missing second character would not be refused.
  src.faces[0].kerning.push_back({'Z', 'A', 1});
  EXPECT_EQ(BuildABCFontData(src, &out), ERR_BADPARAMS);
  // The builder hands over its result only on success, so four failures leave out untouched.
  EXPECT_TRUE(out.empty());
}

}  // namespace
