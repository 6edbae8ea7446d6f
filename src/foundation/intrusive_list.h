// A linked list threaded through link fields inside the caller's records.
//
// The list never allocates per element: each element carries a pointer-sized
// next link (and, for the doubly linked form, a previous link) at offsets
// given at construction. Elements belong to the owner; when a release
// callback is set, elements that leave the list through Clear, RemoveAfter,
// Remove or the destructor are handed to it.
//
// The singly linked form is made with (release, next offset), the doubly
// linked form with (release, next offset, previous offset). Both are this
// one class; only the doubly linked form keeps previous links and supports
// Remove. Nothing here takes a lock.
#pragma once

#include <cstdint>

#include "foundation/sort_search.h"

// Release callback: receives an element leaving the list and the user value.
typedef void (*ListReleaseFn)(void* element, void* user);

class CIntrusiveList {
 public:
  // Singly linked list; `nextOffset` is the byte offset of the next link.
  CIntrusiveList(ListReleaseFn release, uint32_t nextOffset);
  // Doubly linked list; `prevOffset` is the byte offset of the previous link.
  CIntrusiveList(ListReleaseFn release, uint32_t nextOffset, uint32_t prevOffset);
  // Hands every element to the release callback when one is set.
  virtual ~CIntrusiveList();
  CIntrusiveList(const CIntrusiveList&) = delete;
  CIntrusiveList& operator=(const CIntrusiveList&) = delete;

  // Takes every element off (handing each to the release callback when set)
  // and leaves the list empty.
  virtual void Clear();
  // Links `element` after `after` (the tail when null). Always succeeds.
  virtual const char* InsertAfter(void* element, void* after);
  // Links `element` before `before` (the head when null). The singly linked
  // form searches for `before` and answers "BADPARAMS", changing nothing,
  // when it is not in the list.
  virtual const char* InsertBefore(void* element, void* before);
  // Removes the element after `previous` (the head when null) and hands it to
  // the release callback. Nothing happens on an empty list or when `previous`
  // is the tail. Maintains next links only: the doubly linked form removes
  // with Remove.
  virtual void RemoveAfter(void* previous);
  // The element before `element`; null for the head or an absent element.
  // The singly linked form searches from the head.
  virtual void* Prev(void* element);
  // The element after `element` (null after the tail).
  virtual void* Next(void* element);
  // Sorts by `compare`, which receives two elements (not stable). "ALLOCFAIL"
  // when the temporary pointer array cannot be had; "OUTOFRANGE" when the
  // links do not hold exactly Count() elements (the list is then left as it
  // was). Sorts may nest and run on several threads.
  virtual const char* Sort(CompareFn compare);
  // After every element has moved in memory by the same `delta` bytes, adds
  // it to the head, the tail and every stored link.
  virtual void Relocate(intptr_t delta);

  // Doubly linked form only: unlinks `element`, hands it to the release
  // callback and decrements the count. `element` must be in the list.
  void Remove(void* element);

  uint32_t Count() const { return m_count; }
  void* Head() const { return m_head; }
  void* Tail() const { return m_tail; }
  bool IsDoubly() const { return m_doubly; }
  void SetUser(void* user) { m_user = user; }
  void* GetUser() const { return m_user; }

 private:
  void*& NextLink(void* element) const;
  void*& PrevLink(void* element) const;
  void Release(void* element);

  uint32_t m_count = 0;
  void* m_head = nullptr;
  void* m_tail = nullptr;
  ListReleaseFn m_release;
  uint32_t m_nextOffset;
  void* m_user = nullptr;
  uint32_t m_prevOffset = 0;
  bool m_doubly = false;
};
