#include "randommap/shipyards.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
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

// The cell (index row * width + column) where the hall at the cell
// (column, row) launches its ships, or -1 when there is none.
int32_t LaunchCell(const ZNGrid64x4& types, int32_t column, int32_t row) {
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
  return best < 0 ? -1 : by * w + bx;
}

// True when the hall at the cell (column, row) launches on open water of
// the sea (on a map of lakes alone, of any water).
bool LaunchesOnTheSea(const TemplateReader* state, SeaCells* sea, int32_t column, int32_t row) {
  const ZNGrid64x4& types = sea->types;
  const int32_t launch = LaunchCell(types, column, row), w = static_cast<int32_t>(types.CellsX());
  if (launch < 0 || !OpenWaterAround(types, launch % w, launch / w)) return false;
  return state->SeaRegions.empty() || sea->At(static_cast<size_t>(launch));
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
// every shipyard placed before it (at the cells `placed`) still can. The
// ground is painted on the map's terrain types as the placement would paint
// it, and put back.
bool KeepsLaunchWater(TemplateReader* state, const std::string& templ, const RmPoint& at,
                      const std::vector<RmPoint>& placed) {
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
  for (const RmPoint& p : placed) kept = kept && usable(p.x, p.y);
  std::memcpy(types.data, saved.data(), bytes);
  return kept;
}

// --- Who can reach a shipyard ---
//
// A settlement's owner is beaten only when each of its settlements can be
// taken. Soldiers walk from the players' strongholds over the ground joined
// to theirs; across water they go only as the opponent's ferry takes them:
// from a shipyard on that ground, aboard a ship launched there, to the
// landings of that ship's sea. So a shipyard on ground no stronghold stands
// on can be taken only when its ships' sea is one that a shipyard on a
// stronghold's ground launches onto too. (A chain over a second island's
// shipyards is not counted: the ferry sails from the strongholds' ground.)

// Labels the 4-connected regions of the cells that `in` holds, clear of the
// map's blocked rim, from 0 up; -1 elsewhere.
template <typename In>
std::vector<int32_t> LabelRegions(const ZNGrid64x4& types, In in) {
  const int32_t w = static_cast<int32_t>(types.CellsX()), h = static_cast<int32_t>(types.CellsY());
  std::vector<int32_t> region(static_cast<size_t>(w) * h, -1), open;
  auto inside = [&](int32_t x, int32_t y) {
    return x >= kRimSide && y >= kRimTop && x <= w - 1 - kRimSide && y <= h - 1 - kRimBottom &&
           in(types.Get(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
  };
  int32_t next = 0;
  for (int32_t start = 0; start < w * h; ++start) {
    if (region[static_cast<size_t>(start)] >= 0 || !inside(start % w, start / w)) continue;
    region[static_cast<size_t>(start)] = next;
    open.push_back(start);
    while (!open.empty()) {
      const int32_t at = open.back(), x = at % w, y = at / w;
      open.pop_back();
      const int32_t near[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
      for (const auto& n : near)
        if (inside(n[0], n[1]) && region[static_cast<size_t>(n[1]) * w + n[0]] < 0) {
          region[static_cast<size_t>(n[1]) * w + n[0]] = next;
          open.push_back(n[1] * w + n[0]);
        }
    }
    ++next;
  }
  return region;
}

// The labelled region of the ground cell nearest to (column, row), within
// two cells on either axis (a hall's point may lie in its own shallows);
// the first of a distance in raster order; -1 when none is.
int32_t GroundRegionAt(const std::vector<int32_t>& ground, int32_t w, int32_t h, int32_t column, int32_t row) {
  int32_t best = -1, bestD = 0;
  for (int32_t y = row - 2; y <= row + 2; ++y)
    for (int32_t x = column - 2; x <= column + 2; ++x) {
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      const int32_t region = ground[static_cast<size_t>(y) * w + x];
      const int32_t d = (x - column) * (x - column) + (y - row) * (y - row);
      if (region >= 0 && (best < 0 || d < bestD)) best = region, bestD = d;
    }
  return best;
}

// The shipyards at `spots` (cells) that no winner can take, by the rule
// above, on the map's terrain as it stands; none when the map has no
// stronghold to start from.
std::vector<RmPoint> UnreachableShipyards(const TemplateReader* state, const std::vector<RmPoint>& spots) {
  const ZNGrid64x4& types = state->Map->terrain->types;
  if (!types.HasData() || spots.empty()) return {};
  const int32_t w = static_cast<int32_t>(types.CellsX()), h = static_cast<int32_t>(types.CellsY());
  const std::vector<int32_t> ground =
      LabelRegions(types, [](uint32_t t) { return t != kTerrainDeepWater && t != kTerrainShallow; });
  std::vector<int32_t> homes;
  for (const RaceSlot& slot : state->RaceSlots) {
    if (slot.player < 0 || slot.townX < 0 || slot.townY < 0) continue;
    const int32_t region = GroundRegionAt(ground, w, h, slot.townX / kShipyardsCell, slot.townY / kShipyardsCell);
    if (region >= 0) homes.push_back(region);
  }
  if (homes.empty()) return {};
  const std::vector<int32_t> seas = LabelRegions(types, [](uint32_t t) { return t == kTerrainDeepWater; });
  auto home = [&](const RmPoint& p) {
    const int32_t region = GroundRegionAt(ground, w, h, p.x, p.y);
    return region >= 0 && std::find(homes.begin(), homes.end(), region) != homes.end();
  };
  auto seaOf = [&](const RmPoint& p) {
    const int32_t launch = LaunchCell(types, p.x, p.y);
    return launch < 0 ? -1 : seas[static_cast<size_t>(launch)];
  };
  std::vector<int32_t> sailed;
  for (const RmPoint& p : spots)
    if (home(p) && seaOf(p) >= 0) sailed.push_back(seaOf(p));
  std::vector<RmPoint> out;
  for (const RmPoint& p : spots) {
    if (home(p)) continue;
    const int32_t sea = seaOf(p);
    if (sea < 0 || std::find(sailed.begin(), sailed.end(), sea) == sailed.end()) out.push_back(p);
  }
  return out;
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

namespace {

constexpr int32_t kMaxRehearsals = 32;

// The placement loop: the longest shore first, its points from the end of
// its list until a shipyard fits one and keeps its launch water (and that
// of those before it), then the shores cleared around it. Spots in
// `skipped`, and with `allowed` those not in it, are passed over drawing
// nothing. With `place` the shipyards are placed and recorded; without,
// only their harbours' ground is painted on the terrain types (when
// placing would paint it). The spots chosen, in order.
std::vector<RmPoint> RunPlacement(TemplateReader* state, ShoreMap shores, const std::set<int32_t>& skipped,
                                  const std::set<int32_t>* allowed, bool place) {
  const int32_t W = state->RegionW;
  std::vector<RmPoint> spots;
  for (auto it = LongestShore(shores); it != shores.end(); it = LongestShore(shores)) {
    std::vector<RmPoint>& points = it->second;
    CZNScriptClass* cls = nullptr;
    RmPoint at;
    while (!cls && !points.empty()) {
      at = points.back();
      points.pop_back();
      const int32_t key = at.y * W + at.x;
      if (skipped.count(key) || (allowed && !allowed->count(key))) continue;
      cls = FindShipyardClass(state, at.x, at.y);
      // The harbour's ground covers the shore around it with sand and
      // shallows; a spot where that leaves no deep sea within a launch's
      // reach would build ships that never sail.
      if (cls && !KeepsLaunchWater(state, cls->GetText(kClassPropImportSettlement), at, spots)) cls = nullptr;
    }
    if (!cls) continue;
    spots.push_back(at);
    const std::string& templ = cls->GetText(kClassPropImportSettlement);
    if (place) {
      RmTrace("placing shipyard %s at %d, %d\n", cls->GetId().c_str(), at.x, at.y);
      auto placer = state->ShipyardPlacer ? state->ShipyardPlacer : PlaceSettlementByName;
      RmShipyardPlacement record;
      record.className = cls->GetId();
      record.column = at.x;
      record.row = at.y;
      record.landRegion = it->first.first;
      record.waterRegion = it->first.second;
      record.result = placer(state, templ.c_str(), at.x * kShipyardsCell, at.y * kShipyardsCell, 16);
      state->PlacedShipyards.push_back(record);
      LastTerrainSummary().shipyards.push_back(record);
    } else if (!state->ShipyardPlacer && state->RndMap) {
      state->RndMap->PaintSettlementGround(state->Map, templ.c_str(), at.x * kShipyardsCell, at.y * kShipyardsCell);
    }
    KeepApart(state, shores, it, at);
  }
  return spots;
}

// Runs the placement loop without placing, on a copy of the synchronised
// generator, and puts the terrain types back: the spots it chose and those
// of them no winner could take. False (nothing run) when the generator is
// not one that can be copied.
bool Rehearse(TemplateReader* state, const ShoreMap& shores, const std::set<int32_t>& skipped,
              std::vector<RmPoint>* chosen, std::vector<RmPoint>* unreachable) {
  CLcgRandom* lcg = state->rng ? KindOf<CLcgRandom>(state->rng) : nullptr;
  ZNGrid64x4& types = state->Map->terrain->types;
  if (!lcg || !types.HasData()) return false;
  CLcgRandom copy;
  copy.SetSeed(lcg->GetState());
  std::vector<uint8_t> saved(types.GetDataSize());
  std::memcpy(saved.data(), types.data, saved.size());
  CRandomBase* real = state->rng;
  state->rng = &copy;
  *chosen = RunPlacement(state, shores, skipped, nullptr, false);
  *unreachable = UnreachableShipyards(state, *chosen);
  state->rng = real;
  std::memcpy(types.data, saved.data(), saved.size());
  return true;
}

}  // namespace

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
  // Rehearsals choose the shipyards first, each leaving out the spots of
  // the last one's shipyards that no winner could take, until all chosen
  // can be taken; the placement then places what the last one chose. A
  // left-out spot draws nothing, so a map whose shipyards can all be taken
  // is placed as it was without rehearsals.
  std::set<int32_t> skipped;
  std::vector<RmPoint> chosen, unreachable;
  bool rehearsed = false;
  for (int32_t round = 0; round < kMaxRehearsals; ++round) {
    if (!Rehearse(state, shores, skipped, &chosen, &unreachable)) break;
    rehearsed = true;
    if (unreachable.empty()) break;
    for (const RmPoint& p : unreachable) skipped.insert(p.y * W + p.x);
  }
  std::set<int32_t> allowed;
  for (const RmPoint& p : chosen) allowed.insert(p.y * W + p.x);
  for (const RmPoint& p : unreachable) allowed.erase(p.y * W + p.x);
  if (!unreachable.empty())
    GetLog()->Error("Random map: shipyards out of every winner's reach after %d rehearsals; %d left out",
                    kMaxRehearsals, static_cast<int32_t>(unreachable.size()));
  RunPlacement(state, shores, skipped, rehearsed ? &allowed : nullptr, true);
  return nullptr;
}
