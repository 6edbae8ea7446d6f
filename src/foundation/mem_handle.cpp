// The movable memory handle table.
//
// Design: the table is itself one block of a `CMemHandlePool`, reached through
// a lock and unlock of that block, holding one entry per handle (handle =
// index + 1). Free entries in the middle form a list threaded through their
// `nextFree` fields, most recently freed first; freeing the last entry
// shortens the table instead. Room is kept for (count / 4096 + 1) * 4096
// entries. When no handle is in use any more the table is released, even if
// free entries below the last one remain. All state is guarded by the memory
// lock and constant-initialised, so the table works from static initialisers
// and until exit.
#include "foundation/mem_handle.h"

#include <new>

#include "foundation/crit_sec.h"
#include "foundation/handle_pool.h"
#include "foundation/mem_allocator.h"

namespace {

struct Entry {
  PoolHandle block;  // 0 marks a free entry
  void* locked;      // address while lockCount > 0, else null
  int32_t nextFree;  // in a free entry: index of the next free entry, -1 at the end
  uint8_t lockCount;
};

constexpr uint32_t kGroup = 4096;
constexpr uint8_t kMaxLocks = 255;

struct TableState {
  PoolHandle storage = 0;  // the pool block holding the entries; 0 when none
  uint32_t count = 0;
  uint32_t capacity = 0;
  int32_t freeHead = -1;
  uint32_t live = 0;  // entries in use; the table goes when it drops to 0
};

// The developer's memory statistics; kept apart from the table, which is
// released whenever no handle is in use.
struct Counters {
  uint32_t livePeak = 0;
  uint32_t locked = 0;  // handles with a lock count above 0
  uint32_t lockedPeak = 0;
};

TableState g_table;
Counters g_counters;

void CountNewHandle() {
  if (g_table.live > g_counters.livePeak) g_counters.livePeak = g_table.live;
}

CHandlePool* Pool() {
  // Never destroyed, like the allocator below it.
  alignas(CMemHandlePool) static unsigned char storage[sizeof(CMemHandlePool)];
  static CHandlePool* pool = new (storage) CMemHandlePool;
  return pool;
}

uint32_t CapacityFor(uint32_t count) { return (count / kGroup + 1) * kGroup; }

// Locks the table's block for the scope and marks it modified on unlock.
class TableView {
 public:
  TableView()
      : m_storage(g_table.storage), m_entries(static_cast<Entry*>(Pool()->Lock(m_storage))) {}
  ~TableView() {
    if (m_entries) Pool()->Unlock(m_storage, true);
  }
  TableView(const TableView&) = delete;
  TableView& operator=(const TableView&) = delete;
  Entry* entries() const { return m_entries; }

 private:
  PoolHandle m_storage;
  Entry* m_entries;
};

// The entry of a handle in use, or null.
Entry* InUse(const TableView& view, MemHandle handle) {
  if (handle == 0 || handle > g_table.count || !view.entries()) return nullptr;
  Entry* e = &view.entries()[handle - 1];
  return e->block ? e : nullptr;
}

// Resizes (or creates) the table's block to room for `capacity` entries.
bool ResizeTable(uint32_t capacity) {
  const uint64_t bytes = uint64_t{capacity} * sizeof(Entry);
  if (bytes > UINT32_MAX) return false;
  PoolHandle storage = g_table.storage ? Pool()->Realloc(g_table.storage, uint32_t(bytes))
                                       : Pool()->Alloc(uint32_t(bytes));
  if (!storage) return false;
  g_table.storage = storage;
  g_table.capacity = capacity;
  return true;
}

void ReleaseTable() {
  Pool()->Free(g_table.storage);
  g_table = TableState{};
}

// Drops the last entry; the table shrinks with the count. A failed shrink
// keeps the larger block, which still satisfies every use.
void DropLastEntry() {
  if (--g_table.count == 0) {
    ReleaseTable();
  } else if (CapacityFor(g_table.count) < g_table.capacity) {
    ResizeTable(CapacityFor(g_table.count));
  }
}

}  // namespace

MemHandle MemHandleAlloc(uint32_t size) {
  if (size == 0) return 0;
  CritSecGuard guard(MemoryLock());
  PoolHandle block = Pool()->Alloc(size);
  if (!block) return 0;
  const Entry fresh{block, nullptr, -1, 0};
  if (g_table.count > 0 && g_table.freeHead >= 0) {
    TableView view;
    const int32_t index = g_table.freeHead;
    g_table.freeHead = view.entries()[index].nextFree;
    view.entries()[index] = fresh;
    ++g_table.live;
    CountNewHandle();
    return MemHandle(index) + 1;
  }
  if (g_table.count >= uint32_t(INT32_MAX) ||
      ((!g_table.storage || g_table.capacity < CapacityFor(g_table.count + 1)) &&
       !ResizeTable(CapacityFor(g_table.count + 1)))) {
    Pool()->Free(block);
    return 0;
  }
  TableView view;
  view.entries()[g_table.count] = fresh;
  ++g_table.live;
  CountNewHandle();
  return ++g_table.count;
}

void MemHandleFree(MemHandle handle) {
  CritSecGuard guard(MemoryLock());
  {
    TableView view;
    Entry* e = InUse(view, handle);
    if (!e) return;
    if (e->lockCount > 0) --g_counters.locked;
    Pool()->Free(e->block);
    e->block = 0;
    --g_table.live;
    if (g_table.live > 0 && handle != g_table.count) {
      *e = Entry{0, nullptr, g_table.freeHead, 0};
      g_table.freeHead = int32_t(handle - 1);
      return;
    }
  }
  // Outside the view: the table's block may move or go.
  if (g_table.live == 0) {
    ReleaseTable();  // free entries never trimmed from the end go with it
  } else {
    DropLastEntry();
  }
}

void* MemHandleLock(MemHandle handle) {
  CritSecGuard guard(MemoryLock());
  TableView view;
  Entry* e = InUse(view, handle);
  if (!e || e->lockCount == kMaxLocks) return nullptr;
  if (e->lockCount == 0) {
    e->locked = Pool()->Lock(e->block);
    if (!e->locked) return nullptr;
    if (++g_counters.locked > g_counters.lockedPeak) g_counters.lockedPeak = g_counters.locked;
  }
  ++e->lockCount;
  return e->locked;
}

void MemHandleUnlock(MemHandle handle) {
  CritSecGuard guard(MemoryLock());
  TableView view;
  Entry* e = InUse(view, handle);
  if (!e || e->lockCount == 0) return;
  if (--e->lockCount == 0) {
    Pool()->Unlock(e->block, true);
    e->locked = nullptr;
    --g_counters.locked;
  }
}

bool MemHandleRealloc(MemHandle handle, uint32_t size) {
  if (size == 0) return false;
  CritSecGuard guard(MemoryLock());
  TableView view;
  Entry* e = InUse(view, handle);
  // A locked block must not move under its holders.
  if (!e || e->lockCount > 0) return false;
  PoolHandle block = Pool()->Realloc(e->block, size);
  if (!block) return false;
  e->block = block;
  return true;
}

uint8_t MemHandleLockCount(MemHandle handle) {
  CritSecGuard guard(MemoryLock());
  TableView view;
  Entry* e = InUse(view, handle);
  return e ? e->lockCount : 0;
}

void* MemHandleGetPtr(MemHandle handle) {
  CritSecGuard guard(MemoryLock());
  TableView view;
  Entry* e = InUse(view, handle);
  return e && e->lockCount > 0 ? e->locked : nullptr;
}

uint32_t MemHandleTableCount() {
  CritSecGuard guard(MemoryLock());
  return g_table.count;
}

uint32_t MemHandleTableCapacity() {
  CritSecGuard guard(MemoryLock());
  return g_table.capacity;
}

MemoryCounters GetMemoryCounters() {
  MemoryCounters c;
  {
    CritSecGuard guard(MemoryLock());
    c.handles = g_table.live;
    c.handlesPeak = g_counters.livePeak;
    c.locked = g_counters.locked;
    c.lockedPeak = g_counters.lockedPeak;
  }
  c.blocks = CMemAllocator::BlocksInUse();
  c.blocksPeak = CMemAllocator::BlocksPeak();
  return c;
}
