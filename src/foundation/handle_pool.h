// Storages of blocks named by handles.
//
// This file: `CHandlePool` (the interface) and `CMemHandlePool` (blocks of the
// program-wide allocator whose handle is their address). The block and pool
// files implement `CHandlePool` over files. Related files: mem_allocator.h
// (`CPtrPool`, `CMemAllocator`), mem_handle.h (the movable handle table).
#pragma once

#include <cstdint>

#include "foundation/object.h"

// A handle of a `CHandlePool`: pointer-sized, since `CMemHandlePool` uses
// block addresses as handles. 0 is no handle.
using PoolHandle = uintptr_t;

// Count of `CHandlePool::Read`/`Write` meaning "to the end of the block".
constexpr uint32_t kPoolCountToEnd = 0xFFFFFFFFu;

// A block is addressable only while locked: `Lock` answers its address and
// locks nest; when the last `Unlock` ends and any unlock reported the block
// modified, a stored block is written back and the address becomes invalid.
class CHandlePool : public virtual CObject {
  DM_DECLARE_CLASS(CHandlePool, CObject)

 public:
  CHandlePool() = default;
  ~CHandlePool() override = default;
  CHandlePool(const CHandlePool&) = delete;
  CHandlePool& operator=(const CHandlePool&) = delete;

  // New block of `size` bytes: its handle, or 0.
  virtual PoolHandle Alloc(uint32_t size) = 0;
  // Resizes: the handle (possibly a new one), or 0 with the block unchanged.
  virtual PoolHandle Realloc(PoolHandle handle, uint32_t size) = 0;
  virtual void Free(PoolHandle handle) = 0;
  // Address of the block, counting one lock; null on failure.
  virtual void* Lock(PoolHandle handle) = 0;
  virtual void Unlock(PoolHandle handle, bool modified) = 0;
  // Address of a locked block, else null. Default: null.
  virtual void* GetPtr(PoolHandle handle);
  // Handle of the locked block at `address`, else 0. Default: 0.
  virtual PoolHandle GetHandle(const void* address);
  // Size of the block in bytes. Default: 0.
  virtual uint32_t Size(PoolHandle handle);
  // Copy `count` bytes (kPoolCountToEnd: to the end) between the block at
  // `offset` and `buffer`; error name or null. Default: null, nothing copied.
  virtual const char* Read(PoolHandle handle, void* buffer, uint32_t offset, uint32_t count);
  virtual const char* Write(PoolHandle handle, const void* buffer, uint32_t offset,
                            uint32_t count);
  virtual const char* GetLastError();
  // Compacts the storage. Default: ERR_NOTIMPL.
  virtual const char* Compact();
  // Writes pending state to the storage; error name or null. Default: null.
  virtual const char* Flush();
  // One distinguished handle (the storage's root object). Defaults: ignored, 0.
  virtual void SetRoot(PoolHandle handle);
  virtual PoolHandle GetRoot();

 protected:
  const char* m_lastError = nullptr;
};

// Blocks of `CMemAllocator` whose handle is the block's address: Lock, GetPtr
// and GetHandle answer their argument, Unlock does nothing, Size is the
// allocator's. Takes no lock of its own (the allocator takes the memory lock).
// Answers "CHandlePool" as its class name.
class CMemHandlePool : public CHandlePool {
 public:
  PoolHandle Alloc(uint32_t size) override;
  PoolHandle Realloc(PoolHandle handle, uint32_t size) override;
  void Free(PoolHandle handle) override;
  void* Lock(PoolHandle handle) override;
  void Unlock(PoolHandle handle, bool modified) override;
  void* GetPtr(PoolHandle handle) override;
  PoolHandle GetHandle(const void* address) override;
  uint32_t Size(PoolHandle handle) override;
};
