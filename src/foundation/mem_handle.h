// The process-wide table of movable memory handles: small integers (1 or
// more; 0 is none) naming heap blocks, for owners of large buffers (bitmaps,
// packs). A block is addressed only while locked; it may move when resized.
//
// Every operation runs inside the memory lock (crit_sec.h). Blocks come from
// `CMemAllocator` through a `CMemHandlePool` (handle_pool.h). Freed handles in
// the middle of the table are reused first; the table grows and shrinks in
// steps of 4096 entries and is released when no handle is in use.
#pragma once

#include <cstdint>

using MemHandle = uint32_t;

// A new handle naming a block of `size` bytes, or 0 (size 0, no memory).
MemHandle MemHandleAlloc(uint32_t size);
// Releases the block and the handle; invalid or free handles are ignored.
void MemHandleFree(MemHandle handle);
// The block's address, counting one lock (locks nest up to 255); null for an
// invalid or free handle, or when 255 locks are already held.
void* MemHandleLock(MemHandle handle);
// Ends one lock; a handle that is not locked is ignored.
void MemHandleUnlock(MemHandle handle);
// Resizes the block (the handle stays): true on success; false for size 0,
// an invalid, free or locked handle, or no memory (the old block then stays).
bool MemHandleRealloc(MemHandle handle, uint32_t size);
// The lock count, 0 for an invalid handle.
uint8_t MemHandleLockCount(MemHandle handle);
// The locked address while the lock count is above 0, else null.
void* MemHandleGetPtr(MemHandle handle);

// Introspection for tests: the table's length (entries in use plus free
// entries below the last used one), and the entries it has room for.
uint32_t MemHandleTableCount();
uint32_t MemHandleTableCapacity();

// What the developer console's memory statistics show: handles in use and
// their peak, handles locked and their peak, blocks of the program-wide
// allocator and their peak.
struct MemoryCounters {
  uint32_t handles = 0;
  uint32_t handlesPeak = 0;
  uint32_t locked = 0;
  uint32_t lockedPeak = 0;
  uint64_t blocks = 0;
  uint64_t blocksPeak = 0;
};
MemoryCounters GetMemoryCounters();
