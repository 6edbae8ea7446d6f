#include "persist/thread_manager.h"

#include <gtest/gtest.h>

#include <map>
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

// What handlers do in the random runs below: an action and its arguments,
// drawn from a seeded generator so that the manager and the plain model
// meet the same actions in the same order.
struct RandomAction {
  enum Kind { kFinish, kReschedule, kSchedule, kKill, kSuspend, kResume } kind;
  uint32_t owner, id, delay;
  uint32_t again;  // unless finishing: the handler's own thread is due again after this
};

class ActionSource {
 public:
  explicit ActionSource(uint32_t seed) : m_state(seed) {}
  uint32_t Next(uint32_t n) {
    m_state = m_state * 214013u + 2531011u;
    return ((m_state >> 16) & 0x7FFF) % n;
  }
  // Delays within a tick, of whole seconds (the same bucket, another time)
  // and of 0 (again in the same walk).
  uint32_t Delay() {
    switch (Next(4)) {
      case 0: return 1000 * (1 + Next(2));
      case 1: return Next(8) == 0 ? 0 : 1 + Next(150);
      default: return 1 + Next(2500);
    }
  }
  RandomAction Draw(uint32_t owners) {
    static constexpr RandomAction::Kind kKinds[] = {
        RandomAction::kFinish,     RandomAction::kReschedule, RandomAction::kReschedule,
        RandomAction::kReschedule, RandomAction::kSchedule,   RandomAction::kSchedule,
        RandomAction::kKill,       RandomAction::kSuspend,    RandomAction::kResume,
        RandomAction::kResume};
    const auto kind = kKinds[Next(10)];
    const uint32_t owner = Next(owners), id = 1 + Next(4), delay = Delay();
    return {kind, owner, id, delay, Delay()};
  }

 private:
  uint32_t m_state;
};

// The plain model of the run order: a record runs when the walked time is
// its target time, records of one time in the order they were (last)
// scheduled, those scheduled during the walk included.
class RunOrderModel {
 public:
  RunOrderModel(uint32_t owners, ActionSource* source, Journal* journal)
      : m_owners(owners), m_source(source), m_journal(journal) {}
  void Schedule(uint32_t owner, uint32_t id, uint32_t time) {
    Touch(owner, id);
    m_records[Key(owner, id)] = {time, false, m_seq++};
  }
  void RunUntil(uint32_t t) {
    for (; m_now <= t; ++m_now) Walk();
    m_now = t;
  }
  size_t Scheduled() const {
    size_t n = 0;
    for (const auto& [key, r] : m_records) n += r.suspended ? 0 : 1;
    return n;
  }

 private:
  struct Record {
    uint32_t time;
    bool suspended;
    uint64_t seq;
  };
  static uint32_t Key(uint32_t owner, uint32_t id) { return owner * 16 + id; }
  static std::string Name(uint32_t key) { return std::string(1, char('a' + key / 16)); }
  void Touch(uint32_t owner, uint32_t id) {
    if (Key(owner, id) == m_running) m_running = ~0u;
  }
  void Walk() {
    for (uint64_t after = 0;;) {
      uint32_t key = ~0u;
      for (const auto& [k, r] : m_records) {
        if (!r.suspended && r.time == m_now && r.seq >= after &&
            (key == ~0u || r.seq < m_records[key].seq))
          key = k;
      }
      if (key == ~0u) return;
      after = m_records[key].seq + 1;
      m_running = key;
      m_journal->push_back(Name(key) + ":" + std::to_string(key % 16));
      const RandomAction a = m_source->Draw(m_owners);
      Apply(a, key);
      if (a.kind != RandomAction::kFinish) Schedule(key / 16, key % 16, m_now + a.again);
      if (m_running == key) Remove(key);
      m_running = ~0u;
    }
  }
  void Remove(uint32_t key) {
    m_records.erase(key);
    m_journal->push_back(Name(key) + "-" + std::to_string(key % 16));
  }
  void Apply(const RandomAction& a, uint32_t self) {
    const uint32_t target = Key(a.owner, a.id);
    auto it = m_records.find(target);
    switch (a.kind) {
      case RandomAction::kFinish: break;
      case RandomAction::kReschedule:
        Touch(self / 16, self % 16);
        m_records[self] = {m_now + a.delay, false, m_seq++};
        break;
      case RandomAction::kSchedule: Schedule(a.owner, a.id, m_now + a.delay); break;
      case RandomAction::kKill:
        if (it == m_records.end()) break;
        Touch(a.owner, a.id);
        Remove(target);
        break;
      case RandomAction::kSuspend:
        if (it == m_records.end()) break;
        Touch(a.owner, a.id);
        it->second.suspended = true;
        break;
      case RandomAction::kResume:
        if (it == m_records.end() || !it->second.suspended) break;
        it->second = {m_now + a.delay, false, m_seq++};
        break;
    }
  }

  uint32_t m_owners;
  ActionSource* m_source;
  Journal* m_journal;
  std::map<uint32_t, Record> m_records;
  uint32_t m_now = 0;
  uint64_t m_seq = 0;
  uint32_t m_running = ~0u;
};

// Many records sharing buckets, handlers that reschedule themselves (often
// into their own bucket), schedule, kill, suspend and resume others: the
// manager runs exactly what the plain model runs, in the same order.
TEST_F(ThreadManagerTest, RandomHandlersRunAsThePlainModelSays) {
  constexpr uint32_t kOwners = 12;
  for (uint32_t seed : {1u, 2u, 77u, 4096u}) {
    SCOPED_TRACE(seed);
    Journal expected, actual;
    ActionSource modelSource(seed), managerSource(seed);
    RunOrderModel model(kOwners, &modelSource, &expected);
    ThreadManager threads(1000, 32);
    std::vector<std::unique_ptr<JournalThreadable>> owners;
    std::vector<std::string> names;
    for (uint32_t o = 0; o < kOwners; ++o) names.push_back(std::string(1, char('a' + o)));
    for (uint32_t o = 0; o < kOwners; ++o)
      owners.push_back(std::make_unique<JournalThreadable>(&threads, &actual, names[o].c_str()));
    for (auto& owner : owners) {
      JournalThreadable* self = owner.get();
      self->onThread = [&, self](ThreadRecord* r) {
        const RandomAction a = managerSource.Draw(kOwners);
        const uint32_t id = r->threadId;  // r may be gone after the action
        JournalThreadable* target = owners[a.owner].get();
        switch (a.kind) {
          case RandomAction::kFinish: break;
          case RandomAction::kReschedule: self->RescheduleThread(r, a.delay); break;
          case RandomAction::kSchedule: target->Schedule(a.id, a.delay); break;
          case RandomAction::kKill:
            if (target->FindThread(a.id)) target->KillThread(a.id);
            break;
          case RandomAction::kSuspend: target->SuspendThread(a.id); break;
          case RandomAction::kResume: target->ResumeThread(a.id, a.delay); break;
        }
        if (a.kind != RandomAction::kFinish) self->Schedule(id, a.again);
      };
    }
    // Records made together land in few buckets, as units made in one tick.
    ActionSource setup(seed + 1);
    for (uint32_t o = 0; o < kOwners; ++o) {
      for (uint32_t id = 1; id <= 4; ++id) {
        const uint32_t time = 1000 * setup.Next(3) + 10 * setup.Next(2);
        owners[o]->ScheduleAt(id, time);
        model.Schedule(o, id, time);
      }
    }
    // The clock moves mostly a unit at a time, as the game steps it, and
    // between two moves a record is now and then scheduled from outside
    // any handler, for the time just walked or soon after: it runs on the
    // next move.
    for (uint32_t t = 0; t < 60000; t += setup.Next(4) == 0 ? 1 + setup.Next(300) : 1 + setup.Next(2)) {
      threads.RunUntil(t);
      model.RunUntil(t);
      if (setup.Next(8) == 0) {
        const uint32_t o = setup.Next(kOwners), id = 1 + setup.Next(4);
        const uint32_t delay = setup.Next(2) == 0 ? 0 : setup.Next(3);
        owners[o]->Schedule(id, delay);
        model.Schedule(o, id, t + delay);
      }
    }
    EXPECT_GT(expected.size(), 600u);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(threads.GetScheduledCount(), model.Scheduled());
    for (auto& owner : owners) owner->onThread = nullptr;
    for (auto& owner : owners) owner->KillAllThreads();
  }
}

// The first time at or after `from` and below `limit` whose bucket holds a
// record, read from the buckets one time at a time.
uint32_t PlainBusyTime(const ThreadManager& threads, uint32_t from, uint32_t limit) {
  const uint32_t n = threads.GetBucketCount();
  for (uint32_t t = from; t < limit && t - from < n; ++t) {
    if (!threads.GetBucket(t % n).empty()) return t;
  }
  return limit;
}

// Records scheduled, moved, suspended and run at random over bucket counts
// whose bitmap ends inside a word, on a word's edge and in one bit: the
// next busy time is the plain scan's, moving the clock to just before it
// runs nothing, and a current time with records left to walk is busy.
TEST_F(ThreadManagerTest, NextBusyTimeIsTheFirstTimeWhoseBucketHoldsARecord) {
  for (uint32_t buckets : {1000u, 128u, 64u, 1u}) {
    SCOPED_TRACE(buckets);
    ThreadManager threads(buckets, 32);
    Journal runs;
    std::vector<std::unique_ptr<JournalThreadable>> owners;
    for (int i = 0; i < 6; ++i)
      owners.push_back(std::make_unique<JournalThreadable>(&threads, &runs, "o"));
    ActionSource random(buckets);
    uint32_t now = 0, checks = 0, skips = 0;
    threads.RunUntil(0);
    for (int step = 0; step < 600; ++step) {
      JournalThreadable& owner = *owners[random.Next(6)];
      const uint32_t id = 1 + random.Next(4);
      switch (random.Next(4)) {
        case 0: owner.ScheduleAt(id, now + 1 + random.Next(3 * buckets + 5)); break;
        case 1: owner.SuspendThread(id); break;
        case 2: owner.ResumeThread(id, 1 + random.Next(2 * buckets)); break;
        default: break;
      }
      const uint32_t limit = now + 1 + random.Next(2 * buckets + 300);
      const uint32_t busy = threads.NextBusyTime(now + 1, limit);
      ASSERT_EQ(busy, PlainBusyTime(threads, now + 1, limit)) << "at " << now;
      ++checks;
      if (busy > now + 1) {
        ++skips;
        const size_t before = runs.size();
        EXPECT_FALSE(threads.RunUntil(busy - 1));
        ASSERT_EQ(runs.size(), before) << "ran before " << busy;
      }
      now = busy;
      threads.RunUntil(now);
      if (random.Next(3) == 0) {
        // Scheduled for the walked time: the next move walks it again.
        owner.ScheduleAt(id, now);
        EXPECT_EQ(threads.NextBusyTime(now + 1, now + 500), now + 1);
        ASSERT_TRUE(threads.RunUntil(now + 1));
        now += 1;
      }
      // A clock that is not at from - 1 gives no answer past from.
      EXPECT_EQ(threads.NextBusyTime(now + 2, now + 900), now + 2);
    }
    EXPECT_GT(checks, 300u);
    if (buckets > 1) {
      EXPECT_GT(skips, 100u);
    }
    EXPECT_GT(runs.size(), 200u);
    for (auto& owner : owners) owner->KillAllThreads();
  }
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
