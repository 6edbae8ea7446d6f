/*
 * Checks CMemHandlePool, where a handle is simply the address of its block, so locking gives back
 * the same value. The block count and forced failures of CMemAllocator show that blocks are
 * released by Free and survive a failed resize.
 */
#include "foundation/handle_pool.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/mem_allocator.h"

namespace {

TEST(MemHandlePool, HandleIsTheBlockAddress) {
  CMemHandlePool pool;
  EXPECT_STREQ(pool.GetClassName(), "CHandlePool");
  EXPECT_EQ(KindOf<CHandlePool>(&pool), &pool);
  // Only the difference counts, since other blocks may already be in use.
  const uint64_t before = CMemAllocator::BlocksInUse();
  PoolHandle h = pool.Alloc(40);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(h % 16, 0u);
  void* p = pool.Lock(h);
  EXPECT_EQ(p, reinterpret_cast<void*>(h));
  EXPECT_EQ(pool.Lock(h), p);  // locks nest trivially
  EXPECT_EQ(pool.GetPtr(h), p);
  EXPECT_EQ(pool.GetHandle(p), h);
  EXPECT_EQ(pool.Size(h), 40u);
  std::memset(p, 0xAB, 40);
  pool.Unlock(h, true);
  pool.Unlock(h, false);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before + 1);
  pool.Free(h);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
  EXPECT_EQ(pool.Lock(0), nullptr);
}

TEST(MemHandlePool, ReallocKeepsDataAndFailureKeepsTheBlock) {
  CMemHandlePool pool;
  PoolHandle h = pool.Alloc(8);
  std::memcpy(pool.Lock(h), "abcdefgh", 8);
  pool.Unlock(h, true);
  // The handle is the address, so a resize may change it; from here on only the returned handle is
  // used.
  PoolHandle moved = pool.Realloc(h, 50000);
  ASSERT_NE(moved, 0u);
  EXPECT_EQ(pool.Size(moved), 50000u);
  EXPECT_EQ(std::memcmp(pool.Lock(moved), "abcdefgh", 8), 0);
  pool.Unlock(moved, false);
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(pool.Realloc(moved, 60000), 0u);
  CMemAllocator::FailAllocation(0);
  // The failed resize returned 0 without freeing, so the old handle still owns its 50000 bytes and
  // must be freed below.
  EXPECT_EQ(pool.Size(moved), 50000u);
  EXPECT_EQ(std::memcmp(pool.GetPtr(moved), "abcdefgh", 8), 0);
  pool.Free(moved);
}

TEST(MemHandlePool, KeepsTheBaseDefaults) {
  CMemHandlePool pool;
  PoolHandle h = pool.Alloc(4);
  std::memcpy(pool.Lock(h), "wxyz", 4);
  // Differs from the block's "wxyz", so a copy in either direction would show.
  char buffer[4] = {'1', '2', '3', '4'};
  EXPECT_EQ(pool.Read(h, buffer, 0, 4), nullptr);
  EXPECT_EQ(std::memcmp(buffer, "1234", 4), 0);  // nothing copied
  EXPECT_EQ(pool.Write(h, buffer, 0, kPoolCountToEnd), nullptr);
  EXPECT_EQ(std::memcmp(pool.GetPtr(h), "wxyz", 4), 0);
  EXPECT_EQ(pool.Compact(), ERR_NOTIMPL);
  EXPECT_EQ(pool.Flush(), nullptr);
  pool.SetRoot(h);
  EXPECT_EQ(pool.GetRoot(), 0u);
  EXPECT_EQ(pool.GetLastError(), nullptr);
  pool.Unlock(h, true);
  pool.Free(h);
}

}  // namespace
