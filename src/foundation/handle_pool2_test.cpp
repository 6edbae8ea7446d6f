/*
 * Checks CHandlePool2 on its main edges: copies cut to the stored size, the empty marker, resizing
 * locked and unlocked blocks, and the errors for handles that name no block. Each test builds its
 * own pool and frees its blocks by hand, because the pool does not release them when it goes away.
 */
#include "foundation/handle_pool2.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(HandlePool2, SizeReadAndWriteStayInBounds) {
  CHandlePool2 pool;
  const PoolHandle h = pool.Alloc(10);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(pool.Size(h), 10u);
  ASSERT_EQ(pool.Write(h, "0123456789", 0, 10), nullptr);

  char buf[16] = {};
  EXPECT_EQ(pool.Read(h, buf, 8, 100), nullptr);  // 2 bytes remain
  EXPECT_EQ(std::string(buf), "89");
  std::memset(buf, 0, sizeof buf);
  // Offsets at and past the end both succeed with nothing copied, so the zeroed buffer stays zero
  // until the check on buf[0].
  EXPECT_EQ(pool.Read(h, buf, 10, 5), nullptr);
  EXPECT_EQ(pool.Read(h, buf, 400, 5), nullptr);
  EXPECT_EQ(pool.Read(h, buf, 0, 0), nullptr);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(pool.Read(h, buf, 3, kPoolCountToEnd), nullptr);
  EXPECT_EQ(std::string(buf), "3456789");
  // Only 10 - 7 = 3 bytes fit, so "def" is dropped and the block does not grow.
  EXPECT_EQ(pool.Write(h, "abcdef", 7, 6), nullptr);  // cut at the end
  std::memset(buf, 0, sizeof buf);
  pool.Read(h, buf, 0, kPoolCountToEnd);
  EXPECT_EQ(std::string(buf), "0123456abc");
  EXPECT_EQ(pool.Read(h, nullptr, 0, 4), ERR_BADPARAMS);
  pool.Free(h);
}

TEST(HandlePool2, EmptyBlocksLocksAndRealloc) {
  CHandlePool2 pool;
  EXPECT_STREQ(pool.GetClassName(), "CHandlePool");
  const PoolHandle empty = pool.Alloc(0xFFFFFFFFu);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ(pool.Size(empty), 0u);
  pool.Free(empty);

  const PoolHandle h = pool.Alloc(4);
  pool.Write(h, "wxyz", 0, 4);
  char* p = static_cast<char*>(pool.Lock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(std::memcmp(p, "wxyz", 4), 0);
  EXPECT_EQ(pool.GetLockCount(h), 1);
  EXPECT_EQ(pool.Realloc(h, 8), 0u);  // a locked block cannot move
  EXPECT_EQ(pool.GetLastError(), ERR_REALLOCFAIL);
  // Has to come before the next Realloc, which would fail while the lock is held.
  pool.Unlock(h, true);
  EXPECT_EQ(pool.GetLockCount(h), 0);

  EXPECT_EQ(pool.Realloc(h, 1000), h);
  EXPECT_EQ(pool.Size(h), 1000u);
  char buf[5] = {};
  pool.Read(h, buf, 0, 4);
  EXPECT_STREQ(buf, "wxyz");
  EXPECT_EQ(pool.Realloc(h, 0xFFFFFFFFu), h);
  EXPECT_EQ(pool.Size(h), 0u);
  pool.Free(h);
}

TEST(HandlePool2, BadHandlesReportLockFail) {
  CHandlePool2 pool;
  char buf[4];
  // Zero, a 32-bit value that reaches the memory layer unchanged, and all ones, which ToMem turns
  // into 0 where PoolHandle is wider than 32 bits.
  for (PoolHandle bad : {PoolHandle{0}, PoolHandle{0xFFFFFFF0u}, ~PoolHandle{0}}) {
    EXPECT_EQ(pool.Read(bad, buf, 0, 4), ERR_LOCKFAIL);
    EXPECT_EQ(pool.Write(bad, buf, 0, 4), ERR_LOCKFAIL);
    EXPECT_EQ(pool.Lock(bad), nullptr);
    EXPECT_EQ(pool.Size(bad), 0u);
    EXPECT_EQ(pool.GetLastError(), ERR_LOCKFAIL);
    EXPECT_EQ(pool.Realloc(bad, 4), 0u);
    // Realloc has replaced the ERR_LOCKFAIL that Size left.
    EXPECT_EQ(pool.GetLastError(), ERR_REALLOCFAIL);
  }
  const PoolHandle h = pool.Alloc(4);
  pool.Free(h);
  EXPECT_EQ(pool.Read(h, buf, 0, 4), ERR_LOCKFAIL);
}
