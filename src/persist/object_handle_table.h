// The handle table and its free lists, for the handle manager and for the
// few callers where taking, giving back and looking up a handle is hot
// enough to be inlined (a script run from native code takes and gives back
// a stack handle per run and resolves references through the table). The
// functions here are those of object_handles.h, which calls them; the list
// discipline is the one described there.
#pragma once

#include <cstdint>

#include "persist/object_handles.h"

namespace handle_table {

constexpr uint32_t kTableSize = 65536;
constexpr uint16_t kEndLink = 0xFFFF;

// All zero at program start: head equals tail, so nothing is handed out and
// no link is kEndLink, so nothing is listed, until the first reset.
extern CHandleObject* g_objects[kTableSize];
extern uint16_t g_links[kTableSize];
extern int32_t g_firstFreeSync, g_lastFreeSync, g_firstFreeAsync, g_lastFreeAsync;

// Allocation when the head cannot be taken at once: walks the list past
// entries occupied while still listed.
uint16_t AllocSyncSlow(CHandleObject* object);
uint16_t AllocAsyncSlow(CHandleObject* object);

// GetObjectByHandle.
inline CHandleObject* ObjectAt(uint32_t handle) { return g_objects[handle & 0xFFFF]; }

// AllocSyncHandle and AllocAsyncHandle: a free head that is not the tail is
// taken at once (a valid list holds only handles of its range), anything
// else on the walk.
inline uint16_t AllocSync(CHandleObject* object) {
  const int32_t i = g_firstFreeSync;
  if (i != g_lastFreeSync && i >= 0 && i < static_cast<int32_t>(kSyncHandleCount) && !g_objects[i]) {
    g_firstFreeSync = g_links[i];
    g_objects[i] = object;
    g_links[i] = kEndLink;
    return static_cast<uint16_t>(i);
  }
  return AllocSyncSlow(object);
}
inline uint16_t AllocAsync(CHandleObject* object) {
  const int32_t i = g_firstFreeAsync;
  if (i != g_lastFreeAsync && i >= kFirstAsyncHandle && i <= kLastAsyncHandle && !g_objects[i]) {
    g_firstFreeAsync = g_links[i];
    g_objects[i] = object;
    g_links[i] = kEndLink;
    return static_cast<uint16_t>(i);
  }
  return AllocAsyncSlow(object);
}

// FreeHandle.
inline void Free(uint16_t handle) {
  g_objects[handle] = nullptr;
  if (handle == kNoHandle) return;  // belongs to no range
  const bool sync = handle < kSyncHandleCount;
  int32_t& head = sync ? g_firstFreeSync : g_firstFreeAsync;
  int32_t& tail = sync ? g_lastFreeSync : g_lastFreeAsync;
  if (g_links[handle] != kEndLink || handle == tail) return;
  if (tail < 0) {
    head = handle;  // the list was empty: the handle is head and tail
  } else {
    g_links[tail] = handle;
  }
  g_links[handle] = kEndLink;
  tail = handle;
}

// Free for a handle of the asynchronous range (one AllocAsync gave):
// the same list work without asking which range it belongs to.
inline void FreeAsync(uint16_t handle) {
  g_objects[handle] = nullptr;
  if (g_links[handle] != kEndLink || handle == g_lastFreeAsync) return;
  if (g_lastFreeAsync < 0) {
    g_firstFreeAsync = handle;
  } else {
    g_links[g_lastFreeAsync] = handle;
  }
  g_links[handle] = kEndLink;
  g_lastFreeAsync = handle;
}

// Two AllocAsync calls in a row, `first` then `second`, when each would take
// the head at once: the two handles listed first, neither the tail. False,
// with nothing changed, otherwise (the caller then allocates one by one, and
// the walk decides as it would have).
inline bool AllocAsyncPair(CHandleObject* first, CHandleObject* second, uint16_t* a, uint16_t* b) {
  const int32_t i = g_firstFreeAsync;
  const int32_t last = g_lastFreeAsync;
  if (i == last || i < kFirstAsyncHandle || i > kLastAsyncHandle || g_objects[i]) return false;
  const int32_t j = g_links[i];
  if (j == last || j == i || j < kFirstAsyncHandle || j > kLastAsyncHandle || g_objects[j]) return false;
  g_firstFreeAsync = g_links[j];
  g_objects[i] = first;
  g_objects[j] = second;
  g_links[i] = kEndLink;
  g_links[j] = kEndLink;
  *a = static_cast<uint16_t>(i);
  *b = static_cast<uint16_t>(j);
  return true;
}

// The two handles AllocAsyncPair would hand out now, read without taking
// them; false when it would not hand them out at once, or when the list has
// no tail (FreeAsyncPair then walks its slow way). A caller that takes
// nothing else meanwhile either takes them with AllocAsyncPair (which then
// gives exactly these) or moves them on with CycleAsyncPair.
inline bool PeekAsyncPair(uint16_t* a, uint16_t* b) {
  const int32_t i = g_firstFreeAsync;
  const int32_t last = g_lastFreeAsync;
  if (last < 0 || i == last || i < kFirstAsyncHandle || i > kLastAsyncHandle || g_objects[i]) return false;
  const int32_t j = g_links[i];
  if (j == last || j == i || j < kFirstAsyncHandle || j > kLastAsyncHandle || g_objects[j]) return false;
  *a = static_cast<uint16_t>(i);
  *b = static_cast<uint16_t>(j);
  return true;
}

// AllocAsyncPair of the pair PeekAsyncPair gave (`a` first), then
// FreeAsyncPair(b, a) with nothing taken or given back in between: the list
// as those two calls leave it (the pair moved from the head behind the
// tail, `b` before `a`), without naming the objects that never ran.
inline void CycleAsyncPair(uint16_t a, uint16_t b) {
  g_firstFreeAsync = g_links[b];
  g_links[g_lastFreeAsync] = b;
  g_links[b] = a;
  g_links[a] = kEndLink;
  g_lastFreeAsync = a;
}

// FreeAsync(a) then FreeAsync(b) for two handles of the asynchronous range:
// appended behind the tail in that order, the list's work done once.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void FreeAsyncPair(uint16_t a, uint16_t b) {
  const int32_t last = g_lastFreeAsync;
  // Both links are kEndLink exactly when their bits and to it.
  if (a == b || last < 0 || a == last || b == last || (g_links[a] & g_links[b]) != kEndLink) {
    FreeAsync(a);
    FreeAsync(b);
    return;
  }
  g_objects[a] = nullptr;
  g_objects[b] = nullptr;
  g_links[last] = a;
  g_links[a] = b;
  g_lastFreeAsync = b;
}

}  // namespace handle_table
