/*
 * Checks list order, lookup, removal, release and iteration during removal. The items are
 * addresses within one static array, so both their identity and their address order are known.
 * Items collects a list through ListFirst and ListNext and so uses the list's own cursor, which
 * matters to tests that iterate themselves.
 */
#include "foundation/ptr_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Restarts the list's cursor and leaves it at the end.
std::vector<void*> Items(CPtrList& list) {
  std::vector<void*> out;
  for (void* p = ListFirst(&list); p; p = ListNext(&list)) out.push_back(p);
  return out;
}

// Addresses within one array rise with the index, which the address-sorted test relies on.
int g_items[8];
void* P(int i) { return &g_items[i]; }

TEST(PtrList, AppendKeepsOrderInsertGoesFirst) {
  CPtrList list(false);
  EXPECT_EQ(ListFirst(&list), nullptr);
  EXPECT_EQ(ListAppend(&list, P(1)), P(1));
  EXPECT_EQ(ListAppend(&list, P(2)), P(2));
  EXPECT_EQ(ListAppend(&list, P(3)), P(3));
  EXPECT_EQ(list.Insert(P(0)), P(0));
  EXPECT_EQ(Items(list), (std::vector<void*>{P(0), P(1), P(2), P(3)}));
  EXPECT_EQ(list.GetCount(), 4u);
  EXPECT_EQ(list.GetAt(2), P(2));
  EXPECT_EQ(list.GetAt(4), nullptr);
  // Items ran the cursor to the end, and GetAt does not move it.
  EXPECT_EQ(ListNext(&list), nullptr);  // past the end stays at the end
  EXPECT_EQ(ListNext(&list), nullptr);
}

int16_t PtrListCompareInts(void* a, void* b) {
  int x = *static_cast<int*>(a), y = *static_cast<int*>(b);
  // Three fixed results are used because the difference of two ints may not fit in int16_t.
  return int16_t(x < y ? -1 : x > y ? 1 : 0);
}

TEST(PtrList, SortedInsertion) {
  int values[] = {5, 1, 3, 3, 9};
  CPtrList byValue(true);
  byValue.SetCompare(PtrListCompareInts);
  // ListAppend passes to Insert on a sorted list, so the list grows as 5; 1 5; 1 3 5; 1 3 3 5; 1 3
  // 3 5 9.
  for (int& v : values) ListAppend(&byValue, &v);
  std::vector<int> order;
  for (void* p : Items(byValue)) order.push_back(*static_cast<int*>(p));
  EXPECT_EQ(order, (std::vector<int>{1, 3, 3, 5, 9}));
  // Equal items: the new one goes in front of the first equal one.
  EXPECT_EQ(byValue.GetAt(1), &values[3]);

  CPtrList byAddress(true);
  for (int i : {4, 1, 6, 1}) byAddress.Insert(P(i));
  EXPECT_EQ(Items(byAddress), (std::vector<void*>{P(1), P(1), P(4), P(6)}));
}

// The release callback receives only the item, so the count has to live outside it and be reset
// before use.
int g_ptrListReleased;
void PtrListRelease(void*) { ++g_ptrListReleased; }

TEST(PtrList, RemovalAndRelease) {
  CPtrList list(false);
  for (int i = 0; i < 4; ++i) ListAppend(&list, P(i));
  EXPECT_EQ(list.Remove(P(2)), P(2));
  EXPECT_EQ(list.Remove(P(7)), nullptr);
  EXPECT_EQ(list.RemoveHead(), P(0));
  EXPECT_EQ(list.RemoveHead(nullptr), P(1));
  EXPECT_EQ(Items(list), (std::vector<void*>{P(3)}));

  g_ptrListReleased = 0;
  {
    CPtrList owned(false);
    owned.SetRelease(PtrListRelease);
    for (int i = 0; i < 5; ++i) ListAppend(&owned, P(i));
    EXPECT_EQ(owned.Remove(P(1)), nullptr);  // handed to the callback
    EXPECT_EQ(g_ptrListReleased, 1);
    owned.RemoveNode(owned.GetFirstNode());
    EXPECT_EQ(g_ptrListReleased, 2);
    EXPECT_EQ(owned.GetCount(), 3u);
  }
  // Two items were released by the explicit removals and the remaining three by the destructor at
  // the end of the block.
  EXPECT_EQ(g_ptrListReleased, 5);
  CPtrList empty(false);
  EXPECT_EQ(empty.RemoveHead(), nullptr);
}

TEST(PtrList, RemovingTheCurrentItemDuringIteration) {
  CPtrList list(false);
  for (int i = 0; i < 5; ++i) ListAppend(&list, P(i));
  std::vector<void*> seen;
  for (void* p = ListFirst(&list); p; p = ListNext(&list)) {
    seen.push_back(p);
    // The cursor has already moved past `p`, so freeing its node does not affect the next step.
    if (p == P(1) || p == P(2)) list.Remove(p);
  }
  EXPECT_EQ(seen, (std::vector<void*>{P(0), P(1), P(2), P(3), P(4)}));
  EXPECT_EQ(Items(list), (std::vector<void*>{P(0), P(3), P(4)}));
  // Removing the item the iteration answers next skips it.
  ListFirst(&list);
  // ListFirst answered P(0) and left the cursor on P(3); unlinking that node moves the cursor on
  // to P(4).
  list.Remove(P(3));
  EXPECT_EQ(ListNext(&list), P(4));
  EXPECT_EQ(ListAppend(nullptr, P(0)), nullptr);
}

}  // namespace
