/*
 * Puts a 16-byte header holding the data size in front of each movable memory block. Requests grow
 * by kHeader on their way to the MemHandle functions, and data addresses are moved past the header
 * on their way back. Since the size lives in the block itself, Size, Read and Write must lock it
 * to learn their bounds, and they unlock it again before returning.
 */
#include "foundation/handle_pool2.h"

#include <cstring>

#include "foundation/mem_handle.h"

namespace {

// The data starts 16 bytes into the block, keeping it aligned to 16 bytes;
// the first 4 bytes of the header hold the data size.
constexpr uint32_t kHeader = 16;
constexpr uint32_t kEmpty = 0xFFFFFFFFu;

MemHandle ToMem(PoolHandle handle) {
  // A handle too wide for 32 bits becomes 0 instead of being cut, since its low half could match
  // another block's handle.
  return handle <= UINT32_MAX ? static_cast<MemHandle>(handle) : 0;
}

uint32_t StoredSize(const void* block) {
  uint32_t size;
  std::memcpy(&size, block, sizeof size);
  return size;
}

void StoreSize(void* block, uint32_t size) { std::memcpy(block, &size, sizeof size); }

}  // namespace

PoolHandle CHandlePool2::Alloc(uint32_t size) {
  if (size == kEmpty) size = 0;
  // Keeps size + kHeader from wrapping: 0xFFFFFFF0 + 16 would give 0. The empty marker has to be
  // turned into 0 first, or it would be refused here.
  if (size > UINT32_MAX - kHeader) return 0;
  const MemHandle h = MemHandleAlloc(size + kHeader);
  if (!h) return 0;
  void* block = MemHandleLock(h);
  if (!block) {
    MemHandleFree(h);
    return 0;
  }
  StoreSize(block, size);
  MemHandleUnlock(h);
  return h;
}

PoolHandle CHandlePool2::Realloc(PoolHandle handle, uint32_t size) {
  if (size == kEmpty) size = 0;
  const MemHandle h = ToMem(handle);
  if (size > UINT32_MAX - kHeader || !MemHandleRealloc(h, size + kHeader)) {
    m_lastError = ERR_REALLOCFAIL;
    return 0;
  }
  void* block = MemHandleLock(h);
  if (!block) {
    m_lastError = ERR_LOCKFAIL;
    return 0;
  }
  // Until this line the header still holds the old size, which Size, Read and Write go by.
  StoreSize(block, size);
  MemHandleUnlock(h);
  return handle;
}

void CHandlePool2::Free(PoolHandle handle) { MemHandleFree(ToMem(handle)); }

void* CHandlePool2::Lock(PoolHandle handle) {
  char* block = static_cast<char*>(MemHandleLock(ToMem(handle)));
  return block ? block + kHeader : nullptr;
}

void CHandlePool2::Unlock(PoolHandle handle, bool) { MemHandleUnlock(ToMem(handle)); }

uint32_t CHandlePool2::Size(PoolHandle handle) {
  const MemHandle h = ToMem(handle);
  const void* block = MemHandleLock(h);
  if (!block) {
    m_lastError = ERR_LOCKFAIL;
    return 0;
  }
  const uint32_t size = StoredSize(block);
  MemHandleUnlock(h);
  return size;
}

// Locks the block and answers the data at `offset` cut to the size, with
// `*count` cut to what remains after it; null for a bad handle.
char* CHandlePool2::LockSpan(PoolHandle handle, uint32_t offset, uint32_t* count) {
  char* block = static_cast<char*>(MemHandleLock(ToMem(handle)));
  if (!block) return nullptr;
  const uint32_t size = StoredSize(block);
  // Cutting the offset first keeps size - offset from wrapping. With 10 bytes stored, offset 8 and
  // count 100 give count 2; offset 400 becomes 10 and the count 0. The block stays locked on
  // return, so the caller must unlock it.
  if (offset > size) offset = size;
  if (*count > size - offset) *count = size - offset;
  return block + kHeader + offset;
}

const char* CHandlePool2::Read(PoolHandle handle, void* buffer, uint32_t offset, uint32_t count) {
  if (count == 0) return nullptr;
  if (!buffer) return ERR_BADPARAMS;
  const char* data = LockSpan(handle, offset, &count);
  if (!data) return ERR_LOCKFAIL;
  std::memcpy(buffer, data, count);
  MemHandleUnlock(ToMem(handle));
  return nullptr;
}

const char* CHandlePool2::Write(PoolHandle handle, const void* buffer, uint32_t offset,
                                uint32_t count) {
  if (count == 0) return nullptr;
  if (!buffer) return ERR_BADPARAMS;
  char* data = LockSpan(handle, offset, &count);
  if (!data) return ERR_LOCKFAIL;
  std::memcpy(data, buffer, count);
  MemHandleUnlock(ToMem(handle));
  return nullptr;
}

uint8_t CHandlePool2::GetLockCount(PoolHandle handle) { return MemHandleLockCount(ToMem(handle)); }
