/*
 * Saves bitmaps into a byte string through the binary persist streams and loads them back, to
 * check the stored layout, the pixels and the errors. Save and Load wrap PersistBitmap, so a test
 * can alter the bytes between the two.
 */
#include "game/view/persist_bitmap.h"

#include <string>

#include <gtest/gtest.h>

#include "gfx/bitmap.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

std::string Save(CBitmap* bitmap) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  PersistBitmap(bitmap, &save);
  save.Close();
  return bytes;
}

// Gives null on success, else the exception's error pointer. EXPECT_EQ compares such pointers by
// address, not by text.
const char* Load(CBitmap* bitmap, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    PersistBitmap(bitmap, &load);
  } catch (const CZNPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TEST(PersistBitmap, RoundTripKeepsSizeTypeAndPixels) {
  for (int16_t type : {PIXEL_TYPE_555, PIXEL_TYPE_24, PIXEL_TYPE_8}) {
    CBitmap original;
    // Created with -1 where loading passes 1, so the comparison also covers a differing row
    // direction.
    ASSERT_EQ(original.Create(5, 3, type, nullptr, -1, 0), nullptr);
    // The values run from 1 to 4 * 37 + 2 * 11 + 1 = 171 and so fit the 8-bit type too.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) original.SetPixel(x, y, uint32_t(x * 37 + y * 11 + 1));
    const std::string bytes = Save(&original);
    const int bytesPerPixel = BitsPerPixelOfType(type) / 8;
    // Three values, then the rows without padding.
    EXPECT_EQ(bytes.size(), 12u + 3u * 5u * bytesPerPixel) << type;
    CBitmap copy;
    ASSERT_EQ(Load(&copy, bytes), nullptr);
    EXPECT_EQ(copy.GetWidth(), 5);
    EXPECT_EQ(copy.GetHeight(), 3);
    EXPECT_EQ(copy.GetPixelType(), type);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) EXPECT_EQ(copy.GetPixel(x, y), original.GetPixel(x, y));
  }
}

TEST(PersistBitmap, BadSizesTypesAndShortDataAreRefused) {
  CBitmap original;
  ASSERT_EQ(original.Create(4, 4, PIXEL_TYPE_555, nullptr, 1, 0), nullptr);
  const std::string good = Save(&original);
  // Overwrites one stored value, low byte first: width at offset 0, height at 4, pixel type at 8.
  auto with = [&](int offset, int32_t value) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[offset + i] = char(uint32_t(value) >> (8 * i));
    return s;
  };
  CBitmap copy;
  EXPECT_EQ(Load(&copy, with(0, 0)), ERR_INVALIDFORMAT);
  EXPECT_EQ(Load(&copy, with(4, 40000)), ERR_INVALIDFORMAT);
  EXPECT_EQ(Load(&copy, with(8, 2)), ERR_INVALIDFORMAT);
  EXPECT_EQ(Load(&copy, with(8, 7)), ERR_INVALIDFORMAT);
  EXPECT_EQ(Load(&copy, good.substr(0, good.size() - 1)), ERR_INVALIDFORMAT);
  // 30000 passes the size limit, but its rows of 8 bytes need 240000 bytes and only 32 follow, so
  // CheckCount refuses it.
  EXPECT_EQ(Load(&copy, with(4, 30000)), ERR_INVALIDFORMAT);
}

}  // namespace
