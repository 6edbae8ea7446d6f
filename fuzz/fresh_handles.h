// The handle table as ResetHandles leaves it, at the start of every input.
//
// ResetHandles walks the whole table twice (65,536 entries, then both lists), which costs more than
// most inputs do: run on every input it held the entry points that use
// handles to a few hundred inputs a second. Instead the table is reset once
// at start-up and then repaired only as far as the last input changed it:
// - nothing, when both lists still have their fresh heads and tails (no
//   handle was taken, and a bound handle that is freed again is still
//   listed, so freeing it changes nothing);
// - the asynchronous list alone, when only it moved (interpreter stacks take
//   their handles there) and every entry is empty again;
// - the whole table otherwise, or when the input loaded handle lists
//   (PersistHandles can rewrite every link while keeping the list ends).
// An input therefore sees the same table whichever inputs ran before it, and
// a fault it finds reproduces when it runs alone.
#pragma once

#include "persist/object_handles.h"

namespace fuzz {

// Set by an entry point that loads handle lists from its input.
inline bool g_handleListsLoaded = false;

inline void FreshHandles() {
  static bool started = false;
  const HandleFreeLists now = GetHandleFreeLists();
  const bool syncFresh = now.firstFreeSync == 0 && now.lastFreeSync == int32_t{kSyncHandleCount} - 1;
  const bool asyncFresh = now.firstFreeAsync == kFirstAsyncHandle && now.lastFreeAsync == kLastAsyncHandle;
  if (!started || g_handleListsLoaded || !syncFresh) {
    ResetHandles();
  } else if (!asyncFresh) {
    RebuildAsyncFreeList(kFirstAsyncHandle);
  }
  started = true;
  g_handleListsLoaded = false;
}

}  // namespace fuzz
