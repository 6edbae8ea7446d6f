// Internal helpers of the movement code: the Bresenham tile walk shared by
// the tile-line traces, and map object scans that see every object
// (hidden ones too) in slot-grid order.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/geometry.h"
#include "game/map/map_slot.h"

class CZNDestLock;
class CZNUnit;
class MapSlotObj;

// Visits the tiles of the digital line from (x0, y0) to (x1, y1), both
// included, until `visit` answers false. L and S are the extents along the
// longer and the shorter axis (x is the longer one on a tie); the decision
// value starts at L - 2S; after each tile the walk steps along the longer
// axis, and when the value is not positive also along the shorter one,
// adding 2L; every step subtracts 2S.
template <class Visit>
void WalkTileLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit&& visit) {
  int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const bool xLong = ax >= ay;
  const int64_t L = xLong ? ax : ay, S = xLong ? ay : ax;
  int64_t d = L - 2 * S;
  int32_t x = x0, y = y0;
  for (int64_t i = 0; i <= L; ++i) {
    if (!visit(x, y)) return;
    if (xLong) x += sx; else y += sy;
    if (d <= 0) {
      if (xLong) y += sy; else x += sx;
      d += 2 * L;
    }
    d -= 2 * S;
  }
}

// A slot cell's objects in list order with their positions and kinds: the
// cell's own entry array (MapSlot::Entries), whose kinds (what
// SlotObjAsUnit and SlotObjAsLock answer for each object) are filled in
// here on first use.
struct SlotListing {
  const SlotListEntry* entries;
  int32_t count;
};
// The listing of cell `index` of the current map's slot grid (which must
// exist, with index below 128 * rows). It stays valid until the cell's list
// changes; a move within the cell rewrites the entry's position in place.
SlotListing SlotCellListing(int32_t index);
// False when no point of slot cell (cx, cy) lies within `radius` of the
// centre: such a cell holds no object of the circle and need not be listed.
inline bool SlotCellReaches(int32_t cx, int32_t cy, const TPoint& centre, int64_t radius) {
  const int64_t left = int64_t(cx) * 256, top = int64_t(cy) * 256;
  const int64_t dx = std::max<int64_t>({left - centre.x, 0, int64_t(centre.x) - (left + 255)});
  const int64_t dy = std::max<int64_t>({top - centre.y, 0, int64_t(centre.y) - (top + 255)});
  return dx * dx + dy * dy <= radius * radius;
}

// Every object of the current map whose position lies in the circle
// (inclusive) or the rectangle (inclusive), by slot row, column and entry
// time; hidden objects are included.
void CollectObjsInCircle(const TPoint& centre, int32_t radius, std::vector<MapSlotObj*>* out);
void CollectObjsInRect(const TRect& rect, std::vector<MapSlotObj*>* out);
// CollectObjsInCircle as listing entries.
void CollectEntriesInCircle(const TPoint& centre, int32_t radius, std::vector<SlotListEntry>* out);
// True as soon as `test` answers true for an entry of the circle (the
// objects CollectObjsInCircle would list, in the same order, with their
// kinds known); false when none does. Nothing is collected, so a crowded
// circle costs only up to the first hit.
bool AnyObjInCircle(const TPoint& centre, int32_t radius, bool (*test)(const SlotListEntry& e, void* context),
                    void* context);

// The slot object as a unit or as a destination lock, or null: exactly what
// dynamic_cast answers. The answer depends only on the object's dynamic
// type and is remembered per type, because a cast from the slot base is a
// cross-cast through the whole class tree and the crowded scans of the
// movement code ask it for every object they meet.
CZNUnit* SlotObjAsUnit(MapSlotObj* obj);
CZNDestLock* SlotObjAsLock(MapSlotObj* obj);
// Which of the two the object is.
SlotKind SlotObjKind(MapSlotObj* obj);
// The same from a listing entry, without looking at the object.
CZNUnit* SlotEntryAsUnit(const SlotListEntry& e);
CZNDestLock* SlotEntryAsLock(const SlotListEntry& e);
