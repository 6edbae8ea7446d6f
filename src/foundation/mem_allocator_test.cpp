/*
 * Exercises the program-wide allocator and the debug pool layered on it: alignment, recorded
 * sizes, data kept across resizing, and the reaction to failure. The block count and the fault
 * countdown belong to the process, not to a pool object. Tests that check the count therefore
 * compare it with a value taken beforehand, and tests that arm the countdown hold a guard that
 * switches it off. Resized blocks are filled with a seeded byte pattern and compared with the same
 * seed afterwards.
 */
#include "foundation/mem_allocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

void Fill(void* p, uint32_t n, uint8_t seed) {
  auto* b = static_cast<uint8_t*>(p);
  // Each byte encodes its own offset modulo 256, so data that came back shifted is caught as well
  // as data that was lost. With seed 7, byte 0 holds 7 and byte 249 wraps to 0.
  for (uint32_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i);
}

bool Holds(const void* p, uint32_t n, uint8_t seed) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (uint32_t i = 0; i < n; ++i)
    if (b[i] != uint8_t(seed + i)) return false;
  return true;
}

// Disarms the fault countdown whatever the test did.
struct NoFaultsAfter {
  // The countdown is static, so one left armed would make an allocation fail in some later test.
  ~NoFaultsAfter() { CMemAllocator::FailAllocation(0); }
};

TEST(MemAllocator, OneInstanceWithBaseIdentity) {
  CMemAllocator* a = CMemAllocator::Get();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, CMemAllocator::Get());
  EXPECT_EQ(a->GetClassName(), CPtrPool::s_className);
  EXPECT_EQ(KindOf<CPtrPool>(a), a);
  EXPECT_EQ(a->GetLastError(), nullptr);
  EXPECT_EQ(a->Compact(nullptr, nullptr), ERR_NOTIMPL);
}

TEST(MemAllocator, BlocksAreAlignedAndKnowTheirSize) {
  CMemAllocator* a = CMemAllocator::Get();
  const uint64_t before = CMemAllocator::BlocksInUse();
  // Size 0 still yields a block that is counted and must be freed. 15, 16 and 17 straddle the
  // alignment step, and 65537 no longer fits 16 bits.
  for (uint32_t size : {0u, 1u, 15u, 16u, 17u, 100u, 4096u, 65537u}) {
    void* p = a->Alloc(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_TRUE(Aligned16(p)) << size;
    EXPECT_EQ(a->Size(p), size);
    Fill(p, size, 7);  // the whole block is usable
    EXPECT_EQ(CMemAllocator::BlocksInUse(), before + 1);
    a->Free(p);
  }
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
  EXPECT_EQ(a->Size(nullptr), 0u);
  a->Free(nullptr);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
}

TEST(MemAllocator, ReallocKeepsDataGrowingAndShrinking) {
  CMemAllocator* a = CMemAllocator::Get();
  void* p = a->Alloc(10);
  Fill(p, 10, 1);
  p = a->Realloc(p, 100000);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned16(p));
  EXPECT_EQ(a->Size(p), 100000u);
  EXPECT_TRUE(Holds(p, 10, 1));
  p = a->Realloc(p, 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a->Size(p), 5u);
  EXPECT_TRUE(Holds(p, 5, 1));
  // Shrinking to zero keeps a live, empty block instead of releasing it, so the pointer still has
  // to be freed.
  p = a->Realloc(p, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a->Size(p), 0u);
  a->Free(p);
}

TEST(MemAllocator, ReallocOfNullAllocates) {
  CMemAllocator* a = CMemAllocator::Get();
  const uint64_t before = CMemAllocator::BlocksInUse();
  void* p = a->Realloc(nullptr, 24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a->Size(p), 24u);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before + 1);
  a->Free(p);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
}

TEST(MemAllocator, FailedReallocLeavesTheOldBlock) {
  NoFaultsAfter guard;
  CMemAllocator* a = CMemAllocator::Get();
  void* p = a->Alloc(32);
  Fill(p, 32, 9);
  // Armed after the Alloc above, so that a count of 1 lands on the Realloc.
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(a->Realloc(p, 64), nullptr);
  EXPECT_EQ(a->Size(p), 32u);
  EXPECT_TRUE(Holds(p, 32, 9));
  EXPECT_EQ(a->GetLastError(), nullptr);  // failures show only as null
  a->Free(p);
}

TEST(MemAllocator, FaultCountdownHitsExactlyTheNthAllocation) {
  NoFaultsAfter guard;
  CMemAllocator* a = CMemAllocator::Get();
  // Alloc and a Realloc of null both count: p1 takes the countdown from 3 to 2, p2 takes it to 1,
  // and p3 is the one refused.
  CMemAllocator::FailAllocation(3);
  void* p1 = a->Alloc(8);
  void* p2 = a->Realloc(nullptr, 8);
  void* p3 = a->Alloc(8);
  void* p4 = a->Alloc(8);
  EXPECT_NE(p1, nullptr);
  EXPECT_NE(p2, nullptr);
  EXPECT_EQ(p3, nullptr);
  EXPECT_NE(p4, nullptr);  // the countdown fires once
  for (void* p : {p1, p2, p4}) a->Free(p);
}

TEST(DbgPtrPool, IdentityAndFreshState) {
  CDbgPtrPool pool;
  // This compares addresses, so the method must return the static member itself; the next check
  // compares the text.
  EXPECT_EQ(pool.GetClassName(), CDbgPtrPool::s_className);
  EXPECT_STREQ(pool.GetClassName(), "CDbgPtrPool");
  EXPECT_EQ(KindOf<CPtrPool>(&pool), &pool);
  EXPECT_EQ(KindOf<CDbgPtrPool>(&pool), &pool);
  EXPECT_EQ(pool.GetLastError(), nullptr);
}

TEST(DbgPtrPool, SizeHeaderSitsSixteenBytesInFront) {
  CDbgPtrPool pool;
  const uint64_t before = CMemAllocator::BlocksInUse();
  void* p = pool.Alloc(100);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned16(p));
  EXPECT_EQ(pool.Size(p), 100u);
  // A header of 16 bytes, not just the 4 in use, keeps the caller's pointer on a 16-byte boundary.
  // For 100 bytes the pool therefore takes 100 + 16 = 116 from the allocator.
  uint32_t stored = 0;
  std::memcpy(&stored, static_cast<uint8_t*>(p) - 16, 4);
  EXPECT_EQ(stored, 100u);
  // The header is the start of the underlying allocator block.
  EXPECT_EQ(CMemAllocator::Get()->Size(static_cast<uint8_t*>(p) - 16), 116u);
  Fill(p, 100, 3);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before + 1);
  pool.Free(p);
  EXPECT_EQ(pool.GetLastError(), nullptr);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
}

TEST(DbgPtrPool, ReallocKeepsDataAndStoresTheNewSize) {
  CDbgPtrPool pool;
  void* p = pool.Alloc(20);
  Fill(p, 20, 5);
  p = pool.Realloc(p, 5000);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Aligned16(p));
  EXPECT_EQ(pool.Size(p), 5000u);
  EXPECT_TRUE(Holds(p, 20, 5));
  EXPECT_EQ(pool.GetLastError(), nullptr);
  pool.Free(p);
}

TEST(DbgPtrPool, ErrorsLeaveBlocksAlone) {
  NoFaultsAfter guard;
  CDbgPtrPool pool;
  const uint64_t before = CMemAllocator::BlocksInUse();
  EXPECT_EQ(pool.Alloc(0), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_ZEROSIZE);
  // size + header would not fit 32 bits: refused, never wrapped.
  EXPECT_EQ(pool.Alloc(UINT32_MAX - 15), nullptr);
  // 4294967280 + 16 is exactly 2^32, which would wrap to 0, so this is the smallest size that the
  // header pushes over the limit.
  EXPECT_EQ(pool.GetLastError(), ERR_NOTENOUGHMEMORY);
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(pool.Alloc(10), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_NOTENOUGHMEMORY);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);

  void* p = pool.Alloc(10);
  Fill(p, 10, 4);
  EXPECT_EQ(pool.Realloc(p, 0), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_ZEROSIZE);
  // The allocator underneath treats a Realloc of null as an Alloc; the pool refuses it.
  EXPECT_EQ(pool.Realloc(nullptr, 8), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_NULLPOINTER);
  EXPECT_EQ(pool.Realloc(p, UINT32_MAX), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_NOTENOUGHMEMORY);
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(pool.Realloc(p, 64), nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_NOTENOUGHMEMORY);
  // Three refused resizes of p have left its size and bytes as they were, so a caller may go on
  // using the old pointer after a null result.
  EXPECT_EQ(pool.Size(p), 10u);
  EXPECT_TRUE(Holds(p, 10, 4));

  pool.Free(nullptr);
  EXPECT_EQ(pool.GetLastError(), ERR_NULLPOINTER);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before + 1);  // nothing freed
  EXPECT_EQ(pool.Size(nullptr), 0u);
  EXPECT_EQ(pool.GetLastError(), ERR_NULLPOINTER);
  pool.Free(p);
  // A successful call clears the error left by the null calls above.
  EXPECT_EQ(pool.GetLastError(), nullptr);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
}

}  // namespace
