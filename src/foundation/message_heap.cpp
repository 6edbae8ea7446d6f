/*
 * Keeps posted messages in a pointer heap ordered by wrapping due time, then sequence, and
 * delivers them through a priority-sorted filter array. Post stores a private copy; ProcessUntil
 * pops each due copy, runs the filters and Dispatch on it, then frees it. Cancelling only blanks
 * the target in place, so the record keeps its slot until it is popped or compacted away. Heap
 * slots are numbered from 1, filter entries from 0.
 */
#include "foundation/message_heap.h"

#include <new>

#include "foundation/mem_allocator.h"
#include "foundation/object.h"

const char ERR_MHFULLHEAP[] = "MHFULLHEAP";

namespace {

// Adapts the typed comparison to the untyped slots of the pointer heap.
int16_t MessageHeapCompareSlots(const void* a, const void* b) {
  return CMessageHeap::Compare(static_cast<const HeapMessage*>(a),
                               static_cast<const HeapMessage*>(b));
}

// Growth step of a heap that had no room at all.
constexpr uint32_t kMinGrowth = 16;

// Whether a comes before b on a 32-bit counter that wraps around (the
// platform tick after 49.7 days, the posting sequence): by the signed
// difference, so a time just past the wrap is later than one just before
// it. Pending times lie well within half the counter's range of each other.
bool Earlier(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

// Across the wrap, due time 0xFFFFFFFF against 0 gives the difference 0xFFFFFFFF, which is -1 when
// signed, so the first message is earlier. The inequality tests come first because Earlier answers
// false for equal values.
int16_t CMessageHeap::Compare(const HeapMessage* a, const HeapMessage* b) {
  if (a->dueTime != b->dueTime) return Earlier(a->dueTime, b->dueTime) ? -1 : 1;
  if (a->sequence != b->sequence) return Earlier(a->sequence, b->sequence) ? -1 : 1;
  return 0;
}

// Only the low 16 bits of the heap capacity count, so 0x10000 asks for 0 slots.
CMessageHeap::CMessageHeap(uint32_t heapCapacity, uint16_t filterCapacity) {
  // A failed allocation leaves an empty heap, which grows on the first post.
  m_heap.Init(heapCapacity & 0xFFFF, MessageHeapCompareSlots, nullptr);
  if (filterCapacity) {
    m_filters = static_cast<Filter*>(CMemAllocator::Get()->Alloc(filterCapacity * sizeof(Filter)));
    // The capacity is set only once the array exists. After a failed allocation it stays 0, and
    // AddFilter refuses before it touches the null array.
    if (m_filters) m_filterCapacity = filterCapacity;
  }
}

CMessageHeap::~CMessageHeap() {
  // Messages must go before the storage that Clear pops them from. Inside this destructor the
  // virtual FreeMsg resolves to this class's version, which is why a derived class with its own
  // allocation has to clear earlier.
  Clear();
  CMemAllocator::Get()->Free(m_filters);
  m_heap.Free();
}

void CMessageHeap::Clear() {
  while (HeapMessage* msg = static_cast<HeapMessage*>(m_heap.Pop())) FreeMsg(msg);
}

int32_t CMessageHeap::Dispatch(HeapMessage* msg) {
  if (!msg || !msg->target.ptr) return 0;
  switch (msg->target.kind) {
    case kMsgAddrCallback:
      return reinterpret_cast<MsgCallbackFn>(msg->target.ptr)(msg);
    case kMsgAddrHandler:
      return reinterpret_cast<CMsgHandler*>(msg->target.ptr)->OnHeapMessage(msg);
    default:
      return 0;
  }
}

int32_t CMessageHeap::FilterAndDispatch(HeapMessage* msg) {
  if (!msg || msg->target.kind == kMsgAddrCancelled) return 0;
  // The count is read on every step: a filter may add or remove filters.
  for (uint16_t i = 0; i < m_filterCount; ++i) {
    int32_t result = 0;
    if (m_filters[i].fn(msg, &result) == 0) return result;
  }
  return Dispatch(msg);
}

uint32_t CMessageHeap::ProcessUntil(uint32_t time, int32_t maxCount) {
  uint32_t done = 0;
  while (maxCount < 0 || done < static_cast<uint32_t>(maxCount)) {
    const HeapMessage* first = static_cast<const HeapMessage*>(m_heap.Top());
    // A message due exactly at the given time is delivered. The top is read again on each pass, so
    // a message posted by a handler is taken in the same call if it is already due and the count
    // allows.
    if (!first || Earlier(time, first->dueTime)) break;
    // Popped before delivery, so a handler may post, cancel or compact freely.
    HeapMessage* msg = static_cast<HeapMessage*>(m_heap.Pop());
    ++done;
    FilterAndDispatch(msg);
    FreeMsg(msg);
  }
  return done;
}

uint32_t CMessageHeap::NextTime() {
  const HeapMessage* first = static_cast<const HeapMessage*>(m_heap.Top());
  return first ? first->dueTime : 0;
}

HeapMessage* CMessageHeap::GetAt(uint32_t index) const {
  return static_cast<HeapMessage*>(m_heap.At(index));
}

void CMessageHeap::Cancel(uint32_t index) {
  // Due time and sequence stay untouched, because the heap order rests on them.
  if (HeapMessage* msg = GetAt(index)) msg->target = TMsgAddress{};
}

uint32_t CMessageHeap::CancelByKey(uintptr_t key) {
  if (!key) return 0;
  uint32_t cancelled = 0;
  for (uint32_t i = 1; i <= GetCount(); ++i) {
    HeapMessage* msg = GetAt(i);
    if (msg->target.ptr == key) {
      msg->target = TMsgAddress{};
      ++cancelled;
    }
    // The sender is cleared whether or not the target matched, so a message to someone else stays
    // pending but no longer refers to the key.
    if (msg->sender.ptr == key) msg->sender = TMsgAddress{};
  }
  return cancelled;
}

uint32_t CMessageHeap::CancelByHandler(uintptr_t handler, uint32_t id) {
  if (!handler) return 0;
  uint32_t cancelled = 0;
  for (uint32_t i = 1; i <= GetCount(); ++i) {
    HeapMessage* msg = GetAt(i);
    if (msg->id != id) continue;
    if (msg->target.ptr == handler) {
      msg->target = TMsgAddress{};
      ++cancelled;
    }
    if (msg->sender.ptr == handler) msg->sender = TMsgAddress{};
  }
  return cancelled;
}

const char* CMessageHeap::AddFilter(MsgFilterFn filter, int32_t priority) {
  if (!filter) return ERR_BADPARAMS;
  if (m_filterCount >= m_filterCapacity) return ERR_UNKNOWN;
  uint16_t at = 0;
  while (at < m_filterCount && m_filters[at].priority > priority) ++at;
  // Shifts from the end so that no entry is overwritten before it is moved. With priorities 9, 5,
  // 1, a new 5 stops at index 1 and the result is 9, new 5, old 5, 1.
  for (uint16_t i = m_filterCount; i > at; --i) m_filters[i] = m_filters[i - 1];
  m_filters[at] = Filter{priority, filter};
  ++m_filterCount;
  return nullptr;
}

const char* CMessageHeap::RemoveFilter(MsgFilterFn filter) {
  for (uint16_t i = 0; i < m_filterCount; ++i) {
    if (m_filters[i].fn != filter) continue;
    for (uint16_t j = i + 1; j < m_filterCount; ++j) m_filters[j - 1] = m_filters[j];
    --m_filterCount;
    return nullptr;
  }
  return ERR_UNKNOWN;
}

const char* CMessageHeap::Post(const HeapMessage& msg) {
  if (GetCount() >= GetCapacity()) Compact();
  if (msg.target.kind == kMsgAddrCancelled) return nullptr;
  HeapMessage* copy = AllocMsg();
  if (!copy) return ERR_MHFULLHEAP;
  *copy = msg;
  // Compact reports no error of its own: if growing failed there, the push fails here, and the
  // copy must be freed because the heap never took it.
  if (const char* err = m_heap.Push(copy)) {
    FreeMsg(copy);
    return err;
  }
  return nullptr;
}

HeapMessage* CMessageHeap::AllocMsg() {
  void* block = CMemAllocator::Get()->Alloc(sizeof(HeapMessage));
  return block ? new (block) HeapMessage : nullptr;
}

void CMessageHeap::FreeMsg(HeapMessage* msg) { CMemAllocator::Get()->Free(msg); }

void CMessageHeap::Compact() {
  bool removed = false;
  for (uint32_t i = 1; i <= GetCount(); ++i) {
    HeapMessage* msg = GetAt(i);
    if (msg->target.kind != kMsgAddrCancelled) continue;
    FreeMsg(msg);
    // Clears the slot at once so that the heap holds no pointer to the freed record; the order is
    // restored by a single rebuild after the walk.
    m_heap.Set(i, nullptr);
    removed = true;
  }
  if (removed) m_heap.Rebuild(true);
  if (GetCount() >= GetCapacity()) {
    const uint32_t capacity = GetCapacity();
    // Grow takes the number of slots to add, so passing the current capacity doubles it. A
    // capacity of 0 would add nothing, hence the minimum step.
    m_heap.Grow(capacity ? capacity : kMinGrowth);
  }
}
