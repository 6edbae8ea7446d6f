// Game-time threads: game logic does not run in operating-system threads; an
// object asks to be called back at a game time, and a ThreadManager runs the
// due callbacks in time order whenever the game advances its clock.
//
// A scheduled callback (a "thread") is a ThreadRecord: owner, thread id (at
// most one record per id and owner), target time and two parameters. The
// owner side (scheduling, killing, suspending, saving) is CZNThreadable
// (threadable.h); the per-class handlers are the owners' OnThread.
//
// Records live in buckets by target time modulo the bucket count, each
// bucket in the order its records were (last) enqueued, and a bitmap marks
// the buckets that hold records. A bucket is a list
// linked through its records, so that taking a record out or adding one
// costs the same however many records the game schedules (records due
// together, such as those of units created in one tick, share a bucket
// while they reschedule themselves by whole seconds). RunUntil walks the
// bucket of every time from the current time up to its argument and runs the
// records whose target time is the time walked, so records run by target
// time and, within one time, in scheduling order; a record enqueued for the
// time being walked (by a handler or anything it calls) runs in the same
// walk, after those already there. Times whose bucket is empty have nothing
// to run and are passed in one step to the next marked bucket. After its handler a record is freed
// unless the handler moved, suspended or killed it. A suspended record is in
// no bucket and has target time kThreadSuspended.
//
// The game owns three managers (index 0: synchronised, 1, 2: real time),
// registered here with SetGameThreadManagers so that owners can save which
// one they use. Manager 0 carries a checksum slot: every scheduling
// operation on it folds its values into the game's sync-check hash. The
// manager's own save holds only "CurrentTime"; owners save their records.
//
// Game thread only; KillAll must not be called from a handler.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/fs_ptr_pool.h"

class CZNPersistStream;
class CZNThreadable;
class TextRing;

// Target time of a suspended record.
constexpr uint32_t kThreadSuspended = 0xFFFFFFFF;

struct ThreadRecord {
  uint32_t slotIndex;   // position in the owner's record list; 0xFFFFFFFF once removed
  uint32_t targetTime;  // game time at which it runs; kThreadSuspended: in no bucket
  // Parameters for the handler. Pointer-sized in memory; only 32-bit values
  // that are not pointers are saved by the base PersistThreadParams.
  uintptr_t dwParam1;
  uintptr_t dwParam2;
  uint32_t threadId;
  CZNThreadable* owner;
  // Neighbours in its bucket's run order (the manager's own links; null at
  // either end and while the record is in no bucket).
  ThreadRecord* prevInBucket;
  ThreadRecord* nextInBucket;
};

// What the trace lines read from the running game's time keeper: its game
// time, the number of command ticks started and the game time at which the
// current tick started. The function answers false when no game runs (no
// trace line is then written).
struct ThreadTraceClock {
  uint32_t gameTime;
  uint32_t ticksStarted;
  uint32_t tickStartTime;
};
typedef bool (*ThreadTraceClockFn)(ThreadTraceClock* out);
// Installed by the game at start-up; null (the default) writes no trace.
void SetThreadTraceClock(ThreadTraceClockFn fn);

class ThreadManager {
 public:
  // The game uses 1000 buckets and 32 records per pool chunk. A bucket count
  // of 0 is taken as 1.
  ThreadManager(uint32_t bucketCount, uint32_t recordsPerChunk);
  // KillAll, then the records' pool goes; an owned trace ring is deleted.
  // Suspended records of live owners must be released by them before.
  virtual ~ThreadManager();
  ThreadManager(const ThreadManager&) = delete;
  ThreadManager& operator=(const ThreadManager&) = delete;

  // Runs every record due from the current time up to t (inclusive) and
  // leaves the current time at t, so the next call walks t again. A t below
  // the current time runs nothing and moves the current time back to t.
  // True when at least one record ran.
  bool RunUntil(uint32_t t);
  // Releases every scheduled record (owner's OnThreadRemoved, then back to
  // the pool), also taking it off its owner's record list; suspended
  // records are untouched.
  void KillAll();
  // Section "ThreadManager" (readable copy only) with "CurrentTime".
  virtual void Persist(CZNPersistStream* stream);

  uint32_t GetCurrentTime() const { return m_currentTime; }
  // The sync-check hash that scheduling operations fold into, or null.
  void SetChecksumSlot(uint32_t* slot) { m_checksum = slot; }
  uint32_t* GetChecksumSlot() const { return m_checksum; }
  // Attaches a trace ring (null detaches); an owned ring is deleted with the
  // manager or when replaced.
  void SetTraceRing(TextRing* ring, bool owns);
  TextRing* GetTraceRing() const { return m_trace; }
  // The record whose handler is running, or null.
  ThreadRecord* GetRunningRecord() const { return m_running; }
  uint32_t GetBucketCount() const { return m_bucketCount; }
  // Records currently in buckets (inspection, tests).
  uint32_t GetScheduledCount() const;
  const CFSPtrPool& GetPool() const { return m_pool; }
  // A copy of bucket i's records in run order (inspection, the saved thread
  // order).
  std::vector<ThreadRecord*> GetBucket(uint32_t i) const;
  // The earliest target time of a scheduled record at or after `from` and
  // below `limit`, else `limit`. A scan of every scheduled record.
  uint32_t NextTargetTime(uint32_t from, uint32_t limit) const;
  // The earliest time in [from, limit) at which RunUntil could run a record,
  // else limit. Unless the current time is from - 1 and walked to its end
  // (or its bucket is empty), that is `from` itself; otherwise the first
  // time at or after `from` whose bucket holds a record (of that time or
  // another). A bitmap scan: no record is read. Moving the clock with
  // RunUntil to any time below the answer runs nothing.
  uint32_t NextBusyTime(uint32_t from, uint32_t limit) const;
  // Restores a saved run order: each bucket is rebuilt from the records of
  // `order` that belong to this manager and are scheduled, in that order,
  // followed by its remaining records in their present order. Nothing is
  // folded. Not while a walk runs.
  void ReorderBuckets(const std::vector<ThreadRecord*>& order);

  // --- For CZNThreadable ---
  // Appends the record to the bucket of its target time. A walk standing at
  // the end of that bucket visits the new entry.
  void Enqueue(ThreadRecord* record);
  // Takes a scheduled record out of its bucket; a walk standing on it moves
  // to the following entry. The running record stops being the running one.
  void Unschedule(ThreadRecord* record);
  // A zeroed record from the pool, or null when memory is exhausted.
  ThreadRecord* AllocRecord();
  void FreeRecord(ThreadRecord* record);
  // h = rol(h, 1) ^ v on the checksum slot, when there is one.
  void Fold(uint32_t v);
  // Trace lines (only with a trace ring and a running game): "[label] ..."
  // for a record, and "[KILL - NOT FOUND] ..." for an absent id.
  void Trace(const char* label, const ThreadRecord* record, uint16_t ownerHandle);
  void TraceKillNotFound(uint32_t threadId, uint16_t ownerHandle);

 private:
  bool WalkCurrentTime();
  void SetCurrentTime(uint32_t t);
  void SkipIdleTimes(uint32_t t);
  void FinishRecord(ThreadRecord* record);
  void Link(uint32_t bucket, ThreadRecord* record);
  void Unlink(uint32_t bucket, ThreadRecord* record);
  // The first time in [from, limit) whose bucket holds a record, else limit.
  uint32_t NextOccupiedTime(uint32_t from, uint32_t limit) const;

  struct Bucket {
    ThreadRecord* first = nullptr;
    ThreadRecord* last = nullptr;
    uint32_t size = 0;
  };

  uint32_t m_currentTime = 0;
  // The current time's walk ran to its end and nothing was linked for the
  // current time since: walking it again would run nothing.
  bool m_currentWalked = false;
  uint32_t m_currentBucket = 0;  // the current time's bucket
  CFSPtrPool m_pool;
  std::vector<Bucket> m_buckets;
  std::vector<uint64_t> m_occupied;  // bit b: bucket b holds a record
  uint32_t m_bucketCount;  // m_buckets' size, fixed at construction
  ThreadRecord* m_running = nullptr;
  ThreadRecord* m_walkNext = nullptr;  // next entry of the walked bucket; null: at its end
  uint32_t m_walkBucket;               // bucket count: no walk
  uint32_t* m_checksum = nullptr;
  TextRing* m_trace = nullptr;
  bool m_ownsTrace = true;
};

// The game's three managers, by the index under which owners save them
// (0, 1, 2). Installed by the game when it creates them, cleared (nulls)
// when it destroys them.
void SetGameThreadManagers(ThreadManager* m0, ThreadManager* m1, ThreadManager* m2);
// The manager of an index, or null (no game, or an index above 2).
ThreadManager* GetGameThreadManager(uint32_t index);
// The index of a game manager, or -1 when it is none of the three.
int32_t GetGameThreadManagerIndex(const ThreadManager* manager);
