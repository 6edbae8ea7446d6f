/*
 * Carries out one stroke step of the terrain brush and the palette and status-line lookups around
 * it. A list of palette ids becomes a TerrainPaint, which PutTerrainPixel writes into the type
 * cells under the brush. It then repairs what depends on the ground in a fixed order: water
 * levelling, template settlements, passability, misplaced objects and finally the repaint. Two
 * rectangles grow along the way, one in map units for the repairs and one in screen units for the
 * redraw.
 */
#include "editor/tools/terrain_ops.h"

#include <algorithm>

#include "editor/tree_browser.h"
#include "foundation/random.h"
#include "foundation/translation_table.h"
#include "game/map/height_edit.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/map/terrain.h"
#include "game/view/object_visuals.h"
#include "game/view/passability.h"
#include "game/view/terrain_type.h"
#include "game/view/view.h"
#include "text/language.h"

namespace {

bool ValidLayer(int32_t layer) { return layer >= 0 && layer < kMaxPaintLayers; }

// Returns 0 for a missing table or a layer outside the table. In a TerrainPaint 0 also means
// single-layer mode, so a list whose first id is invalid ends with layer -1 and paints nothing.
int32_t TypeOfLayer(const CZNTerrainType* table, int32_t layer) {
  return table && ValidLayer(layer) ? table[layer].type : 0;
}

// The cells of the brush around the cell of (cx, cy) (its centre point),
// in visiting order; points with a negative coordinate are left out and
// points past the map end their loop.
template <class Visit>
void ForBrushCells(const CZNMap* map, int32_t cx, int32_t cy, int32_t r, Visit visit) {
  const int32_t width = map->Width(), height = map->Height();
  for (int32_t dx = -r; dx <= r; ++dx) {
    // Offsets rise through both loops, so a point past the far edge ends its loop while a negative
    // one is only skipped, as later points may be inside. Negative points must not reach Get or
    // Put, whose casts to unsigned would turn them into huge coordinates.
    const int32_t px = cx + 64 * dx;
    if (px >= width) break;
    if (px < 0) continue;
    for (int32_t dy = -r; dy <= r; ++dy) {
      const int32_t py = cy + 64 * dy;
      if (py >= height) break;
      if (py < 0 || RoundedDistance(dx, dy) > r) continue;
      visit(px, py);
    }
  }
}

uint32_t Get(const CZNMap* map, int32_t x, int32_t y) {
  return map->terrain->types.GetAt(uint32_t(x), uint32_t(y));
}

void Put(CZNMap* map, int32_t x, int32_t y, int32_t v) {
  map->terrain->types.SetAt(uint32_t(x), uint32_t(y), uint32_t(v));
}

void Include(TRect* r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  r->left = std::min(r->left, left);
  r->top = std::min(r->top, top);
  r->right = std::max(r->right, right);
  r->bottom = std::max(r->bottom, bottom);
}

// Horizontally the rectangle; vertically from the smaller screen y of its
// top corners to the larger of its bottom corners.
TRect Project(const TRect& r) {
  const TPoint tl = MapToScreen(TPoint{r.left, r.top}), tr = MapToScreen(TPoint{r.right, r.top});
  const TPoint bl = MapToScreen(TPoint{r.left, r.bottom}), br = MapToScreen(TPoint{r.right, r.bottom});
  TRect s;
  s.Set(r.left, std::min(tl.y, tr.y), r.right, std::max(bl.y, br.y));
  return s;
}

// The empty static table stands in when no game translation is loaded, so callers can format text
// without a null check.
CTranslationTable& Translation() {
  static CTranslationTable none;
  return g_gameTranslation ? *g_gameTranslation : none;
}

}  // namespace

int32_t RoundToTerrainCell(int32_t p) {
  const int32_t q = p + 32;
  // The remainder is taken twice because % keeps the sign of a negative number. For p = -100, q is
  // -68 and -68 % 64 is -4, which becomes 60, giving -128. Halfway points go up: 32 gives 64.
  return q - (((q % 64) + 64) % 64);
}

std::vector<int32_t> LayersOfType(const CZNTerrainType* table, int32_t type) {
  std::vector<int32_t> out;
  for (int32_t i = 0; table && i < kMaxPaintLayers; ++i)
    if (table[i].type == type) out.push_back(i);
  return out;
}

TerrainPaint TerrainPaintFromList(const int32_t* ids, int32_t count, const CZNTerrainType* table) {
  TerrainPaint paint;
  // Marking the ids in a table-sized array drops repeats and invalid ids and yields table order,
  // whatever the order of the list.
  bool seen[kMaxPaintLayers] = {};
  for (int32_t i = 0; ids && i < count; ++i)
    if (ValidLayer(ids[i])) seen[ids[i]] = true;
  for (int32_t i = 0; i < kMaxPaintLayers; ++i)
    if (seen[i]) paint.layers.push_back(i);
  if (count <= 0 || !ids || paint.layers.empty()) return paint;
  if (count == 1) {
    paint.layer = ids[0];
    return paint;
  }
  const int32_t type = TypeOfLayer(table, ids[0]);
  // A water group is turned into the single deep-water layer with groupType 0. PutTerrainPixel
  // then applies its shore pass and its levelling, which group mode would miss.
  if (type == kWaterType) {
    paint.layer = kWaterLayer;
    return paint;
  }
  paint.groupType = type;
  return paint;
}

TerrainPaintResult PutTerrainPixel(CZNMap* map, const TerrainPaint& paint, int32_t brushSize, int32_t x,
                                   int32_t y, bool shift, CRandomBase* random, SettlementTemplateLibrary* library) {
  TerrainPaintResult result;
  const int32_t r = TerrainBrushRadius(std::clamp(brushSize, 0, 4));
  const int32_t cx = x + 32, cy = y + 32;
  TRect changed;
  // The brush plus a margin: with radius 0 at x = 1920 it runs from 1825 to 2080, about 128 units
  // either side of the cell's centre at 1952.
  changed.Set(x - 64 * r - 95, y - 64 * r - 95, x + 64 * r + 160, y + 64 * r + 160);
  if (paint.layer == kShoreLayer || paint.layer == kWaterLayer) {
    // Water is painted in two passes. IsAmidWater looks at the surrounding cells, so the whole
    // brush has to be shore before any cell is tested for deepening. Cells that are already deep
    // stay deep unless shore itself is the paint.
    ForBrushCells(map, cx, cy, r, [&](int32_t px, int32_t py) {
      if (paint.layer == kShoreLayer || Get(map, px, py) != kWaterLayer) Put(map, px, py, kShoreLayer);
    });
    if (paint.layer == kWaterLayer) {
      ForBrushCells(map, cx, cy, r, [&](int32_t px, int32_t py) {
        if (Get(map, px, py) != kWaterLayer && (shift || IsAmidWater(map, px, py))) Put(map, px, py, kWaterLayer);
      });
    }
  } else if (paint.groupType == 0 ? ValidLayer(paint.layer) : !paint.layers.empty()) {
    // Reached only with something to paint. A paint with layer -1 and no group changes no cell,
    // yet the repairs below still run.
    const int32_t width = map->Width(), height = map->Height();
    ForBrushCells(map, cx, cy, r, [&](int32_t px, int32_t py) {
      int32_t layer = paint.layer;
      if (paint.groupType != 0) {
        const int32_t last = static_cast<int32_t>(paint.layers.size()) - 1;
        // Each cell draws its own layer. Without a generator the group's first layer is used
        // throughout.
        const int32_t k = random ? std::clamp(random->Range(0, last), 0, last) : 0;
        layer = paint.layers[size_t(k)];
      }
      // Written before the scan, because this new land is what makes nearby deep water stop being
      // amid water.
      Put(map, px, py, layer);
      // Deep water near the painted cell that is not amid water becomes shore.
      for (int32_t dx = -4; dx <= 4; ++dx) {
        const int32_t qx = px + 64 * dx;
        if (qx >= width) break;
        if (qx < 0) continue;
        for (int32_t dy = -4; dy <= 4; ++dy) {
          const int32_t qy = py + 64 * dy;
          if (qy >= height) break;
          if (qy < 0 || Get(map, qx, qy) != kWaterLayer || IsAmidWater(map, qx, qy)) continue;
          Put(map, qx, qy, kShoreLayer);
          // Converted cells can lie four cells, or 256 units, from the painted one and so outside
          // the first rectangle, which grows to cover them.
          Include(&changed, qx - 128, qy - 128, qx + 128, qy + 128);
        }
      }
    });
  }
  changed.IntersectWith(map->rect);
  // Projected before any levelling, so the area covers where the ground was drawn at its old
  // heights. The levelled part is added below with its new heights.
  TRect screen = Project(changed);
  screen.top -= 255;
  if (paint.groupType == 0 && ValidLayer(paint.layer) && TypeOfLayer(TerrainTypeTable(), paint.layer) == kWaterType) {
    TRect level;
    // A square and not the brush's disc, reaching 64 * r + 63 units from the centre on each side.
    // For radius 0 at x = 1920 that is 1889 to 2015.
    level.Set(cx - (64 * r + 63), cy - (64 * r + 63), cx - (64 * r + 63) + 128 * r + 126,
              cy - (64 * r + 63) + 128 * r + 126);
    level.IntersectWith(map->rect);
    if (!level.IsEmpty()) {
      TRect flattened;
      FlattenTerrain(map, level.left, level.top, level.right, level.bottom, 0, &flattened);
      ClearDecorsInRect(level.left, level.top, level.right, level.bottom);
      if (g_view) RefreshViewDecors();
      flattened.IntersectWith(map->rect);
      if (!flattened.IsEmpty()) {
        const TRect s = Project(flattened);
        Include(&screen, s.left, s.top, s.right, s.bottom);
      }
    }
  }
  // Holding Shift leaves template settlements as painted. The call receives the rectangle by
  // pointer and may change it, hence the second clipping to the map before passability is rebuilt.
  if (!shift) RestampSettlementsNear(map, &changed, library);
  changed.IntersectWith(map->rect);
  RebuildPassability(changed.left, changed.top, changed.right, changed.bottom);
  // Runs after the passability rebuild, so objects are judged against finished ground, and takes
  // the screen rectangle so that it can include what it removes.
  RemoveMisplacedObjects(map, changed, &screen);
  result.changed = changed;
  result.screen = screen;
  if (g_view) {
    // A copy is clipped to the view, so the caller still gets the full screen rectangle in the
    // result.
    TRect s = screen;
    s.IntersectWith(g_view->GetScrollBounds());
    if (!s.IsEmpty()) {
      map->terrain->RenderRect(s.left, s.top, s.right, s.bottom);
      g_view->InvalidateRect(s);
    }
  }
  return result;
}

const char* TerrainTypeName(int32_t type) {
  static const char* const kNames[] = {"Grass", "Ground", "Sand", "Water", "Rocks", "Roads"};
  return type >= 1 && type <= 6 ? kNames[type - 1] : nullptr;
}

std::string TerrainStatusText(const TerrainPaint& paint, const CZNTerrainType* table) {
  char buffer[512];
  if (paint.groupType == 0) {
    // A layer outside the table gives an empty name, so an empty paint reads "Terrain [  ]".
    const std::string name = table && ValidLayer(paint.layer) ? table[paint.layer].displayName : std::string();
    return Translation().Format(buffer, sizeof buffer, "Terrain [ %s1 ]", name.c_str());
  }
  const char* name = TerrainTypeName(paint.groupType);
  const std::string number = std::to_string(paint.groupType);
  return Translation().Format(buffer, sizeof buffer, "Terrain type [ %s1 ]", name ? name : number.c_str());
}

PaletteMatch FindTerrainInPalette(CBrowseable* terrains, int32_t layer, const PaletteLayers& layersOf) {
  PaletteMatch match;
  if (!terrains) return match;
  for (CBrowseable* g = terrains->GetFirstChild(); g; g = g->GetNextSibling()) {
    const std::vector<int32_t>* ids = layersOf(g);
    if (!ids || std::find(ids->begin(), ids->end(), layer) == ids->end()) continue;
    match.group = g;
    for (CBrowseable* e = g->GetFirstChild(); e; e = e->GetNextSibling()) {
      const std::vector<int32_t>* own = layersOf(e);
      if (own && !own->empty() && own->front() == layer) {
        match.entry = e;
        break;
      }
    }
    // The search ends at the first group that lists the layer, even if none of its entries starts
    // with it. A later group with a matching entry is not considered.
    break;
  }
  return match;
}

CBrowseable* FindTerrainGroupInPalette(CBrowseable* terrains, int32_t type, const PaletteLayers& layersOf,
                                       const CZNTerrainType* table) {
  if (!terrains) return nullptr;
  for (CBrowseable* g = terrains->GetFirstChild(); g; g = g->GetNextSibling()) {
    const std::vector<int32_t>* ids = layersOf(g);
    // Only a group's first id decides its type, the same rule TerrainPaintFromList uses for a list
    // of several ids.
    if (ids && !ids->empty() && TypeOfLayer(table, ids->front()) == type) return g;
  }
  return nullptr;
}
