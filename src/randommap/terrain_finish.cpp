/*
 * Turns float noise layers into the map's height and terrain type grids and raises mountain ridges
 * on them. A height cell is 32 map units wide and a type cell 64, so the painting loops walk
 * height cells and halve the indices. Order matters: roads go into the layer before WriteHeights
 * copies it, and painting fills only type cells still marked unassigned, so earlier passes win
 * over later ones. MakeFlatMap and ApplyMountains refresh the light themselves; after WriteHeights
 * or a bare RaiseCone that is left to the caller.
 */
#include "randommap/terrain_finish.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/random.h"
#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/view/slot_scan.h"
#include "persist/object_handles.h"
#include "randommap/noise_layer.h"
#include "foundation/int_math.h"
#include "randommap/template_reader.h"

namespace {

ZNGrid32x8& Heights(CZNMap* map) { return map->terrain->heights; }
ZNGrid64x4& Types(CZNMap* map) { return map->terrain->types; }
// Taken from the width alone but used for rows as well as columns, so its users expect a square
// map.
int32_t HeightCells(const CZNMap* map) { return map->Width() / 32; }

}  // namespace

void RecomputeLight(CZNMap* map) {
  ComputeLight(map->terrain->heights, &map->terrain->light, map->rect.left, map->rect.top, map->rect.right,
               map->rect.bottom);
}

void MakeFlatMap(CZNMap* map) {
  ZNGrid64x4& types = Types(map);
  for (uint32_t y = 0; y < types.CellsY(); ++y)
    for (uint32_t x = 0; x < types.CellsX(); ++x) types.Set(x, y, 3);
  ZNGrid32x8& heights = Heights(map);
  for (uint32_t y = 0; y < heights.CellsY(); ++y)
    for (uint32_t x = 0; x < heights.CellsX(); ++x) heights.Set(x, y, 128);
  RecomputeLight(map);
}

// Walks the longer axis one map unit at a time, the end point excluded, and raises a square of 2e
// + 1 cells a side around each point. Cells already at or above level keep their value, so passing
// a cell again changes nothing. One negative coordinate drops the whole road.
void RaiseRoad(NoiseLayer* layer, const CZNMap* map, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float level,
               int32_t e) {
  if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return;
  const int32_t dx = x2 - x1, dy = y2 - y1;
  const int32_t rows = std::min(map->Height() / 32, layer->size), cols = std::min(map->Width() / 32, layer->size);
  auto raise = [&](int32_t cr, int32_t cc) {
    for (int32_t r = cr - e; r <= cr + e; ++r) {
      if (r < 0 || r >= rows) continue;
      for (int32_t c = cc - e; c <= cc + e; ++c) {
        if (c < 0 || c >= cols) continue;
        if (layer->At(c, r) < level) layer->At(c, r) = level;
      }
    }
  };
  if (x1 == x2 || std::abs(dx) < std::abs(dy)) {
    if (y1 == y2) return;
    const float slope = static_cast<float>(dx) / static_cast<float>(dy);
    const int32_t step = dy > 0 ? 1 : -1;
    for (int32_t y = y1; y != y2; y += step) {
      const int32_t x = FloatToInt(static_cast<float>(x1) + slope * static_cast<float>(y - y1));
      raise(y / 32, x / 32);
    }
  } else {
    const float slope = static_cast<float>(dy) / static_cast<float>(dx);
    const int32_t step = dx > 0 ? 1 : -1;
    for (int32_t x = x1; x != x2; x += step) {
      const int32_t m = FloatToInt(static_cast<float>(y1) + slope * static_cast<float>(x - x1)) / 32;
      raise(m, x / 32);
    }
  }
}

// Rows go from top to bottom because each cap reads the row just written: under a stored 100, a
// layer value of 1.0 is cut from 255 to 121. Row 0 has no such cap, and drops are not limited.
void WriteHeights(const NoiseLayer* layer, CZNMap* map) {
  ZNGrid32x8& heights = Heights(map);
  const int32_t n = std::min(HeightCells(map), layer->size);
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const int32_t v = FloatToInt(layer->At(c, r) * 255.0f);
      int32_t cap = 255;
      if (r > 0) cap = std::min(static_cast<int32_t>(heights.Get(static_cast<uint32_t>(c), static_cast<uint32_t>(r - 1))) + 21, 255);
      heights.Set(static_cast<uint32_t>(c), static_cast<uint32_t>(r), static_cast<uint32_t>(std::clamp(v, 0, cap)));
    }
  }
}

// The level falls by 20 for each 32 units of Manhattan distance: with h at 255, a point 64 across
// and 32 down gets 255 - 3 * 20 = 195. At 13 cells it is below zero even from 255.
void RaiseCone(CZNMap* map, int32_t x, int32_t y, int32_t h) {
  ZNGrid32x8& heights = Heights(map);
  const TRect& b = map->rect;
  const int32_t xEnd = std::min(b.right, x + 384), yEnd = std::min(b.bottom, y + 384);
  for (int32_t Y = std::max(b.top, y - 384); Y < yEnd; Y += 32) {
    for (int32_t X = std::max(b.left, x - 384); X < xEnd; X += 32) {
      const int32_t level = h - ((std::abs(X - x) + std::abs(Y - y)) / 32) * 20;
      const uint32_t cx = static_cast<uint32_t>(X) / 32, cy = static_cast<uint32_t>(Y) / 32;
      // Compared as signed numbers: a negative level far from the centre must lose against a
      // height of 0, while as unsigned it would win and be written.
      if (static_cast<int32_t>(heights.Get(cx, cy)) < level) heights.Set(cx, cy, static_cast<uint32_t>(std::min(level, 255)));
    }
  }
}

// Places a cone every 150 units with up to 80 of jitter on each axis, and eight lower ones around
// it. The end point gets no cone of its own, and a segment under 150 units draws none. From x 1000
// to 3000, L is 2000 and 13 main cones stand at 1000, 1150 and so on to 2800, before jitter.
void DrawMountainRidge(CZNMap* map, CRandomBase* rng, int32_t x1, int32_t y1, int32_t h1, int32_t x2,
                       int32_t y2, int32_t h2) {
  const int64_t dx = x2 - x1, dy = y2 - y1;
  const int64_t L = static_cast<int64_t>(IntDistance(dx, dy));
  if (L == 0) return;
  const int64_t sx = dx * 150 / L, sy = dy * 150 / L, sh = (h2 - h1) * 150 / L;
  const int64_t steps = L / 150;
  int64_t x = x1, y = y1, h = h1;
  for (int64_t s = 0; s < steps; ++s) {
    // y is drawn before x here and in the inner loop. A step takes 18 draws, and changing their
    // order or number changes the map a seed produces.
    const int32_t jy = rng->Range(-80, 80);
    const int32_t jx = rng->Range(-80, 80);
    RaiseCone(map, static_cast<int32_t>(x + jx), static_cast<int32_t>(y + jy), static_cast<int32_t>(h));
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t oy = rng->Range(-350, 350);
      const int32_t ox = rng->Range(-350, 350);
      const int64_t d = static_cast<int64_t>(IntDistance(ox, oy));
      // Side cones lose height with distance: from 255, one 350 away stands 255 - 127 = 128 high,
      // and one at the far corner, 494 away, 76.
      RaiseCone(map, static_cast<int32_t>(x + ox), static_cast<int32_t>(y + oy), static_cast<int32_t>(h - h * d / 700));
    }
    x += sx, y += sy, h += sh;
  }
}

uint64_t SegmentDistance(const RmSegment& segment, int32_t x, int32_t y) {
  using Wide = __int128;
  const int64_t dx = int64_t{segment.x2} - segment.x1, dy = int64_t{segment.y2} - segment.y1;
  const int64_t vx = int64_t{x} - segment.x1, vy = int64_t{y} - segment.y1;
  // Where the point projects onto the segment's line, as a multiple of the
  // squared length: before the start, past the end, or in between.
  const Wide along = Wide{vx} * dx + Wide{vy} * dy;
  const Wide length2 = Wide{dx} * dx + Wide{dy} * dy;
  // A segment of no length also ends here, as along is 0, so the division by length2 below never
  // meets 0.
  if (along <= 0) return IntDistance(vx, vy);
  if (along >= length2) return IntDistance(int64_t{x} - segment.x2, int64_t{y} - segment.y2);
  // Between the ends: the distance to the line is |cross| / length, and
  // floor(sqrt(floor(q))) equals floor(sqrt(q)).
  const Wide cross = Wide{vx} * dy - Wide{vy} * dx;
  const unsigned __int128 squared = static_cast<unsigned __int128>(cross * cross) / static_cast<unsigned __int128>(length2);
  return IntSqrt64(static_cast<uint64_t>(std::min<unsigned __int128>(squared, UINT64_MAX)));
}

// A player's own settlement may come in twice, from its slot and from the map. That does no harm:
// one point too close is enough to drop a segment, so the larger distance decides.
std::vector<RidgeClearPoint> RidgeKeepClearPoints(const CZNMap* map, const RaceSlot* slots) {
  std::vector<RidgeClearPoint> points;
  for (int32_t s = 0; s < 8; ++s) {
    if (slots[s].player == -1) continue;
    points.push_back(RidgeClearPoint{slots[s].townX, slots[s].townY, kRidgeKeepClear});
    points.push_back(RidgeClearPoint{slots[s].villageX, slots[s].villageY, kRidgeKeepClear});
  }
  if (!map) return points;
  for (const CZNSettlement* settlement : map->settlements) {
    if (!settlement) continue;
    if (const TPoint at = settlement->GetPos(); at.x >= 0) {
      points.push_back(RidgeClearPoint{at.x, at.y, kRidgeKeepClearOther});
      continue;
    }
    for (uint16_t h : settlement->buildinglist.handles)
      if (const CZNBuilding* b = KindOf<CZNBuilding>(GetObjectByHandle(h))) points.push_back(RidgeClearPoint{b->x, b->y, kRidgeKeepClearOther});
  }
  ForEachSlotObjInRect(*map, map->rect, kMapObjBuilding, [&](MapSlotObj* o) {
    const auto* b = dynamic_cast<const CZNBuilding*>(o);
    if (b && !GetSettlementByHandle(b->GetSettlementHandle())) points.push_back(RidgeClearPoint{b->x, b->y, kRidgeKeepClearOther});
  });
  return points;
}

namespace {

bool NearKeepClearPoint(const RmSegment& segment, const std::vector<RidgeClearPoint>& keepClear) {
  for (const RidgeClearPoint& p : keepClear)
    if (p.x >= 0 && p.y >= 0 && SegmentDistance(segment, p.x, p.y) < static_cast<uint64_t>(p.distance)) return true;
  return false;
}

}  // namespace

int32_t ApplyMountains(CZNMap* map, CRandomBase* rng, const std::vector<RmSegment>& ridges,
                       const std::vector<RidgeClearPoint>& keepClear) {
  ZNGrid32x8 snapshot;
  if (snapshot.CopyFrom(Heights(map))) return 0;
  int32_t drawn = 0;
  for (const RmSegment& r : ridges) {
    // A dropped ridge uses up no random numbers, so dropping one changes the jitter of those after
    // it.
    if (NearKeepClearPoint(r, keepClear)) continue;
    DrawMountainRidge(map, rng, r.x1, r.y1, 255, r.x2, r.y2, 255);
    ++drawn;
  }
  ZNGrid64x4& types = Types(map);
  const ZNGrid32x8& heights = Heights(map);
  for (uint32_t cy = 0; cy < types.CellsY(); ++cy) {
    for (uint32_t cx = 0; cx < types.CellsX(); ++cx) {
      // One type cell covers two by two height cells, of which the upper left and the lower right
      // are compared.
      const uint32_t hx = cx * 2, hy = cy * 2;
      bool changed = heights.Get(hx, hy) != snapshot.Get(hx, hy);
      if (hx + 1 < heights.CellsX() && hy + 1 < heights.CellsY())
        changed = changed || heights.Get(hx + 1, hy + 1) != snapshot.Get(hx + 1, hy + 1);
      if (changed) types.Set(cx, cy, kTerrainMountain);
    }
  }
  RecomputeLight(map);
  return drawn;
}

// Cuts low to high into count equal bands, band k becoming type base + k: for 0 to 1 in 4 bands,
// 0.6 scales to 2.4 and gives base + 2. The first fitting height cell in a type cell decides its
// type.
void PaintTerrainByHeight(CZNMap* map, const NoiseLayer* layer, uint32_t base, int32_t count, float low, float high,
                          bool flat) {
  if (!(high > low) || count < 1) return;
  ZNGrid64x4& types = Types(map);
  const ZNGrid32x8& heights = Heights(map);
  const int32_t n = std::min(HeightCells(map), layer->size);
  const float scale = static_cast<float>(count) / (high - low);
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const uint32_t tx = static_cast<uint32_t>(c) / 2, ty = static_cast<uint32_t>(r) / 2;
      if (types.Get(tx, ty) != kTerrainUnassigned) continue;
      const float v = layer->At(c, r);
      if (!(v >= low && v <= high)) continue;
      // Level means that the four direct neighbours in the height grid are equal, so the heights
      // have to be final before this runs. Neighbours off the grid are not asked.
      if (flat) {
        const uint32_t h = heights.Get(static_cast<uint32_t>(c), static_cast<uint32_t>(r));
        bool level = true;
        if (c > 0) level = level && heights.Get(static_cast<uint32_t>(c - 1), static_cast<uint32_t>(r)) == h;
        if (c + 1 < n) level = level && heights.Get(static_cast<uint32_t>(c + 1), static_cast<uint32_t>(r)) == h;
        if (r > 0) level = level && heights.Get(static_cast<uint32_t>(c), static_cast<uint32_t>(r - 1)) == h;
        if (r + 1 < n) level = level && heights.Get(static_cast<uint32_t>(c), static_cast<uint32_t>(r + 1)) == h;
        if (!level) continue;
      }
      const int32_t k = std::clamp(FloatToInt((v - low) * scale), 0, count - 1);
      types.Set(tx, ty, base + static_cast<uint32_t>(k));
    }
  }
}

void PaintTerrainByNoise(CZNMap* map, const NoiseLayer* layer, float low, float high, CRandomBase* rng) {
  if (!(high > low)) return;
  ZNGrid64x4& types = Types(map);
  const int32_t n = std::min(HeightCells(map), layer->size);
  const float scale = 10.0f / (high - low);
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      const uint32_t tx = static_cast<uint32_t>(c) / 2, ty = static_cast<uint32_t>(r) / 2;
      if (types.Get(tx, ty) != kTerrainUnassigned) continue;
      const float v = layer->At(c, r);
      if (!(v >= low && v <= high)) continue;
      const int32_t e = std::clamp(FloatToInt(scale * (v - low)), 0, 9);
      // Drawn only once the cell is sure to be painted, so there is one draw for each type cell
      // set.
      const int32_t d = rng->Range(0, 99);
      uint32_t type = 0;
      // d is 0 to 99: the upper range picks 0, 1 or 2 with 60, 20 and 20 percent, the lower one 5,
      // 3 or 4 with 70, 20 and 10.
      if (e > 5) type = d <= 59 ? 0 : (d <= 79 ? 1 : 2);
      else type = d <= 69 ? 5 : (d <= 89 ? 3 : 4);
      types.Set(tx, ty, type);
    }
  }
}

// Turns ofType cells within radius of another type into newType. The window is a square cut off at
// the map's edge, so the edge itself makes no border. Radius 0 sees only the cell itself and
// changes nothing.
void SpreadTerrainBorder(CZNMap* map, uint32_t newType, uint32_t ofType, int32_t radius) {
  if (newType > 15 || ofType > 15 || radius > 16 || radius < 0) return;
  ZNGrid64x4& types = Types(map);
  const int32_t S = std::min(map->Width() / 64, static_cast<int32_t>(types.CellsY()));
  std::vector<uint8_t> marked(static_cast<size_t>(S) * static_cast<size_t>(S), 0);
  for (int32_t y = 0; y < S; ++y) {
    for (int32_t x = 0; x < S; ++x) {
      if (types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != ofType) continue;
      bool other = false;
      for (int32_t yy = std::max(0, y - radius); yy <= std::min(S - 1, y + radius) && !other; ++yy)
        for (int32_t xx = std::max(0, x - radius); xx <= std::min(S - 1, x + radius); ++xx)
          if (types.Get(static_cast<uint32_t>(xx), static_cast<uint32_t>(yy)) != ofType) {
            other = true;
            break;
          }
      if (other) marked[static_cast<size_t>(y) * S + x] = 1;
    }
  }
  // Written only after the search: a cell changed earlier would count as another type for its
  // neighbours, and the border would eat on through the whole area.
  for (int32_t y = 0; y < S; ++y)
    for (int32_t x = 0; x < S; ++x)
      if (marked[static_cast<size_t>(y) * S + x]) types.Set(static_cast<uint32_t>(x), static_cast<uint32_t>(y), newType);
}
