/*
 * Exercises sprite images end to end: small generated sheets are cut into frames, saved, reloaded,
 * damaged and drawn, and the results are held against rectangles worked out by hand, exact file
 * bytes or a per-pixel reference. Sheet, ImageOf, Saved and Loaded form the usual path from bitmap
 * to image to bytes and back. Drawing depends on global state (blit tables, blend tables, shader
 * cache, ramp provider), which the ZNImageDraw fixture installs and clears. File tests run in a
 * temporary directory with their own mount table, because name lookup depends on which files exist
 * and on whether the converted pack is open.
 */
#include "sprites/zn_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/os_file_service.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "sprites/palette_shader_cache.h"
#include "sprites/rle_block.h"
#include "sprites/rle_block_internal.h"
#include "sprites/rle_block_test_support.h"
#include "sprites/rle_pack.h"
#include "testsupport/temp_dir.h"

namespace {

// Green at full strength in 555 (bits 5 to 9). The pixels that Sheet draws over it never take this
// value, so in a 555 sheet every key pixel is background.
constexpr uint32_t kKey = 0x03E0;

// A 16 x 12 sheet of 2 x 2 cells of 8 x 6; cell (0, 1) is all key.
std::unique_ptr<CBitmap> Sheet(int16_t type = PIXEL_TYPE_555, uint32_t key = kKey) {
  auto b = std::make_unique<CBitmap>();
  CPalette* palette = nullptr;
  if (type == PIXEL_TYPE_8) {
    palette = new CPalette;
    palette->SetCount(256);
    // The third component wraps at 256, so entry 40 gets 280 - 256 = 24. The first component alone
    // already makes each entry different.
    for (uint32_t i = 0; i < 256; ++i)
      palette->SetEntry(i, TColor{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
  }
  EXPECT_EQ(b->Create(16, 12, type, palette, 1, 0), nullptr);
  // The key fill has to come first, since the pixels set afterwards are what makes the frames
  // non-empty.
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) b->SetPixel(x, y, key);
  // Cell (0, 0) gets a solid block at x 2 to 5, y 1 to 3, so its rectangle is smaller than the
  // cell on all four sides.
  for (int32_t y = 1; y < 4; ++y)
    for (int32_t x = 2; x < 6; ++x) b->SetPixel(x, y, uint32_t(x * 3 + y * 100 + 1) & (type == 1 ? 0xFF : 0x7FFF));
  // Two opposite corner pixels of cell (1, 0): they stretch its rectangle over the whole 8 x 6
  // cell while nearly everything inside stays transparent.
  b->SetPixel(8, 0, 0x0010);
  b->SetPixel(15, 5, 0x0011);
  // Sheet row 10 is row 4 of the lower cells, and x 9 to 14 is 1 to 6 inside cell (1, 1), which
  // gives a rectangle one pixel high.
  for (int32_t x = 9; x < 15; ++x) b->SetPixel(x, 10, uint32_t(0x1000 + x) & (type == 1 ? 0xFF : 0x7FFF));
  return b;
}

// Suits the kinds built from a single source; the player kind needs three variants. The source is
// not taken over, so the caller's bitmap stays usable as the drawing reference.
std::unique_ptr<CZNRLEImage> ImageOf(CBitmap* source, int32_t kind) {
  auto image = std::make_unique<CZNRLEImage>();
  CBitmap* sources[] = {source};
  EXPECT_EQ(image->CreateFromBitmaps(sources, 1, 2, 2, kind), nullptr);
  return image;
}

// The bytes begin with the 6-byte magic, which Save writes itself. Offsets used in the tests
// therefore count from the magic.
std::string Saved(CZNImage* image, bool mapped = false) {
  CVecFile file;
  EXPECT_EQ(image->Save(&file, mapped), nullptr);
  return file.bytes;
}

// Load expects the file after its magic, hence the cut of 6 bytes. The image is returned even when
// the load failed, so that a test can inspect what is left of it; the caller owns it.
CZNRLEImage* Loaded(const std::string& bytes, const char** errorOut) {
  CVecFile file(bytes.substr(6));
  auto* image = new CZNRLEImage;
  *errorOut = image->Load(&file, false);
  return image;
}

int32_t Int(const std::string& bytes, size_t at) {
  return int32_t(RleLoad32(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
}

TEST(ZNImage, FramesFromASheet) {
  auto sheet = Sheet();
  auto image = ImageOf(sheet.get(), ZN_KIND_HICOLOR);
  EXPECT_EQ(image->GetFrameCount(), 4);
  // Frames are numbered row by row: index 1 is cell (1, 0) and index 2 is cell (0, 1).
  EXPECT_EQ(image->GetFrame(0).rect, (TRect{2, 1, 5, 3}));
  EXPECT_EQ(image->GetFrame(1).rect, (TRect{0, 0, 7, 5}));
  EXPECT_EQ(image->GetFrame(2).block, nullptr);
  // An empty frame has an inverted rectangle: left is the cell width 8, top the cell height 6,
  // right and bottom 0. Taking minimums and maximums with it leaves the union of the other frames
  // unchanged.
  EXPECT_EQ(image->GetFrame(2).rect, (TRect{8, 6, 0, 0}));
  EXPECT_EQ(image->GetFrame(3).rect, (TRect{1, 4, 6, 4}));
  TRect bounds;
  image->GetBoundingRect(&bounds);
  EXPECT_EQ(bounds, (TRect{0, 0, 7, 5}));
  EXPECT_EQ(image->IsTransparentAt(2, 1), 0);
  EXPECT_EQ(image->IsTransparentAt(1, 1), 1);
  image->SetFrame(0, 1);
  EXPECT_EQ(image->IsTransparentAt(3, 3), 1);  // empty frame
  image->SetFrame(1, 0);
  EXPECT_EQ(image->IsTransparentAt(0, 0), 0);
  // Inside the frame's rectangle but not drawn, so the answer has to come from the block's pixels;
  // the rectangle alone would give 0.
  EXPECT_EQ(image->IsTransparentAt(1, 0), 1);
  EXPECT_EQ(image->IsTransparentAt(7, 5), 0);
}

TEST(ZNImage, SaveLoadRoundTripWithExactHeader) {
  auto sheet = Sheet();
  auto image = ImageOf(sheet.get(), ZN_KIND_HICOLOR);
  image->SetFrame(1, 1);
  const std::string bytes = Saved(image.get());
  EXPECT_EQ(bytes.substr(0, 6), "IMGRLE");
  // Kind, column, row, columns and rows, at offsets 6, 10, 14, 18 and 22. The current frame (1, 1)
  // is part of the file, which is why it is moved off (0, 0) before saving.
  const int32_t header[] = {0, 1, 1, 2, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Int(bytes, 6 + 4 * i), header[i]);
  // Five int32 fields after the magic end at 6 + 20 = 26. The rectangle takes 16 bytes, so the
  // first block starts at 42.
  EXPECT_EQ(Int(bytes, 26), 2);  // frame 0's rectangle
  EXPECT_EQ(bytes.substr(42, 4), "RLE2");
  // The empty frame: 16 bytes of rectangle, then the next frame's rectangle.
  const size_t empty = bytes.find(std::string("\x08\0\0\0\x06\0\0\0\0\0\0\0\0\0\0\0", 16));
  ASSERT_NE(empty, std::string::npos);
  // No block follows an empty rectangle: the next field is already the left edge, 1, of frame 3.
  EXPECT_EQ(Int(bytes, empty + 16), 1);
  EXPECT_EQ(Int(bytes, int32_t(bytes.size()) - 4), 0);  // no palette
  const char* err = nullptr;
  std::unique_ptr<CZNRLEImage> back(Loaded(bytes, &err));
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(back->GetColumn(), 1);
  EXPECT_EQ(back->GetRow(), 1);
  EXPECT_EQ(back->GetKind(), ZN_KIND_HICOLOR);
  EXPECT_EQ(back->GetFrame(2).block, nullptr);
  TRect bounds;
  back->GetBoundingRect(&bounds);
  EXPECT_EQ(bounds, (TRect{0, 0, 7, 5}));
  // Saving the reloaded image must give the same bytes, which covers the block data and fields not
  // compared one by one above.
  EXPECT_EQ(Saved(back.get()), bytes);
}

TEST(ZNImage, PaletteAndPlayerTableRoundTrip) {
  auto sheet = Sheet(PIXEL_TYPE_8, 0);
  auto image = ImageOf(sheet.get(), ZN_KIND_INDEXED);
  ASSERT_NE(image->GetPalette(), nullptr);
  EXPECT_EQ(image->GetPalette()->GetCount(), 256u);
  const std::string bytes = Saved(image.get());
  const char* err = nullptr;
  std::unique_ptr<CZNRLEImage> back(Loaded(bytes, &err));
  ASSERT_EQ(err, nullptr);
  ASSERT_NE(back->GetPalette(), nullptr);
  // A kind-1 file stores palette entries but no 555 values, so the table cannot have come from the
  // file as such.
  EXPECT_NE(back->GetPalette()->Get555Table(), 0u);
  EXPECT_EQ(Saved(back.get()), bytes);

  // A kind-2 file carries its 555 table, which the load keeps as stored.
  std::string player = bytes;
  // Byte 6 is the low byte of the little-endian kind field. Kinds 1 and 2 both hold indexed
  // blocks, so changing it leaves the frames readable.
  player[6] = 2;
  // 256 entries of 2 bytes each make 512; two bytes of 0x11 read back as the value 0x1111.
  player += std::string(512, '\x11');
  std::unique_ptr<CZNRLEImage> p(Loaded(player, &err));
  ASSERT_EQ(err, nullptr);
  ScopedMemLock table(p->GetPalette()->Get555Table());
  EXPECT_EQ(table.As<uint16_t>()[200], 0x1111);
}

TEST(ZNImage, BadFilesAreRefused) {
  auto sheet = Sheet();
  auto image = ImageOf(sheet.get(), ZN_KIND_HICOLOR);
  const std::string good = Saved(image.get());
  // Works on a copy of the good file and overwrites one int32, so each case has a single fault and
  // the error can be tied to it.
  auto with = [&](size_t at, int32_t value) {
    std::string s = good;
    RleStore32(reinterpret_cast<uint8_t*>(&s[at]), uint32_t(value));
    return s;
  };
  // The offsets follow the header layout: 18 is columns, 22 rows, 34 the right edge of frame 0 and
  // 42 its block's magic. Right edge 6 instead of 5 asks for a width of 5 where the block has 4.
  // With 0x10000 rows the limit is broken by the product, 2 * 65536 = 131072 frames. The last 4
  // bytes are the palette count; a count of 3 runs into the end of the file because no entries
  // follow.
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"no header", good.substr(0, 10), ERR_EOF},
      {"columns 0", with(18, 0), ERR_INVALIDFORMAT},
      {"rows negative", with(22, -3), ERR_INVALIDFORMAT},
      {"too many frames", with(18, 65537), ERR_INVALIDFORMAT},
      {"product overflow", with(22, 0x10000), ERR_INVALIDFORMAT},
      {"inside a rectangle", good.substr(0, 30), ERR_EOF},
      {"rectangle and block disagree", with(34, 6), ERR_INVALIDFORMAT},
      {"block magic", with(42, 0), ERR_INVALIDFORMAT},
      {"palette 257", with(good.size() - 4, 257), ERR_INVALIDFORMAT},
      {"palette truncated", with(good.size() - 4, 3), ERR_EOF},
  };
  for (const Case& c : cases) {
    const char* err = nullptr;
    std::unique_ptr<CZNRLEImage> back(Loaded(c.bytes, &err));
    // Two const char pointers are compared as pointers, not as text, so Load has to hand back the
    // shared error constant itself.
    EXPECT_EQ(err, c.error) << c.what;
  }
  // A block error leaves the image without frames.
  const char* err = nullptr;
  std::unique_ptr<CZNRLEImage> back(Loaded(with(42, 0), &err));
  EXPECT_EQ(back->GetFrameCount(), 0);
  // The grid is cleared along with the frames, so hit tests and drawing find no cell to work on.
  EXPECT_EQ(back->GetColumns(), 0);
  EXPECT_EQ(back->IsTransparentAt(0, 0), 1);
  std::unique_ptr<CBitmap> canvas(MakeCanvas(20, 20, 1));
  back->BlitFrameToBitmap(canvas.get(), 0, 0, nullptr);  // draws nothing, no crash
}

TEST(ZNImage, FrameOutsideTheGridIsLimited) {
  auto sheet = Sheet();
  auto image = ImageOf(sheet.get(), ZN_KIND_HICOLOR);
  image->SetFrame(7, -4);  // stored as given, used as (1, 0)
  EXPECT_EQ(image->GetColumn(), 7);
  TRect rect;
  image->GetFrameRect(&rect);
  EXPECT_EQ(rect, (TRect{0, 0, 7, 5}));
  std::string bytes = Saved(image.get());
  // Offset 10 is the stored column. Load keeps the limited position, unlike SetFrame, which stores
  // what it is given: column 99 comes back as 1, the last of two columns.
  RleStore32(reinterpret_cast<uint8_t*>(&bytes[10]), 99);
  const char* err = nullptr;
  std::unique_ptr<CZNRLEImage> back(Loaded(bytes, &err));
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(back->GetColumn(), 1);
  EXPECT_EQ(back->GetRow(), 0);
}

// --- Drawing by kind ------------------------------------------------------

class ZNImageDraw : public ::testing::Test {
 protected:
  // Installs the plain and the blending blitters, since these tests draw both opaque and
  // translucent or blended images.
  void SetUp() override {
    InstallRleBlitters();
    InstallRleBlendBlitters();
  }
  // Everything released here is global and would otherwise carry over into later tests. Most tests
  // of the fixture make no shader cache, and deleting null is harmless.
  void TearDown() override {
    FreeZNBlendTables();
    delete g_paletteShaderCache;
    g_paletteShaderCache = nullptr;
    g_playerRampProvider = nullptr;
  }

  // Draws frame (0, 0) at (3, 2) through a context and through a bitmap and
  // compares both with the reference op over the sheet's cell.
  template <class Op>
  void Check(CZNRLEImage* image, CBitmap* sheet, uint32_t key, const ImageDrawParams* params, Op op) {
    // The reference covers cell (0, 0) only, so the image must show the same frame whatever the
    // test selected before.
    image->SetFrame(0, 0);
    // All three canvases use the same size and seed, so they start out alike and any difference in
    // the end comes from the drawing. A patterned background also reveals pixels written where the
    // sprite is transparent.
    std::unique_ptr<CBitmap> viaDc(MakeCanvas(20, 16, 5));
    std::unique_ptr<CBitmap> viaBitmap(MakeCanvas(20, 16, 5));
    std::unique_ptr<CBitmap> expect(MakeCanvas(20, 16, 5));
    {
      // The context ends with this scope, before the bitmap's pixels are read for comparison.
      CMemoryDC dc(viaDc.get());
      image->BlitFrame(&dc, 3, 2, params);
    }
    image->BlitFrameToBitmap(viaBitmap.get(), 3, 2, params);
    // The cell is 8 x 6 at (3, 2), and 19 and 15 are the last column and row of the 20 x 16
    // canvas. The op gets the destination first and the source second, a palette index when the
    // sheet has 8-bit pixels.
    ReferenceDraw(sheet, key, expect.get(), 3, 2, 8, 6, 0, 0, 0, 0, 0, 0, 19, 15, op);
    EXPECT_EQ(PixelsOf(viaDc.get()), PixelsOf(expect.get()));
    EXPECT_EQ(PixelsOf(viaBitmap.get()), PixelsOf(expect.get()));
    // The blit table is global, so a draw that left another one in place would change how the next
    // image is drawn.
    EXPECT_EQ(g_rleBlitTable, g_rleDefaultBlitTable);
  }
};

TEST_F(ZNImageDraw, HighColourShadowAndInvalid) {
  auto sheet = Sheet();
  auto image = ImageOf(sheet.get(), ZN_KIND_HICOLOR);
  Check(image.get(), sheet.get(), kKey, nullptr, [](uint32_t, uint32_t s) { return s; });
  auto shadow = ImageOf(sheet.get(), ZN_KIND_SHADOW);
  // A shadow ignores the source colour and halves each 5-bit channel of the destination. The mask
  // removes the bit that the shift moves down from the channel above: 0x7FFF shifts to 0x3FFF and
  // becomes 0x3DEF, each channel 15.
  Check(shadow.get(), sheet.get(), kKey, nullptr, [](uint32_t d, uint32_t) { return (d >> 1) & 0x3DEF; });
  // A kind-3 image draws nothing (the frames are still there).
  std::string bytes = Saved(image.get());
  bytes[6] = 3;
  const char* err = nullptr;
  std::unique_ptr<CZNRLEImage> invalid(Loaded(bytes, &err));
  ASSERT_EQ(err, nullptr);
  Check(invalid.get(), sheet.get(), kKey, nullptr, [](uint32_t d, uint32_t) { return d; });
}

TEST_F(ZNImageDraw, IndexedOpacity) {
  auto sheet = Sheet(PIXEL_TYPE_8, 0);
  auto image = ImageOf(sheet.get(), ZN_KIND_INDEXED);
  uint16_t colours[256];
  {
    // The colours are copied out so that the table is no longer locked while the image draws with
    // it.
    ScopedMemLock table(image->GetPalette()->Get555Table());
    std::memcpy(colours, table.As<uint16_t>(), 512);
  }
  auto opaque = [&](uint32_t, uint32_t s) { return uint32_t(colours[s]); };
  Check(image.get(), sheet.get(), 0, nullptr, opaque);
  ImageDrawParams params;
  // Opacity turns translucent below 100 only, so 100 and the largest byte value must both draw
  // opaque.
  for (uint8_t opacity : {uint8_t(100), uint8_t(255)}) {
    params.opacity = opacity;
    Check(image.get(), sheet.get(), 0, &params, opaque);
  }
  // The first translucent value. The palette is applied before the blend: the index becomes a 555
  // colour, which is then mixed with the destination.
  params.opacity = 99;
  const uint8_t* t = GetTranslucencyTable(99);
  Check(image.get(), sheet.get(), 0, &params,
        [&](uint32_t d, uint32_t s) { return uint32_t(RefBlend(t, colours[s], d)); });
}

TEST_F(ZNImageDraw, HighColourBlends) {
  auto sheet = Sheet();
  auto image = ImageOf(sheet.get(), ZN_KIND_BLEND);
  ImageDrawParams params;
  // Bit 7 selects darkening and the low 7 bits are the strength. Zero strength subtracts nothing,
  // so the canvas stays as it was.
  params.blendMode = 0x80;  // darken with strength 0: no change
  Check(image.get(), sheet.get(), kKey, &params, [](uint32_t d, uint32_t) { return d; });
  params.blendMode = 0x64;  // lighten at full strength
  // Computes the lightening formula per channel at 100 percent, independently of the table under
  // test. Source 16 over destination 10 gives 10 + 16 * 100 * 21 / 3100 = 10 + 10 = 20, the
  // division rounding down.
  auto lighten = [](uint32_t d, uint32_t s) {
    uint32_t out = 0;
    for (int shift : {0, 5, 10}) {
      const uint32_t sc = (s >> shift) & 31, dc = (d >> shift) & 31;
      out |= (dc + sc * 100 * (31 - dc) / 3100) << shift;
    }
    return out;
  };
  Check(image.get(), sheet.get(), kKey, &params, lighten);
  params.blendMode = 0x7F;  // strengths above 100 are limited to 100
  Check(image.get(), sheet.get(), kKey, &params, lighten);
  Check(image.get(), sheet.get(), kKey, nullptr, lighten);  // no params: 100
}

// Index is source * 32 + destination. Lightening rounds the added part down (10.5 to 10) and
// darkening rounds the subtracted part up (15.5 to 16).
TEST(ZNImageBlendTables, Formulas) {
  const uint8_t* t = GetTranslucencyTable(40);
  const uint8_t* l = GetLighteningTable(50);
  const uint8_t* d = GetDarkeningTable(50);
  EXPECT_EQ(t[31 * 32 + 0], 12);           // (31 * 40 + 0) / 100
  EXPECT_EQ(l[31 * 32 + 10], 10 + 10);     // 10 + 31 * 50 * 21 / 3100 = 10 + 10.5
  EXPECT_EQ(d[0 * 32 + 31], 31 - 16);      // 31 - ceil(31 * 50 * 31 / 3100) = 31 - 15.5
  // Compares addresses: a percentage above 100 shares the table of 100 and does not build another.
  EXPECT_EQ(GetTranslucencyTable(400), GetTranslucencyTable(100));
  // This test has no fixture to free the tables for it.
  FreeZNBlendTables();
}

// --- Player colour through the shader cache -------------------------------

uint16_t g_znImageRamp[64];
// Knows player 3 only, the number given to the ramp operation below; other players get null.
const uint16_t* TestRamp(int32_t p) { return p == 3 ? g_znImageRamp : nullptr; }

TEST_F(ZNImageDraw, PlayerColourThroughShaderOps) {
  // Red, blue and green variants: a grey background, an ordinary pixel
  // block and a player-coloured block.
  std::unique_ptr<CBitmap> v[3];
  // In the order of the sources: red, blue, green. A pixel whose colour differs between the
  // variants in this way is player-coloured, while one that is equal in all three is ordinary.
  const uint32_t player[3] = {0xFF0000, 0x0000FF, 0x00FF00};
  for (int i = 0; i < 3; ++i) {
    v[i] = std::make_unique<CBitmap>();
    ASSERT_EQ(v[i]->Create(16, 12, PIXEL_TYPE_24, nullptr, -1, 0), nullptr);
    for (int32_t y = 0; y < 12; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        uint32_t c = 0x808080;
        // Rows 1 and 2 are ordinary and row 4 is player-coloured. Row 3 stays background, so the
        // frame has a transparent gap inside its rectangle.
        if (x >= 2 && x < 5 && y >= 1 && y < 3) c = 0x2040A0;
        if (x >= 2 && x < 5 && y == 4) c = player[i];
        v[i]->SetPixel(x, y, c);
      }
  }
  CBitmap* sources[] = {v[0].get(), v[1].get(), v[2].get()};
  CZNRLEImage image;
  ASSERT_EQ(image.CreateFromBitmaps(sources, 3, 2, 2, ZN_KIND_PLAYER), nullptr);
  EXPECT_EQ(image.GetKind(), ZN_KIND_PLAYER);
  CRleBlock* block;
  TRect rect;
  image.SetFrame(0, 0);
  image.GetCurrentFrame(&block, &rect);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(rect, (TRect{2, 1, 4, 4}));

  // The levels of the frame, read back through an identity table: ordinary
  // pixels are 64 and above, the player row is level 63.
  uint16_t identity[256];
  // Drawing through this table writes each palette index itself into the canvas, which makes the
  // stored levels readable.
  for (int i = 0; i < 256; ++i) identity[i] = uint16_t(i);
  std::unique_ptr<CBitmap> probe(MakeCanvas(3, 4, 0));
  block->DrawToBitmap(probe.get(), 0, 0, 32000, 32000, 0, 0, identity);
  // Rebuilds the whole 8 x 6 cell as an indexed sheet for Check, with 0 as the key. The block
  // covers only the rectangle {2, 1, 4, 4}, so its pixels go back in at an offset of (2, 1).
  auto indexed = std::make_unique<CBitmap>();
  ASSERT_EQ(indexed->Create(8, 6, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) indexed->SetPixel(x, y, 0);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 3; ++x)
      if (!block->IsTransparentAt(x, y)) indexed->SetPixel(x + 2, y + 1, uint32_t(probe->GetPixel(x, y)));
  EXPECT_GE(indexed->GetPixel(2, 1), 64);
  EXPECT_EQ(indexed->GetPixel(3, 4), 63);
  // Block position (1, 2) is cell position (3, 3), in the background row between the two coloured
  // parts.
  EXPECT_EQ(block->IsTransparentAt(1, 2), 1);

  uint16_t palette[256];
  {
    ScopedMemLock table(image.GetPalette()->Get555Table());
    std::memcpy(palette, table.As<uint16_t>(), 512);
  }
  EXPECT_EQ(palette[63], 0x6666);  // placeholder without params
  auto plain = [&](uint32_t, uint32_t s) { return uint32_t(palette[s]); };
  Check(&image, indexed.get(), 0, nullptr, plain);

  // The upper value 0x7C00 keeps the ramp clearly apart from the placeholder 0x6666; level 63 must
  // come out as 0x7C3F.
  for (int i = 0; i < 64; ++i) g_znImageRamp[i] = uint16_t(0x7C00 + i);
  g_playerRampProvider = TestRamp;
  g_paletteShaderCache = new CPaletteShaderCache;
  ImageDrawParams params;
  params.ops.Add(SHADER_OP_PLAYER_RAMP, 3);
  // The ramp replaces entries 0 to 63 and leaves the ordinary colours from 64 up as they are in
  // the palette.
  auto ramped = [&](uint32_t, uint32_t s) { return uint32_t(s < 64 ? g_znImageRamp[s] : palette[s]); };
  Check(&image, indexed.get(), 0, &params, ramped);
  params.opacity = 50;
  const uint8_t* t = GetTranslucencyTable(50);
  Check(&image, indexed.get(), 0, &params,
        [&](uint32_t d, uint32_t s) { return uint32_t(RefBlend(t, ramped(0, s), d)); });
  // The two checks with operations draw twice each, four draws in all, yet the shader is built
  // once. Opacity is therefore not part of what the cache looks up.
  EXPECT_EQ(g_paletteShaderCache->GetMisses(), 1.0);
}

// --- Bitmap images --------------------------------------------------------

class ZNImageFiles : public ::testing::Test {
 protected:
  // The directory is changed before the mount is made, and the pack is looked up last, when files
  // can be reached through the mount table.
  void SetUp() override {
    chdir_ = std::make_unique<ScopedChdir>(dir_.Path());
    FileMountTableInit(4);
    ASSERT_EQ(FileMount("", new COsFileService, 0), nullptr);
    OpenRLEPack();  // no pack here: closed
  }
  // The working directory is restored here, before the destruction of dir_.
  void TearDown() override {
    FileMountTableFree();
    chdir_.reset();
  }
  // The file is deleted at once so that it is closed before a test opens it by name.
  void WriteImage(const char* name, CZNImage* image, bool mapped = false) {
    const char* err = nullptr;
    CFile* file = FileOpen(name, FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, &err);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(image->Save(file, mapped), nullptr);
    delete file;
  }
  TempDir dir_;
  std::unique_ptr<ScopedChdir> chdir_;
};

TEST_F(ZNImageFiles, BitmapImageCreateSaveLoad) {
  auto sheet = Sheet();
  ASSERT_EQ(SaveBitmapFile("pic.bmp", sheet.get(), 1), nullptr);
  CZNBmpImage image;
  ASSERT_EQ(image.Create("pic.bmp", 2, 2, 0), nullptr);
  EXPECT_EQ(image.GetColumn(), 0);
  EXPECT_EQ(image.GetColumns(), 2);
  TRect rect;
  image.GetFrameRect(&rect);
  EXPECT_EQ(rect, (TRect{0, 0, 7, 5}));
  // The key pixel at (0, 0) of the sheet has become the transparent colour, so background pixels
  // in the other frames count as transparent too.
  EXPECT_EQ(image.IsTransparentAt(0, 0), 1);
  EXPECT_EQ(image.IsTransparentAt(2, 1), 0);
  image.SetFrame(1, 1);
  EXPECT_EQ(image.IsTransparentAt(1, 4), 0);  // sheet pixel (9, 10)
  EXPECT_EQ(image.IsTransparentAt(7, 5), 1);
  // The ending .img says nothing about the class; OpenZNImageFile goes by the magic.
  WriteImage("pic.img", &image);
  CZNImage* back = nullptr;
  ASSERT_EQ(OpenZNImageFile("pic.img", &back), nullptr);
  ASSERT_NE(KindOf<CZNBmpImage>(back), nullptr);
  EXPECT_EQ(back->GetColumns(), 2);
  EXPECT_TRUE(back->HasTransparentColour());
  EXPECT_EQ(back->GetProperty(IMAGE_PROP_TRANSPARENT), uintptr_t(kKey));
  delete back;

  std::unique_ptr<CBitmap> rgb(MakeSprite(8, 8, PIXEL_TYPE_24, 0, 1));
  ASSERT_EQ(SaveBitmapFile("rgb.bmp", rgb.get(), 1), nullptr);
  CZNBmpImage wrong;
  EXPECT_EQ(wrong.Create("rgb.bmp", 1, 1, 0), ERR_BADPARAMS);
}

TEST_F(ZNImageFiles, OpenRefusesUnknownMagic) {
  dir_.Write("junk.rle", "IMGXXX....");
  // Starts as a non-null value so that the check below proves the call itself set it to null.
  CZNImage* image = reinterpret_cast<CZNImage*>(1);
  EXPECT_EQ(OpenZNImageFile("junk.rle", &image), ERR_WHATAMESS);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(OpenZNImageFile("none.rle", &image), ERR_FILENOTFOUND);
  // Three bytes, fewer than the magic needs.
  dir_.Write("short.rle", "IMG");
  EXPECT_NE(OpenZNImageFile("short.rle", &image), nullptr);
  EXPECT_EQ(image, nullptr);
}

TEST_F(ZNImageFiles, LoadZNImageChoosesTheSource) {
  auto sheet = Sheet();
  ASSERT_EQ(SaveBitmapFile("unit.bmp", sheet.get(), 1), nullptr);
  CZNImage* image = nullptr;
  // Neither unit.rle nor a converted sibling: a bitmap image of unit.bmp.
  ASSERT_EQ(LoadZNImage("unit", 2, 2, 0, &image), nullptr);
  EXPECT_NE(KindOf<CZNBmpImage>(image), nullptr);
  delete image;
  ASSERT_EQ(LoadZNImage("unit.bmp", 2, 2, 0, &image), nullptr);
  EXPECT_NE(KindOf<CZNBmpImage>(image), nullptr);
  delete image;

  // Once unit.rle exists it wins over unit.bmp for the bare name, although the bitmap is still
  // there.
  auto rle = ImageOf(sheet.get(), ZN_KIND_HICOLOR);
  WriteImage("unit.rle", rle.get());
  ASSERT_EQ(LoadZNImage("unit", 2, 2, 0, &image), nullptr);
  ASSERT_NE(KindOf<CZNRLEImage>(image), nullptr);
  EXPECT_EQ(Saved(image), Saved(rle.get()));
  delete image;
  ASSERT_EQ(LoadZNImage("unit.rle", 2, 2, 0, &image), nullptr);
  EXPECT_NE(KindOf<CZNRLEImage>(image), nullptr);
  delete image;

  // The ending is compared with exact case: unit.BMP looks for unit.BMP.rle
  // and then creates from unit.BMP.bmp.
  EXPECT_EQ(LoadZNImage("unit.BMP", 2, 2, 0, &image), ERR_FILENOTFOUND);
  EXPECT_NE(KindOf<CZNBmpImage>(image), nullptr);
  delete image;

  // An unreadable .rle keeps the empty image beside the error.
  dir_.Write("broken.rle", "garbage!");
  EXPECT_EQ(LoadZNImage("broken.rle", 1, 1, 0, &image), ERR_WHATAMESS);
  ASSERT_NE(KindOf<CZNRLEImage>(image), nullptr);
  EXPECT_EQ(static_cast<CZNRLEImage*>(image)->GetFrameCount(), 0);
  delete image;
  // One character above the limit of 1,015. The pointer still holds the deleted image, so it must
  // be set to null.
  EXPECT_EQ(LoadZNImage(std::string(1016, 'a').c_str(), 1, 1, 0, &image), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(image, nullptr);
}

// --- The converted-image pack ---------------------------------------------

TEST_F(ZNImageFiles, ConversionWritesThePackAndSiblings) {
  auto sheet = Sheet();
  auto rle = ImageOf(sheet.get(), ZN_KIND_HICOLOR);
  auto indexedSheet = Sheet(PIXEL_TYPE_8, 0);
  auto indexed = ImageOf(indexedSheet.get(), ZN_KIND_INDEXED);
  ASSERT_EQ(FileMakeDir("", "assets"), nullptr);
  ASSERT_EQ(FileMakeDir("assets", "units"), nullptr);
  // An upper-case ending in a nested directory: the conversion has to descend and ignore case.
  WriteImage("assets/units/Unit.RLE", rle.get());
  WriteImage("assets/tree.rle", indexed.get());
  dir_.Write("assets/bad.rle", "not an image");
  CZNBmpImage bmpImage;
  ASSERT_EQ(SaveBitmapFile("assets/pic.bmp", sheet.get(), 1), nullptr);
  ASSERT_EQ(bmpImage.Create("assets/pic.bmp", 1, 1, 0), nullptr);
  // A bitmap image under an .rle name. It has no converted form, so no sibling may appear for it.
  WriteImage("assets/pic.rle", &bmpImage);
  // A leftover sibling of a source that cannot be converted must go, or it would be read in place
  // of that source once the pack is open.
  dir_.Write("assets/bad.rle.mmp", "stale");

  EXPECT_EQ(RunRLEConversion(), 0);
  ASSERT_TRUE(dir_.Exists("rle.mmp"));
  EXPECT_FALSE(dir_.Exists("rle.mmp.tmp"));
  EXPECT_FALSE(dir_.Exists("assets/bad.rle.mmp"));
  EXPECT_FALSE(dir_.Exists("assets/pic.rle.mmp"));
  const std::string sibling = dir_.Read("assets/units/Unit.RLE.mmp");
  EXPECT_EQ(sibling.substr(0, 6), "IMGRLE");
  EXPECT_NE(sibling.find("pamm"), std::string::npos);
  const std::string pack = dir_.Read("rle.mmp");
  size_t blockBytes = 0;
  // The pack is exactly the blocks' data end to end, without header or padding; empty frames add
  // nothing.
  for (int i = 0; i < 4; ++i) {
    if (rle->GetFrame(i).block) blockBytes += rle->GetFrame(i).block->GetDataSize();
    if (indexed->GetFrame(i).block) blockBytes += indexed->GetFrame(i).block->GetDataSize();
  }
  EXPECT_EQ(pack.size(), blockBytes);

  // Pack closed: the source itself loads inline.
  CZNImage* image = nullptr;
  ASSERT_EQ(LoadZNImage("assets/units/Unit", 2, 2, 0, &image), nullptr);
  EXPECT_TRUE(static_cast<CZNRLEImage*>(image)->GetFrame(0).block->OwnsData());
  delete image;

  // Pack open: the next load takes the mapped data, also without the source.
  ASSERT_TRUE(OpenRLEPack());
  ASSERT_EQ(LoadZNImage("assets/units/Unit", 2, 2, 0, &image), nullptr);
  CZNRLEImage* mapped = KindOf<CZNRLEImage>(image);
  ASSERT_NE(mapped, nullptr);
  // The block refers to data in the pack and does not own it, while the inline load above owns its
  // data.
  EXPECT_FALSE(mapped->GetFrame(0).block->OwnsData());
  // This fixture installs no blitters, and the loop below draws.
  InstallRleBlitters();
  for (int32_t frame = 0; frame < 4; ++frame) {
    mapped->SetFrame(frame % 2, frame / 2);
    rle->SetFrame(frame % 2, frame / 2);
    std::unique_ptr<CBitmap> a(MakeCanvas(20, 20, 2)), b(MakeCanvas(20, 20, 2));
    mapped->BlitFrameToBitmap(a.get(), 1, 1, nullptr);
    rle->BlitFrameToBitmap(b.get(), 1, 1, nullptr);
    EXPECT_EQ(PixelsOf(a.get()), PixelsOf(b.get()));
  }
  delete image;
  // Removing the source shows that the sibling and the pack are enough. Saving inline afterwards
  // must still give the bytes of the original image.
  ASSERT_EQ(FileDelete("assets/tree.rle"), nullptr);
  ASSERT_EQ(LoadZNImage("assets/tree", 2, 2, 1, &image), nullptr);
  ASSERT_NE(KindOf<CZNRLEImage>(image), nullptr);
  EXPECT_FALSE(static_cast<CZNRLEImage*>(image)->GetFrame(0).block->OwnsData());
  EXPECT_EQ(Saved(image), Saved(indexed.get()));
  delete image;
  // A bitmap image in a mapped sibling is refused; short names fail.
  dir_.Write("assets/x.rle.mmp", "IMGBMP");
  EXPECT_EQ(OpenZNImageFile("assets/x.rle", &image), ERR_INVALIDFORMAT);
  EXPECT_EQ(image, nullptr);
  // The name is 4 characters long, which is refused while the pack is open.
  EXPECT_EQ(OpenZNImageFile(".rle", &image), ERR_FILENOTFOUND);

  // Converting again while the pack is open keeps loaded images valid.
  ASSERT_EQ(LoadZNImage("assets/units/Unit", 2, 2, 0, &image), nullptr);
  // The image loaded just before still points into pack data, so the draw below checks that
  // rewriting the pack leaves that data intact.
  EXPECT_EQ(RunRLEConversion(), 0);
  EXPECT_TRUE(IsRLEPackOpen());
  std::unique_ptr<CBitmap> a(MakeCanvas(20, 20, 2)), b(MakeCanvas(20, 20, 2));
  rle->SetFrame(1, 0);
  image->SetFrame(1, 0);
  image->BlitFrameToBitmap(a.get(), 1, 1, nullptr);
  rle->BlitFrameToBitmap(b.get(), 1, 1, nullptr);
  EXPECT_EQ(PixelsOf(a.get()), PixelsOf(b.get()));
  delete image;
  OpenRLEPack();
}

}  // namespace
