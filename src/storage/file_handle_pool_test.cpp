/*
 * Exercises the pool file and the numbered index over it on in-memory files, comparing handles,
 * free regions and raw bytes with values that follow from the 36-byte header and the rounding to
 * the allocation unit. Each scenario starts from the image of an empty pool, opened by one of two
 * small fixtures that keep a pointer to the file so its bytes can be read or damaged underneath.
 * Persistence is checked by flushing, copying the bytes and opening the copy in a second object.
 * Two pieces of state outlive a test body and must be reset: the list of recorded moves and the
 * allocation failure counter.
 */
#include "storage/file_handle_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/hpfs_test_file.h"
#include "foundation/mem_allocator.h"
#include "storage/pool_handle_index.h"

namespace {

// Goes through unsigned bytes so that values from 0x80 up are not sign-extended, and assembles
// them by shifts so the result does not depend on the host's byte order.
uint32_t FileHandlePoolLE32(const std::string& s, uint64_t at) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data()) + at;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Overwrites in place: the string must already hold at + 4 bytes, so callers append room first
// when they add a field.
void FileHandlePoolPutLE32(std::string& s, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// The same seed gives the same byte sequence whatever the size, so a short pattern is a prefix of
// a longer one. The test that shrinks a block from 10 bytes to 3 relies on this.
std::string FileHandlePoolPattern(uint32_t size, uint32_t seed) {
  std::string s(size, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = char(rng());
  return s;
}

// The default block size is fixed at 100 here; tests that allocate with the default size or
// compare header bytes depend on it.
std::string EmptyPoolBytes(uint32_t unit) {
  CTestMemFile file;
  EXPECT_EQ(PoolFileWriteEmpty(&file, unit, 100), nullptr);
  return file.Bytes();
}

// A pool file opened over a memory file that the test can inspect.
struct Pool {
  // Belongs to the pool once the open succeeds, and the pool's destructor deletes it. The pointer
  // is kept only to look at the bytes and to inject failures, and is valid as long as the pool
  // holds the file.
  CTestMemFile* file;
  CFileHandlePool pool;
  explicit Pool(const std::string& bytes, PoolMoveFn move = nullptr)
      : file(new CTestMemFile(bytes)) {
    EXPECT_EQ(pool.OpenFile(file, move, nullptr, false), nullptr);
  }
  explicit Pool(uint32_t unit) : Pool(EmptyPoolBytes(unit)) {}
  // Size is 0 both for an empty block and for a refused handle, so an empty result alone does not
  // prove that the handle was good.
  std::string Read(PoolHandle h) {
    std::string s(pool.Size(h), '\0');
    if (!s.empty()) {
      EXPECT_EQ(pool.Read(h, &s[0], 0, kPoolCountToEnd), nullptr);
    }
    return s;
  }
  // Hands back 0 when the allocation fails, leaving the check to the caller, and skips the write
  // for an empty string, which still gets a block of its own.
  PoolHandle Put(const std::string& s) {
    PoolHandle h = pool.Alloc(uint32_t(s.size()));
    if (h && !s.empty()) {
      EXPECT_EQ(pool.Write(h, s.data(), 0, uint32_t(s.size())), nullptr);
    }
    return h;
  }
  std::vector<CFileHandlePool::Region> Regions() {
    std::vector<CFileHandlePool::Region> r;
    for (uint32_t i = 0; i < pool.GetRegionCount(); ++i) r.push_back(pool.GetRegion(i));
    return r;
  }
};

using Regions = std::vector<CFileHandlePool::Region>;

TEST(PoolFile, EmptyFileBytes) {
  std::string bytes = EmptyPoolBytes(16);
  // Field by field: table offset 36, one entry, no allocated blocks, cursor 0, frontier 36,
  // default size 100, unit 16, root 0, then the single entry with offset 36 and the tail size.
  const uint8_t expected[44] = {'P', 'O', 'O', 'L', 36, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                                0,   0,   0,   0,   0,  36, 0, 0, 0, 100, 0, 0, 0, 16,
                                0,   0,   0,   0,   0,  0, 0, 36, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), 44));
  Pool p(bytes);
  EXPECT_EQ(p.Regions(), (Regions{{36, kPoolTail}}));
  // Flushing an untouched pool writes the same 44 bytes again.
  EXPECT_EQ(p.pool.Flush(), nullptr);
  EXPECT_EQ(p.file->Bytes(), bytes);
}

TEST(PoolFile, FootprintsFreeingAndTheTail) {
  Pool p(16);
  // With unit 16 the 4-byte size field decides the rounding: 10 + 4 and 12 + 4 both take 16 bytes,
  // while 13 + 4 = 17 takes 32. The blocks start at 36, 52 and 68, each handle is 4 higher, and
  // the tail lands at 100.
  PoolHandle a = p.pool.Alloc(10), b = p.pool.Alloc(12), c = p.pool.Alloc(13);
  EXPECT_EQ(a, 40u);
  EXPECT_EQ(b, 56u);
  EXPECT_EQ(c, 72u);
  EXPECT_EQ(p.Regions(), (Regions{{100, kPoolTail}}));
  PoolHandle d = p.pool.Alloc(1);
  // The 1-byte block took 100 to 116, so this one starts at 116. Its 104 bytes round up to 112,
  // which puts the tail at 228.
  EXPECT_EQ(p.pool.Alloc(kPoolCountToEnd), 120u);  // the default size, 100
  EXPECT_EQ(p.pool.Size(120), 100u);
  p.pool.Free(a);
  p.pool.Free(b);  // merges with a's region
  EXPECT_EQ(p.Regions(), (Regions{{36, 32}, {228, kPoolTail}}));
  p.pool.Free(120);  // the last block: the tail moves down
  EXPECT_EQ(p.Regions(), (Regions{{36, 32}, {116, kPoolTail}}));
  // Frees 100 to 116, right below the tail, so the tail drops to 100. Freeing c then takes it to
  // 68, where it meets the free region 36 to 68 and absorbs that too.
  p.pool.Free(d);
  p.pool.Free(c);  // everything free: one tail at the header
  EXPECT_EQ(p.Regions(), (Regions{{36, kPoolTail}}));
  ASSERT_EQ(p.pool.Flush(), nullptr);
  EXPECT_EQ(p.file->Bytes().size(), 44u);  // cut after the table
  EXPECT_EQ(p.pool.GetAllocatedCount(), 0u);
}

TEST(PoolFile, TableGoesIntoTheFirstFreeRegionLargeEnough) {
  Pool p(16);
  std::vector<PoolHandle> h;
  for (int i = 0; i < 6; ++i) h.push_back(p.Put(FileHandlePoolPattern(20, i)));  // 32 bytes each
  // Blocks start at 36, 68, 100, 132, 164 and 196. Freeing the second and fourth leaves holes at
  // 68 and 132 that cannot merge, because the block at 100 lies between them; with the tail that
  // makes three entries.
  p.pool.Free(h[1]);
  p.pool.Free(h[3]);
  ASSERT_EQ(p.pool.Flush(), nullptr);
  const std::string& img = p.file->Bytes();
  // Three entries (24 bytes) fit the first free region at 68.
  EXPECT_EQ(FileHandlePoolLE32(img, 4), 68u);
  EXPECT_EQ(FileHandlePoolLE32(img, 8), 3u);
  EXPECT_EQ(FileHandlePoolLE32(img, 12), 4u);
  EXPECT_EQ(img.size(), 36u + 6 * 32);  // cut at the tail
  CFileHandlePool again;
  // Opened read-only, so the same object also shows that reads work while allocation and writing
  // are refused.
  ASSERT_EQ(again.OpenFile(new CTestMemFile(img), nullptr, nullptr, true), nullptr);
  EXPECT_EQ(again.GetRegionCount(), 3u);
  for (int i : {0, 2, 4, 5}) {
    std::string s(20, '\0');
    ASSERT_EQ(again.Read(h[i], &s[0], 0, kPoolCountToEnd), nullptr);
    EXPECT_EQ(s, FileHandlePoolPattern(20, i));
  }
  EXPECT_EQ(again.Alloc(4), PoolHandle(0));
  EXPECT_EQ(again.GetLastError(), ERR_WRITEPROTECTED);
  EXPECT_EQ(again.Write(h[0], "x", 0, 1), ERR_WRITEPROTECTED);
}

// Shared by the whole program, so a test that counts moves has to clear it first.
std::vector<std::pair<PoolHandle, PoolHandle>> g_moves;
const char* RecordMove(PoolHandle from, PoolHandle to, void*) {
  g_moves.push_back({from, to});
  // Null lets the move go ahead; an error name here would refuse it.
  return nullptr;
}

TEST(PoolFile, GrowingInPlaceOrByMoving) {
  g_moves.clear();
  Pool p(EmptyPoolBytes(16), RecordMove);
  PoolHandle a = p.Put(FileHandlePoolPattern(10, 1));
  PoolHandle b = p.Put(FileHandlePoolPattern(10, 2));
  PoolHandle c = p.Put(FileHandlePoolPattern(10, 3));
  p.pool.Free(b);
  // 20 + 4 bytes need 32. The block owns 36 to 52 and the hole left by b is exactly 52 to 68, so
  // the handle stays and the hole is used up.
  EXPECT_EQ(p.pool.Realloc(a, 20), a);  // the free region after a takes it
  EXPECT_EQ(p.Read(a).substr(0, 10), FileHandlePoolPattern(10, 1));
  EXPECT_EQ(p.pool.Realloc(c, 60), c);  // the tail follows c
  // 40 + 4 bytes need 48, but the block has 32 and c follows directly at 68, so it has to move.
  // This is the only recorded move: the two growths in place must not call the callback.
  PoolHandle moved = p.pool.Realloc(a, 40);
  EXPECT_NE(moved, a);
  ASSERT_EQ(g_moves.size(), 1u);
  EXPECT_EQ(g_moves[0], std::make_pair(a, moved));
  EXPECT_EQ(p.Read(moved).substr(0, 10), FileHandlePoolPattern(10, 1));
  EXPECT_EQ(p.pool.GetRegion(0).offset, 36u);  // a's old place is free
  // 3 + 4 bytes fit one unit of 16, so the handle stays and the other 32 bytes of the 48 are given
  // back.
  EXPECT_EQ(p.pool.Realloc(moved, 3), moved);  // shrinking frees the rest
  EXPECT_EQ(p.Read(moved), FileHandlePoolPattern(3, 1));
}

TEST(PoolFile, CountsPastTheBlockAreCutAndReported) {
  Pool p(16);
  PoolHandle a = p.Put("0123456789");
  PoolHandle b = p.Put("neighbour!");
  std::string big(40, 'X');
  // Only 6 of the 40 bytes fit behind offset 4 in a 10-byte block. The cut is at the stored size,
  // and the neighbour's text shows that nothing spilled into the next block.
  EXPECT_EQ(p.pool.Write(a, big.data(), 4, 40), ERR_OUTOFRANGE);
  EXPECT_EQ(p.Read(a), "0123XXXXXX");
  EXPECT_EQ(p.Read(b), "neighbour!");
  char out[40] = {};
  EXPECT_EQ(p.pool.Read(a, out, 8, 40), ERR_OUTOFRANGE);
  EXPECT_EQ(std::string(out, 2), "XX");
  // Offset 11 lies past the size of 10 and is refused, while offset 10, exactly at the end, is
  // valid and transfers nothing.
  EXPECT_EQ(p.pool.Read(a, out, 11, 1), ERR_OUTOFRANGE);
  EXPECT_EQ(p.pool.Read(a, out, 10, kPoolCountToEnd), nullptr);
  // The same on a locked copy.
  ASSERT_NE(p.pool.Lock(a), nullptr);
  // Three of the six bytes fit from offset 7, so "abc" is kept. The change reaches the file at the
  // unlock, which is why the text is compared only after it.
  EXPECT_EQ(p.pool.Write(a, "abcdef", 7, 6), ERR_OUTOFRANGE);
  p.pool.Unlock(a, true);
  EXPECT_EQ(p.Read(a), "0123XXXabc");
  EXPECT_EQ(p.Read(b), "neighbour!");
}

TEST(PoolFile, BadHandlesAreRefused) {
  Pool p(16);
  PoolHandle a = p.Put("0123456789");
  PoolHandle b = p.Put("abc");
  p.pool.Free(a);
  Regions before = p.Regions();
  // Handles outside the used part of the file are bad parameters; a freed
  // block, and a place inside one, overlap a free region.
  const struct {
    PoolHandle handle;
    const char* error;
  } bad[] = {{PoolHandle(0), ERR_BADPARAMS},
             {PoolHandle(12), ERR_BADPARAMS},
             {PoolHandle(100000), ERR_BADPARAMS},
             {a, ERR_INVALIDFORMAT},
             {a + 4, ERR_INVALIDFORMAT}};
  for (const auto& c : bad) {
    // Free reports through the last error only, so that is read straight away, before the
    // following calls can replace it.
    p.pool.Free(c.handle);
    EXPECT_EQ(p.pool.GetLastError(), c.error) << c.handle;
    EXPECT_EQ(p.pool.Lock(c.handle), nullptr) << c.handle;
    char byte;
    EXPECT_EQ(p.pool.Read(c.handle, &byte, 0, 1), c.error) << c.handle;
  }
  // The refused calls, Free above all, must leave the free table exactly as it was.
  EXPECT_EQ(p.Regions(), before);
  // A block whose stored size runs over the tail.
  std::string size(4, '\0');
  FileHandlePoolPutLE32(size, 0, 1000);
  // Changes the size field, 4 bytes below the handle, behind the open pool's back. The block
  // starts at 52 and the tail is at 68, so a size of 1000 cannot fit.
  p.file->Bytes().replace(b - 4, 4, size);
  EXPECT_EQ(p.pool.Size(b), 0u);
  EXPECT_EQ(p.pool.GetLastError(), ERR_INVALIDFORMAT);
  p.pool.Unlock(b, false);
  EXPECT_EQ(p.pool.GetLastError(), ERR_NOTFOUND);
}

TEST(PoolFile, OpenRefusesBadFiles) {
  const std::string good = EmptyPoolBytes(16);
  // Patches one header or table field of a valid image, so each case differs from a file that
  // opens in just that field.
  auto with = [&](uint64_t at, uint32_t v) {
    std::string s = good;
    FileHandlePoolPutLE32(s, at, v);
    return s;
  };
  // Grows the image by 8 bytes to hold a second entry, then fills in {100, 8} and {50, tail}: the
  // last entry is a proper tail, so only the order is wrong.
  std::string twoEntries = with(8, 2) + std::string(8, '\0');
  FileHandlePoolPutLE32(twoEntries, 36, 100);
  FileHandlePoolPutLE32(twoEntries, 40, 8);
  FileHandlePoolPutLE32(twoEntries, 44, 50);  // the tail before the first region
  FileHandlePoolPutLE32(twoEntries, 48, kPoolTail);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"empty", "", ERR_EOF},
      {"short header", good.substr(0, 35), ERR_EOF},
      {"magic", "POOX" + good.substr(4), ERR_NOTPOOLFILE},
      {"unit 0", with(28, 0), ERR_NOTPOOLFILE},
      {"unit huge", with(28, 1u << 20), ERR_NOTPOOLFILE},
      {"no entries", with(8, 0), ERR_INVALIDFORMAT},
      {"table in the header", with(4, 8), ERR_INVALIDFORMAT},
      {"table past the end", with(4, 1000), ERR_EOF},
      {"table too long", with(8, 100), ERR_EOF},
      {"no tail", with(40, 8), ERR_UNKNOWN},
      {"tail past the file", with(36, 1000), ERR_INVALIDFORMAT},
      {"unsorted", twoEntries, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    // Lives on the stack, which works because a failed open leaves the file with the caller; a
    // pool that kept it would delete it.
    CTestMemFile file(c.bytes);
    CFileHandlePool pool;
    EXPECT_EQ(pool.OpenFile(&file, nullptr, nullptr, false), c.error) << c.what;
    EXPECT_EQ(pool.GetFile(), nullptr) << c.what;
    EXPECT_EQ(pool.Alloc(1), PoolHandle(0)) << c.what;
  }
  CFileHandlePool pool;
  EXPECT_EQ(pool.OpenFile(nullptr, nullptr, nullptr, false), ERR_BADPARAMS);
  EXPECT_EQ(pool.Read(40, nullptr, 0, 1), ERR_NOTCREATED);
}

TEST(PoolFile, FailedFlushIsReportedAndRetried) {
  Pool p(16);
  PoolHandle a = p.Put("data");
  p.file->FailWritesFrom(1);
  EXPECT_EQ(p.pool.Flush(), ERR_WRITEFAIL);
  p.file->FailWritesFrom(0);
  p.file->FailFlush(true);
  EXPECT_EQ(p.pool.Flush(), ERR_FLUSHFAIL);
  p.file->FailFlush(false);
  // The two failed attempts must leave the pool dirty. Otherwise this call could return null
  // without writing, and the reopened copy would lack the block count.
  EXPECT_EQ(p.pool.Flush(), nullptr);
  CFileHandlePool again;
  ASSERT_EQ(again.OpenFile(new CTestMemFile(p.file->Bytes()), nullptr, nullptr, false), nullptr);
  EXPECT_EQ(again.Size(a), 4u);
  EXPECT_EQ(again.GetAllocatedCount(), 1u);
}

// ---- the index ----

struct Index {
  CTestMemFile* file;
  CPoolHandleIndex* index;
  explicit Index(const std::string& bytes) : file(new CTestMemFile(bytes)) {
    CFileHandlePool* pool = new CFileHandlePool;
    EXPECT_EQ(pool->OpenFile(file, nullptr, nullptr, false), nullptr);
    index = new CPoolHandleIndex(pool);
  }
  // Deleting the index is the fixture's whole cleanup: the pool was handed to it, and the pool
  // holds the file.
  ~Index() { delete index; }
  std::string Read(PoolHandle i) {
    std::string s(index->Size(i), '\0');
    if (!s.empty()) {
      EXPECT_EQ(index->Read(i, &s[0], 0, kPoolCountToEnd), nullptr);
    }
    return s;
  }
  PoolHandle Put(const std::string& s) {
    PoolHandle i = index->Alloc(uint32_t(s.size()));
    if (i && !s.empty()) {
      EXPECT_EQ(index->Write(i, s.data(), 0, uint32_t(s.size())), nullptr);
    }
    return i;
  }
};

TEST(PoolIndex, IndicesAreStableAndReused) {
  std::string bytes;
  {
    Index x(EmptyPoolBytes(8));
    EXPECT_EQ(x.index->GetOpenError(), nullptr);
    EXPECT_EQ(x.Put("one"), 1u);
    EXPECT_EQ(x.Put("two"), 2u);
    EXPECT_EQ(x.Put("three"), 3u);
    x.index->Free(2);
    EXPECT_EQ(x.index->Size(2), 0u);
    EXPECT_EQ(x.index->GetLastError(), ERR_BADPARAMS);
    // A freed number is handed out again before the count grows, which is why the reopened index
    // still counts 3.
    EXPECT_EQ(x.Put("again"), 2u);  // the freed index first
    ASSERT_EQ(x.index->Realloc(1, 200), 1u);  // moves the block, keeps the index
    EXPECT_EQ(x.Read(1).substr(0, 3), "one");
    // This root is the index's own. The root in the pool's header is taken by the index for the
    // handle of its table.
    x.index->SetRoot(3);
    EXPECT_EQ(x.index->Write(9, "x", 0, 1), ERR_UNKNOWN);
    EXPECT_EQ(x.index->Flush(), nullptr);
    // Copied before the scope ends, because the file goes away with the index.
    bytes = x.file->Bytes();
  }
  Index y(bytes);
  EXPECT_EQ(y.index->GetOpenError(), nullptr);
  EXPECT_EQ(y.index->GetRoot(), 3u);
  EXPECT_EQ(y.index->GetCount(), 3u);
  EXPECT_EQ(y.Read(2), "again");
  EXPECT_EQ(y.Read(3), "three");
}

TEST(PoolIndex, DamagedTableIsReportedAndNeverOverwritten) {
  std::string bytes;
  {
    Index x(EmptyPoolBytes(8));
    x.Put("one");
    ASSERT_EQ(x.index->Flush(), nullptr);
    bytes = x.file->Bytes();
  }
  // Offset 32 is the root field of the pool header, which leads to the index's table block.
  uint32_t table = FileHandlePoolLE32(bytes, 32);
  // A table that runs past the end of the file, or that starts inside the
  // header.
  const struct {
    uint32_t root;
    const char* error;
  } damages[] = {{table + 1, ERR_INVALIDFORMAT}, {12u, ERR_INVALIDFORMAT}, {5000u, ERR_INVALIDFORMAT}};
  for (const auto& d : damages) {
    const uint32_t root = d.root;
    std::string damaged = bytes;
    FileHandlePoolPutLE32(damaged, 32, root);
    std::string closed;
    {
      Index y(damaged);
      // The bytes are delivered when the file closes, so they include whatever the destructors
      // write; they can be checked only after the inner scope has ended.
      y.file->SaveOnClose(&closed);
      EXPECT_STREQ(y.index->GetOpenError(), d.error) << root;
      EXPECT_EQ(y.index->Alloc(1), PoolHandle(0));
    }
    // The damaged root must survive closing: replacing it with a fresh table would lose the only
    // reference to the old one.
    EXPECT_EQ(FileHandlePoolLE32(closed, 32), root);
  }
  std::string odd = bytes;
  FileHandlePoolPutLE32(odd, table - 4, 6);  // table block of 6 bytes: not whole entries
  Index z(odd);
  EXPECT_EQ(z.index->GetOpenError(), ERR_INVALIDFORMAT);
}

TEST(PoolIndex, CompactionPacksBlocksInIndexOrder) {
  Index x(EmptyPoolBytes(4));
  std::mt19937 rng(5);
  std::map<PoolHandle, std::string> model;
  for (int i = 0; i < 60; ++i) {
    std::string s = FileHandlePoolPattern(rng() % 200, rng());
    model[x.Put(s)] = s;
  }
  for (int i = 0; i < 25; ++i) {
    auto it = std::next(model.begin(), rng() % model.size());
    x.index->Free(it->first);
    model.erase(it);
  }
  // The string is bound by reference, so appending to it updates the model along with the block.
  // Growing some blocks scatters them out of index order and gives compaction something to
  // reorder.
  for (auto& [i, s] : model) {
    if (rng() % 3 == 0) {
      s += FileHandlePoolPattern(50, i);
      ASSERT_NE(x.index->Realloc(i, uint32_t(s.size())), 0u);
      ASSERT_EQ(x.index->Write(i, s.data(), 0, uint32_t(s.size())), nullptr);
    }
  }
  ASSERT_EQ(x.index->Flush(), nullptr);
  CFileHandlePool* pool = x.index->GetPool();
  ASSERT_GT(pool->GetRegionCount(), 1u);
  // The cap turns a compaction that makes no end into a failure: the loop then leaves err null and
  // the next check catches it.
  int steps = 0;
  const char* err = nullptr;
  while ((err = x.index->Compact()) == nullptr && steps < 100000) ++steps;
  EXPECT_EQ(err, ERR_COMPACTED);
  EXPECT_EQ(pool->GetRegionCount(), 1u);
  for (auto& [i, s] : model) EXPECT_EQ(x.Read(i), s) << i;
  // Packed in index order, the table block (index 0) first: each block
  // starts where the previous one ended.
  ASSERT_EQ(x.index->Flush(), nullptr);  // the pool's root follows the moved table
  PoolHandle table = pool->GetRoot();
  EXPECT_EQ(table, 40u);
  // Adding a footprint to a handle gives the next block's handle, since both sit 4 bytes into
  // their blocks.
  PoolHandle at = table + pool->Footprint(pool->Size(table));
  for (auto& [i, s] : model) {
    void* copy = x.index->Lock(i);
    // The index hides file positions, so the locked copy's address is used to ask the pool which
    // handle lies behind the number.
    EXPECT_EQ(pool->GetHandle(copy), at) << i;
    x.index->Unlock(i, false);
    at += pool->Footprint(uint32_t(s.size()));
  }
  // Already packed: the next step says so at once.
  EXPECT_EQ(x.index->Compact(), ERR_COMPACTED);
  ASSERT_EQ(x.index->Flush(), nullptr);
  Index y(x.file->Bytes());
  for (auto& [i, s] : model) EXPECT_EQ(y.Read(i), s) << i;
}

TEST(PoolIndex, AllocationFailures) {
  std::string bytes = EmptyPoolBytes(16);
  // Fails the first allocation, then the second and so on, until a run gets through untouched.
  // Each round starts from a fresh file and pool, so the error must come from the allocation that
  // failed in that round.
  for (uint32_t n = 1;; ++n) {
    CTestMemFile* file = new CTestMemFile(bytes);
    CFileHandlePool* pool = new CFileHandlePool;
    CMemAllocator::FailAllocation(n);
    const char* err = pool->OpenFile(file, nullptr, nullptr, false);
    CPoolHandleIndex* index = err ? nullptr : new CPoolHandleIndex(pool);
    if (index && !err) err = index->GetOpenError();
    PoolHandle i = index && !err ? index->Alloc(5) : 0;
    void* copy = i ? index->Lock(i) : nullptr;
    // Covers Alloc as well as Lock, since a failed Alloc also leaves copy null.
    if (index && !err && !copy) err = index->GetLastError();
    // Switched off before the cleanup and the checks, so that these cannot run into the failure
    // themselves.
    CMemAllocator::FailAllocation(0);
    if (copy) index->Unlock(i, false);
    // Without an index the open failed, so the pool did not take the file and both are still the
    // test's to delete.
    if (!index) {
      delete pool;
      delete file;
    }
    delete index;
    if (!err) break;
    EXPECT_TRUE(err == ERR_ALLOCFAIL || err == ERR_REALLOCFAIL) << n << " " << err;
    ASSERT_LT(n, 20u);
  }
}

}  // namespace
