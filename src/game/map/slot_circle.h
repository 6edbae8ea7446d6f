// The circle walk of the target searches: the objects of the slot-grid cells
// around a circle, rows top to bottom, cells left to right, each cell's list
// in order, whose dwFlags meet a mask and which lie in the circle.
//
// Two things keep it cheap in a crowd, neither changing what is visited nor
// its order:
// - a cell whose flag union has none of the mask's bits holds no match and
//   is not walked (the union may let a cell through, never hold one back);
// - each list is a pointer chase through objects spread over the heap, so up
//   to four cells are walked side by side and their memory waits overlap;
//   the matches of each cell wait in their own list and are visited in the
//   cells' order afterwards.
// The visitor must not move, add or remove slot objects; a false answer ends
// the walk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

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

// Follows up to four cells' object lists side by side, so that their memory
// waits overlap, and puts the objects of list i that pass `test` into
// hits[i], in list order.
template <class Test>
void WalkLanes(MapSlotObj* const* firsts, int32_t lanes, Test&& test, std::vector<MapSlotObj*>* hits) {
  MapSlotObj* lane[4];
  for (int32_t i = 0; i < lanes; ++i) {
    lane[i] = firsts[i];
    hits[i].clear();
  }
  for (bool any = true; any;) {
    any = false;
    for (int32_t i = 0; i < lanes; ++i) {
      MapSlotObj* o = lane[i];
      if (!o) continue;
      any = true;
      lane[i] = o->next;
      if (test(o)) hits[i].push_back(o);
    }
  }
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
  // A visitor that starts another walk gets the plain one: the lane
  // buffers below belong to the outer walk.
  static thread_local bool busy = false;
  if (busy) {
    ForEachPlain(map, centre, radius, mask, visit);
    return;
  }
  struct Busy {
    Busy() { busy = true; }
    ~Busy() { busy = false; }
  } guard;
  static thread_local std::vector<MapSlotObj*> hits[4];
  const int64_t r = std::max(radius, 0);
  const CellRange c = CellsAround(centre, r, map.SlotRows());
  MapSlotObj* lane[4];
  int32_t lanes = 0;
  // Walks the gathered lanes together, then visits their matches in lane
  // order; false when the visitor ended the walk.
  auto flush = [&]() -> bool {
    WalkLanes(lane, lanes, [&](const MapSlotObj* o) { return Matches(o, centre, r, mask); }, hits);
    const int32_t n = lanes;
    lanes = 0;
    for (int32_t i = 0; i < n; ++i)
      for (MapSlotObj* o : hits[i])
        if (!visit(o)) return false;
    return true;
  };
  for (int64_t cy = c.y0; cy <= c.y1; ++cy)
    for (int64_t cx = c.x0; cx <= c.x1; ++cx) {
      const MapSlot& cell = map.slots[cy * 128 + cx];
      if (!cell.first || !(cell.flagUnion & mask)) continue;
      lane[lanes++] = cell.first;
      if (lanes == 4 && !flush()) return;
    }
  if (lanes) flush();
}

}  // namespace slot_circle
