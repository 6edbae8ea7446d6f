/*
 * Keeps an object's threads as a compact array of records with a parallel array of ids, and passes
 * each change on to the object's ThreadManager. Scheduling, moving and resuming end in Place,
 * which queues the record in a bucket or parks it; killing and destruction end in Release, which
 * hands the record back. A target time of kThreadSuspended means that the record is in no bucket.
 * Loading rebuilds the list through ScheduleAt and SuspendThread, so manager and handle must be
 * set first.
 */
#include "persist/threadable.h"

#include <new>
#include <vector>

#include "foundation/mem_str.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNThreadable)

namespace {
// No list position reaches this value, so RemoveFromThreadList turns away a record that is already
// unlisted.
constexpr uint32_t kRemovedSlot = 0xFFFFFFFF;
}  // namespace

// The list is not sized here: during base construction GetThreadCount would resolve to this
// class's version, which returns 0.
CZNThreadable::CZNThreadable(ThreadManager* manager, bool takesHandle, bool sync)
    : m_manager(manager) {
  if (takesHandle) handle = sync ? AllocSyncHandle(this) : AllocAsyncHandle(this);
}

// ReleaseAll brings m_count to 0 first; with records still counted, the copy loop in
// ResizeThreadList would write through a null list.
CZNThreadable::~CZNThreadable() {
  ReleaseAll(false);
  ResizeThreadList(0);
}

void CZNThreadable::OnThread(ThreadRecord*) {}

uint32_t CZNThreadable::GetThreadCount() { return 0; }

void CZNThreadable::OnThreadRemoved(ThreadRecord*) {}

// Needs a manager. Callers test for one or hold a listed record, and ScheduleAt lists nothing
// without a manager.
uint32_t CZNThreadable::Now() const { return m_manager->GetCurrentTime(); }

// The records and their ids share one block (the ids behind the records),
// so that a lookup and the record it finds usually read one cache line.
bool CZNThreadable::ResizeThreadList(uint32_t capacity) {
  ThreadRecord** list = nullptr;
  uint32_t* ids = nullptr;
  if (capacity) {
    const size_t bytes = capacity * (sizeof(ThreadRecord*) + sizeof(uint32_t));
    list = static_cast<ThreadRecord**>(::operator new(bytes, std::nothrow));
    if (!list) return false;
    MemFill(list, 0, static_cast<uint32_t>(bytes));
    // The pointers come first because they need the stricter alignment. With capacity 4 and 8-byte
    // pointers the ids start at byte 32 of a 48-byte block, and deleting m_records frees both
    // arrays.
    ids = reinterpret_cast<uint32_t*>(list + capacity);
  }
  for (uint32_t i = 0; i < m_count; ++i) {
    list[i] = m_records[i];
    ids[i] = m_ids[i];
  }
  ::operator delete(m_records);
  m_records = list;
  m_ids = ids;
  m_capacity = capacity;
  return true;
}

void CZNThreadable::ResetThreadList(uint32_t capacity) {
  // With the count at 0 nothing is copied, so the records must already be released. If allocation
  // fails, the old block goes too and EnsureRoom starts afresh.
  m_count = 0;
  if (!ResizeThreadList(capacity)) ResizeThreadList(0);
}

void CZNThreadable::AllocThreadSlots() {
  uint32_t capacity = GetThreadCount();
  if (capacity < m_count) capacity = m_count;
  if (capacity == m_capacity && m_records) return;
  ResizeThreadList(capacity);  // on failure the old list still holds every record
}

// Room for one more listed record: the list grows rather than leaving a
// record unlisted (it would be neither saved nor released with the object).
bool CZNThreadable::EnsureRoom() {
  if (m_records && m_count < m_capacity) return true;
  return ResizeThreadList(m_capacity < 4 ? 4 : m_capacity * 2);
}

ThreadRecord* CZNThreadable::FindThread(uint32_t id) {
  for (uint32_t i = 0; i < m_count; ++i) {
    if (m_ids[i] == id) return m_records[i];
  }
  return nullptr;
}

// The 64-bit counter lets the loop end when `last` is 0xFFFFFFFF, where a 32-bit one would wrap to
// 0. On failure *idOut is left alone.
bool CZNThreadable::FindFreeThreadId(uint32_t* idOut, uint32_t first, uint32_t last) {
  // Each listed record blocks at most one candidate, so at most m_count + 1
  // candidates are tried.
  for (uint64_t id = first; id <= last; ++id) {
    if (!FindThread(static_cast<uint32_t>(id))) {
      if (idOut) *idOut = static_cast<uint32_t>(id);
      return true;
    }
  }
  return false;
}

// Moves a record to `time`: out of its bucket unless suspended, then into
// the bucket of the new time. Times that cannot come due park it.
void CZNThreadable::Place(ThreadRecord* record, uint32_t time) {
  if (record->targetTime != kThreadSuspended) m_manager->Unschedule(record);
  // Both 0xFFFFFFFE and 0xFFFFFFFF become kThreadSuspended, so no record placed here carries
  // kEndMark as its time and ends a saved list early.
  record->targetTime = time >= kEndMark ? kThreadSuspended : time;
  if (record->targetTime != kThreadSuspended) m_manager->Enqueue(record);
}

ThreadRecord* CZNThreadable::ScheduleAt(uint32_t id, uint32_t time) {
  if (!m_manager) return nullptr;
  // Folded before the lookup, so the request counts even when no record can be allocated for it.
  m_manager->Fold(Now() ^ HandleValue() ^ id ^ time);
  ThreadRecord* record = FindThread(id);
  if (!record) {
    if (!EnsureRoom()) return nullptr;
    record = m_manager->AllocRecord();
    if (!record) return nullptr;
    record->threadId = id;
    record->owner = this;
    record->targetTime = kThreadSuspended;  // in no bucket yet
    record->slotIndex = m_count;
    m_ids[m_count] = id;
    m_records[m_count++] = record;
  }
  Place(record, time);
  m_manager->Trace("SCHEDULE - ID", record, handle);
  return record;
}

ThreadRecord* CZNThreadable::Schedule(uint32_t id, uint32_t delay) {
  if (!m_manager) return nullptr;
  return ScheduleAt(id, Now() + delay);
}

ThreadRecord* CZNThreadable::RescheduleThreadAt(ThreadRecord* record, uint32_t time) {
  if (!record || record->owner != this || !m_manager) return nullptr;
  // XOR ignores order, so this equals what ScheduleAt folds for the same id and time.
  m_manager->Fold(Now() ^ record->threadId ^ HandleValue() ^ time);
  Place(record, time);
  m_manager->Trace("SCHEDULE - TI", record, handle);
  return record;
}

ThreadRecord* CZNThreadable::RescheduleThread(ThreadRecord* record, uint32_t delay) {
  if (!record || record->owner != this || !m_manager) return nullptr;
  uint32_t now = Now();
  uint32_t t = now + delay;
  m_manager->Fold(record->threadId ^ HandleValue() ^ now ^ t);
  Place(record, t);
  m_manager->Trace("SCHEDULE - TI", record, handle);
  return record;
}

void CZNThreadable::RemoveFromThreadList(ThreadRecord* record) {
  uint32_t i = record->slotIndex;
  if (!m_records || i >= m_count || m_records[i] != record) return;
  --m_count;
  // Removing 1 from the ids 1, 2, 3 leaves 3, 2. If the record is itself the last, it is copied
  // onto itself and then cleared; its slot index must be marked after last->slotIndex is set, or
  // the mark would be lost.
  ThreadRecord* last = m_records[m_count];
  m_records[i] = last;
  m_ids[i] = m_ids[m_count];
  last->slotIndex = i;
  m_records[m_count] = nullptr;
  record->slotIndex = kRemovedSlot;
}

void CZNThreadable::Release(ThreadRecord* record, bool notify) {
  // The hook sees a record that is out of its bucket but still allocated, so it can read the
  // parameters.
  if (record->targetTime != kThreadSuspended) m_manager->Unschedule(record);
  if (notify) OnThreadRemoved(record);
  m_manager->FreeRecord(record);
}

void CZNThreadable::KillThread(uint32_t id) {
  if (!m_manager) return;
  m_manager->Fold(Now() ^ HandleValue() ^ id);
  ThreadRecord* record = FindThread(id);
  if (!record) {
    m_manager->TraceKillNotFound(id, handle);
    return;
  }
  m_manager->Trace("KILL", record, handle);
  // Unlisting comes before the hook, so an OnThreadRemoved that schedules the same id gets a new
  // record, not the dying one.
  RemoveFromThreadList(record);
  Release(record, true);
}

ThreadRecord* CZNThreadable::SuspendThread(uint32_t id) {
  ThreadRecord* record = FindThread(id);
  if (!record) return nullptr;
  m_manager->Fold(Now() ^ HandleValue() ^ id ^ kSuspendFold);
  m_manager->Trace("SUSPEND", record, handle);
  if (record->targetTime != kThreadSuspended) m_manager->Unschedule(record);
  record->targetTime = kThreadSuspended;
  return record;
}

ThreadRecord* CZNThreadable::ResumeThread(uint32_t id, uint32_t delay) {
  ThreadRecord* record = FindThread(id);
  // A refused request leaves before the fold, unlike in KillThread, so the checksum does not
  // change.
  if (!record || record->targetTime != kThreadSuspended) return nullptr;
  uint32_t now = Now();
  uint32_t t = now + delay;
  m_manager->Fold(HandleValue() ^ now ^ t ^ id ^ kResumeFold);
  Place(record, t);
  m_manager->Trace("RESUME", record, handle);
  return record;
}

bool CZNThreadable::IsThreadSuspended(uint32_t id) {
  ThreadRecord* record = FindThread(id);
  return record && record->targetTime == kThreadSuspended;
}

// The list is emptied before any record is released, so whatever
// OnThreadRemoved schedules or kills meets a consistent list.
void CZNThreadable::ReleaseAll(bool notify) {
  if (m_count == 0) return;
  // The records are taken out of the list before any is released (a
  // release may start threads again). Most objects own one or two threads:
  // their records are held on the stack, so an object's end allocates
  // nothing.
  constexpr uint32_t kInline = 8;
  ThreadRecord* inlineRecords[kInline];
  std::vector<ThreadRecord*> heapRecords;
  ThreadRecord** records = inlineRecords;
  const uint32_t count = m_count;
  if (count > kInline) {
    heapRecords.assign(m_records, m_records + count);
    records = heapRecords.data();
  } else {
    for (uint32_t i = 0; i < count; ++i) inlineRecords[i] = m_records[i];
  }
  // From here a hook that kills another thread of this batch finds no such id, so that record is
  // released once. Threads a hook schedules fill the emptied list from position 0 and outlive this
  // call.
  for (uint32_t i = 0; i < count; ++i) m_records[i] = nullptr;
  m_count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    records[i]->slotIndex = kRemovedSlot;
    Release(records[i], notify);
  }
}

void CZNThreadable::KillAllThreads() { ReleaseAll(true); }

void CZNThreadable::PersistThreadParams(CZNPersistStream* stream, ThreadRecord* record) {
  TPersistXmlSection section(stream, "Params");
  uint32_t p1 = static_cast<uint32_t>(record->dwParam1);
  uint32_t p2 = static_cast<uint32_t>(record->dwParam2);
  stream->PersistDword(&p1, "dwParam1");
  stream->PersistDword(&p2, "dwParam2");
  if (stream->IsLoading()) {
    record->dwParam1 = p1;
    record->dwParam2 = p2;
  }
}

void CZNThreadable::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "Threadable");
  // The handle has to be restored before LoadThreads, whose scheduling calls fold it into the
  // checksum.
  CHandleObject::Persist(stream);
  if (stream->IsLoading()) {
    LoadThreads(stream);
  } else {
    SaveThreads(stream);
  }
}

namespace {
std::vector<ThreadRecord*>* g_persistOrder = nullptr;
}  // namespace

void SetThreadPersistOrderList(std::vector<ThreadRecord*>* list) { g_persistOrder = list; }

void CZNThreadable::SaveThreads(CZNPersistStream* stream) {
  int32_t index = GetGameThreadManagerIndex(m_manager);
  if (index < 0) throw CZNPersistException(ERR_WHATAMESS);
  {
    TPersistXmlSection section(stream, "threadman");
    uint8_t num = static_cast<uint8_t>(index);
    stream->PersistByte(&num, "num");
  }
  // Neither records nor an end mark follow for manager 2; LoadThreads must stop at the same point.
  if (index == 2) return;
  for (uint32_t i = 0; i < m_count; ++i) {
    ThreadRecord* record = m_records[i];
    if (g_persistOrder) g_persistOrder->push_back(record);
    {
      TPersistXmlSection section(stream, "Thread");
      uint32_t time = record->targetTime;
      uint32_t id = record->threadId;
      stream->PersistDword(&time, "Time");
      stream->PersistDword(&id, "id");
    }
    TPersistSection params(stream, "ThreadParams");
    PersistThreadParams(stream, record);
  }
  TPersistXmlSection section(stream, "Thread");
  // No id follows this time: LoadThreads breaks before reading one.
  uint32_t end = kEndMark;
  stream->PersistDword(&end, "Time");
}

// Old records go back through the old m_manager, so they are released before it is replaced. If
// reading throws midway, the records added so far stay listed and the destructor releases them.
void CZNThreadable::LoadThreads(CZNPersistStream* stream) {
  // Records listed before the load are released, not left running
  // unlisted.
  if (m_manager) ReleaseAll(true);
  uint8_t num = 0;
  {
    TPersistXmlSection section(stream, "threadman");
    stream->PersistByte(&num, "num");
  }
  if (num > 2) throw CZNPersistException(ERR_INVALIDFORMAT);
  ThreadManager* manager = GetGameThreadManager(num);
  if (!manager) throw CZNPersistException(ERR_WHATAMESS);
  m_manager = manager;
  ResetThreadList(GetThreadCount());
  if (num == 2) return;
  for (;;) {
    uint32_t time = 0;
    uint32_t id = 0;
    {
      TPersistXmlSection section(stream, "Thread");
      stream->PersistDword(&time, "Time");
      if (time == kEndMark) break;
      stream->PersistDword(&id, "id");
    }
    // A suspended record is scheduled for the current time and then suspended, which makes two
    // folds. Passing kThreadSuspended to ScheduleAt would park it as well, but would leave a
    // different checksum.
    ThreadRecord* record = time == kThreadSuspended ? ScheduleAt(id, Now()) : ScheduleAt(id, time);
    if (!record) throw CZNPersistException(ERR_ALLOCFAIL);
    if (time == kThreadSuspended) SuspendThread(id);
    if (g_persistOrder) g_persistOrder->push_back(record);
    TPersistSection params(stream, "ThreadParams");
    PersistThreadParams(stream, record);
  }
}
