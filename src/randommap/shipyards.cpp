#include "randommap/shipyards.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/log.h"
#include "foundation/object.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "randommap/influence.h"
#include "randommap/noise_layer.h"
#include "foundation/int_math.h"
#include "randommap/random_map_phases.h"
#include "randommap/rm_util.h"
#include "randommap/rnd_map.h"
#include "randommap/template_reader.h"
#include "randommap/terrain_finish.h"
#include "randommap/terrain_summary.h"

namespace {

constexpr int32_t kShipyardsCell = 64;
constexpr int32_t kEdgeMargin = 768;
constexpr uint32_t kWaterPointType = 5, kLandPointType = 6;
constexpr uint16_t kWaterUnlabelled = 0, kLandUnlabelled = 1;

bool IsWaterLabel(uint16_t v) { return v >= kWaterRegionFirst && v < kLandRegionFirst; }
bool IsLandLabel(uint16_t v) { return v >= kLandRegionFirst && v < kShoreFirst; }

// A water label a ship may be launched on: the open sea, or any water on a
// map of lakes alone.
bool IsLaunchWater(const TemplateReader* state, uint16_t v) {
  if (!IsWaterLabel(v)) return false;
  const size_t at = static_cast<size_t>(v - kWaterRegionFirst);
  return state->SeaRegions.empty() || (at < state->SeaRegions.size() && state->SeaRegions[at]);
}

// Marks the water regions on the grid's outer cells; clears the marks when
// there are none.
void MarkSeaRegions(TemplateReader* state) {
  const std::vector<uint16_t>& grid = state->RegionGrid;
  const int32_t W = state->RegionW;
  std::vector<bool>& sea = state->SeaRegions;
  sea.assign(static_cast<size_t>(kLandRegionFirst - kWaterRegionFirst), false);
  bool any = false;
  for (int32_t i = 0; i < W; ++i)
    for (const int32_t at : {i, (W - 1) * W + i, i * W, i * W + W - 1}) {
      const uint16_t v = grid[static_cast<size_t>(at)];
      if (!IsWaterLabel(v)) continue;
      sea[static_cast<size_t>(v - kWaterRegionFirst)] = true;
      any = true;
    }
  if (!any) sea.clear();
}

using ShoreKey = std::pair<uint16_t, uint16_t>;  // land label, water label

// Gives every cell of value `from` 4-connected to the start the label `to`,
// breadth first (neighbours above, left, right, below); the cell count.
int32_t Flood(std::vector<uint16_t>& grid, int32_t W, int32_t start, uint16_t from, uint16_t to,
              std::vector<int32_t>& queue) {
  queue.clear();
  grid[static_cast<size_t>(start)] = to;
  queue.push_back(start);
  for (size_t head = 0; head < queue.size(); ++head) {
    const int32_t at = queue[head], x = at % W, y = at / W;
    const int32_t next[4] = {y > 0 ? at - W : -1, x > 0 ? at - 1 : -1, x + 1 < W ? at + 1 : -1, y + 1 < W ? at + W : -1};
    for (int32_t n : next) {
      if (n < 0 || grid[static_cast<size_t>(n)] != from) continue;
      grid[static_cast<size_t>(n)] = to;
      queue.push_back(n);
    }
  }
  return static_cast<int32_t>(queue.size());
}

// The shore a cell joins with its neighbour, when exactly one of the two is
// a land region and the other a water region.
bool ShoreOf(uint16_t a, uint16_t b, ShoreKey* key) {
  if (a == b) return false;
  if (IsLandLabel(a) && IsWaterLabel(b)) return *key = {a, b}, true;
  if (IsWaterLabel(a) && IsLandLabel(b)) return *key = {b, a}, true;
  return false;
}

// The shore with the most points left (the first in key order on a tie).
ShoreMap::iterator LongestShore(ShoreMap& shores) {
  auto best = shores.end();
  for (auto it = shores.begin(); it != shores.end(); ++it)
    if (!it->second.empty() && (best == shores.end() || it->second.size() > best->second.size())) best = it;
  return best;
}

void KeepApart(TemplateReader* state, ShoreMap& shores, ShoreMap::iterator used, const RmPoint& at) {
  const TemplateReader::TerrainConstants& k = state->TerrainKeys;
  const int32_t a = state->RandomBelow(k.shipyardMinDistSame * 2 / 4 + 1);
  for (auto it = shores.begin(); it != shores.end(); ++it) {
    const int32_t limit = it == used ? a + k.shipyardMinDistSame * 3 / 4 : k.shipyardMinDistDiff;
    std::vector<RmPoint>& points = it->second;
    size_t kept = 0;
    for (const RmPoint& p : points)
      if (PointDistance(p, at.x, at.y) >= limit) points[kept++] = p;
    points.resize(kept);
  }
}

// Where a ship built at a hall is launched (ship_natives.cpp): its water
// exit, or, where the harbour's ground left the exits on land or in the
// shallows, the nearest free deep water within 64 tiles of 16 units from
// which its launch glides 100 units south. Here on 64-unit cells: the
// nearest cell within kLaunchReach cells of the hall's on either axis that
// is deep water with the two cells below it (a tile inside it is free, and
// so is the tile its glide ends on), clear of the map's blocked rim
// (BlockBorders: the side tiles, 64 units at the top and about 440 at the
// bottom, below the view's last rows).
constexpr int32_t kLaunchReach = 15;
constexpr int32_t kRimSide = 1, kRimTop = 2, kRimBottom = 7;

// Deep cells 4-connected through deep water to the map's outer cells.
std::vector<bool> OpenSeaCells(const ZNGrid64x4& types) {
  const int32_t w = static_cast<int32_t>(types.CellsX()), h = static_cast<int32_t>(types.CellsY());
  std::vector<bool> sea(static_cast<size_t>(w) * h, false);
  std::vector<int32_t> open;
  auto visit = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h || sea[static_cast<size_t>(y) * w + x]) return;
    if (types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != kTerrainDeepWater) return;
    sea[static_cast<size_t>(y) * w + x] = true;
    open.push_back(y * w + x);
  };
  for (int32_t i = 0; i < w; ++i) visit(i, 0), visit(i, h - 1);
  for (int32_t i = 0; i < h; ++i) visit(0, i), visit(w - 1, i);
  while (!open.empty()) {
    const int32_t at = open.back(), x = at % w, y = at / w;
    open.pop_back();
    visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
  }
  return sea;
}

// Whether the deep water joined to the cell, the map's blocked rim left
// out, holds at least kMinLaunchSea cells: ships sail only on joined free
// tiles, and shallows and the rim cut the sea into parts. A harbour's
// shallows beside another's, or beside the rim, can close a part too small
// to reach any other shore.
constexpr int32_t kMinLaunchSea = 48;
bool OpenWaterAround(const ZNGrid64x4& types, int32_t column, int32_t row) {
  const int32_t w = static_cast<int32_t>(types.CellsX()), h = static_cast<int32_t>(types.CellsY());
  std::vector<bool> seen(static_cast<size_t>(w) * h, false);
  std::vector<int32_t> open;
  int32_t count = 0;
  auto visit = [&](int32_t x, int32_t y) {
    if (x < kRimSide || y < kRimTop || x > w - 1 - kRimSide || y > h - 1 - kRimBottom) return;
    if (seen[static_cast<size_t>(y) * w + x]) return;
    if (types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != kTerrainDeepWater) return;
    seen[static_cast<size_t>(y) * w + x] = true;
    open.push_back(y * w + x);
    ++count;
  };
  visit(column, row);
  while (!open.empty() && count < kMinLaunchSea) {
    const int32_t at = open.back(), x = at % w, y = at / w;
    open.pop_back();
    visit(x + 1, y), visit(x - 1, y), visit(x, y + 1), visit(x, y - 1);
  }
  return count >= kMinLaunchSea;
}

// The open sea's cells of the painted grid, flooded on first use and kept
// for every check on that grid.
struct SeaCells {
  const ZNGrid64x4& types;
  std::vector<bool> cells;
  bool At(size_t at) {
    if (cells.empty()) cells = OpenSeaCells(types);
    return cells[at];
  }
};

// True when the hall at the cell (column, row) launches on open water of
// the sea (on a map of lakes alone, of any water).
bool LaunchesOnTheSea(const TemplateReader* state, SeaCells* sea, int32_t column, int32_t row) {
  const ZNGrid64x4& types = sea->types;
  const int32_t w = static_cast<int32_t>(types.CellsX()), h = static_cast<int32_t>(types.CellsY());
  auto deep = [&](int32_t x, int32_t y) {
    return types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == kTerrainDeepWater;
  };
  int64_t best = -1;
  int32_t bx = 0, by = 0;
  for (int32_t y = std::max(row - kLaunchReach, kRimTop); y <= std::min(row + kLaunchReach, h - kRimBottom - 2); ++y)
    for (int32_t x = std::max(column - kLaunchReach, kRimSide); x <= std::min(column + kLaunchReach, w - 1 - kRimSide);
         ++x) {
      if (!deep(x, y) || !deep(x, y + 1) || !deep(x, y + 2)) continue;
      const int64_t dx = x - column, dy = y - row, d = dx * dx + dy * dy;
      if (best < 0 || d < best) best = d, bx = x, by = y;
    }
  if (best < 0 || !OpenWaterAround(types, bx, by)) return false;
  return state->SeaRegions.empty() || sea->At(static_cast<size_t>(by) * w + bx);
}

// Whether a ship can put soldiers ashore on the land of the hall at the
// cell (column, row): a cell of that land (joined along the four axes
// through cells that are not water or shallows) lies within kLandingCells
// cells, on either axis, of deep water of the open sea. Passengers step ashore within 160
// units of a ship; a shallow cell between ship and shore still lets them,
// two do not. A shipyard on land no soldier can walk to and no ship can
// land at is never taken: its owner never loses.
constexpr int32_t kLandingCells = 3;
bool ShipsCanLandAt(const TemplateReader* state, SeaCells* sea, int32_t column, int32_t row) {
  const ZNGrid64x4& types = sea->types;
  const int32_t w = static_cast<int32_t>(types.CellsX()), h = static_cast<int32_t>(types.CellsY());
  auto type = [&](int32_t x, int32_t y) { return types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)); };
  auto ground = [&](int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < w && y < h && type(x, y) != kTerrainDeepWater && type(x, y) != kTerrainShallow;
  };
  // The hall stands on its ground's sand, within two cells of its point
  // (the point itself may be a shore cell of the shallows).
  std::vector<bool> seen(static_cast<size_t>(w) * h, false), tried(static_cast<size_t>(w) * h, false);
  std::vector<int32_t> queue;
  for (int32_t y = row - 2; y <= row + 2; ++y)
    for (int32_t x = column - 2; x <= column + 2; ++x)
      if (ground(x, y)) {
        seen[static_cast<size_t>(y) * w + x] = true;
        queue.push_back(y * w + x);
      }
  for (size_t head = 0; head < queue.size(); ++head) {
    const int32_t x = queue[head] % w, y = queue[head] / w;
    for (int32_t dy = -kLandingCells; dy <= kLandingCells; ++dy)
      for (int32_t dx = -kLandingCells; dx <= kLandingCells; ++dx) {
        const int32_t sx = x + dx, sy = y + dy;
        if (sx < kRimSide || sy < kRimTop || sx > w - 1 - kRimSide || sy > h - 1 - kRimBottom) continue;
        const size_t at = static_cast<size_t>(sy) * w + sx;
        if (tried[at] || type(sx, sy) != kTerrainDeepWater) continue;
        tried[at] = true;
        if (!OpenWaterAround(types, sx, sy)) continue;
        if (state->SeaRegions.empty()) return true;
        if (sea->At(at)) return true;
      }
    const int32_t next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
    for (const auto& n : next)
      if (ground(n[0], n[1]) && !seen[static_cast<size_t>(n[1]) * w + n[0]]) {
        seen[static_cast<size_t>(n[1]) * w + n[0]] = true;
        queue.push_back(n[1] * w + n[0]);
      }
  }
  return false;
}

// Whether a shipyard whose template is `templ`, placed at the cell, still
// launches on the sea and can be landed at once its ground is painted, and
// every shipyard placed before it still can. The ground is painted on the
// map's terrain types as the placement would paint it, and put back.
bool KeepsLaunchWater(TemplateReader* state, const std::string& templ, const RmPoint& at) {
  ZNGrid64x4& types = state->Map->terrain->types;
  if (!types.HasData()) return false;
  const size_t bytes = types.GetDataSize();
  std::vector<uint8_t> saved(bytes);
  std::memcpy(saved.data(), types.data, bytes);
  if (state->RndMap)
    state->RndMap->PaintSettlementGround(state->Map, templ.c_str(), at.x * kShipyardsCell, at.y * kShipyardsCell);
  SeaCells sea{types, {}};
  auto usable = [&](int32_t column, int32_t row) {
    return LaunchesOnTheSea(state, &sea, column, row) && ShipsCanLandAt(state, &sea, column, row);
  };
  bool kept = usable(at.x, at.y);
  for (const RmShipyardPlacement& p : state->PlacedShipyards) kept = kept && usable(p.column, p.row);
  std::memcpy(types.data, saved.data(), bytes);
  return kept;
}

}  // namespace

int32_t PointDistance(const RmPoint& point, int32_t x, int32_t y) {
  const int64_t dx = static_cast<int64_t>(point.x) - x, dy = static_cast<int64_t>(point.y) - y;
  if (dx > (1 << 30) || dx < -(1 << 30) || dy > (1 << 30) || dy < -(1 << 30)) return INT32_MAX;
  return static_cast<int32_t>(IntDistance(dx, dy));
}

ShoreMap CollectShores(const TemplateReader* state) {
  const std::vector<uint16_t>& grid = state->RegionGrid;
  const int32_t W = state->RegionW;
  ShoreMap shores;
  for (int32_t y = 0; y + 1 < W; ++y) {
    for (int32_t x = 0; x + 1 < W; ++x) {
      const uint16_t v = grid[static_cast<size_t>(y) * W + x];
      ShoreKey key;
      if (ShoreOf(v, grid[static_cast<size_t>(y) * W + x + 1], &key) ||
          ShoreOf(v, grid[static_cast<size_t>(y + 1) * W + x], &key))
        shores[key].push_back(RmPoint{x, y});
    }
  }
  return shores;
}

void CollectShipyardClasses(TemplateReader* state) {
  state->GaulShipyards.clear();
  state->RomeShipyards.clear();
  if (!g_scRegistry) return;
  const CZNScriptClass* base = g_scRegistry->FindClass("BaseShipyard");
  if (!base) return;
  for (const auto& [name, cls] : g_scRegistry->Classes()) {
    if (!cls || cls->GetId() != name || !cls->DerivesFrom(base)) continue;
    if (name[0] == 'R') {
      state->RomeShipyards.push_back(cls);
      RmTrace("Roman shipyard: %s\n", name.c_str());
    } else if (name[0] == 'G') {
      state->GaulShipyards.push_back(cls);
      RmTrace("Gaul shipyard: %s\n", name.c_str());
    }
  }
}

bool LabelRegions(TemplateReader* state) {
  const TRect& r = state->Map->rect;
  const int32_t W = (r.right - r.left + 1) / kShipyardsCell;
  const ZNGrid64x4& types = state->Map->terrain->types;
  state->RegionW = W > 0 ? W : 0;
  state->RegionGrid.assign(static_cast<size_t>(state->RegionW) * state->RegionW, kLandUnlabelled);
  for (int32_t y = 0; y < state->RegionW; ++y)
    for (int32_t x = 0; x < state->RegionW; ++x)
      if (static_cast<uint32_t>(x) < types.CellsX() && static_cast<uint32_t>(y) < types.CellsY() &&
          types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) == kTerrainDeepWater)
        state->RegionGrid[static_cast<size_t>(y) * W + x] = kWaterUnlabelled;
  // The next label of each kind; a kind past its range stops the labelling.
  uint32_t next[2] = {kWaterRegionFirst, kLandRegionFirst};
  const uint32_t end[2] = {kLandRegionFirst, kShoreFirst};
  std::vector<int32_t> queue;
  std::vector<uint16_t>& grid = state->RegionGrid;
  bool overflow = false;
  for (int32_t i = 0; i < static_cast<int32_t>(grid.size()) && !overflow; ++i) {
    const uint16_t v = grid[static_cast<size_t>(i)];
    if (v != kWaterUnlabelled && v != kLandUnlabelled) continue;
    const int32_t kind = v, other = 1 - v;
    if (next[kind] >= end[kind]) {
      overflow = true;
      break;
    }
    const uint16_t label = static_cast<uint16_t>(next[kind]++);
    if (Flood(grid, W, i, v, label, queue) >= state->TerrainKeys.minLakeIslandArea) continue;
    // Too small to matter: a lake counts as land, an island as sea.
    if (next[other] >= end[other]) {
      overflow = true;
      break;
    }
    Flood(grid, W, i, label, static_cast<uint16_t>(next[other]++), queue);
  }
  if (overflow) GetLog()->Error("Random map: more than %d regions of a kind; no shipyards", 0x4000);
  if (overflow) {
    state->SeaRegions.clear();
    return false;
  }
  MarkSeaRegions(state);
  return true;
}

CZNScriptClass* FindShipyardClass(TemplateReader* state, int32_t column, int32_t row) {
  const int64_t x = static_cast<int64_t>(column) * kShipyardsCell, y = static_cast<int64_t>(row) * kShipyardsCell;
  const TRect& r = state->Map->rect;
  if (x < r.left + kEdgeMargin || x > r.right - kEdgeMargin || y < r.top + kEdgeMargin || y > r.bottom - kEdgeMargin)
    return nullptr;
  const bool rome = QueryRaceArea(state, static_cast<int32_t>(x), static_cast<int32_t>(y)) == 1;
  for (const std::vector<CZNScriptClass*>* list : {rome ? &state->RomeShipyards : &state->GaulShipyards,
                                                   rome ? &state->GaulShipyards : &state->RomeShipyards})
    for (CZNScriptClass* cls : *list)
      if (ShipyardFitsAt(state, cls, static_cast<int32_t>(x), static_cast<int32_t>(y))) return cls;
  return nullptr;
}

bool ShipyardFitsAt(TemplateReader* state, CZNScriptClass* cls, int32_t x, int32_t y) {
  RmTrace("[[%s]] @ %d, %d\n", cls->GetId().c_str(), x, y);
  const CZNEntity* entity = cls->GetEntity();
  if (!entity) return false;
  const int32_t W = state->RegionW;
  for (int32_t i = 0; i < entity->pointCount && i < CZNEntity::kMaxPoints; ++i) {
    const TZNEntityPoint& p = entity->points[i];
    if (p.type != kWaterPointType && p.type != kLandPointType) continue;
    const int64_t px = static_cast<int64_t>(x) + p.x, py = static_cast<int64_t>(y) + p.y;
    if (px < 0 || py < 0 || px / kShipyardsCell >= W || py / kShipyardsCell >= W) return false;
    const uint16_t v = state->RegionGrid[static_cast<size_t>(py / kShipyardsCell) * W + static_cast<size_t>(px / kShipyardsCell)];
    if (p.type == kWaterPointType ? !IsLaunchWater(state, v) : !IsLandLabel(v)) return false;
  }
  return true;
}

const char* PlaceShipyards(TemplateReader* state) {
  state->PlacedShipyards.clear();
  CollectShipyardClasses(state);
  if (!LabelRegions(state)) return nullptr;
  const int32_t W = state->RegionW;
  ShoreMap shores = CollectShores(state);
  if (shores.size() > static_cast<size_t>(0x10000 - kShoreFirst)) {
    GetLog()->Error("Random map: %d shores, more than the labels hold; no shipyards", static_cast<int32_t>(shores.size()));
    return nullptr;
  }
  uint32_t number = kShoreFirst;
  for (auto& [key, points] : shores) {
    for (const RmPoint& p : points) state->RegionGrid[static_cast<size_t>(p.y) * W + p.x] = static_cast<uint16_t>(number);
    ++number;
  }
  for (auto& [key, points] : shores)
    for (size_t i = 1; i < points.size(); ++i)
      std::swap(points[i], points[static_cast<size_t>(state->RandomBelow(static_cast<int32_t>(i) + 1))]);
  SnapshotHeights(state);
  for (auto it = LongestShore(shores); it != shores.end(); it = LongestShore(shores)) {
    std::vector<RmPoint>& points = it->second;
    CZNScriptClass* cls = nullptr;
    RmPoint at;
    while (!cls && !points.empty()) {
      at = points.back();
      points.pop_back();
      cls = FindShipyardClass(state, at.x, at.y);
      // The harbour's ground covers the shore around it with sand and
      // shallows; a spot where that leaves no deep sea within a launch's
      // reach would build ships that never sail.
      if (cls && !KeepsLaunchWater(state, cls->GetText(kClassPropImportSettlement), at)) cls = nullptr;
    }
    if (!cls) continue;
    RmTrace("placing shipyard %s at %d, %d\n", cls->GetId().c_str(), at.x, at.y);
    const std::string& templ = cls->GetText(kClassPropImportSettlement);
    auto place = state->ShipyardPlacer ? state->ShipyardPlacer : PlaceSettlementByName;
    RmShipyardPlacement record;
    record.className = cls->GetId();
    record.column = at.x;
    record.row = at.y;
    record.landRegion = it->first.first;
    record.waterRegion = it->first.second;
    record.result = place(state, templ.c_str(), at.x * kShipyardsCell, at.y * kShipyardsCell, 16);
    state->PlacedShipyards.push_back(record);
    LastTerrainSummary().shipyards.push_back(record);
    KeepApart(state, shores, it, at);
  }
  return nullptr;
}
