// The handle table as ResetHandles leaves it, at the start of every input.
//
// ResetHandles walks the whole table twice (65,536 entries, then both lists),
// which costs more than most inputs do: run on every input it held the entry
// points that use handles to a few hundred inputs a second. Instead the table
// is reset once at start-up and then repaired only as far as the last input
// changed it: from the fresh lists, allocation and freeing change only the
// handles before each head and the tails' links, which
// RestoreFreshHandleLists puts back (checking that those entries are empty).
// The whole table is reset when an entry before a head is still occupied, or
// when the input loaded handle lists (PersistHandles can rewrite every link).
// An input therefore sees the same table whichever inputs ran before it, and
// a fault it finds reproduces when it runs alone.
#pragma once

#include "persist/object_handles.h"

namespace fuzz {

// Set by an entry point that loads handle lists from its input.
inline bool g_handleListsLoaded = false;

inline void FreshHandles() {
  static bool started = false;
  if (!started || g_handleListsLoaded || !RestoreFreshHandleLists()) ResetHandles();
  started = true;
  g_handleListsLoaded = false;
}

}  // namespace fuzz
