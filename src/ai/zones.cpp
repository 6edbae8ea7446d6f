// BuildLSAs: the zones of the computer opponent's map analysis.
//
// The areas come first (lsa_map.cpp). Then seeds compete for slot cells:
// one seed per building of every settlement with a known central class
// (radius 10; weight 3 for the central building and towers, else 2), and
// free seeds (radius 15, weight 1) wherever no seed reached. A first round
// of claims only decides where free seeds go; the second round lets every
// seed claim the cells of its box where its weight is at least the current
// claimant's. A settlement's zone is the cells its seeds hold connected to
// its central building; every other connected group of a seed's cells is a
// free zone. Small free zones then merge into a neighbour of their area,
// and adjacency, coverage and the free zones' centres are computed last.
//
// Every walk is row-major and every fill first-in first-out with the
// neighbour orders fixed below, so the result is the same on every machine.
#include <algorithm>
#include <memory>

#include "ai/global_ai.h"
#include "ai/lsa_map.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/zn_grid.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/sc_registry.h"
#include "persist/object_handles.h"

namespace {

constexpr uint16_t kUnclaimed = 0xFFFF;

struct TZNZoneSeed {
  int16_t x = 0, y = 0;
  int16_t radius = 0;
  int16_t left = 0, top = 0, right = -1, bottom = -1;
  int32_t central = 0;
  int32_t settlement = -1;  // index in the settlement table
  int32_t weight = 1;
  uint16_t LSA = 0;
};

// Offsets of the candidate seed cells around a building's start cell.
constexpr int8_t kSeedOffsets[21][2] = {{0, 0},  {-1, 0}, {1, 0},  {0, -1}, {0, 1},   {-1, 1}, {1, -1},
                                        {-1, -1}, {1, 1},  {-2, 0}, {2, 0},  {0, -2},  {0, 2},  {1, 2},
                                        {-1, 2}, {1, -2}, {-1, -2}, {2, 1}, {2, -1}, {-2, 1}, {-2, -1}};
// Fill neighbours: left, right, up, down.
constexpr int8_t kFillOrder[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

bool CentralClassKnown(const CZNScriptClass* c) {
  static const char* const kNames[] = {"BaseTownhall", "BaseShipyard", "TTent", "BaseVillage", "Outpost"};
  for (const char* name : kNames)
    if (IsOfClass(c, name)) return true;
  return false;
}

CZNBuilding* BuildingOf(uint16_t handle) { return KindOf<CZNBuilding>(GetObjectByHandle(handle)); }

// The exit point of kind 0 nearest to (rx, ry), the building's position
// when it has none (exit points are computed first when they are not).
TPoint NearestLandExit(CZNBuilding* b, int32_t rx, int32_t ry) {
  if (!b->pointsready) b->ComputeExitPoints();
  const std::vector<TPoint>& points = b->exitLand.Points();
  if (points.empty()) return b->GetPos();
  TPoint best = points[0];
  int64_t bestD = -1;
  for (const TPoint& p : points) {
    const int64_t dx = int64_t(p.x) - rx, dy = int64_t(p.y) - ry;
    const int64_t d = dx * dx + dy * dy;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = p;
    }
  }
  return best;
}

class ZoneBuilder {
 public:
  ZoneBuilder(CZNGlobalAI* ai, const LSAMapInput& in, const std::vector<CZNSettlement*>& settlements)
      : m_ai(ai), m_in(in), m_settlements(settlements) {}

  void Run() {
    CZNLSAMap lsa;
    lsa.Build(m_in, m_ai);
    lsa.ReleaseClaims();
    m_areaGrid = std::move(lsa.grid);
    m_w = lsa.resx;
    m_h = lsa.resy;
    m_ai->slotresx = m_w;
    m_ai->slotresy = m_h;
    const size_t cells = static_cast<size_t>(m_w) * m_h;
    m_claim.assign(cells, kUnclaimed);
    m_zone.assign(cells, 0);
    for (size_t c = 0; c < cells; ++c)
      if (!m_areaGrid[c]) m_claim[c] = 0;
    m_stamp.assign(cells, 0);
    CollectSettlementSeeds();
    AddFreeSeeds();
    for (uint16_t& c : m_claim)
      if (c) c = kUnclaimed;
    for (uint32_t s = 1; s < m_seeds.size(); ++s) ResolveSeedClaims(static_cast<uint16_t>(s));
    BuildSettlementZones();
    BuildFreeZones();
    MergeSmallZones();
    ComputeZoneAdjacency();
    for (uint32_t z = 1; z < m_ai->GAIKAs.size(); ++z) PlaceZoneCentre(z);
    m_ai->GAIKASlots = std::move(m_zone);
    AssignShipyardLSAs();
  }

 private:
  bool Inside(int32_t cx, int32_t cy) const { return cx >= 0 && cy >= 0 && cx < m_w && cy < m_h; }
  size_t Cell(int32_t cx, int32_t cy) const { return static_cast<size_t>(cy) * m_w + cx; }
  uint16_t AreaAt(int32_t cx, int32_t cy) const { return Inside(cx, cy) ? m_areaGrid[Cell(cx, cy)] : 0; }
  const TLSA* Area(uint16_t a) const { return m_ai->GetLSA(a); }

  int32_t SeedWeight(const TZNZoneSeed& s, int32_t cx, int32_t cy) const {
    const int32_t a = 15 - std::abs(s.x - cx), b = 15 - std::abs(s.y - cy);
    return (a * a + b * b) * s.weight;
  }

  TZNZoneSeed MakeSeed(int32_t cx, int32_t cy, int16_t radius) const {
    TZNZoneSeed s;
    s.x = static_cast<int16_t>(cx);
    s.y = static_cast<int16_t>(cy);
    s.radius = radius;
    s.left = static_cast<int16_t>(std::max(0, cx - radius));
    s.top = static_cast<int16_t>(std::max(0, cy - radius));
    s.right = static_cast<int16_t>(std::min<int32_t>(m_w - 1, cx + radius));
    s.bottom = static_cast<int16_t>(std::min<int32_t>(m_h - 1, cy + radius));
    s.LSA = AreaAt(cx, cy);
    return s;
  }

  bool InBox(const TZNZoneSeed& s, int32_t cx, int32_t cy) const {
    return cx >= s.left && cx <= s.right && cy >= s.top && cy <= s.bottom;
  }

  // The slot cell of the building's seed, false when none of the 21 cells
  // around its start lies in a land area.
  bool FindBuildingSeedCell(CZNBuilding* b, int32_t* outX, int32_t* outY) const {
    const TPoint start = NearestLandExit(b, -1, -1);
    if (start.x < 0 || start.y < 0) return false;
    const int32_t sx = start.x >> kGAIKASlotShift, sy = start.y >> kGAIKASlotShift;
    int32_t bestSize = -1;
    for (const auto& d : kSeedOffsets) {
      const int32_t cx = sx + d[0], cy = sy + d[1];
      const uint16_t a = AreaAt(cx, cy);
      const TLSA* area = Area(a);
      if (!a || !area || area->type != 2 || area->coverage <= bestSize) continue;
      bestSize = area->coverage;
      *outX = cx;
      *outY = cy;
    }
    return bestSize >= 0;
  }

  // Claims the cells of the seed's area within its box reachable from its
  // cell, over any earlier claim.
  void ClaimFill(uint16_t s, const TZNZoneSeed& seed) {
    m_queue.clear();
    m_queue.push_back(Cell(seed.x, seed.y));
    for (size_t head = 0; head < m_queue.size(); ++head) {
      const int32_t cx = static_cast<int32_t>(m_queue[head] % m_w), cy = static_cast<int32_t>(m_queue[head] / m_w);
      if (m_claim[m_queue[head]] == s) continue;
      m_claim[m_queue[head]] = s;
      for (const auto& d : kFillOrder) {
        const int32_t nx = cx + d[0], ny = cy + d[1];
        if (InBox(seed, nx, ny) && AreaAt(nx, ny) == seed.LSA && m_claim[Cell(nx, ny)] != s)
          m_queue.push_back(Cell(nx, ny));
      }
    }
  }

  void CollectSettlementSeeds() {
    m_ai->GAIKAs.clear();
    m_ai->GAIKAs.emplace_back(new TGAIKA);
    m_seeds.assign(1, TZNZoneSeed{});
    for (size_t i = 0; i < m_settlements.size(); ++i) {
      const CZNSettlement* set = m_settlements[i];
      CZNBuilding* central = set ? set->GetCentralBuilding() : nullptr;
      if (!central || !CentralClassKnown(central->GetScriptClass())) continue;
      for (uint16_t handle : set->buildinglist.handles) {
        CZNBuilding* b = BuildingOf(handle);
        int32_t cx = 0, cy = 0;
        if (!b || !FindBuildingSeedCell(b, &cx, &cy)) continue;
        TZNZoneSeed seed = MakeSeed(cx, cy, 10);
        seed.central = b == central ? 1 : 0;
        seed.settlement = static_cast<int32_t>(i);
        seed.weight = seed.central || IsOfClass(b->GetScriptClass(), "Tower") ? 3 : 2;
        if (m_seeds.size() >= kUnclaimed) return;
        ClaimFill(static_cast<uint16_t>(m_seeds.size()), seed);
        m_seeds.push_back(seed);
      }
    }
  }

  void AddFreeSeeds() {
    for (int32_t cy = 0; cy < m_h; ++cy) {
      for (int32_t cx = 0; cx < m_w; ++cx) {
        if (m_claim[Cell(cx, cy)] != kUnclaimed) continue;
        if (m_seeds.size() >= kUnclaimed) return;
        TZNZoneSeed seed = MakeSeed(cx, cy, 15);
        ClaimFill(static_cast<uint16_t>(m_seeds.size()), seed);
        m_seeds.push_back(seed);
      }
    }
  }

  void ResolveSeedClaims(uint16_t s) {
    const TZNZoneSeed& seed = m_seeds[s];
    m_queue.clear();
    m_queue.push_back(Cell(seed.x, seed.y));
    for (size_t head = 0; head < m_queue.size(); ++head) {
      const size_t c = m_queue[head];
      const int32_t cx = static_cast<int32_t>(c % m_w), cy = static_cast<int32_t>(c / m_w);
      if (!InBox(seed, cx, cy) || m_areaGrid[c] != seed.LSA || m_stamp[c] == s) continue;
      m_stamp[c] = s;
      const uint16_t holder = m_claim[c];
      if (holder == kUnclaimed || SeedWeight(seed, cx, cy) >= SeedWeight(m_seeds[holder], cx, cy)) m_claim[c] = s;
      for (const auto& d : kFillOrder) {
        const int32_t nx = cx + d[0], ny = cy + d[1];
        if (Inside(nx, ny) && m_stamp[Cell(nx, ny)] != s) m_queue.push_back(Cell(nx, ny));
      }
    }
  }

  // Fills from (cx, cy) over the whole grid taking the cells `take` accepts;
  // each gets zone z and claim 0xFFFF and widens the record's box.
  template <class Take>
  uint16_t ZoneFill(int32_t cx, int32_t cy, uint16_t z, TGAIKA* g, Take take) {
    uint16_t count = 0;
    m_queue.clear();
    m_queue.push_back(Cell(cx, cy));
    for (size_t head = 0; head < m_queue.size(); ++head) {
      const size_t c = m_queue[head];
      const int32_t x = static_cast<int32_t>(c % m_w), y = static_cast<int32_t>(c / m_w);
      if (!take(c)) continue;
      m_zone[c] = z;
      m_claim[c] = kUnclaimed;
      Widen(g, x, y, x, y);
      ++count;
      for (const auto& d : kFillOrder) {
        const int32_t nx = x + d[0], ny = y + d[1];
        if (Inside(nx, ny) && take(Cell(nx, ny))) m_queue.push_back(Cell(nx, ny));
      }
    }
    return count;
  }

  static void Widen(TGAIKA* g, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (g->right < g->left || g->bottom < g->top) {
      g->left = static_cast<int16_t>(l);
      g->top = static_cast<int16_t>(t);
      g->right = static_cast<int16_t>(r);
      g->bottom = static_cast<int16_t>(b);
      return;
    }
    g->left = static_cast<int16_t>(std::min<int32_t>(g->left, l));
    g->top = static_cast<int16_t>(std::min<int32_t>(g->top, t));
    g->right = static_cast<int16_t>(std::max<int32_t>(g->right, r));
    g->bottom = static_cast<int16_t>(std::max<int32_t>(g->bottom, b));
  }

  bool ZoneListFull() const { return m_ai->GAIKAs.size() >= 0xFFFF; }

  void BuildSettlementZones() {
    for (uint32_t s = 1; s < m_seeds.size(); ++s) {
      const TZNZoneSeed& seed = m_seeds[s];
      if (!seed.central || ZoneListFull()) continue;
      const uint16_t z = static_cast<uint16_t>(m_ai->GAIKAs.size());
      auto g = std::make_unique<TGAIKA>();
      g->left = g->right = seed.x;
      g->top = g->bottom = seed.y;
      g->coverage = ZoneFill(seed.x, seed.y, z, g.get(), [&](size_t c) {
        const uint16_t h = m_claim[c];
        return h != 0 && h != kUnclaimed && m_seeds[h].settlement == seed.settlement && m_areaGrid[c] == seed.LSA;
      });
      g->ptm = TPoint{128 * seed.x + 64, 128 * seed.y + 64};
      g->LSA = seed.LSA;
      g->settlement = seed.settlement;
      // The cell under the central building is the settlement's in any
      // case: it leaves the claims, so that no later settlement's fill takes
      // it, and the box holds it, so that moving the zone's record in the
      // merge relabels it too.
      if (const CZNBuilding* central = m_settlements[seed.settlement]->GetCentralBuilding()) {
        const TPoint p = central->GetPos();
        const int32_t cx = p.x >> kGAIKASlotShift, cy = p.y >> kGAIKASlotShift;
        if (p.x >= 0 && p.y >= 0 && Inside(cx, cy)) {
          m_zone[Cell(cx, cy)] = z;
          m_claim[Cell(cx, cy)] = kUnclaimed;
          Widen(g.get(), cx, cy, cx, cy);
        }
      }
      m_ai->setgaika[seed.settlement] = z;
      m_ai->GAIKAs.push_back(std::move(g));
    }
  }

  void BuildFreeZones() {
    for (uint32_t s = 1; s < m_seeds.size(); ++s) {
      const TZNZoneSeed& seed = m_seeds[s];
      for (int32_t cy = seed.top; cy <= seed.bottom; ++cy) {
        for (int32_t cx = seed.left; cx <= seed.right; ++cx) {
          if (m_claim[Cell(cx, cy)] != s || ZoneListFull()) continue;
          const uint16_t z = static_cast<uint16_t>(m_ai->GAIKAs.size());
          auto g = std::make_unique<TGAIKA>();
          ZoneFill(cx, cy, z, g.get(), [&](size_t c) { return m_claim[c] == s; });
          g->ptm = TPoint{128 * cx + 64, 128 * cy + 64};
          g->LSA = seed.LSA;
          m_ai->GAIKAs.push_back(std::move(g));
        }
      }
    }
  }

  void Relabel(const TGAIKA& box, uint16_t from, uint16_t to) {
    for (int32_t cy = box.top; cy <= box.bottom; ++cy)
      for (int32_t cx = box.left; cx <= box.right; ++cx)
        if (m_zone[Cell(cx, cy)] == from) m_zone[Cell(cx, cy)] = to;
  }

  // The neighbours of zone z in its own area, in the order found.
  std::vector<uint16_t> SameAreaNeighbours(uint16_t z) const {
    static const int8_t kOrder[8][2] = {{-1, -1}, {1, 1}, {-1, 0}, {1, 0}, {-1, 1}, {1, -1}, {0, -1}, {0, 1}};
    const TGAIKA& g = *m_ai->GAIKAs[z];
    std::vector<uint16_t> found;
    for (int32_t cy = g.top; cy <= g.bottom; ++cy) {
      for (int32_t cx = g.left; cx <= g.right; ++cx) {
        if (m_zone[Cell(cx, cy)] != z) continue;
        for (const auto& d : kOrder) {
          const int32_t nx = cx + d[0], ny = cy + d[1];
          if (!Inside(nx, ny)) continue;
          const uint16_t n = m_zone[Cell(nx, ny)];
          if (n && n != z && m_ai->GAIKAs[n]->LSA == g.LSA && std::find(found.begin(), found.end(), n) == found.end())
            found.push_back(n);
        }
      }
    }
    return found;
  }

  void MergeSmallZones() {
    auto& zones = m_ai->GAIKAs;
    for (uint32_t z = 1; z < zones.size();) {
      const TGAIKA& g = *zones[z];
      const int32_t boxCells = (g.bottom - g.top + 1) * (g.right - g.left + 1);
      if (boxCells >= 15 || g.settlement >= 0) {
        ++z;
        continue;
      }
      const std::vector<uint16_t> neighbours = SameAreaNeighbours(static_cast<uint16_t>(z));
      if (neighbours.empty()) {
        ++z;
        continue;
      }
      const uint16_t f = neighbours[0];
      Relabel(g, static_cast<uint16_t>(z), f);
      Widen(zones[f].get(), g.left, g.top, g.right, g.bottom);
      const uint32_t last = static_cast<uint32_t>(zones.size() - 1);
      if (z < last) {
        Relabel(*zones[last], static_cast<uint16_t>(last), static_cast<uint16_t>(z));
        if (zones[last]->settlement >= 0) m_ai->setgaika[zones[last]->settlement] = static_cast<int32_t>(z);
        zones[z] = std::move(zones[last]);
      }
      zones.pop_back();
      z = 2;
    }
  }

  void ComputeZoneAdjacency() {
    static const int8_t kOrder[8][2] = {{-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    auto& zones = m_ai->GAIKAs;
    for (auto& g : zones) {
      g->coverage = 0;
      g->adj.clear();
    }
    auto link = [](std::vector<uint16_t>& list, uint16_t v) {
      auto it = std::lower_bound(list.begin(), list.end(), v);
      if (it == list.end() || *it != v) list.insert(it, v);
    };
    for (int32_t cy = 0; cy < m_h; ++cy) {
      for (int32_t cx = 0; cx < m_w; ++cx) {
        const uint16_t b = m_zone[Cell(cx, cy)];
        if (!b) continue;
        ++zones[b]->coverage;
        for (const auto& d : kOrder) {
          const int32_t nx = cx + d[0], ny = cy + d[1];
          if (!Inside(nx, ny)) continue;
          const uint16_t n = m_zone[Cell(nx, ny)];
          if (n && n != b) {
            link(zones[b]->adj, n);
            link(zones[n]->adj, b);
          }
        }
      }
    }
  }

  // All 64 passability cells of the slot cell clear; cells beyond the map
  // are blocked.
  bool IsSlotCellFree(int32_t cx, int32_t cy) const {
    if (!Inside(cx, cy) || !m_in.pass) return false;
    for (int32_t py = cy * 8; py < cy * 8 + 8; ++py) {
      for (int32_t px = cx * 8; px < cx * 8 + 8; ++px) {
        if (static_cast<uint32_t>(px) >= m_in.width / 16 || static_cast<uint32_t>(py) >= m_in.height / 16) return false;
        if (m_in.pass->Get(static_cast<uint32_t>(px), static_cast<uint32_t>(py))) return false;
      }
    }
    return true;
  }

  bool OwnFree(uint32_t j, int32_t cx, int32_t cy) const {
    return Inside(cx, cy) && m_zone[Cell(cx, cy)] == j && IsSlotCellFree(cx, cy);
  }

  void PlaceZoneCentre(uint32_t j) {
    TGAIKA& g = *m_ai->GAIKAs[j];
    if (g.settlement >= 0) return;
    const int32_t b = (g.left + g.right) / 2, c = (g.top + g.bottom) / 2;
    if (OwnFree(j, b, c)) {
      g.ptm = TPoint{128 * b, 128 * c};
      return;
    }
    const int32_t around[4][2] = {{b - 1, c}, {b, c - 1}, {b + 1, c}, {b, c + 1}};
    for (const auto& p : around) {
      if (OwnFree(j, p[0], p[1])) {
        g.ptm = TPoint{128 * p[0] + 64, 128 * p[1] + 64};
        return;
      }
    }
    for (int32_t cy = g.top; cy <= g.bottom; ++cy) {
      for (int32_t cx = g.left; cx <= g.right; ++cx) {
        if (!Inside(cx, cy) || m_zone[Cell(cx, cy)] != j) continue;
        bool whole = true;
        for (int32_t dy = -1; dy <= 1 && whole; ++dy)
          for (int32_t dx = -1; dx <= 1 && whole; ++dx)
            if (Inside(cx + dx, cy + dy) && !OwnFree(j, cx + dx, cy + dy)) whole = false;
        if (whole) {
          g.ptm = TPoint{128 * cx, 128 * cy};
          return;
        }
      }
    }
  }

  void AssignShipyardLSAs() {
    for (size_t i = 0; i < m_settlements.size(); ++i) {
      const CZNSettlement* set = m_settlements[i];
      CZNBuilding* central = set ? set->GetCentralBuilding() : nullptr;
      if (!central || !IsOfClass(central->GetScriptClass(), "BaseShipyard")) continue;
      const TGAIKA* zone = m_ai->GetGAIKA(static_cast<uint32_t>(m_ai->setgaika[i]));
      central->lsaGround = zone ? zone->LSA : 0;
      if (!central->pointsready) central->ComputeExitPoints();
      const std::vector<TPoint>& exits = central->exitLand.Points();
      // A shipyard without an exit point has no water area.
      if (exits.empty()) {
        central->lsaWater = 0;
        continue;
      }
      // The sea zone the ring search finds around the first exit point; when
      // it finds none, its answer (the zone at the point) is the shore's
      // land, and the sea is looked for further off: first through the
      // water the ships launch onto, then over the shipyard's own land.
      const uint16_t ground = central->lsaGround;
      uint16_t sea = SeaOfZone(m_ai->FindNearbyZoneOfLSAType(exits[0].x, exits[0].y, true, ground), ground);
      if (!sea) sea = LaunchSea(central->exitWater.Points(), ground);
      if (!sea) sea = ShoreSea(central, ground);
      central->lsaWater = sea;
    }
  }

  // The nearest sea to a shipyard over its own land: a fill over the slot
  // cells of its land area `ground` and of no area, from the cells of the
  // shipyard's exit points (water ones first, then land ones, in their
  // order), first-in first-out in the fixed neighbour order, at most
  // kShoreReach cells from the cell of its first point each way; the first
  // cell reached that lies in a zone of a sea area gives that area. 0 when
  // none is reached.
  uint16_t ShoreSea(const CZNBuilding* central, uint16_t ground) const {
    static constexpr int32_t kShoreReach = 24;
    std::vector<TPoint> starts = central->exitWater.Points();
    const std::vector<TPoint>& land = central->exitLand.Points();
    starts.insert(starts.end(), land.begin(), land.end());
    if (starts.empty() || !ground) return 0;
    const int32_t ox = starts[0].x >> kGAIKASlotShift, oy = starts[0].y >> kGAIKASlotShift;
    auto within = [&](int32_t cx, int32_t cy) {
      return Inside(cx, cy) && std::abs(cx - ox) <= kShoreReach && std::abs(cy - oy) <= kShoreReach;
    };
    std::vector<uint8_t> seen(static_cast<size_t>(m_w) * m_h, 0);
    m_queue.clear();
    for (const TPoint& p : starts) {
      const int32_t cx = p.x >> kGAIKASlotShift, cy = p.y >> kGAIKASlotShift;
      if (p.x < 0 || p.y < 0 || !within(cx, cy) || seen[Cell(cx, cy)]) continue;
      seen[Cell(cx, cy)] = 1;
      m_queue.push_back(Cell(cx, cy));
    }
    for (size_t head = 0; head < m_queue.size(); ++head) {
      const size_t c = m_queue[head];
      const int32_t cx = static_cast<int32_t>(c % m_w), cy = static_cast<int32_t>(c / m_w);
      const uint16_t sea = SeaOfZone(m_ai->GetSlot(cx, cy), ground);
      if (sea) return sea;
      // Only the shipyard's own land and the cells of no area (blocked
      // shore bands, pools too small to count) lead on; a start cell of
      // another area is looked at but goes no further.
      if (m_areaGrid[c] != ground && m_areaGrid[c] != 0) continue;
      for (const auto& d : kFillOrder) {
        const int32_t nx = cx + d[0], ny = cy + d[1];
        if (!within(nx, ny) || seen[Cell(nx, ny)]) continue;
        seen[Cell(nx, ny)] = 1;
        m_queue.push_back(Cell(nx, ny));
      }
    }
    return 0;
  }

  // The area of zone z when it is a sea other than `exclude`, else 0.
  uint16_t SeaOfZone(uint16_t z, uint16_t exclude) const {
    const TGAIKA* g = m_ai->GetGAIKA(z);
    const TLSA* a = g ? Area(g->LSA) : nullptr;
    return z && a && a->type == 1 && g->LSA != exclude ? g->LSA : 0;
  }

  // The sea a shipyard's ships launch onto: a fill from its water exit
  // points (where a launched ship appears) over the clear water cells of
  // the passability grid, first-in first-out in the fixed neighbour order,
  // at most kSeaReach cells from the first point each way; the first cell
  // lying in a zone of a sea area other than `exclude` gives that area.
  // The slot cell at a launch point is often counted to the shore's land,
  // so the fill goes on through the water to the sea's own cells. 0 when
  // no sea is reached.
  uint16_t LaunchSea(const std::vector<TPoint>& starts, uint16_t exclude) const {
    static constexpr int32_t kSeaReach = 24 * 8;  // 24 slot cells
    const int32_t cols = static_cast<int32_t>(m_in.width / 16), rows = static_cast<int32_t>(m_in.height / 16);
    // Without areas (an input the area build refused) there is no sea.
    if (starts.empty() || !m_w || !m_h || !m_in.pass || !m_in.pass->HasData() || m_in.pass->width != m_in.width ||
        m_in.pass->height != m_in.height)
      return 0;
    const int32_t ox = starts[0].x >> 4, oy = starts[0].y >> 4;
    const int32_t left = std::max(0, ox - kSeaReach), top = std::max(0, oy - kSeaReach);
    const int32_t right = std::min(cols - 1, ox + kSeaReach), bottom = std::min(rows - 1, oy + kSeaReach);
    if (left > right || top > bottom) return 0;
    const int32_t bw = right - left + 1;
    std::vector<uint8_t> seen(static_cast<size_t>(bw) * (bottom - top + 1), 0);
    std::vector<TPoint> queue;
    auto push = [&](int32_t px, int32_t py) {
      if (px < left || py < top || px > right || py > bottom) return;
      uint8_t& mark = seen[static_cast<size_t>(py - top) * bw + (px - left)];
      if (mark) return;
      mark = 1;
      queue.push_back(TPoint{px, py});
    };
    for (const TPoint& p : starts)
      if (p.x >= 0 && p.y >= 0) push(p.x >> 4, p.y >> 4);
    for (size_t head = 0; head < queue.size(); ++head) {
      const TPoint c = queue[head];
      const uint16_t sea = SeaOfZone(m_ai->GetSlot(c.x >> 3, c.y >> 3), exclude);
      if (sea) return sea;
      for (const auto& d : kFillOrder) {
        const int32_t nx = c.x + d[0], ny = c.y + d[1];
        if (nx < 0 || ny < 0 || nx >= cols || ny >= rows) continue;
        if (m_in.pass->Get(static_cast<uint32_t>(nx), static_cast<uint32_t>(ny))) continue;
        if (!IsWaterAt(m_in, nx * 16 + 8, ny * 16 + 8)) continue;
        push(nx, ny);
      }
    }
    return 0;
  }

  CZNGlobalAI* m_ai;
  const LSAMapInput& m_in;
  const std::vector<CZNSettlement*>& m_settlements;
  std::vector<uint16_t> m_areaGrid;
  uint16_t m_w = 0, m_h = 0;
  std::vector<uint16_t> m_claim;
  std::vector<uint16_t> m_zone;
  std::vector<uint16_t> m_stamp;
  mutable std::vector<size_t> m_queue;
  std::vector<TZNZoneSeed> m_seeds;
};

}  // namespace

void CZNGlobalAI::BuildLSAs() {
  CZNMap* map = GetCurrentMap();
  LSAMapInput in;
  static const std::vector<CZNSettlement*> kNone;
  if (map) {
    in.pass = &map->pass;
    in.types = map->terrain ? &map->terrain->types : nullptr;
    in.width = static_cast<uint32_t>(map->Width());
    in.height = static_cast<uint32_t>(map->Height());
  }
  BuildLSAs(in, map ? map->settlements : kNone);
}

void CZNGlobalAI::BuildLSAs(const LSAMapInput& in, const std::vector<CZNSettlement*>& settlements) {
  MAIKAs.clear();
  setgaika.assign(settlements.size(), 0);
  ZoneBuilder(this, in, settlements).Run();
}

uint16_t CZNGlobalAI::FindNearbyZoneOfLSAType(int32_t x, int32_t y, bool sea, uint16_t exclude) const {
  const int32_t wanted = sea ? 1 : 2;
  auto fits = [&](uint16_t z, bool free) {
    const TGAIKA* g = GetGAIKA(z);
    const TLSA* a = g ? GetLSA(g->LSA) : nullptr;
    return z && g->LSA && a && a->type == wanted && g->LSA != exclude && (!free || g->settlement < 0);
  };
  const uint16_t here = GetGAIKAAt(x, y);
  if (fits(here, false)) return here;
  uint16_t best = 0;
  auto consider = [&](int64_t px, int64_t py) {
    if (px < INT32_MIN || py < INT32_MIN || px > INT32_MAX || py > INT32_MAX) return;
    const uint16_t z = GetGAIKAAt(static_cast<int32_t>(px), static_cast<int32_t>(py));
    if (fits(z, true) && (!best || GAIKAs[z]->coverage > GAIKAs[best]->coverage)) best = z;
  };
  for (int64_t r = 1; r <= 3; ++r) {
    const int64_t x0 = x - 128 * r, y0 = y - 128 * r;
    for (int64_t k = 0; k <= 2 * r; ++k) {
      consider(x0, y0 + 128 * k);
      consider(x0 + 256 * r, y0 + 128 * k);
    }
    for (int64_t k = 0; k <= 2 * r; ++k) {
      consider(x0 + 128 * k, y0);
      consider(x0 + 128 * k, y0 + 256 * r);
    }
  }
  return best ? best : here;
}
