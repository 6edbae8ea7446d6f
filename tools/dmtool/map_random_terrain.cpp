#include "map_random_terrain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <vector>

#include "foundation/geometry.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/view/slot_scan.h"
#include "randommap/random_map.h"
#include "randommap/terrain_summary.h"

namespace {

constexpr uint32_t kUnitFlag = 0x400000;
constexpr int32_t kPassCell = 16;
// How far from a point a free pass cell is looked for (pass cells): a
// stronghold or shipyard stands on ground its own building blocks.
constexpr int32_t kNearCells = 24;

// Labels of the 4-connected areas of free pass cells, 0 for blocked cells.
class PassAreas {
 public:
  explicit PassAreas(const CZNMap& map)
      : m_pass(map.pass), m_w(static_cast<int32_t>(map.pass.CellsX())), m_h(static_cast<int32_t>(map.pass.CellsY())),
        m_label(static_cast<size_t>(m_w) * m_h, 0) {}

  // The area of the free cell nearest to the map point (by rings), labelled
  // on first use; 0 when none lies within kNearCells.
  int32_t AreaNear(int32_t x, int32_t y) {
    const int32_t cx = x / kPassCell, cy = y / kPassCell;
    for (int32_t r = 0; r <= kNearCells; ++r)
      for (int32_t dy = -r; dy <= r; ++dy)
        for (int32_t dx = -r; dx <= r; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
          if (const int32_t a = AreaAt(cx + dx, cy + dy)) return a;
        }
    return 0;
  }
  // The largest area with a free cell within kNearCells of the point (0
  // when none): a stronghold's spot, unlike a unit, may touch a pocket
  // that its surroundings close.
  int32_t LargestAreaNear(int32_t x, int32_t y) {
    int32_t best = 0;
    for (int32_t a : AreasNear(x, y))
      if (!best || m_sizes[static_cast<size_t>(a)] > m_sizes[static_cast<size_t>(best)]) best = a;
    return best;
  }
  // Every area with a free cell within kNearCells of the point.
  std::set<int32_t> AreasNear(int32_t x, int32_t y) {
    std::set<int32_t> found;
    const int32_t cx = x / kPassCell, cy = y / kPassCell;
    for (int32_t dy = -kNearCells; dy <= kNearCells; ++dy)
      for (int32_t dx = -kNearCells; dx <= kNearCells; ++dx)
        if (const int32_t a = AreaAt(cx + dx, cy + dy)) found.insert(a);
    return found;
  }

 private:
  bool Free(int32_t cx, int32_t cy) const {
    return cx >= 0 && cy >= 0 && cx < m_w && cy < m_h && !m_pass.Get(static_cast<uint32_t>(cx), static_cast<uint32_t>(cy));
  }
  int32_t AreaAt(int32_t cx, int32_t cy) {
    if (!Free(cx, cy)) return 0;
    int32_t& label = m_label[static_cast<size_t>(cy) * m_w + cx];
    if (!label) {
      m_sizes.push_back(0);
      Fill(cx, cy, ++m_areas);
    }
    return label;
  }
  void Fill(int32_t cx, int32_t cy, int32_t label) {
    std::deque<std::pair<int32_t, int32_t>> queue{{cx, cy}};
    m_label[static_cast<size_t>(cy) * m_w + cx] = label;
    while (!queue.empty()) {
      const auto [x, y] = queue.front();
      queue.pop_front();
      ++m_sizes[static_cast<size_t>(label)];
      const int32_t nx[4] = {x, x - 1, x + 1, x}, ny[4] = {y - 1, y, y, y + 1};
      for (int32_t i = 0; i < 4; ++i) {
        if (!Free(nx[i], ny[i])) continue;
        int32_t& l = m_label[static_cast<size_t>(ny[i]) * m_w + nx[i]];
        if (l) continue;
        l = label;
        queue.emplace_back(nx[i], ny[i]);
      }
    }
  }
  const ZNGrid16x1& m_pass;
  int32_t m_w, m_h;
  std::vector<int32_t> m_label;
  std::vector<int64_t> m_sizes{0};  // cells per area label
  int32_t m_areas = 0;
};

}  // namespace

int PrintRandomMapTerrainLines(CZNMap* map) {
  const TerrainSummary& terrain = LastTerrainSummary();
  std::printf("trees %d\n", terrain.trees);
  for (const RmShipyardPlacement& s : terrain.shipyards) {
    if (s.result) std::printf("shipyard %s at %d,%d not placed: %s\n", s.className.c_str(), s.column, s.row, s.result);
    else std::printf("shipyard %s at %d,%d\n", s.className.c_str(), s.column, s.row);
  }
  // Each player's first unit, else its stronghold.
  const RandomMapSummary& sum = LastRandomMapSummary();
  TPoint start[8];
  bool present[8] = {}, hasUnit[8] = {};
  for (int s = 0; s < 8; ++s)
    if (sum.hasStronghold[s]) present[s] = true, start[s] = TPoint{sum.strongholdX[s], sum.strongholdY[s]};
  ForEachSlotObjInRect(*map, map->rect, kUnitFlag, [&](MapSlotObj* o) {
    auto* obj = dynamic_cast<CZNScriptObj*>(o);
    if (!obj) return;
    const int32_t p = obj->GetPlayerNumber();
    if (p < 0 || p >= 8 || !present[p] || hasUnit[p]) return;
    hasUnit[p] = true;
    start[p] = TPoint{obj->x, obj->y};
  });
  if (!map->pass.HasData()) return 0;
  PassAreas areas(*map);
  int32_t area[8] = {};
  for (int s = 0; s < 8; ++s)
    if (present[s])
      area[s] = hasUnit[s] ? areas.AreaNear(start[s].x, start[s].y) : areas.LargestAreaNear(start[s].x, start[s].y);
  // The water regions whose shores hold a shipyard next to each area.
  std::vector<std::pair<std::set<int32_t>, uint16_t>> yards;
  for (const RmShipyardPlacement& s : terrain.shipyards)
    if (!s.result) yards.emplace_back(areas.AreasNear(s.column * 64, s.row * 64), s.waterRegion);
  auto shareWater = [&](int32_t a, int32_t b) {
    for (const auto& [nearA, waterA] : yards)
      for (const auto& [nearB, waterB] : yards)
        if (waterA == waterB && nearA.count(a) && nearB.count(b)) return true;
    return false;
  };
  int failed = 0;
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b) {
      if (!present[a] || !present[b]) continue;
      const char* how = "none";
      if (area[a] && area[a] == area[b]) how = "land";
      else if (area[a] && area[b] && shareWater(area[a], area[b])) how = "water";
      failed += how[0] == 'n';
      std::printf("reach %s %d %d\n", how, a, b);
    }
  std::printf("reach %s\n", failed ? "FAILED" : "ok");
  return failed;
}
