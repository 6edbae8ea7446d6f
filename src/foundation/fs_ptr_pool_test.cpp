#include "foundation/fs_ptr_pool.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log.h"

namespace {

bool InChunk(const CFSPtrPool& pool, uint32_t chunk, const void* p) {
  const char* start = static_cast<const char*>(pool.ChunkAt(chunk));
  const char* at = static_cast<const char*>(p);
  return start && at >= start && at < start + pool.BlockSize() * pool.BlocksPerChunk();
}

// Owner of records kept in the pool: the relocation callback copies a record
// and repoints the owner's slot, refusing once `refuseAfter` moves were made.
struct Owner {
  std::vector<void*> slots;
  int moves = 0;
  int refuseAfter = 1 << 30;
};

int32_t Relocate(void* source, void* destination, void* user) {
  Owner* owner = static_cast<Owner*>(user);
  if (owner->moves >= owner->refuseAfter) return 1;
  for (void*& slot : owner->slots) {
    if (slot != source) continue;
    std::memcpy(destination, source, 16);
    slot = destination;
    ++owner->moves;
    return 0;
  }
  ADD_FAILURE() << "relocation of a block that is not in use";
  return 1;
}

int32_t Refuse(void*, void*, void*) { return 1; }

// Fills a pool of 16 blocks per chunk with two chunks of records, each
// record holding its own number.
void Fill(CFSPtrPool& pool, Owner& owner, int count) {
  pool.SetBlockSize(16, 16);
  for (int i = 0; i < count; ++i) {
    void* p = pool.Alloc(16);
    ASSERT_NE(p, nullptr);
    std::memset(p, i, 16);
    owner.slots.push_back(p);
  }
}

void ExpectRecordsIntact(const Owner& owner) {
  for (size_t i = 0; i < owner.slots.size(); ++i) {
    if (!owner.slots[i]) continue;
    const uint8_t* p = static_cast<const uint8_t*>(owner.slots[i]);
    for (int b = 0; b < 16; ++b) ASSERT_EQ(p[b], static_cast<uint8_t>(i)) << "record " << i;
  }
}

}  // namespace

TEST(FSPtrPool, SizesAreRaisedAndAligned) {
  CFSPtrPool pool;
  pool.SetBlockSize(2, 8);
  EXPECT_EQ(pool.BlockSize(), 16u);
  EXPECT_EQ(pool.BlocksPerChunk(), 16u);
  CFSPtrPool pool2;
  pool2.SetBlockSize(24, 50);
  EXPECT_EQ(pool2.BlockSize(), 32u);
  EXPECT_EQ(pool2.BlocksPerChunk(), 50u);
  EXPECT_STREQ(pool.GetClassName(), "CPtrPool");
  EXPECT_EQ(pool.GetClassName(), CPtrPool::s_className);
}

TEST(FSPtrPool, AllocHandsOutChunkInAddressOrderAndReusesFreed) {
  CFSPtrPool pool;
  pool.SetBlockSize(32, 16);
  char* a = static_cast<char*>(pool.Alloc(32));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(pool.ChunkCount(), 1u);
  EXPECT_EQ(a, pool.ChunkAt(0));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  char* b = static_cast<char*>(pool.Alloc(1));
  EXPECT_EQ(b, a + 32);
  pool.Free(a);
  EXPECT_EQ(pool.Alloc(32), a);
  // Sixteen blocks fill the chunk; the seventeenth starts a second one.
  for (int i = 2; i < 16; ++i) ASSERT_TRUE(InChunk(pool, 0, pool.Alloc(32)));
  void* c = pool.Alloc(32);
  EXPECT_EQ(pool.ChunkCount(), 2u);
  EXPECT_EQ(c, pool.ChunkAt(1));
}

TEST(FSPtrPool, ReallocSizeAndRefusals) {
  CFSPtrPool unset;
  EXPECT_EQ(unset.Alloc(4), nullptr);
  EXPECT_EQ(unset.GetLastError(), ERR_NOTCREATED);

  CFSPtrPool pool;
  pool.SetBlockSize(48, 16);
  void* a = pool.Alloc(48);
  EXPECT_EQ(pool.Realloc(a, 48), a);
  EXPECT_EQ(pool.Realloc(a, 0xFFFFFFFFu), a);
  EXPECT_EQ(pool.GetLastError(), nullptr);
  EXPECT_EQ(pool.Realloc(a, 49), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_OVERMAXSIZE);
  EXPECT_EQ(pool.Alloc(49), nullptr);
  EXPECT_EQ(pool.Size(a), 48u);
  EXPECT_EQ(pool.Size(nullptr), 48u);
}

TEST(FSPtrPool, StatisticsAndDestructorLine) {
  {
    CFSPtrPool pool;
    pool.SetBlockSize(24, 16);  // blocks of 32 bytes
    void* a = pool.Alloc(24);
    pool.Alloc(24);
    pool.Alloc(24);
    pool.Free(a);
    EXPECT_EQ(pool.BytesInUse(), 64u);
    EXPECT_EQ(pool.PeakBytesInUse(), 96u);
  }
  const std::string line = DebugTraceText();
  EXPECT_NE(line.find("\nFSPtrPool "), std::string::npos) << line;
  EXPECT_NE(line.find(", block size 32, max blocks 3, max mem 96\n"), std::string::npos) << line;
}

TEST(FSPtrPool, CompactWithoutFreeEndsAtOnce) {
  CFSPtrPool pool;
  Owner owner;
  Fill(pool, owner, 32);
  EXPECT_EQ(pool.Compact(nullptr, nullptr), ERR_COMPACTED);
  EXPECT_EQ(pool.ChunkCount(), 2u);
}

// A wholly free chunk is released, whichever place it has in the array.
TEST(FSPtrPool, CompactAllReleasesFreeChunks) {
  for (uint32_t freed : {0u, 1u}) {
    CFSPtrPool pool;
    Owner owner;
    Fill(pool, owner, 32);
    const void* kept = pool.ChunkAt(1 - freed);
    for (int i = 0; i < 16; ++i) pool.Free(owner.slots[freed * 16 + i]);
    EXPECT_EQ(pool.CompactAll(nullptr, nullptr), nullptr);
    ASSERT_EQ(pool.ChunkCount(), 1u);
    EXPECT_EQ(pool.ChunkAt(0), kept);
    EXPECT_EQ(pool.FreeBlockCount(), 0u);
    // The pool goes on working after the release.
    void* p = pool.Alloc(16);
    EXPECT_EQ(pool.ChunkCount(), 2u);
    EXPECT_TRUE(InChunk(pool, 1, p));
  }
}

TEST(FSPtrPool, RefusedMovesOnlyReorderTheFreeList) {
  CFSPtrPool pool;
  Owner owner;
  Fill(pool, owner, 32);
  // Free two blocks of chunk 0 and three of chunk 1; the list is LIFO.
  pool.Free(owner.slots[3]);
  pool.Free(owner.slots[20]);
  pool.Free(owner.slots[5]);
  pool.Free(owner.slots[21]);
  pool.Free(owner.slots[22]);
  EXPECT_EQ(pool.Compact(Refuse, nullptr), nullptr);  // examines chunk 0
  EXPECT_EQ(pool.ChunkCount(), 2u);
  // Outside blocks first (in their order), then the inside ones.
  const std::vector<void*> expected = {owner.slots[22], owner.slots[21], owner.slots[20],
                                       owner.slots[5], owner.slots[3]};
  for (void* e : expected) EXPECT_EQ(pool.Alloc(16), e);
}

// A chunk is emptied by moves only when its used blocks u fit the outside
// free blocks o and u <= (blocks per chunk * chunks - o) / blocks per chunk;
// five chunks of 16 with 12 outside free blocks allow u = 4.
TEST(FSPtrPool, RelocationEmptiesAChunk) {
  CFSPtrPool pool;
  Owner owner;
  Fill(pool, owner, 80);
  for (int i = 0; i < 12; ++i) {
    pool.Free(owner.slots[i]);
    owner.slots[i] = nullptr;
    pool.Free(owner.slots[16 + i]);
    owner.slots[16 + i] = nullptr;
  }
  EXPECT_EQ(pool.Compact(Relocate, &owner), nullptr);
  EXPECT_EQ(owner.moves, 4);
  EXPECT_EQ(pool.ChunkCount(), 4u);
  ExpectRecordsIntact(owner);
  for (void* p : owner.slots) {
    if (!p) continue;
    bool found = false;
    for (uint32_t c = 0; c < pool.ChunkCount(); ++c) found = found || InChunk(pool, c, p);
    EXPECT_TRUE(found) << "record outside the remaining chunks";
  }
  EXPECT_EQ(pool.FreeBlockCount(), 8u);  // chunk 1's free blocks left over
  EXPECT_EQ(pool.BytesInUse(), 56u * 16);
  EXPECT_EQ(pool.CompactAll(Relocate, &owner), nullptr);
  EXPECT_EQ(pool.ChunkCount(), 4u);  // the rest is too full to empty
  ExpectRecordsIntact(owner);
}

TEST(FSPtrPool, RefusalMidwayKeepsEveryBlockAccounted) {
  CFSPtrPool pool;
  Owner owner;
  Fill(pool, owner, 80);
  for (int i = 0; i < 12; ++i) {
    pool.Free(owner.slots[i]);
    owner.slots[i] = nullptr;
    pool.Free(owner.slots[16 + i]);
    owner.slots[16 + i] = nullptr;
  }
  owner.refuseAfter = 2;  // the third of four moves is refused
  EXPECT_EQ(pool.Compact(Relocate, &owner), nullptr);
  EXPECT_EQ(owner.moves, 2);
  EXPECT_EQ(pool.ChunkCount(), 5u);
  ExpectRecordsIntact(owner);
  // 56 records in use, the other 24 blocks free; allocating them all gives
  // distinct blocks that no record occupies and needs no new chunk.
  EXPECT_EQ(pool.FreeBlockCount(), 24u);
  std::vector<void*> taken;
  for (int i = 0; i < 24; ++i) taken.push_back(pool.Alloc(16));
  EXPECT_EQ(pool.ChunkCount(), 5u);
  for (size_t i = 0; i < taken.size(); ++i) {
    for (size_t j = 0; j < i; ++j) ASSERT_NE(taken[i], taken[j]);
    for (void* r : owner.slots) ASSERT_NE(taken[i], r);
  }
}

TEST(FSPtrPool, AllocationFailuresLeaveThePoolUsable) {
  CFSPtrPool pool;
  pool.SetBlockSize(16, 16);
  CMemAllocator::FailAllocation(1);  // the chunk array
  EXPECT_EQ(pool.Alloc(16), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_ALLOCFAIL);
  CMemAllocator::FailAllocation(2);  // the chunk
  EXPECT_EQ(pool.Alloc(16), nullptr);
  EXPECT_EQ(pool.ChunkCount(), 0u);
  CMemAllocator::FailAllocation(0);
  EXPECT_NE(pool.Alloc(16), nullptr);

  // A compaction step whose block map cannot be allocated moves nothing.
  CFSPtrPool five;
  Owner owner;
  Fill(five, owner, 80);
  for (int i = 0; i < 12; ++i) {
    five.Free(owner.slots[i]);
    five.Free(owner.slots[16 + i]);
  }
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(five.Compact(Relocate, &owner), nullptr);
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(owner.moves, 0);
  EXPECT_EQ(five.ChunkCount(), 5u);
  EXPECT_EQ(five.FreeBlockCount(), 24u);
}
