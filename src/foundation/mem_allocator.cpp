// Allocators of addressable blocks.
//
// Design: `CMemAllocator` is the one gateway to the C heap. It puts a 16-byte
// header holding the requested size in front of every block, so `Size` is
// exact and portable without a platform usable-size query, and the address
// handed out keeps the heap's 16-byte alignment. Its operations and its
// fault-injection countdown are serialised by the memory lock. `CDbgPtrPool`
// and the handle storages build on it, so one countdown reaches them all.
#include "foundation/mem_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/crit_sec.h"

static_assert(alignof(std::max_align_t) >= 16, "the heap must give 16-byte aligned blocks");

DM_DEFINE_CLASS(CPtrPool)
DM_DEFINE_CLASS(CDbgPtrPool)

namespace {

constexpr size_t kHeaderSize = 16;  // keeps the caller's address 16-byte aligned

uint32_t g_failCountdown = 0;  // guarded by the memory lock
uint64_t g_blocksInUse = 0;    // guarded by the memory lock
uint64_t g_blocksPeak = 0;     // the most ever in use, same lock

// True when the armed countdown says this allocation must fail.
bool InjectedFailure() {
  if (g_failCountdown == 0) return false;
  return --g_failCountdown == 0;
}

unsigned char* HeaderOf(const void* block) {
  return static_cast<unsigned char*>(const_cast<void*>(block)) - kHeaderSize;
}

void* Publish(unsigned char* raw, uint32_t size) {
  std::memcpy(raw, &size, sizeof size);
  return raw + kHeaderSize;
}

}  // namespace

uint32_t CPtrPool::Size(const void*) { return 0; }
const char* CPtrPool::GetLastError() { return m_lastError; }
const char* CPtrPool::Compact(PtrPoolRelocateFn, void*) { return ERR_NOTIMPL; }

CMemAllocator* CMemAllocator::Get() {
  // Built in static storage and never destroyed; the guarded local static
  // makes concurrent first calls safe.
  alignas(CMemAllocator) static unsigned char storage[sizeof(CMemAllocator)];
  static CMemAllocator* instance = new (storage) CMemAllocator;
  return instance;
}

void* CMemAllocator::Alloc(uint32_t size) {
  CritSecGuard guard(MemoryLock());
  if (InjectedFailure()) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::malloc(kHeaderSize + size));
  if (!raw) return nullptr;
  if (++g_blocksInUse > g_blocksPeak) g_blocksPeak = g_blocksInUse;
  return Publish(raw, size);
}

void* CMemAllocator::Realloc(void* block, uint32_t size) {
  if (!block) return Alloc(size);
  CritSecGuard guard(MemoryLock());
  if (InjectedFailure()) return nullptr;
  auto* raw = static_cast<unsigned char*>(std::realloc(HeaderOf(block), kHeaderSize + size));
  if (!raw) return nullptr;
  return Publish(raw, size);
}

void CMemAllocator::Free(void* block) {
  if (!block) return;
  CritSecGuard guard(MemoryLock());
  --g_blocksInUse;
  std::free(HeaderOf(block));
}

uint32_t CMemAllocator::Size(const void* block) {
  if (!block) return 0;
  CritSecGuard guard(MemoryLock());
  uint32_t size;
  std::memcpy(&size, HeaderOf(block), sizeof size);
  return size;
}

void CMemAllocator::FailAllocation(uint32_t n) {
  CritSecGuard guard(MemoryLock());
  g_failCountdown = n;
}

uint64_t CMemAllocator::BlocksInUse() {
  CritSecGuard guard(MemoryLock());
  return g_blocksInUse;
}

uint64_t CMemAllocator::BlocksPeak() {
  CritSecGuard guard(MemoryLock());
  return g_blocksPeak;
}

namespace {

constexpr uint32_t kDbgHeaderSize = 16;  // holds the 32-bit size; keeps alignment

// The block with its header, or null when size + header does not fit 32 bits.
bool DbgFits(uint32_t size) { return size <= UINT32_MAX - kDbgHeaderSize; }

void* DbgPublish(void* raw, uint32_t size) {
  std::memcpy(raw, &size, sizeof size);
  return static_cast<unsigned char*>(raw) + kDbgHeaderSize;
}

void* DbgHeader(const void* block) {
  return static_cast<unsigned char*>(const_cast<void*>(block)) - kDbgHeaderSize;
}

}  // namespace

void* CDbgPtrPool::Alloc(uint32_t size) {
  if (size == 0) {
    m_lastError = ERR_ZEROSIZE;
    return nullptr;
  }
  void* raw = DbgFits(size) ? CMemAllocator::Get()->Alloc(size + kDbgHeaderSize) : nullptr;
  if (!raw) {
    m_lastError = ERR_NOTENOUGHMEMORY;
    return nullptr;
  }
  m_lastError = nullptr;
  return DbgPublish(raw, size);
}

void* CDbgPtrPool::Realloc(void* block, uint32_t size) {
  if (size == 0 || !block) {
    m_lastError = size == 0 ? ERR_ZEROSIZE : ERR_NULLPOINTER;
    return nullptr;
  }
  void* raw = DbgFits(size)
                  ? CMemAllocator::Get()->Realloc(DbgHeader(block), size + kDbgHeaderSize)
                  : nullptr;
  if (!raw) {
    m_lastError = ERR_NOTENOUGHMEMORY;
    return nullptr;
  }
  m_lastError = nullptr;
  return DbgPublish(raw, size);
}

void CDbgPtrPool::Free(void* block) {
  if (!block) {
    m_lastError = ERR_NULLPOINTER;
    return;
  }
  m_lastError = nullptr;
  CMemAllocator::Get()->Free(DbgHeader(block));
}

uint32_t CDbgPtrPool::Size(const void* block) {
  if (!block) {
    m_lastError = ERR_NULLPOINTER;
    return 0;
  }
  uint32_t size;
  std::memcpy(&size, DbgHeader(block), sizeof size);
  return size;
}
