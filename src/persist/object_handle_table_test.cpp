#include "persist/object_handle_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "persist/object_handles.h"

namespace {

// Any non-null pointer will do: the table only stores it.
CHandleObject* Entry(uintptr_t n) { return reinterpret_cast<CHandleObject*>(n * 16); }

class HandleTableTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHandles(); }
  void TearDown() override { ResetHandles(); }
};

// The asynchronous range's whole state: both ends of its list, every link
// and every entry.
struct AsyncTable {
  int32_t first = 0, last = 0;
  std::vector<uint16_t> links;
  std::vector<CHandleObject*> objects;
  bool operator==(const AsyncTable&) const = default;
};
AsyncTable TakeAsyncTable() {
  AsyncTable t;
  const HandleFreeLists lists = GetHandleFreeLists();
  t.first = lists.firstFreeAsync;
  t.last = lists.lastFreeAsync;
  for (uint32_t h = kFirstAsyncHandle; h <= kLastAsyncHandle; ++h) {
    t.links.push_back(GetHandleLink(static_cast<uint16_t>(h)));
    t.objects.push_back(GetObjectByHandle(h));
  }
  return t;
}

// Binds every handle of the range, empties the list, then gives `free` back
// in that order.
void LeaveFree(const std::vector<uint16_t>& free) {
  for (uint32_t h = kFirstAsyncHandle; h <= kLastAsyncHandle; ++h) BindHandle(Entry(9), static_cast<uint16_t>(h));
  RebuildAsyncFreeList(kFirstAsyncHandle);
  for (uint16_t h : free) FreeHandle(h);
}

// The pair taken at once (or, when refused, one by one) against two
// single takes: the same handles and the same table after.
void ExpectPairTakesAsSingles(void (*setUp)()) {
  uint16_t single[2];
  ResetHandles();
  setUp();
  single[0] = handle_table::AllocAsync(Entry(1));
  single[1] = handle_table::AllocAsync(Entry(2));
  const AsyncTable singles = TakeAsyncTable();
  ResetHandles();
  setUp();
  uint16_t pair[2] = {0, 0};
  if (!handle_table::AllocAsyncPair(Entry(1), Entry(2), &pair[0], &pair[1])) {
    pair[0] = handle_table::AllocAsync(Entry(1));
    pair[1] = handle_table::AllocAsync(Entry(2));
  }
  EXPECT_EQ(pair[0], single[0]);
  EXPECT_EQ(pair[1], single[1]);
  EXPECT_TRUE(TakeAsyncTable() == singles);
}

// States of the free list the pair tests start from, and whether a pair is
// handed out (or named) at once from each, without the one-by-one takes.
struct PairListState {
  const char* name;
  void (*setUp)();
  bool atOnce;
};

const PairListState kPairListStates[] = {
    {"fresh list", [] {}, true},
    {"after a give-back",
     [] {
       const uint16_t h = AllocAsyncHandle(Entry(3));
       AllocAsyncHandle(Entry(3));
       FreeHandle(h);
     },
     true},
    {"head bound while listed", [] { BindHandle(Entry(3), kFirstAsyncHandle); }, false},
    {"second bound while listed", [] { BindHandle(Entry(3), kFirstAsyncHandle + 1); }, false},
    {"second is the tail", [] { LeaveFree({60000, 60001}); }, false},
    {"three listed", [] { LeaveFree({60000, 60001, 60002}); }, true},
    {"only the tail", [] { LeaveFree({60000}); }, false},
    {"empty list", [] { LeaveFree({}); }, false},
    {"listed out of order", [] { LeaveFree({60005, 60001, 60009, 60003}); }, true},
};

// Taking two handles at once hands out the handles two single takes hand
// out and leaves the same list, and answers at once on a fresh list: heads
// and next entries bound while listed, the tail second or first, a list of
// one and an empty one.
TEST_F(HandleTableTest, APairTakesWhatTwoSingleTakesTake) {
  for (const PairListState& c : kPairListStates) {
    SCOPED_TRACE(c.name);
    ExpectPairTakesAsSingles(c.setUp);
    ResetHandles();
    c.setUp();
    const AsyncTable before = TakeAsyncTable();
    uint16_t a = 0, b = 0;
    EXPECT_EQ(handle_table::AllocAsyncPair(Entry(1), Entry(2), &a, &b), c.atOnce);
    if (!c.atOnce) {
      EXPECT_TRUE(TakeAsyncTable() == before) << "a refused pair changed the table";
    }
  }
}

// Giving two handles back at once leaves what two single give-backs leave:
// two taken ones in either order, one handle twice, the tail, one already
// listed, one bound outside the list, and both into an emptied list.
TEST_F(HandleTableTest, APairGivenBackLeavesWhatTwoSingleGiveBacksLeave) {
  struct Case {
    const char* name;
    void (*setUp)(uint16_t* a, uint16_t* b);
  };
  const Case cases[] = {
      {"taken as a pair",
       [](uint16_t* a, uint16_t* b) { ASSERT_TRUE(handle_table::AllocAsyncPair(Entry(1), Entry(2), a, b)); }},
      {"taken as a pair, given back in taking order reversed",
       [](uint16_t* a, uint16_t* b) { ASSERT_TRUE(handle_table::AllocAsyncPair(Entry(1), Entry(2), b, a)); }},
      {"one handle twice",
       [](uint16_t* a, uint16_t* b) { *a = *b = AllocAsyncHandle(Entry(1)); }},
      {"the first is the tail",
       [](uint16_t* a, uint16_t* b) {
         *a = kLastAsyncHandle;
         *b = AllocAsyncHandle(Entry(1));
       }},
      {"the second is the tail",
       [](uint16_t* a, uint16_t* b) {
         *a = AllocAsyncHandle(Entry(1));
         *b = kLastAsyncHandle;
       }},
      {"the first listed already, not as the tail",
       [](uint16_t* a, uint16_t* b) {
         *a = AllocAsyncHandle(Entry(1));
         *b = AllocAsyncHandle(Entry(2));
         const uint16_t c = AllocAsyncHandle(Entry(3));
         FreeHandle(*a);
         FreeHandle(c);
       }},
      {"the second listed already, not as the tail",
       [](uint16_t* a, uint16_t* b) {
         *a = AllocAsyncHandle(Entry(1));
         *b = AllocAsyncHandle(Entry(2));
         const uint16_t c = AllocAsyncHandle(Entry(3));
         FreeHandle(*b);
         FreeHandle(c);
       }},
      {"one bound outside the list",
       [](uint16_t* a, uint16_t* b) {
         *a = AllocAsyncHandle(Entry(1));
         FreeHandle(*a);
         BindHandle(Entry(3), *a);
         *b = AllocAsyncHandle(Entry(2));
       }},
      {"into an emptied list",
       [](uint16_t* a, uint16_t* b) {
         LeaveFree({});
         *a = 60000;
         *b = 60001;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncTable after[2];
    for (int way = 0; way < 2; ++way) {
      ResetHandles();
      uint16_t a = 0, b = 0;
      c.setUp(&a, &b);
      if (way == 0) {
        FreeHandle(a);
        FreeHandle(b);
      } else {
        handle_table::FreeAsyncPair(a, b);
      }
      after[way] = TakeAsyncTable();
    }
    EXPECT_TRUE(after[1] == after[0]);
  }
}

// On lists that seeded random takes, give-backs and bindings left, a pair
// taken and then given back at once matches single takes and give-backs,
// step by step.
TEST_F(HandleTableTest, PairsMatchSingleCallsOnRandomLists) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    AsyncTable after[2];
    uint16_t taken[2][2] = {};
    for (int way = 0; way < 2; ++way) {
      ResetHandles();
      std::mt19937 random(seed);
      std::vector<uint16_t> held;
      for (int step = 0; step < 400; ++step) {
        const uint32_t pick = random() % 10;
        if (pick < 5 || held.empty()) {
          const uint16_t h = AllocAsyncHandle(Entry(1 + step));
          if (h != kNoHandle) held.push_back(h);
        } else if (pick < 9) {
          const size_t k = random() % held.size();
          FreeHandle(held[k]);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
          // The head or the next listed handle bound while listed: the
          // takes pass it over.
          const int32_t head = GetHandleFreeLists().firstFreeAsync;
          if (head < 0) continue;
          const uint16_t h = random() % 2 ? static_cast<uint16_t>(head) : GetHandleLink(static_cast<uint16_t>(head));
          if (h == kNoHandle) continue;
          if (BindHandle(Entry(7), h) == nullptr) held.push_back(h);
        }
      }
      uint16_t* const t = taken[way];
      if (way == 0 || !handle_table::AllocAsyncPair(Entry(1), Entry(2), &t[0], &t[1])) {
        t[0] = handle_table::AllocAsync(Entry(1));
        t[1] = handle_table::AllocAsync(Entry(2));
      }
      if (t[0] == kNoHandle || t[1] == kNoHandle) continue;
      if (way == 0) {
        handle_table::FreeAsync(t[1]);
        handle_table::FreeAsync(t[0]);
      } else {
        handle_table::FreeAsyncPair(t[1], t[0]);
      }
      after[way] = TakeAsyncTable();
    }
    EXPECT_EQ(taken[1][0], taken[0][0]);
    EXPECT_EQ(taken[1][1], taken[0][1]);
    EXPECT_TRUE(after[1] == after[0]);
  }
}

}  // namespace

namespace {

// A pair named and moved on at once against the same pair taken and given
// back one by one (the cell's handle taken first and given back last):
// the same handles, the same table after; a refused name changes nothing.
void ExpectNamedPairMovesAsSingles(void (*setUp)(), bool named) {
  ResetHandles();
  setUp();
  const uint16_t a = handle_table::AllocAsync(Entry(1));
  const uint16_t b = handle_table::AllocAsync(Entry(2));
  if (b != kNoHandle) handle_table::FreeAsync(b);
  if (a != kNoHandle) handle_table::FreeAsync(a);
  const AsyncTable singles = TakeAsyncTable();
  ResetHandles();
  setUp();
  const AsyncTable before = TakeAsyncTable();
  uint16_t na = 0, nb = 0;
  ASSERT_EQ(handle_table::PeekAsyncPair(&na, &nb), named);
  if (!named) {
    EXPECT_TRUE(TakeAsyncTable() == before) << "a refused name changed the table";
    return;
  }
  EXPECT_EQ(na, a);
  EXPECT_EQ(nb, b);
  EXPECT_TRUE(TakeAsyncTable() == before) << "naming took something";
  handle_table::CycleAsyncPair(na, nb);
  EXPECT_TRUE(TakeAsyncTable() == singles);
}

}  // namespace

// Naming the pair a run would take, then moving it on without taking it,
// leaves the list as taking and giving back the pair leaves it: fresh
// lists, heads and next entries bound while listed, the tail second, short
// and empty lists, lists out of order; a name is refused exactly where the
// pair would not be taken at once.
TEST_F(HandleTableTest, ANamedPairMovesOnAsATakenAndGivenBackPair) {
  for (const PairListState& c : kPairListStates) {
    SCOPED_TRACE(c.name);
    ExpectNamedPairMovesAsSingles(c.setUp, c.atOnce);
  }
  // Lists that seeded random takes and give-backs left, named again and
  // again: each time as the singles would leave it.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    AsyncTable after[2];
    for (int way = 0; way < 2; ++way) {
      ResetHandles();
      std::mt19937 random(seed);
      std::vector<uint16_t> held;
      for (int step = 0; step < 300; ++step) {
        if (random() % 3 == 0) {
          uint16_t a = 0, b = 0;
          if (way == 1 && handle_table::PeekAsyncPair(&a, &b)) {
            handle_table::CycleAsyncPair(a, b);
          } else {
            a = handle_table::AllocAsync(Entry(1));
            b = handle_table::AllocAsync(Entry(2));
            if (b != kNoHandle) handle_table::FreeAsync(b);
            if (a != kNoHandle) handle_table::FreeAsync(a);
          }
        } else if (random() % 2 || held.empty()) {
          const uint16_t h = AllocAsyncHandle(Entry(1 + step));
          if (h != kNoHandle) held.push_back(h);
        } else {
          const size_t k = random() % held.size();
          FreeHandle(held[k]);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
        }
      }
      after[way] = TakeAsyncTable();
    }
    EXPECT_TRUE(after[1] == after[0]);
  }
}
