#include "persist/thread_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/hpfs_test_file.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/text_ring.h"
#include "persist/thread_test_support.h"

namespace {

using Journal = std::vector<std::string>;

class ThreadManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetHandles(); }
  void TearDown() override {
    SetThreadTraceClock(nullptr);
    ResetHandles();
  }
  ThreadManager manager{1000, 32};
  Journal journal;
};

TEST_F(ThreadManagerTest, SameTimeRunsInSchedulingOrderIncludingRecordsAddedDuringTheRun) {
  JournalThreadable a(&manager, &journal, "a");
  JournalThreadable b(&manager, &journal, "b");
  a.onThread = [&](ThreadRecord* r) {
    if (r->threadId == 1) b.Schedule(3, 0);  // C: same time, added by A's handler
  };
  a.ScheduleAt(1, 10);
  b.ScheduleAt(2, 10);
  a.ScheduleAt(7, 9);
  EXPECT_FALSE(manager.RunUntil(8));
  EXPECT_TRUE(manager.RunUntil(10));
  EXPECT_EQ(journal, (Journal{"a:7", "a-7", "a:1", "a-1", "b:2", "b-2", "b:3", "b-3"}));
  EXPECT_EQ(manager.GetCurrentTime(), 10u);
  EXPECT_EQ(manager.GetScheduledCount(), 0u);
  EXPECT_EQ(manager.GetPool().BytesInUse(), 0u);
  EXPECT_EQ(a.GetListedThreadCount() + b.GetListedThreadCount(), 0u);
}

TEST_F(ThreadManagerTest, ReorderBucketsRestoresASavedRunOrder) {
  JournalThreadable a(&manager, &journal, "a");
  JournalThreadable b(&manager, &journal, "b");
  ThreadRecord* a1 = a.ScheduleAt(1, 10);
  ThreadRecord* a2 = a.ScheduleAt(2, 10);
  ThreadRecord* b3 = b.ScheduleAt(3, 10);
  b.ScheduleAt(4, 1010);  // the same bucket, another time: kept behind
  const uint32_t folded = 0;
  uint32_t checksum = folded;
  manager.SetChecksumSlot(&checksum);
  // The wanted order lists b3 first; a record of no bucket is ignored.
  ThreadRecord* suspended = b.ScheduleAt(5, 20);
  b.SuspendThread(5);
  checksum = folded;
  manager.ReorderBuckets({b3, suspended, a2, nullptr, a1});
  EXPECT_EQ(checksum, folded);  // nothing folded
  EXPECT_EQ(manager.GetBucket(10).size(), 4u);
  EXPECT_TRUE(manager.RunUntil(10));
  EXPECT_EQ(journal, (Journal{"b:3", "b-3", "a:2", "a-2", "a:1", "a-1"}));
  manager.SetChecksumSlot(nullptr);
  b.KillAllThreads();
}

TEST_F(ThreadManagerTest, RunsByTargetTimeAndOnlyRecordsOfTheWalkedTime) {
  JournalThreadable a(&manager, &journal, "a");
  manager.RunUntil(500);
  a.ScheduleAt(1, 1500);  // same bucket as 500
  a.ScheduleAt(2, 500);
  a.ScheduleAt(3, 700);
  a.ScheduleAt(4, 600);
  EXPECT_TRUE(manager.RunUntil(500));
  EXPECT_EQ(journal, (Journal{"a:2", "a-2"}));
  journal.clear();
  EXPECT_TRUE(manager.RunUntil(1500));
  EXPECT_EQ(journal, (Journal{"a:4", "a-4", "a:3", "a-3", "a:1", "a-1"}));
}

TEST_F(ThreadManagerTest, TimeMovesBackAndTheLastTimeIsWalkedAgain) {
  JournalThreadable a(&manager, &journal, "a");
  EXPECT_FALSE(manager.RunUntil(100));
  a.ScheduleAt(1, 100);  // scheduled between the two calls
  EXPECT_TRUE(manager.RunUntil(101));
  EXPECT_EQ(journal, (Journal{"a:1", "a-1"}));
  EXPECT_FALSE(manager.RunUntil(40));
  EXPECT_EQ(manager.GetCurrentTime(), 40u);
  a.ScheduleAt(2, 60);
  a.ScheduleAt(3, 30);  // already behind: never runs until moved
  EXPECT_TRUE(manager.RunUntil(100));
  EXPECT_EQ(journal.back(), "a-2");
  EXPECT_NE(a.FindThread(3), nullptr);
}

TEST_F(ThreadManagerTest, LongJumpsOfTheClockRunEverythingInOrder) {
  JournalThreadable a(&manager, &journal, "a");
  a.onThread = [&](ThreadRecord* r) {
    if (r->threadId == 2) a.Schedule(4, 1);  // due inside the gap, found after the handler
  };
  a.ScheduleAt(3, 0xFFFFFFF0);
  a.ScheduleAt(1, 5);
  a.ScheduleAt(2, 3000000000u);
  EXPECT_TRUE(manager.RunUntil(0xFFFFFFFD));
  EXPECT_EQ(journal, (Journal{"a:1", "a-1", "a:2", "a-2", "a:4", "a-4", "a:3", "a-3"}));
  EXPECT_EQ(manager.GetCurrentTime(), 0xFFFFFFFDu);
}

TEST_F(ThreadManagerTest, HandlerThatReschedulesKeepsItsRecord) {
  JournalThreadable a(&manager, &journal, "a");
  ThreadRecord* first = a.ScheduleAt(5, 10);
  first->dwParam1 = 77;
  int runs = 0;
  a.onThread = [&](ThreadRecord* r) {
    EXPECT_EQ(manager.GetRunningRecord(), r);
    if (++runs < 3) a.RescheduleThread(r, runs == 1 ? 0 : 20);  // delay 0 runs again at once
  };
  manager.RunUntil(10);
  EXPECT_EQ(journal, (Journal{"a:5", "a:5"}));
  ASSERT_EQ(a.FindThread(5), first);
  EXPECT_EQ(first->targetTime, 30u);
  EXPECT_EQ(first->dwParam1, 77u);
  manager.RunUntil(30);
  EXPECT_EQ(journal, (Journal{"a:5", "a:5", "a:5", "a-5"}));
}

TEST_F(ThreadManagerTest, KillingTheNextRecordOrItselfKeepsTheWalkConsistent) {
  JournalThreadable a(&manager, &journal, "a");
  JournalThreadable b(&manager, &journal, "b");
  a.onThread = [&](ThreadRecord* r) {
    if (r->threadId == 1) b.KillThread(2);  // the next entry of the bucket
    if (r->threadId == 4) a.KillThread(4);  // its own record
    if (r->threadId == 5) a.SuspendThread(5);
  };
  a.ScheduleAt(1, 10);
  b.ScheduleAt(2, 10);
  b.ScheduleAt(3, 10);
  a.ScheduleAt(4, 10);
  a.ScheduleAt(5, 10);
  manager.RunUntil(10);
  EXPECT_EQ(journal, (Journal{"a:1", "b-2", "a-1", "b:3", "b-3", "a:4", "a-4", "a:5"}));
  EXPECT_TRUE(a.IsThreadSuspended(5));
  EXPECT_EQ(manager.GetScheduledCount(), 0u);
}

TEST_F(ThreadManagerTest, HandlerMayDestroyItsOwner) {
  auto* a = new JournalThreadable(&manager, &journal, "a");
  JournalThreadable b(&manager, &journal, "b");
  a->ScheduleAt(1, 10);
  a->ScheduleAt(2, 10);
  b.ScheduleAt(3, 10);
  a->onThread = [&](ThreadRecord*) { delete a; };
  manager.RunUntil(10);
  // The destructor released both records of a (without the derived hook).
  EXPECT_EQ(journal, (Journal{"a:1", "b:3", "b-3"}));
  EXPECT_EQ(manager.GetPool().BytesInUse(), 0u);
}

TEST_F(ThreadManagerTest, KillAllReleasesScheduledRecordsOnly) {
  JournalThreadable a(&manager, &journal, "a");
  JournalThreadable b(&manager, &journal, "b");
  a.ScheduleAt(1, 5);
  b.ScheduleAt(2, 1008);
  a.ScheduleAt(3, 3);
  a.SuspendThread(3);
  manager.KillAll();
  EXPECT_EQ(journal, (Journal{"a-1", "b-2"}));  // bucket order
  EXPECT_EQ(manager.GetScheduledCount(), 0u);
  // The owners no longer list the released records; the suspended one stays.
  EXPECT_EQ(a.GetListedThreadCount(), 1u);
  EXPECT_TRUE(a.IsThreadSuspended(3));
  EXPECT_EQ(b.GetListedThreadCount(), 0u);
  EXPECT_FALSE(manager.RunUntil(2000));
}

bool FixedClock(ThreadTraceClock* out) {
  *out = {1250, 12, 1200};
  return true;
}

TEST_F(ThreadManagerTest, TraceLinesNeedARingAndARunningGame) {
  JournalThreadable a(&manager, &journal, "a");
  a.handle = 7;
  ASSERT_EQ(BindHandle(&a, 7), nullptr);
  TextRing ring(2);
  manager.SetTraceRing(&ring, false);
  a.ScheduleAt(5, 1300);
  EXPECT_EQ(ring.Count(), 0u);  // no game clock
  SetThreadTraceClock(FixedClock);
  a.ScheduleAt(5, 1300);
  a.KillThread(9);
  a.SuspendThread(5);
  ASSERT_EQ(ring.Count(), 2u);  // the oldest line was overwritten
  EXPECT_EQ(ring.Line(0), "[KILL - NOT FOUND] Time=1250(T:12 + 50), threadid=9, handle=7\n");
  EXPECT_EQ(ring.Line(1),
            "[SUSPEND] Time=1250(T:12 + 50), threadid=5, TargetTime=1300(50), handle=7, index=0\n");
  a.ResumeThread(5, 0);
  EXPECT_EQ(ring.Line(1),
            "[RESUME] Time=1250(T:12 + 50), threadid=5, TargetTime=0(-1250), handle=7, index=0\n");
  manager.SetTraceRing(nullptr, false);
  a.handle = kNoHandle;
  FreeHandle(7);
}

TEST_F(ThreadManagerTest, PersistsOnlyTheCurrentTime) {
  manager.RunUntil(0x01020304);
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    manager.Persist(&save);
    save.Close();
  }
  EXPECT_EQ(bytes, std::string("\x04\x03\x02\x01", 4));
  ThreadManager loaded(1000, 32);
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  loaded.Persist(&load);
  EXPECT_EQ(loaded.GetCurrentTime(), 0x01020304u);
  CZNPersistStreamLoad truncated;
  truncated.Attach(new CTestMemFile("\x01\x02"), true);
  EXPECT_THROW(loaded.Persist(&truncated), CZNPersistException);
}

TEST(TextRing, KeepsTheNewestLines) {
  TextRing ring(3);
  for (int i = 0; i < 5; ++i) ring.AppendFormat("line %d", i);
  ASSERT_EQ(ring.Count(), 3u);
  EXPECT_EQ(ring.Line(0), "line 2");
  EXPECT_EQ(ring.Line(2), "line 4");
  EXPECT_EQ(ring.Line(3), "");
  ring.Clear();
  EXPECT_EQ(ring.Count(), 0u);
}

}  // namespace
