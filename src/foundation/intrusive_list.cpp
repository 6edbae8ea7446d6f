// Intrusive list: links live inside the elements at fixed offsets, so the
// list itself is only a count, a head and a tail. The singly linked form has
// to search for predecessors; the doubly linked form keeps previous links and
// never searches.
#include "foundation/intrusive_list.h"

#include "foundation/mem_allocator.h"

namespace {

// The comparison of the sort in progress on this thread. QuickSort's callback
// takes no user value, so the element comparison reaches the trampoline
// through this slot; it is saved and restored around each sort.
thread_local CompareFn t_listCompare = nullptr;

int16_t CompareSlots(const void* a, const void* b) {
  return t_listCompare(*static_cast<void* const*>(a), *static_cast<void* const*>(b));
}

void* Displace(void* p, intptr_t delta) {
  return p ? reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(delta))
           : nullptr;
}

}  // namespace

CIntrusiveList::CIntrusiveList(ListReleaseFn release, uint32_t nextOffset)
    : m_release(release), m_nextOffset(nextOffset) {}

CIntrusiveList::CIntrusiveList(ListReleaseFn release, uint32_t nextOffset, uint32_t prevOffset)
    : m_release(release), m_nextOffset(nextOffset), m_prevOffset(prevOffset), m_doubly(true) {}

CIntrusiveList::~CIntrusiveList() {
  // Calls this class's Clear: a derived class is already gone here.
  CIntrusiveList::Clear();
}

void*& CIntrusiveList::NextLink(void* element) const {
  return *reinterpret_cast<void**>(static_cast<uint8_t*>(element) + m_nextOffset);
}

void*& CIntrusiveList::PrevLink(void* element) const {
  return *reinterpret_cast<void**>(static_cast<uint8_t*>(element) + m_prevOffset);
}

void CIntrusiveList::Release(void* element) {
  if (m_release) m_release(element, m_user);
}

void CIntrusiveList::Clear() {
  if (m_release) {
    while (m_head) {
      void* element = m_head;
      m_head = NextLink(element);
      m_release(element, m_user);
    }
  }
  m_count = 0;
  m_head = nullptr;
  m_tail = nullptr;
}

const char* CIntrusiveList::InsertAfter(void* element, void* after) {
  if (!element) return ERR_BADPARAMS;
  if (!after) after = m_tail;
  if (!m_head) {
    NextLink(element) = nullptr;
    if (m_doubly) PrevLink(element) = nullptr;
    m_head = m_tail = element;
  } else {
    void* next = NextLink(after);
    NextLink(element) = next;
    NextLink(after) = element;
    if (m_doubly) {
      PrevLink(element) = after;
      if (next) PrevLink(next) = element;
    }
    if (after == m_tail) m_tail = element;
  }
  ++m_count;
  return nullptr;
}

const char* CIntrusiveList::InsertBefore(void* element, void* before) {
  if (!element) return ERR_BADPARAMS;
  if (!m_head) return InsertAfter(element, nullptr);
  if (!before) before = m_head;
  void* prev = nullptr;
  if (m_doubly) {
    prev = PrevLink(before);
  } else if (before != m_head) {
    prev = Prev(before);
    if (!prev) return ERR_BADPARAMS;  // not in the list
  }
  if (prev) return InsertAfter(element, prev);
  NextLink(element) = m_head;
  if (m_doubly) {
    PrevLink(element) = nullptr;
    PrevLink(m_head) = element;
  }
  m_head = element;
  ++m_count;
  return nullptr;
}

void CIntrusiveList::RemoveAfter(void* previous) {
  void* victim = previous ? NextLink(previous) : m_head;
  if (!victim) return;
  void* next = NextLink(victim);
  if (previous) {
    NextLink(previous) = next;
  } else {
    m_head = next;
  }
  if (victim == m_tail) m_tail = previous;
  --m_count;
  Release(victim);
}

void CIntrusiveList::Remove(void* element) {
  if (!m_doubly || !element) return;
  void* prev = PrevLink(element);
  void* next = NextLink(element);
  if (prev) {
    NextLink(prev) = next;
  } else {
    m_head = next;
  }
  if (next) {
    PrevLink(next) = prev;
  } else {
    m_tail = prev;
  }
  --m_count;
  Release(element);
}

void* CIntrusiveList::Prev(void* element) {
  if (!element) return nullptr;
  if (m_doubly) return PrevLink(element);
  for (void* p = m_head; p; p = NextLink(p)) {
    if (NextLink(p) == element) return p;
  }
  return nullptr;
}

void* CIntrusiveList::Next(void* element) {
  return element ? NextLink(element) : nullptr;
}

const char* CIntrusiveList::Sort(CompareFn compare) {
  if (!m_head || !compare) return nullptr;
  CPtrPool* heap = CMemAllocator::Get();
  uint64_t bytes = uint64_t{m_count} * sizeof(void*);
  if (bytes > UINT32_MAX) return ERR_ALLOCFAIL;
  void** slots = static_cast<void**>(heap->Alloc(static_cast<uint32_t>(bytes)));
  if (!slots) return ERR_ALLOCFAIL;
  // The walk stops after count elements, so a cycle cannot hang it.
  uint32_t n = 0;
  void* p = m_head;
  for (; p && n < m_count; p = NextLink(p)) slots[n++] = p;
  if (n != m_count || p) {
    heap->Free(slots);
    return ERR_OUTOFRANGE;
  }
  CompareFn saved = t_listCompare;
  t_listCompare = compare;
  QuickSort(slots, sizeof(void*), n, CompareSlots);
  t_listCompare = saved;
  for (uint32_t i = 0; i < n; ++i) {
    NextLink(slots[i]) = i + 1 < n ? slots[i + 1] : nullptr;
    if (m_doubly) PrevLink(slots[i]) = i > 0 ? slots[i - 1] : nullptr;
  }
  m_head = slots[0];
  m_tail = slots[n - 1];
  heap->Free(slots);
  return nullptr;
}

void CIntrusiveList::Relocate(intptr_t delta) {
  m_head = Displace(m_head, delta);
  m_tail = Displace(m_tail, delta);
  for (void* p = m_head; p; p = NextLink(p)) {
    NextLink(p) = Displace(NextLink(p), delta);
    if (m_doubly) PrevLink(p) = Displace(PrevLink(p), delta);
  }
}
