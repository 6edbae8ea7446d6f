// A min-heap of pointers kept in an array, ordered by a comparison callback.
// The message heap (message_heap.h) is built on it.
//
// Slots count from 1: slot i has its children at 2i and 2i + 1, and an
// element is never later than either child. The storage comes from
// `CMemAllocator`. The heap owns its storage, not the elements; an optional
// release callback is called for every element when the heap is freed.
//
// Error names: ERR_ALLOCFAIL (no storage, or it cannot grow), ERR_UNKNOWN
// (the heap is full).
#pragma once

#include <cstdint>

// Negative when `a` comes first, 0 when equal, positive when `b` comes first.
typedef int16_t (*PtrHeapCompareFn)(const void* a, const void* b);
// Called with (element, 0) for every element when the heap is freed.
typedef void (*PtrHeapReleaseFn)(void* element, uintptr_t user);

class CPtrHeap {
 public:
  CPtrHeap() = default;
  ~CPtrHeap() { Free(); }
  CPtrHeap(const CPtrHeap&) = delete;
  CPtrHeap& operator=(const CPtrHeap&) = delete;

  // Allocates room for `capacity` elements (none for 0); frees any earlier
  // storage first. ERR_ALLOCFAIL when the storage cannot be allocated.
  const char* Init(uint32_t capacity, PtrHeapCompareFn compare, PtrHeapReleaseFn release);
  // Adds an element, which rises to its place. ERR_ALLOCFAIL without
  // storage, ERR_UNKNOWN when the heap is full.
  const char* Push(void* element);
  // Removes and returns the first element; null when empty.
  void* Pop();
  // The first element, or null when empty.
  void* Top() const { return m_count ? m_slots[0] : nullptr; }
  // Lets the element in `slot` sink among the first `count` slots.
  void SiftDown(uint32_t slot, uint32_t count);
  // Removes null slots, keeping the order of the rest, and restores the heap
  // order: with `siftDown` by sinking every slot from count / 2 down to 1,
  // otherwise by letting every element from slot 2 upward rise.
  void Rebuild(bool siftDown);
  // Room for `extra` more elements, keeping the elements (storage is
  // allocated when there is none). ERR_ALLOCFAIL when that fails.
  const char* Grow(uint32_t extra);
  // Calls the release callback on every element, then frees the storage.
  void Free();

  uint32_t Count() const { return m_count; }
  uint32_t Capacity() const { return m_capacity; }
  // The element in `slot` (1 to Count()), or null outside that range.
  void* At(uint32_t slot) const {
    return slot >= 1 && slot <= m_count ? m_slots[slot - 1] : nullptr;
  }
  // Replaces the element in `slot` (1 to Count()) without reordering; used to
  // null slots before Rebuild.
  void Set(uint32_t slot, void* element);

 private:
  void SiftUp(uint32_t slot);
  void Swap(uint32_t a, uint32_t b);
  bool Before(uint32_t a, uint32_t b) const;  // slot a compares below slot b

  void** m_slots = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_count = 0;
  PtrHeapCompareFn m_compare = nullptr;
  PtrHeapReleaseFn m_release = nullptr;
};
