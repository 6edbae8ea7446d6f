/*
 * Runs a binary heap in one array: Push appends in the last slot and sifts the element up, Pop
 * moves the last element to the root and sifts it down. Init has to come first, because it stores
 * the comparison callback that sifting calls. Set may leave the order broken, and Rebuild then
 * closes the gaps and sifts everything back into order.
 */
#include "foundation/ptr_heap.h"

#include <cstring>

#include "foundation/mem_allocator.h"
#include "foundation/object.h"

namespace {

// Byte size of `n` pointer slots, or 0 when it does not fit in 32 bits.
uint32_t SlotBytes(uint64_t n) {
  // The product is formed in 64 bits so it cannot wrap: with 8-byte pointers, 536870912 slots need
  // 4294967296 bytes, which gives 0.
  const uint64_t bytes = n * sizeof(void*);
  return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace

const char* CPtrHeap::Init(uint32_t capacity, PtrHeapCompareFn compare, PtrHeapReleaseFn release) {
  // Runs before the callbacks are replaced, so old elements go to the old release callback.
  Free();
  m_compare = compare;
  m_release = release;
  if (capacity == 0) return nullptr;
  const uint32_t bytes = SlotBytes(capacity);
  m_slots = bytes ? static_cast<void**>(CMemAllocator::Get()->Alloc(bytes)) : nullptr;
  if (!m_slots) return ERR_ALLOCFAIL;
  m_capacity = capacity;
  return nullptr;
}

bool CPtrHeap::Before(uint32_t a, uint32_t b) const {
  return m_compare(m_slots[a - 1], m_slots[b - 1]) < 0;
}

void CPtrHeap::Swap(uint32_t a, uint32_t b) {
  void* t = m_slots[a - 1];
  m_slots[a - 1] = m_slots[b - 1];
  m_slots[b - 1] = t;
}

void CPtrHeap::SiftUp(uint32_t slot) {
  // Rises while the parent does not compare below it, so an element equal to
  // its parent moves above it.
  while (slot > 1 && !Before(slot / 2, slot)) {
    Swap(slot / 2, slot);
    slot /= 2;
  }
}

void CPtrHeap::SiftDown(uint32_t slot, uint32_t count) {
  if (count > m_count) count = m_count;
  // Slot 0 would be its own child (0 * 2 = 0), so it is refused; doubling in 64 bits keeps a large
  // slot from wrapping.
  while (slot >= 1 && uint64_t{slot} * 2 <= count) {
    uint32_t child = slot * 2;
    if (child + 1 <= count && Before(child + 1, child)) ++child;  // ties go left
    if (!Before(child, slot)) return;
    Swap(child, slot);
    slot = child;
  }
}

const char* CPtrHeap::Push(void* element) {
  if (!m_slots) return ERR_ALLOCFAIL;
  if (m_count >= m_capacity) return ERR_UNKNOWN;
  m_slots[m_count++] = element;
  SiftUp(m_count);
  return nullptr;
}

void* CPtrHeap::Pop() {
  if (m_count == 0) return nullptr;
  void* first = m_slots[0];
  // With one element this copies the slot onto itself, and the sift over 0 slots does nothing.
  m_slots[0] = m_slots[--m_count];
  SiftDown(1, m_count);
  return first;
}

void CPtrHeap::Set(uint32_t slot, void* element) {
  if (slot >= 1 && slot <= m_count) m_slots[slot - 1] = element;
}

void CPtrHeap::Rebuild(bool siftDown) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_slots[i]) m_slots[kept++] = m_slots[i];
  m_count = kept;
  if (siftDown) {
    // Starts at the last parent, so both subtrees are already heaps when a slot sinks: with 5
    // elements, slot 2, then slot 1.
    for (uint32_t slot = m_count / 2; slot >= 1; --slot) SiftDown(slot, m_count);
  } else {
    for (uint32_t slot = 2; slot <= m_count; ++slot) SiftUp(slot);
  }
}

const char* CPtrHeap::Grow(uint32_t extra) {
  const uint64_t capacity = uint64_t{m_capacity} + extra;
  const uint32_t bytes = SlotBytes(capacity);
  if (!bytes) return ERR_ALLOCFAIL;
  // The old array is freed only after this succeeds, so a failure leaves the heap as it was.
  void** slots = static_cast<void**>(CMemAllocator::Get()->Alloc(bytes));
  if (!slots) return ERR_ALLOCFAIL;
  if (m_count) std::memcpy(slots, m_slots, m_count * sizeof(void*));
  CMemAllocator::Get()->Free(m_slots);
  m_slots = slots;
  m_capacity = static_cast<uint32_t>(capacity);
  return nullptr;
}

void CPtrHeap::Free() {
  if (m_release)
    for (uint32_t i = 0; i < m_count; ++i) m_release(m_slots[i], 0);
  CMemAllocator::Get()->Free(m_slots);
  m_slots = nullptr;
  // With a zero count, a second Free, such as the destructor's, releases no element twice.
  m_capacity = m_count = 0;
}
