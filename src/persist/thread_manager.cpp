#include "persist/thread_manager.h"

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
    : m_buckets(bucketCount ? bucketCount : 1), m_walkBucket(GetBucketCount()) {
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
  for (const auto& bucket : m_buckets) n += static_cast<uint32_t>(bucket.size());
  return n;
}

bool ThreadManager::RunUntil(uint32_t t) {
  if (m_currentTime > t) {
    m_currentTime = t;
    return false;
  }
  bool ran = false;
  uint32_t sinceScan = GetBucketCount();
  for (;;) {
    if (++sinceScan > GetBucketCount() && t - m_currentTime > GetBucketCount()) {
      SkipIdleTimes(t);
      sinceScan = 0;
    }
    if (WalkCurrentTime()) ran = true;
    if (m_currentTime == t) break;
    ++m_currentTime;
  }
  return ran;
}

// Moves the current time to the earliest target time at or after it (at
// most t), which is what walking the times in between would do, since none
// of them has a record due. Used only across long gaps, at most once per
// bucket-count steps, so a long jump of the clock costs no more than a scan
// of the records.
void ThreadManager::SkipIdleTimes(uint32_t t) {
  uint32_t next = t;
  for (const auto& bucket : m_buckets) {
    for (const ThreadRecord* record : bucket) {
      if (record->targetTime >= m_currentTime && record->targetTime < next) next = record->targetTime;
    }
  }
  m_currentTime = next;
}

// Runs the records of the current time's bucket whose target time is the
// current time. The cursor is an index that Enqueue and Unschedule keep
// pointing at the next entry to visit, whatever the handlers change.
bool ThreadManager::WalkCurrentTime() {
  const uint32_t b = m_currentTime % GetBucketCount();
  m_walkBucket = b;
  m_walkCursor = 0;
  bool ran = false;
  while (m_walkCursor < m_buckets[b].size()) {
    ThreadRecord* record = m_buckets[b][m_walkCursor++];
    m_running = record;
    if (record->targetTime != m_currentTime) continue;
    record->owner->OnThread(record);
    ran = true;
    if (m_running == record) FinishRecord(record);
  }
  m_running = nullptr;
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
    for (size_t n = m_buckets[b].size(); n > 0 && !m_buckets[b].empty(); --n) {
      ThreadRecord* record = m_buckets[b].front();
      RemoveEntry(b, 0);
      record->owner->RemoveFromThreadList(record);
      record->owner->OnThreadRemoved(record);
      FreeRecord(record);
    }
  }
}

void ThreadManager::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "ThreadManager");
  stream->PersistDword(&m_currentTime, "CurrentTime");
}

void ThreadManager::Enqueue(ThreadRecord* record) {
  m_buckets[record->targetTime % GetBucketCount()].push_back(record);
}

void ThreadManager::ReorderBuckets(const std::vector<ThreadRecord*>& order) {
  const uint32_t n = GetBucketCount();
  std::vector<std::vector<ThreadRecord*>> rebuilt(n);
  std::vector<ThreadRecord*> placed;
  for (ThreadRecord* record : order) {
    if (!record || record->owner == nullptr || record->targetTime == kThreadSuspended) continue;
    const uint32_t b = record->targetTime % n;
    auto& list = m_buckets[b];
    bool present = false;
    for (ThreadRecord* r : list) present = present || r == record;
    bool already = false;
    for (ThreadRecord* r : rebuilt[b]) already = already || r == record;
    if (present && !already) rebuilt[b].push_back(record);
  }
  for (uint32_t b = 0; b < n; ++b) {
    for (ThreadRecord* r : m_buckets[b]) {
      bool already = false;
      for (ThreadRecord* q : rebuilt[b]) already = already || q == r;
      if (!already) rebuilt[b].push_back(r);
    }
    m_buckets[b].swap(rebuilt[b]);
  }
}

void ThreadManager::RemoveEntry(uint32_t bucket, uint32_t index) {
  auto& list = m_buckets[bucket];
  list.erase(list.begin() + index);
  if (bucket == m_walkBucket && index < m_walkCursor) --m_walkCursor;
}

void ThreadManager::Unschedule(ThreadRecord* record) {
  if (record == m_running) m_running = nullptr;
  const uint32_t b = record->targetTime % GetBucketCount();
  auto& list = m_buckets[b];
  // The record that just ran sits right behind the walk cursor.
  if (b == m_walkBucket && m_walkCursor > 0 && list[m_walkCursor - 1] == record) {
    RemoveEntry(b, m_walkCursor - 1);
    return;
  }
  for (uint32_t i = 0; i < list.size(); ++i) {
    if (list[i] == record) {
      RemoveEntry(b, i);
      return;
    }
  }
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
