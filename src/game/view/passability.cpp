// Passability, footprints and placement tests (see passability.h).
#include "game/view/passability.h"

#include <algorithm>
#include <vector>

#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/map/zn_grid.h"
#include "game/view/decor_types.h"
#include "game/view/entity.h"
#include "game/view/slot_scan.h"
#include "game/view/terrain_type.h"
#include "game/view/visual_owner.h"

namespace {

// The index of this type in the terrain type table; ground beside such cells is blocked as a
// shore.
constexpr int32_t kWaterType = 13;

// The low four bits of k step along x and the high four along y, 4 units each: 0x21 gives (4, 8).
// The largest offset is 60, so a decoration's anchor stays inside its 64-unit cell.
const TPoint* MakeSubcellOffsets() {
  static TPoint table[256];
  for (int32_t k = 0; k < 256; ++k) table[k] = TPoint{4 * (k % 16), 4 * (k / 16)};
  return table;
}

// The map's scroll rectangle (screen space) into which projected footprint
// points are clamped.
TRect ScreenBounds(const TRect& m) {
  // The 287 taken from the bottom is also used in BlockBorders, and the two have to agree. A map
  // bottom of 4095 gives 2895 - 287 = 2608.
  return TRect{m.left, (m.top * 181) >> 8, m.right - 32, ((m.bottom * 181) >> 8) - 287};
}

// Takes footprint units, not cell numbers. Positions outside the grid count as clear, which the
// callers need because the footprint bounds are padded and can start at -16.
bool FootprintBit(const CZNEntity* e, int32_t cx, int32_t cy) {
  const ZNGrid16x1* f = e->footprint;
  if (cx < 0 || cy < 0 || cx >= static_cast<int32_t>(f->width) ||
      cy >= static_cast<int32_t>(f->height))
    return false;
  return f->GetAt(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy)) != 0;
}

// The map point under footprint cell (cx, cy) of an entity whose anchor
// projects to `anchor`.
TPoint FootprintPoint(TPoint anchor, int32_t cx, int32_t cy, const TRect& screen) {
  // Footprint position (1016, 1032) lies on the anchor, and a larger cy lies further up the map.
  // For cx 1032 and cy 1000 the point is 16 to the right and (32 * 181) >> 8 = 22 down the screen.
  // Going through the screen lets the terrain height shift the map point.
  TPoint s{anchor.x + cx - 1016, anchor.y + (((1032 - cy) * 181) >> 8)};
  s.ClampToRect(screen);
  return ScreenToMap(s);
}

bool PassabilityInside(const TRect& r, TPoint p) {
  return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// Only ever blocks a cell, and ignores positions off the grid. Unblocking is left to ClearPass.
void SetPass(ZNGrid16x1* pass, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= static_cast<int32_t>(pass->width) ||
      y >= static_cast<int32_t>(pass->height))
    return;
  pass->SetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 1);
}

// Off the grid counts as blocked here, so nothing can be placed over the border.
bool PassBlocked(const ZNGrid16x1& pass, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= static_cast<int32_t>(pass.width) ||
      y >= static_cast<int32_t>(pass.height))
    return true;
  return pass.GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0;
}

// Stamps a footprint whose anchor projects to `anchor` into `pass`.
void Stamp(CZNEntity* e, TPoint anchor, const TRect& mapRect, const TRect& clip,
           ZNGrid16x1* pass) {
  UpdateFootprintBounds(e);
  const TRect screen = ScreenBounds(mapRect);
  const TRect& b = e->footprintBounds;
  // Works column by column so that neighbouring set cells of one column form a run whose gaps can
  // be filled.
  for (int32_t cx = b.left; cx <= b.right; cx += 16) {
    bool haveRun = false;
    TPoint previous{0, 0};
    for (int32_t cy = b.top; cy <= b.bottom; cy += 16) {
      if (!FootprintBit(e, cx, cy)) {
        haveRun = false;
        continue;
      }
      const TPoint q = FootprintPoint(anchor, cx, cy, screen);
      if (!PassabilityInside(clip, q)) continue;
      SetPass(pass, q.x, q.y);
      // Uneven ground can spread two neighbouring footprint cells more than 16 units apart on the
      // map. As cy grows the map y falls, so the fill goes from the new point down to the previous
      // one: 952 after 1000 sets 952, 968, 984 and 1000.
      if (haveRun)
        for (int32_t y = q.y; y <= previous.y; y += 16) SetPass(pass, q.x, y);
      haveRun = true;
      previous = q;
    }
  }
}

// Answers 0 without terrain data or outside the grid, so callers can use the result as a type
// without checking.
int32_t TerrainTypeAt(const CZNMap& map, int32_t x, int32_t y) {
  if (!map.terrain || !map.terrain->types.HasData()) return 0;
  const auto& t = map.terrain->types;
  if (x < 0 || y < 0 || x >= static_cast<int32_t>(t.width) || y >= static_cast<int32_t>(t.height))
    return 0;
  return static_cast<int32_t>(t.GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
}

// Blocked unless the terrain cells across the 64-unit border the pass cell
// lies on all have type c.
bool WaterEdgeBlocked(const CZNMap& map, int32_t x, int32_t y, int32_t c) {
  // Finds which of the four 16-unit steps of its terrain cell the pass cell takes: 0 is the first,
  // 48 the last. For x 32 the result is 0, a left border; x 80 gives 48, a right border; x 48
  // gives 16 and touches none.
  const int32_t sx = (x + 32) & 63, sy = (y + 32) & 63;
  const int32_t bx = sx == 0 ? -1 : (sx == 48 ? 1 : 0);
  const int32_t by = sy == 0 ? -1 : (sy == 48 ? 1 : 0);
  if (!bx && !by) return false;
  const int32_t tx = x + 32, ty = y + 32;
  auto differs = [&](int32_t dx, int32_t dy) {
    const int32_t nx = tx + 64 * dx, ny = ty + 64 * dy;
    // Beyond the map there is no terrain to differ, so the map's edge does not block water here.
    if (nx < map.rect.left || ny < map.rect.top || nx > map.rect.right || ny > map.rect.bottom)
      return false;
    return TerrainTypeAt(map, nx, ny) != c;
  };
  if (bx && differs(bx, 0)) return true;
  if (by && differs(0, by)) return true;
  // The diagonal cell matters only in a corner, where the pass cell touches both borders.
  if (bx && by && differs(bx, by)) return true;
  return false;
}

// Sets blocked cells but never frees one, so the area must have been cleared before. Coordinates
// are rounded down to 16 to meet the cells that ClearPass emptied.
void RebuildTerrain(CZNMap& map, const TRect& r) {
  static const int32_t kNeighbours[8][2] = {{-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                            {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
  const CZNTerrainType* types = TerrainTypeTable();
  for (int32_t y = r.top & ~15; y <= r.bottom; y += 16) {
    if (y + 32 > map.rect.bottom) break;
    for (int32_t x = r.left & ~15; x <= r.right; x += 16) {
      if (x + 32 > map.rect.right) break;
      // The terrain is sampled 32 units further than the pass cell, and the mask keeps the index
      // within 16 entries.
      const CZNTerrainType& layer = types[TerrainTypeAt(map, x + 32, y + 32) & 15];
      bool blocked = !layer.passable;
      // A type with passableWater is decided by its edges alone, whatever its passable flag says.
      if (layer.passableWater) {
        blocked = WaterEdgeBlocked(map, x, y, kWaterType);
      } else if (!blocked) {
        // Passable ground is still blocked when one of its eight neighbour cells is water, which
        // leaves a margin one cell wide along the shore.
        for (const auto& d : kNeighbours) {
          const int32_t nx = x + 16 * d[0], ny = y + 16 * d[1];
          if (nx < 0 || ny < 0 || nx >= map.rect.right - 33 || ny >= map.rect.bottom - 33)
            continue;
          if (TerrainTypeAt(map, nx + 32, ny + 32) == kWaterType) {
            blocked = true;
            break;
          }
        }
      }
      if (blocked) SetPass(&map.pass, x, y);
    }
  }
}

void BlockBorders(CZNMap& map) {
  ZNGrid16x1& pass = map.pass;
  const int32_t w = static_cast<int32_t>(pass.width), h = static_cast<int32_t>(pass.height);
  // Below this width the two columns at each side would overlap.
  if (w < 64 || h < 16) return;
  for (int32_t y = 0; y < h; y += 16)
    for (int32_t x : {0, 16, w - 16, w - 32}) SetPass(&pass, x, y);
  const int32_t topRow = (map.rect.top * 181) >> 8;
  const int32_t bottomRow = ((map.rect.bottom * 181) >> 8) - 287;
  for (int32_t x = 0; x < w; x += 16) {
    const int32_t Y = ScreenToMap(TPoint{x, topRow}).y;
    // For a Y on the 16-unit grid this rounds the end up to a multiple of 32: Y 0 and Y 16 both
    // give 64, blocking rows 0 to 48. The bottom rows below are rounded the other way, so that Y2
    // 2000 starts at 1952.
    const int32_t topEnd = Y + ((-16 - Y) & 16) + 48;
    for (int32_t y = 0; y < topEnd && y < h; y += 16) SetPass(&pass, x, y);
    const int32_t Y2 = ScreenToMap(TPoint{x, bottomRow}).y;
    for (int32_t y = std::max(Y2 - (Y2 & 16) - 32, 0); y < h; y += 16) SetPass(&pass, x, y);
  }
}

// Checks only the upper limits, so r must not begin below 0; the caller cuts it to the map first.
void ClearPass(ZNGrid16x1* pass, const TRect& r) {
  for (int32_t y = r.top & ~15; y <= r.bottom; y += 16)
    for (int32_t x = r.left & ~15; x <= r.right; x += 16)
      if (x < static_cast<int32_t>(pass->width) && y < static_cast<int32_t>(pass->height))
        pass->SetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
}

}  // namespace

// Filled by the initialiser below, so static initialisers in other source files must not rely on
// it: they may run earlier and read zeros.
TPoint SubcellOffsets[256];
namespace {
// Filled once at start-up; the table is constant afterwards.
const bool g_subcellsFilled = [] {
  const TPoint* made = MakeSubcellOffsets();
  std::copy(made, made + 256, SubcellOffsets);
  return true;
}();
}  // namespace

// Computes the bounds once. The value {1, 1, -1, -1} marks them as not yet known, and whoever
// changes the footprint has to put it back to have them computed again.
void UpdateFootprintBounds(CZNEntity* e) {
  if (!(e->footprintBounds.left == 1 && e->footprintBounds.top == 1 &&
        e->footprintBounds.right == -1 && e->footprintBounds.bottom == -1))
    return;
  if (!e->footprint || !e->footprint->HasData()) {
    // Left greater than right makes the loops over the bounds run zero times.
    e->footprintBounds = TRect{2047, 2047, 0, 0};
    return;
  }
  int32_t minX = 2047, minY = 2047, maxX = 0, maxY = 0;
  const ZNGrid16x1& f = *e->footprint;
  for (uint32_t cy = 0; cy < f.CellsY(); ++cy) {
    const uint32_t* row = f.data + cy * f.wordsPerRow;
    for (uint32_t w = 0; w < f.wordsPerRow; ++w) {
      // Skips 32 clear cells at once. Otherwise word 1, bit 3 stands for x = (32 + 3) * 16 = 560.
      if (!row[w]) continue;
      for (uint32_t bit = 0; bit < 32; ++bit)
        if ((row[w] >> bit) & 1) {
          const int32_t x = static_cast<int32_t>((w * 32 + bit) * 16), y = static_cast<int32_t>(cy * 16);
          minX = std::min(minX, x);
          maxX = std::max(maxX, x);
          minY = std::min(minY, y);
          maxY = std::max(maxY, y);
        }
    }
  }
  // One clear cell is added on each side, so the bounds may start at -16.
  e->footprintBounds = TRect{minX - 16, minY - 16, maxX + 16, maxY + 16};
}

// Marks only cells within clip, which lets a rebuild leave the cells outside its area as they are.
void StampEntityFootprint(CZNEntity* e, int32_t px, int32_t py, const TRect& clip) {
  CZNMap* map = GetCurrentMap();
  if (!e || !e->footprint || !map) return;
  Stamp(e, MapToScreen(TPoint{px, py}), map->rect, clip, &map->pass);
}

// The second byte of value shifts the anchor within the cell. A null pass means the current map's
// own grid; otherwise the stamp goes into the given one.
void StampDecorFootprint(uint32_t value, int32_t x, int32_t y, ZNGrid16x1* pass) {
  CZNMap* map = GetCurrentMap();
  CZNEntity* e = GetDecorEntity(value);
  if (!map || !e || !e->footprint) return;
  if (!pass) pass = &map->pass;
  const TPoint p{x + SubcellOffsets[(value >> 8) & 0xFF].x, y + SubcellOffsets[(value >> 8) & 0xFF].y};
  Stamp(e, MapToScreen(p), map->rect, map->rect, pass);
}

// A flat estimate that ignores terrain height. Since cy runs against map y, top comes from
// b.bottom: bounds {1000, 1000, 1032, 1048} at (500, 500) give {484, 484, 516, 532}.
TRect FootprintMapRect(CZNEntity* e, int32_t px, int32_t py) {
  UpdateFootprintBounds(e);
  const TRect& b = e->footprintBounds;
  return TRect{px + b.left - 1016, py + 1032 - b.bottom, px + b.right - 1016, py + 1032 - b.top};
}

// The order matters: clearing comes first because the later steps can only block. Terrain, objects
// and decorations then add their cells, and the borders come last because clearing may have opened
// them.
void RebuildPassability(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  CZNMap* map = GetCurrentMap();
  if (!map || !map->pass.HasData()) return;
  TRect r{left, top, right, bottom};
  r.IntersectWith(map->rect);
  if (!r.IsEmpty()) {
    ClearPass(&map->pass, r);
    RebuildTerrain(*map, r);
    // Footprints are up to 2048 units across with the anchor near the middle, so an object up to
    // about 1024 away can still reach into r.
    TRect wide{r.left - 1024, r.top - 1024, r.right + 1024, r.bottom + 1024};
    wide.IntersectWith(map->rect);
    ForEachSlotObjInRect(*map, wide, 0xFFFFFFFFu, [&](MapSlotObj* o) {
      if (CZNVisualOwner* owner = o->AsVisualOwner())
        StampEntityFootprint(owner->GetEntity(), o->x, o->y, r);
    });
    if (map->decor.HasData())
      for (int32_t y = wide.top & ~63; y <= wide.bottom; y += 64)
        for (int32_t x = wide.left & ~63; x <= wide.right; x += 64)
          if (const uint32_t v = map->decor.GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y)))
            StampDecorFootprint(v, x, y, &map->pass);
  }
  BlockBorders(*map);
}

// Rebuilds the area under e at this position. The entity itself is stamped again only if an object
// or decoration on the map has it, so after a removal its cells become free.
void RebuildPassabilityForEntity(CZNEntity* e, int32_t px, int32_t py) {
  if (!e) return;
  const TRect r = FootprintMapRect(e, px, py);
  RebuildPassability(r.left, r.top, r.right, r.bottom);
}

// Does more than answer the rectangle: it also stamps the object's footprint into the map. Without
// a footprint the answer is the empty {0, 0, -1, -1}.
TRect GetObjectMapRect(MapSlotObj* o) {
  CZNVisualOwner* owner = o ? o->AsVisualOwner() : nullptr;
  CZNEntity* e = owner ? owner->GetEntity() : nullptr;
  if (!e || !e->footprint) return TRect{0, 0, -1, -1};
  const TRect r = FootprintMapRect(e, o->x, o->y);
  StampEntityFootprint(e, o->x, o->y, r);
  return r;
}

void ClearDecorArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  CZNMap* map = GetCurrentMap();
  if (!map || !map->decor.HasData()) return;
  TRect r{left, top, right, bottom};
  r.IntersectWith(map->rect);
  if (r.IsEmpty()) return;
  // Whole 64-unit cells are emptied, even those the rectangle only touches: a left edge of 100
  // starts at 64.
  for (int32_t y = r.top & ~63; y <= r.bottom; y += 64)
    for (int32_t x = r.left & ~63; x <= r.right; x += 64)
      map->decor.SetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0);
  // Must follow the loop, because the rebuild stamps whatever the decoration grid holds at that
  // moment.
  RebuildPassability(r.left, r.top, r.right, r.bottom);
}

namespace {

// The placement test of one map point.
bool PointFree(const CZNMap& map, TPoint q, bool edge, const std::vector<TPoint>& objects) {
  // A point on the footprint's edge needs only its own cell free; inner points need the whole
  // block of nine and distance from other objects.
  if (edge) return !PassBlocked(map.pass, q.x, q.y);
  int32_t cx = q.x, cy = q.y;
  // Moves the block inwards near the map's edge, since cells off the grid would count as blocked.
  // With a left edge of 0, x 8 becomes 40.
  if (cx - 16 < map.rect.left) cx += 32;
  if (cx + 16 > map.rect.right) cx -= 32;
  if (cy - 16 < map.rect.top) cy += 32;
  if (cy + 16 > map.rect.bottom) cy -= 32;
  for (int32_t dy = -16; dy <= 16; dy += 16)
    for (int32_t dx = -16; dx <= 16; dx += 16)
      if (PassBlocked(map.pass, cx + dx, cy + dy)) return false;
  // Compares with the point itself and not the moved centre; an object within 8 units on both axes
  // is in the way.
  for (const TPoint& o : objects)
    if (std::abs(o.x - q.x) <= 8 && std::abs(o.y - q.y) <= 8) return false;
  return true;
}

}  // namespace

// Answers 1 when the entity fits and 0 at the first point that fails. With no entity, footprint or
// map there is nothing to collide with, and the answer is 1.
int32_t TestEntityPlacement(CZNEntity* e, int32_t px, int32_t py, bool editor) {
  CZNMap* map = GetCurrentMap();
  if (!e || !e->footprint || !map) return 1;
  UpdateFootprintBounds(e);
  // The editor tests against fewer kinds of object: one of the two bits is left out.
  const uint32_t mask = editor ? 0x400000u : 0xC00000u;
  std::vector<TPoint> objects;
  ForEachSlotObjInRect(*map, FootprintMapRect(e, px, py), mask,
                       [&](MapSlotObj* o) { objects.push_back(TPoint{o->x, o->y}); });
  const TRect screen = ScreenBounds(map->rect);
  const TPoint anchor = MapToScreen(TPoint{px, py});
  const TRect& b = e->footprintBounds;
  for (int32_t cx = b.left; cx <= b.right; cx += 16) {
    bool havePrevious = false;
    TPoint previous{0, 0};
    for (int32_t cy = b.top; cy <= b.bottom; cy += 16) {
      if (!FootprintBit(e, cx, cy)) {
        havePrevious = false;
        continue;
      }
      bool edge = cx - 16 < b.left || cx + 16 > b.right || cy - 16 < b.top || cy + 16 > b.bottom;
      for (int32_t ix = cx - 16; ix <= cx && !edge; ix += 16)
        for (int32_t iy = cy - 16; iy <= cy + 16 && !edge; iy += 16)
          if (!FootprintBit(e, ix, iy)) edge = true;
      const TPoint q = FootprintPoint(anchor, cx, cy, screen);
      if (!PassabilityInside(map->rect, q)) {
        havePrevious = false;
        continue;
      }
      if (!PointFree(*map, q, edge, objects)) return 0;
      // When terrain pulls two neighbouring cells more than 16 units apart, the point halfway is
      // tested too, so an obstacle in between is noticed: y 1000 and 960 add a test at 980.
      if (havePrevious && std::abs(q.y - previous.y) > 16) {
        const TPoint mid{(q.x + previous.x) / 2, (q.y + previous.y) / 2};
        if (!PointFree(*map, mid, edge, objects)) return 0;
      }
      havePrevious = true;
      previous = q;
    }
  }
  return 1;
}
