/*
 * Checks the run-length sprite block from three sides: the bytes Create makes from a bitmap, the
 * stream form that WriteRleBlock and ReadRleBlock exchange, and the pixels that drawing leaves on
 * a canvas. Small one-row bitmaps allow exact byte comparisons, while seeded random sprites are
 * drawn through the block and through a per-pixel reference, and the two canvases must match. The
 * stream tests take the bytes of a good block, patch single header or row bytes, and feed them
 * back to the reader. An in-memory string plays the pack for the mapped form, in which the stream
 * carries a reference to the data. The drawing tests share a fixture, because the blitter table
 * they draw with is global.
 */
#include "sprites/rle_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/mem_allocator.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "gfx/palette.h"
#include "sprites/rle_block_internal.h"
#include "sprites/rle_block_test_support.h"
#include "sprites/zn_image.h"

namespace {

// Must stay equal to the index Row8 writes for 't', or the patterns below would encode as fully
// opaque rows.
constexpr uint32_t kKey8 = 0;

// An 8-bit bitmap of one row given as a pattern of 't' (transparent, index
// 0) and 'o' (opaque, index 7).
std::unique_ptr<CBitmap> Row8(const std::string& pattern) {
  auto b = std::make_unique<CBitmap>();
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so compile
  // only in functions returning void.
  EXPECT_EQ(b->Create(static_cast<int16_t>(pattern.size()), 1, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  for (size_t i = 0; i < pattern.size(); ++i) b->SetPixel(int32_t(i), 0, pattern[i] == 't' ? 0 : 7);
  return b;
}

std::string Repeat(char c, int n) { return std::string(size_t(n), c); }

// The row bytes after a 16-bit one-entry offset table.
std::vector<uint8_t> RowBytes(const CRleBlock& block) {
  const uint8_t* d = block.GetData();
  return std::vector<uint8_t>(d + block.RowOffset(0), d + block.GetDataSize());
}

// Builds the expected encoding of one row: each pair is a skip byte, a copy byte and then that
// many pixels. {3, 2} gives 3 2 7 7 and {1, 0} gives just 1 0. The 7 is the opaque index Row8
// writes, so the two helpers have to change together.
std::vector<uint8_t> Pairs(std::initializer_list<std::pair<int, int>> pairs) {
  std::vector<uint8_t> out;
  for (auto [skip, copy] : pairs) {
    out.push_back(uint8_t(skip));
    out.push_back(uint8_t(copy));
    for (int i = 0; i < copy; ++i) out.push_back(7);
  }
  return out;
}

// Skip and copy are single bytes, so a run above 255 is split: 600 transparent pixels become skips
// of 255, 255 and 90, each with an empty copy, and 300 opaque ones become copies of 255 and 45
// with a zero skip between them. A transparent tail is written out, so the counts of a row add up
// to its width; a row that ends opaque, such as "otto", gets no closing pair.
TEST(RleBlockEncode, RunsFollowTheRunForm) {
  struct Case {
    std::string pattern;
    std::vector<uint8_t> row;
  } cases[] = {
      {Repeat('t', 600), Pairs({{255, 0}, {255, 0}, {90, 0}})},
      {"tttoot", Pairs({{3, 2}, {1, 0}})},
      {Repeat('t', 255) + Repeat('o', 200), Pairs({{255, 200}})},
      {Repeat('t', 256), Pairs({{255, 0}, {1, 0}})},
      {Repeat('o', 300), Pairs({{0, 255}, {0, 45}})},
      {"otto", Pairs({{0, 1}, {2, 1}})},
  };
  for (const Case& c : cases) {
    auto bitmap = Row8(c.pattern);
    CRleBlock block;
    ASSERT_EQ(block.Create(bitmap.get(), kKey8, nullptr, false), nullptr);
    EXPECT_EQ(block.GetWidth(), int32_t(c.pattern.size()));
    EXPECT_EQ(block.GetHeight(), 1);
    EXPECT_EQ(block.GetType(), PIXEL_TYPE_8);
    EXPECT_EQ(block.GetBitsPerPixel(), 8);
    EXPECT_FALSE(block.HasWideOffsets());
    // The offset table comes first in the data, and one row takes one 16-bit entry, so the runs
    // start at byte 2.
    EXPECT_EQ(block.RowOffset(0), 2u);
    EXPECT_EQ(RowBytes(block), c.row) << c.pattern.size();
    EXPECT_EQ(ValidateRleData(block.GetData(), block.GetDataSize(), block.GetWidth(), 1, 1, false),
              nullptr);
  }
}

// The source bitmap has orientation -1, so the encoder has to find its rows through the bitmap's
// own row order. The colour block and the shadow block are cut from the same rectangle and must
// agree with the bitmap about which pixels are the key.
TEST(RleBlockEncode, RectangleShadowAndSixteenBitPixels) {
  std::unique_ptr<CBitmap> b(MakeSprite(20, 10, PIXEL_TYPE_555, 0x1234, 7, -1));
  b->SetPixel(5, 3, 0x1234);
  b->SetPixel(6, 3, 0x7C1F);
  // Right and bottom are inclusive: columns 5 to 8 and rows 3 to 6 make a block of 4 by 4.
  const TRect rect{5, 3, 8, 6};
  CRleBlock block;
  ASSERT_EQ(block.Create(b.get(), 0x1234, &rect, false), nullptr);
  EXPECT_EQ(block.GetWidth(), 4);
  EXPECT_EQ(block.GetHeight(), 4);
  EXPECT_EQ(block.GetKey(), 0x1234);
  const uint8_t* row0 = block.GetData() + block.RowOffset(0);
  EXPECT_EQ(row0[0], 1);  // (5,3) is the key
  // The first pixel follows the skip and copy bytes. The copy count is left unchecked, since the
  // pixels to the right of (6,3) are random and may lengthen the run.
  EXPECT_EQ(RleLoad16(row0 + 2), 0x7C1F);
  CRleBlock shadow;
  ASSERT_EQ(shadow.Create(b.get(), 0x1234, &rect, true), nullptr);
  EXPECT_EQ(shadow.GetType(), RLE_TYPE_MASK);
  EXPECT_EQ(shadow.GetBitsPerPixel(), 1);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(shadow.IsTransparentAt(x, y), b->GetPixel(5 + x, 3 + y) == 0x1234 ? 1 : 0);
  // Rectangles that leave the bitmap are refused.
  const TRect outside{15, 0, 20, 3};
  // The bitmap is 20 wide, so its last column is 19 and an inclusive right edge of 20 is one too
  // far. The block held a valid encoding until here; a refused Create drops that too, so a caller
  // cannot go on drawing the old image.
  EXPECT_EQ(block.Create(b.get(), 0, &outside, false), ERR_BADPARAMS);
  EXPECT_EQ(block.GetData(), nullptr);
}

// A comparison of only the low three bytes would take the first pixel for the key 0, and a step of
// the wrong size would misplace the later ones.
TEST(RleBlockEncode, ThirtyTwoBitSourcesStepFourBytes) {
  CBitmap b;
  ASSERT_EQ(b.Create(3, 1, PIXEL_TYPE_32, nullptr, 1, 0), nullptr);
  b.SetPixel(0, 0, 0xFF000000u);  // differs from the key in the fourth byte only
  b.SetPixel(1, 0, 0x00000000u);
  b.SetPixel(2, 0, 0x01020304u);
  CRleBlock block;
  ASSERT_EQ(block.Create(&b, 0, nullptr, false), nullptr);
  const uint8_t* row = block.GetData() + block.RowOffset(0);
  // Reads as skip 0, copy 1, the pixel 0xFF000000 with its low byte first, then skip 1, copy 1 and
  // 0x01020304. With the 2-byte offset table in front, the data is 14 bytes.
  const uint8_t expect[] = {0, 1, 0, 0, 0, 0xFF, 1, 1, 4, 3, 2, 1};
  ASSERT_EQ(block.GetDataSize(), 2 + sizeof expect);
  EXPECT_EQ(std::memcmp(row, expect, sizeof expect), 0);
}

// 256 rows of 250 opaque 8-bit pixels encode to exactly 65,536 bytes with
// 32-bit offsets; one row with a hole needs one byte more.
TEST(RleBlockEncode, OffsetWidthBoundary) {
  // Each opaque row takes 2 + 250 = 252 bytes, so 256 rows take 64,512. A table of 32-bit offsets
  // adds 1,024 and gives exactly 65,536; the 16-bit table adds 512 and gives the 65,024 expected
  // below.
  CBitmap b;
  ASSERT_EQ(b.Create(250, 256, PIXEL_TYPE_8, nullptr, 1, 0), nullptr);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 250; ++x) b.SetPixel(x, y, 9);
  CRleBlock small;
  ASSERT_EQ(small.Create(&b, 0, nullptr, false), nullptr);
  EXPECT_FALSE(small.HasWideOffsets());
  EXPECT_EQ(small.GetDataSize(), 65536u - 512u);
  EXPECT_EQ(small.RowOffset(0), 512u);
  // The hole splits the row into {0, 100} and {1, 149}: 2 + 100 + 2 + 149 = 253 bytes, one more
  // than before. With 16-bit offsets the data would still be only 65,025 bytes, yet wide ones are
  // expected, so the width is decided by the size the data has with the 32-bit table.
  b.SetPixel(100, 17, 0);
  CRleBlock large;
  ASSERT_EQ(large.Create(&b, 0, nullptr, false), nullptr);
  EXPECT_TRUE(large.HasWideOffsets());
  EXPECT_EQ(large.GetDataSize(), 65537u);
  EXPECT_EQ(large.IsTransparentAt(100, 17), 1);
  EXPECT_EQ(large.IsTransparentAt(101, 17), 0);
}

// Makes the first, second, third and fourth allocation fail in turn. Once n exceeds the number of
// allocations Create makes, it succeeds, and the other branch then checks that the data is
// complete.
TEST(RleBlockEncode, FailedAllocationLeavesAnEmptyBlock) {
  std::unique_ptr<CBitmap> b(MakeSprite(30, 5, PIXEL_TYPE_8, 0, 3));
  for (uint32_t n = 1; n <= 4; ++n) {
    const uint64_t before = CMemAllocator::BlocksInUse();
    CRleBlock block;
    CMemAllocator::FailAllocation(n);
    const char* err = block.Create(b.get(), 0, nullptr, false);
    // Disarms the failure before anything is checked, since an n that Create did not use up would
    // otherwise hit a later allocation.
    CMemAllocator::FailAllocation(0);
    if (err) {
      EXPECT_EQ(err, ERR_ALLOCFAIL);
      EXPECT_EQ(block.GetData(), nullptr);
      // The block is still in scope here, so the count shows that Create itself gave back what it
      // had taken, without waiting for the destructor.
      EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
    } else {
      EXPECT_EQ(ValidateRleData(block.GetData(), block.GetDataSize(), 30, 5, 1, false), nullptr);
    }
  }
}

TEST(RleBlockHitTest, AnswersOnBothSidesOfRuns) {
  auto bitmap = Row8("tttoot");
  CRleBlock block;
  ASSERT_EQ(block.Create(bitmap.get(), kKey8, nullptr, false), nullptr);
  const int expect[] = {1, 1, 1, 0, 0, 1};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(block.IsTransparentAt(x, 0), expect[x]) << x;
  // Points outside the block, and any point of an empty block, answer transparent, so a hit test
  // needs no bounds check of its own.
  EXPECT_EQ(block.IsTransparentAt(-1, 0), 1);
  EXPECT_EQ(block.IsTransparentAt(6, 0), 1);
  EXPECT_EQ(block.IsTransparentAt(0, 1), 1);
  CRleBlock empty;
  EXPECT_EQ(empty.IsTransparentAt(0, 0), 1);
}

// --- Stream form ----------------------------------------------------------

std::string BlockBytes(const CRleBlock& block) {
  CVecFile file;
  EXPECT_EQ(WriteRleBlock(&file, &block, true, nullptr), nullptr);
  return file.bytes;
}

TEST(RleBlockStream, ExactBytesAndRoundTrip) {
  auto bitmap = Row8("tttoot");
  CRleBlock block;
  ASSERT_EQ(block.Create(bitmap.get(), kKey8, nullptr, false), nullptr);
  const std::string bytes = BlockBytes(block);
  // The header is 30 bytes: the magic, width at 4, height at 8, type at 12, data size at 14,
  // palette count at 18 and the wide-offset flag at 22. The 8 data bytes after it are the row
  // offset 2 and the runs {3, 2} 7 7 {1, 0}. The patches in the tests below rely on these
  // positions.
  const uint8_t expect[] = {'R', 'L', 'E', '2', 6, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0,
                            0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0,
                            2,   0,   3,   2,   7, 7, 1, 0};
  ASSERT_EQ(bytes.size(), sizeof expect);
  EXPECT_EQ(std::memcmp(bytes.data(), expect, sizeof expect), 0);

  CVecFile in(bytes);
  const char* err = nullptr;
  std::unique_ptr<CRleBlock> back(ReadRleBlock(&in, &err, true, nullptr));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(err, nullptr);
  // The reader stops exactly behind the block, so whatever follows it in a stream can be read
  // next.
  EXPECT_EQ(in.pos, bytes.size());
  EXPECT_TRUE(back->OwnsData());
  EXPECT_EQ(back->GetBitsPerPixel(), 8);
  EXPECT_EQ(BlockBytes(*back), bytes);
}

TEST(RleBlockStream, PaletteEntriesTravelWithTheBlock) {
  auto bitmap = Row8("oto");
  CRleBlock block;
  ASSERT_EQ(block.Create(bitmap.get(), kKey8, nullptr, false), nullptr);
  std::string bytes = BlockBytes(block);
  // Give the stored block a two-entry palette.
  bytes[18] = 2;
  // Entries of four bytes sit between the header and the data, so they go in at byte 30. The
  // explicit length of 8 is needed because the text holds zero bytes; without it the string would
  // end after the first three.
  bytes.insert(30, std::string("\x01\x02\x03\x00\x10\x20\x30\x00", 8));
  CVecFile in(bytes);
  std::unique_ptr<CRleBlock> back(ReadRleBlock(&in, nullptr, true, nullptr));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetPalette(), nullptr);
  TColor c;
  EXPECT_EQ(back->GetPalette()->GetEntry(1, &c), nullptr);
  EXPECT_EQ(c, (TColor{0x10, 0x20, 0x30, 0}));
  EXPECT_EQ(BlockBytes(*back), bytes);
}

// Stands in for the mapped pack. Blocks read through ResolveInPack point into this string's
// buffer, so it must not grow or shrink while such a block is still used.
std::string g_pack;
int32_t AppendToPack(const void* data, uint32_t size) {
  const int32_t at = int32_t(g_pack.size());
  g_pack.append(static_cast<const char*>(data), size);
  return at;
}
int32_t FailAppend(const void*, uint32_t) { return -1; }
const uint8_t* ResolveInPack(uint32_t reference, uint32_t size) {
  // The sum is made in 64 bits, since a reference near the top of the 32-bit range plus the size
  // would wrap round to a small number and pass the test.
  if (uint64_t{reference} + size > g_pack.size()) return nullptr;
  return reinterpret_cast<const uint8_t*>(g_pack.data()) + reference;
}

TEST(RleBlockStream, MappedFormHoldsAReference) {
  g_pack = "xyz";  // an odd start: the offsets are read unaligned
  auto bitmap = Row8("tttoot");
  CRleBlock block;
  ASSERT_EQ(block.Create(bitmap.get(), kKey8, nullptr, false), nullptr);
  CVecFile out;
  ASSERT_EQ(WriteRleBlock(&out, &block, false, AppendToPack), nullptr);
  // 30 header bytes, the 4-byte marker and a 4-byte reference. The 8 data bytes went to the pack,
  // which now ends at 11.
  ASSERT_EQ(out.bytes.size(), 38u);
  EXPECT_EQ(out.bytes.substr(30, 4), "pamm");
  EXPECT_EQ(RleLoad32(reinterpret_cast<const uint8_t*>(out.bytes.data()) + 34), 3u);
  EXPECT_EQ(g_pack.size(), 3u + block.GetDataSize());

  CVecFile in(out.bytes);
  std::unique_ptr<CRleBlock> back(ReadRleBlock(&in, nullptr, false, ResolveInPack));
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->OwnsData());
  EXPECT_EQ(back->GetData(), reinterpret_cast<const uint8_t*>(g_pack.data()) + 3);
  EXPECT_EQ(back->IsTransparentAt(3, 0), 0);
  back.reset();  // never frees the pack's bytes
  EXPECT_EQ(g_pack.size(), 3u + block.GetDataSize());

  CVecFile out2;
  // The mapped form needs somewhere to put the data: a missing append function and one that
  // answers -1 give the same error.
  EXPECT_EQ(WriteRleBlock(&out2, &block, false, nullptr), ERR_WHATAMESS);
  EXPECT_EQ(WriteRleBlock(&out2, &block, false, FailAppend), ERR_WHATAMESS);
}

TEST(RleBlockStream, MappedFormFailures) {
  g_pack.clear();
  auto bitmap = Row8("oo");
  CRleBlock block;
  ASSERT_EQ(block.Create(bitmap.get(), kKey8, nullptr, false), nullptr);
  CVecFile out;
  ASSERT_EQ(WriteRleBlock(&out, &block, false, AppendToPack), nullptr);
  const char* err = nullptr;
  CVecFile a(out.bytes);
  EXPECT_EQ(ReadRleBlock(&a, &err, false, nullptr), nullptr);
  EXPECT_EQ(err, ERR_WHATAMESS);
  std::string wrongMarker = out.bytes;
  wrongMarker[30] = 'q';
  CVecFile b(wrongMarker);
  // Preset to a non-null value so that the check below proves the reader clears it. A wrong marker
  // gives no block and no error name either, so callers have to test the returned pointer and not
  // the error.
  err = ERR_UNKNOWN;
  EXPECT_EQ(ReadRleBlock(&b, &err, false, ResolveInPack), nullptr);
  EXPECT_EQ(err, nullptr);
  // Ends after two of the four reference bytes.
  CVecFile c(out.bytes.substr(0, 36));
  EXPECT_EQ(ReadRleBlock(&c, &err, false, ResolveInPack), nullptr);
  EXPECT_EQ(err, ERR_EOF);
  // The data of "oo" is 6 bytes: the 2-byte offset, one pair and two pixels. With 5 left in the
  // pack, reference 0 plus size 6 runs past the end and the resolver answers null.
  g_pack.resize(g_pack.size() - 1);  // the reference no longer fits
  CVecFile d(out.bytes);
  EXPECT_EQ(ReadRleBlock(&d, &err, false, ResolveInPack), nullptr);
  EXPECT_EQ(err, ERR_WHATAMESS);
}

TEST(RleBlockStream, BadInputIsRefused) {
  auto bitmap = Row8("tttoot");
  CRleBlock block;
  ASSERT_EQ(block.Create(bitmap.get(), kKey8, nullptr, false), nullptr);
  const std::string good = BlockBytes(block);
  // Overwrites bytes of the good stream in place and keeps its length, so each case differs from a
  // readable block only in the patched field.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::string s = good;
    size_t i = at;
    for (uint8_t v : bytes) s[i++] = char(v);
    return s;
  };
  // Row cases count against a width of 6: a first skip of 5 plus the copy of 2 reaches 7, while a
  // last skip of 0 leaves the row at 5. Offset 1 lies inside the 2-byte table and 10 lies beyond
  // the 8 data bytes. A width of 0x8000 is already refused as too large.
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", ERR_EOF},
      {"short header", good.substr(0, 29), ERR_EOF},
      {"magic", with(3, {'1'}), ERR_INVALIDFORMAT},
      {"width 0", with(4, {0}), ERR_INVALIDFORMAT},
      {"negative height", with(8, {0xFF, 0xFF, 0xFF, 0xFF}), ERR_INVALIDFORMAT},
      {"huge width", with(4, {0, 0x80, 0, 0}), ERR_INVALIDFORMAT},
      {"type 2", with(12, {2}), ERR_INVALIDFORMAT},
      {"palette 257", with(18, {1, 1, 0, 0}), ERR_INVALIDFORMAT},
      {"data size huge", with(14, {0, 0, 0, 0x40}), ERR_INVALIDFORMAT},
      {"data size below table", with(14, {1, 0}), ERR_INVALIDFORMAT},
      {"truncated data", good.substr(0, good.size() - 1), ERR_EOF},
      {"offset inside table", with(30, {1}), ERR_INVALIDFORMAT},
      {"offset past end", with(30, {10}), ERR_INVALIDFORMAT},
      {"row too long", with(32, {5}), ERR_INVALIDFORMAT},
      {"row too short", with(36, {0}), ERR_INVALIDFORMAT},
      {"wide offsets", with(22, {1}), ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    CVecFile in(c.bytes);
    const char* err = nullptr;
    EXPECT_EQ(ReadRleBlock(&in, &err, true, nullptr), nullptr) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
  }
  const char* err = nullptr;
  EXPECT_EQ(ReadRleBlock(nullptr, &err, true, nullptr), nullptr);
  EXPECT_EQ(err, ERR_BADPARAMS);
}

TEST(RleBlockStream, WriteErrorsStopTheWrite) {
  auto bitmap = Row8("tttoot");
  CRleBlock block;
  ASSERT_EQ(block.Create(bitmap.get(), kKey8, nullptr, false), nullptr);
  // The whole write is 38 bytes. The limits fail it at the very start, one byte short of the full
  // header, and one byte short of the full data.
  for (size_t limit : {0u, 29u, 37u}) {
    CVecFile out;
    out.writeLimit = limit;
    EXPECT_EQ(WriteRleBlock(&out, &block, true, nullptr), ERR_WRITEFAIL) << limit;
  }
  CRleBlock empty;
  CVecFile out;
  EXPECT_EQ(WriteRleBlock(&out, &empty, true, nullptr), ERR_LOCKFAIL);
}

// --- Drawing --------------------------------------------------------------

struct DrawCase {
  // A width and height of 32000 exceed every sprite drawn here, so the source window then cuts
  // nothing off on the right or bottom. A negative source start moves the block right or down by
  // that amount.
  int32_t x, y, width, height, sourceX, sourceY;
  int16_t originX, originY;
  // Right and bottom are inclusive, and the origin shifts this rectangle just as it shifts the
  // block.
  TShortRect clip;  // logical
};

// Cases clipping on every side, by the clip rectangle, the bitmap's edges
// and the source window.
const DrawCase kDrawCases[] = {
    {10, 8, 32000, 32000, 0, 0, 0, 0, {0, 0, 199, 99}},      // whole, inside
    {-13, -7, 32000, 32000, 0, 0, 0, 0, {0, 0, 199, 99}},    // left and top edges
    {180, 90, 32000, 32000, 0, 0, 0, 0, {0, 0, 199, 99}},    // right and bottom edges
    {20, 10, 32000, 32000, 0, 0, 3, -2, {25, 12, 50, 30}},   // clip on all four sides
    {20, 10, 17, 9, 5, 4, 0, 0, {0, 0, 199, 99}},            // source window
    {20, 10, 32000, 32000, -5, -3, 0, 0, {0, 0, 199, 99}},   // negative source
    {20, 10, 32000, 32000, 0, 0, -30, 5, {0, 0, 199, 99}},   // origin moves left
    {20, 10, 32000, 32000, 0, 0, 0, 0, {300, 0, 400, 99}},   // clip outside
    {-250, 10, 32000, 32000, 0, 0, 0, 0, {0, 0, 199, 99}},   // long rows cut on the left
};

// Draws `block` with each case into a fresh canvas and compares with the
// reference; `op` is the reference operation.
template <class Op>
void CheckAgainstReference(const CRleBlock& block, CBitmap* sprite, uint32_t key, const void* extra,
                           Op op) {
  for (const DrawCase& c : kDrawCases) {
    // Both canvases use the same seed and so start out identical. Any pixel drawn outside the
    // clip, or a transparent one that is touched, therefore shows up as a difference.
    std::unique_ptr<CBitmap> canvas(MakeCanvas(200, 100, 99));
    std::unique_ptr<CBitmap> expect(MakeCanvas(200, 100, 99));
    {
      CMemoryDC dc(canvas.get());
      dc.OffsetOrigin(c.originX, c.originY);
      dc.SetClipRect(c.clip);
      block.Draw(&dc, c.x, c.y, c.width, c.height, c.sourceX, c.sourceY, extra);
    }
    // Works out the device clip by hand. In the fourth case the origin (3, -2) turns {25, 12, 50,
    // 30} into 28 to 53 by 10 to 28, while the block starts at (23, 8), so its left and top are
    // cut as well.
    const int32_t l = std::max(0, c.clip.left + c.originX), t = std::max(0, c.clip.top + c.originY);
    const int32_t r = std::min(199, c.clip.right + c.originX), b = std::min(99, c.clip.bottom + c.originY);
    ReferenceDraw(sprite, key, expect.get(), c.x, c.y, c.width, c.height, c.sourceX, c.sourceY,
                  c.originX, c.originY, l, t, r, b, op);
    EXPECT_EQ(PixelsOf(canvas.get()), PixelsOf(expect.get())) << c.x << "," << c.y;
  }
}

class RleBlockDraw : public ::testing::Test {
 protected:
  void SetUp() override { InstallRleBlitters(); InstallRleBlendBlitters(); }
  // The blitter table is global and BlendsMatchReference points it at the blending set; without
  // this the tests after it would draw with that set.
  void TearDown() override { g_rleBlitTable = g_rleDefaultBlitTable; }
};

TEST_F(RleBlockDraw, CopyMatchesReference) {
  for (uint32_t seed : {1u, 2u}) {
    // The 300-pixel sprite is wider than one skip or copy byte can count, so split runs get drawn
    // and clipped too.
    std::unique_ptr<CBitmap> sprite(MakeSprite(seed == 1 ? 40 : 300, 30, PIXEL_TYPE_555, 0x03E0, seed));
    CRleBlock block;
    ASSERT_EQ(block.Create(sprite.get(), 0x03E0, nullptr, false), nullptr);
    CheckAgainstReference(block, sprite.get(), 0x03E0, nullptr, [](uint32_t, uint32_t s) { return s; });
  }
}

TEST_F(RleBlockDraw, PaletteMatchesReference) {
  std::unique_ptr<CBitmap> sprite(MakeSprite(300, 25, PIXEL_TYPE_8, 0, 5));
  CRleBlock block;
  ASSERT_EQ(block.Create(sprite.get(), 0, nullptr, false), nullptr);
  uint16_t colours[256];
  // The multiplier is odd, so the 256 colours are all different and a wrongly looked-up index
  // cannot pass unnoticed.
  for (int i = 0; i < 256; ++i) colours[i] = uint16_t((i * 977) & 0x7FFF);
  CheckAgainstReference(block, sprite.get(), 0, colours,
                        [&](uint32_t, uint32_t s) { return uint32_t(colours[s]); });
}

TEST_F(RleBlockDraw, BlockPaletteIsPaddedTo256) {
  // A read block with a 2-entry palette draws indices beyond it as 0.
  auto bitmap = Row8("oto");
  bitmap->SetPixel(0, 0, 1);
  bitmap->SetPixel(2, 0, 200);
  CRleBlock block;
  ASSERT_EQ(block.Create(bitmap.get(), 0, nullptr, false), nullptr);
  std::string bytes = BlockBytes(block);
  bytes[18] = 2;
  bytes.insert(30, std::string("\x00\x00\x00\x00\xF8\xF8\xF8\x00", 8));
  CVecFile in(bytes);
  std::unique_ptr<CRleBlock> back(ReadRleBlock(&in, nullptr, true, nullptr));
  ASSERT_NE(back, nullptr);
  std::unique_ptr<CBitmap> canvas(MakeCanvas(4, 1, 3));
  const int32_t untouched = canvas->GetPixel(1, 0);
  // Index 1 finds the second entry, whose F8 components give 31 per channel and so 0x7FFF. Index
  // 200 lies beyond the two stored entries and must draw 0, and the key pixel between them leaves
  // the canvas alone.
  back->DrawToBitmap(canvas.get(), 0, 0, 32000, 32000, 0, 0, nullptr);
  EXPECT_EQ(canvas->GetPixel(0, 0), 0x7FFF);
  EXPECT_EQ(canvas->GetPixel(1, 0), untouched);
  EXPECT_EQ(canvas->GetPixel(2, 0), 0);
}

TEST_F(RleBlockDraw, ShadowMatchesReference) {
  std::unique_ptr<CBitmap> sprite(MakeSprite(280, 30, PIXEL_TYPE_555, 0x1111, 9));
  CRleBlock block;
  ASSERT_EQ(block.Create(sprite.get(), 0x1111, nullptr, true), nullptr);
  // A shadow halves each 5-bit channel of the destination. The mask removes the bit that the shift
  // carries into the channel below: green 1 is 0x0020, shifts to 0x0010, which would be blue 16,
  // and is masked to 0. White 0x7FFF becomes 0x3DEF.
  CheckAgainstReference(block, sprite.get(), 0x1111, nullptr,
                        [](uint32_t d, uint32_t) { return (d >> 1) & 0x3DEF; });
}

TEST_F(RleBlockDraw, BlendsMatchReference) {
  const uint8_t* table = GetLighteningTable(60);
  ASSERT_NE(table, nullptr);
  // Has to come before the draws: from here on the extra argument is read as blend data. A 16-bit
  // block takes the table itself.
  g_rleBlitTable = g_rleBlendBlitTable;
  std::unique_ptr<CBitmap> sprite16(MakeSprite(290, 30, PIXEL_TYPE_555, 0x2222, 11));
  CRleBlock block16;
  ASSERT_EQ(block16.Create(sprite16.get(), 0x2222, nullptr, false), nullptr);
  CheckAgainstReference(block16, sprite16.get(), 0x2222, table,
                        [&](uint32_t d, uint32_t s) { return uint32_t(RefBlend(table, s, d)); });

  std::unique_ptr<CBitmap> sprite8(MakeSprite(290, 30, PIXEL_TYPE_8, 0, 12));
  CRleBlock block8;
  ASSERT_EQ(block8.Create(sprite8.get(), 0, nullptr, false), nullptr);
  uint16_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = uint16_t((i * 313 + 5) & 0x7FFF);
  const uint8_t* dark = GetDarkeningTable(35);
  // An 8-bit block needs both the table and the colours, since its index must become a 555 colour
  // before it can be blended.
  RleBlendExtra extra{dark, colours};
  CheckAgainstReference(block8, sprite8.get(), 0, &extra,
                        [&](uint32_t d, uint32_t s) { return uint32_t(RefBlend(dark, colours[s], d)); });
}

TEST_F(RleBlockDraw, NegativeSourceAndClipEdgeExamples) {
  std::unique_ptr<CBitmap> sprite(MakeSprite(20, 4, PIXEL_TYPE_555, 0x7FFF, 21));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 20; ++x) sprite->SetPixel(x, y, uint32_t(x + 1));
  CRleBlock block;
  ASSERT_EQ(block.Create(sprite.get(), 0x7FFF, nullptr, false), nullptr);
  std::unique_ptr<CBitmap> canvas(MakeCanvas(64, 8, 0));
  {
    CMemoryDC dc(canvas.get());
    dc.FillRect(TShortRect{0, 0, 63, 7}, 0);
    block.Draw(&dc, 10, 0, 32000, 32000, -5, 0, nullptr);
  }
  EXPECT_EQ(canvas->GetPixel(14, 0), 0);
  EXPECT_EQ(canvas->GetPixel(15, 0), 1);  // first column 5 pixels right of x
  // Column 19, with value 20, lands at 10 + 5 + 19 = 34.
  EXPECT_EQ(canvas->GetPixel(34, 0), 20);
  {
    CMemoryDC dc(canvas.get());
    dc.FillRect(TShortRect{0, 0, 63, 7}, 0);
    dc.SetClipRect(TShortRect{30, 0, 63, 7});
    block.Draw(&dc, 25, 0, 32000, 32000, 0, 0, nullptr);
  }
  EXPECT_EQ(canvas->GetPixel(29, 0), 0);
  // Drawn at 25 and clipped from 30, the block loses columns 0 to 4, and column 5 with value 6
  // comes first.
  EXPECT_EQ(canvas->GetPixel(30, 0), 6);  // the block's sixth column on the clip's edge
}

// Drawing has no result to report an unsupported pairing with. A 565 destination or a 24-bit block
// must simply leave the canvas as it was.
TEST_F(RleBlockDraw, UndrawnTypesAndDestinations) {
  std::unique_ptr<CBitmap> sprite(MakeSprite(20, 4, PIXEL_TYPE_555, 0, 2));
  CRleBlock block;
  ASSERT_EQ(block.Create(sprite.get(), 0, nullptr, false), nullptr);
  std::unique_ptr<CBitmap> canvas565(MakeCanvas(30, 10, 4, PIXEL_TYPE_565));
  const auto before = PixelsOf(canvas565.get());
  block.DrawToBitmap(canvas565.get(), 0, 0, 32000, 32000, 0, 0, nullptr);
  EXPECT_EQ(PixelsOf(canvas565.get()), before);

  std::unique_ptr<CBitmap> sprite24(MakeSprite(20, 4, PIXEL_TYPE_24, 0, 2));
  CRleBlock block24;
  ASSERT_EQ(block24.Create(sprite24.get(), 0, nullptr, false), nullptr);
  EXPECT_EQ(block24.GetType(), PIXEL_TYPE_24);
  std::unique_ptr<CBitmap> canvas(MakeCanvas(30, 10, 4));
  const auto before555 = PixelsOf(canvas.get());
  block24.DrawToBitmap(canvas.get(), 0, 0, 32000, 32000, 0, 0, nullptr);
  EXPECT_EQ(PixelsOf(canvas.get()), before555);
}

TEST_F(RleBlockDraw, DrawToBitmapStaysInsideTheBitmap) {
  std::unique_ptr<CBitmap> sprite(MakeSprite(40, 30, PIXEL_TYPE_555, 0, 8));
  CRleBlock block;
  ASSERT_EQ(block.Create(sprite.get(), 0, nullptr, false), nullptr);
  std::unique_ptr<CBitmap> canvas(MakeCanvas(50, 40, 1));
  std::unique_ptr<CBitmap> expect(MakeCanvas(50, 40, 1));
  // Columns 0 to 19 land at 30 to 49 and rows 10 to 29 land at 0 to 19; the rest falls off the
  // right and top edges. No clip is given, so the bitmap's own bounds have to cut it.
  block.DrawToBitmap(canvas.get(), 30, -10, 32000, 32000, 0, 0, nullptr);
  ReferenceDraw(sprite.get(), 0, expect.get(), 30, -10, 32000, 32000, 0, 0, 0, 0, 0, 0, 49, 39,
                [](uint32_t, uint32_t s) { return s; });
  EXPECT_EQ(PixelsOf(canvas.get()), PixelsOf(expect.get()));
}

}  // namespace
