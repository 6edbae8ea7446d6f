// The view's walk over the map objects of a map rectangle through the slot
// grid: whole cells give every object, cells partly inside only the objects
// whose position lies in the rectangle. Cells whose class union misses the
// mask are skipped, and so are objects whose flags miss it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/geometry.h"
#include "game/map/map.h"

template <class Visit>
void ForEachSlotObjInRect(const CZNMap& map, TRect area, uint32_t classMask, Visit visit) {
  area.IntersectWith(map.rect);
  if (area.IsEmpty() || !map.slots) return;
  constexpr int32_t kSlot = 256;
  const int32_t r0 = area.top / kSlot;
  const int32_t r1 = std::min(area.bottom / kSlot, static_cast<int32_t>(map.slotRows) - 1);
  const int32_t c0 = area.left / kSlot, c1 = std::min(area.right / kSlot, 127);
  for (int32_t row = r0; row <= r1; ++row)
    for (int32_t col = c0; col <= c1; ++col) {
      const MapSlot& cell = map.slots[row * 128 + col];
      if (!(cell.flagUnion & classMask)) continue;
      const bool whole = col * kSlot >= area.left && col * kSlot + kSlot - 1 <= area.right &&
                         row * kSlot >= area.top && row * kSlot + kSlot - 1 <= area.bottom;
      for (MapSlotObj* o = cell.first; o;) {
        MapSlotObj* next = o->next;
        if ((o->dwFlags & classMask) &&
            (whole || (o->x >= area.left && o->x <= area.right && o->y >= area.top &&
                       o->y <= area.bottom)))
          visit(o);
        o = next;
      }
    }
}
