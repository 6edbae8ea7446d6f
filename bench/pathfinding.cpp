// Routing on a 16384-unit map (1024 x 1024 tiles) with seeded obstacles
// (rectangles, walls with gaps, closed boxes; about a quarter of the tiles)
// and 1000 fixed start and target pairs 40 to 200 tiles apart.
//
// The anchor is a plain A* written here: std::priority_queue, whole-grid
// costs reset by a generation stamp, the same four neighbours, step cost,
// estimate and 8000-pop budget as the tile pathfinder, no string pulling.
// Each comparison gives both the same goal, so both do the same work:
//   TileSearch / AnchorAStar            the target tile itself
//   TileSearchEnclosed / ...Enclosed    a target inside a closed box (no
//                                       search can reach it: the budget)
//   TileSearchEnclosedRemembered        the same searches asked again, as
//                                       stuck units ask them: after the
//                                       first round from the pathfinder's
//                                       memory of long searches (`recalled`
//                                       is the share); the rows above run
//                                       with that memory off
//   TileSearchFarWeighted               the TileSearch pairs as units search
//                                       them: a start farther than
//                                       kFarTiles from its target weighs the
//                                       estimate (not equal work: more
//                                       `reached`, fewer pops per route)
//   TileSearchRing / AnchorAStarRing    any tile holding a sample of the
//                                       destination map of a whole request:
//                                       six rings of 200 to 0 units round
//                                       the target (the first reached ends
//                                       the search)
// WholeRequest is what a unit's order runs for the same rings (SetupCircle,
// the rings, FindPath with its direct-line try and string pulling).
// Goals: TileSearch routes/s at least 1.0x the anchor's, the same for the
// ring and enclosed pairs; WholeRequest at least 0.8x AnchorAStarRing.
// Every row reports `reached`, the share of searches that reached their
// goal (equal between the rows of a comparison when the work is equal), and
// pops per route; TileSearch the node-block bytes held after 1000 searches;
// CoopChoke the cooperative steps/s of 500 units pressing through one gap.
//
// The smart pathfinder (its graph built once from the same map; the build
// marks unreached pockets blocked, so every row below runs on that map):
//   AnchorAStarFar / SmartFar   1000 pairs 300 to 900 tiles apart, one
//                               sample on the target; the anchor without a
//                               pop budget. Goal: SmartFar at least 10x the
//                               anchor's routes/s, its `reached` at least
//                               0.99 of the anchor's.
//   SmartLength                 the 40-200 tile pairs measured as the test
//                               window does with both pathfinders:
//                               `length_ratio` (smart over tile, pairs both
//                               reach) at most 1.15.
//   SmartBuild                  the synchronous build of the whole graph:
//                               at most 1.5 s; `memory` is its estimate.
//   SmartSlices                 the time-sliced build step by step, in
//                               CPU time: `slowest_quantum_ms` at most 5;
//                               the slowest of each kind of step too.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <queue>
#include <vector>

#include "foundation/random.h"
#include "game/map/map.h"
#include "game/movement/path_coop.h"
#include "game/movement/path_test_window.h"
#include "game/movement/smart_pathfinder.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/movement/pathfinder.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"

namespace {

constexpr int32_t kTiles = 1024;

struct Pair {
  TPoint from, to;  // map units, tile centres
};

struct World {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  CZNMap* map = nullptr;
  std::vector<Pair> pairs, enclosed, far;
  CZNSmartPathfinder* smart = nullptr;
  World() {
    ResetHandles();
    SetGameThreadManagers(&sync, &real, &local);
    map = new CZNMap(kTiles * 16, kTiles * 16);
    SetCurrentMap(map);
    CLcgRandom rnd;
    rnd.SetSeed(2025);
    auto block = [&](int32_t x, int32_t y) {
      if (x >= 0 && y >= 0 && x < kTiles && y < kTiles) map->pass.Set(uint32_t(x), uint32_t(y), 1);
    };
    // Rectangles.
    for (int i = 0; i < 9000; ++i) {
      int32_t x = rnd.Range(0, kTiles - 1), y = rnd.Range(0, kTiles - 1);
      int32_t w = rnd.Range(2, 12), h = rnd.Range(2, 12);
      for (int32_t a = 0; a < w; ++a)
        for (int32_t b = 0; b < h; ++b) block(x + a, y + b);
    }
    // Walls with gaps.
    for (int i = 0; i < 300; ++i) {
      int32_t x = rnd.Range(0, kTiles - 1), y = rnd.Range(0, kTiles - 1);
      int32_t len = rnd.Range(30, 120), gap = rnd.Range(5, len - 5);
      bool across = rnd.Range(0, 1) != 0;
      for (int32_t k = 0; k < len; ++k)
        if (k < gap || k > gap + 2) across ? block(x + k, y) : block(x, y + k);
    }
    // Closed boxes: the targets of the enclosed pairs.
    std::vector<TPoint> boxes;
    for (int i = 0; i < 100; ++i) {
      int32_t x = rnd.Range(20, kTiles - 30), y = rnd.Range(20, kTiles - 30);
      for (int32_t k = 0; k <= 8; ++k) {
        block(x + k, y);
        block(x + k, y + 8);
        block(x, y + k);
        block(x + 8, y + k);
      }
      for (int32_t a = 1; a < 8; ++a)
        for (int32_t b = 1; b < 8; ++b) map->pass.Set(uint32_t(x + a), uint32_t(y + b), 0);
      boxes.push_back(TPoint{x + 4, y + 4});
    }
    auto freeTile = [&]() {
      for (;;) {
        TPoint t{rnd.Range(0, kTiles - 1), rnd.Range(0, kTiles - 1)};
        if (!map->pass.Get(uint32_t(t.x), uint32_t(t.y))) return t;
      }
    };
    while (pairs.size() < 1000) {
      TPoint a = freeTile();
      TPoint b{a.x + rnd.Range(-200, 200), a.y + rnd.Range(-200, 200)};
      if (b.x < 0 || b.y < 0 || b.x >= kTiles || b.y >= kTiles || map->pass.Get(uint32_t(b.x), uint32_t(b.y)))
        continue;
      double d = std::hypot(double(b.x - a.x), double(b.y - a.y));
      if (d < 40 || d > 200) continue;
      pairs.push_back(Pair{{a.x * 16 + 8, a.y * 16 + 8}, {b.x * 16 + 8, b.y * 16 + 8}});
    }
    for (const TPoint& box : boxes) {
      for (;;) {
        TPoint a = freeTile();
        double d = std::hypot(double(box.x - a.x), double(box.y - a.y));
        if (d < 40 || d > 200) continue;
        enclosed.push_back(Pair{{a.x * 16 + 8, a.y * 16 + 8}, {box.x * 16 + 8, box.y * 16 + 8}});
        break;
      }
    }
    while (far.size() < 1000) {
      TPoint a = freeTile(), b = freeTile();
      double d = std::hypot(double(b.x - a.x), double(b.y - a.y));
      if (d < 300 || d > 900) continue;
      far.push_back(Pair{{a.x * 16 + 8, a.y * 16 + 8}, {b.x * 16 + 8, b.y * 16 + 8}});
    }
    CreatePathfinder(false);
  }
  // The smart pathfinder of the map, built on first use.
  CZNSmartPathfinder* Smart() {
    if (!smart) smart = new CZNSmartPathfinder(true);
    return smart;
  }
  ~World() {
    delete smart;
    DestroyPathfinder();
    delete map;
    SetCurrentMap(nullptr);
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  }
};

World& GetWorld() {
  static World* world = new World();
  return *world;
}

// The anchor: a plain A* over the same grid and rules.
class PlainAStar {
 public:
  PlainAStar() : g(size_t(kTiles) * kTiles), stamp(size_t(kTiles) * kTiles, 0), closed(size_t(kTiles) * kTiles, 0) {}
  // True when the target tile was reached within the budget.
  bool Search(const ZNGrid16x1& pass, TPoint s, TPoint t, int32_t* pops) {
    return Search(pass, s, t, pops, [&](int32_t x, int32_t y) { return x == t.x && y == t.y; });
  }
  // True when a tile for which `goal` holds was reached within the budget;
  // the estimate leads to the tile t.
  template <class Goal>
  bool Search(const ZNGrid16x1& pass, TPoint s, TPoint t, int32_t* pops, Goal goal, int32_t budget = 8000) {
    ++generation;
    struct Entry {
      uint32_t key;
      uint32_t index;
      bool operator<(const Entry& o) const { return key > o.key; }
    };
    std::priority_queue<Entry> open;
    auto est = [&](int32_t x, int32_t y) {
      double dx = x - t.x, dy = y - t.y;
      return uint32_t(std::trunc(std::sqrt(dx * dx + dy * dy) * 131072.0));
    };
    const uint32_t si = uint32_t(s.y * kTiles + s.x);
    stamp[si] = generation;
    g[si] = 0;
    closed[si] = 0;
    open.push(Entry{est(s.x, s.y), si});
    *pops = 0;
    static const int32_t nb[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    while (!open.empty()) {
      Entry e = open.top();
      open.pop();
      if (++*pops > budget) return false;
      if (closed[e.index] == generation) continue;
      closed[e.index] = generation;
      const int32_t x = int32_t(e.index % kTiles), y = int32_t(e.index / kTiles);
      if (goal(x, y)) return true;
      const uint32_t ng = g[e.index] + 0x20000;
      for (const auto& d : nb) {
        const int32_t nx = x + d[0], ny = y + d[1];
        if (nx < 0 || ny < 0 || nx >= kTiles || ny >= kTiles || pass.Get(uint32_t(nx), uint32_t(ny))) continue;
        const uint32_t ni = uint32_t(ny * kTiles + nx);
        if (stamp[ni] == generation && g[ni] <= ng) continue;
        stamp[ni] = generation;
        g[ni] = ng;
        open.push(Entry{ng + est(nx, ny), ni});
      }
    }
    return false;
  }

 private:
  std::vector<uint32_t> g, stamp, closed;
  uint32_t generation = 0;
};

// The destination map of a whole request: six rings of 200 to 0 units
// round the target (a single ring of radius 0 is the target tile alone).
void SetupRings(const Pair& p, bool rings) {
  g_localTileMap.SetupCircle(p.to.x, p.to.y, rings ? 200 : 0, nullptr);
  if (!rings) {
    g_localTileMap.AddRing(p.to.x, p.to.y, 0);
  } else {
    for (int32_t k = 0, r = 200; k < 6; ++k, r -= 40) g_localTileMap.AddRing(p.to.x, p.to.y, r);
  }
  g_localTileMap.Finalize();
}

void Report(benchmark::State& state, int64_t routes, int64_t reached, int64_t pops) {
  state.SetItemsProcessed(routes);
  state.counters["pops/route"] = double(pops) / double(routes ? routes : 1);
  state.counters["reached"] = double(reached) / double(routes ? routes : 1);
}

void RunAnchor(benchmark::State& state, const std::vector<Pair>& pairs, bool rings) {
  World& w = GetWorld();
  PlainAStar astar;
  int64_t pops = 0, routes = 0, reached = 0;
  for (auto _ : state) {
    for (const Pair& p : pairs) {
      int32_t n = 0;
      const TPoint from{p.from.x >> 4, p.from.y >> 4}, to{p.to.x >> 4, p.to.y >> 4};
      bool hit;
      if (rings) {
        // The same goal tiles as the tile search: those holding a sample.
        SetupRings(p, true);
        const TPoint best = g_localTileMap.BestPoint();
        hit = astar.Search(w.map->pass, from, {best.x >> 4, best.y >> 4}, &n, [](int32_t x, int32_t y) {
          const TPoint* cell = g_localTileMap.GetCellSamples(x, y);
          return cell && cell->x >= 0;
        });
      } else {
        hit = astar.Search(w.map->pass, from, to, &n);
      }
      reached += hit ? 1 : 0;
      pops += n;
      ++routes;
    }
  }
  Report(state, routes, reached, pops);
}

void RunTileSearch(benchmark::State& state, const std::vector<Pair>& pairs, bool rings, bool memory = false,
                   bool farWeighting = false) {
  World& w = GetWorld();
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  // The comparisons search every time, with the anchor's plain estimate;
  // the remembered row repeats its searches as stuck units do and takes
  // them from memory.
  tiles->SetFarWeighting(farWeighting);
  tiles->SetMemory(memory);
  const int32_t recalledBefore = tiles->RecalledSearches();
  std::vector<TPoint> chain;
  int64_t pops = 0, routes = 0, reached = 0;
  for (auto _ : state) {
    for (const Pair& p : pairs) {
      SetupRings(p, rings);
      tiles->TileSearch(p.from.x, p.from.y, 0, 0, nullptr, &chain);
      reached += tiles->LastResult() == kRouteReached ? 1 : 0;
      pops += tiles->LastPops();
      ++routes;
    }
  }
  uint32_t blocked = 0;
  for (uint32_t y = 0; y < kTiles; ++y)
    for (uint32_t x = 0; x < kTiles; ++x) blocked += w.map->pass.Get(x, y);
  state.counters["blocked_share"] = double(blocked) / double(kTiles * kTiles);
  Report(state, routes, reached, pops);
  state.counters["block_bytes"] = double(tiles->BlockBytes());
  if (memory) state.counters["recalled"] = double(tiles->RecalledSearches() - recalledBefore) / double(routes);
  tiles->SetMemory(true);
  tiles->SetFarWeighting(true);
}

void BM_AnchorAStar(benchmark::State& state) { RunAnchor(state, GetWorld().pairs, false); }
void BM_TileSearch(benchmark::State& state) { RunTileSearch(state, GetWorld().pairs, false); }
void BM_AnchorAStarEnclosed(benchmark::State& state) { RunAnchor(state, GetWorld().enclosed, false); }
void BM_TileSearchEnclosed(benchmark::State& state) { RunTileSearch(state, GetWorld().enclosed, false); }
void BM_TileSearchEnclosedRemembered(benchmark::State& state) {
  RunTileSearch(state, GetWorld().enclosed, false, true);
}
void BM_TileSearchFarWeighted(benchmark::State& state) {
  RunTileSearch(state, GetWorld().pairs, false, false, true);
}
void BM_AnchorAStarRing(benchmark::State& state) { RunAnchor(state, GetWorld().pairs, true); }
void BM_TileSearchRing(benchmark::State& state) { RunTileSearch(state, GetWorld().pairs, true); }

void BM_WholeRequest(benchmark::State& state) {
  World& w = GetWorld();
  int64_t routes = 0, reached = 0;
  for (auto _ : state) {
    for (const Pair& p : w.pairs) {
      CZNSPath path(40);
      g_localTileMap.SetupCircle(p.to.x, p.to.y, 200, nullptr);
      for (int32_t k = 0, r = 200; k < 6; ++k, r -= 40) g_localTileMap.AddRing(p.to.x, p.to.y, r);
      PathRequest req;
      req.startX = p.from.x;
      req.startY = p.from.y;
      req.path = &path;
      benchmark::DoNotOptimize(g_pathfinder->FindPath(req));
      reached += path.GetResultCode() == kRouteReached ? 1 : 0;
      ++routes;
    }
  }
  state.SetItemsProcessed(routes);
  state.counters["reached"] = double(reached) / double(routes ? routes : 1);
}

// 500 units walking east through a three-tile gap in a wall, each with a
// cooperative path; one item is one step asked for (and taken).
void BM_CoopChoke(benchmark::State& state) {
  ResetHandles();
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  SetGameThreadManagers(&sync, &real, &local);
  auto* map = new CZNMap(4096, 4096);
  SetCurrentMap(map);
  for (uint32_t y = 0; y < 256; ++y)
    if (y < 120 || y > 122) map->pass.Set(128, y, 1);
  CLcgRandom rnd;
  rnd.SetSeed(9);
  SetPathRandom(&rnd);
  std::vector<std::unique_ptr<CZNUnit>> units;
  // A route through the gap to the far side; a unit whose route ends turns
  // back through the gap, so the crowd keeps pressing through it.
  auto send = [](CZNUnit* u, int i) {
    const int32_t side = u->x < 2048 ? 1 : -1;
    auto* route = new CZNSPath(24);
    route->points = {u->GetPos(), {2056 - side * 40, 1944}, {2056 + side * 40, 1944},
                     {2056 + side * (400 + (i % 25) * 12), 1700 + (i / 25) * 24}};
    route->ComputeLength();
    u->SetPath(new CZNPathCoop(route, u));
  };
  for (int i = 0; i < 500; ++i) {
    auto u = std::make_unique<CZNUnit>();
    u->classRadius = 12;
    u->walkStepLength = 24;
    u->SetPos(1400 + (i % 25) * 24, 1700 + (i / 25) * 24);
    send(u.get(), i);
    units.push_back(std::move(u));
  }
  int64_t steps = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < units.size(); ++i) {
      CZNUnit* u = units[i].get();
      TPoint p;
      int32_t d = 200;
      if (!u->GetPath()->NextPoint(&p, &d)) {
        send(u, int(i));
        continue;
      }
      u->SetPos(p.x, p.y);
      u->GetPath()->Advance();
      ++steps;
    }
  }
  state.SetItemsProcessed(steps);
  units.clear();
  SetPathRandom(nullptr);
  delete map;
  SetCurrentMap(GetWorld().map);
  SetGameThreadManagers(&GetWorld().sync, &GetWorld().real, &GetWorld().local);
}

// The anchor without a budget on the far pairs.
void BM_AnchorAStarFar(benchmark::State& state) {
  World& w = GetWorld();
  w.Smart();  // the same map as the smart rows
  PlainAStar astar;
  int64_t pops = 0, routes = 0, reached = 0;
  for (auto _ : state) {
    for (const Pair& p : w.far) {
      int32_t n = 0;
      const TPoint from{p.from.x >> 4, p.from.y >> 4}, to{p.to.x >> 4, p.to.y >> 4};
      const bool hit = astar.Search(
          w.map->pass, from, to, &n, [&](int32_t x, int32_t y) { return x == to.x && y == to.y; }, INT32_MAX);
      reached += hit ? 1 : 0;
      pops += n;
      ++routes;
    }
  }
  Report(state, routes, reached, pops);
}

void BM_SmartFar(benchmark::State& state) {
  World& w = GetWorld();
  CZNSmartPathfinder* smart = w.Smart();
  int64_t routes = 0, reached = 0;
  for (auto _ : state) {
    for (const Pair& p : w.far) {
      reached += MeasureRoute(smart, p.from.x, p.from.y, p.to.x, p.to.y, 0, nullptr) != kUnreachedRoute ? 1 : 0;
      ++routes;
    }
  }
  state.SetItemsProcessed(routes);
  state.counters["reached"] = double(reached) / double(routes ? routes : 1);
  state.counters["memory"] = double(smart->data ? smart->data->MemoryEstimate() : 0);
}

void BM_SmartLength(benchmark::State& state) {
  World& w = GetWorld();
  CZNSmartPathfinder* smart = w.Smart();
  int64_t ownSum = 0, tileSum = 0, routes = 0, both = 0;
  for (auto _ : state) {
    for (const Pair& p : w.pairs) {
      const int32_t m = MeasureRoute(smart, p.from.x, p.from.y, p.to.x, p.to.y, 0, nullptr);
      const int32_t l = MeasureRoute(g_pathfinder, p.from.x, p.from.y, p.to.x, p.to.y, 0, nullptr);
      if (m != kUnreachedRoute && l != kUnreachedRoute) {
        ownSum += m;
        tileSum += l;
        ++both;
      }
      ++routes;
    }
  }
  state.SetItemsProcessed(routes);
  state.counters["length_ratio"] = double(ownSum) / double(tileSum ? tileSum : 1);
  state.counters["both_reached"] = double(both) / double(routes ? routes : 1);
}

void BM_SmartBuild(benchmark::State& state) {
  GetWorld().Smart();
  int64_t memory = 0;
  for (auto _ : state) {
    CZNSmartPathfinder pf(true);
    memory = pf.data ? pf.data->MemoryEstimate() : 0;
  }
  state.counters["memory"] = double(memory);
}

// The slowest quantum of each kind of the sliced build, in CPU time (the
// process runs one thread; CPU time is not inflated by a loaded machine).
struct QuantumTimes {
  double slowest[8] = {};
  template <class Step>
  bool Run(int kind, Step step) {
    const std::clock_t t0 = std::clock();
    const bool more = step();
    const double ms = 1000.0 * double(std::clock() - t0) / CLOCKS_PER_SEC;
    if (ms > slowest[kind]) slowest[kind] = ms;
    return more;
  }
};

void BM_SmartSlices(benchmark::State& state) {
  World& w = GetWorld();
  w.Smart();
  QuantumTimes t;
  int64_t quanta = 0;
  auto once = [](void (*f)()) {
    return [f] {
      f();
      return false;
    };
  };
  for (auto _ : state) {
    BeginPathfinderInit();
    while (t.Run(0, SPFFindAreasQuant)) ++quanta;
    t.Run(1, once(SPFInitData));
    t.Run(2, once(SPFInitDirectionData));
    t.Run(3, once(SPFInitPointToAreaData));
    t.Run(4, once(SPFInitConnectData));
    while (t.Run(5, SPFCalcConnectHighResQuant)) ++quanta;
    t.Run(6, once(SPFIncreaseConnect));
    while (t.Run(7, SPFIncreaseConnectQuant)) ++quanta;
    // Not installed: the tile pathfinder stays the global one.
    DiscardPathfinderInit();
  }
  static const char* const kNames[8] = {"areas_ms", "data_ms", "direction_ms", "lookup_ms",
                                        "connect_ms", "row_ms", "shortcuts_ms", "links_ms"};
  double slowest = 0;
  for (int k = 0; k < 8; ++k) {
    state.counters[kNames[k]] = t.slowest[k];
    slowest = std::max(slowest, t.slowest[k]);
  }
  state.counters["slowest_quantum_ms"] = slowest;
  state.counters["quanta"] = double(quanta) / double(state.iterations());
}

BENCHMARK(BM_AnchorAStar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileSearchFarWeighted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorAStarEnclosed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileSearchEnclosed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileSearchEnclosedRemembered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorAStarRing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TileSearchRing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRequest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoopChoke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnchorAStarFar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartFar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartLength)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmartBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SmartSlices)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
