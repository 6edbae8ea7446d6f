// Allocators of addressable blocks.
//
// This file: `CPtrPool` (the allocator interface), `CMemAllocator` (the
// program-wide heap allocator, `CMemAllocator::Get()`) and `CDbgPtrPool` (an
// allocator that records each block's size in front of it).
// Related files: handle_pool.h (`CHandlePool`, `CMemHandlePool`: blocks named
// by handles), mem_handle.h (the global table of movable memory handles),
// sort_search.h (`ReallocGranular` and the sort/search/hash helpers).
//
// Every block handed out is aligned to 16 bytes. Sizes are 32-bit byte counts.
#pragma once

#include <cstdint>

#include "foundation/object.h"

// Relocation callback of `CPtrPool::Compact`: copies the block at `source` to
// `destination`, makes every reference to `source` point to `destination` and
// answers 0; any other answer refuses the move.
typedef int32_t (*PtrPoolRelocateFn)(void* source, void* destination, void* user);

// Allocator interface. Operations that fail answer null and leave an error
// name in `GetLastError` (some allocators, such as `CMemAllocator`, report
// failures only by the null result).
class CPtrPool : public virtual CObject {
  DM_DECLARE_CLASS(CPtrPool, CObject)

 public:
  CPtrPool() = default;
  ~CPtrPool() override = default;
  CPtrPool(const CPtrPool&) = delete;
  CPtrPool& operator=(const CPtrPool&) = delete;

  // A new block of `size` bytes, or null.
  virtual void* Alloc(uint32_t size) = 0;
  // The block resized to `size` bytes (possibly moved), or null, in which case
  // the old block is unchanged and still owned by the caller.
  virtual void* Realloc(void* block, uint32_t size) = 0;
  virtual void Free(void* block) = 0;
  // Usable size of a block in bytes; 0 when the allocator cannot tell.
  virtual uint32_t Size(const void* block);
  virtual const char* GetLastError();
  // One step of compaction: null when it did work, ERR_COMPACTED when nothing
  // is left, or an error name. Default: ERR_NOTIMPL.
  virtual const char* Compact(PtrPoolRelocateFn relocate, void* user);

 protected:
  const char* m_lastError = nullptr;
};

// The program-wide allocator over the C heap. Each operation runs inside the
// memory lock (crit_sec.h), so it may be used from any thread. Its last error
// stays null: failures show only as null results.
//
// Alloc(0) gives a valid block of size 0. Realloc(null, n) allocates;
// Realloc(p, 0) keeps a block of size 0. Free(null) does nothing. Size gives
// the size last requested for the block.
class CMemAllocator : public CPtrPool {
 public:
  // The one instance: created on the first call (safe from static
  // initialisers and concurrent first callers) and never destroyed, so it
  // serves static destructors and threads until the process ends.
  static CMemAllocator* Get();

  void* Alloc(uint32_t size) override;
  void* Realloc(void* block, uint32_t size) override;
  void Free(void* block) override;
  uint32_t Size(const void* block) override;

  // Fault injection for tests: the `n`-th Alloc or Realloc from now (1 = the
  // next) fails as if the heap were exhausted; 0 turns this off. Each call
  // replaces the previous countdown.
  static void FailAllocation(uint32_t n);
  // Number of blocks currently allocated (for leak checks in tests).
  static uint64_t BlocksInUse();
  // The most blocks ever allocated at once.
  static uint64_t BlocksPeak();

 private:
  CMemAllocator() = default;
  ~CMemAllocator() override = default;
};

// Allocator that keeps the requested size in a 16-byte header in front of
// each block (taken from `CMemAllocator`). Errors (last error): ERR_ZEROSIZE,
// ERR_NULLPOINTER, ERR_NOTENOUGHMEMORY; a successful call clears it.
class CDbgPtrPool : public CPtrPool {
  DM_DECLARE_CLASS(CDbgPtrPool, CPtrPool)

 public:
  CDbgPtrPool() = default;
  ~CDbgPtrPool() override = default;

  void* Alloc(uint32_t size) override;
  void* Realloc(void* block, uint32_t size) override;
  void Free(void* block) override;
  uint32_t Size(const void* block) override;
};
