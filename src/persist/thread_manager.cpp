#include "persist/thread_manager.h"

#include <algorithm>
#include <bit>

#include "foundation/mem_str.h"
#include "persist/persist_stream.h"
#include "persist/text_ring.h"
#include "persist/threadable.h"

namespace {

ThreadTraceClockFn g_traceClock = nullptr;
ThreadManager* g_gameManagers[3] = {};

}  // namespace

void SetThreadTraceClock(ThreadTraceClockFn fn) { g_traceClock = fn; }

void SetGameThreadManagers(ThreadManager* m0, ThreadManager* m1, ThreadManager* m2) {
  g_gameManagers[0] = m0;
  g_gameManagers[1] = m1;
  g_gameManagers[2] = m2;
}

ThreadManager* GetGameThreadManager(uint32_t index) {
  return index < 3 ? g_gameManagers[index] : nullptr;
}

int32_t GetGameThreadManagerIndex(const ThreadManager* manager) {
  if (!manager) return -1;
  for (int32_t i = 0; i < 3; ++i) {
    if (g_gameManagers[i] == manager) return i;
  }
  return -1;
}

ThreadManager::ThreadManager(uint32_t bucketCount, uint32_t recordsPerChunk)
    : m_buckets(bucketCount ? bucketCount : 1),
      m_occupied((m_buckets.size() + 63) / 64, 0),
      m_bucketCount(static_cast<uint32_t>(m_buckets.size())),
      m_walkBucket(m_bucketCount) {
  m_pool.SetBlockSize(sizeof(ThreadRecord), recordsPerChunk);
}

ThreadManager::~ThreadManager() {
  KillAll();
  SetTraceRing(nullptr, false);
}

void ThreadManager::SetTraceRing(TextRing* ring, bool owns) {
  if (m_trace && m_ownsTrace && m_trace != ring) delete m_trace;
  m_trace = ring;
  m_ownsTrace = owns;
}

uint32_t ThreadManager::GetScheduledCount() const {
  uint32_t n = 0;
  for (const Bucket& bucket : m_buckets) n += bucket.size;
  return n;
}

std::vector<ThreadRecord*> ThreadManager::GetBucket(uint32_t i) const {
  std::vector<ThreadRecord*> out;
  if (i >= GetBucketCount()) return out;
  out.reserve(m_buckets[i].size);
  for (ThreadRecord* r = m_buckets[i].first; r; r = r->nextInBucket) out.push_back(r);
  return out;
}

uint32_t ThreadManager::NextTargetTime(uint32_t from, uint32_t limit) const {
  uint32_t next = limit;
  for (const Bucket& bucket : m_buckets) {
    for (const ThreadRecord* r = bucket.first; r; r = r->nextInBucket) {
      if (r->targetTime >= from && r->targetTime < next) next = r->targetTime;
    }
  }
  return next;
}

bool ThreadManager::RunUntil(uint32_t t) {
  // The game steps its clock a unit at a time: after a walk that ran to its
  // end, the next unit is walked at once (when its bucket holds records)
  // and the loop below is not entered.
  if (m_currentWalked && t != 0 && t == m_currentTime + 1) {
    SetCurrentTime(t);
    const bool ran = m_buckets[m_currentBucket].first && WalkCurrentTime();
    m_currentWalked = true;
    return ran;
  }
  if (m_currentTime > t) {
    SetCurrentTime(t);
    return false;
  }
  bool ran = false;
  const uint32_t buckets = GetBucketCount();
  uint32_t sinceScan = buckets;
  for (;;) {
    if (t - m_currentTime > buckets && ++sinceScan > buckets) {
      SkipIdleTimes(t);
      sinceScan = 0;
    }
    // A time whose walk ran to the end, with nothing scheduled for it since,
    // has nothing left to run; nor has a time whose bucket is empty. Both
    // are passed without a walk (the game steps its clock a unit at a
    // time, and most units have nothing due).
    if (!m_currentWalked && m_buckets[m_currentBucket].first) {
      if (WalkCurrentTime()) ran = true;
    }
    if (m_currentTime == t) break;
    SetCurrentTime(NextOccupiedTime(m_currentTime + 1, t));
  }
  m_currentWalked = true;
  return ran;
}

uint32_t ThreadManager::NextOccupiedTime(uint32_t from, uint32_t limit) const {
  if (from >= limit) return limit;
  const uint32_t n = m_bucketCount;
  // Past a whole round of the buckets every bucket has been looked at.
  const uint32_t span = std::min(limit - from, n);
  uint32_t b = from % n;
  for (uint32_t seen = 0; seen < span;) {
    // Bits of this word from b up to the word's end or the last bucket; the
    // bits past the last bucket are never set.
    const uint32_t inWord = std::min(64 - b % 64, n - b);
    const uint64_t bits = m_occupied[b / 64] >> (b % 64);
    if (bits) {
      const uint32_t at = seen + static_cast<uint32_t>(std::countr_zero(bits));
      return at < span ? from + at : limit;
    }
    seen += inWord;
    b += inWord;
    if (b == n) b = 0;
  }
  return limit;
}

uint32_t ThreadManager::NextBusyTime(uint32_t from, uint32_t limit) const {
  if (from >= limit) return limit;
  if (m_currentTime + 1 != from) return from;
  if (!m_currentWalked && m_buckets[m_currentBucket].first) return from;
  return NextOccupiedTime(from, limit);
}

void ThreadManager::SetCurrentTime(uint32_t t) {
  if (t == m_currentTime) return;
  m_currentWalked = false;
  if (t == m_currentTime + 1) {
    if (++m_currentBucket == m_bucketCount) m_currentBucket = 0;
  } else {
    m_currentBucket = t % m_bucketCount;
  }
  m_currentTime = t;
}

// Moves the current time to the earliest target time at or after it (at
// most t), which is what walking the times in between would do, since none
// of them has a record due. Used only across long gaps, at most once per
// bucket-count steps, so a long jump of the clock costs no more than a scan
// of the records.
void ThreadManager::SkipIdleTimes(uint32_t t) { SetCurrentTime(NextTargetTime(m_currentTime, t)); }

// Runs the records of the current time's bucket whose target time is the
// current time. The cursor is the next entry to visit, which Enqueue and
// Unschedule keep up to date whatever the handlers change: an entry taken
// out hands it on to its successor, and an entry appended while the walk
// stands at the end becomes it. When the walk ends, every record due at the
// current time has run (one scheduled again for it was appended and visited
// too), so until another is scheduled for it a second walk would run none.
bool ThreadManager::WalkCurrentTime() {
  const uint32_t b = m_currentBucket;
  m_walkBucket = b;
  m_walkNext = m_buckets[b].first;
  bool ran = false;
  while (ThreadRecord* record = m_walkNext) {
    m_walkNext = record->nextInBucket;
    m_running = record;
    if (record->targetTime != m_currentTime) continue;
    record->owner->OnThread(record);
    ran = true;
    if (m_running == record) FinishRecord(record);
  }
  m_running = nullptr;
  m_walkNext = nullptr;
  m_walkBucket = GetBucketCount();
  return ran;
}

// A record whose handler left it in place: off the owner's list, out of its
// bucket, released by the owner, back to the pool.
void ThreadManager::FinishRecord(ThreadRecord* record) {
  record->owner->RemoveFromThreadList(record);
  Unschedule(record);
  record->owner->OnThreadRemoved(record);
  FreeRecord(record);
}

void ThreadManager::KillAll() {
  // Only the entries present when a bucket is reached are released, one at
  // a time from the live bucket, so whatever OnThreadRemoved changes stays
  // consistent and the loop is bounded.
  for (uint32_t b = 0; b < GetBucketCount(); ++b) {
    for (uint32_t n = m_buckets[b].size; n > 0 && m_buckets[b].first; --n) {
      ThreadRecord* record = m_buckets[b].first;
      Unlink(b, record);
      record->owner->RemoveFromThreadList(record);
      record->owner->OnThreadRemoved(record);
      FreeRecord(record);
    }
  }
}

void ThreadManager::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "ThreadManager");
  uint32_t time = m_currentTime;
  stream->PersistDword(&time, "CurrentTime");
  SetCurrentTime(time);
}

void ThreadManager::Enqueue(ThreadRecord* record) { Link(record->targetTime % GetBucketCount(), record); }

void ThreadManager::Link(uint32_t b, ThreadRecord* record) {
  Bucket& bucket = m_buckets[b];
  record->prevInBucket = bucket.last;
  record->nextInBucket = nullptr;
  if (bucket.last) {
    bucket.last->nextInBucket = record;
  } else {
    bucket.first = record;
  }
  bucket.last = record;
  ++bucket.size;
  m_occupied[b / 64] |= uint64_t{1} << (b % 64);
  if (record->targetTime == m_currentTime) m_currentWalked = false;
  if (b == m_walkBucket && !m_walkNext) m_walkNext = record;
}

void ThreadManager::Unlink(uint32_t b, ThreadRecord* record) {
  Bucket& bucket = m_buckets[b];
  if (record == m_walkNext) m_walkNext = record->nextInBucket;
  if (record->prevInBucket) {
    record->prevInBucket->nextInBucket = record->nextInBucket;
  } else {
    bucket.first = record->nextInBucket;
  }
  if (record->nextInBucket) {
    record->nextInBucket->prevInBucket = record->prevInBucket;
  } else {
    bucket.last = record->prevInBucket;
  }
  record->prevInBucket = record->nextInBucket = nullptr;
  if (--bucket.size == 0) m_occupied[b / 64] &= ~(uint64_t{1} << (b % 64));
}

void ThreadManager::ReorderBuckets(const std::vector<ThreadRecord*>& order) {
  const uint32_t n = GetBucketCount();
  std::vector<std::vector<ThreadRecord*>> rebuilt(n);
  std::vector<std::vector<ThreadRecord*>> present(n);
  for (uint32_t b = 0; b < n; ++b) present[b] = GetBucket(b);
  for (ThreadRecord* record : order) {
    if (!record || record->owner == nullptr || record->targetTime == kThreadSuspended) continue;
    const uint32_t b = record->targetTime % n;
    bool inBucket = false;
    for (ThreadRecord* r : present[b]) inBucket = inBucket || r == record;
    bool already = false;
    for (ThreadRecord* r : rebuilt[b]) already = already || r == record;
    if (inBucket && !already) rebuilt[b].push_back(record);
  }
  for (uint32_t b = 0; b < n; ++b) {
    for (ThreadRecord* r : present[b]) {
      bool already = false;
      for (ThreadRecord* q : rebuilt[b]) already = already || q == r;
      if (!already) rebuilt[b].push_back(r);
    }
    m_buckets[b] = Bucket();
    m_occupied[b / 64] &= ~(uint64_t{1} << (b % 64));
    for (ThreadRecord* r : rebuilt[b]) Link(b, r);
  }
}

void ThreadManager::Unschedule(ThreadRecord* record) {
  if (record == m_running) m_running = nullptr;
  const uint32_t b = record->targetTime % GetBucketCount();
  // A record in no bucket has no links and is not a bucket's first entry.
  if (!record->prevInBucket && m_buckets[b].first != record) return;
  Unlink(b, record);
}

ThreadRecord* ThreadManager::AllocRecord() {
  void* block = m_pool.Alloc(sizeof(ThreadRecord));
  if (!block) return nullptr;
  MemFill(block, 0, sizeof(ThreadRecord));
  return static_cast<ThreadRecord*>(block);
}

void ThreadManager::FreeRecord(ThreadRecord* record) { m_pool.Free(record); }

void ThreadManager::Fold(uint32_t v) {
  if (m_checksum) *m_checksum = ((*m_checksum << 1) | (*m_checksum >> 31)) ^ v;
}

void ThreadManager::Trace(const char* label, const ThreadRecord* record, uint16_t ownerHandle) {
  ThreadTraceClock clock;
  if (!m_trace || !g_traceClock || !g_traceClock(&clock)) return;
  m_trace->AppendFormat(
      "[%s] Time=%d(T:%d + %d), threadid=%d, TargetTime=%d(%d), handle=%d, index=%d\n", label,
      static_cast<int32_t>(clock.gameTime), static_cast<int32_t>(clock.ticksStarted),
      static_cast<int32_t>(clock.gameTime - clock.tickStartTime),
      static_cast<int32_t>(record->threadId), static_cast<int32_t>(record->targetTime),
      static_cast<int32_t>(record->targetTime - clock.gameTime), static_cast<int32_t>(ownerHandle),
      static_cast<int32_t>(record->slotIndex));
}

void ThreadManager::TraceKillNotFound(uint32_t threadId, uint16_t ownerHandle) {
  ThreadTraceClock clock;
  if (!m_trace || !g_traceClock || !g_traceClock(&clock)) return;
  m_trace->AppendFormat("[KILL - NOT FOUND] Time=%d(T:%d + %d), threadid=%d, handle=%d\n",
                        static_cast<int32_t>(clock.gameTime),
                        static_cast<int32_t>(clock.ticksStarted),
                        static_cast<int32_t>(clock.gameTime - clock.tickStartTime),
                        static_cast<int32_t>(threadId), static_cast<int32_t>(ownerHandle));
}
