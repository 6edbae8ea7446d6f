// Singly linked list of pointer items.
//
// An unsorted list inserts at the front (Insert) or at the back (ListAppend).
// A sorted list inserts in front of the first item that does not sort before
// the new one, by the compare callback or, without one, by item address. The
// list frees its nodes, never the items themselves; a release callback, when
// set, is called with every item the list removes (also on destruction).
#pragma once

#include <cstdint>

// Positive when a sorts after b, 0 when equal, negative when before.
typedef int16_t (*PtrListCompareFn)(void* a, void* b);
typedef void (*PtrListReleaseFn)(void* item);

class CPtrList {
 public:
  struct Node {
    void* item;
    Node* next;
  };

  explicit CPtrList(bool sorted = false);
  virtual ~CPtrList();
  CPtrList(const CPtrList&) = delete;
  CPtrList& operator=(const CPtrList&) = delete;

  // Answers the item, or null when no node could be allocated.
  virtual void* Insert(void* item);
  // Unlinks and frees a node of this list, releasing its item.
  virtual void RemoveNode(Node* node);
  // Removes the first node holding an equal item (compare result 0, or the
  // same address without a callback). Answers the item, or null when it was
  // not found or was handed to the release callback.
  virtual void* Remove(void* item);
  // The item at a zero-based index, null when index >= count.
  virtual void* GetAt(uint32_t index);
  // Removes the first node; answers its item unless the release callback
  // took it (then null). The argument is ignored.
  virtual void* RemoveHead(void* ignored);
  virtual void* RemoveHead();

  uint32_t GetCount() const { return m_count; }
  Node* GetFirstNode() const { return m_first; }
  bool IsSorted() const { return m_sorted; }
  void SetCompare(PtrListCompareFn compare) { m_compare = compare; }
  void SetRelease(PtrListReleaseFn release) { m_release = release; }

 private:
  friend void* ListAppend(CPtrList* list, void* item);
  friend void* ListFirst(CPtrList* list);
  friend void* ListNext(CPtrList* list);

  void Unlink(Node* node, Node* previous);
  void* Release(void* item);

  PtrListCompareFn m_compare = nullptr;
  PtrListReleaseFn m_release = nullptr;
  uint32_t m_count = 0;
  Node* m_first = nullptr;
  Node* m_iter = nullptr;  // the node ListNext answers next
  bool m_sorted;
};

// Appends behind the last node (Insert for an empty or sorted list). Answers
// the item, or null when no node could be allocated.
void* ListAppend(CPtrList* list, void* item);
// Starts an iteration: the first item, null for an empty list.
void* ListFirst(CPtrList* list);
// The next item of the iteration; null at the end and after it. Removing the
// item last answered is safe during an iteration.
void* ListNext(CPtrList* list);
