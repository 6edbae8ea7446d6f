/*
 * Finds the map objects inside a circle or rectangle by visiting only the slot cells of the
 * current map, 256 units wide and 128 to a row, that the area's bounding box touches. Each cell is
 * read through SlotCellListing, which works out kinds still unknown and stores them in the cell,
 * so later scans need not ask the objects again. Position tests use the coordinates held in the
 * entries. The kinds come from a small per-thread table keyed by dynamic type.
 */
#include "game/movement/path_scan.h"

#include <algorithm>
#include <type_traits>
#include <typeinfo>

#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/movement/dest_lock.h"
#include "game/objects/unit.h"

namespace {

// `reaches` tells whether a cell can hold a match at all.
template <class Test, class Reaches, class Out>
void Collect(const TRect& rect, Test&& test, Reaches&& reaches, std::vector<Out>* out) {
  // Cleared before the early return, so without a map or with an inverted rectangle the caller
  // gets an empty list and not its old contents.
  out->clear();
  CZNMap* map = GetCurrentMap();
  if (!map || !map->slots || rect.right < rect.left || rect.bottom < rect.top) return;
  const int32_t rows = int32_t(map->SlotRows());
  // The shift rounds down, so left -10 gives cell -1, raised to 0, and right 300 gives cell 1. An
  // area wholly off the grid ends with cx1 below cx0 and the loop body never runs.
  const int32_t cx0 = std::max<int32_t>(0, rect.left >> 8), cx1 = std::min<int32_t>(127, rect.right >> 8);
  const int32_t cy0 = std::max<int32_t>(0, rect.top >> 8), cy1 = std::min<int32_t>(rows - 1, rect.bottom >> 8);
  for (int32_t cy = cy0; cy <= cy1; ++cy)
    for (int32_t cx = cx0; cx <= cx1; ++cx) {
      if (!reaches(cx, cy)) continue;
      const SlotListing l = SlotCellListing(cy * 128 + cx);
      for (int32_t i = 0; i < l.count; ++i)
        if (test(l.entries[i])) {
          if constexpr (std::is_same_v<Out, SlotListEntry>)
            out->push_back(l.entries[i]);
          else
            out->push_back(l.entries[i].obj);
        }
    }
}

// The kind of each dynamic type met so far. A game has a handful of slot
// object types; past the table's size the oldest entry is replaced.
SlotKind SlotKindOf(MapSlotObj* obj) {
  struct Entry {
    const std::type_info* type;
    SlotKind kind;
  };
  static thread_local Entry known[8];
  static thread_local uint32_t used = 0, replace = 0;
  const std::type_info* type = &typeid(*obj);
  for (uint32_t i = 0; i < used; ++i)
    if (known[i].type == type) return known[i].kind;
  const SlotKind kind = dynamic_cast<CZNUnit*>(obj)       ? SlotKind::kUnit
                        : dynamic_cast<CZNDestLock*>(obj) ? SlotKind::kLock
                                                          : SlotKind::kOther;
  // The ninth type overwrites known[0], the tenth known[1]; a type pushed out is simply cast again
  // when next met.
  Entry& slot = used < 8 ? known[used++] : known[replace++ % 8];
  slot = Entry{type, kind};
  return kind;
}

}  // namespace

// MapSlotObj is a single non-virtual base of both classes, so once the type
// is known the downcast is a static one.
CZNUnit* SlotObjAsUnit(MapSlotObj* obj) {
  return obj && SlotKindOf(obj) == SlotKind::kUnit ? static_cast<CZNUnit*>(obj) : nullptr;
}

CZNDestLock* SlotObjAsLock(MapSlotObj* obj) {
  return obj && SlotKindOf(obj) == SlotKind::kLock ? static_cast<CZNDestLock*>(obj) : nullptr;
}

SlotKind SlotObjKind(MapSlotObj* obj) { return obj ? SlotKindOf(obj) : SlotKind::kOther; }

CZNUnit* SlotEntryAsUnit(const SlotListEntry& e) {
  // Relies on the kind being filled in: an entry still marked kUnknown answers null even when its
  // object is a unit.
  return e.kind == SlotKind::kUnit ? static_cast<CZNUnit*>(e.obj) : nullptr;
}

CZNDestLock* SlotEntryAsLock(const SlotListEntry& e) {
  return e.kind == SlotKind::kLock ? static_cast<CZNDestLock*>(e.obj) : nullptr;
}

SlotListing SlotCellListing(int32_t index) {
  MapSlot& cell = GetCurrentMap()->slots[index];
  const int32_t count = int32_t(cell.EntryCount());
  if (cell.KindsPending()) {
    SlotListEntry* e = cell.MutableEntries();
    for (int32_t i = 0; i < count; ++i)
      if (e[i].kind == SlotKind::kUnknown) e[i].kind = SlotKindOf(e[i].obj);
    cell.ClearKindsPending();
  }
  return SlotListing{cell.Entries(), count};
}

namespace {

template <class Out>
void CollectInCircle(const TPoint& c, int32_t radius, std::vector<Out>* out) {
  if (radius < 0) {
    out->clear();
    return;
  }
  const int64_t r2 = int64_t(radius) * radius;
  TRect rect{c.x - radius, c.y - radius, c.x + radius, c.y + radius};
  Collect(rect, [&](const SlotListEntry& o) {
    int64_t dx = int64_t(o.x) - c.x, dy = int64_t(o.y) - c.y;
    return dx * dx + dy * dy <= r2;
  }, [&](int32_t cx, int32_t cy) { return SlotCellReaches(cx, cy, c, radius); }, out);
}

}  // namespace

void CollectObjsInCircle(const TPoint& c, int32_t radius, std::vector<MapSlotObj*>* out) {
  CollectInCircle(c, radius, out);
}

void CollectEntriesInCircle(const TPoint& c, int32_t radius, std::vector<SlotListEntry>* out) {
  CollectInCircle(c, radius, out);
}

bool AnyObjInCircle(const TPoint& c, int32_t radius, bool (*test)(const SlotListEntry& e, void* context),
                    void* context) {
  CZNMap* map = GetCurrentMap();
  // A negative radius must be refused here because its square is positive: -5 would otherwise
  // match like 5.
  if (radius < 0 || !map || !map->slots) return false;
  const int64_t r2 = int64_t(radius) * radius;
  const int32_t rows = int32_t(map->SlotRows());
  const int32_t cx0 = std::max<int32_t>(0, (c.x - radius) >> 8), cx1 = std::min<int32_t>(127, (c.x + radius) >> 8);
  const int32_t cy0 = std::max<int32_t>(0, (c.y - radius) >> 8), cy1 = std::min<int32_t>(rows - 1, (c.y + radius) >> 8);
  for (int32_t cy = cy0; cy <= cy1; ++cy)
    for (int32_t cx = cx0; cx <= cx1; ++cx) {
      // Skips cells in the corners of the bounding box. With centre (128, 128) and radius 150 the
      // box touches cell (1, 1), but its nearest point is 128 away on both axes, and 32768 exceeds
      // 22500.
      if (!SlotCellReaches(cx, cy, c, radius)) continue;
      const SlotListing l = SlotCellListing(cy * 128 + cx);
      for (int32_t i = 0; i < l.count; ++i) {
        const int64_t dx = int64_t(l.entries[i].x) - c.x, dy = int64_t(l.entries[i].y) - c.y;
        if (dx * dx + dy * dy <= r2 && test(l.entries[i], context)) return true;
      }
    }
  return false;
}

// Cells on the border also hold objects outside the rectangle, so every entry is tested, while no
// cell needs skipping.
void CollectObjsInRect(const TRect& rect, std::vector<MapSlotObj*>* out) {
  Collect(rect, [&](const SlotListEntry& o) {
    return o.x >= rect.left && o.x <= rect.right && o.y >= rect.top && o.y <= rect.bottom;
  }, [](int32_t, int32_t) { return true; }, out);
}
