// The circle walk of the target searches: the objects of the slot-grid cells
// around a circle, rows top to bottom, cells left to right, each cell's list
// in order, whose dwFlags meet a mask and which lie in the circle.
//
// Two things keep it cheap in a crowd, neither changing what is visited nor
// its order:
// - a cell whose flag union has none of the mask's bits holds no match and
//   is not walked (the union may let a cell through, never hold one back);
// - the circle test reads the positions of the cell's entry array
//   (MapSlot::Entries, in list order, side by side in memory), so only the
//   objects inside the circle are touched for their flags, and those are
//   fetched a batch at a time so that their memory waits overlap.
// The visitor must not move, add or remove slot objects; a false answer ends
// the walk.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/geometry.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"

namespace slot_circle {

// The cell range of a circle: x from x0 to x1 and y from y0 to y1, clipped
// to the grid's 128 columns and `rows` rows. Empty (x0 > x1 or y0 > y1)
// when the circle lies wholly off the grid.
struct CellRange {
  int64_t x0, x1, y0, y1;
};

inline CellRange CellsAround(TPoint centre, int64_t r, int64_t rows) {
  return CellRange{std::max<int64_t>(0, (centre.x - r) / 256), std::min<int64_t>(127, (centre.x + r) / 256),
                   std::max<int64_t>(0, (centre.y - r) / 256), std::min<int64_t>(rows - 1, (centre.y + r) / 256)};
}

inline bool Matches(const MapSlotObj* o, TPoint centre, int64_t r, uint32_t mask) {
  if (!(o->dwFlags & mask)) return false;
  const int64_t dx = int64_t(o->x) - centre.x, dy = int64_t(o->y) - centre.y;
  return dx * dx + dy * dy <= r * r;
}

// The plain walk: every object of every cell in the range, one at a time.
// The reference the fast walk must equal, and its fallback when a visitor
// starts another walk.
template <class Visit>
void ForEachPlain(const CZNMap& map, TPoint centre, int32_t radius, uint32_t mask, Visit&& visit) {
  if (!map.slots || !mask) return;
  const int64_t r = std::max(radius, 0);
  const CellRange c = CellsAround(centre, r, map.SlotRows());
  for (int64_t cy = c.y0; cy <= c.y1; ++cy)
    for (int64_t cx = c.x0; cx <= c.x1; ++cx)
      for (MapSlotObj* o = map.slots[cy * 128 + cx].first; o; o = o->next)
        if (Matches(o, centre, r, mask) && !visit(o)) return;
}

template <class Visit>
void ForEach(const CZNMap& map, TPoint centre, int32_t radius, uint32_t mask, Visit&& visit) {
  if (!map.slots || !mask) return;
  const int64_t r = std::max(radius, 0);
  const CellRange c = CellsAround(centre, r, map.SlotRows());
  constexpr uint32_t kBatch = 32;
  for (int64_t cy = c.y0; cy <= c.y1; ++cy)
    for (int64_t cx = c.x0; cx <= c.x1; ++cx) {
      const MapSlot& cell = map.slots[cy * 128 + cx];
      if (!cell.first || !(cell.flagUnion & mask)) continue;
      const SlotListEntry* e = cell.Entries();
      const uint32_t n = cell.EntryCount();
      for (uint32_t i = 0; i < n;) {
        // The entries of a batch that lie in the circle, their objects
        // requested before the first flag word is read.
        MapSlotObj* inside[kBatch];
        uint32_t k = 0;
        for (; i < n && k < kBatch; ++i) {
          const int64_t dx = int64_t(e[i].x) - centre.x, dy = int64_t(e[i].y) - centre.y;
          if (dx * dx + dy * dy > r * r) continue;
          __builtin_prefetch(&e[i].obj->dwFlags);
          inside[k++] = e[i].obj;
        }
        for (uint32_t j = 0; j < k; ++j)
          if ((inside[j]->dwFlags & mask) && !visit(inside[j])) return;
      }
    }
}

}  // namespace slot_circle
