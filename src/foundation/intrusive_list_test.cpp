/*
 * Checks CIntrusiveList in both its forms over the same Node records. The parameterised tests run
 * once singly and once doubly linked, while behaviour specific to one form has its own test.
 * Forward reads a list back and cross-checks its previous links, tail and count on the way.
 * Collect logs released elements in a vector, so the tests can compare which ones left and in
 * which order.
 */
#include "foundation/intrusive_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "foundation/mem_allocator.h"

namespace {

// With `value` first, both links lie at nonzero offsets, so a list that ignored its offsets would
// fail. The singly linked form does not touch `prev`.
struct Node {
  int value;
  Node* next;
  Node* prev;
};

constexpr uint32_t kNext = offsetof(Node, next);
constexpr uint32_t kPrev = offsetof(Node, prev);

void Collect(void* element, void* user) {
  static_cast<std::vector<int>*>(user)->push_back(static_cast<Node*>(element)->value);
}

// Receives the elements themselves, not the pointer slots that Sort arranges. Comparing instead of
// subtracting keeps the answer within 16 bits for any two values.
int16_t ByValue(const void* a, const void* b) {
  int x = static_cast<const Node*>(a)->value;
  int y = static_cast<const Node*>(b)->value;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Values head to tail, checked against Prev and the tail along the way.
std::vector<int> Forward(CIntrusiveList& list) {
  std::vector<int> out;
  void* last = nullptr;
  for (void* p = list.Head(); p; p = list.Next(p)) {
    // The doubly linked form answers from the stored link, the singly linked one by searching from
    // the head, so this checks two different mechanisms.
    EXPECT_EQ(list.Prev(p), last);
    out.push_back(static_cast<Node*>(p)->value);
    last = p;
  }
  EXPECT_EQ(list.Tail(), last);
  EXPECT_EQ(list.Count(), out.size());
  return out;
}

class IntrusiveListTest : public ::testing::TestWithParam<bool> {
 protected:
  // The conditional initialises `list` in place, without a copy, which the class forbids. A
  // parameter of true picks the doubly linked form.
  IntrusiveListTest()
      : list(GetParam() ? CIntrusiveList(Collect, kNext, kPrev) : CIntrusiveList(Collect, kNext)) {
    list.SetUser(&released);
    for (int i = 0; i < 8; ++i) nodes[i] = Node{i, nullptr, nullptr};
  }
  // Must outlive the list too, since the destructor releases remaining elements into it.
  std::vector<int> released;
  Node nodes[8];
  CIntrusiveList list;  // after the nodes: its destructor still reads them
};

TEST_P(IntrusiveListTest, InsertAfterAndBeforeWithNullPositions) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(list.InsertAfter(&nodes[i], nullptr), nullptr);
  EXPECT_EQ(Forward(list), (std::vector<int>{0, 1, 2}));
  // A null position means the current head, so 3, 4, 5 end up in reverse order at the front.
  for (int i = 3; i < 6; ++i) ASSERT_EQ(list.InsertBefore(&nodes[i], nullptr), nullptr);
  EXPECT_EQ(Forward(list), (std::vector<int>{5, 4, 3, 0, 1, 2}));
  EXPECT_EQ(list.InsertAfter(&nodes[6], &nodes[0]), nullptr);
  // The predecessor of node 1 is now node 6, which was linked after node 0 one step earlier, so 7
  // lands between 6 and 1.
  EXPECT_EQ(list.InsertBefore(&nodes[7], &nodes[1]), nullptr);
  EXPECT_EQ(Forward(list), (std::vector<int>{5, 4, 3, 0, 6, 7, 1, 2}));
  EXPECT_EQ(list.InsertAfter(nullptr, nullptr), ERR_BADPARAMS);
}

TEST_P(IntrusiveListTest, RemoveAfterAndClearReleaseElements) {
  list.RemoveAfter(nullptr);  // empty: nothing
  for (int i = 0; i < 4; ++i) list.InsertAfter(&nodes[i], nullptr);
  list.RemoveAfter(&nodes[3]);  // after the tail: nothing
  // The tail has to fall back to node 2, or a later append would link behind a removed element.
  list.RemoveAfter(&nodes[2]);  // removes the tail
  EXPECT_EQ(list.Tail(), &nodes[2]);
  list.RemoveAfter(nullptr);  // removes the head
  EXPECT_EQ(released, (std::vector<int>{3, 0}));
  // RemoveAfter keeps next links only; the doubly linked list is checked
  // through next links here.
  std::vector<int> order;
  for (void* p = list.Head(); p; p = list.Next(p)) order.push_back(static_cast<Node*>(p)->value);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(list.Count(), 2u);
  // Clear walks next links only, so it works here for the doubly linked form as well.
  list.Clear();
  EXPECT_EQ(released, (std::vector<int>{3, 0, 1, 2}));
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(list.Tail(), nullptr);
  EXPECT_EQ(list.Count(), 0u);
}

TEST_P(IntrusiveListTest, SortRebuildsLinksAndTail) {
  for (int v : {5, 1, 4, 1, 3}) {
    // The count grows with each insertion, so it serves as the index of the next unused node.
    Node& n = nodes[list.Count()];
    n.value = v;
    list.InsertAfter(&n, nullptr);
  }
  ASSERT_EQ(list.Sort(ByValue), nullptr);
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 1, 3, 4, 5}));
  // The smallest value is appended last on purpose: it stays at the end, and it gets there only if
  // Sort has updated the tail.
  nodes[7].value = 0;
  list.InsertAfter(&nodes[7], nullptr);  // appends after the sorted tail
  EXPECT_EQ(Forward(list), (std::vector<int>{1, 1, 3, 4, 5, 0}));
  CIntrusiveList empty(nullptr, kNext);
  // An empty list succeeds at once, before any allocation.
  EXPECT_EQ(empty.Sort(ByValue), nullptr);
}

TEST_P(IntrusiveListTest, SortFailuresLeaveTheList) {
  // Inserted as 2, 1, 0, so that a sort that went ahead despite the failure would change the
  // order.
  for (int i = 0; i < 3; ++i) list.InsertAfter(&nodes[2 - i], nullptr);
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(list.Sort(ByValue), ERR_ALLOCFAIL);
  CMemAllocator::FailAllocation(0);
  EXPECT_EQ(Forward(list), (std::vector<int>{2, 1, 0}));
  // Links that do not match the count are refused, also when they form a loop.
  nodes[0].next = &nodes[2];
  // The links now run 2, 1, 0, 2 and so on. The walk stops after Count() elements, finds another
  // one still following and refuses.
  EXPECT_EQ(list.Sort(ByValue), ERR_OUTOFRANGE);
  nodes[0].next = nullptr;
  // Now the chain ends after 2, 1, which is two elements against a count of three.
  nodes[1].next = nullptr;
  EXPECT_EQ(list.Sort(ByValue), ERR_OUTOFRANGE);
  // Releases only the two elements still reachable, then resets head, tail and count regardless of
  // the broken links.
  list.Clear();
}

TEST_P(IntrusiveListTest, RelocateFollowsMovedElements) {
  Node moved[3];
  for (int i = 0; i < 3; ++i) {
    nodes[i].value = 10 + i;
    list.InsertAfter(&nodes[i], nullptr);
  }
  // The copied links still point into `nodes`; one delta corrects them all because both arrays
  // have the same layout.
  for (int i = 0; i < 3; ++i) moved[i] = nodes[i];
  list.Relocate(reinterpret_cast<intptr_t>(moved) - reinterpret_cast<intptr_t>(nodes));
  EXPECT_EQ(list.Head(), &moved[0]);
  EXPECT_EQ(Forward(list), (std::vector<int>{10, 11, 12}));
  list.Clear();  // while `moved` still exists
  EXPECT_EQ(released, (std::vector<int>{10, 11, 12}));
}

// Bool() yields false and true, so each parameterised test runs for both forms.
INSTANTIATE_TEST_SUITE_P(SinglyAndDoubly, IntrusiveListTest, ::testing::Bool());

TEST(IntrusiveList, SinglyInsertBeforeAnAbsentElementChangesNothing) {
  Node a{1, nullptr, nullptr}, b{2, nullptr, nullptr}, stranger{3, nullptr, nullptr};
  CIntrusiveList list(nullptr, kNext);
  list.InsertAfter(&a, nullptr);
  // `stranger` is not the head, so the singly linked form searches for its predecessor, finds none
  // and returns before writing any link.
  EXPECT_EQ(list.InsertBefore(&b, &stranger), ERR_BADPARAMS);
  EXPECT_EQ(Forward(list), (std::vector<int>{1}));
  EXPECT_EQ(list.Prev(&stranger), nullptr);
}

TEST(IntrusiveList, DoublyRemoveUnlinksAnywhere) {
  std::vector<int> released;
  Node n[4] = {{0, nullptr, nullptr}, {1, nullptr, nullptr}, {2, nullptr, nullptr}, {3, nullptr, nullptr}};
  CIntrusiveList list(Collect, kNext, kPrev);
  list.SetUser(&released);
  for (Node& x : n) list.InsertAfter(&x, nullptr);
  // The four removals take a middle element, the tail, the head and finally the only one left,
  // covering each combination of present and missing neighbours.
  list.Remove(&n[1]);
  list.Remove(&n[3]);
  EXPECT_EQ(Forward(list), (std::vector<int>{0, 2}));
  list.Remove(&n[0]);
  EXPECT_EQ(Forward(list), (std::vector<int>{2}));
  list.Remove(&n[2]);
  EXPECT_EQ(Forward(list), std::vector<int>{});
  EXPECT_EQ(released, (std::vector<int>{1, 3, 0, 2}));
}

TEST(IntrusiveList, DestructorReleasesRemainingElements) {
  std::vector<int> released;
  Node n[2] = {{7, nullptr, nullptr}, {8, nullptr, nullptr}};
  {
    // The inner scope destroys the list while the nodes and the vector still exist, as its
    // destructor reads the first and writes to the second.
    CIntrusiveList list(Collect, kNext);
    list.SetUser(&released);
    list.InsertAfter(&n[0], nullptr);
    list.InsertAfter(&n[1], nullptr);
  }
  EXPECT_EQ(released, (std::vector<int>{7, 8}));
}

}  // namespace
