// The handle manager: free functions over one global table. The allocation
// order is part of the game's determinism (replays, lock-step play), so the
// list discipline below must not change: allocate from the head, never hand
// out the tail, append freed handles behind the tail.
#include "persist/object_handles.h"

#include "foundation/log.h"
#include "persist/object_handle_table.h"
#include "persist/persist_stream.h"

const char ERR_HANDLENOTFREE[] = "HANDLENOTFREE";

namespace handle_table {

CHandleObject* g_objects[kTableSize];
uint16_t g_links[kTableSize];
int32_t g_firstFreeSync, g_lastFreeSync, g_firstFreeAsync, g_lastFreeAsync;

}  // namespace handle_table

namespace {

struct Range {
  int32_t first;
  int32_t last;
  int32_t* head;
  int32_t* tail;
};

Range SyncRange() { return {0, kSyncHandleCount - 1, &handle_table::g_firstFreeSync, &handle_table::g_lastFreeSync}; }
Range AsyncRange() {
  return {kFirstAsyncHandle, kLastAsyncHandle, &handle_table::g_firstFreeAsync, &handle_table::g_lastFreeAsync};
}

bool InRange(const Range& r, int32_t h) { return h >= r.first && h <= r.last; }

uint16_t Alloc(const Range& r, CHandleObject* object) {
  int32_t i = *r.head;
  const int32_t tail = *r.tail;
  // A valid list only holds handles of its range; anything else (possible
  // only before the first reset) means exhausted.
  while (i != tail && InRange(r, i)) {
    if (!handle_table::g_objects[i]) {
      *r.head = handle_table::g_links[i];
      handle_table::g_objects[i] = object;
      handle_table::g_links[i] = handle_table::kEndLink;
      return static_cast<uint16_t>(i);
    }
    i = handle_table::g_links[i];  // passed over: drops out of the list, keeps its link
  }
  return kNoHandle;
}

void Rebuild(const Range& r, int32_t start) {
  if (!InRange(r, start)) start = r.first;
  *r.head = -1;
  *r.tail = -1;
  int32_t i = start;
  do {
    if (!handle_table::g_objects[i]) {
      if (*r.tail < 0) {
        *r.head = i;
      } else {
        handle_table::g_links[*r.tail] = static_cast<uint16_t>(i);
      }
      *r.tail = i;
    }
    handle_table::g_links[i] = handle_table::kEndLink;
    i = (i == r.last) ? r.first : i + 1;
  } while (i != start);
}

// True when head..tail is a chain inside the range ending at the tail
// (or both are -1). Bounded by the range size, so a cycle is caught.
bool ValidList(const Range& r, int32_t head, int32_t tail, const uint16_t* links) {
  if (head == -1 || tail == -1) return head == tail;
  if (!InRange(r, head) || !InRange(r, tail) || links[tail] != handle_table::kEndLink) return false;
  int32_t i = head;
  for (int32_t steps = r.last - r.first + 1; steps > 0; --steps) {
    if (i == tail) return true;
    i = links[i];
    if (!InRange(r, i)) return false;
  }
  return false;
}

void PersistOldForm(CZNPersistStream* stream) {
  TPersistSection section(stream, "handlemanager");
  uint32_t lastSync = 0;
  stream->PersistDword(&lastSync, "lastsync");
  if (!InRange(SyncRange(), static_cast<int32_t>(lastSync)))
    throw CZNPersistException(ERR_INVALIDFORMAT);
  RebuildSyncFreeList(static_cast<int32_t>(lastSync));
  uint32_t lastAsync = 0;
  stream->PersistDword(&lastAsync, "lastasync");
  if (!InRange(AsyncRange(), static_cast<int32_t>(lastAsync))) {
    throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  RebuildAsyncFreeList(static_cast<int32_t>(lastAsync));
}

void LoadCurrentForm(CZNPersistStream* stream) {
  int32_t v[4] = {};
  stream->PersistDword(reinterpret_cast<uint32_t*>(&v[0]), "FirstFreeSync");
  stream->PersistDword(reinterpret_cast<uint32_t*>(&v[1]), "LastFreeSync");
  stream->PersistDword(reinterpret_cast<uint32_t*>(&v[2]), "FirstFreeAsync");
  stream->PersistDword(reinterpret_cast<uint32_t*>(&v[3]), "LastFreeAsync");
  static uint8_t s_bytes[2 * handle_table::kTableSize];
  stream->PersistMemory(s_bytes, sizeof s_bytes, "FreeList");
  static uint16_t s_links[handle_table::kTableSize];
  for (uint32_t k = 0; k < handle_table::kTableSize; ++k) {
    s_links[k] = static_cast<uint16_t>(s_bytes[2 * k] | (s_bytes[2 * k + 1] << 8));
  }
  if (!ValidList(SyncRange(), v[0], v[1], s_links) ||
      !ValidList(AsyncRange(), v[2], v[3], s_links)) {
    throw CZNPersistException(ERR_INVALIDFORMAT);
  }
  for (uint32_t k = 0; k < handle_table::kTableSize; ++k) handle_table::g_links[k] = s_links[k];
  handle_table::g_firstFreeSync = v[0];
  handle_table::g_lastFreeSync = v[1];
  handle_table::g_firstFreeAsync = v[2];
  handle_table::g_lastFreeAsync = v[3];
}

void SaveCurrentForm(CZNPersistStream* stream) {
  stream->PersistDword(reinterpret_cast<uint32_t*>(&handle_table::g_firstFreeSync), "FirstFreeSync");
  stream->PersistDword(reinterpret_cast<uint32_t*>(&handle_table::g_lastFreeSync), "LastFreeSync");
  stream->PersistDword(reinterpret_cast<uint32_t*>(&handle_table::g_firstFreeAsync), "FirstFreeAsync");
  stream->PersistDword(reinterpret_cast<uint32_t*>(&handle_table::g_lastFreeAsync), "LastFreeAsync");
  // The link array goes out as one little-endian block of 131072 bytes.
  static uint8_t s_bytes[2 * handle_table::kTableSize];
  for (uint32_t k = 0; k < handle_table::kTableSize; ++k) {
    s_bytes[2 * k] = static_cast<uint8_t>(handle_table::g_links[k]);
    s_bytes[2 * k + 1] = static_cast<uint8_t>(handle_table::g_links[k] >> 8);
  }
  stream->PersistMemory(s_bytes, sizeof s_bytes, "FreeList");
}

}  // namespace

uint16_t handle_table::AllocSyncSlow(CHandleObject* object) { return Alloc(SyncRange(), object); }

uint16_t handle_table::AllocAsyncSlow(CHandleObject* object) { return Alloc(AsyncRange(), object); }

CHandleObject* GetObjectByHandle(uint32_t handle) { return handle_table::ObjectAt(handle); }

uint16_t AllocSyncHandle(CHandleObject* object) { return handle_table::AllocSync(object); }

uint16_t AllocAsyncHandle(CHandleObject* object) { return handle_table::AllocAsync(object); }

void FreeHandle(uint16_t handle) { handle_table::Free(handle); }

const char* BindHandle(CHandleObject* object, uint16_t handle) {
  if (!object || handle == kNoHandle) return ERR_BADPARAMS;
  if (handle_table::g_objects[handle]) return ERR_HANDLENOTFREE;
  handle_table::g_objects[handle] = object;
  return nullptr;
}

void SwapHandles(uint16_t a, uint16_t b) {
  CHandleObject* t = handle_table::g_objects[a];
  handle_table::g_objects[a] = handle_table::g_objects[b];
  handle_table::g_objects[b] = t;
  handle_table::g_objects[kNoHandle] = nullptr;  // the no-object entry stays empty
}

void ResetHandles() {
  CLog* log = GetLog();
  for (uint32_t h = 0; h < handle_table::kTableSize; ++h) {
    if (!handle_table::g_objects[h]) continue;
    if (log->ErrorsEnabled()) {
      log->Write("\r\n ");
      log->WriteLines("Handle leak: handle %d, pointer 0x%08x", h,
                      reinterpret_cast<uintptr_t>(handle_table::g_objects[h]));
    }
    handle_table::g_objects[h] = nullptr;
  }
  RebuildSyncFreeList(0);
  RebuildAsyncFreeList(kFirstAsyncHandle);
}

bool RestoreFreshHandleLists() {
  // From the fresh state a handle at or behind the head is still listed
  // with its first link (a freed handle that is listed is not appended),
  // so only the handles before the head were taken or passed over, and
  // only they can have been appended behind the tail.
  const Range ranges[2] = {SyncRange(), AsyncRange()};
  for (const Range& r : ranges) {
    if (*r.head < r.first || *r.head >= r.last) return false;
    for (int32_t i = r.first; i < *r.head; ++i)
      if (handle_table::g_objects[i]) return false;
  }
  for (const Range& r : ranges) {
    for (int32_t i = r.first; i < *r.head; ++i) handle_table::g_links[i] = static_cast<uint16_t>(i + 1);
    handle_table::g_links[r.last] = handle_table::kEndLink;
    *r.head = r.first;
    *r.tail = r.last;
  }
  return true;
}

void RebuildSyncFreeList(int32_t start) { Rebuild(SyncRange(), start); }

void RebuildAsyncFreeList(int32_t start) { Rebuild(AsyncRange(), start); }

void PersistHandles(CZNPersistStream* stream) {
  if (!stream->IsLoading()) {
    SaveCurrentForm(stream);
  } else if (GetPersistLoadVersion() < kHandleListSaveVersion) {
    PersistOldForm(stream);
  } else {
    LoadCurrentForm(stream);
  }
}

HandleFreeLists GetHandleFreeLists() {
  using namespace handle_table;
  return {g_firstFreeSync, g_lastFreeSync, g_firstFreeAsync, g_lastFreeAsync};
}

uint16_t GetHandleLink(uint16_t handle) { return handle_table::g_links[handle]; }
