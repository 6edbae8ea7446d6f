/*
 * Checks the thread list, the checksum and the saved form of CZNThreadable through
 * JournalThreadable objects on real managers. Tests schedule threads, advance m0 with RunUntil,
 * and compare the shared journal, the listed ids and the pool's bytes with expected values.
 * ThreadableSave and ThreadableLoad move an object through a byte string, which tests can compare,
 * cut or patch. Make sets handles by hand because they enter both the checksum and the saved
 * bytes.
 */
#include "persist/threadable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/hpfs_test_file.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/thread_test_support.h"

namespace {

using Journal = std::vector<std::string>;

// Handles and the game's managers are global, so they are set up and cleared around each test. The
// managers are members and outlive a test's local objects, whose destructors still hand records
// back to them.
class ThreadableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetHandles();
    SetGameThreadManagers(&m0, &m1, &m2);
    m0.SetChecksumSlot(&checksum);
  }
  void TearDown() override {
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    ResetHandles();
  }
  // An object on manager 0 whose handle is `h`.
  std::unique_ptr<JournalThreadable> Make(uint16_t h, const char* name = "o", uint32_t slots = 4) {
    // Built without a handle, then bound to `h`; the object's own field has to be set separately.
    auto o = std::make_unique<JournalThreadable>(&m0, &journal, name, slots, false);
    EXPECT_EQ(BindHandle(o.get(), h), nullptr);
    o->handle = h;
    return o;
  }
  ThreadManager m0{1000, 32};
  ThreadManager m1{1000, 32};
  ThreadManager m2{1000, 32};
  uint32_t checksum = 0;
  Journal journal;
};

// Also checks that each record's slot index equals its position, the rule swap removal relies on.
std::vector<uint32_t> ListedIds(const CZNThreadable& o) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < o.GetListedThreadCount(); ++i) {
    EXPECT_EQ(o.GetListedThread(i)->slotIndex, i);
    ids.push_back(o.GetListedThread(i)->threadId);
  }
  return ids;
}

TEST_F(ThreadableTest, ConstructionTakesTheRequestedHandle) {
  JournalThreadable sync(&m0, &journal, "s", 2, true);
  EXPECT_EQ(sync.handle, 0);
  EXPECT_EQ(GetObjectByHandle(0), &sync);
  EXPECT_EQ(sync.GetThreadCapacity(), 2u);
  EXPECT_EQ(KindOf<CZNThreadable>(&sync), &sync);
  EXPECT_NE(KindOf<CHandleObject>(&sync), nullptr);
  JournalThreadable loading;
  EXPECT_EQ(loading.handle, kNoHandle);
  EXPECT_EQ(loading.GetThreadManager(), nullptr);
  EXPECT_EQ(loading.Schedule(1, 0), nullptr);  // no manager yet
}

// Both threads are due at 100, with a's queued first. Scheduling id 7 again requeues its record
// behind b's, so b runs first although the time is the same.
TEST_F(ThreadableTest, SchedulingAnIdAgainMovesItsRecordBehindTheBucket) {
  auto a = Make(1, "a");
  auto b = Make(2, "b");
  ThreadRecord* r = a->Schedule(7, 100);
  r->dwParam2 = 9;
  b->Schedule(8, 100);
  EXPECT_EQ(a->Schedule(7, 100), r);
  EXPECT_EQ(a->GetListedThreadCount(), 1u);
  EXPECT_EQ(r->targetTime, 100u);
  EXPECT_EQ(r->dwParam2, 9u);
  m0.RunUntil(100);
  EXPECT_EQ(journal, (Journal{"b:8", "b-8", "a:7", "a-7"}));
}

// List order and run order are separate: the swap leaves the list as 3, 2, while the bucket for
// time 10 still runs 2 before 3.
TEST_F(ThreadableTest, KillSwapsTheLastRecordIntoTheFreedSlot) {
  auto a = Make(1, "a");
  a->Schedule(1, 10);
  a->Schedule(2, 10);
  a->Schedule(3, 10);
  a->KillThread(1);
  EXPECT_EQ(ListedIds(*a), (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(journal, (Journal{"a-1"}));
  a->KillThread(42);  // absent: no error
  m0.RunUntil(10);
  EXPECT_EQ(journal, (Journal{"a-1", "a:2", "a-2", "a:3", "a-3"}));
}

TEST_F(ThreadableTest, SuspendResumeAndMoveOfASuspendedRecord) {
  auto a = Make(1, "a");
  m0.RunUntil(50);
  ThreadRecord* r = a->Schedule(4, 10);
  // Time is 50 and the target 60. Suspending empties the bucket, so the walk to 60 runs nothing;
  // resuming with delay 0 then targets 60 itself.
  EXPECT_EQ(a->SuspendThread(4), r);
  EXPECT_TRUE(a->IsThreadSuspended(4));
  EXPECT_EQ(r->targetTime, kThreadSuspended);
  EXPECT_EQ(m0.GetScheduledCount(), 0u);
  EXPECT_FALSE(m0.RunUntil(60));
  EXPECT_EQ(a->ResumeThread(4, 0), r);  // due at the next walk of the current time
  EXPECT_TRUE(m0.RunUntil(60));
  EXPECT_EQ(journal, (Journal{"a:4", "a-4"}));

  a->Schedule(5, 10);
  a->SuspendThread(5);
  ThreadRecord* moved = a->ScheduleAt(5, 65);  // moved without a bucket search
  EXPECT_FALSE(a->IsThreadSuspended(5));
  EXPECT_EQ(moved->targetTime, 65u);
  EXPECT_EQ(m0.GetScheduledCount(), 1u);
}

TEST_F(ThreadableTest, SuspendResumeAndTestOfAnAbsentOrRunningIdAnswerNothing) {
  auto a = Make(1, "a");
  EXPECT_EQ(a->SuspendThread(3), nullptr);
  EXPECT_EQ(a->ResumeThread(3, 0), nullptr);
  EXPECT_FALSE(a->IsThreadSuspended(3));
  ThreadRecord* r = a->Schedule(3, 20);
  // Read after Schedule, which folds, so the comparison covers the refused resume alone.
  uint32_t before = checksum;
  EXPECT_EQ(a->ResumeThread(3, 5), nullptr);  // not suspended: refused, nothing folded
  EXPECT_EQ(checksum, before);
  EXPECT_EQ(r->targetTime, 20u);
  EXPECT_EQ(m0.GetScheduledCount(), 1u);
  EXPECT_EQ(a->RescheduleThread(nullptr, 1), nullptr);
  auto b = Make(2, "b");
  EXPECT_EQ(b->RescheduleThreadAt(r, 1), nullptr);  // another object's record
}

// The list starts with one slot, grows to 4 at the second id and to 8 at the fifth.
TEST_F(ThreadableTest, RecordsBeyondTheCapacityGrowTheList) {
  auto a = Make(1, "a", 1);
  ASSERT_EQ(a->GetThreadCapacity(), 1u);
  for (uint32_t id = 1; id <= 5; ++id) a->Schedule(id, id);
  EXPECT_EQ(ListedIds(*a), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_GE(a->GetThreadCapacity(), 5u);
  // Re-sizing the slots keeps the records listed.
  a->SetSlots(2);
  a->AllocThreadSlots();
  // GetThreadCount now answers 2, but with five records listed the capacity becomes 5.
  EXPECT_EQ(ListedIds(*a), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  a.reset();
  EXPECT_EQ(m0.GetPool().BytesInUse(), 0u);
  EXPECT_EQ(m0.GetScheduledCount(), 0u);
}

TEST_F(ThreadableTest, TimesThatCannotComeDueAreParked) {
  auto a = Make(1, "a");
  ThreadRecord* r = a->ScheduleAt(1, 0xFFFFFFFE);
  EXPECT_TRUE(a->IsThreadSuspended(1));
  EXPECT_EQ(m0.GetScheduledCount(), 0u);
  a->RescheduleThreadAt(r, 30);
  EXPECT_EQ(m0.GetScheduledCount(), 1u);
  // Time is still 0, so the sum stays 0xFFFFFFFF and the record is parked.
  a->RescheduleThread(r, 0xFFFFFFFF);
  EXPECT_TRUE(a->IsThreadSuspended(1));
  EXPECT_EQ(m0.GetScheduledCount(), 0u);
}

TEST_F(ThreadableTest, FindFreeThreadId) {
  auto a = Make(1, "a");
  // In turn: a gap in the middle, a full range, an empty range with first above last, a free id at
  // the very top of 32 bits, and a long range whose first two ids are taken.
  struct Case {
    std::vector<uint32_t> used;
    uint32_t first, last;
    bool found;
    uint32_t id;
  } cases[] = {
      {{10, 12}, 10, 12, true, 11},
      {{10, 11, 12}, 10, 12, false, 0},
      {{}, 5, 4, false, 0},
      {{0xFFFFFFFE}, 0xFFFFFFFE, 0xFFFFFFFF, true, 0xFFFFFFFF},
      {{3, 4}, 3, 0xFFFFFFFF, true, 5},
  };
  for (const Case& c : cases) {
    a->KillAllThreads();
    for (uint32_t id : c.used) a->Schedule(id, 1);
    uint32_t id = 0;
    EXPECT_EQ(a->FindFreeThreadId(&id, c.first, c.last), c.found) << c.first;
    if (c.found) {
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST_F(ThreadableTest, KillAllThreadsReleasesEveryRecordWithItsHook) {
  auto a = Make(1, "a");
  a->Schedule(1, 5);
  a->Schedule(2, 6);
  a->SuspendThread(2);
  a->KillAllThreads();
  EXPECT_EQ(journal, (Journal{"a-1", "a-2"}));
  EXPECT_EQ(a->GetListedThreadCount(), 0u);
  EXPECT_EQ(m0.GetPool().BytesInUse(), 0u);
  EXPECT_EQ(a->GetThreadCapacity(), 4u);  // the list stays
}

// Few threads and many (past what an object usually owns), some suspended:
// every record goes in list order with its hook, and none is left behind.
TEST_F(ThreadableTest, KillAllThreadsReleasesAnyNumberOfRecordsInOrder) {
  // 8 and 9 lie on either side of kInline in ReleaseAll, where the copy moves from the stack to a
  // vector.
  for (uint32_t count : {1u, 7u, 8u, 9u, 23u}) {
    journal.clear();
    auto a = Make(1, "a");
    Journal expected;
    for (uint32_t id = 1; id <= count; ++id) {
      a->Schedule(id, 5 + id);
      if (id % 3 == 0) a->SuspendThread(id);
      expected.push_back("a-" + std::to_string(id));
    }
    a->KillAllThreads();
    EXPECT_EQ(journal, expected) << count;
    EXPECT_EQ(a->GetListedThreadCount(), 0u) << count;
    EXPECT_EQ(m0.GetScheduledCount(), 0u) << count;
    EXPECT_EQ(m0.GetPool().BytesInUse(), 0u) << count;
  }
}

// The synchronised manager folds h = rol(h, 1) ^ v for each operation.
TEST_F(ThreadableTest, ChecksumOfAFixedSequence) {
  auto a = Make(3, "a");
  // Thread 5 moves itself from 10 to 15, and the time test limits this to its first run. Thread 6,
  // resumed for 7, runs earlier and folds nothing.
  a->onThread = [&](ThreadRecord* r) {
    if (r->threadId == 5 && r->targetTime == 10) a->RescheduleThread(r, 5);
  };
  a->ScheduleAt(5, 10);  // v = 0^3^5^10 = 12;                 h = 12
  EXPECT_EQ(checksum, 12u);
  a->Schedule(6, 20);    // v = 0^3^6^20 = 17;                 h = 24^17 = 9
  a->SuspendThread(6);   // v = 0^3^6^0x53555350 = 0x53555355; h = 0x12^v = 0x53555347
  a->ResumeThread(6, 7); // v = 3^0^7^6^0x52534D45 = 0x52534D47; h = 0xA6AAA68E^v = 0xF4F9EBC9
  // Id 9 is not listed, but KillThread folds before it searches, so the miss still counts.
  a->KillThread(9);      // v = 0^3^9 = 10;                     h = 0xE9F3D793^10 = 0xE9F3D799
  m0.RunUntil(10);       // at 10: v = 5^3^10^15 = 3;           h = 0xD3E7AF33^3 = 0xD3E7AF30
  EXPECT_EQ(checksum, 0xD3E7AF30u);
  // Managers without a slot fold nothing.
  JournalThreadable other(&m1, &journal, "m1", 1, false);
  other.Schedule(1, 1);
  EXPECT_EQ(checksum, 0xD3E7AF30u);
}

// The file hands its content to `bytes` on closing, so Close must come before the return.
std::string ThreadableSave(CZNThreadable* o) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  o->Persist(&save);
  save.Close();
  return bytes;
}

void ThreadableLoad(CZNThreadable* o, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  o->Persist(&load);
}

// Low byte first: 40 becomes 28 00 00 00 in hex, the end mark FE FF FF FF.
std::string ThreadableLe32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

TEST_F(ThreadableTest, SavedFormAndRoundTripWithASuspendedRecord) {
  std::string bytes;
  {
    // This scope ends the first object before the load, so handle 0x0102 is free again.
    auto a = Make(0x0102, "a");
    ThreadRecord* r = a->Schedule(7, 40);
    r->dwParam1 = 0x11;
    r->dwParam2 = 0x22;
    ThreadRecord* s = a->Schedule(9, 50);
    s->dwParam1 = 0x33;
    a->SuspendThread(9);
    bytes = ThreadableSave(a.get());
  }
  // Two bytes of handle, one of manager index, two records of 16 bytes and a 4-byte end mark make
  // 39 bytes. The length 3 is given because the literal contains a zero byte, at which the string
  // would otherwise stop.
  EXPECT_EQ(bytes, std::string("\x02\x01\x00", 3) + ThreadableLe32(40) + ThreadableLe32(7) + ThreadableLe32(0x11) + ThreadableLe32(0x22) +
                       ThreadableLe32(0xFFFFFFFF) + ThreadableLe32(9) + ThreadableLe32(0x33) + ThreadableLe32(0) + ThreadableLe32(0xFFFFFFFE));
  EXPECT_EQ(m0.GetPool().BytesInUse(), 0u);

  JournalThreadable loaded;
  loaded.SetJournal(&journal, "l");
  // Drops the folds made while building the first object, so only the load's count.
  checksum = 0;
  ThreadableLoad(&loaded, bytes);
  EXPECT_EQ(loaded.handle, 0x0102);
  EXPECT_EQ(GetObjectByHandle(0x0102), &loaded);
  EXPECT_EQ(loaded.GetThreadManager(), &m0);
  EXPECT_EQ(ListedIds(loaded), (std::vector<uint32_t>{7, 9}));
  EXPECT_TRUE(loaded.IsThreadSuspended(9));
  EXPECT_EQ(loaded.FindThread(9)->dwParam1, 0x33u);
  EXPECT_EQ(loaded.FindThread(7)->dwParam2, 0x22u);
  // Three folds: the two schedules and the suspension (now is 0).
  uint32_t h = 0;
  // Thread 7 folds its time 40. Thread 9 folds time 0, since a suspended record is first scheduled
  // for the current time, and then its suspension.
  for (uint32_t v : {0x0102u ^ 7u ^ 40u, 0x0102u ^ 9u, 0x0102u ^ 9u ^ CZNThreadable::kSuspendFold})
    h = ((h << 1) | (h >> 31)) ^ v;
  EXPECT_EQ(checksum, h);
  EXPECT_EQ(ThreadableSave(&loaded), bytes);
  m0.RunUntil(40);
  EXPECT_EQ(journal, (Journal{"l:7", "l-7"}));
}

// A save stream that writes an outline of the sections and values as well.
class OutlineSave : public CZNPersistStreamSave {
 public:
  // The section overrides write to the outline only, while the value overrides also call the base
  // class, so the values still reach the file.
  void OpenSection(const char* name, bool) override { outline += std::string(name) + "{"; }
  void CloseSection(const char*, bool) override { outline += "}"; }
  void PersistByte(uint8_t* v, const char* tag) override {
    outline += std::string(tag) + "=" + std::to_string(*v) + " ";
    CZNPersistStreamSave::PersistByte(v, tag);
  }
  void PersistWord(uint16_t* v, const char* tag) override {
    outline += std::string(tag) + "=" + std::to_string(*v) + " ";
    CZNPersistStreamSave::PersistWord(v, tag);
  }
  void PersistDword(uint32_t* v, const char* tag) override {
    // Printed as signed, which shows the end mark 0xFFFFFFFE as -2.
    outline += std::string(tag) + "=" + std::to_string(static_cast<int32_t>(*v)) + " ";
    CZNPersistStreamSave::PersistDword(v, tag);
  }
  std::string outline;
};

TEST_F(ThreadableTest, SectionsAroundTheSavedRecords) {
  auto a = Make(12, "a");
  a->Schedule(3, 8)->dwParam1 = 1;
  OutlineSave save;
  save.Attach(new CTestMemFile(), true);
  a->Persist(&save);
  save.Close();
  EXPECT_EQ(save.outline,
            "Threadable{HandleObject{Handle=12 }threadman{num=0 }Thread{Time=8 id=3 }"
            "ThreadParams{Params{dwParam1=1 dwParam2=0 }}Thread{Time=-2 }}");
}

TEST_F(ThreadableTest, ManagerIndexErrorsAndManagerTwo) {
  JournalThreadable stray(nullptr, &journal, "x", 1, false);
  // The inner handler checks the error and rethrows, so that EXPECT_THROW still sees the
  // exception.
  EXPECT_THROW(
      try { ThreadableSave(&stray); } catch (const CZNPersistException& e) {
        EXPECT_EQ(e.error, ERR_WHATAMESS);
        throw;
      },
      CZNPersistException);

  JournalThreadable real(&m2, &journal, "r", 3, false);
  real.Schedule(1, 5);
  EXPECT_EQ(ThreadableSave(&real), std::string("\xFF\xFF\x02", 3));  // index only, no records
  JournalThreadable loaded;
  ThreadableLoad(&loaded, std::string("\xFF\xFF\x02", 3));
  EXPECT_EQ(loaded.GetThreadManager(), &m2);
  // The stream holds no capacity: 4 is the loaded object's own default, not the 3 slots of the
  // saved one.
  EXPECT_EQ(loaded.GetThreadCapacity(), 4u);
  EXPECT_EQ(loaded.GetListedThreadCount(), 0u);

  // Stays null if nothing is thrown, so the comparison after the load fails then too.
  const char* error = nullptr;
  try {
    ThreadableLoad(&loaded, std::string("\xFF\xFF\x03", 3));
  } catch (const CZNPersistException& e) {
    error = e.error;
  }
  EXPECT_EQ(error, ERR_INVALIDFORMAT);
}

TEST_F(ThreadableTest, TruncatedLoadsThrowAndLeaveAConsistentObject) {
  auto a = Make(5, "a");
  a->Schedule(1, 10)->dwParam1 = 4;
  a->Schedule(2, 20);
  std::string bytes = ThreadableSave(a.get());
  // Ends the saved object first, so handle 5 is free and the zero counts at the end speak for the
  // loaded objects alone.
  a.reset();
  // Each prefix, from empty to one byte short, must throw. A cut between two records throws as
  // well, because the loader goes on reading times until it meets the end mark.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    auto loaded = std::make_unique<JournalThreadable>();
    EXPECT_THROW(ThreadableLoad(loaded.get(), bytes.substr(0, cut)), CZNPersistException) << cut;
  }
  // Each half-loaded object gave its records back when its pointer went out of scope.
  EXPECT_EQ(m0.GetPool().BytesInUse(), 0u);
  EXPECT_EQ(m0.GetScheduledCount(), 0u);
}

TEST_F(ThreadableTest, LoadingReleasesTheRecordsAnObjectHeld) {
  // This object stays alive and keeps handle 5, so the bytes are patched to b's own handle 6
  // before b loads them.
  auto a = Make(5, "a");
  a->Schedule(1, 10);
  std::string bytes = ThreadableSave(a.get());
  auto b = Make(6, "b");
  b->Schedule(2, 10);
  b->Schedule(3, 10);
  // b becomes a copy of a's saved state (its own handle is replaced too).
  ThreadableLoad(b.get(), bytes.replace(0, 2, std::string("\x06\x00", 2)));
  EXPECT_EQ(ListedIds(*b), (std::vector<uint32_t>{1}));
  EXPECT_EQ(journal, (Journal{"b-2", "b-3"}));
  EXPECT_EQ(m0.GetScheduledCount(), 2u);
}

CZNPersistent* NewJournalThreadable() { return new JournalThreadable(); }

TEST_F(ThreadableTest, ThreadsTravelWithTheirOwnerThroughObjectPointers) {
  RegisterPersistentClasses();
  ASSERT_EQ(g_classRegistry->Register(200, JournalThreadable::s_className, NewJournalThreadable),
            nullptr);
  std::string bytes;
  {
    auto a = Make(77, "a");
    a->Schedule(4, 30)->dwParam1 = 8;
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    // One object saved under two tags must load as one pointer; a second copy would bring a second
    // set of threads.
    save.PersistObject(a.get(), "obj");
    save.PersistObject(a.get(), "again");
    save.Close();
  }
  // The registered class number 200 is C8 in hex, stored low byte first.
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xC8\x00", 2));
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  CZNPersistent* first = load.PersistObject(nullptr, "obj");
  CZNPersistent* second = load.PersistObject(nullptr, "again");
  load.Close();
  auto* loaded = KindOf<JournalThreadable>(first);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(loaded->handle, 77);
  ASSERT_NE(loaded->FindThread(4), nullptr);
  EXPECT_EQ(loaded->FindThread(4)->dwParam1, 8u);
  // The loaded object was default-constructed without a journal, so its runs would go unrecorded.
  loaded->SetJournal(&journal, "l");
  m0.RunUntil(30);
  EXPECT_EQ(journal, (Journal{"l:4", "l-4"}));
  // The loaded object belongs to the test, which deletes it before the registry goes.
  delete loaded;
  DestroyClassRegistry();
}

}  // namespace
