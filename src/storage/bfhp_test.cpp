/*
 * Exercises a pool of resizable objects kept in the fixed-size blocks of one file, where an
 * object's handle is the number of its root block. Most tests go through the BlockFile fixture,
 * act on the pool, flush it, and then read the raw file bytes with their own decoder, so that a
 * fault shared by the pool's reader and writer still shows. The flush has to come first, because
 * changes may sit only in the pool's cache until then. Error names are compared as pointers, not
 * as text, so the pool has to return the ERR_ constants themselves.
 */
#include "storage/bfhp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "storage/hpfs_test_file.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "testsupport/temp_dir.h"

namespace {

// A word that doesn't lie wholly inside the string reads as 0. A flushed file may stop in the
// middle of its last block, and the block walk below then sees zeros there, just as the pool does.
uint32_t LE32(const std::string& s, uint64_t at) {
  if (at + 4 > s.size()) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Overwrites four bytes in place and doesn't grow the string, so the caller must ensure that at +
// 4 is within its size.
void PutLE32(std::string& s, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// Builds the 32-byte header expected at the start of block 0: the magic, then seven little-endian
// words at offsets 4 to 28. The last word ends exactly at byte 32.
std::string Header(uint32_t bs, uint32_t count, uint32_t limit, uint32_t freeCount,
                   uint32_t freeHead, uint32_t rootHeader, uint32_t root) {
  std::string h = "HPFS" + std::string(28, '\0');
  uint32_t v[7] = {bs, count, limit, freeCount, freeHead, rootHeader, root};
  for (int i = 0; i < 7; ++i) PutLE32(h, 4 + 4 * i, v[i]);
  return h;
}

// The same size and seed give the same bytes, so a test can rebuild the expected contents instead
// of keeping them. One generator call is spent per byte, so a shorter pattern is a prefix of a
// longer one with the same seed.
std::string Pattern(uint32_t size, uint32_t seed) {
  std::string s(size, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = char(rng());
  return s;
}

// Walks a flushed block file's bytes and checks that every block in
// [first, count) is used exactly once: by a tree of `roots` or by the free
// list. Returns a description of the first fault, or "".
std::string CheckImage(const std::string& img, const std::vector<uint32_t>& roots) {
  uint32_t bs = LE32(img, 4), count = LE32(img, 8), freeCount = LE32(img, 16);
  // P is the number of four-byte pointers in an index block. The first usable block is the one
  // after the 32-byte header: 31 / 16 + 1 = 2 for 16-byte blocks, 31 / 64 + 1 = 1 for 64-byte
  // blocks.
  uint32_t P = bs / 4, first = 31 / bs + 1;
  auto word = [&](uint32_t block, uint32_t i) { return LE32(img, uint64_t(block) * bs + 4 * i); };
  std::vector<uint32_t> used;
  for (uint32_t root : roots) {
    used.push_back(root);
    uint32_t size = word(root, 0);
    // The depth is a signed 16-bit value in the low half of the root's second word; the cast keeps
    // 0xFFFF as -1, for which the walk descends no further than the root.
    int depth = int16_t(word(root, 1) & 0xFFFF);
    uint64_t n = (uint64_t(size) + bs - 1) / bs;
    // visit(block, level, start word, data blocks below)
    std::vector<std::tuple<uint32_t, int, uint32_t, uint64_t>> stack = {{root, 0, 2, n}};
    while (!stack.empty()) {
      auto [block, level, start, below] = stack.back();
      stack.pop_back();
      // The span is the number of data blocks under one pointer at this level, P to the power
      // (depth - level). With 64-byte blocks, depth 1 and 20 data blocks, the root's span is 16,
      // so its two children cover 16 and 4 blocks; at level 1 the span is 1 and the pointers name
      // data blocks.
      uint64_t span = 1;
      for (int i = level; i < depth; ++i) span *= P;
      for (uint64_t i = 0; i * span < below; ++i) {
        uint32_t child = word(block, start + uint32_t(i));
        used.push_back(child);
        if (level < depth) stack.push_back({child, level + 1, 0, std::min(span, below - i * span)});
      }
    }
  }
  if (freeCount > 0) {
    uint32_t block = LE32(img, 20);
    // Each list block stores a link in word 0 and free block numbers after it, and is itself free.
    // Only the head may be partly filled. With P = 16 and 17 free blocks, k is 0: the head counts
    // for one, and the next block counts for itself plus 15 entries.
    uint32_t k = (freeCount - 1) % P;
    uint32_t left = freeCount;
    while (left > 0) {
      used.push_back(block);
      --left;
      for (uint32_t i = 1; i <= k; ++i, --left) used.push_back(word(block, i));
      // Every list block after the head is full, so it accounts for exactly P free blocks.
      k = P - 1;
      block = word(block, 0);
    }
  }
  // Sorting puts repeated numbers side by side, so one pass finds both duplicates and numbers out
  // of range.
  std::sort(used.begin(), used.end());
  for (size_t i = 0; i < used.size(); ++i) {
    if (used[i] < first || used[i] >= count) return "block out of range: " + std::to_string(used[i]);
    if (i > 0 && used[i] == used[i - 1]) return "block used twice: " + std::to_string(used[i]);
  }
  // The numbers are now known to be distinct and in range, so a differing total can only mean that
  // some blocks belong neither to a tree nor to the free list.
  if (used.size() != count - first)
    return "blocks lost: " + std::to_string(count - first - used.size());
  return "";
}

// Pairs a pool with its in-memory file. The fixture doesn't delete the file: once CreateFile
// succeeds the pool owns it, and the raw pointer is kept only to look at the bytes and to inject
// failures. The helpers use EXPECT because ASSERT needs a function returning void.
struct BlockFile {
  CTestMemFile* file = new CTestMemFile;
  CBFHP pool;
  BlockFile(uint32_t bs, uint32_t limit = kBfhpNoLimit) {
    EXPECT_EQ(pool.CreateFile(file, bs, limit), nullptr);
  }
  std::string Read(PoolHandle h) {
    std::string s(pool.Size(h), '\0');
    // An empty object is skipped because a read that starts at an object's end is refused.
    if (!s.empty()) {
      EXPECT_EQ(pool.Read(h, &s[0], 0, kPoolCountToEnd), nullptr);
    }
    return s;
  }
  // Returns 0 when the allocation fails, so callers that depend on the object check the handle
  // first.
  PoolHandle Put(const std::string& s) {
    PoolHandle h = pool.Alloc(uint32_t(s.size()));
    if (h && !s.empty()) {
      EXPECT_EQ(pool.Write(h, s.data(), 0, uint32_t(s.size())), nullptr);
    }
    return h;
  }
};

TEST(BlockFile, NewFileHeaderBytes) {
  BlockFile bf(4096);
  EXPECT_EQ(bf.pool.Flush(), nullptr);
  EXPECT_EQ(bf.file->Bytes(), Header(4096, 1, 0xFFFFFFFF, 0, 0, 8, 0));
  // The first object is block 1; its root reaches the file on the next flush.
  EXPECT_EQ(bf.pool.Alloc(0), PoolHandle(1));
  bf.pool.SetRoot(1);
  EXPECT_EQ(bf.pool.Flush(), nullptr);
  const std::string& img = bf.file->Bytes();
  ASSERT_EQ(img.size(), 8192u);
  EXPECT_EQ(img.substr(0, 32), Header(4096, 2, 0xFFFFFFFF, 0, 0, 8, 1));
  EXPECT_EQ(img.substr(4096), std::string(4096, '\0'));  // size 0, depth 0
}

TEST(BlockFile, SmallBlockSizeStartsPastTheHeader) {
  BlockFile bf(16);
  // The 32-byte header fills blocks 0 and 1, so a new file already counts two blocks and the first
  // object gets block 2.
  EXPECT_EQ(bf.pool.GetBlockCount(), 2u);
  EXPECT_EQ(bf.pool.Alloc(5), PoolHandle(2));
}

TEST(BlockFile, CreateRefusesBadBlockSizes) {
  // 18 and 4098 aren't multiples of the four-byte word, and 0, 4 and 12 lie below 16, the smallest
  // size the other tests use.
  for (uint32_t bs : {0u, 4u, 12u, 18u, 4098u, kBfhpMaxBlockSize + 4}) {
    // The file is on the stack, so a refused CreateFile must not take ownership; otherwise the
    // pool would delete an object that was not made with new.
    CTestMemFile file;
    CBFHP pool;
    EXPECT_EQ(pool.CreateFile(&file, bs, kBfhpNoLimit), ERR_BADPARAMS) << bs;
  }
  CBFHP pool;
  EXPECT_EQ(pool.CreateFile(nullptr, 4096, kBfhpNoLimit), ERR_BADPARAMS);
  EXPECT_EQ(pool.Alloc(1), PoolHandle(0));
  EXPECT_EQ(pool.GetLastError(), ERR_NOTCREATED);
  EXPECT_EQ(pool.Flush(), ERR_UNKNOWN);
}

TEST(BlockFile, DepthGrowsWhenTheRootIsFull) {
  BlockFile bf(4096);
  // The root gives its first two words to size and depth, which leaves R = 1022 pointers. At depth
  // 0 these name data blocks directly, so R * 4096 bytes is the largest object without an index
  // block.
  const uint32_t R = (4096 - 8) / 4;
  PoolHandle h = bf.pool.Alloc(R * 4096);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(bf.pool.GetDepth(h), 0);
  std::string data = Pattern(R * 4096 + 1, 7);
  ASSERT_EQ(bf.pool.Write(h, data.data(), 0, R * 4096), nullptr);
  ASSERT_EQ(bf.pool.Realloc(h, R * 4096 + 1), h);
  EXPECT_EQ(bf.pool.GetDepth(h), 1);
  ASSERT_EQ(bf.pool.Write(h, data.data() + R * 4096, R * 4096, 1), nullptr);
  EXPECT_EQ(bf.Read(h), data);
  ASSERT_EQ(bf.pool.Flush(), nullptr);
  // One index block (taken after the new data block) holds the root's old
  // pointers, then the new data block at index R.
  const std::string& img = bf.file->Bytes();
  // Offset 8 in block 1 is the root's first pointer. The header is block 0, the root block 1 and
  // the first data blocks 2 to R + 1, so the growth takes R + 2 for data and R + 3 for the index
  // block.
  uint32_t index = LE32(img, 4096 + 8);
  EXPECT_EQ(index, R + 3);
  EXPECT_EQ(LE32(img, uint64_t(index) * 4096), 2u);
  EXPECT_EQ(LE32(img, uint64_t(index) * 4096 + 4 * R), R + 2);
  EXPECT_EQ(CheckImage(img, {uint32_t(h)}), "");
  // Shrinking keeps the depth; emptying resets it and gives back every block
  // (those below the highest go to the free list).
  ASSERT_EQ(bf.pool.Realloc(h, 10), h);
  EXPECT_EQ(bf.pool.GetDepth(h), 1);
  EXPECT_EQ(bf.Read(h), data.substr(0, 10));
  ASSERT_EQ(bf.pool.Realloc(h, 0), h);
  EXPECT_EQ(bf.pool.GetDepth(h), 0);
  // Only the header block and the object's own root are still in use.
  EXPECT_EQ(bf.pool.GetFreeCount(), bf.pool.GetBlockCount() - 2);
  ASSERT_EQ(bf.pool.Flush(), nullptr);
  EXPECT_EQ(CheckImage(bf.file->Bytes(), {uint32_t(h)}), "");
}

TEST(BlockFile, FreeListTakesTheLastReleasedBlockFirst) {
  BlockFile bf(64);  // P = 16
  std::vector<PoolHandle> h;
  for (int i = 0; i < 40; ++i) h.push_back(bf.pool.Alloc(0));
  uint32_t count = bf.pool.GetBlockCount();
  bf.pool.Free(h.back());  // the highest block: the file shrinks by one
  EXPECT_EQ(bf.pool.GetBlockCount(), count - 1);
  EXPECT_EQ(bf.pool.GetFreeCount(), 0u);
  // Seventeen releases: the head fills up (P - 1 entries), then the next
  // released block becomes the new head.
  for (int i = 0; i < 17; ++i) bf.pool.Free(h[i]);
  EXPECT_EQ(bf.pool.GetFreeCount(), 17u);
  for (int i = 16; i >= 0; --i) EXPECT_EQ(bf.pool.Alloc(0), h[i]) << i;
  EXPECT_EQ(bf.pool.GetFreeCount(), 0u);
  ASSERT_EQ(bf.pool.Flush(), nullptr);
  std::vector<uint32_t> roots(h.begin(), h.end() - 1);
  EXPECT_EQ(CheckImage(bf.file->Bytes(), roots), "");
}

TEST(BlockFile, ReadAndWriteRanges) {
  BlockFile bf(16);
  std::string data = Pattern(300, 3);
  // 300 bytes need 19 data blocks. A 16-byte root holds 2 pointers and an index block 4, so depth
  // 1 reaches only 8 blocks and these ranges cross at least two index levels.
  PoolHandle h = bf.Put(data);
  std::string out(300, '\0');
  EXPECT_EQ(bf.pool.Read(h, &out[0], 290, kPoolCountToEnd), nullptr);
  EXPECT_EQ(out.substr(0, 10), data.substr(290));
  // The position equals the size, so there is nothing to read; this is an error and not a short
  // read.
  EXPECT_EQ(bf.pool.Read(h, &out[0], 300, 1), ERR_BADPARAMS);
  // A count past the end is cut; writing never grows the object.
  EXPECT_EQ(bf.pool.Write(h, "abcdef", 297, 6), nullptr);
  EXPECT_EQ(bf.pool.Size(h), 300u);
  EXPECT_EQ(bf.Read(h).substr(297), "abc");
  EXPECT_EQ(bf.pool.Read(0, &out[0], 0, 1), ERR_BADPARAMS);
  EXPECT_EQ(bf.pool.Read(1, &out[0], 0, 1), ERR_BADPARAMS);  // inside the header
  EXPECT_EQ(bf.pool.Read(9999, &out[0], 0, 1), ERR_BADPARAMS);
}

TEST(BlockFile, LimitRefusesGrowthAndKeepsTheObject) {
  BlockFile bf(64, 8);  // blocks 1 .. 7
  PoolHandle h = bf.Put(Pattern(100, 1));
  ASSERT_NE(h, 0u);
  // Seven data blocks and the root would need 8 blocks, but the limit of 8 counts the header too
  // and leaves 7. The refusal must leave the old size and contents as they were.
  EXPECT_EQ(bf.pool.Realloc(h, 64 * 7), PoolHandle(0));
  EXPECT_EQ(bf.pool.GetLastError(), ERR_OVERMAXSIZE);
  EXPECT_EQ(bf.Read(h), Pattern(100, 1));
  EXPECT_EQ(bf.pool.Realloc(h, 64 * 6), h);  // exactly the blocks left
  EXPECT_EQ(bf.pool.Alloc(0), PoolHandle(0));
  // Deeper than five index levels never fits (R = 2, P = 4 at 16 bytes).
  BlockFile small(16);
  EXPECT_EQ(small.pool.Alloc(2 * 1024 * 16 + 1), PoolHandle(0));
  EXPECT_EQ(small.pool.GetLastError(), ERR_OVERMAXSIZE);
  // The largest tree at this block size: 2 root pointers times 4 to the fifth gives 2048 data
  // blocks, or 32768 bytes. One byte more would need a sixth level.
  PoolHandle big = small.pool.Alloc(2 * 1024 * 16);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(small.pool.GetDepth(big), 5);
}

TEST(BlockFile, RandomOperationsMatchAModelAndSurviveReopening) {
  for (uint32_t bs : {16u, 64u, 256u}) {
    // Seeding with the block size makes each run repeatable.
    std::mt19937 rng(bs);
    BlockFile bf(bs);
    std::vector<std::pair<PoolHandle, std::string>> objects;
    for (int step = 0; step < 400; ++step) {
      uint32_t op = rng() % 10;
      // About one size in four may reach 300 blocks, the rest stay below 8, so trees of different
      // depths mix. At 16 bytes per block, 300 blocks need depth 4, since 2 * 64 = 128 is too few
      // and 2 * 256 = 512 is enough.
      uint32_t size = rng() % 4 == 0 ? rng() % (bs * 300) : rng() % (bs * 8);
      if (objects.empty() || op < 3) {
        std::string data = Pattern(size, rng());
        PoolHandle h = bf.Put(data);
        ASSERT_NE(h, 0u);
        objects.push_back({h, data});
      } else {
        size_t which = rng() % objects.size();
        auto& [h, data] = objects[which];
        if (op < 7) {
          ASSERT_EQ(bf.pool.Realloc(h, size), h);
          std::string more = Pattern(size, rng());
          if (size > data.size()) {
            // Only the added tail is written, so the later comparison proves that the old bytes
            // survived the resize.
            ASSERT_EQ(bf.pool.Write(h, more.data() + data.size(), uint32_t(data.size()),
                                    uint32_t(size - data.size())),
                      nullptr);
            data += more.substr(data.size());
          }
          // Cuts the model when the object shrank; after a growth the length already matches and
          // this changes nothing.
          data.resize(size);
        } else if (op < 9 && !data.empty()) {
          uint32_t at = rng() % data.size();
          std::string more = Pattern(uint32_t(data.size() - at), rng());
          ASSERT_EQ(bf.pool.Write(h, more.data(), at, kPoolCountToEnd), nullptr);
          data.replace(at, more.size(), more);
        } else {
          // h and data are references into the vector, so the block must be freed before the
          // erase, and neither name may be used afterwards. The continue leaves the iteration at
          // once, which also skips the periodic comparison.
          bf.pool.Free(h);
          objects.erase(objects.begin() + which);
          continue;
        }
      }
      if (step % 50 == 0) {
        for (auto& [h, data] : objects) ASSERT_EQ(bf.Read(h), data) << "bs " << bs;
      }
    }
    ASSERT_EQ(bf.pool.Flush(), nullptr);
    std::vector<uint32_t> roots;
    for (auto& o : objects) roots.push_back(uint32_t(o.first));
    EXPECT_EQ(CheckImage(bf.file->Bytes(), roots), "") << "bs " << bs;
    CBFHP again;
    // The second pool gets its own copy of the flushed bytes, so nothing held in the first pool's
    // cache can help it.
    ASSERT_EQ(again.OpenFile(new CTestMemFile(bf.file->Bytes())), nullptr);
    for (auto& [h, data] : objects) {
      std::string s(again.Size(h), '\0');
      if (!s.empty()) {
        ASSERT_EQ(again.Read(h, &s[0], 0, kPoolCountToEnd), nullptr);
      }
      ASSERT_EQ(s, data) << "bs " << bs;
    }
  }
}

TEST(BlockFile, OpenRefusesBadHeaders) {
  const std::string good = Header(64, 3, kBfhpNoLimit, 0, 0, 8, 0) + std::string(160, '\0');
  // The root 0x20000001 is chosen with care: times 64 it leaves 64 in 32 bits, the offset of block
  // 1, so a check made on a wrapped offset would accept it. The free count case claims 3 free
  // blocks although only blocks 1 and 2 could be free.
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", ERR_EOF},
      {"short", good.substr(0, 31), ERR_EOF},
      {"magic", "HPFX" + good.substr(4), ERR_INVALIDFORMAT},
      {"block size 0", Header(0, 3, kBfhpNoLimit, 0, 0, 8, 0), ERR_INVALIDFORMAT},
      {"block size 18", Header(18, 3, kBfhpNoLimit, 0, 0, 8, 0), ERR_INVALIDFORMAT},
      {"block size huge", Header(1u << 30, 3, kBfhpNoLimit, 0, 0, 8, 0), ERR_INVALIDFORMAT},
      {"count 0", Header(64, 0, kBfhpNoLimit, 0, 0, 8, 0), ERR_INVALIDFORMAT},
      {"count past 2 GiB", Header(64, 1u << 26, kBfhpNoLimit, 0, 0, 8, 0), ERR_INVALIDFORMAT},
      {"free count", Header(64, 3, kBfhpNoLimit, 3, 1, 8, 0), ERR_INVALIDFORMAT},
      {"free head", Header(64, 3, kBfhpNoLimit, 1, 3, 8, 0), ERR_INVALIDFORMAT},
      {"root header", Header(64, 3, kBfhpNoLimit, 0, 0, 12, 0), ERR_INVALIDFORMAT},
      // The root object's number names no block of the file.
      {"root past the blocks", Header(64, 3, kBfhpNoLimit, 0, 0, 8, 3) + std::string(160, '\0'), ERR_INVALIDFORMAT},
      {"root far past the blocks", Header(64, 3, kBfhpNoLimit, 0, 0, 8, 0x20000001) + std::string(160, '\0'),
       ERR_INVALIDFORMAT},
      // The last block (192 .. 255) would start at the end of the file.
      {"count past the end", Header(64, 4, kBfhpNoLimit, 0, 0, 8, 0) + std::string(160, '\0'),
       ERR_INVALIDFORMAT},
      // A 33-byte file claiming 1 GiB of blocks.
      {"count far past the end", Header(64, 1u << 24, kBfhpNoLimit, 0, 0, 8, 0) + "x",
       ERR_INVALIDFORMAT},
      {"header only, count 2", Header(64, 2, kBfhpNoLimit, 0, 0, 8, 0), ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    CTestMemFile file(c.bytes);
    CBFHP pool;
    EXPECT_EQ(pool.OpenFile(&file), c.error) << c.what;
    EXPECT_EQ(pool.GetFile(), nullptr) << c.what;  // the file stays the caller's
  }
  CBFHP pool;
  ASSERT_EQ(pool.OpenFile(new CTestMemFile(good)), nullptr);
  EXPECT_EQ(pool.GetBlockCount(), 3u);
  CBFHP rooted;
  ASSERT_EQ(rooted.OpenFile(new CTestMemFile(Header(64, 3, kBfhpNoLimit, 0, 0, 8, 2) + std::string(160, '\0'))), nullptr);
  EXPECT_EQ(rooted.GetRoot(), PoolHandle(2));
  // The last block may end past the file (its missing bytes read as zeros).
  CBFHP partial;
  // The last block must start inside the file: block 2 starts at byte 128, so 129 bytes are just
  // enough.
  ASSERT_EQ(partial.OpenFile(new CTestMemFile(good.substr(0, 129))), nullptr);
  EXPECT_EQ(partial.GetBlockCount(), 3u);
}

TEST(BlockFile, AFlushCoversBlocksTakenButNeverWritten) {
  std::string image;
  {
    BlockFile bf(64);
    // The image is declared outside the scope so that it outlives the file, which fills it on
    // closing.
    bf.file->SaveOnClose(&image);
    PoolHandle h = bf.pool.Alloc(64 * 10);  // root and ten data blocks, none written
    ASSERT_NE(h, 0u);
    bf.pool.SetRoot(h);
    ASSERT_EQ(bf.pool.Flush(), nullptr);
    // Only the root reached the file; one zero byte ends the last data block.
    EXPECT_EQ(bf.file->Bytes().size(), 64u * bf.pool.GetBlockCount());
  }
  CBFHP pool;
  ASSERT_EQ(pool.OpenFile(new CTestMemFile(image)), nullptr);
  EXPECT_EQ(pool.GetBlockCount(), 12u);
  // The buffer starts filled with 'x', so the zeros expected below must come from Read.
  std::string data(640, 'x');
  ASSERT_EQ(pool.Read(pool.GetRoot(), &data[0], 0, kPoolCountToEnd), nullptr);
  EXPECT_EQ(data, std::string(640, '\0'));
}

TEST(BlockFile, AFileGrowsOnlyByTheBlocksItsObjectsTake) {
  BlockFile bf(64);
  PoolHandle h = bf.Put(Pattern(1000, 3));
  ASSERT_NE(h, 0u);
  ASSERT_EQ(bf.pool.Flush(), nullptr);
  // Header block, root, one index block, 16 data blocks, the last of them
  // holding the object's last 40 bytes.
  EXPECT_EQ(bf.pool.GetBlockCount(), 19u);
  // 1000 is 15 * 64 + 40, so the file ends at 1192 bytes and isn't padded to the full 1216.
  EXPECT_EQ(bf.file->Bytes().size(), 64u * 18 + 1000 % 64);
  EXPECT_EQ(CheckImage(bf.file->Bytes(), {uint32_t(h)}), "");
}

TEST(BlockFile, CorruptTreesGiveErrorNames) {
  BlockFile bf(64);
  PoolHandle h = bf.Put(Pattern(64 * 20, 5));  // depth 1
  ASSERT_EQ(bf.pool.GetDepth(h), 1);
  ASSERT_EQ(bf.pool.Flush(), nullptr);
  const std::string img = bf.file->Bytes();
  // The last data block (19) is word 3 of the second index block.
  uint32_t index = LE32(img, 64 * h + 12);
  // Each case changes one word of a sound image. At depth 1 the capacity is 14 * 16 = 224 blocks,
  // so one byte more can't fit; 140 blocks do fit that depth but exceed the 24 blocks in the file.
  struct Case {
    const char* what;
    uint64_t at;
    uint32_t value;
  } cases[] = {
      {"depth 6", 64 * h + 4, 6},
      {"negative depth", 64 * h + 4, 0xFFFF},
      {"size past capacity", 64 * h, 64 * 14 * 16 + 1},
      {"size past the file's blocks", 64 * h, 64 * 14 * 10},
      {"index pointer 0", 64 * h + 12, 0},
      {"index pointer past count", 64 * h + 12, 5000},
      {"data pointer into header", uint64_t(index) * 64 + 12, 0},
  };
  for (const Case& c : cases) {
    std::string bytes = img;
    PutLE32(bytes, c.at, c.value);
    CBFHP pool;
    // Opening succeeds because object trees aren't checked then; the damage is reported when the
    // object is used.
    ASSERT_EQ(pool.OpenFile(new CTestMemFile(bytes)), nullptr);
    std::string out(64 * 20, '\0');
    // The count comes from the stored size, which in some cases is far more than the 1280 bytes
    // the buffer holds, so the refusal must come before the copy runs past it.
    EXPECT_EQ(pool.Read(h, &out[0], 0, kPoolCountToEnd), ERR_INVALIDFORMAT) << c.what;
    EXPECT_EQ(pool.Realloc(h, 64 * 40), PoolHandle(0)) << c.what;
    EXPECT_EQ(pool.GetLastError(), ERR_INVALIDFORMAT) << c.what;
  }
}

TEST(BlockFile, FailedWriteBackIsReportedAndRetried) {
  BlockFile bf(64);
  PoolHandle a = bf.Put(Pattern(10, 1));
  ASSERT_EQ(bf.pool.Flush(), nullptr);
  bf.pool.SetRoot(a);
  // Both sizes fit one data block, so only the size in the root changes.
  ASSERT_EQ(bf.pool.Realloc(a, 20), a);  // root dirty in the cache
  bf.file->FailWritesFrom(1);
  // Another object needs the root slot: the write-back fails and is reported.
  EXPECT_EQ(bf.pool.Alloc(5), PoolHandle(0));
  EXPECT_EQ(bf.pool.GetLastError(), ERR_WRITEFAIL);
  EXPECT_EQ(bf.pool.Flush(), ERR_WRITEFAIL);
  bf.file->FailWritesFrom(0);
  EXPECT_EQ(bf.pool.Flush(), nullptr);  // nothing was lost
  CBFHP again;
  ASSERT_EQ(again.OpenFile(new CTestMemFile(bf.file->Bytes())), nullptr);
  EXPECT_EQ(again.GetRoot(), a);
  EXPECT_EQ(again.Size(a), 20u);
  // Also shows that the failed Alloc left no block behind: apart from the header, the file holds
  // only the tree of a.
  EXPECT_EQ(CheckImage(bf.file->Bytes(), {uint32_t(a)}), "");
  // A failing file flush is reported too.
  bf.file->FailFlush(true);
  EXPECT_EQ(bf.pool.Flush(), ERR_FLUSHFAIL);
}

// A write failing at every point of a growth that deepens a small-block tree
// leaves the object and the file as they were.
TEST(BlockFile, GrowthFailingAnywhereKeepsTheObject) {
  for (uint32_t failAt = 1; failAt < 40; ++failAt) {
    BlockFile bf(16);
    std::string data = Pattern(16 * 30, failAt);
    PoolHandle h = bf.Put(data);
    PoolHandle other = bf.Put(Pattern(16 * 9, 99));
    ASSERT_NE(other, 0u);
    bf.file->FailWritesFrom(failAt);
    // The object grows from 30 blocks at depth 2 to 300 at depth 4, so the failure can hit while
    // levels are being added. Once failAt exceeds the writes needed, the call succeeds and the
    // else branch applies.
    PoolHandle result = bf.pool.Realloc(h, 16 * 300);
    bf.file->FailWritesFrom(0);
    if (result == 0) {
      EXPECT_EQ(bf.pool.GetLastError(), ERR_WRITEFAIL);
      EXPECT_EQ(bf.Read(h), data) << failAt;
    } else {
      EXPECT_EQ(bf.Read(h).substr(0, data.size()), data) << failAt;
    }
    EXPECT_EQ(bf.Read(other), Pattern(16 * 9, 99)) << failAt;
    ASSERT_EQ(bf.pool.Flush(), nullptr);
    // Blocks the failed growth could not give back are lost, never shared.
    std::string check = CheckImage(bf.file->Bytes(), {uint32_t(h), uint32_t(other)});
    // Lost blocks are excused only after a failed growth; a block used twice or out of range still
    // fails the test.
    if (result == 0 && check.rfind("blocks lost", 0) == 0) check = "";
    EXPECT_EQ(check, "") << failAt;
    // The object still grows and reads back.
    ASSERT_EQ(bf.pool.Realloc(h, 16 * 300), h);
    EXPECT_EQ(bf.Read(h).substr(0, data.size()), data) << failAt;
  }
}

TEST(BlockFile, LockCopies) {
  BlockFile bf(64);
  PoolHandle h = bf.Put("hello world");
  char* p = static_cast<char*>(bf.pool.Lock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 11), "hello world");
  EXPECT_EQ(bf.pool.Lock(h), p);  // nested
  EXPECT_EQ(bf.pool.GetPtr(h), p);
  EXPECT_EQ(bf.pool.GetHandle(p), h);
  p[0] = 'J';
  bf.pool.Unlock(h, true);
  EXPECT_EQ(bf.Read(h), "hello world");  // Read goes to the file until unlocked
  // The last unlock passes false, yet the change is written back: a true given to any nested
  // unlock is remembered until the lock count reaches zero.
  bf.pool.Unlock(h, false);
  EXPECT_EQ(bf.pool.GetPtr(h), nullptr);
  EXPECT_EQ(bf.Read(h), "Jello world");
  bf.pool.Unlock(h, true);  // not locked: ignored
  EXPECT_EQ(bf.pool.Lock(12345), nullptr);
  EXPECT_EQ(bf.pool.GetLastError(), ERR_BADPARAMS);
  PoolHandle empty = bf.pool.Alloc(0);
  EXPECT_NE(bf.pool.Lock(empty), nullptr);
  bf.pool.Unlock(empty, true);
}

TEST(BlockFile, AllocationFailures) {
  // Fails the first allocation, then the second, and so on until a run gets through. The failure
  // is switched off before the checks so that it can't hit later code.
  for (uint32_t n = 1;; ++n) {
    CTestMemFile* file = new CTestMemFile;
    CBFHP pool;  // its lock-copy allocator is made at construction
    CMemAllocator::FailAllocation(n);
    const char* err = pool.CreateFile(file, 64, kBfhpNoLimit);
    void* copy = err ? nullptr : pool.Lock(pool.Alloc(3));
    CMemAllocator::FailAllocation(0);
    if (err) {
      EXPECT_EQ(err, ERR_ALLOCFAIL);
      EXPECT_EQ(pool.GetFile(), nullptr);
      // The pool refused the file, so it still belongs to the test; after a successful CreateFile
      // this would delete it twice.
      delete file;
      continue;
    }
    if (!copy) {
      EXPECT_EQ(pool.GetLastError(), ERR_LOCKFAIL);
      continue;
    }
    pool.Unlock(pool.GetHandle(copy), false);
    EXPECT_EQ(n, 3u);  // the cache, then the lock copy, then success
    break;
  }
}

TEST(BlockFile, CreateAndOpenByPath) {
  TempDir dir;
  ScopedChdir chdir(dir.Path());
  // Paths are served through the mount table, so it must be set up before the first Open or
  // Create.
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  {
    CBFHP pool;
    EXPECT_EQ(pool.Open("missing.bfhp"), ERR_FILENOTFOUND);
    ASSERT_EQ(pool.Create("maps.bfhp", 4096, kBfhpNoLimit), nullptr);
    PoolHandle h = pool.Alloc(5);
    ASSERT_EQ(pool.Write(h, "abcde", 0, 5), nullptr);
    // There is no explicit Flush: the pool's destructor has to write the pending root and data,
    // which the next scope reads back.
    pool.SetRoot(h);
  }
  {
    CBFHP pool;
    // The different case still finds the file, because Windows file names ignore case.
    ASSERT_EQ(pool.Open("MAPS.bfhp"), nullptr);
    char out[5];
    ASSERT_EQ(pool.Read(pool.GetRoot(), out, 0, 5), nullptr);
    EXPECT_EQ(std::string(out, 5), "abcde");
  }
  EXPECT_EQ(dir.Read("maps.bfhp").size(), 2 * 4096u + 5);  // header, root, data
  // The text is 41 bytes, longer than the header, so it is refused for its format and not as too
  // short.
  dir.Write("text.bfhp", "this text is not a block file, it is text");
  CBFHP pool;
  EXPECT_EQ(pool.Open("text.bfhp"), ERR_INVALIDFORMAT);
  FileMountTableFree();
}

}  // namespace
