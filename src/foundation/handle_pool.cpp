/*
 * Gives the handle pool interface its default answers and implements a pool over the program-wide
 * allocator. That pool casts between handle and address and keeps no table or lock count, so a
 * handle is good only while its block stays allocated at that address.
 */
#include "foundation/handle_pool.h"

#include "foundation/mem_allocator.h"

DM_DEFINE_CLASS(CHandlePool)

void* CHandlePool::GetPtr(PoolHandle) { return nullptr; }
PoolHandle CHandlePool::GetHandle(const void*) { return 0; }
uint32_t CHandlePool::Size(PoolHandle) { return 0; }
const char* CHandlePool::Read(PoolHandle, void*, uint32_t, uint32_t) { return nullptr; }
const char* CHandlePool::Write(PoolHandle, const void*, uint32_t, uint32_t) { return nullptr; }
const char* CHandlePool::GetLastError() { return m_lastError; }
const char* CHandlePool::Compact() { return ERR_NOTIMPL; }
const char* CHandlePool::Flush() { return nullptr; }
void CHandlePool::SetRoot(PoolHandle) {}
PoolHandle CHandlePool::GetRoot() { return 0; }

PoolHandle CMemHandlePool::Alloc(uint32_t size) {
  return reinterpret_cast<PoolHandle>(CMemAllocator::Get()->Alloc(size));
}

PoolHandle CMemHandlePool::Realloc(PoolHandle handle, uint32_t size) {
  void* block = reinterpret_cast<void*>(handle);
  // The block may move, so the caller must replace its old handle with a nonzero answer.
  return reinterpret_cast<PoolHandle>(CMemAllocator::Get()->Realloc(block, size));
}

void CMemHandlePool::Free(PoolHandle handle) {
  CMemAllocator::Get()->Free(reinterpret_cast<void*>(handle));
}

void* CMemHandlePool::Lock(PoolHandle handle) { return reinterpret_cast<void*>(handle); }
// Callers write straight into the block, so there is nothing to store back.
void CMemHandlePool::Unlock(PoolHandle, bool) {}
void* CMemHandlePool::GetPtr(PoolHandle handle) { return reinterpret_cast<void*>(handle); }

PoolHandle CMemHandlePool::GetHandle(const void* address) {
  // No lookup is made: an address inside a block also comes back unchanged, though only the
  // block's start is its handle.
  return reinterpret_cast<PoolHandle>(address);
}

uint32_t CMemHandlePool::Size(PoolHandle handle) {
  return CMemAllocator::Get()->Size(reinterpret_cast<void*>(handle));
}
