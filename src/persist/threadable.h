// CZNThreadable: the base of every game object that schedules game-time
// threads (thread_manager.h). It keeps the object's own list of thread
// records (at most one per thread id), offers the scheduling operations game
// logic calls, folds each of them into its manager's checksum, and saves and
// restores the object's pending threads.
//
// The record at list position i has slot index i. The list is sized by the
// virtual GetThreadCount (AllocThreadSlots) and grows when more distinct ids
// are scheduled, so every record is listed, saved and released.
//
// Times are game-time units of the object's manager ("now" is the manager's
// current time). A target time of 0xFFFFFFFE or later cannot come due and is
// kept as a suspended record (kThreadSuspended).
//
// Saved form (binary): the handle part (2 bytes), the manager index (1 byte;
// nothing more for manager 2), then per record its target time (4; 0xFFFFFFFF
// when suspended), its id (4) and its parameters as PersistThreadParams
// writes them (base: 4 + 4), then the end mark 0xFFFFFFFE (4). Saving on a
// manager that is none of the game's three throws "WHATAMESS"; loading a
// manager index above 2 throws "INVALIDFORMAT".
#pragma once

#include <cstdint>
#include <vector>

#include "persist/persistent.h"
#include "persist/thread_manager.h"

// While a game is saved or loaded, every thread record written or read by
// any owner is appended here in stream order (the game's saved run order
// refers to records by that position). Null: nothing is collected.
void SetThreadPersistOrderList(std::vector<ThreadRecord*>* list);

class CZNThreadable : public CHandleObject {
  DM_DECLARE_CLASS(CZNThreadable, CHandleObject)

 public:
  // Fixed values mixed into the checksum by SuspendThread and ResumeThread.
  static constexpr uint32_t kSuspendFold = 0x53555350;  // "SUSP"
  static constexpr uint32_t kResumeFold = 0x52534D45;   // "RSME"
  static constexpr uint32_t kEndMark = 0xFFFFFFFE;

  // The loading form: no manager, no handle, no records (Persist sets them).
  CZNThreadable() = default;
  // Takes a synchronised or asynchronous handle when `takesHandle` is set.
  CZNThreadable(ThreadManager* manager, bool takesHandle, bool sync);
  // Releases every listed record (without OnThreadRemoved: the derived parts
  // are gone), frees the list, then the handle part frees the handle.
  ~CZNThreadable() override;

  void Persist(CZNPersistStream* stream) override;
  // Handler of a due record (the per-class dispatch on its thread id).
  virtual void OnThread(ThreadRecord* record);
  // Record slots the class needs at once (the list's starting capacity).
  virtual uint32_t GetThreadCount();
  // A record leaves the object (ran out, killed): release its parameters.
  virtual void OnThreadRemoved(ThreadRecord* record);
  // Section "Params" (readable copy only) with "dwParam1" and "dwParam2" as
  // 32-bit values; loading zero-extends them.
  virtual void PersistThreadParams(CZNPersistStream* stream, ThreadRecord* record);

  // Sizes the list to GetThreadCount slots (at least the records listed,
  // which stay). Derived constructors call it once.
  void AllocThreadSlots();
  ThreadRecord* FindThread(uint32_t id);
  // The lowest id in [first, last] that no listed record uses; false when
  // all are taken (or first > last).
  bool FindFreeThreadId(uint32_t* idOut, uint32_t first, uint32_t last);

  // Schedules `id` at `time`; a listed record of that id is moved (its
  // parameters stay), otherwise a new one with parameters 0 is listed.
  // Returns the record, or null without a manager or memory.
  ThreadRecord* ScheduleAt(uint32_t id, uint32_t time);
  ThreadRecord* Schedule(uint32_t id, uint32_t delay);
  // Moves a record of this object (typically the running one). Null for a
  // null record or one of another object.
  ThreadRecord* RescheduleThreadAt(ThreadRecord* record, uint32_t time);
  ThreadRecord* RescheduleThread(ThreadRecord* record, uint32_t delay);
  // Unschedules, unlists, OnThreadRemoved, frees. An absent id is no error.
  void KillThread(uint32_t id);
  // Parks the record (in no bucket, target kThreadSuspended). Null for an
  // absent id.
  ThreadRecord* SuspendThread(uint32_t id);
  // Schedules a suspended record at now + delay. Null (nothing changes) for
  // an absent id or a record that is not suspended.
  ThreadRecord* ResumeThread(uint32_t id, uint32_t delay);
  // False for an absent id.
  bool IsThreadSuspended(uint32_t id);
  // Releases every listed record (OnThreadRemoved included); the list's
  // storage stays.
  void KillAllThreads();

  ThreadManager* GetThreadManager() const { return m_manager; }
  uint32_t GetListedThreadCount() const { return m_count; }
  uint32_t GetThreadCapacity() const { return m_capacity; }
  // Listed record at a position, or null.
  ThreadRecord* GetListedThread(uint32_t index) const {
    return index < m_count ? m_records[index] : nullptr;
  }

 private:
  friend class ThreadManager;

  uint32_t Now() const;
  uint32_t HandleValue() const { return handle; }
  bool EnsureRoom();
  void Place(ThreadRecord* record, uint32_t time);
  void Release(ThreadRecord* record, bool notify);
  void ReleaseAll(bool notify);
  // Swap removal: the last listed record takes the removed one's position.
  void RemoveFromThreadList(ThreadRecord* record);
  void SaveThreads(CZNPersistStream* stream);
  void LoadThreads(CZNPersistStream* stream);
  void ResetThreadList(uint32_t capacity);

  // Moves the list to storage of `capacity` entries (at least m_count);
  // false, with the list unchanged, when memory is exhausted.
  bool ResizeThreadList(uint32_t capacity);

  ThreadRecord** m_records = nullptr;
  // The listed records' thread ids, position for position: a lookup by id
  // reads this array instead of every record.
  uint32_t* m_ids = nullptr;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
  ThreadManager* m_manager = nullptr;
};
