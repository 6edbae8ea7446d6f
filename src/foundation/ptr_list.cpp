// Ordered pointer list. The iteration cursor points at the node to answer
// next, so removing the item just answered does not break an iteration.
#include "foundation/ptr_list.h"

#include <new>

CPtrList::CPtrList(bool sorted) : m_sorted(sorted) {}

// RemoveNode advances m_first on each pass, which ends the loop, and hands each item to the
// release callback if one is set.
CPtrList::~CPtrList() {
  while (m_first) RemoveNode(m_first);
}

void* CPtrList::Release(void* item) {
  if (!m_release) return item;
  m_release(item);
  return nullptr;
}

// `previous` must be the node directly before `node`, or null when `node` is the first.
void CPtrList::Unlink(Node* node, Node* previous) {
  if (previous) {
    previous->next = node->next;
  } else {
    m_first = node->next;
  }
  // Must happen before the delete, or ListNext would read a freed node.
  if (m_iter == node) m_iter = node->next;
  m_count--;
  delete node;
}

void* CPtrList::Insert(void* item) {
  Node* node = new (std::nothrow) Node{item, nullptr};
  if (!node) return nullptr;
  Node* previous = nullptr;
  // An unsorted list skips the search, so `previous` stays null and the node goes to the front.
  if (m_sorted) {
    for (Node* n = m_first; n; previous = n, n = n->next) {
      // The callback branch also stops at an equal item: a new 3 put into 1, 3, 5 lands before the
      // old 3.
      bool before = m_compare
                        ? m_compare(item, n->item) <= 0
                        : reinterpret_cast<uintptr_t>(n->item) > reinterpret_cast<uintptr_t>(item);
      if (before) break;
    }
  }
  Node** link = previous ? &previous->next : &m_first;
  node->next = *link;
  *link = node;
  m_count++;
  return item;
}

void CPtrList::RemoveNode(Node* node) {
  Node* previous = nullptr;
  for (Node* n = m_first; n; previous = n, n = n->next) {
    // The walk finds the predecessor that Unlink needs; a node that is not in this list is left
    // untouched.
    if (n == node) {
      // Read first, because Unlink deletes the node. The callback then runs on a list that no
      // longer holds the item.
      void* item = n->item;
      Unlink(n, previous);
      Release(item);
      return;
    }
  }
}

void* CPtrList::Remove(void* item) {
  Node* previous = nullptr;
  for (Node* n = m_first; n; previous = n, n = n->next) {
    if (m_compare ? m_compare(item, n->item) == 0 : n->item == item) {
      // The stored item can be a different pointer from the argument when the callback calls them
      // equal.
      void* found = n->item;
      Unlink(n, previous);
      return Release(found);
    }
  }
  return nullptr;
}

void* CPtrList::GetAt(uint32_t index) {
  if (index >= m_count) return nullptr;
  Node* n = m_first;
  while (index-- > 0) n = n->next;
  return n->item;
}

void* CPtrList::RemoveHead(void*) { return RemoveHead(); }

void* CPtrList::RemoveHead() {
  if (!m_first) return nullptr;
  void* item = m_first->item;
  Unlink(m_first, nullptr);
  return Release(item);
}

void* ListAppend(CPtrList* list, void* item) {
  if (!list) return nullptr;
  if (!list->m_first || list->m_sorted) return list->Insert(item);
  CPtrList::Node* node = new (std::nothrow) CPtrList::Node{item, nullptr};
  if (!node) return nullptr;
  // No tail pointer is kept, so each append walks the whole list.
  CPtrList::Node* last = list->m_first;
  while (last->next) last = last->next;
  last->next = node;
  list->m_count++;
  return item;
}

void* ListFirst(CPtrList* list) {
  if (!list || !list->m_first) {
    if (list) list->m_iter = nullptr;
    return nullptr;
  }
  // The cursor already stands on the second node when the first item is answered. There is one
  // cursor per list, so a nested iteration would disturb the outer one.
  list->m_iter = list->m_first->next;
  return list->m_first->item;
}

void* ListNext(CPtrList* list) {
  if (!list || !list->m_iter) return nullptr;
  void* item = list->m_iter->item;
  list->m_iter = list->m_iter->next;
  return item;
}
