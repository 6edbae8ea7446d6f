// A `CHandlePool` over the movable memory handles (mem_handle.h) that keeps
// each block's size in front of its data, so that Size, Read and Write work
// within bounds.
//
// A handle is a movable memory handle whose block holds a 16-byte header (the
// data size as a 32-bit value) followed by the data; Lock answers the data's
// address. The pool has no state of its own: deleting it does not free its
// blocks. Answers "CHandlePool" as its class name.
//
// Error names: ERR_REALLOCFAIL, ERR_LOCKFAIL (also left as the last error by
// Realloc and Size).
#pragma once

#include <cstdint>

#include "foundation/handle_pool.h"

class CHandlePool2 : public CHandlePool {
 public:
  // A new block of `size` bytes (0xFFFFFFFF: an empty block), or 0.
  PoolHandle Alloc(uint32_t size) override;
  // The same handle with the block resized (0xFFFFFFFF: empty), or 0 with the
  // block unchanged. The handle must not be locked.
  PoolHandle Realloc(PoolHandle handle, uint32_t size) override;
  void Free(PoolHandle handle) override;
  void* Lock(PoolHandle handle) override;
  void Unlock(PoolHandle handle, bool modified) override;
  // The stored size, 0 on failure.
  uint32_t Size(PoolHandle handle) override;
  // Copy between the data at `offset` and `buffer`: the offset is cut to the
  // size and the count to what remains after it (kPoolCountToEnd: all of it).
  // A count of 0 copies nothing. ERR_LOCKFAIL for a bad handle.
  const char* Read(PoolHandle handle, void* buffer, uint32_t offset, uint32_t count) override;
  const char* Write(PoolHandle handle, const void* buffer, uint32_t offset,
                    uint32_t count) override;
  // The handle's lock count.
  virtual uint8_t GetLockCount(PoolHandle handle);

 private:
  char* LockSpan(PoolHandle handle, uint32_t offset, uint32_t* count);
};
