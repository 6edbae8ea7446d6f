/*
 * Checks how bitmaps become run-length encoded game images: counting colours, reducing them to a
 * palette, cutting a source into cells and saving the result. The early tests hand small bitmaps
 * or made-up colour records straight to the histogram, median-cut and player-colour functions.
 * Later ones send whole sources through CreateFromBitmaps or Create, then draw the frames and
 * compare pixels with expected values, a reference drawing or a reloaded copy. Image sources carry
 * their key colour in the top-left pixel. Tests that draw need the blitters installed first, which
 * the file tests get from their fixture.
 */
#include "sprites/image_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "gfx/bitmap.h"
#include "gfx/palette.h"
#include "sprites/rle_block.h"
#include "sprites/rle_block_test_support.h"
#include "sprites/rle_pack.h"
#include "sprites/zn_image.h"
#include "testsupport/temp_dir.h"

namespace {

// Returns a bitmap with every pixel set to fill. EXPECT is used because the ASSERT macros cannot
// be used in a function that returns a value.
std::unique_ptr<CBitmap> Bitmap(int16_t w, int16_t h, int16_t type, uint32_t fill) {
  auto b = std::make_unique<CBitmap>();
  EXPECT_EQ(b->Create(w, h, type, nullptr, -1, 0), nullptr);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, fill);
  return b;
}

// The eight pixels give two blue, one green and five red, sorted by 15-bit value: 0x001F, 0x03E0,
// 0x7C00. A full channel of 31 is widened to 31 * 8 = 248, then red is stored doubled, green
// tripled and blue as it is.
TEST(ImageHistogram, FifteenBitAscending) {
  auto b = Bitmap(4, 2, PIXEL_TYPE_555, 0x7C00);
  b->SetPixel(0, 0, 0x001F);
  b->SetPixel(1, 0, 0x801F);  // bit 15 is not part of the colour
  b->SetPixel(2, 0, 0x03E0);
  std::vector<ColourRecord> h;
  ASSERT_EQ(MakeHistogram15(b.get(), &h), nullptr);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].c2, 248);
  EXPECT_EQ(h[0].count, 2);
  EXPECT_EQ(h[1].c1, 3 * 248);
  EXPECT_EQ(h[2].c0, 2 * 248);
  EXPECT_EQ(h[2].count, 5);
  // The 15-bit counter refuses a 24-bit source instead of converting it.
  auto rgb = Bitmap(2, 2, PIXEL_TYPE_24, 0);
  EXPECT_EQ(MakeHistogram15(rgb.get(), &h), ERR_NOTIMPL);
}

// 0x102030 is met first and therefore comes last in the result. Channels keep all eight bits here,
// with the same 2, 3, 1 scaling of red, green and blue as in the 15-bit histogram.
TEST(ImageHistogram, TwentyFourBitInReverseFirstAppearance) {
  auto b = Bitmap(3, 1, PIXEL_TYPE_24, 0);
  b->SetPixel(0, 0, 0x102030);
  b->SetPixel(1, 0, 0x405060);
  b->SetPixel(2, 0, 0x102030);
  std::vector<ColourRecord> h;
  ASSERT_EQ(MakeHistogram24(b.get(), &h), nullptr);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].c0, 2 * 0x40);
  EXPECT_EQ(h[0].c1, 3 * 0x50);
  EXPECT_EQ(h[0].c2, 0x60);
  EXPECT_EQ(h[1].c0, 2 * 0x10);
  EXPECT_EQ(h[1].count, 2);
  // The vector still holds two records from the first call, so a size of 1 also shows that the
  // histogram replaces old contents rather than adding to them.
  auto wide = Bitmap(2, 1, PIXEL_TYPE_32, 0xFF112233u);
  wide->SetPixel(1, 0, 0x00112233u);  // the fourth byte is not counted
  ASSERT_EQ(MakeHistogram24(wide.get(), &h), nullptr);
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].count, 2);
  auto indexed = Bitmap(2, 1, PIXEL_TYPE_8, 0);
  EXPECT_EQ(MakeHistogram24(indexed.get(), &h), ERR_NOTIMPL);
}

TEST(ImageQuantise, FewColoursAreKeptExactly) {
  auto b = Bitmap(5, 3, PIXEL_TYPE_24, 0);
  const uint32_t colours[5] = {0x000000, 0xFF0000, 0x00FF00, 0x123456, 0xFEDCBA};
  // Since 7 and 5 share no factor, i * 7 % 5 visits all five colours in each row, in the order 0,
  // 2, 4, 1, 3, so every colour occurs three times.
  for (int32_t i = 0; i < 15; ++i) b->SetPixel(i % 5, i / 5, colours[(i * 7) % 5]);
  std::vector<ColourRecord> h, out;
  ASSERT_EQ(MakeHistogram24(b.get(), &h), nullptr);
  // The limit of 256 is far above the five colours present, so no two of them have to share a
  // palette entry.
  ASSERT_EQ(MedianCut(&h, 256, ChooseBoxToSplit, &out), nullptr);
  ASSERT_EQ(out.size(), 5u);
  const char* err = nullptr;
  std::unique_ptr<CPalette> p(MakePalette(out.data(), 5, &err));
  ASSERT_NE(p, nullptr);
  // A set makes the comparison independent of the order in which the median cut returns its
  // colours.
  std::set<uint32_t> got;
  for (uint32_t i = 0; i < 5; ++i) {
    TColor c;
    p->GetEntry(i, &c);
    got.insert(uint32_t(c.blue) | uint32_t(c.green) << 8 | uint32_t(c.red) << 16);
  }
  EXPECT_EQ(got, std::set<uint32_t>(colours, colours + 5));
}

// With room for two colours, the two dark records must merge and the bright one stays alone.
TEST(ImageQuantise, ClustersBecomeWeightedMeans) {
  std::vector<ColourRecord> records;
  // Stores the channels with the scaling the histogram functions use, so the records look like
  // their output.
  auto add = [&](int r, int g, int b, int n) {
    ColourRecord c;
    c.c0 = int16_t(2 * r);
    c.c1 = int16_t(3 * g);
    c.c2 = int16_t(b);
    c.count = n;
    records.push_back(c);
  };
  add(10, 10, 10, 1);
  add(12, 10, 10, 3);
  add(200, 200, 200, 2);
  std::vector<ColourRecord> out;
  ASSERT_EQ(MedianCut(&records, 2, ChooseBoxToSplit, &out), nullptr);
  ASSERT_EQ(out.size(), 2u);
  // The mean is weighted by pixel count, and half the total is added for rounding: (20 + 72 + 2) /
  // 4 = 23 in doubled red units.
  EXPECT_EQ(out[0].c0, (20 * 1 + 24 * 3 + 2) / 4);
  EXPECT_EQ(out[0].count, 4);
  EXPECT_EQ(out[1].c1, 600);
  // An empty histogram is an error, not an empty palette.
  std::vector<ColourRecord> none;
  EXPECT_EQ(MedianCut(&none, 4, ChooseBoxToSplit, &out), ERR_UNKNOWN);
}

TEST(ImageQuantise, BoxChoice) {
  // Only the axis with an extent is filled in. The scores are the squared extents in scaled units,
  // 100 * 100 and 120 * 120.
  ColourBox boxes[2];
  boxes[0].min[2] = 0;  // blue spans 100: score 10,000, many records
  boxes[0].max[2] = 100;
  boxes[0].score = 10000;
  boxes[0].count = 50;
  boxes[1].min[1] = 0;  // green spans 40: c1 extent 120, score 14,400
  boxes[1].max[1] = 120;
  boxes[1].score = 14400;
  boxes[1].count = 5;
  // The last argument is the wanted number of boxes. Two boxes out of four still counts as the
  // first phase, two out of three as the second.
  EXPECT_EQ(ChooseBoxToSplit(boxes, 2, 4), 0);  // first phase: most records
  EXPECT_EQ(ChooseBoxToSplit(boxes, 2, 3), 1);  // second phase: largest score
  boxes[1].score = 10000;
  EXPECT_EQ(ChooseBoxToSplit(boxes, 2, 3), 0);  // ties: lowest index
  // A score of zero means a box has no extent left to divide, so -1 reports that nothing can be
  // split.
  boxes[0].score = boxes[1].score = 0;
  EXPECT_EQ(ChooseBoxToSplit(boxes, 2, 3), -1);
}

// The tolerance is lopsided: a channel difference between variants may reach 15 upwards but only 8
// downwards.
TEST(ImagePlayerColour, NearlyEqualAndLevels) {
  EXPECT_TRUE(ColoursNearlyEqual(0x0F0000 + 0x000000, 0x000000, 0x000000));  // red - green = 15
  EXPECT_FALSE(ColoursNearlyEqual(0x100000, 0x000000, 0x000000));            // 16
  EXPECT_TRUE(ColoursNearlyEqual(0x000000, 0x080000, 0x000000));              // -8
  EXPECT_FALSE(ColoursNearlyEqual(0x000000, 0x090000, 0x000000));             // -9
  EXPECT_FALSE(ColoursNearlyEqual(0x000000, 0x000000, 0x000010));             // blue - green
  EXPECT_EQ(PlayerColourLevel(0x282828, 0x141414, 0x141414), 0);
  EXPECT_EQ(PlayerColourLevel(0xFF0000, 0x00FF00, 0x0000FF), 63);
}

// Variants red, blue, green of a 4 x 2 image; the key is grey.
std::vector<std::unique_ptr<CBitmap>> Variants(const uint32_t (*pixels)[3], int count) {
  // Row k of the result takes column k of the pixel table. The pixels go to row 1 from column 1
  // on, so count may be at most 3 and the top-left pixel stays grey.
  std::vector<std::unique_ptr<CBitmap>> v;
  for (int k = 0; k < 3; ++k) {
    v.push_back(Bitmap(4, 2, PIXEL_TYPE_24, 0x808080));
    for (int i = 0; i < count; ++i) v[k]->SetPixel(1 + i, 1, pixels[i][k]);
  }
  return v;
}

// Pixels that agree in all three variants become ordinary palette colours, while pixels that
// differ become player-colour levels 0 to 63.
TEST(ImagePlayerColour, OrdinaryAndPlayerPixels) {
  InstallRleBlitters();
  // Columns 1-3 of row 1: identical saturated red (ordinary), greys 40/20/20
  // (level 0) and pure red/blue/green (level 63).
  const uint32_t pixels[3][3] = {{0xFF0000, 0xFF0000, 0xFF0000},
                                 {0x282828, 0x141414, 0x141414},
                                 {0xFF0000, 0x0000FF, 0x00FF00}};
  auto v = Variants(pixels, 3);
  CBitmap* sources[] = {v[0].get(), v[1].get(), v[2].get()};
  CZNRLEImage image;
  ASSERT_EQ(image.CreateFromBitmaps(sources, 3, 1, 1, ZN_KIND_PLAYER), nullptr);
  CRleBlock* block;
  TRect rect;
  image.GetCurrentFrame(&block, &rect);
  ASSERT_NE(block, nullptr);
  // The rectangle has inclusive edges and is trimmed to the three pixels that differ from the key.
  EXPECT_EQ(rect, (TRect{1, 1, 3, 1}));
  // Drawing through a table that maps i to i writes the stored palette indices to the probe, so
  // they can be read back as pixel values.
  uint16_t identity[256];
  for (int i = 0; i < 256; ++i) identity[i] = uint16_t(i);
  std::unique_ptr<CBitmap> probe(MakeCanvas(3, 1, 0));
  block->DrawToBitmap(probe.get(), 0, 0, 32000, 32000, 0, 0, identity);
  // Indices 0 to 63 are reserved for player levels, so an ordinary colour must land at 64 or
  // above.
  EXPECT_GE(probe->GetPixel(0, 0), 64);
  EXPECT_EQ(probe->GetPixel(1, 0), 0);
  EXPECT_EQ(probe->GetPixel(2, 0), 63);
  // Palette: the ordinary colour at its index, placeholders 0x6666, unused
  // 32-bit entries zero.
  CPalette* p = image.GetPalette();
  ASSERT_EQ(p->GetCount(), 256u);
  TColor c;
  p->GetEntry(uint32_t(probe->GetPixel(0, 0)), &c);
  // TColor lists blue, green, red, so this is pure red.
  EXPECT_EQ(c, (TColor{0, 0, 0xFF, 0}));
  p->GetEntry(200, &c);
  EXPECT_EQ(c, (TColor{}));
  // The 555 table is read only while this lock is held.
  ScopedMemLock table(p->Get555Table());
  EXPECT_EQ(table.As<uint16_t>()[10], 0x6666);
  EXPECT_EQ(table.As<uint16_t>()[probe->GetPixel(0, 0)], 0x7C00);
}

// A player image needs three sources of equal size and pixel type. The last call passes a single
// source and fails on the count alone.
TEST(ImagePlayerColour, VariantsMustMatch) {
  const uint32_t pixels[1][3] = {{1, 2, 3}};
  auto v = Variants(pixels, 1);
  auto small = Bitmap(3, 2, PIXEL_TYPE_24, 0);
  auto hi = Bitmap(4, 2, PIXEL_TYPE_555, 0);
  CZNRLEImage image;
  CBitmap* wrongSize[] = {v[0].get(), small.get(), v[2].get()};
  EXPECT_EQ(image.CreateFromBitmaps(wrongSize, 3, 1, 1, ZN_KIND_PLAYER), ERR_BADPARAMS);
  CBitmap* wrongType[] = {v[0].get(), v[1].get(), hi.get()};
  EXPECT_EQ(image.CreateFromBitmaps(wrongType, 3, 1, 1, ZN_KIND_PLAYER), ERR_BADPARAMS);
  EXPECT_EQ(image.CreateFromBitmaps(wrongType, 1, 1, 1, ZN_KIND_PLAYER), ERR_BADPARAMS);
}

TEST(ImageSplit, CellsAndKinds) {
  // 17 x 4 with two columns: cells are 8 wide and column 16 lies outside.
  auto b = Bitmap(17, 4, PIXEL_TYPE_555, 0x1111);
  b->SetPixel(16, 2, 0x7FFF);
  // Column 9 is column 1 of the second cell, which gives the frame rectangle {1, 1, 1, 1} below.
  b->SetPixel(9, 1, 0x0001);
  CZNRLEImage image;
  CBitmap* sources[] = {b.get()};
  ASSERT_EQ(image.CreateFromBitmaps(sources, 1, 2, 1, ZN_KIND_HICOLOR), nullptr);
  EXPECT_EQ(image.GetFrame(0).block, nullptr);
  // A cell of nothing but key colour has no block, and its rectangle stays inverted: left and top
  // hold the cell size, right and bottom are 0.
  EXPECT_EQ(image.GetFrame(0).rect, (TRect{8, 4, 0, 0}));
  EXPECT_EQ(image.GetFrame(1).rect, (TRect{1, 1, 1, 1}));
  // Eighteen columns in 17 pixels would make cells of zero width.
  EXPECT_EQ(image.CreateFromBitmaps(sources, 1, 18, 1, ZN_KIND_HICOLOR), ERR_BADPARAMS);
  EXPECT_EQ(image.CreateFromBitmaps(sources, 1, 0, 1, ZN_KIND_HICOLOR), ERR_BADPARAMS);
  EXPECT_EQ(image.CreateFromBitmaps(sources, 1, 1, 1, ZN_KIND_INVALID), ERR_WHATAMESS);
  EXPECT_EQ(image.CreateFromBitmaps(sources, 1, 1, 1, 9), ERR_WHATAMESS);
  EXPECT_EQ(image.GetFrameCount(), 2);  // failures keep the frames

  // 32-bit sources step four bytes per pixel when cells are scanned.
  auto wide = Bitmap(4, 1, PIXEL_TYPE_32, 0);
  // Only the top byte of the last pixel differs from the key, so finding it takes a comparison of
  // all four bytes as well as the right step.
  wide->SetPixel(3, 0, 0x01000000u);
  CBitmap* wideSources[] = {wide.get()};
  ASSERT_EQ(image.CreateFromBitmaps(wideSources, 1, 1, 1, ZN_KIND_SHADOW), nullptr);
  EXPECT_EQ(image.GetFrame(0).rect, (TRect{3, 0, 3, 0}));
  EXPECT_EQ(image.GetFrame(0).block->GetType(), RLE_TYPE_MASK);
}

// Reduces a 24-bit sprite to a palette and checks the drawn frame against a direct conversion of
// the source.
TEST(ImageSplit, IndexedFromTwentyFourBits) {
  InstallRleBlitters();
  std::unique_ptr<CBitmap> b(MakeSprite(30, 10, PIXEL_TYPE_24, 0, 17));
  // At most 40 distinct colours, so the reduction is exact.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 30; ++x)
      if (b->GetPixel(x, y) != 0) b->SetPixel(x, y, uint32_t((x + y) % 40) * 0x040608 + 0x080808);
  b->SetPixel(0, 0, 0);  // the key
  CZNRLEImage image;
  CBitmap* sources[] = {b.get()};
  ASSERT_EQ(image.CreateFromBitmaps(sources, 1, 1, 1, ZN_KIND_INDEXED), nullptr);
  // Both canvases are made with the same arguments, so pixels that neither drawing touches compare
  // equal.
  std::unique_ptr<CBitmap> canvas(MakeCanvas(30, 10, 1));
  std::unique_ptr<CBitmap> expect(MakeCanvas(30, 10, 1));
  image.BlitFrameToBitmap(canvas.get(), 0, 0, nullptr);
  ReferenceDraw(b.get(), 0, expect.get(), 0, 0, 32000, 32000, 0, 0, 0, 0, 0, 0, 29, 9,
                [](uint32_t, uint32_t s) {
                  // Keeps the top five bits of each channel, for example 0x080808 becomes 0x0421.
                  return (((s >> 16) & 0xFF) >> 3) << 10 | (((s >> 8) & 0xFF) >> 3) << 5 | ((s & 0xFF) >> 3);
                });
  EXPECT_EQ(PixelsOf(canvas.get()), PixelsOf(expect.get()));
}

// Gives every test a working directory of its own and mounts it under the empty name, so paths
// such as units/knight.bmp resolve inside it.
class ImageCreateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    chdir_ = std::make_unique<ScopedChdir>(dir_.Path());
    FileMountTableInit(4);
    ASSERT_EQ(FileMount("", new COsFileService, 0), nullptr);
    OpenRLEPack();  // installs the blitters; no pack here
  }
  void TearDown() override {
    // The steps of SetUp are undone in reverse, and chdir_ is released before dir_ is destroyed.
    FileMountTableFree();
    chdir_.reset();
  }
  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
};

// Each case goes from bitmap file to image to saved file and back, and must draw the same as the
// image it was saved from.
TEST_F(ImageCreateFiles, CreatedImagesLoadBackThroughLoadZNImage) {
  std::unique_ptr<CBitmap> hi(MakeSprite(40, 20, PIXEL_TYPE_555, 0, 3));
  hi->SetPixel(0, 0, 0);
  ASSERT_EQ(FileMakeDir("", "units"), nullptr);
  ASSERT_EQ(SaveBitmapFile("units/knight.bmp", hi.get(), 1), nullptr);
  const uint32_t pixels[2][3] = {{0xFF0000, 0x0000FF, 0x00FF00}, {0x336699, 0x336699, 0x336699}};
  auto v = Variants(pixels, 2);
  // For a player image Create is given units/flag.bmp, which does not exist. It puts .red, .blue
  // and .green before the extension to find the three variants.
  const char* names[3] = {"units/flag.red.bmp", "units/flag.blue.bmp", "units/flag.green.bmp"};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SaveBitmapFile(names[i], v[i].get(), 1), nullptr);

  struct Case {
    const char* source;
    const char* target;
    int32_t columns, rows, kind;
  } cases[] = {
      {"units/knight.bmp", "units/knight.rle", 4, 2, ZN_KIND_HICOLOR},
      {"units/knight.bmp", "units/shadow.rle", 2, 2, ZN_KIND_SHADOW},
      {"units/knight.bmp", "units/glow.rle", 1, 1, ZN_KIND_BLEND},
      {"units/knight.bmp", "units/icon.rle", 2, 1, ZN_KIND_INDEXED},
      {"units/flag.bmp", "units/flag.rle", 1, 1, ZN_KIND_PLAYER},
  };
  for (const Case& c : cases) {
    CZNRLEImage image;
    ASSERT_EQ(image.Create(c.source, c.columns, c.rows, c.kind), nullptr) << c.target;
    const char* err = nullptr;
    CFile* file = FileOpen(c.target, FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(image.Save(file, false), nullptr);
    // The file object is destroyed before the same file is opened again for loading.
    delete file;
    std::string name(c.target);
    // Cuts off the four characters of .rle, because LoadZNImage takes the name without an
    // extension.
    name.resize(name.size() - 4);
    CZNImage* back = nullptr;
    ASSERT_EQ(LoadZNImage(name.c_str(), 1, 1, 0, &back), nullptr) << c.target;
    CZNRLEImage* rle = KindOf<CZNRLEImage>(back);
    ASSERT_NE(rle, nullptr);
    EXPECT_EQ(rle->GetKind(), c.kind);
    // The load call passes the same 1, 1 for every case, so a value such as 4 here must come from
    // the saved file.
    EXPECT_EQ(rle->GetColumns(), c.columns);
    for (int32_t f = 0; f < c.columns * c.rows; ++f) {
      // Frames are numbered row by row: with four columns, frame 5 is column 1 of row 1.
      back->SetFrame(f % c.columns, f / c.columns);
      image.SetFrame(f % c.columns, f / c.columns);
      std::unique_ptr<CBitmap> a(MakeCanvas(48, 24, 6)), b(MakeCanvas(48, 24, 6));
      back->BlitFrameToBitmap(a.get(), 2, 2, nullptr);
      image.BlitFrameToBitmap(b.get(), 2, 2, nullptr);
      EXPECT_EQ(PixelsOf(a.get()), PixelsOf(b.get())) << c.target << " frame " << f;
    }
    delete back;
  }
  CZNRLEImage image;
  EXPECT_EQ(image.Create("units/missing.bmp", 1, 1, 0), ERR_NOTFOUND);
  EXPECT_EQ(image.Create("units/knight", 1, 1, ZN_KIND_PLAYER), ERR_NOTFOUND);
  // The plain bitmap exists, but its colour variants do not, and there is no fallback to the plain
  // file.
  EXPECT_EQ(image.Create("units/knight.bmp", 1, 1, ZN_KIND_PLAYER), ERR_NOTFOUND);
  EXPECT_EQ(image.Create("units/knight.bmp", 1, 1, ZN_KIND_INVALID), ERR_WHATAMESS);
  EXPECT_EQ(image.GetKind(), ZN_KIND_INVALID);
}

}  // namespace
