// Object handles: one global table that maps a 16-bit handle to its object,
// and two free lists that decide which handle a new object receives.
//
// Ranges: 0..49999 is the synchronised range (game-state objects; the order in
// which these handles are handed out must be identical on every machine and on
// every replay), 50000..65534 the asynchronous range (local objects). Entry
// 65535 (kNoHandle) is never filled, so GetObjectByHandle(kNoHandle) is null.
//
// A free list is a chain of links from its head to its tail; the tail is never
// handed out, and a freed handle is appended behind it, so a freed handle is
// reused only after every handle listed before it. Entries that are occupied
// while still listed are passed over by allocation and drop out of the list.
//
// Until the first ResetHandles every allocation yields kNoHandle and freeing
// lists nothing. Game thread only; no lock.
#pragma once

#include <cstdint>

class CHandleObject;
class CZNPersistStream;

// "HANDLENOTFREE": BindHandle on an occupied entry.
extern const char ERR_HANDLENOTFREE[];

constexpr uint16_t kNoHandle = 0xFFFF;
constexpr uint32_t kSyncHandleCount = 50000;  // handles 0 .. 49999
constexpr uint16_t kFirstAsyncHandle = 50000;
constexpr uint16_t kLastAsyncHandle = 65534;
// Saves of this version and later carry the free lists themselves; older ones
// carry section "handlemanager" with "lastsync" and "lastasync".
constexpr uint32_t kHandleListSaveVersion = 119;

// The object under a handle, or null. The argument is taken modulo 65536.
CHandleObject* GetObjectByHandle(uint32_t handle);
// Takes a handle from the synchronised (asynchronous) list and stores the
// object under it; kNoHandle when the list is exhausted.
uint16_t AllocSyncHandle(CHandleObject* object);
uint16_t AllocAsyncHandle(CHandleObject* object);
// Clears the entry and appends the handle to its range's list unless it is
// listed already or is the tail. kNoHandle is ignored.
void FreeHandle(uint16_t handle);
// Stores the object under the given handle. "HANDLENOTFREE" when the entry is
// occupied (entry unchanged); "BADPARAMS" for a null object or kNoHandle.
const char* BindHandle(CHandleObject* object, uint16_t handle);
// Exchanges two table entries; the lists are untouched.
void SwapHandles(uint16_t a, uint16_t b);
// Reports every object still registered to the log (when its errors are on),
// empties the table and rebuilds both lists: heads 0 and 50000, tails 49999
// and 65534.
void ResetHandles();
// Brings both lists back to the state ResetHandles leaves (heads 0 and
// 50000, every handle linked to the next) in time proportional to the
// handles used, for callers that know the lists were in that state and
// have since only been allocated from and freed to (no rebuild, no loaded
// lists): then only the handles before each head and the tails' links
// changed. False, and nothing changed, when an entry before a head is still
// occupied or a head lies outside its range (ResetHandles is then needed).
bool RestoreFreshHandleLists();
// Rebuilds a list from the empty entries of its range, walking upward from
// `start` and wrapping inside the range. A start outside the range is taken
// as the range's first handle.
void RebuildSyncFreeList(int32_t start);
void RebuildAsyncFreeList(int32_t start);
// Saves or restores the free lists (not the table). Loading checks that each
// list is a chain inside its range that ends at its tail, and throws
// CZNPersistException("INVALIDFORMAT") otherwise, leaving the lists as they
// were. Reads the old form when GetPersistLoadVersion() is below 119.
void PersistHandles(CZNPersistStream* stream);

// Inspection (tests, the dump of the handle manager).
struct HandleFreeLists {
  int32_t firstFreeSync;
  int32_t lastFreeSync;
  int32_t firstFreeAsync;
  int32_t lastFreeAsync;
};
HandleFreeLists GetHandleFreeLists();
uint16_t GetHandleLink(uint16_t handle);
