/*
 * Puts decorations on the map's 64-unit grid and takes them off, with a disc brush or cell by
 * cell. A grid value holds the type in its low byte, zero meaning no decoration, and the place
 * within the cell in the next byte. Each edit keeps the grid, the passability bits and the view in
 * step: a cell is cleared before its passability is rebuilt, and written before its footprint is
 * stamped. The screen boxes touched are united, repainted once at the end and returned, empty when
 * nothing changed.
 */
#include "editor/tools/decor_ops.h"

#include <algorithm>

#include "foundation/call_context.h"
#include "foundation/random.h"
#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/view/decor_types.h"
#include "game/view/object_visuals.h"
#include "game/view/passability.h"
#include "game/view/view.h"

namespace {

bool InsideMap(const CZNMap* map, int32_t x, int32_t y) {
  return x >= map->rect.left && y >= map->rect.top && x <= map->rect.right && y <= map->rect.bottom;
}

template <class Visit>
void ForDiscCells(const CZNMap* map, const TPoint& cell, int32_t size, Visit visit) {
  // Offsets step by whole cells, so the given cell must lie on the grid. Cells off the map are
  // skipped, which lets visitors index the grid unchecked.
  const int32_t r = DecorBrushRadius(std::clamp(size, 0, 4));
  for (int32_t dx = -r; dx <= r; ++dx) {
    for (int32_t dy = -r; dy <= r; ++dy) {
      if (RoundedDistance(dx, dy) > r) continue;
      const int32_t x = cell.x + 64 * dx, y = cell.y + 64 * dy;
      if (InsideMap(map, x, y)) visit(x, y);
    }
  }
}

void Unite(TRect* into, const TRect& box) {
  // An empty box must not take part: its 0 and -1 edges would stretch the result to the map's
  // origin.
  if (box.IsEmpty()) return;
  if (into->IsEmpty()) {
    *into = box;
    return;
  }
  into->left = std::min(into->left, box.left);
  into->top = std::min(into->top, box.top);
  into->right = std::max(into->right, box.right);
  into->bottom = std::max(into->bottom, box.bottom);
}

TRect Empty() {
  TRect r;
  r.Set(0, 0, -1, -1);
  return r;
}

// Recomputes the passability under a decoration that was just cleared.
void RestorePassability(uint32_t value, int32_t x, int32_t y) {
  // The old value is passed in because the grid no longer holds it.
  const TPoint d = SubcellOffsets[(value >> 8) & 0xFF];
  RebuildPassabilityForEntity(GetDecorEntity(value), x + d.x, y + d.y);
}

void Repaint(CZNMap* map, TRect changed) {
  if (!g_view) return;
  RefreshViewDecors();
  if (changed.IsEmpty()) return;
  // The box is a copy, so this margin does not reach the caller's result.
  changed.left -= 32;
  changed.top -= 32;
  changed.right += 32;
  changed.bottom += 32;
  map->terrain->RenderRect(changed.left, changed.top, changed.right, changed.bottom);
  g_view->InvalidateRect(changed);
}

}  // namespace

// Rounds to the nearest grid point, halves upwards: 95 gives 64 and 96 gives 128. The result may
// lie just off the map.
TPoint DecorBrushCell(const TPoint& p) { return TPoint{(p.x + 32) & ~63, (p.y + 32) & ~63}; }

void DecorSingleCell(const CZNMap* map, const TPoint& point, TPoint* cell, int32_t* index) {
  TPoint c{point.x & ~63, point.y & ~63};
  // Each cell has 16 steps of 4 units per axis. Offset 10 gives (10 + 2) / 4 = 3; offset 62 gives
  // 16, which becomes step 0 of the next cell, or step 15 here at the map's edge.
  int32_t h = ((point.x & 63) + 2) / 4, l = ((point.y & 63) + 2) / 4;
  if (h == 16) {
    if (InsideMap(map, c.x + 64, c.y)) c.x += 64;
    h = c.x > (point.x & ~63) ? 0 : 15;
  }
  if (l == 16) {
    if (InsideMap(map, c.x, c.y + 64)) c.y += 64;
    l = c.y > (point.y & ~63) ? 0 : 15;
  }
  *cell = c;
  *index = h + 16 * l;
}

TRect PutDecorBrush(CZNMap* map, const TPoint& cell, int32_t size, const std::vector<uint16_t>& types,
                    int32_t density, CRandomBase* random) {
  CallContextScope context("CZNDecorToolWnd :: PutDecor");
  TRect changed = Empty();
  if (!map || !map->decor.HasData() || types.empty() || !random) return changed;
  // The units near the brush, which no decoration may wall in.
  std::vector<MapSlotObj*> units;
  const int32_t reach = (DecorBrushRadius(std::clamp(size, 0, 4)) + 1) * 64;
  TRect near;
  near.Set(cell.x - reach, cell.y - reach, cell.x + reach, cell.y + reach);
  near.IntersectWith(map->rect);
  for (int32_t sy = near.top & ~255; !near.IsEmpty() && sy <= near.bottom; sy += 256) {
    for (int32_t sx = near.left & ~255; sx <= near.right; sx += 256) {
      // Slots are 256 units wide. The first sample is pulled inside the clipped box, so it never
      // lies off the map.
      const MapSlot* slot = map->SlotAt(std::max(sx, near.left), std::max(sy, near.top));
      if (!slot || !(slot->flagUnion & kMapObjUnit)) continue;
      for (MapSlotObj* o = slot->first; o; o = o->next) {
        const int64_t dx = o->x - cell.x, dy = o->y - cell.y;
        if ((o->dwFlags & kMapObjUnit) && dx * dx + dy * dy <= int64_t(reach) * reach) units.push_back(o);
      }
    }
  }
  const int32_t last = static_cast<int32_t>(types.size()) - 1;
  ForDiscCells(map, cell, size, [&](int32_t x, int32_t y) {
    // The roll comes before the test for an occupied cell, so each cell uses one up either way.
    const int32_t r = random->Range(0, 99);
    if (density <= r || (map->decor.GetAt(uint32_t(x), uint32_t(y)) & 0xFF) != 0) return;
    const uint16_t type = types[size_t(std::clamp(random->Range(0, last), 0, last))];
    const uint32_t value = (uint32_t(random->Range(0, 255)) << 8) | (type & 0xFF);
    map->decor.SetAt(uint32_t(x), uint32_t(y), value);
    StampDecorFootprint(value, x, y);
    for (MapSlotObj* u : units) {
      // A set bit under a nearby unit means it would be stuck, so this decoration is taken back
      // and the other cells go on.
      if (!InsideMap(map, u->x, u->y) || !GetBitRef(map->pass, uint32_t(u->x), uint32_t(u->y)).Get()) continue;
      map->decor.SetAt(uint32_t(x), uint32_t(y), 0);
      RestorePassability(value, x, y);
      return;
    }
    Unite(&changed, GetDecorScreenRect(value, x, y));
  });
  Repaint(map, changed);
  return changed;
}

TRect PutDecorSingle(CZNMap* map, const TPoint& cell, int32_t index, uint16_t type) {
  CallContextScope context("CZNDecorToolWnd :: PutDecor");
  TRect changed = Empty();
  if (!map || !map->decor.HasData() || !InsideMap(map, cell.x, cell.y)) return changed;
  const uint32_t old = map->decor.GetAt(uint32_t(cell.x), uint32_t(cell.y));
  // The old footprint is rebuilt before the new one is stamped; the other way round, the rebuild
  // could wipe the new stamp.
  if (old & 0xFF) {
    map->decor.SetAt(uint32_t(cell.x), uint32_t(cell.y), 0);
    RestorePassability(old, cell.x, cell.y);
  }
  const uint32_t value = (uint32_t(std::clamp(index, 0, 255)) << 8) | (type & 0xFF);
  map->decor.SetAt(uint32_t(cell.x), uint32_t(cell.y), value);
  StampDecorFootprint(value, cell.x, cell.y);
  changed = GetDecorScreenRect(value, cell.x, cell.y);
  if (old & 0xFF) Unite(&changed, GetDecorScreenRect(old, cell.x, cell.y));
  Repaint(map, changed);
  return changed;
}

TRect DeleteDecors(CZNMap* map, const TPoint& cell, int32_t size) {
  TRect changed = Empty();
  if (!map || !map->decor.HasData()) return changed;
  ForDiscCells(map, cell, size, [&](int32_t x, int32_t y) {
    const uint32_t old = map->decor.GetAt(uint32_t(x), uint32_t(y));
    map->decor.SetAt(uint32_t(x), uint32_t(y), 0);
    // The cell was zeroed regardless, but without a type there is no footprint to rebuild.
    if (!(old & 0xFF)) return;
    RestorePassability(old, x, y);
    Unite(&changed, GetDecorScreenRect(old, x, y));
  });
  Repaint(map, changed);
  return changed;
}
