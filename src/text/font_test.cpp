/*
 * Checks measuring, file round trips, drawing and cached loading with fonts small enough to work
 * out by hand. MakeBmpFont builds a sheet font in memory and SFontFile builds the bytes of a
 * run-coded font file; the drawing, file and resource tests all start from these two, so a change
 * to either shifts many expected values. Drawing goes to a FontSurface, whose Rows turns the
 * pixels into text pictures for comparison. Tests that open files by name use the FontFiles
 * fixture, which has to enter its folder and mount the file service first.
 */
#include "text/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "text/abcf_font.h"
#include "gfx/bitmap.h"
#include "text/bmp_font.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "text/sfont.h"
#include "testsupport/temp_dir.h"

namespace {

// Runs each test in a temporary folder reached through the file hooks.
class FontFiles : public ::testing::Test {
 protected:
  // Relative names such as "sheet.fnt" land in the temporary folder because the working directory
  // changes before any file is opened.
  void SetUp() override {
    chdir = std::make_unique<ScopedChdir>(dir.Path());
    FileMountTableInit(8);
    ASSERT_EQ(MountWin32FileService(), nullptr);
  }
  // Undoes SetUp in reverse, leaving the folder while `dir` still exists.
  void TearDown() override {
    FileMountTableFree();
    chdir.reset();
  }
  // The caller deletes the returned file. EXPECT is used because ASSERT cannot return from a
  // function that yields a value.
  CFile* Open(const char* path, uint16_t mode) {
    const char* err = nullptr;
    CFile* file = FileOpen(path, mode, &err);
    EXPECT_NE(file, nullptr) << path << ": " << (err ? err : "");
    return file;
  }
  static constexpr uint16_t kWrite = FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS;
  TempDir dir;
  std::unique_ptr<ScopedChdir> chdir;
};

// `dc` is declared after `bitmap`, so it is destroyed first and its pointer to the bitmap never
// dangles.
struct FontSurface {
  CBitmap bitmap;
  std::unique_ptr<CMemoryDC> dc;
  FontSurface(int16_t w, int16_t h, int16_t type, uint32_t fill, CPalette* palette = nullptr) {
    EXPECT_EQ(bitmap.Create(w, h, type, palette, 1, 0), nullptr);
    dc = std::make_unique<CMemoryDC>(&bitmap);
    TShortRect all;
    // Right and bottom edges are inclusive: a width of 12 gives a right edge of 11.
    all.Set(0, 0, int16_t(w - 1), int16_t(h - 1));
    dc->FillRect(all, fill);
  }
  // One text row per pixel row: '#' where the pixel equals `ink`, '.' else.
  std::vector<std::string> Rows(uint32_t ink) {
    std::vector<std::string> rows;
    for (int y = 0; y < bitmap.GetHeight(); y++) {
      std::string row;
      for (int x = 0; x < bitmap.GetWidth(); x++) row += uint32_t(bitmap.GetPixel(x, y)) == ink ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
};

// Derives from CFont to reach the protected descriptor; codes other than 'a' and 'b' keep width 0.
class MeasureFont : public CFont {
 public:
  MeasureFont() {
    m_descriptor.widths['a'] = 6;
    m_descriptor.widths['b'] = 7;
    m_descriptor.spacing = 1;
  }
};

TEST(CFont, MeasuresWithSpacingIn16Bits) {
  MeasureFont font;
  // (6 - 1) + (7 - 1) = 11, and the last character gets its spacing back, which makes 12.
  EXPECT_EQ(font.TextWidth("ab", -1), 12);
  EXPECT_EQ(font.TextWidth("ab", 1), 6);
  EXPECT_EQ(font.TextWidth("", -1), 0);
  EXPECT_EQ(font.TextWidth(nullptr, 5), 0);
  // From 10, 'a' leaves 5 and 'b' would leave -1, so one fits. From 11 the remainder ends at
  // exactly 0, which still counts as fitting.
  EXPECT_EQ(font.CharsThatFit(10, "ab", -1), 1);
  EXPECT_EQ(font.CharsThatFit(11, "ab", -1), 2);
  EXPECT_EQ(font.CharsThatFit(4, "ab", -1), 0);
  EXPECT_EQ(font.CharsThatFit(10, nullptr, -1), 0);
  EXPECT_EQ(font.CharWidth('b'), 7);
  EXPECT_EQ(font.SetData(nullptr, FontDescriptor()), ERR_NOTIMPL);
  EXPECT_EQ(font.Load(nullptr), ERR_NOTIMPL);
}

TEST(CFont, DescriptorRoundTripKeepsUninterpretedBytes) {
  uint8_t bytes[FontDescriptor::kSize];
  // Since 7 is odd, any 256 consecutive bytes are all different, so a field read from a slightly
  // wrong offset shows up.
  for (uint32_t i = 0; i < sizeof bytes; i++) bytes[i] = uint8_t(i * 7 + 3);
  FontDescriptor d;
  d.Decode(bytes);
  // The bytes are 0xE3 and 0xEA, giving 0xEAE3 or -5405, so the sign is covered as well as the
  // byte order.
  EXPECT_EQ(d.height, int16_t(bytes[32] | bytes[33] << 8));
  EXPECT_EQ(d.widths[0], bytes[50]);
  // 306 + 255 = 561 is the last byte of the descriptor.
  EXPECT_EQ(d.glyphIndex[255], bytes[561]);
  uint8_t again[FontDescriptor::kSize];
  d.Encode(again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
}

// ---- CBMPFont ----

// An 8-bit sheet: 'a' (3 wide) on glyph row 0 and 'b' (2 wide) on row 1,
// index 1 the ink (white), 2 a shade (red), 0 the background.
CBMPFont* MakeBmpFont() {
  CPalette* palette = new CPalette;
  // Three entries cover the background and two layers, so recolouring with two colours need not
  // grow the palette.
  palette->SetCount(3);
  palette->SetEntry(1, TColor{255, 255, 255, 0});
  // Red is the third field: this entry is expected as 0x7C00 on a 555 surface.
  palette->SetEntry(2, TColor{0, 0, 255, 0});
  CBitmap* sheet = new CBitmap;
  EXPECT_EQ(sheet->Create(4, 8, PIXEL_TYPE_8, palette, 1, 0), nullptr);
  const char* art[8] = {"....", "###.", ".#2.", ".#..", "....", "##..", "##..", "...."};
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 4; x++) sheet->SetPixel(x, y, art[y][x] == '#' ? 1 : art[y][x] == '2' ? 2 : 0);
  }
  FontDescriptor d;
  d.height = 4;
  d.maxWidth = 3;
  // Negative spacing puts a gap between glyphs: 'a' advances 3 + 1 = 4 and 'b' 2 + 1 = 3.
  d.spacing = -1;
  d.glyphCount = 2;
  // 255 is not below glyphCount 2, so every code starts without a glyph and only 'a' and 'b'
  // receive one.
  std::memset(d.glyphIndex, 0xFF, sizeof d.glyphIndex);
  d.widths['a'] = 3;
  d.glyphIndex['a'] = 0;
  d.widths['b'] = 2;
  d.glyphIndex['b'] = 1;
  d.widths['z'] = 5;  // width but no glyph
  // A marker in the uninterpreted bytes, looked for again after the file round trip.
  d.reserved0[3] = 42;
  CBMPFont* font = new CBMPFont;
  // The font owns the sheet from here. SetData leaves the transparent colour at -1, unlike a font
  // that went through Load.
  EXPECT_EQ(font->SetData(sheet, d), nullptr);
  return font;
}

TEST_F(FontFiles, BmpFontRoundTripsThroughItsFile) {
  std::unique_ptr<CBMPFont> font(MakeBmpFont());
  CFile* file = Open("sheet.fnt", kWrite);
  ASSERT_EQ(font->Save(file), nullptr);
  delete file;
  const std::string bytes = dir.Read("sheet.fnt");
  // 54 is the size of the two usual BMP headers, 14 + 40, so something must follow them.
  ASSERT_GT(bytes.size(), FontDescriptor::kSize + 54);
  uint8_t expect[FontDescriptor::kSize];
  font->GetDescriptor().Encode(expect);
  EXPECT_EQ(std::memcmp(bytes.data(), expect, sizeof expect), 0);
  EXPECT_EQ(bytes.substr(FontDescriptor::kSize, 2), "BM");

  CBMPFont loaded;
  file = Open("sheet.fnt", FILE_MODE_READ);
  ASSERT_EQ(loaded.Load(file), nullptr);
  delete file;
  EXPECT_EQ(loaded.GetDescriptor().reserved0[3], 42);
  EXPECT_EQ(loaded.GetDescriptor().widths['b'], 2);
  ASSERT_NE(loaded.GetSheet(), nullptr);
  // Taken from pixel (0, 0) of the sheet, which is index 0.
  EXPECT_EQ(loaded.GetTransparentColor(), 0);
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 4; x++) EXPECT_EQ(loaded.GetSheet()->GetPixel(x, y), font->GetSheet()->GetPixel(x, y));
  }

  CBMPFont empty;
  EXPECT_EQ(empty.Save(file), ERR_UNKNOWN);
  // 100 bytes are fewer than the 562 of the descriptor, so the sheet is never reached.
  dir.Write("short.fnt", std::string(100, 'x'));
  file = Open("short.fnt", FILE_MODE_READ);
  EXPECT_NE(empty.Load(file), nullptr);
  delete file;
  // The descriptor is complete here, so the failure comes from reading the sheet and its error is
  // passed on unchanged.
  dir.Write("nobmp.fnt", std::string(FontDescriptor::kSize, '\0') + "XX not a bitmap at all......");
  file = Open("nobmp.fnt", FILE_MODE_READ);
  EXPECT_EQ(empty.Load(file), ERR_BMP_BADFILEFORMAT);
  EXPECT_EQ(empty.GetSheet(), nullptr);
  delete file;
}

TEST(CBMPFont, DrawsGlyphsAndSkipsCharactersWithoutGlyph) {
  std::unique_ptr<CBMPFont> font(MakeBmpFont());
  // The fill differs from black and from the ink, so untouched pixels can be told from painted
  // ones.
  FontSurface s(12, 5, PIXEL_TYPE_555, 0x0421);
  font->DrawText(s.dc.get(), 1, 1, "azb", -1, nullptr);
  const std::vector<std::string> want = {
      "............",  //
      "............",  // glyph row 0 of both glyphs is empty
      ".###.##.....",  // 'z' neither draws nor advances: 'b' at 1 + 4
      "..#..##.....",  // (the shade pixel at (3, 3) is another colour)
      "..#.........",
  };
  EXPECT_EQ(s.Rows(0x7FFF), want);
  EXPECT_EQ(s.bitmap.GetPixel(3, 3), 0x7C00);  // index 2, pure red
  EXPECT_EQ(s.bitmap.GetPixel(0, 0), 0x0421);
  // Measuring counts the 6 of 'z' although drawing skips it: 4 + 6 + 3 - 1 = 12.
  EXPECT_EQ(font->TextWidth("azb", -1), (3 + 1) + (5 + 1) + (2 + 1) - 1);
}

TEST(CBMPFont, DrawTextColorsRecoloursTheLayers) {
  std::unique_ptr<CBMPFont> font(MakeBmpFont());
  FontSurface s(8, 5, PIXEL_TYPE_555, 0);
  const uint32_t colours[2] = {0x03E0, 0x7C00};  // green ink, red shade
  font->DrawTextColors(s.dc.get(), 0, 1, "a", 1, colours, 2);
  // The glyph's top is at y = 1, so this is sheet pixel (0, 1), index 1, painted with the first
  // colour; the next check reads sheet pixel (2, 2), index 2.
  EXPECT_EQ(s.bitmap.GetPixel(0, 2), 0x03E0);
  EXPECT_EQ(s.bitmap.GetPixel(2, 3), 0x7C00);
  const TColor records[1] = {TColor{0, 0, 255, 0}};
  // Draws with the same sheet again, so the green that the previous call left at index 1 must be
  // replaced.
  font->DrawTextRGB(s.dc.get(), 4, 1, "b", 1, records, 1);
  EXPECT_EQ(s.bitmap.GetPixel(4, 3), 0x7C00);

  CPalette* palette = new CPalette;
  palette->SetCount(16);
  FontSurface eight(8, 5, PIXEL_TYPE_8, 0, palette);
  // On an 8-bit surface the values are palette indices and must arrive in the pixels unchanged.
  const uint32_t indices[2] = {9, 12};
  font->DrawTextColors(eight.dc.get(), 0, 1, "a", -1, indices, 2);
  EXPECT_EQ(eight.bitmap.GetPixel(1, 2), 9);
  EXPECT_EQ(eight.bitmap.GetPixel(2, 3), 12);
  // Column 3 lies beyond the glyph's width of 3 and keeps the fill.
  EXPECT_EQ(eight.bitmap.GetPixel(3, 2), 0);
}

// ---- CSFont ----

// 'x': 4 wide, three rows; 'y' points outside the data; 'w' has rows that
// run past the data's end.
std::vector<uint8_t> SFontFile(FontDescriptor* outDescriptor = nullptr) {
  FontDescriptor d;
  d.height = 3;
  d.maxWidth = 4;
  d.spacing = 0;
  d.widths['x'] = 4;
  d.widths['y'] = 2;
  d.widths['w'] = 3;
  d.reserved1[0] = 7;
  // A row is a count followed by that many run bytes. The pictures expected below match a high
  // half that skips pixels and a low half that paints them: 0x22 skips 2 and paints 2, while 0x11
  // twice gives ".#.#".
  const std::vector<uint8_t> data = {1, 0x04, 2, 0x11, 0x11, 1, 0x22,  // 'x' at 0
                                     1, 0x03, 9, 0x01};                // 'w' at 7, cut short
  std::vector<uint8_t> file = {'S', 'F', 'N', 'T'};
  uint8_t desc[FontDescriptor::kSize];
  d.Encode(desc);
  file.insert(file.end(), desc, desc + sizeof desc);
  std::vector<int16_t> offsets(256, -1);
  offsets['x'] = 0;
  // 400 lies far beyond the 11 data bytes.
  offsets['y'] = 400;
  offsets['w'] = 7;
  for (int16_t o : offsets) {
    file.push_back(uint8_t(o));
    // Going through uint16_t keeps the shift free of the sign; -1 is stored as 0xFF, 0xFF.
    file.push_back(uint8_t(uint16_t(o) >> 8));
  }
  for (int i = 0; i < 4; i++) file.push_back(uint8_t(data.size() >> (8 * i)));
  file.insert(file.end(), data.begin(), data.end());
  if (outDescriptor) *outDescriptor = d;
  return file;
}

TEST_F(FontFiles, SFontLoadsSavesAndRefusesOtherFiles) {
  const std::vector<uint8_t> bytes = SFontFile();
  dir.Write("s.fnt", std::string(bytes.begin(), bytes.end()));
  CSFont font;
  CFile* file = Open("s.fnt", FILE_MODE_READ);
  ASSERT_EQ(font.Load(file), nullptr);
  delete file;
  EXPECT_EQ(font.GetDataSize(), 11);
  // The offset is kept as read even though it points outside the data; the drawing test shows what
  // becomes of it.
  EXPECT_EQ(font.GetGlyphOffset('y'), 400);
  file = Open("copy.fnt", kWrite);
  ASSERT_EQ(font.Save(file), nullptr);
  delete file;
  EXPECT_EQ(dir.Read("copy.fnt"), std::string(bytes.begin(), bytes.end()));

  struct Case {
    const char* what;
    std::string content;
    const char* error;
  };
  std::string negative(bytes.begin(), bytes.end());
  // The data size follows magic, descriptor and 256 two-byte offsets; setting the top bit of its
  // fourth byte makes it negative.
  negative[4 + 562 + 512 + 3] = char(0x80);
  std::string tooLong(bytes.begin(), bytes.end());
  // Changing the second byte turns 11 into 0x100B, or 4107, far more than the file holds.
  tooLong[4 + 562 + 512 + 1] = 0x10;
  const Case cases[] = {
      {"wrong magic", "SFNX" + std::string(2000, '\0'), ERR_BADFILEFORMAT},
      {"truncated header", "SFNT" + std::string(100, '\0'), ERR_EOF},
      {"negative data size", negative, ERR_EOF},
      {"data size beyond the file", tooLong, ERR_EOF},
  };
  // The font still holds the data of the good file here, so the check after the loop proves that
  // failing loads discard it.
  for (const Case& c : cases) {
    dir.Write("bad.fnt", c.content);
    file = Open("bad.fnt", FILE_MODE_READ);
    EXPECT_EQ(font.Load(file), c.error) << c.what;
    delete file;
  }
  EXPECT_EQ(font.GetDataSize(), 0);  // a failed load leaves no data
  EXPECT_EQ(font.Save(file), ERR_UNKNOWN);
}

TEST(CSFont, PaintsRunsClipsAndKeepsItsColour) {
  FontDescriptor d;
  std::vector<uint8_t> bytes = SFontFile(&d);
  CBufFile file(bytes.data(), int32_t(bytes.size()));
  CSFont font;
  ASSERT_EQ(font.Load(&file), nullptr);
  FontSurface s(12, 4, PIXEL_TYPE_555, 0);
  const uint32_t red[1] = {0x7C00};
  // The pen goes from -1 to 3 after 'x' and to 5 after 'y', so the second 'x' covers columns 5 to
  // 8.
  font.DrawTextColors(s.dc.get(), -1, 1, "xyx", -1, red, 1);
  const std::vector<std::string> want = {
      "............",  //
      "###..####...",  // the first 'x' starts left of the surface
      "#.#...#.#...",  // 'y' (outside the data) advances without drawing
      ".##....##...",
  };
  EXPECT_EQ(s.Rows(0x7C00), want);

  FontSurface again(6, 3, PIXEL_TYPE_555, 0);
  font.DrawTextColors(again.dc.get(), 0, 0, "x", -1, nullptr, 0);  // no colour: the last one
  EXPECT_EQ(again.bitmap.GetPixel(0, 0), 0x7C00);
  const uint8_t map[2] = {0, 0x1F};
  // The first row of 'w' is whole and paints 3 pixels. The second announces 9 run bytes with one
  // left, and nothing of it is painted.
  font.DrawText(again.dc.get(), 0, 0, "w", -1, map);  // rows cut short by the data's end
  EXPECT_EQ(again.Rows(0x1F)[0], "###...");
  EXPECT_EQ(again.Rows(0x1F)[1], "......");
  // A colour given through map[1] is remembered just like one from a colour list.
  EXPECT_EQ(font.GetTextColor(), 0x1Fu);
}

TEST(CSFont, ClipRectangleCutsGlyphs) {
  std::vector<uint8_t> bytes = SFontFile();
  CBufFile file(bytes.data(), int32_t(bytes.size()));
  CSFont font;
  ASSERT_EQ(font.Load(&file), nullptr);
  FontSurface s(8, 4, PIXEL_TYPE_24, 0);
  TShortRect clip;
  // The edges are inclusive: columns 3 to 7 and rows 1 to 2. The glyph covers columns 1 to 4, so
  // its top row is lost and the next keeps only column 4.
  clip.Set(3, 1, 7, 2);
  s.dc->SetClipRect(clip);
  // Three different bytes, so a swapped channel order would not match.
  const uint32_t ink[1] = {0x123456};
  font.DrawTextColors(s.dc.get(), 1, 0, "x", -1, ink, 1);
  const std::vector<std::string> want = {"........", "....#...", "...##...", "........"};
  EXPECT_EQ(s.Rows(0x123456), want);
}

// ---- resources ----

TEST_F(FontFiles, ResourceLocatorLoadsBitmapsAndBothFontKinds) {
  // The loaders must be registered before the first load, as the locator gets its bitmap and font
  // types from them.
  RegisterPlatformResourceLoaders();
  CreateResourceLocator();
  std::unique_ptr<CBMPFont> bmpFont(MakeBmpFont());
  CFile* file = Open("sheet.fnt", kWrite);
  ASSERT_EQ(bmpFont->Save(file), nullptr);
  delete file;
  const std::vector<uint8_t> sfnt = SFontFile();
  dir.Write("s.fnt", std::string(sfnt.begin(), sfnt.end()));
  AbcfFontSource src;
  src.faces.resize(1);
  std::vector<uint8_t> abcf;
  ASSERT_EQ(BuildABCFontData(src, &abcf), nullptr);
  dir.Write("fonts/w.apf", std::string(abcf.begin(), abcf.end()));
  ASSERT_EQ(SaveBitmapFile("ui.bmp", bmpFont->GetSheet(), -1), nullptr);

  CRLCache* cache = KindOf<CRLCache>(g_resourceLocator);
  CObject* a = nullptr;
  CObject* b = nullptr;
  ASSERT_EQ(cache->Load(RES_TYPE_FONT, "SHEET.fnt", &a, -1), nullptr);
  EXPECT_NE(KindOf<CBMPFont>(a), nullptr);
  // Another spelling of the same name must give the same object and add a second lock.
  ASSERT_EQ(cache->Load(RES_TYPE_FONT, "sheet.FNT", &b, -1), nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache->GetLockCount(RES_TYPE_FONT, "sheet.fnt"), 2);
  cache->Unload(RES_TYPE_FONT, &a);
  cache->Unload(RES_TYPE_FONT, &b);
  // Both locks are gone, yet the font stays cached and charged: maxWidth 3 * height 4 * glyphCount
  // 2, plus 566, is 590.
  EXPECT_EQ(cache->GetCachedBytes(), 3u * 4u * 2u + 566u);

  ASSERT_EQ(cache->Load(RES_TYPE_FONT, "s.fnt", &a, -1), nullptr);
  EXPECT_NE(KindOf<CSFont>(a), nullptr);
  ASSERT_EQ(cache->Load(RES_TYPE_WIDE_FONT, "fonts/w.apf", &b, -1), nullptr);
  EXPECT_NE(dynamic_cast<CABCFont*>(b), nullptr);
  cache->Unload(RES_TYPE_FONT, &a);
  cache->Unload(RES_TYPE_WIDE_FONT, &b);

  ASSERT_EQ(cache->Load(RES_TYPE_BITMAP, "ui.bmp", &a, -1), nullptr);
  EXPECT_EQ(KindOf<CBitmap>(a)->GetWidth(), 4);
  EXPECT_EQ(cache->Save(RES_TYPE_BITMAP, "ui2.bmp", a, 0), nullptr);
  EXPECT_TRUE(dir.Exists("ui2.bmp"));
  cache->Unload(RES_TYPE_BITMAP, &a);

  // The two loaders report a missing file differently: the 8-bit one fails at opening, the other
  // only learns that no font came back.
  EXPECT_EQ(cache->Load(RES_TYPE_FONT, "missing.fnt", &a, -1), ERR_BADPARAMS);
  EXPECT_EQ(cache->Load(RES_TYPE_WIDE_FONT, "missing.apf", &a, -1), ERR_UNKNOWN);
  EXPECT_EQ(a, nullptr);
  // Four bytes are enough to choose CSFont, which then finds no descriptor behind the magic.
  dir.Write("bad.fnt", "SFNT");
  EXPECT_EQ(cache->Load(RES_TYPE_FONT, "bad.fnt", &a, -1), ERR_EOF);
  DestroyResourceLocator();
}

}  // namespace
