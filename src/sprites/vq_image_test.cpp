/*
 * Tests the terrain image reader, writer and average colour on files held in memory. The rejection
 * test builds a valid header, spoils one field at a time and passes it to the reader. The other
 * two write an image, delete the file object to obtain its bytes, and check what the reader makes
 * of them.
 */
#include "sprites/vq_image.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/byte_order.h"
#include "foundation/object.h"
#include "sprites/color_routines.h"
#include "storage/hpfs_test_file.h"

namespace {

// Fields left out stay zero, and values after the eleventh are ignored.
std::string Header(const std::vector<int32_t>& fields) {
  std::string s(44, '\0');
  for (size_t i = 0; i < fields.size() && i < 11; ++i)
    PutLE32(reinterpret_cast<uint8_t*>(&s[4 * i]), static_cast<uint32_t>(fields[i]));
  return s;
}

// magic, width, entries, bytes per index, reserved, block w, block h, image
// w, image h, blocks across, blocks down.
std::vector<int32_t> Good() { return {int32_t(kVQMagic), 0, 2, 1, 0, 4, 1, 8, 2, 2, 2}; }

// Each codebook entry takes 8 bytes, four pixels of two bytes; the zero index bytes all select
// entry 0.
std::string Body(int32_t entries, int32_t indexBytes) {
  return std::string(size_t(entries) * 8, '\x01') + std::string(size_t(indexBytes), '\0');
}

const char* Read(const std::string& bytes, VQImage** out) {
  CTestMemFile file(bytes);
  return ReadVQImage(&file, out);
}

void Free(VQImage* image) {
  FreeVQImage(image);
  delete image;
}

TEST(VQImage, RejectsWhatTheRendererCannotDraw) {
  struct Case {
    const char* name;
    int field;
    int32_t value;
  } cases[] = {
      {"magic", 0, 0x12345678}, {"index width 2", 1, 2},   {"no entries", 2, 0},
      {"257 entries", 2, 257},  {"bytes per index", 3, 2}, {"block width", 5, 8},
      {"block height", 6, 2},   {"zero width", 7, 0},       {"blocks too few", 7, 9},
      {"rows too few", 8, 3},   {"negative blocks", 9, -1}, {"huge blocks", 10, 0x40000000},
  };
  // Every case changes one field and keeps the same 20-byte body. "huge blocks" passes the
  // coverage checks and fails only on size, since 1 * 2 * 0x40000000 index bytes are far more than
  // the file has.
  for (const Case& c : cases) {
    std::vector<int32_t> h = Good();
    h[c.field] = c.value;
    // A non-null start value shows that the reader itself clears the pointer.
    VQImage* image = reinterpret_cast<VQImage*>(1);
    EXPECT_EQ(Read(Header(h) + Body(2, 4), &image), ERR_INVALIDFORMAT) << c.name;
    EXPECT_EQ(image, nullptr) << c.name;
  }
  // Data the file does not hold is refused before anything is allocated.
  VQImage* image = nullptr;
  // One byte short: two entries and four indices need 16 + 4 bytes, and 19 follow the header.
  EXPECT_EQ(Read(Header(Good()) + Body(2, 3), &image), ERR_INVALIDFORMAT);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(Read(Header(Good()).substr(0, 30), &image), ERR_EOF);
}

TEST(VQImage, WritesAndReadsBackWithClampedIndices) {
  const uint16_t codebook[8] = {1, 2, 3, 4, 0x7C00, 0x03E0, 0x001F, 0x7FFF};
  const uint8_t indices16[] = {1, 0, 0, 0, 9, 0, 0, 0};  // 2 across x 2 down, 16-bit
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  ASSERT_EQ(WriteVQImage(file, 6, 2, codebook, 2, indices16, 1), nullptr);
  delete file;
  // Header, two entries of 8 bytes, and 2 x 2 indices of two bytes.
  EXPECT_EQ(bytes.size(), 44u + 16 + 8);
  VQImage* image = nullptr;
  ASSERT_EQ(Read(bytes, &image), nullptr);
  EXPECT_EQ(image->width, 6);
  EXPECT_EQ(image->blocksAcross, 2);
  EXPECT_EQ(image->PixelAt(0, 0), 0x7C00);
  EXPECT_EQ(image->PixelAt(3, 0), 0x7FFF);
  // x = 5 falls in block 5 >> 2 = 1, which uses entry 0, at pixel 5 & 3 = 1.
  EXPECT_EQ(image->PixelAt(5, 0), 2);
  // Index 9 is past the codebook: the last entry stands in.
  EXPECT_EQ(image->PixelAt(1, 1), 0x03E0);
  // The index data is followed by 16 zero bytes.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(image->Indices()[8 + i], 0);
  Free(image);
}

TEST(VQImage, AverageWeightsEntriesByUse) {
  const uint16_t codebook[8] = {0x7C00, 0x7C00, 0x7C00, 0x7C00, 0x001F, 0x001F, 0x001F, 0x001F};
  const uint8_t indices[] = {0, 0, 0, 1};
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  ASSERT_EQ(WriteVQImage(file, 8, 2, codebook, 2, indices, 0), nullptr);
  delete file;
  VQImage* image = nullptr;
  ASSERT_EQ(Read(bytes, &image), nullptr);
  // Three red blocks give 3 * 4 * 31 = 372, and 372 / 16 = 23; one blue block gives 124 / 16 = 7.
  // Packed, 23 << 10 | 7 is 0x5C07.
  EXPECT_EQ(VQAverageColor(*image), 0x5C07);
  Free(image);
}

}  // namespace
