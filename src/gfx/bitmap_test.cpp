/*
 * Checks bitmap storage first and BMP reading and writing second, mostly without touching the
 * disk. WriteToBytes and ReadFromBytes run the file functions on a CBufFile over a vector, so
 * tests can compare exact bytes or patch single header fields with Put32 and read the result
 * again. FillRandom supplies repeatable contents, and Pixels lists a picture in logical order,
 * which makes bitmaps with different row orders comparable. Error names are compared as pointers,
 * so the code under test has to return the very constants. The last test goes through mounted
 * files in a temporary directory.
 */
#include "gfx/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

// A linear congruential generator, so the same seed gives the same bytes in each run. The low bits
// of such a generator repeat after few steps, hence the shift by 8.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

// Fills the whole block, row padding included, so byte comparisons of written files cover the
// padding as well. It returns void because the fatal ASSERT macros need that.
void FillRandom(CBitmap* bmp, uint32_t seed) {
  ScopedMemLock lock(bmp->GetPixelBlock());
  ASSERT_TRUE(lock);
  Lcg lcg{seed};
  uint8_t* p = lock.As<uint8_t>();
  for (uint32_t i = 0; i < bmp->GetByteSize(); ++i) p[i] = static_cast<uint8_t>(lcg.Next());
  // 555 pixels keep bit 15 clear.
  if (bmp->GetPixelType() == PIXEL_TYPE_555)
    for (uint32_t i = 1; i < bmp->GetByteSize(); i += 2) p[i] &= 0x7F;
}

// Goes through GetPixel with row 0 first whatever the sign of the pitch, so equal lists mean equal
// pictures even when the stored rows run in opposite orders.
std::vector<int32_t> Pixels(CBitmap* bmp) {
  std::vector<int32_t> out;
  for (int y = 0; y < bmp->GetHeight(); ++y)
    for (int x = 0; x < bmp->GetWidth(); ++x) out.push_back(bmp->GetPixel(x, y));
  return out;
}

// The 64 KB buffer is larger than the pictures written here need; afterwards it is cut to the file
// position, which is the number of bytes written. An orientation other than 0 also turns the
// caller's bitmap.
std::vector<uint8_t> WriteToBytes(CBitmap* bmp, int32_t orientation,
                                  const char** errorOut = nullptr) {
  std::vector<uint8_t> buffer(1 << 16);
  CBufFile file(buffer.data(), static_cast<int32_t>(buffer.size()));
  const char* err = WriteBitmap(&file, bmp, orientation);
  if (errorOut) *errorOut = err;
  buffer.resize(file.Tell());
  return buffer;
}

// Takes the bytes by value, so the file works on a private copy that lives until the read is done.
// The caller deletes the bitmap returned.
CBitmap* ReadFromBytes(std::vector<uint8_t> bytes, const char** errorOut, bool headerOnly = false) {
  CBufFile file(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadBitmap(&file, errorOut, headerOnly);
}

// Stores little-endian on any host, like the header fields it patches. The vector must already
// reach at + 4 bytes.
void Put32(std::vector<uint8_t>* v, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*v)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

TEST(Bitmap, CreatePitchAndSize) {
  struct Case {
    int16_t w, h, type, orientation;
    uint32_t extra;
    int16_t pitch, bits;
    uint32_t bytes;
  } cases[] = {
      {3, 1, PIXEL_TYPE_555, 1, 0, 8, 16, 8},   {3, 1, PIXEL_TYPE_555, -1, 0, -8, 16, 8},
      {1, 2, PIXEL_TYPE_24, 1, 0, 4, 24, 8},    {5, 3, PIXEL_TYPE_8, -1, 0, -8, 8, 24},
      {2, 2, PIXEL_TYPE_32, 1, 5, 8, 32, 21},   {7, 1, PIXEL_TYPE_565, 1, 0, 16, 16, 16},
  };
  // The byte count is |pitch| * height plus the extra bytes: the 32-bit case has rows of 8 bytes,
  // so 8 * 2 + 5 = 21. Seven 16-bit pixels need 14 bytes and are padded to 16.
  for (const Case& c : cases) {
    CBitmap bmp;
    ASSERT_EQ(bmp.Create(c.w, c.h, c.type, nullptr, c.orientation, c.extra), nullptr);
    EXPECT_EQ(bmp.GetPitch(), c.pitch);
    EXPECT_EQ(bmp.GetBitsPerPixel(), c.bits);
    EXPECT_EQ(bmp.GetByteSize(), c.bytes);
    EXPECT_NE(bmp.GetPixelBlock(), 0u);
    EXPECT_EQ(bmp.GetRect(), (TShortRect{0, 0, static_cast<int16_t>(c.w - 1),
                                         static_cast<int16_t>(c.h - 1)}));
  }
}

TEST(Bitmap, CreateRejectsBadTypesAndSizes) {
  CBitmap bmp;
  // Type 7 is a valid code for the pixel converters but not for a bitmap, so it is refused like
  // the unknown ones.
  for (int16_t type : {0, 2, 7, 8, -1}) {
    EXPECT_EQ(bmp.Create(4, 4, type, nullptr, 1, 0), ERR_BMPBADTYPE);
    EXPECT_EQ(bmp.GetPixelBlock(), 0u);
  }
  EXPECT_EQ(bmp.Create(-1, 4, PIXEL_TYPE_8, nullptr, 1, 0), ERR_BADPARAMS);
  EXPECT_EQ(bmp.Create(4, -1, PIXEL_TYPE_8, nullptr, 1, 0), ERR_BADPARAMS);
  // A 32-bit row of 8192 pixels needs a pitch beyond 16 bits.
  EXPECT_EQ(bmp.Create(8192, 1, PIXEL_TYPE_32, nullptr, 1, 0), ERR_BADPARAMS);
  // The widest 32-bit row that fits: 8191 * 4 = 32764, against a limit of 32767. The block made
  // here also gives the next, failing Create something to free.
  EXPECT_EQ(bmp.Create(8191, 1, PIXEL_TYPE_32, nullptr, 1, 0), nullptr);
  // The byte size must fit 32 bits.
  EXPECT_EQ(bmp.Create(8191, 32767, PIXEL_TYPE_32, nullptr, 1, 0xFFFFFFF0u), ERR_BADPARAMS);
  // A failed Create must not leave the block of the earlier successful one in place.
  EXPECT_EQ(bmp.GetPixelBlock(), 0u);
  CMemAllocator::FailAllocation(1);
  const char* err = bmp.Create(64, 64, PIXEL_TYPE_8, nullptr, 1, 0);
  // Switched back before the checks, so that nothing after this point meets a forced failure.
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(err, ERR_BMPNOMEM);
  EXPECT_EQ(bmp.GetPixelBlock(), 0u);
}

// The test deletes no palette itself, as each one passed to Create belongs to the bitmap from then
// on.
TEST(Bitmap, OwnsItsPalette) {
  CBitmap bmp;
  CPalette* first = new CPalette;
  ASSERT_EQ(bmp.Create(2, 2, PIXEL_TYPE_8, first, 1, 0), nullptr);
  // Re-creating with the same palette keeps it; a new one replaces it (the
  // leak checker catches a palette that is not deleted).
  ASSERT_EQ(bmp.Create(3, 3, PIXEL_TYPE_8, first, 1, 0), nullptr);
  EXPECT_EQ(bmp.GetPalette(), first);
  ASSERT_EQ(bmp.Create(3, 3, PIXEL_TYPE_8, new CPalette, 1, 0), nullptr);
  EXPECT_NE(bmp.GetPalette(), nullptr);
}

// The values are wider than the pixels, which shows that the high bits are dropped: 0x12347ABC
// keeps 0x7ABC in 16 bits.
TEST(Bitmap, GetAndSetPixelByDepthAndBounds) {
  struct Case {
    int16_t type;
    uint32_t value;
    int32_t expected;
  } cases[] = {{PIXEL_TYPE_8, 0x1234AB, 0xAB},
               {PIXEL_TYPE_555, 0x12347ABC, 0x7ABC},
               {PIXEL_TYPE_24, 0x12345678, 0x345678},
               {PIXEL_TYPE_32, 0xFEDCBA98, static_cast<int32_t>(0xFEDCBA98)}};
  for (const Case& c : cases) {
    for (int16_t orientation : {1, -1}) {
      CBitmap bmp;
      ASSERT_EQ(bmp.Create(3, 2, c.type, nullptr, orientation, 0), nullptr);
      bmp.SetPixel(2, 1, c.value);
      EXPECT_EQ(bmp.GetPixel(2, 1), c.expected);
      // An untouched pixel reads 0 because Create clears the block.
      EXPECT_EQ(bmp.GetPixel(0, 0), 0);
      // One position just past each edge of the 3 x 2 picture. Writing there must do nothing, and
      // -1 is what GetPixel gives outside.
      for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
        bmp.SetPixel(x, y, c.value);
        EXPECT_EQ(bmp.GetPixel(x, y), -1);
      }
      // Nothing but (2, 1) changed.
      int nonZero = 0;
      // An out-of-range write that got through could land in a neighbouring row, for example (-1,
      // 0) or (0, 2), and raise this count.
      for (int32_t v : Pixels(&bmp)) nonZero += v != 0;
      EXPECT_EQ(nonZero, 1);
    }
  }
}

// Two 16-bit pixels make rows of 4 bytes. With three rows stored bottom-up, row 2 starts the block
// and row 0 is the third stored row, so pixel (1, 0) lies at 2 * 4 + 2 = 10.
TEST(Bitmap, PixelAddressFollowsOrientation) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(2, 3, PIXEL_TYPE_555, nullptr, -1, 0), nullptr);
  EXPECT_EQ(bmp.PixelAddress(0, 0), nullptr);  // not locked
  ScopedMemLock lock(bmp.GetPixelBlock());
  uint8_t* base = lock.As<uint8_t>();
  EXPECT_EQ(bmp.PixelAddress(0, 2), base);
  EXPECT_EQ(bmp.PixelAddress(1, 0), base + 2 * 4 + 2);
}

TEST(Bitmap, SetOrientationKeepsThePicture) {
  // One row has nothing to swap, four rows swap completely, and with five the middle row must stay
  // in place.
  for (int16_t height : {1, 4, 5}) {
    CBitmap bmp;
    ASSERT_EQ(bmp.Create(3, height, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
    FillRandom(&bmp, 7u + height);
    const std::vector<int32_t> before = Pixels(&bmp);
    EXPECT_EQ(bmp.SetOrientation(1), nullptr);  // already top-down: nothing
    // Three 24-bit pixels take 9 bytes, padded to 12.
    EXPECT_EQ(bmp.GetPitch(), 12);
    EXPECT_EQ(bmp.SetOrientation(-1), nullptr);
    EXPECT_EQ(bmp.GetPitch(), -12);
    EXPECT_EQ(Pixels(&bmp), before);
    // The storage order flipped: the first stored row is the last one.
    ScopedMemLock lock(bmp.GetPixelBlock());
    const uint8_t* p = lock.As<uint8_t>();
    // Rebuilds a 24-bit value from the first stored bytes. The list has 3 pixels to a row, so
    // index (height - 1) * 3 is the left pixel of the bottom row.
    EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, before[(height - 1) * 3]);
  }
}

TEST(Bitmap, Convert555To565) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(2, 1, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  // White loses only the new low green bit: 0x7FFF becomes 0xFFDF. For 0x4210, the shift gives
  // 0x210 << 6 = 0x8400, and the blue 0x10 makes it 0x8410.
  bmp.SetPixel(0, 0, 0x7FFF);
  bmp.SetPixel(1, 0, 0x4210);  // r=16 g=16 b=16
  EXPECT_EQ(bmp.Convert555To565(), nullptr);
  EXPECT_EQ(bmp.GetPixelType(), PIXEL_TYPE_565);
  EXPECT_EQ(bmp.GetPixel(0, 0), 0xFFDF);
  EXPECT_EQ(bmp.GetPixel(1, 0), 0x8410);
  // The first call changed the type to 565, so a second one is refused instead of shifting the
  // pixels again.
  EXPECT_EQ(bmp.Convert555To565(), ERR_BMPBADTYPE);
  CBitmap empty;
  EXPECT_EQ(empty.Convert555To565(), ERR_BMPBADTYPE);
}

TEST(BmpFile, ExactBytesOfASmallFile) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(2, 2, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
  bmp.SetPixel(0, 0, 0x010203);
  bmp.SetPixel(1, 0, 0x040506);
  bmp.SetPixel(0, 1, 0x070809);
  bmp.SetPixel(1, 1, 0x0A0B0C);
  const char* err = nullptr;
  // The bitmap is made top-down and written with -1, so this covers the row swap as well as the
  // file layout.
  const std::vector<uint8_t> bytes = WriteToBytes(&bmp, -1, &err);
  ASSERT_EQ(err, nullptr);
  // The size field is 54 + 2 * 8 = 70. Pixel 0x070809 is stored as 9, 8, 7, blue first, and each
  // row of 6 bytes gets 2 bytes of padding.
  const std::vector<uint8_t> expected = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,   // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,  // size, width, height, planes, bits
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // bottom row first, padded to 8 bytes
      9, 8, 7, 12, 11, 10, 0, 0, 3, 2, 1, 6, 5, 4, 0, 0};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(bmp.GetPitch(), -8);  // the caller's bitmap was turned bottom-up
}

TEST(BmpFile, HeaderOfAPalettedTopDownFile) {
  CPalette* palette = new CPalette;
  ASSERT_EQ(palette->SetCount(2), nullptr);
  palette->SetEntry(1, TColor{1, 2, 3, 4});
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(1, 3, PIXEL_TYPE_8, palette, 1, 0), nullptr);
  const std::vector<uint8_t> bytes = WriteToBytes(&bmp, 0);
  // Headers of 54 bytes, two palette records of 4 and three rows of 1 byte padded to 4.
  ASSERT_EQ(bytes.size(), 54u + 8 + 12);
  EXPECT_EQ(bytes[10], 62);                                     // pixel offset
  // -3 in two's complement is 0xFFFFFFFD, stored lowest byte first.
  EXPECT_EQ(std::memcmp(&bytes[22], "\xFD\xFF\xFF\xFF", 4), 0);  // height -3
  EXPECT_EQ(bytes[28], 8);
  EXPECT_EQ(bytes[46], 2);  // colours used
  EXPECT_EQ(bytes[50], 2);  // important colours
  // Palette record 1 follows the headers and record 0, at 54 + 4 = 58.
  EXPECT_EQ(std::memcmp(&bytes[58], "\x01\x02\x03\x04", 4), 0);
}

// The four types listed are the ones the reader can produce. A 565 bitmap would come back as 555,
// so it is not among them.
TEST(BmpFile, RoundTripEveryDepthAndOrientation) {
  for (int16_t type : {PIXEL_TYPE_8, PIXEL_TYPE_555, PIXEL_TYPE_24, PIXEL_TYPE_32}) {
    for (int16_t orientation : {1, -1}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " orientation " << orientation);
      CPalette* palette = nullptr;
      if (type == PIXEL_TYPE_8) {
        palette = new CPalette;
        ASSERT_EQ(palette->SetCount(3), nullptr);
        for (uint8_t i = 0; i < 3; ++i) palette->SetEntry(i, TColor{i, uint8_t(i * 2), 9, 0});
      }
      CBitmap bmp;
      ASSERT_EQ(bmp.Create(5, 3, type, palette, orientation, 0), nullptr);
      FillRandom(&bmp, 99u + type);
      const std::vector<int32_t> pixels = Pixels(&bmp);
      const std::vector<uint8_t> bytes = WriteToBytes(&bmp, 0);
      // Starts as an error, so the check for null proves that ReadBitmap writes it on success too.
      const char* err = ERR_UNKNOWN;
      CBitmap* back = ReadFromBytes(bytes, &err);
      ASSERT_EQ(err, nullptr);
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->GetPixelType(), type);
      EXPECT_EQ(back->GetPitch(), bmp.GetPitch());
      EXPECT_EQ(Pixels(back), pixels);
      if (type == PIXEL_TYPE_8) {
        ASSERT_NE(back->GetPalette(), nullptr);
        TColor c;
        ASSERT_EQ(back->GetPalette()->GetEntry(2, &c), nullptr);
        EXPECT_EQ(c, (TColor{2, 4, 9, 0}));
      }
      // Written again unchanged: the same bytes.
      EXPECT_EQ(WriteToBytes(back, 0), bytes);
      delete back;
    }
  }
}

TEST(BmpFile, TopDownFileIsWrittenBackBottomUp) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(3, 2, PIXEL_TYPE_24, nullptr, 1, 0), nullptr);
  FillRandom(&bmp, 5);
  // Orientation 0 keeps the rows top-down, so the file carries the height as -2.
  const std::vector<uint8_t> topDown = WriteToBytes(&bmp, 0);
  const char* err = nullptr;
  CBitmap* back = ReadFromBytes(topDown, &err);
  ASSERT_NE(back, nullptr);
  const std::vector<uint8_t> bottomUp = WriteToBytes(back, -1);
  EXPECT_EQ(bottomUp[22], 2);  // positive height
  // Rows are stored in the reverse order.
  EXPECT_EQ(std::memcmp(&bottomUp[54], &topDown[54 + 12], 12), 0);
  // Rows are 9 bytes padded to 12, so the two rows sit at 54 and 66 and change places between the
  // files.
  EXPECT_EQ(std::memcmp(&bottomUp[54 + 12], &topDown[54], 12), 0);
  delete back;
}

TEST(BmpFile, SignatureInEitherByteOrder) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(1, 1, PIXEL_TYPE_32, nullptr, -1, 0), nullptr);
  std::vector<uint8_t> bytes = WriteToBytes(&bmp, 0);
  const char* err = nullptr;
  bytes[0] = 'M';
  bytes[1] = 'B';
  delete ReadFromBytes(bytes, &err);
  EXPECT_EQ(err, nullptr);
  bytes[0] = 'B';
  bytes[1] = 'A';
  EXPECT_EQ(ReadFromBytes(bytes, &err), nullptr);
  EXPECT_EQ(err, ERR_BMP_BADFILEFORMAT);
}

// Each case changes one field of a file that is otherwise good, except the pitch case, which needs
// a width too. The expected name also depends on the order of the checks: with 257 palette records
// the pixel offset is 1082, far past the end of the file, yet the record count is judged before
// the file size.
TEST(BmpFile, BadHeadersAreRejected) {
  CPalette* palette = new CPalette;
  ASSERT_EQ(palette->SetCount(4), nullptr);
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(4, 2, PIXEL_TYPE_8, palette, -1, 0), nullptr);
  const std::vector<uint8_t> good = WriteToBytes(&bmp, 0);  // palette ends at 70
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    const char* error;
  } cases[] = {
      {"info size 11", 14, 11, ERR_BMP_BADFILEFORMAT},
      {"info size 13", 14, 13, ERR_BMP_BADFILEFORMAT},
      {"info size 125", 14, 125, ERR_BMP_BADFILEFORMAT},
      {"width 0", 18, 0, ERR_BMP_BADFILEFORMAT},
      {"width negative", 18, 0xFFFFFFFF, ERR_BMP_BADFILEFORMAT},
      {"width 32768", 18, 32768, ERR_BMP_BADFILEFORMAT},
      {"height 0", 22, 0, ERR_BMP_BADFILEFORMAT},
      {"height 32768", 22, 32768, ERR_BMP_BADFILEFORMAT},
      {"height -32768", 22, 0xFFFF8000, ERR_BMP_BADFILEFORMAT},
      {"height most negative", 22, 0x80000000, ERR_BMP_BADFILEFORMAT},
      {"pixels before the headers", 10, 53, ERR_BMP_BADFILEFORMAT},
      {"257 palette entries", 10, 54 + 257 * 4, ERR_BMP_BADFILEFORMAT},
      {"4 bits", 28, 4, ERR_BMPBADTYPE},
      {"pitch beyond 16 bits", 28, 32, ERR_BMP_BADFILEFORMAT},  // with width 9000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good;
    // The depth field has only 16 bits, so one byte is patched instead of a 32-bit value. A width
    // of 9000 at 32 bits gives a row of 36000 bytes, over the limit of 32767.
    if (c.at == 28) {
      bytes[28] = static_cast<uint8_t>(c.value);
      if (c.value == 32) Put32(&bytes, 18, 9000);
    } else {
      Put32(&bytes, c.at, c.value);
    }
    const char* err = nullptr;
    EXPECT_EQ(ReadFromBytes(bytes, &err), nullptr);
    EXPECT_EQ(err, c.error);
  }
  const char* err = nullptr;
  EXPECT_EQ(ReadBitmap(nullptr, &err, false), nullptr);
  EXPECT_EQ(err, ERR_NOBMPFILE);
}

TEST(BmpFile, EveryTruncationGivesAnErrorName) {
  CPalette* palette = new CPalette;
  ASSERT_EQ(palette->SetCount(2), nullptr);
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(3, 3, PIXEL_TYPE_8, palette, -1, 0), nullptr);
  const std::vector<uint8_t> good = WriteToBytes(&bmp, 0);
  // The full file has 54 + 8 + 3 * 4 = 74 bytes. Cuts below 54 fail while the headers are read,
  // later ones at the comparison of the claimed pixels with the file size.
  for (size_t n = 1; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    const char* err = nullptr;
    EXPECT_EQ(ReadFromBytes(cut, &err), nullptr) << n;
    EXPECT_NE(err, nullptr) << n;
  }
  // A huge claimed picture in a tiny file fails before anything is allocated.
  std::vector<uint8_t> huge = good;
  // Both sizes and the pitch of 30000 are within the limits, so only the 900,000,000 pixel bytes
  // missing from the file give it away.
  Put32(&huge, 18, 30000);
  Put32(&huge, 22, 30000);
  const char* err = nullptr;
  EXPECT_EQ(ReadFromBytes(huge, &err), nullptr);
  EXPECT_EQ(err, ERR_EOF);
}

TEST(BmpFile, PixelsAreReadAtTheGivenOffset) {
  // 24-bit file with 6 unused bytes between the header and the pixels.
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(1, 1, PIXEL_TYPE_24, nullptr, -1, 0), nullptr);
  bmp.SetPixel(0, 0, 0x112233);
  std::vector<uint8_t> bytes = WriteToBytes(&bmp, 0);
  // The six bytes would count as one 4-byte palette record, but palettes are read for 8-bit
  // pictures only, so the bitmap ends up without one.
  bytes.insert(bytes.begin() + 54, 6, 0xEE);
  Put32(&bytes, 10, 60);
  const char* err = nullptr;
  CBitmap* back = ReadFromBytes(bytes, &err);
  ASSERT_NE(back, nullptr) << err;
  EXPECT_EQ(back->GetPixel(0, 0), 0x112233);
  EXPECT_EQ(back->GetPalette(), nullptr);
  delete back;
}

TEST(BmpFile, CoreHeaderWithThreeBytePalette) {
  // The file size field is 0, which the reader accepts because it does not use that field.
  std::vector<uint8_t> bytes = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0,  // offset 14+12+6
                                12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 8, 0,              // 2 x 1, 8 bits
                                10, 20, 30, 40, 50, 60,                           // two entries
                                1, 0, 0, 0};                                      // row
  const char* err = nullptr;
  CBitmap* back = ReadFromBytes(bytes, &err);
  ASSERT_NE(back, nullptr) << err;
  EXPECT_EQ(back->GetWidth(), 2);
  // Two 8-bit pixels are padded to 4 bytes, and the height of 1 is positive, so the picture is
  // bottom-up.
  EXPECT_EQ(back->GetPitch(), -4);
  EXPECT_EQ(back->GetPixel(0, 0), 1);
  TColor c;
  ASSERT_EQ(back->GetPalette()->GetEntry(1, &c), nullptr);
  // A 3-byte record has no fourth value, so the reader fills in 0.
  EXPECT_EQ(c, (TColor{40, 50, 60, 0}));
  delete back;
}

TEST(BmpFile, HeaderOnlyReadsNoPixels) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(2, 2, PIXEL_TYPE_555, nullptr, -1, 0), nullptr);
  bmp.SetPixel(0, 0, 0x1234);
  const char* err = nullptr;
  CBitmap* back = ReadFromBytes(WriteToBytes(&bmp, 0), &err, true);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetWidth(), 2);
  // The block exists but still holds the zeros from Create; the 0x1234 in the file was not read.
  EXPECT_EQ(back->GetPixel(0, 0), 0);
  delete back;
}

TEST(BmpFile, WriteErrors) {
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(2, 2, PIXEL_TYPE_24, nullptr, -1, 0), nullptr);
  // Room for the 54 header bytes but not for the 16 pixel bytes, so the write of the pixels comes
  // up short.
  uint8_t small[60];
  CBufFile file(small, sizeof small);
  EXPECT_EQ(WriteBitmap(&file, &bmp, -1), ERR_WRITEFAIL);  // short write reported
  EXPECT_EQ(WriteBitmap(nullptr, &bmp, -1), ERR_NOBMPFILE);
  CBufFile other(small, sizeof small);
  EXPECT_EQ(WriteBitmap(&other, nullptr, -1), ERR_BADPARAMS);
  CBitmap empty;
  CBufFile third(small, sizeof small);
  // The header still fits into the buffer; the error comes from locking a block that does not
  // exist.
  EXPECT_EQ(WriteBitmap(&third, &empty, -1), ERR_LOCKFAIL);
}

TEST(BmpFile, SaveAndLoadThroughTheFileHooks) {
  TempDir dir;
  ScopedChdir chdir(dir.Path());
  // The mount table has to be set up and a service mounted before FileOpen can find the files used
  // below.
  FileMountTableInit(4);
  ASSERT_EQ(FileMount("", new COsFileService, 0), nullptr);
  CBitmap bmp;
  ASSERT_EQ(bmp.Create(3, 2, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  FillRandom(&bmp, 42);
  EXPECT_EQ(SaveBitmapFile("shot.bmp", &bmp, -1), nullptr);
  const char* err = ERR_UNKNOWN;
  CBitmap* back = LoadBitmapFile("shot.bmp", &err, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(err, nullptr);
  // Saving with -1 turned the caller's bitmap bottom-up, but both lists are in logical order and
  // must agree.
  EXPECT_EQ(Pixels(back), Pixels(&bmp));
  EXPECT_EQ(back->GetPitch(), -8);
  delete back;
  EXPECT_EQ(LoadBitmapFile("missing.bmp", &err, false), nullptr);
  EXPECT_NE(err, nullptr);
  // Longer than the 14-byte file header, so the signature check fails rather than the read.
  dir.Write("bad.bmp", "BA and then nothing useful at all......................");
  EXPECT_EQ(LoadBitmapFile("bad.bmp", &err, false), nullptr);
  EXPECT_EQ(err, ERR_BMP_BADFILEFORMAT);
  FileMountTableFree();
}
