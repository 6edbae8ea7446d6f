/*
 * Checks the handle table through its public functions: numbering, reuse of freed entries, nested
 * locks, resizing, growth in steps of 4096, injected allocation failures and use from several
 * threads. The table is one per process, so the fixture demands that it is empty before a test and
 * fully released afterwards, with the allocator's block count back where it began. That is why
 * each test frees what it allocated, and why the order of those frees often matters: it decides
 * whether an entry is listed for reuse or trimmed from the end.
 */
#include "foundation/mem_handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "foundation/mem_allocator.h"

namespace {

// Every test starts from an empty table, so absolute handle numbers hold, and
// must leave it empty.
class MemHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, where absolute handle numbers would
    // be off and cause misleading errors.
    ASSERT_EQ(MemHandleTableCount(), 0u) << "movable handles left allocated by an earlier test";
    m_blocksBefore = CMemAllocator::BlocksInUse();
  }
  void TearDown() override {
    // Disarmed here as well, so that a test that stops early does not pass its fault on to the
    // next one.
    CMemAllocator::FailAllocation(0);
    EXPECT_EQ(MemHandleTableCount(), 0u);
    // A capacity of 0 shows that the table's own block was given back, not merely that its entries
    // are gone.
    EXPECT_EQ(MemHandleTableCapacity(), 0u);
    EXPECT_EQ(CMemAllocator::BlocksInUse(), m_blocksBefore);
  }
  uint64_t m_blocksBefore = 0;
};

TEST_F(MemHandleTest, FirstHandleIsOneAndFreedHandlesAreReused) {
  EXPECT_EQ(MemHandleAlloc(0), 0u);
  // Size 0 is refused before any table is created.
  EXPECT_EQ(MemHandleTableCapacity(), 0u);
  EXPECT_EQ(MemHandleAlloc(8), 1u);
  EXPECT_EQ(MemHandleTableCapacity(), 4096u);
  EXPECT_EQ(MemHandleAlloc(8), 2u);
  // Handle 1 is not the last entry, so it goes on the free list and the next allocation takes it
  // instead of appending 3.
  MemHandleFree(1);
  EXPECT_EQ(MemHandleAlloc(8), 1u);
  MemHandleFree(2);
  MemHandleFree(1);
}

TEST_F(MemHandleTest, CountersFollowHandlesLocksAndTheirPeaks) {
  const MemoryCounters before = GetMemoryCounters();
  EXPECT_EQ(before.handles, 0u);
  EXPECT_EQ(before.locked, 0u);
  const MemHandle a = MemHandleAlloc(8), b = MemHandleAlloc(8), c = MemHandleAlloc(8);
  ASSERT_TRUE(a && b && c);
  ASSERT_NE(MemHandleLock(a), nullptr);
  ASSERT_NE(MemHandleLock(a), nullptr);  // a nested lock is one locked handle
  ASSERT_NE(MemHandleLock(b), nullptr);
  MemoryCounters now = GetMemoryCounters();
  EXPECT_EQ(now.handles, 3u);
  // Peaks outlive the table and are not reset between tests, so an earlier test may have pushed
  // them higher; hence at least, not equal.
  EXPECT_GE(now.handlesPeak, 3u);
  EXPECT_EQ(now.locked, 2u);
  EXPECT_GE(now.lockedPeak, 2u);
  EXPECT_GE(now.blocksPeak, now.blocks);
  MemHandleUnlock(a);
  EXPECT_EQ(GetMemoryCounters().locked, 2u);
  MemHandleUnlock(a);
  EXPECT_EQ(GetMemoryCounters().locked, 1u);
  MemHandleFree(b);  // freed while locked: no longer counted
  MemHandleFree(c);
  MemHandleFree(a);
  now = GetMemoryCounters();
  EXPECT_EQ(now.handles, 0u);
  EXPECT_EQ(now.locked, 0u);
  EXPECT_GE(now.handlesPeak, 3u);
  EXPECT_GE(now.lockedPeak, 2u);
}

TEST_F(MemHandleTest, FreeingTheLastHandleShortensTheTable) {
  for (MemHandle expect = 1; expect <= 3; ++expect) EXPECT_EQ(MemHandleAlloc(4), expect);
  // The last entry is trimmed rather than listed: the count drops from 3 to 2 and the free list
  // stays empty.
  MemHandleFree(3);
  EXPECT_EQ(MemHandleTableCount(), 2u);
  EXPECT_EQ(MemHandleAlloc(4), 3u);  // appended, not taken from a free list
  EXPECT_EQ(MemHandleTableCount(), 3u);
  for (MemHandle h = 1; h <= 3; ++h) MemHandleFree(h);
}

TEST_F(MemHandleTest, FreeingEveryHandleReleasesTheTable) {
  // Ascending order leaves free entries below the last one; once no handle is
  // in use the whole table goes and numbering starts again at 1.
  for (int i = 0; i < 3; ++i) MemHandleAlloc(4);
  MemHandleFree(1);
  MemHandleFree(2);
  EXPECT_EQ(MemHandleTableCount(), 3u);
  MemHandleFree(3);
  EXPECT_EQ(MemHandleTableCount(), 0u);
  EXPECT_EQ(MemHandleTableCapacity(), 0u);
  // Before the release the free list ran 2, then 1. Had its head survived, this call would have
  // followed an index into a table that no longer exists.
  EXPECT_EQ(MemHandleAlloc(4), 1u);
  MemHandleFree(1);
}

TEST_F(MemHandleTest, MostRecentlyFreedIsReusedFirst) {
  for (int i = 0; i < 4; ++i) MemHandleAlloc(4);
  // The list runs 2, then 3 in front of 2. The allocations below take 3 and 2, find the list
  // empty, and append 5.
  MemHandleFree(2);
  MemHandleFree(3);
  MemHandleFree(3);  // already free: ignored, the list stays sound
  EXPECT_EQ(MemHandleAlloc(4), 3u);
  EXPECT_EQ(MemHandleAlloc(4), 2u);
  EXPECT_EQ(MemHandleAlloc(4), 5u);
  for (MemHandle h = 5; h >= 1; --h) MemHandleFree(h);
}

TEST_F(MemHandleTest, InvalidHandlesAreRefusedOrIgnored) {
  MemHandle a = MemHandleAlloc(16);
  MemHandle b = MemHandleAlloc(16);
  MemHandleFree(a);  // a free entry in the middle
  // With two entries in the table these are: no handle, a freed entry, one past the end, a number
  // within the capacity but past the count, and the largest value.
  for (MemHandle bad : {MemHandle{0}, a, MemHandle{3}, MemHandle{4096}, MemHandle{UINT32_MAX}}) {
    EXPECT_EQ(MemHandleLock(bad), nullptr) << bad;
    EXPECT_EQ(MemHandleGetPtr(bad), nullptr) << bad;
    EXPECT_EQ(MemHandleLockCount(bad), 0u) << bad;
    EXPECT_FALSE(MemHandleRealloc(bad, 32)) << bad;
    MemHandleUnlock(bad);
    MemHandleFree(bad);
  }
  EXPECT_EQ(MemHandleTableCount(), 2u);
  EXPECT_NE(MemHandleLock(b), nullptr);  // b is untouched
  MemHandleUnlock(b);
  // The last handle in use goes, so the table is released together with the free entry of a.
  MemHandleFree(b);
}

TEST_F(MemHandleTest, LocksNestAndTheLastUnlockClearsTheAddress) {
  MemHandle h = MemHandleAlloc(64);
  EXPECT_EQ(MemHandleGetPtr(h), nullptr);
  void* p = MemHandleLock(h);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(MemHandleLock(h), p);
  EXPECT_EQ(MemHandleLockCount(h), 2u);
  std::memset(p, 0x5A, 64);
  MemHandleUnlock(h);
  EXPECT_EQ(MemHandleLockCount(h), 1u);
  EXPECT_EQ(MemHandleGetPtr(h), p);
  MemHandleUnlock(h);
  EXPECT_EQ(MemHandleLockCount(h), 0u);
  EXPECT_EQ(MemHandleGetPtr(h), nullptr);
  MemHandleUnlock(h);  // not locked: ignored, the count does not wrap
  EXPECT_EQ(MemHandleLockCount(h), 0u);
  // The address is fetched again because the earlier one was valid only while the lock was held.
  auto* bytes = static_cast<uint8_t*>(MemHandleLock(h));
  EXPECT_EQ(bytes[0], 0x5A);  // the data stays with the handle
  EXPECT_EQ(bytes[63], 0x5A);
  MemHandleUnlock(h);
  MemHandleFree(h);
}

TEST_F(MemHandleTest, LockCountStopsAt255) {
  MemHandle h = MemHandleAlloc(4);
  for (int i = 0; i < 255; ++i) ASSERT_NE(MemHandleLock(h), nullptr) << i;
  // The count is kept in 8 bits, so a 256th lock would wrap it to 0 and make a held block look
  // free to move. The refused call adds nothing, so 255 unlocks are enough.
  EXPECT_EQ(MemHandleLock(h), nullptr);
  EXPECT_EQ(MemHandleLockCount(h), 255u);
  for (int i = 0; i < 255; ++i) MemHandleUnlock(h);
  EXPECT_EQ(MemHandleLockCount(h), 0u);
  MemHandleFree(h);
}

TEST_F(MemHandleTest, ReallocKeepsDataAndRefusesBadRequests) {
  MemHandle h = MemHandleAlloc(8);
  // Seven letters and the terminator fill the 8 bytes exactly.
  std::memcpy(MemHandleLock(h), "handle!", 8);
  EXPECT_FALSE(MemHandleRealloc(h, 100000));  // locked blocks do not move
  MemHandleUnlock(h);
  EXPECT_FALSE(MemHandleRealloc(h, 0));
  EXPECT_STREQ(static_cast<char*>(MemHandleLock(h)), "handle!");
  MemHandleUnlock(h);

  EXPECT_TRUE(MemHandleRealloc(h, 100000));
  auto* p = static_cast<char*>(MemHandleLock(h));
  EXPECT_STREQ(p, "handle!");
  EXPECT_EQ(CMemAllocator::Get()->Size(p), 100000u);
  p[99999] = 1;
  MemHandleUnlock(h);

  // The resize makes the next allocation, so it is the one that fails; the handle must keep naming
  // the old block.
  CMemAllocator::FailAllocation(1);
  EXPECT_FALSE(MemHandleRealloc(h, 200000));
  p = static_cast<char*>(MemHandleLock(h));
  EXPECT_STREQ(p, "handle!");
  EXPECT_EQ(CMemAllocator::Get()->Size(p), 100000u);
  MemHandleUnlock(h);
  MemHandleFree(h);
}

TEST_F(MemHandleTest, TableGrowsAndShrinksInGroupsOf4096) {
  std::vector<MemHandle> handles;
  // Capacity is (count / 4096 + 1) * 4096, so there is room for one more entry than is needed.
  // 4095 entries give 4096, while 4096 entries already give 8192.
  for (int i = 0; i < 4095; ++i) handles.push_back(MemHandleAlloc(1));
  EXPECT_EQ(handles.back(), 4095u);
  EXPECT_EQ(MemHandleTableCapacity(), 4096u);
  handles.push_back(MemHandleAlloc(1));
  EXPECT_EQ(handles.back(), 4096u);
  EXPECT_EQ(MemHandleTableCapacity(), 8192u);
  handles.push_back(MemHandleAlloc(1));
  EXPECT_EQ(MemHandleTableCapacity(), 8192u);
  MemHandleFree(handles.back());
  handles.pop_back();
  EXPECT_EQ(MemHandleTableCapacity(), 8192u);  // 4096 remain
  MemHandleFree(handles.back());
  handles.pop_back();
  EXPECT_EQ(MemHandleTableCount(), 4095u);
  EXPECT_EQ(MemHandleTableCapacity(), 4096u);
  while (!handles.empty()) {
    MemHandleFree(handles.back());
    handles.pop_back();
  }
}

// Allocation takes a block and, the first time, the table: a failure at
// either step gives 0 and leaves nothing behind.
TEST_F(MemHandleTest, AllocationFaultSweep) {
  MemHandle h = 0;
  uint32_t n = 1;
  for (; n < 10 && h == 0; ++n) {
    CMemAllocator::FailAllocation(n);
    h = MemHandleAlloc(32);
    // A countdown longer than the allocations made is still armed after the call, so it is cleared
    // before anything else allocates.
    CMemAllocator::FailAllocation(0);
    if (h == 0) {
      EXPECT_EQ(MemHandleTableCount(), 0u);
      EXPECT_EQ(MemHandleTableCapacity(), 0u);
      EXPECT_EQ(CMemAllocator::BlocksInUse(), m_blocksBefore);
    }
  }
  EXPECT_EQ(h, 1u);
  // The third round succeeds with n at 3, and the loop's increment then makes it 4.
  EXPECT_EQ(n, 4u);  // failed at the block, then at the table, then succeeded
  MemHandleFree(h);
}

TEST_F(MemHandleTest, FailedTableGrowthReleasesTheBlock) {
  std::vector<MemHandle> handles;
  // 4095 entries are the most that the first group serves; the next handle needs a table of 8192.
  for (int i = 0; i < 4095; ++i) handles.push_back(MemHandleAlloc(1));
  const uint64_t blocks = CMemAllocator::BlocksInUse();
  CMemAllocator::FailAllocation(2);  // the block succeeds, growing the table fails
  EXPECT_EQ(MemHandleAlloc(1), 0u);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), blocks);
  EXPECT_EQ(MemHandleTableCount(), 4095u);
  EXPECT_EQ(MemHandleTableCapacity(), 4096u);
  // The fault has fired and the count did not advance, so a retry gets the number the failed call
  // would have had.
  EXPECT_EQ(MemHandleAlloc(1), 4096u);
  handles.push_back(4096);
  for (MemHandle h : handles) MemHandleFree(h);  // frees in the middle, then the last
}

TEST_F(MemHandleTest, ConcurrentUsersKeepTheTableSound) {
  auto worker = [](uint8_t tag) {
    for (int i = 0; i < 500; ++i) {
      MemHandle h = MemHandleAlloc(16);
      if (h == 0) continue;
      auto* p = static_cast<uint8_t*>(MemHandleLock(h));
      std::memset(p, tag, 16);
      MemHandleUnlock(h);
      // Between the two locks other threads can allocate and free, so a block handed out twice
      // would show a foreign tag here.
      p = static_cast<uint8_t*>(MemHandleLock(h));
      const bool intact = p[0] == tag && p[15] == tag;
      MemHandleUnlock(h);
      MemHandleFree(h);
      if (!intact) ADD_FAILURE() << "block of another thread seen";
    }
  };
  std::vector<std::thread> threads;
  for (uint8_t t = 1; t <= 4; ++t) threads.emplace_back(worker, t);
  // Joined before the count is read, since a running worker may still hold a handle.
  for (auto& t : threads) t.join();
  EXPECT_EQ(MemHandleTableCount(), 0u);
}

}  // namespace
