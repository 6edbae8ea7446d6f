/*
 * Tests the compressed file classes by writing through them into a byte vector in memory, then
 * reopening that vector and comparing both the stored bytes and the decoded contents. The helpers
 * build repeatable data, write it in chunks and pick the reader from the first four stored bytes.
 * The layout the checks rely on is a 14-byte header followed by a table of 32-bit block offsets
 * and then the blocks. Later tests damage headers and blocks, make writes or allocations fail, and
 * open files through the FileOpen hook, which has to be installed after the file service is
 * mounted and removed again afterwards.
 */
#include "storage/compressed_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "storage/lzis_file.h"
#include "storage/lzss_file.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A growable file in memory, like an operating-system file: short reads
// without a count-out give "EOF", writes past the end extend it with zeros.
// Writes can be made to fail from the n-th one on.
class CMemFile : public CFile {
 public:
  explicit CMemFile(Bytes* bytes) : m_bytes(bytes) { m_open = 1; }
  // A short read has two outcomes. With a count-out it copies what is left and succeeds, while
  // without one it returns ERR_EOF, copies nothing and leaves the position where it was.
  const char* Read(void* buffer, uint32_t count, uint32_t* countOut) override {
    // Seek may leave the position past the end, so the comparison comes first; a bare subtraction
    // would wrap to a huge count.
    uint32_t available = m_position < m_bytes->size() ? uint32_t(m_bytes->size() - m_position) : 0;
    uint32_t n = count < available ? count : available;
    if (countOut) *countOut = n;
    if (n < count && !countOut) return ERR_EOF;
    std::copy_n(m_bytes->begin() + m_position, n, static_cast<uint8_t*>(buffer));
    m_position += n;
    return nullptr;
  }
  const char* Write(const void* buffer, uint32_t count, uint32_t* countOut) override {
    if (countOut) *countOut = 0;
    // Writes are counted only while failing is switched on. FailWritesFrom(1) makes the very next
    // write and all later ones fail, and 0 switches failing off. A refused write changes neither
    // the bytes nor the position.
    if (m_failWritesFrom && ++m_writes >= m_failWritesFrom) return ERR_WRITEFAIL;
    if (m_position + count > m_bytes->size()) m_bytes->resize(m_position + count, 0);
    std::copy_n(static_cast<const uint8_t*>(buffer), count, m_bytes->begin() + m_position);
    m_position += count;
    m_written += count;
    if (countOut) *countOut = count;
    return nullptr;
  }
  const char* Seek(int32_t offset, uint16_t mode) override {
    // The sum is done in 64 bits so that a negative offset shows up as a negative result and is
    // refused. A target past the end is accepted, and the vector grows only at the next Write or
    // Truncate.
    int64_t base = mode == FILE_SEEK_CUR ? m_position : mode == FILE_SEEK_END ? m_bytes->size() : 0;
    if (base + offset < 0) return ERR_SEEKFAIL;
    m_position = uint32_t(base + offset);
    return nullptr;
  }
  uint32_t GetSize() override { return uint32_t(m_bytes->size()); }
  uint32_t Tell() override { return m_position; }
  const char* Truncate() override {
    m_bytes->resize(m_position);
    return nullptr;
  }
  void FailWritesFrom(uint32_t n) {
    m_failWritesFrom = n;
    m_writes = 0;
  }
  // Bytes written so far.
  uint64_t Written() const { return m_written; }

 private:
  Bytes* m_bytes;
  uint32_t m_position = 0;
  uint32_t m_failWritesFrom = 0;
  uint32_t m_writes = 0;
  // Counts rewritten bytes again, so it exceeds the file's size as soon as some byte is stored
  // twice.
  uint64_t m_written = 0;
};

// The fixed seed makes each run see the same bytes. A small alphabet makes the data compressible:
// with 4, values are 0 to 3 and carry only two bits each, while the default of 256 gives noise.
Bytes CompressedFileRandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

uint32_t CompressedFileLE32(const Bytes& b, size_t at) {
  // The top byte is cast before the shift because a uint8_t promotes to signed int, and a value of
  // 0x80 or more would otherwise be shifted into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

Bytes ReadAll(CFile* file) {
  Bytes out(file->GetSize());
  EXPECT_EQ(file->Seek(0, FILE_SEEK_SET), nullptr);
  // With no count-out, a short read comes back as ERR_EOF, so a file that holds less than
  // GetSize() claims fails here.
  EXPECT_EQ(file->Read(out.data(), uint32_t(out.size()), nullptr), nullptr);
  return out;
}

// Writes `data` in chunks of `chunk` bytes through a new compressed file.
Bytes WriteCompressed(bool lzis, uint8_t param, uint32_t blockSize, const Bytes& data,
                      uint32_t chunk) {
  Bytes stored;
  CCompressedFile* file;
  if (lzis) {
    file = new CLzisFile(new CMemFile(&stored), blockSize, param, true);
  } else {
    file = new CLzssFile(new CMemFile(&stored), blockSize, param, true);
  }
  EXPECT_TRUE(file->IsOpen());
  // Chunks need not line up with blocks: with 7000-byte chunks and 16384-byte blocks, the third
  // write covers 14000 to 20999 and crosses into block 1. Empty data skips the loop, leaving Flush
  // alone to produce the file.
  for (size_t at = 0; at < data.size(); at += chunk) {
    uint32_t n = uint32_t(std::min<size_t>(chunk, data.size() - at));
    uint32_t done = 0;
    EXPECT_EQ(file->Write(data.data() + at, n, &done), nullptr);
    EXPECT_EQ(done, n);
  }
  // Flushing before the delete lets the test see an error that a destructor could not return.
  EXPECT_EQ(file->Flush(), nullptr);
  delete file;
  return stored;
}

CCompressedFile* OpenCompressed(Bytes* stored) {
  // The size test comes first so that a very short vector is not read past its end. Everything
  // that does not start with LZSS goes to the LZIS reader.
  if (stored->size() >= 4 && std::equal(stored->begin(), stored->begin() + 4, "LZSS")) {
    return new CLzssFile(new CMemFile(stored), true);
  }
  return new CLzisFile(new CMemFile(stored), true);
}

// Puts noise over the third quarter of data that otherwise compresses well, so one file exercises
// both kinds of content. For n = 100000 the noise covers bytes 50000 to 74999.
Bytes Mixed(size_t n) {
  Bytes b = CompressedFileRandomBytes(n, 21, 4);
  Bytes noise = CompressedFileRandomBytes(n / 4, 22);
  std::copy(noise.begin(), noise.end(), b.begin() + n / 2);
  return b;
}

TEST(CompressedFile, EveryCodecAndLevelRoundTrips) {
  Bytes data = Mixed(100000);
  struct Variant {
    bool lzis;
    uint8_t param;
  };
  std::vector<Variant> variants = {{true, 1}, {true, 2}, {true, 3}};
  for (uint8_t w = 0xA; w <= 0xC; w++) {
    // The LZSS parameter packs two numbers into one byte, w in the high four bits and n in the low
    // four, giving 0xA1 to 0xC5 here.
    for (uint8_t n = 1; n <= 5; n++) variants.push_back({false, uint8_t(w << 4 | n)});
  }
  for (const Variant& v : variants) {
    Bytes stored = WriteCompressed(v.lzis, v.param, 16384, data, 7000);
    ASSERT_LT(stored.size(), data.size()) << int(v.param);
    // The header holds the uncompressed size at byte 4, the block size at 8 and the codec
    // parameter at 12; the offset table starts at 14. 100000 bytes in blocks of 16384 need 7
    // blocks, so the first block starts at 14 + 28 = 42.
    EXPECT_EQ(CompressedFileLE32(stored, 4), data.size());
    EXPECT_EQ(CompressedFileLE32(stored, 8), 16384u);
    EXPECT_EQ(stored[12], v.param);
    EXPECT_EQ(CompressedFileLE32(stored, 14), 14u + 4 * 7);  // 7 blocks; data right behind the table
    CCompressedFile* file = OpenCompressed(&stored);
    ASSERT_TRUE(file->IsOpen()) << file->GetOpenError();
    EXPECT_EQ(file->GetBlockCount(), 7u);
    EXPECT_EQ(ReadAll(file), data) << int(v.param);
    delete file;
  }
}

// A file written in one pass (its size set by the first write) puts its
// blocks right behind the final table at once: every stored byte is written
// once, nothing is moved when it is flushed, and it reads back exactly.
TEST(CompressedFile, OnePassWritesEachStoredByteOnce) {
  const Bytes data = Mixed(300000);
  for (bool lzis : {true, false}) {
    Bytes stored;
    auto* mem = new CMemFile(&stored);
    CCompressedFile* file = lzis ? static_cast<CCompressedFile*>(new CLzisFile(mem, 16384, 2, true))
                                 : new CLzssFile(mem, 16384, 0xB3, true);
    uint32_t done = 0;
    ASSERT_EQ(file->Write(data.data(), uint32_t(data.size()), &done), nullptr);
    ASSERT_EQ(file->Flush(), nullptr);
    EXPECT_EQ(mem->Written(), stored.size()) << lzis;
    delete file;
    // Rounds up to whole blocks: 316383 / 16384 gives 19, the last block holding the remaining
    // 5088 bytes. The first offset is then 14 + 76 = 90.
    const uint32_t blocks = (300000 + 16383) / 16384;
    EXPECT_EQ(CompressedFileLE32(stored, 14), 14u + 4 * blocks);
    std::unique_ptr<CCompressedFile> back(OpenCompressed(&stored));
    ASSERT_TRUE(back->IsOpen());
    EXPECT_EQ(ReadAll(back.get()), data);
  }
}

TEST(CompressedFile, ExactBytesOfSmallFiles) {
  Bytes empty = WriteCompressed(true, 2, 131072, {}, 1);
  // Even with no blocks the table keeps one entry, which points just behind itself: 14 + 4 = 18.
  // The block size 131072 is 0x20000, stored low byte first as 0, 0, 2, 0.
  EXPECT_EQ(empty, (Bytes{'L', 'Z', 'I', 'S', 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 18, 0, 0, 0}));
  // Five bytes do not compress: the block is stored raw behind the table.
  Bytes hello = WriteCompressed(false, 0xC4, 4096, {'h', 'e', 'l', 'l', 'o'}, 5);
  EXPECT_EQ(hello, (Bytes{'L', 'Z', 'S', 'S', 5, 0, 0, 0, 0, 0x10, 0, 0, 0xC4, 0, 18, 0, 0, 0, 'h',
                          'e', 'l', 'l', 'o'}));
}

TEST(CompressedFile, EmptyFileReadsNothing) {
  Bytes stored = WriteCompressed(true, 2, 131072, {}, 1);
  CCompressedFile* file = OpenCompressed(&stored);
  ASSERT_TRUE(file->IsOpen());
  uint8_t byte;
  // Starts at a value the read must overwrite, so the 0 checked below cannot be a leftover.
  uint32_t done = 99;
  EXPECT_EQ(file->Read(&byte, 1, &done), nullptr);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(file->Read(&byte, 1, nullptr), ERR_EOF);
  delete file;
}

TEST(CompressedFile, IncompressibleBlocksAreStoredRaw) {
  Bytes data = CompressedFileRandomBytes(10000, 3);
  Bytes stored = WriteCompressed(true, 3, 4096, data, 10000);
  ASSERT_EQ(stored.size(), 14u + 4 * 3 + data.size());
  // The difference between two neighbouring table entries is the stored length of a block; a raw
  // block takes exactly the block size. Three blocks put the data at 14 + 12 = 26, and raw blocks
  // lie back to back, so the payload equals the input.
  EXPECT_EQ(CompressedFileLE32(stored, 18) - CompressedFileLE32(stored, 14), 4096u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), stored.begin() + 26));
}

TEST(CompressedFile, ReadsPastTheEnd) {
  Bytes data = Mixed(5000);
  Bytes stored = WriteCompressed(true, 1, 1024, data, 5000);
  CCompressedFile* file = OpenCompressed(&stored);
  uint8_t buf[100];
  uint32_t done = 0;
  ASSERT_EQ(file->Seek(4990, FILE_SEEK_SET), nullptr);
  // The failed read must not move the position, since the next read expects the same last 10 bytes
  // from 4990.
  EXPECT_EQ(file->Read(buf, 100, nullptr), ERR_EOF);
  EXPECT_EQ(file->Read(buf, 100, &done), nullptr);
  EXPECT_EQ(done, 10u);
  EXPECT_TRUE(std::equal(buf, buf + 10, data.begin() + 4990));
  // Ten bytes beyond the end even a read with a count-out fails, unlike a read exactly at the end,
  // which succeeds with 0 bytes.
  ASSERT_EQ(file->Seek(10, FILE_SEEK_END), nullptr);
  EXPECT_EQ(file->Read(buf, 1, &done), ERR_EOF);
  EXPECT_EQ(done, 0u);
  delete file;
}

TEST(CompressedFile, WritingPastTheEndFillsTheGapWithZeros) {
  Bytes stored;
  {
    CLzisFile file(new CMemFile(&stored), 1000, 2, true);
    ASSERT_EQ(file.Write("abc", 3, nullptr), nullptr);
    // With blocks of 1000, "abc" is in block 0 and "xyz" in block 4. Blocks 1 to 3 are never
    // written by the caller and still have to read back as zeros.
    ASSERT_EQ(file.Seek(4500, FILE_SEEK_SET), nullptr);
    ASSERT_EQ(file.Write("xyz", 3, nullptr), nullptr);
    ASSERT_EQ(file.Flush(), nullptr);
  }
  CCompressedFile* file = OpenCompressed(&stored);
  Bytes expected(4503, 0);
  std::copy_n("abc", 3, expected.begin());
  std::copy_n("xyz", 3, expected.begin() + 4500);
  EXPECT_EQ(ReadAll(file), expected);
  delete file;
}

TEST(CompressedFile, RewritingABlockMovesTheLaterBlocks) {
  Bytes data = CompressedFileRandomBytes(3000, 4);  // three raw blocks
  Bytes stored = WriteCompressed(false, 0xC4, 1000, data, 3000);
  ASSERT_EQ(stored.size(), 26u + 3000);
  {
    CCompressedFile* file = OpenCompressed(&stored);
    Bytes zeros(1000, 0);
    ASSERT_EQ(file->Write(zeros.data(), 1000, nullptr), nullptr);  // block 0 now compresses
    ASSERT_EQ(file->Flush(), nullptr);
    delete file;
  }
  std::fill(data.begin(), data.begin() + 1000, 0);
  EXPECT_LT(stored.size(), 26u + 2000 + 200);  // shrank and was truncated
  // Entry 1 of the table is where block 1 now starts. The two raw blocks behind it must end
  // exactly at the end of the file, which shows they moved down with no gap and no leftover tail.
  EXPECT_EQ(CompressedFileLE32(stored, 18) + 2000, stored.size());
  CCompressedFile* file = OpenCompressed(&stored);
  EXPECT_EQ(ReadAll(file), data);
  // And back: block 0 grows again, pushing the others up.
  Bytes noise = CompressedFileRandomBytes(1000, 5);
  ASSERT_EQ(file->Seek(0, FILE_SEEK_SET), nullptr);
  ASSERT_EQ(file->Write(noise.data(), 1000, nullptr), nullptr);
  ASSERT_EQ(file->Flush(), nullptr);
  delete file;
  std::copy(noise.begin(), noise.end(), data.begin());
  EXPECT_EQ(stored.size(), 26u + 3000);
  file = OpenCompressed(&stored);
  EXPECT_EQ(ReadAll(file), data);
  delete file;
}

TEST(CompressedFile, ShrinkingAndGrowingAgain) {
  Bytes data = Mixed(5000);
  Bytes stored = WriteCompressed(true, 2, 1024, data, 5000);
  {
    CCompressedFile* file = OpenCompressed(&stored);
    // 1500 lies inside block 1, which covers 1024 to 2047, and the later write at 2000 falls in
    // the same block. Bytes 1500 to 1999 must therefore come back as zeros and not as the data cut
    // off before.
    ASSERT_EQ(file->Seek(1500, FILE_SEEK_SET), nullptr);
    ASSERT_EQ(file->Truncate(), nullptr);
    EXPECT_EQ(file->GetSize(), 1500u);
    ASSERT_EQ(file->Seek(2000, FILE_SEEK_SET), nullptr);
    ASSERT_EQ(file->Write("!", 1, nullptr), nullptr);
    ASSERT_EQ(file->Flush(), nullptr);
    delete file;
  }
  Bytes expected(data.begin(), data.begin() + 1500);
  expected.resize(2000, 0);
  expected.push_back('!');
  CCompressedFile* file = OpenCompressed(&stored);
  EXPECT_EQ(file->GetBlockCount(), 2u);
  EXPECT_EQ(ReadAll(file), expected);
  delete file;
}

TEST(CompressedFile, FlushReportsWriteErrorsAndRetries) {
  Bytes data = Mixed(5000), stored;
  CMemFile* mem = new CMemFile(&stored);
  CLzisFile* file = new CLzisFile(mem, 1024, 2, true);
  ASSERT_EQ(file->Write(data.data(), uint32_t(data.size()), nullptr), nullptr);
  // The failed Flush must keep its unsaved changes, because the second one has to complete the
  // file without the data being written again.
  mem->FailWritesFrom(1);
  EXPECT_EQ(file->Flush(), ERR_WRITEFAIL);
  mem->FailWritesFrom(0);
  EXPECT_EQ(file->Flush(), nullptr);
  delete file;
  CCompressedFile* back = OpenCompressed(&stored);
  ASSERT_TRUE(back->IsOpen());
  EXPECT_EQ(ReadAll(back), data);
  delete back;
}

TEST(CompressedFile, WriteErrorsOfBlockWriteBackReachTheWriter) {
  Bytes data = Mixed(5000), stored;
  CMemFile* mem = new CMemFile(&stored);
  CLzssFile file(mem, 1024, 0xB3, true);
  mem->FailWritesFrom(1);
  // The first block goes out when the second is needed.
  EXPECT_EQ(file.Write(data.data(), 2000, nullptr), ERR_WRITEFAIL);
  mem->FailWritesFrom(0);
}

TEST(CompressedFile, DamagedHeadersAreRefusedAtOpen) {
  // With 5 blocks the table fills bytes 14 to 33 and the first block starts at 34. The cases below
  // are built on these numbers: 20 and 30 are too low for their entries, and 34 + 1025 makes block
  // 0 one byte longer than its 1024-byte limit. A size of 0xFFFFFFFF would need 4194304 entries, a
  // table of 16 MiB.
  Bytes good = WriteCompressed(true, 2, 1024, Mixed(5000), 5000);  // 5 blocks
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    const char* error;
  } cases[] = {
      {"wrong magic", 0, 0x5A5A5A5A, ERR_INVALIDFORMAT},
      {"block size 0", 8, 0, ERR_INVALIDFORMAT},
      {"absurd block size", 8, 0x40000000, ERR_INVALIDFORMAT},
      {"table larger than the file", 4, 0xFFFFFFFF, ERR_INVALIDFORMAT},
      {"first block inside the table", 14, 20, ERR_INVALIDFORMAT},
      {"offsets out of order", 18, 30, ERR_INVALIDFORMAT},
      {"offset past the end of the file", 26, 0x7FFFFFFF, ERR_INVALIDFORMAT},
      {"stored block longer than B", 18, 34 + 1025, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    for (int i = 0; i < 4; i++) bad[c.at + i] = uint8_t(c.value >> (8 * i));
    CLzisFile file(new CMemFile(&bad), true);
    EXPECT_FALSE(file.IsOpen()) << c.what;
    EXPECT_EQ(file.GetOpenError(), c.error) << c.what;
  }
  // The cuts fall inside the magic, one byte short of a full header, and inside the offset table.
  // Only the presence of an error is checked, not which one.
  for (size_t cut : {size_t{3}, size_t{13}, size_t{20}}) {
    Bytes bad(good.begin(), good.begin() + cut);
    CLzisFile file(new CMemFile(&bad), true);
    EXPECT_FALSE(file.IsOpen()) << cut;
    EXPECT_NE(file.GetOpenError(), nullptr) << cut;
  }
  Bytes lzss = WriteCompressed(false, 0xC4, 1024, Mixed(3000), 3000);
  lzss[12] = 0xD1;
  CLzssFile file(new CMemFile(&lzss), true);
  EXPECT_EQ(file.GetOpenError(), ERR_NOSUCHBITLENGTHS);
}

TEST(CompressedFile, CorruptedBlocksGiveInvalidFormat) {
  for (bool lzis : {false, true}) {
    Bytes data = Mixed(4096);
    Bytes stored = WriteCompressed(lzis, lzis ? 2 : 0xC4, 4096, data, 4096);
    // Makes sure the block was stored compressed. A raw block overwritten with 0xFF would simply
    // read back as 0xFF bytes with no error.
    ASSERT_LT(stored.size(), 18u + 4096);
    // Header and table end at byte 18 for a single block and stay intact, so opening succeeds and
    // the damage surfaces only when the block is decoded.
    std::fill(stored.begin() + 18, stored.end(), 0xFF);
    CCompressedFile* file = OpenCompressed(&stored);
    ASSERT_TRUE(file->IsOpen());
    uint8_t buf[16];
    EXPECT_EQ(file->Read(buf, 16, nullptr), ERR_INVALIDFORMAT) << lzis;
    delete file;
  }
}

// Compares pointers and not text: an error matches only if it is the very constant that is listed.
bool IsOneOf(const char* err, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (err == name) return true;
  }
  return false;
}

// Three bytes of a good file changed at random, many times over. Opening
// either succeeds or names the fault; each block then either fails with an
// error name or gives at most the bytes up to the file's size, writing
// nothing past them; and a block whose stored bytes, header and offset table
// were all left alone reads back exactly.
TEST(CompressedFile, RandomDamageGivesErrorNamesOrTheUndamagedBytes) {
  const uint32_t kBlock = 2048;
  const Bytes data = Mixed(9000);
  Bytes good = WriteCompressed(false, 0xA2, kBlock, data, 9000);
  std::vector<uint32_t> offsets;
  {
    CLzssFile file(new CMemFile(&good), true);
    ASSERT_TRUE(file.IsOpen());
    // Runs one past the last block to get the end offset too, so that block b occupies offsets[b]
    // up to offsets[b + 1].
    for (uint32_t i = 0; i <= file.GetBlockCount(); i++) offsets.push_back(file.GetBlockOffset(i));
  }
  const uint32_t tableEnd = offsets[0];
  std::mt19937 rng(13);
  int opened = 0, failedReads = 0, intactBlocks = 0;
  for (int i = 0; i < 300; i++) {
    Bytes bad = good;
    std::vector<uint32_t> hits;
    for (int k = 0; k < 3; k++) {
      hits.push_back(uint32_t(rng() % bad.size()));
      // XOR with 1 to 255 always changes the byte. Two hits on the same byte may cancel out, which
      // only makes the test treat an undamaged block as damaged.
      bad[hits.back()] ^= uint8_t(1 + rng() % 255);
    }
    CLzssFile file(new CMemFile(&bad), true);
    if (!file.IsOpen()) {
      EXPECT_TRUE(IsOneOf(file.GetOpenError(), {ERR_INVALIDFORMAT, ERR_NOSUCHBITLENGTHS})) << i;
      continue;
    }
    opened++;
    const bool headerIntact = std::all_of(hits.begin(), hits.end(), [&](uint32_t at) { return at >= tableEnd; });
    const uint32_t size = file.GetSize();
    // The product is taken in 64 bits because a damaged header can claim a size near 4 GiB, where
    // a 32-bit product would wrap and the loop would not end.
    for (uint32_t b = 0; uint64_t{b} * kBlock < size; b++) {
      // The 16 extra bytes act as a guard zone. Everything past the count returned must still be
      // 0xEE after the read.
      Bytes out(kBlock + 16, 0xEE);
      ASSERT_EQ(file.Seek(int32_t(b * kBlock), FILE_SEEK_SET), nullptr);
      uint32_t done = 0;
      if (const char* err = file.Read(out.data(), kBlock, &done)) {
        EXPECT_TRUE(IsOneOf(err, {ERR_INVALIDFORMAT, ERR_BUFFERTOOSMALL})) << i << " block " << b << ": " << err;
        failedReads++;
        continue;
      }
      EXPECT_EQ(done, std::min(kBlock, size - b * kBlock)) << i << " block " << b;
      EXPECT_TRUE(std::all_of(out.begin() + done, out.end(), [](uint8_t x) { return x == 0xEE; }));
      // The bound on b keeps offsets[b + 1] in range when a damaged size claims more blocks than
      // the good file had.
      const bool blockIntact = headerIntact && b + 1 < offsets.size() &&
                               std::none_of(hits.begin(), hits.end(), [&](uint32_t at) {
                                 return at >= offsets[b] && at < offsets[b + 1];
                               });
      if (blockIntact) {
        intactBlocks++;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + done, data.begin() + b * kBlock)) << i << " block " << b;
      }
    }
  }
  // The damage reached every outcome.
  EXPECT_GT(opened, 0);
  EXPECT_GT(failedReads, 0);
  EXPECT_GT(intactBlocks, 0);
}

TEST(CompressedFile, AllocationFailuresGiveCleanErrors) {
  Bytes data = Mixed(9000);
  Bytes good = WriteCompressed(true, 2, 2048, data, 9000);
  // Fails the first allocation, then the second, and so on, until a run gets through without an
  // error. That run must produce the same bytes as the undisturbed file, and the limit of 100
  // stops the loop if errors never cease.
  for (uint32_t n = 1;; n++) {
    ASSERT_LT(n, 100u);
    uint64_t before = CMemAllocator::BlocksInUse();
    Bytes stored;
    const char* err = nullptr;
    {
      CMemAllocator::FailAllocation(n);
      CLzisFile file(new CMemFile(&stored), 2048, 2, true);
      err = file.GetOpenError();
      if (!err) err = file.Write(data.data(), uint32_t(data.size()), nullptr);
      if (!err) err = file.Flush();
      CMemAllocator::FailAllocation(0);
    }
    // Checked after the inner scope has destroyed the file, so a block still in use here was
    // leaked on the failure path.
    EXPECT_EQ(CMemAllocator::BlocksInUse(), before) << n;
    if (!err) {
      EXPECT_EQ(stored, good);
      break;
    }
    EXPECT_EQ(err, ERR_NOTENOUGHMEM) << n;
  }
}

TEST(CompressedFile, OpensTransparentlyThroughFileOpen) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  Bytes data = Mixed(30000);
  for (bool lzis : {false, true}) {
    Bytes stored = WriteCompressed(lzis, lzis ? 3 : 0xB5, 8192, data, 30000);
    dir.Write("packed.bin", std::string(stored.begin(), stored.end()));
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    InstallCompressedFileHook();
    const char* err = nullptr;
    CFile* file = FileOpen("packed.bin", FILE_MODE_READ | FILE_MODE_SHARE_READ, &err);
    ASSERT_NE(file, nullptr) << err;
    // The cast to void* gives both branches of the conditional a common type, as the two class
    // pointers do not convert to each other.
    EXPECT_NE(lzis ? static_cast<void*>(KindOf<CLzisFile>(file)) : KindOf<CLzssFile>(file), nullptr);
    EXPECT_NE(KindOf<CCompressedFile>(file), nullptr);
    EXPECT_EQ(ReadAll(file), data);
    delete file;
    // Opened without the read bit, the stored bytes come back as they are.
    file = FileOpen("packed.bin", FILE_MODE_WRITE, &err);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(KindOf<CCompressedFile>(file), nullptr);
    EXPECT_EQ(file->Tell(), 0u);
    delete file;
    RemoveCompressedFileHook();
    // FileOpen is a replaceable function pointer, and removing the hook must put the plain routing
    // function back before the next pass installs it again.
    EXPECT_EQ(FileOpen, FileRouteOpen);
    FileMountTableFree();
  }
}

TEST(CompressedFile, HookRefusesBadHeadersAndPassesOtherFiles) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  // The length is passed explicitly because the literal contains zero bytes, at which a plain C
  // string would end.
  dir.Write("bad.bin", std::string("LZIS\x05\0\0\0\0\0\0\0\x02\0", 14));  // block size 0
  dir.Write("short.bin", "LZ");
  // Shares its first three letters with the LZIS magic, so only a comparison of all four bytes
  // passes it through as plain.
  dir.Write("plain.txt", "LZIX plain text");
  FileMountTableInit(32);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  InstallCompressedFileHook();
  const char* err = nullptr;
  EXPECT_EQ(FileOpen("bad.bin", FILE_MODE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_INVALIDFORMAT);
  for (const char* name : {"short.bin", "plain.txt"}) {
    CFile* file = FileOpen(name, FILE_MODE_READ, &err);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(KindOf<CCompressedFile>(file), nullptr);
    // Looking for the magic must not leave the caller's file advanced past its first bytes.
    EXPECT_EQ(file->Tell(), 0u);
    delete file;
  }
  // An ordinary open error has to come through the hook unchanged.
  EXPECT_EQ(FileOpen("missing.bin", FILE_MODE_READ, &err), nullptr);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  RemoveCompressedFileHook();
  FileMountTableFree();
}

}  // namespace
