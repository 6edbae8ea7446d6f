/*
 * Checks the image classes by drawing them into small 555 bitmaps and comparing the pixels that
 * come out. Source bitmaps carry a different number in each pixel, so a wrong frame, offset or cut
 * shows up as a wrong value and not just as a wrong shape. Text is drawn with a tiny font built in
 * memory, and the resulting surface is turned into strings of '#' and '.' for one ink at a time.
 * The current frame is state kept in the image: frame styles and colours apply to the frame
 * selected just before, so the order of the calls matters.
 */
#include "text/image.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "text/abcf_font.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "testsupport/temp_dir.h"

namespace {

// A bitmap with a device context on it. The context holds a pointer to the bitmap, so the bitmap
// is declared first and destroyed last.
struct ImageSurface {
  CBitmap bitmap;
  std::unique_ptr<CMemoryDC> dc;
  ImageSurface(int16_t w, int16_t h, uint32_t fill = 0) {
    EXPECT_EQ(bitmap.Create(w, h, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
    dc = std::make_unique<CMemoryDC>(&bitmap);
    TShortRect all;
    // Rectangle edges are inclusive, hence w - 1 and h - 1.
    all.Set(0, 0, int16_t(w - 1), int16_t(h - 1));
    dc->FillRect(all, fill);
  }
};

// A 555 bitmap whose pixel (x, y) holds x + 100 * y + 1.
CBitmap* Numbered(int16_t w, int16_t h) {
  CBitmap* b = new CBitmap;
  EXPECT_EQ(b->Create(w, h, PIXEL_TYPE_555, nullptr, -1, 0), nullptr);
  for (int y = 0; y < h; y++) {
    // The + 1 keeps 0 out of the source, so a 0 on a surface means that nothing was drawn there.
    // Values are unique while w is at most 100.
    for (int x = 0; x < w; x++) b->SetPixel(x, y, uint32_t(x + 100 * y + 1));
  }
  return b;
}

// The base class has no size but still counts as a grid of one frame, and it refuses to change
// frame or size. A bitmap image without a bitmap reports the same grid and a byte size of 0, and
// takes no palette.
TEST(CImage, DefaultsOfTheInterface) {
  CImage image;
  EXPECT_EQ(image.GetWidth(), 0);
  EXPECT_EQ(image.GetHeight(), 0);
  EXPECT_EQ(image.GetColumn(), 0);
  EXPECT_EQ(image.GetRow(), 0);
  EXPECT_EQ(image.GetColumns(), 1);
  EXPECT_EQ(image.GetRows(), 1);
  EXPECT_FALSE(image.HasTransparentColour());
  EXPECT_EQ(image.SetFrame(1, 1), ERR_NOTIMPL);
  EXPECT_EQ(image.SetColumn(1), ERR_NOTIMPL);
  EXPECT_EQ(image.SetSize(1, 1), ERR_NOTIMPL);
  EXPECT_EQ(image.GetProperty(2), 0u);
  CBitmapImage bitmapImage;
  EXPECT_EQ(KindOf<CImage>(&bitmapImage), &bitmapImage);
  EXPECT_EQ(bitmapImage.GetColumns(), 1);
  EXPECT_FALSE(bitmapImage.HasTransparentColour());
  EXPECT_EQ(bitmapImage.GetProperty(IMAGE_PROP_BYTE_SIZE), 0u);
  EXPECT_EQ(bitmapImage.SetProperty(IMAGE_PROP_PALETTE, 0), ERR_BADPARAMS);
}

TEST(CBitmapImage, FrameGridAndCurrentFrame) {
  CBitmapImage image;
  ASSERT_EQ(image.SetBitmap(Numbered(64, 32), 4, 1, true), nullptr);
  EXPECT_EQ(image.GetWidth(), 16);
  EXPECT_EQ(image.GetHeight(), 32);
  // SetBitmap does not bring the current frame into the new grid: row 1 stays although the grid
  // has one row. SetFrameGrid does, and row 1 becomes 0.
  EXPECT_EQ(image.GetColumn(), 1);
  EXPECT_EQ(image.GetRow(), 1);
  EXPECT_EQ(image.SetFrameGrid(4, 1), nullptr);
  EXPECT_EQ(image.GetColumn(), 1);
  EXPECT_EQ(image.GetRow(), 0);
  // SetFrame keeps a frame outside the 4 x 1 grid. The next SetFrameGrid(3, 2) turns column 5 into
  // 2 and row 7 into 1.
  image.SetFrame(5, 7);
  EXPECT_EQ(image.SetFrameGrid(3, 2), nullptr);
  EXPECT_EQ(image.GetColumn(), 2);
  EXPECT_EQ(image.GetRow(), 1);
  // 64 / 3 is 21, so the last pixel column belongs to no frame; 32 / 2 is 16.
  EXPECT_EQ(image.GetWidth(), 21);
  EXPECT_EQ(image.GetHeight(), 16);
  image.SetColumn(0);
  EXPECT_EQ(image.GetRow(), 1);
  image.SetRow(0);
  EXPECT_EQ(image.GetColumn(), 0);
  EXPECT_EQ(image.SetFrameGrid(0, 2), ERR_BADPARAMS);  // no division by zero
  // A refused grid leaves the old one in force.
  EXPECT_EQ(image.GetColumns(), 3);
}

TEST(CBitmapImage, DrawCutsToTheFrame) {
  CBitmapImage image;
  image.SetBitmap(Numbered(64, 4), 4, 1, true);
  image.SetFrame(2, 0);
  ImageSurface s(40, 4);
  // Frame 2 covers source columns 32 to 47. The 100 x 100 asked for is cut to 16 x 4, so the
  // pixels of frame 3 must not appear from x = 17 on.
  image.Draw(s.dc.get(), 1, 0, 100, 100, 0, 0);
  for (int x = 0; x < 40; x++) {
    // In row 2, x = 1 holds 32 + 0 + 200 + 1 = 233 and x = 16 holds 248.
    EXPECT_EQ(s.bitmap.GetPixel(x, 2), x >= 1 && x <= 16 ? 32 + (x - 1) + 200 + 1 : 0) << x;
  }
  ImageSurface t(40, 4);
  // The source offset counts from the frame's corner: 32 + 10 = 42, which leaves 6 columns, and
  // the first pixel is 42 + 100 + 1 = 143.
  image.Draw(t.dc.get(), 0, 0, 100, 2, 10, 1);  // the last 6 columns, rows 1 and 2
  for (int x = 0; x < 40; x++) {
    EXPECT_EQ(t.bitmap.GetPixel(x, 0), x < 6 ? 42 + x + 100 + 1 : 0) << x;
    EXPECT_EQ(t.bitmap.GetPixel(x, 1), x < 6 ? 42 + x + 200 + 1 : 0) << x;
    EXPECT_EQ(t.bitmap.GetPixel(x, 2), 0) << x;
  }
  // A transparent value is not drawn.
  image.SetProperty(IMAGE_PROP_TRANSPARENT, uintptr_t(32 + 3 + 1));
  EXPECT_TRUE(image.HasTransparentColour());
  // The fill differs from 0, so a skipped pixel can be told from one drawn as 0. The transparent
  // value 36 sits at source column 35, which is column 3 of the frame.
  ImageSurface u(20, 1, 0x1234);
  image.Draw(u.dc.get(), 0, 0, 16, 1, 0, 0);
  EXPECT_EQ(u.bitmap.GetPixel(2, 0), 32 + 2 + 1);
  EXPECT_EQ(u.bitmap.GetPixel(3, 0), 0x1234);
}

// Property values carry pointers, so they must have the width of a pointer; the casts through
// uintptr_t keep each bit of the address.
TEST(CBitmapImage, PropertiesArePointerSized) {
  CBitmapImage image;
  CBitmap* bitmap = Numbered(8, 2);
  image.SetBitmap(bitmap, 1, 1, true);
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_BYTE_SIZE), bitmap->GetByteSize());
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_PIXEL_TYPE), uintptr_t(PIXEL_TYPE_555));
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_PIXEL_BLOCK), uintptr_t(bitmap->GetPixelBlock()));
  // The transparent value -1 comes back sign-extended to the full width, not as a 32-bit
  // 0xFFFFFFFF.
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_TRANSPARENT), uintptr_t(intptr_t(-1)));
  static const uint8_t map[256] = {};
  EXPECT_EQ(image.SetProperty(IMAGE_PROP_COLOR_MAP, reinterpret_cast<uintptr_t>(map)), nullptr);
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_COLOR_MAP), reinterpret_cast<uintptr_t>(map));
  CPalette* palette = new CPalette;
  EXPECT_EQ(image.SetProperty(IMAGE_PROP_PALETTE, reinterpret_cast<uintptr_t>(palette)), nullptr);
  EXPECT_EQ(image.GetProperty(IMAGE_PROP_PALETTE), reinterpret_cast<uintptr_t>(palette));
  EXPECT_EQ(image.SetProperty(IMAGE_PROP_BYTE_SIZE, 5), ERR_NOTIMPL);
  EXPECT_EQ(image.GetProperty(77), 0u);
}

TEST(CBitmapImage, LoadFromFileKeepsTheImageOnError) {
  TempDir dir;
  // Declared after dir and therefore destroyed before it, while the folder still exists.
  ScopedChdir chdir(dir.Path());
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  std::unique_ptr<CBitmap> source(Numbered(6, 3));
  ASSERT_EQ(SaveBitmapFile("b.bmp", source.get(), -1), nullptr);
  CBitmapImage image;
  // The name differs from the saved one in case only, so the lookup has to ignore case. Six
  // columns in 3 frames give a width of 2.
  ASSERT_EQ(image.LoadFromFile("B.BMP", 3, 1), nullptr);
  EXPECT_EQ(image.GetWidth(), 2);
  CBitmap* loaded = image.GetBitmap();
  // A failed load must leave both the bitmap and the grid alone, although the call asked for a 1 x
  // 1 grid.
  EXPECT_NE(image.LoadFromFile("missing.bmp", 1, 1), nullptr);
  EXPECT_EQ(image.GetBitmap(), loaded);
  EXPECT_EQ(image.GetColumns(), 3);
  FileMountTableFree();
}

// ---- text images ----

AbcfGlyphSource ImageBox(uint32_t code, int32_t a, int32_t b, int32_t c) {
  // A solid glyph, b pixels wide and 2 high. right and bottom are inclusive, so b = 2 gives right
  // = 1 and 2 * 2 = 4 level bytes.
  AbcfGlyphSource g;
  g.code = code;
  g.a = a;
  g.b = b;
  g.c = c;
  g.right = b - 1;
  g.bottom = 1;
  g.levels.assign(size_t(b * 2), 7);
  return g;
}

// A font with two glyphs, 'o' 2 pixels wide and 'k' 1 pixel wide. bytes is declared before font,
// so the buffer behind the file outlives the font.
struct ImageTestFont {
  std::vector<uint8_t> bytes;
  CABCFont font;
  ImageTestFont() {
    AbcfFontSource src;
    src.defaultChar = 'o';
    AbcfFaceSource face;
    face.metrics[0] = 2;
    face.metrics[4] = 1;
    face.glyphs = {ImageBox('o', 0, 2, 1), ImageBox('k', 0, 1, 1)};
    src.faces = {face};
    EXPECT_EQ(BuildABCFontData(src, &bytes), nullptr);
    CFile* file = new CBufFile(bytes.data(), int32_t(bytes.size()));
    EXPECT_TRUE(font.Load(file, true));
    font.SetRenderer(g_glyphRenderer);
  }
};

// Pixels of another colour count as '.', so a surface with several colours needs one call for each
// ink.
std::vector<std::string> Rows(CBitmap& b, uint32_t ink) {
  std::vector<std::string> rows;
  for (int y = 0; y < b.GetHeight(); y++) {
    std::string row;
    for (int x = 0; x < b.GetWidth(); x++) row += uint32_t(b.GetPixel(x, y)) == ink ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(CTextImage, WithoutBackground) {
  CTextImage image;
  EXPECT_EQ(image.GetWidth(), 0);
  // Without a background there are 0 columns, unlike the 1 that CImage reports.
  EXPECT_EQ(image.GetColumns(), 0);
  EXPECT_TRUE(image.HasTransparentColour());
  EXPECT_EQ(image.SetFrame(0, 0), ERR_NOTIMPL);
  EXPECT_EQ(image.SetProperty(2, 0), ERR_NOTIMPL);
  EXPECT_EQ(KindOf<CImage>(&image), &image);
  EXPECT_EQ(image.Init(nullptr, nullptr, nullptr), ERR_BADPARAMS);
}

TEST(CTextImage, DrawsTextOverTheBackgroundFrameByFrame) {
  ImageTestFont f;
  CTextImage image;
  CButtonImage* face = new CButtonImage;
  face->SetLayout(10, 5, 2, 1);
  ASSERT_EQ(image.Init("ok", &f.font, face), nullptr);
  // The font is a member of f on the stack, so the image must not delete it.
  image.SetOwnsFont(false);
  EXPECT_EQ(image.GetWidth(), 10);
  EXPECT_EQ(image.GetColumns(), 2);
  // The style goes to the current frame, which is why SetColumn comes between the two calls. Blue
  // is the first member of TColor, and 255 becomes 31 in 5 bits, the 0x1F looked for below.
  image.SetFrameStyle(TShortPoint{1, 1}, TColor{255, 0, 0, 0});  // frame 0: blue at (1, 1)
  image.SetColumn(1);
  image.SetFrameStyle(TShortPoint{5, 2}, TColor{0, 0, 255, 0});  // frame 1: red at (5, 2)
  image.SetColumn(0);
  ImageSurface s(12, 6);
  image.Draw(s.dc.get(), 0, 0, 100, 100, 0, 0);
  // 'o' covers x = 1 and 2. Its advance is 0 + 2 + 1 = 3, which puts 'k' at x = 4.
  EXPECT_EQ(Rows(s.bitmap, 0x1F),
            (std::vector<std::string>{"............", ".##.#.......", ".##.#.......", "............",
                                      "............", "............"}));
  image.SetColumn(1);
  ImageSurface t(12, 6);
  // The text starts at x = 1 + 5 - 0 = 6 and y = 0 + 2 - 1 = 1.
  image.Draw(t.dc.get(), 1, 0, 100, 100, 0, 1);  // the source offset moves the text too
  EXPECT_EQ(Rows(t.bitmap, 0x7C00),
            (std::vector<std::string>{"............", "......##.#..", "......##.#..", "............",
                                      "............", "............"}));

  image.CenterText();  // text 5 x 3 on 10 x 5: offset (2, 1)
  EXPECT_EQ(image.GetFrameOffset(0).x, 2);
  // Centring also reaches frame 9, although the grid has just two frames.
  EXPECT_EQ(image.GetFrameOffset(9).y, 1);

  // Frames beyond 9 draw the background only.
  image.SetFrameGrid(2, 9);
  // Column 1 of row 8 is frame 8 * 2 + 1 = 17, past the ten frames that have a style.
  image.SetFrame(1, 8);
  ImageSurface u(12, 6);
  image.Draw(u.dc.get(), 0, 0, 100, 100, 0, 0);
}

TEST(CTextImage, SetTextAndFramesAndReplacement) {
  ImageTestFont f;
  CTextImage image;
  image.Init("o", &f.font, new CBitmapImage);
  image.SetOwnsFont(false);
  const TShortPoint offsets[2] = {{3, 0}, {4, 0}};
  const TColor colours[2] = {TColor{255, 255, 255, 0}, TColor{}};
  // A null font keeps the font given to Init, as GetFont shows below.
  EXPECT_EQ(image.SetTextAndFrames("k", nullptr, 2, offsets, colours), nullptr);
  EXPECT_STREQ(image.GetText(), "k");
  EXPECT_EQ(image.GetFont(), &f.font);
  EXPECT_EQ(image.GetFrameOffset(1).x, 4);
  // A second Init replaces (and deletes) the owned background.
  EXPECT_EQ(image.Init("oo", &f.font, new CBitmapImage), nullptr);
  // Init also resets the frame offsets, so the 4 set above is gone.
  EXPECT_EQ(image.GetFrameOffset(1).x, 0);
}

// ---- button images ----

TEST(CButtonImage, DrawsLightDarkAndFace) {
  CButtonImage button;
  button.SetLayout(4, 3, 1, 1);
  button.SetFrameColors(TColor{255, 255, 255, 0}, TColor{0, 0, 128, 0}, TColor{0, 255, 0, 0});
  ImageSurface s(6, 5);
  // The size 0 x 0 is not used: the whole 4 x 3 button appears. The source offset (1, 1) shifts
  // its corner from (2, 2) to (1, 1).
  button.Draw(s.dc.get(), 2, 2, 0, 0, 1, 1);
  // Eight-bit parts lose their low 3 bits: 255 becomes 31 and 128 becomes 16. The dark edge owns
  // the top right and bottom right corners, and the light one stops short of them.
  const uint32_t light = 0x7FFF, dark = 16u << 10, face = 31u << 5;
  EXPECT_EQ(Rows(s.bitmap, light),
            (std::vector<std::string>{"......", ".###..", ".#....", ".#....", "......"}));
  EXPECT_EQ(Rows(s.bitmap, dark),
            (std::vector<std::string>{"......", "....#.", "....#.", "..###.", "......"}));
  EXPECT_EQ(Rows(s.bitmap, face),
            (std::vector<std::string>{"......", "......", "..##..", "......", "......"}));
}

TEST(CButtonImage, FramesHaveTheirOwnColours) {
  CButtonImage button;
  button.SetLayout(3, 3, 2, 1);
  button.SetFrameColors(TColor{}, TColor{}, TColor{255, 0, 0, 0});
  button.SetColumn(1);
  button.SetFrameColors(TColor{}, TColor{}, TColor{0, 255, 0, 0});
  ImageSurface s(3, 3);
  // In a 3 x 3 button the border leaves (1, 1) as the one face pixel.
  button.Draw(s.dc.get(), 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.bitmap.GetPixel(1, 1), 31 << 5);
  button.SetColumn(0);  // the frame change converts the colours again
  button.Draw(s.dc.get(), 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(s.bitmap.GetPixel(1, 1), 31);
  EXPECT_EQ(button.SetFrameGrid(1, 1), nullptr);
  EXPECT_EQ(button.GetColumn(), 0);
  EXPECT_EQ(button.SetSize(7, 8), nullptr);
  EXPECT_EQ(button.GetHeight(), 8);
  EXPECT_EQ(button.SetProperty(1, 0), ERR_NOTIMPL);
}

}  // namespace
