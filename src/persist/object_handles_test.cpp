#include "persist/object_handles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/hpfs_test_file.h"
#include "persist/object_handle_table.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"
#include "persist/persistent.h"

namespace {

// Any non-null pointer will do: the table only stores it.
CHandleObject* Obj(uintptr_t n) { return reinterpret_cast<CHandleObject*>(n * 16); }

class HandlesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHandles(); }
  void TearDown() override {
    ResetHandles();
    SetPersistLoadVersion(kPersistCurrentVersion);
  }
};

TEST_F(HandlesTest, ResetListsBothRangesInOrder) {
  HandleFreeLists lists = GetHandleFreeLists();
  EXPECT_EQ(lists.firstFreeSync, 0);
  EXPECT_EQ(lists.lastFreeSync, 49999);
  EXPECT_EQ(lists.firstFreeAsync, 50000);
  EXPECT_EQ(lists.lastFreeAsync, 65534);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 0);
  EXPECT_EQ(AllocSyncHandle(Obj(2)), 1);
  EXPECT_EQ(AllocAsyncHandle(Obj(3)), 50000);
  EXPECT_EQ(AllocAsyncHandle(Obj(4)), 50001);
  EXPECT_EQ(GetObjectByHandle(1), Obj(2));
  EXPECT_EQ(GetObjectByHandle(50001 + 65536), Obj(4));  // taken modulo 65536
  EXPECT_EQ(GetObjectByHandle(kNoHandle), nullptr);
}

TEST_F(HandlesTest, FreedHandleIsReusedOnlyAfterEveryListedOne) {
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 0);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 1);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 2);
  FreeHandle(1);
  EXPECT_EQ(GetObjectByHandle(1), nullptr);
  EXPECT_EQ(GetHandleFreeLists().lastFreeSync, 1);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 3);
  // Hand out 4 .. 49999: 49999 was the tail before 1 was appended.
  for (uint32_t h = 4; h <= 49999; ++h) ASSERT_EQ(AllocSyncHandle(Obj(1)), h);
  // 1 is now the tail and is never handed out while it is the tail.
  EXPECT_EQ(AllocSyncHandle(Obj(1)), kNoHandle);
  FreeHandle(7);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 1);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), kNoHandle);
}

TEST_F(HandlesTest, AsyncRangeFollowsTheSameRules) {
  for (uint32_t h = 50000; h < 65534; ++h) ASSERT_EQ(AllocAsyncHandle(Obj(1)), h);
  EXPECT_EQ(AllocAsyncHandle(Obj(1)), kNoHandle);
  FreeHandle(50010);
  FreeHandle(50003);
  EXPECT_EQ(AllocAsyncHandle(Obj(1)), 65534);
  EXPECT_EQ(AllocAsyncHandle(Obj(1)), 50010);
  EXPECT_EQ(AllocAsyncHandle(Obj(1)), kNoHandle);  // 50003 is the tail
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 0);           // the other range is untouched
}

TEST_F(HandlesTest, SyncExhaustionAfter49999Allocations) {
  for (uint32_t h = 0; h < 49999; ++h) ASSERT_EQ(AllocSyncHandle(Obj(1)), h);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), kNoHandle);
  FreeHandle(5);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 49999);
}

TEST_F(HandlesTest, FreeTwiceListsOnceAndFreeingTheTailChangesNothing) {
  AllocSyncHandle(Obj(1));  // 0
  AllocSyncHandle(Obj(1));  // 1
  FreeHandle(0);
  FreeHandle(0);
  EXPECT_EQ(GetHandleFreeLists().lastFreeSync, 0);
  EXPECT_EQ(GetHandleLink(49999), 0);
  EXPECT_EQ(GetHandleLink(0), 0xFFFF);
  FreeHandle(0);  // the tail
  EXPECT_EQ(GetHandleFreeLists().lastFreeSync, 0);
  EXPECT_EQ(GetHandleLink(0), 0xFFFF);
  FreeHandle(kNoHandle);  // belongs to no range
  EXPECT_EQ(GetHandleFreeLists().lastFreeAsync, 65534);
}

TEST_F(HandlesTest, BoundListedHandleIsPassedOverAndNotListedAgain) {
  EXPECT_EQ(BindHandle(Obj(9), 1), nullptr);
  EXPECT_EQ(BindHandle(Obj(8), 1), ERR_HANDLENOTFREE);
  EXPECT_EQ(GetObjectByHandle(1), Obj(9));
  EXPECT_EQ(BindHandle(nullptr, 3), ERR_BADPARAMS);
  EXPECT_EQ(BindHandle(Obj(1), kNoHandle), ERR_BADPARAMS);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 0);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 2);  // 1 passed over
  EXPECT_EQ(GetHandleLink(1), 2);         // keeps its link
  FreeHandle(1);
  EXPECT_EQ(GetHandleFreeLists().lastFreeSync, 49999);  // not appended
  EXPECT_EQ(GetObjectByHandle(1), nullptr);
}

// A bound head, and a bound run behind it, are passed over in either range;
// the taken handle and the new head are those of the walk.
TEST_F(HandlesTest, BoundHeadsArePassedOverInEitherRange) {
  struct Case {
    uint16_t first;
    uint16_t (*alloc)(CHandleObject*);
    int32_t HandleFreeLists::*head;
  };
  const Case cases[] = {{0, AllocSyncHandle, &HandleFreeLists::firstFreeSync},
                        {kFirstAsyncHandle, AllocAsyncHandle, &HandleFreeLists::firstFreeAsync}};
  for (const Case& c : cases) {
    ResetHandles();
    ASSERT_EQ(BindHandle(Obj(7), c.first), nullptr);
    EXPECT_EQ(c.alloc(Obj(1)), c.first + 1);
    EXPECT_EQ(GetHandleFreeLists().*c.head, c.first + 2);
    ASSERT_EQ(BindHandle(Obj(7), c.first + 2), nullptr);
    ASSERT_EQ(BindHandle(Obj(7), c.first + 3), nullptr);
    EXPECT_EQ(c.alloc(Obj(2)), c.first + 4);
    EXPECT_EQ(GetObjectByHandle(c.first + 4), Obj(2));
    EXPECT_EQ(GetHandleLink(c.first + 4), 0xFFFF);
    EXPECT_EQ(GetHandleFreeLists().*c.head, c.first + 5);
  }
}

// Every link and list end, to compare with ResetHandles' state.
std::vector<uint16_t> AllLinks() {
  std::vector<uint16_t> links;
  for (uint32_t h = 0; h < 65536; ++h) links.push_back(GetHandleLink(static_cast<uint16_t>(h)));
  const HandleFreeLists l = GetHandleFreeLists();
  for (int32_t v : {l.firstFreeSync, l.lastFreeSync, l.firstFreeAsync, l.lastFreeAsync})
    links.push_back(static_cast<uint16_t>(v));
  return links;
}

TEST_F(HandlesTest, RestoreFreshListsAfterAllocationsBindingsAndFreesInAnyOrder) {
  const std::vector<uint16_t> fresh = AllLinks();
  // Taken from the head, a listed handle bound and passed over, a handle
  // far behind the head bound, the tail bound, async handles taken; then
  // everything freed in a mixed order.
  ASSERT_EQ(BindHandle(Obj(1), 3), nullptr);
  ASSERT_EQ(BindHandle(Obj(1), 40000), nullptr);
  ASSERT_EQ(BindHandle(Obj(1), 49999), nullptr);
  std::vector<uint16_t> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(AllocSyncHandle(Obj(2)));
  for (int i = 0; i < 4; ++i) taken.push_back(AllocAsyncHandle(Obj(3)));
  ASSERT_EQ(taken[3], 4);  // 3 passed over
  for (uint16_t h : {taken[4], uint16_t(3), taken[0], uint16_t(49999), taken[8], taken[2], uint16_t(40000), taken[1],
                     taken[9], taken[5], taken[3], taken[6], taken[7]})
    FreeHandle(h);
  ASSERT_NE(AllLinks(), fresh);
  EXPECT_TRUE(RestoreFreshHandleLists());
  EXPECT_EQ(AllLinks(), fresh);
  // Nothing used: nothing to do, and the lists stay fresh.
  EXPECT_TRUE(RestoreFreshHandleLists());
  EXPECT_EQ(AllLinks(), fresh);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 0);
  EXPECT_EQ(AllocAsyncHandle(Obj(1)), 50000);
}

TEST_F(HandlesTest, RestoreFreshListsRefusesAnOccupiedHandleBeforeAHeadOrAnExhaustedList) {
  AllocSyncHandle(Obj(1));
  const uint16_t kept = AllocAsyncHandle(Obj(1));
  FreeHandle(0);
  const std::vector<uint16_t> before = AllLinks();
  EXPECT_FALSE(RestoreFreshHandleLists());  // the async handle is still held
  EXPECT_EQ(AllLinks(), before);
  EXPECT_EQ(GetObjectByHandle(kept), Obj(1));
  FreeHandle(kept);
  EXPECT_TRUE(RestoreFreshHandleLists());
  // A list whose head reached its tail: only a reset helps.
  for (uint32_t i = 0; i < 49999; ++i) ASSERT_NE(AllocSyncHandle(Obj(1)), kNoHandle);
  for (uint32_t h = 0; h < 49999; ++h) FreeHandle(static_cast<uint16_t>(h));
  EXPECT_EQ(GetHandleFreeLists().firstFreeSync, 49999);
  EXPECT_FALSE(RestoreFreshHandleLists());
}

TEST_F(HandlesTest, SwapHandlesExchangesEntriesOnly) {
  AllocSyncHandle(Obj(1));
  AllocSyncHandle(Obj(2));
  SwapHandles(0, 1);
  EXPECT_EQ(GetObjectByHandle(0), Obj(2));
  EXPECT_EQ(GetObjectByHandle(1), Obj(1));
  SwapHandles(0, kNoHandle);
  EXPECT_EQ(GetObjectByHandle(kNoHandle), nullptr);
}

TEST_F(HandlesTest, RebuildStartsAtTheGivenIndexAndWraps) {
  for (int i = 0; i < 10; ++i) AllocSyncHandle(Obj(1));
  RebuildSyncFreeList(49998);
  HandleFreeLists lists = GetHandleFreeLists();
  EXPECT_EQ(lists.firstFreeSync, 49998);
  EXPECT_EQ(lists.lastFreeSync, 49997);
  EXPECT_EQ(GetHandleLink(49999), 10);  // wraps past the occupied 0..9
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 49998);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 49999);
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 10);
}

TEST_F(HandlesTest, FreeIntoAnEmptyListMakesHeadAndTail) {
  for (uint32_t h = 50000; h <= 65534; ++h) ASSERT_EQ(BindHandle(Obj(1), h), nullptr);
  RebuildAsyncFreeList(50000);
  EXPECT_EQ(GetHandleFreeLists().firstFreeAsync, -1);
  EXPECT_EQ(AllocAsyncHandle(Obj(1)), kNoHandle);
  FreeHandle(60000);
  EXPECT_EQ(GetHandleFreeLists().firstFreeAsync, 60000);
  EXPECT_EQ(GetHandleFreeLists().lastFreeAsync, 60000);
  FreeHandle(60001);
  EXPECT_EQ(AllocAsyncHandle(Obj(1)), 60000);
}

// The asynchronous range's whole state: both ends of its list, every
// link and every entry.
struct AsyncState {
  HandleFreeLists lists;
  std::vector<uint16_t> links;
  std::vector<CHandleObject*> objects;
  bool operator==(const AsyncState& o) const {
    return lists.firstFreeAsync == o.lists.firstFreeAsync && lists.lastFreeAsync == o.lists.lastFreeAsync &&
           links == o.links && objects == o.objects;
  }
};
AsyncState GetAsyncState() {
  AsyncState s;
  s.lists = GetHandleFreeLists();
  for (uint32_t h = 50000; h <= 65534; ++h) {
    s.links.push_back(GetHandleLink(static_cast<uint16_t>(h)));
    s.objects.push_back(GetObjectByHandle(h));
  }
  return s;
}

// Giving back a handle of the asynchronous range without asking its range
// leaves the table as the general give-back does: two taken handles given
// back in either order, one given back twice (right after or after
// another), the tail given back, a handle given back into an emptied list
// and one bound outside the list.
TEST_F(HandlesTest, AsyncGiveBackLeavesWhatTheGeneralOneLeaves) {
  struct Case {
    const char* name;
    void (*setUp)(std::vector<uint16_t>* handles);
    std::vector<int> frees;  // indexes into the handles set up
  };
  const Case cases[] = {
      {"two taken, given back innermost first",
       [](std::vector<uint16_t>* h) {
         h->push_back(AllocAsyncHandle(Obj(1)));
         h->push_back(AllocAsyncHandle(Obj(2)));
       },
       {1, 0}},
      {"two taken, given back in taking order",
       [](std::vector<uint16_t>* h) {
         h->push_back(AllocAsyncHandle(Obj(1)));
         h->push_back(AllocAsyncHandle(Obj(2)));
       },
       {0, 1}},
      {"given back twice", [](std::vector<uint16_t>* h) { h->push_back(AllocAsyncHandle(Obj(1))); }, {0, 0}},
      {"given back twice, another between",
       [](std::vector<uint16_t>* h) {
         h->push_back(AllocAsyncHandle(Obj(1)));
         h->push_back(AllocAsyncHandle(Obj(2)));
       },
       {0, 1, 0}},
      {"the tail", [](std::vector<uint16_t>* h) { h->push_back(65534); }, {0}},
      {"into an emptied list",
       [](std::vector<uint16_t>* h) {
         for (uint32_t k = 50000; k <= 65534; ++k) BindHandle(Obj(1), static_cast<uint16_t>(k));
         RebuildAsyncFreeList(50000);
         h->push_back(60000);
         h->push_back(60001);
       },
       {0, 1}},
      {"bound outside the list",
       [](std::vector<uint16_t>* h) {
         h->push_back(AllocAsyncHandle(Obj(1)));
         FreeHandle(h->back());
         BindHandle(Obj(3), h->back());
         h->push_back(AllocAsyncHandle(Obj(2)));
       },
       {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AsyncState after[2];
    for (int way = 0; way < 2; ++way) {
      ResetHandles();
      std::vector<uint16_t> handles;
      c.setUp(&handles);
      for (int k : c.frees) {
        if (way == 0) {
          FreeHandle(handles[k]);
        } else {
          handle_table::FreeAsync(handles[k]);
        }
      }
      after[way] = GetAsyncState();
    }
    EXPECT_TRUE(after[1] == after[0]);
  }
}

std::string SaveHandles() {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  PersistHandles(&save);
  save.Close();
  return bytes;
}

const char* LoadHandles(const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  try {
    PersistHandles(&load);
  } catch (CZNPersistException e) {
    return e.error;
  }
  return nullptr;
}

TEST_F(HandlesTest, PersistCurrentFormExactBytesAndRoundTrip) {
  AllocSyncHandle(Obj(1));
  AllocSyncHandle(Obj(1));
  FreeHandle(0);
  std::string bytes = SaveHandles();
  ASSERT_EQ(bytes.size(), 16u + 131072u);
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t head[16] = {2, 0, 0, 0, 0, 0, 0, 0, 0x50, 0xC3, 0, 0, 0xFE, 0xFF, 0, 0};
  EXPECT_EQ(std::string(bytes, 0, 16), std::string(reinterpret_cast<const char*>(head), 16));
  EXPECT_EQ(b[16 + 2 * 49999], 0);  // link of 49999 -> 0
  EXPECT_EQ(b[16 + 2 * 49999 + 1], 0);
  EXPECT_EQ(b[16 + 0], 0xFF);  // link of the tail
  ResetHandles();
  ASSERT_EQ(LoadHandles(bytes), nullptr);
  HandleFreeLists lists = GetHandleFreeLists();
  EXPECT_EQ(lists.firstFreeSync, 2);
  EXPECT_EQ(lists.lastFreeSync, 0);
  EXPECT_EQ(SaveHandles(), bytes);
}

TEST_F(HandlesTest, PersistOldFormRebuildsFromLastValues) {
  BindHandle(Obj(1), 5);
  SetPersistLoadVersion(118);
  std::string bytes("\x07\0\0\0\x60\xEA\0\0", 8);  // lastsync 7, lastasync 60000
  ASSERT_EQ(LoadHandles(bytes), nullptr);
  HandleFreeLists lists = GetHandleFreeLists();
  EXPECT_EQ(lists.firstFreeSync, 7);
  EXPECT_EQ(lists.lastFreeSync, 6);
  EXPECT_EQ(GetHandleLink(4), 6);  // 5 is occupied
  EXPECT_EQ(lists.firstFreeAsync, 60000);
  EXPECT_EQ(lists.lastFreeAsync, 59999);
  EXPECT_EQ(LoadHandles(std::string("\x50\xC3\0\0\0\0\0\0", 8)), ERR_INVALIDFORMAT);
}

TEST_F(HandlesTest, DamagedListsAreRefusedAndLeaveTheTableAlone) {
  AllocSyncHandle(Obj(1));
  std::string good = SaveHandles();
  auto patch = [&](uint32_t offset, uint32_t value, int width) {
    std::string bad = good;
    for (int i = 0; i < width; ++i) bad[offset + i] = static_cast<char>(value >> (8 * i));
    return bad;
  };
  const std::vector<std::string> cases = {
      patch(0, 50000, 4),             // sync head in the async range
      patch(4, 0xFFFFFFFF, 4),        // tail -1 with a head
      patch(8, 70000, 4),             // async head outside every range
      patch(16 + 2 * 3, 0xFFFF, 2),   // chain ends before the tail
      patch(16 + 2 * 3, 1, 2),        // cycle 1 -> 2 -> 3 -> 1 never reaches the tail
      patch(16 + 2 * 49999, 5, 2),    // the tail's link is not the end mark
      patch(16 + 2 * 50005, 100, 2),  // async chain wanders into the sync range
      good.substr(0, 100),            // truncated link array
  };
  const HandleFreeLists before = GetHandleFreeLists();
  for (size_t i = 0; i < cases.size(); ++i) {
    const char* err = LoadHandles(cases[i]);
    EXPECT_TRUE(err == ERR_INVALIDFORMAT || err == ERR_EOF || err == ERR_READFAIL) << i;
    EXPECT_EQ(GetHandleFreeLists().firstFreeSync, before.firstFreeSync) << i;
    EXPECT_EQ(GetHandleLink(3), 4) << i;
  }
  EXPECT_EQ(AllocSyncHandle(Obj(1)), 1);
}

}  // namespace
