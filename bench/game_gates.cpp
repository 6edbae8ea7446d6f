// Gates on the walled-bay map's layout (4096 x 4096: a bay from the north
// edge, a town in a ring of wall one 64-unit cell thick with one gateway in
// its north wall, closed by a gate's pass line).
//
//   SearchLinesStamped   tile searches across the map (three in four round
//                        the town and the bay, one in four into the town,
//                        unreachable) with the gate's line stamped once
//                        beforehand (the anchor)
//   SearchLinesToggled   the same searches, each with the gate's line
//                        closed before and opened after, as the paths do
//                        around a search that counts a gate as closed
// Goal: SearchLinesToggled at most 1.2x the anchor's time a search.
//   GameSecond50         one game second of 50 gates' threads (every gate
//                        moving its grille up or down, a step every 70 ms,
//                        resting steps every 67 ms); goal under 0.1 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/map/map.h"
#include "game/movement/path.h"
#include "game/movement/pathfinder.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/gate.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"

namespace {

struct World {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  CZNMap* map = nullptr;
  std::unique_ptr<CZNGate> gate;
  std::vector<TPoint> starts, targets;
  World() {
    ResetHandles();
    SetGameThreadManagers(&sync, &real, &local);
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    auto blockRect = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) map->pass.Set(uint32_t(x), uint32_t(y), 1);
    };
    // The bay (pass cells of 16 units) and the town's wall with the gap in
    // its north side at cells 50-57.
    blockRect(84, 0, 170, 88);
    blockRect(22, 110, 50, 114);
    blockRect(58, 110, 82, 114);
    blockRect(22, 182, 82, 186);
    blockRect(22, 110, 26, 186);
    blockRect(78, 110, 82, 186);
    gate = std::make_unique<CZNGate>(TPoint{784, 1792}, TPoint{944, 1792});
    // Pairs across the map: from the west and south-west, round the town
    // and the bay, to the east; every fourth into the town through its
    // gateway (unreachable while the line is closed).
    for (int32_t i = 0; i < 40; ++i) {
      starts.push_back(TPoint{120 + (i % 4) * 40, 1500 + i * 60});
      targets.push_back(i % 4 == 3 ? TPoint{864, 2400} : TPoint{3900, 300 + i * 90});
    }
    CreatePathfinder(false);
  }
};

World& GetWorld() {
  static World* world = new World();
  return *world;
}

// One search from each start to the town's middle.
int64_t SearchAll(World& w, bool toggle) {
  auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
  std::vector<TPoint> chain;
  int64_t reached = 0;
  for (size_t i = 0; i < w.starts.size(); ++i) {
    const TPoint s = w.starts[i], t = w.targets[i];
    g_localTileMap.SetupCircle(t.x, t.y, 0, nullptr);
    g_localTileMap.AddRing(t.x, t.y, 0);
    g_localTileMap.Finalize();
    if (toggle) w.gate->ClosePassLine();
    tiles->TileSearch(s.x, s.y, 0, 0, nullptr, &chain);
    if (toggle) w.gate->OpenPassLine();
    reached += tiles->LastResult() == kRouteReached ? 1 : 0;
  }
  return reached;
}

void BM_SearchLinesStamped(benchmark::State& state) {
  World& w = GetWorld();
  w.gate->ClosePassLine();
  int64_t searches = 0, reached = 0;
  for (auto _ : state) {
    reached += SearchAll(w, false);
    searches += int64_t(w.starts.size());
  }
  w.gate->OpenPassLine();
  state.SetItemsProcessed(searches);
  state.counters["reached"] = double(reached) / double(searches ? searches : 1);
}

void BM_SearchLinesToggled(benchmark::State& state) {
  World& w = GetWorld();
  int64_t searches = 0, reached = 0;
  for (auto _ : state) {
    reached += SearchAll(w, true);
    searches += int64_t(w.starts.size());
  }
  state.SetItemsProcessed(searches);
  state.counters["reached"] = double(reached) / double(searches ? searches : 1);
}

void BM_GameSecond50(benchmark::State& state) {
  GetWorld();
  std::vector<std::unique_ptr<CZNGate>> gates;
  for (int32_t i = 0; i < 50; ++i) {
    gates.push_back(std::make_unique<CZNGate>(TPoint{100 * i, 100}, TPoint{100 * i + 64, 100}));
    gates.back()->state = i % 2;
    gates.back()->grilley = (i % 2) ? 0 : 70;
  }
  // Each gate's next step time; the second runs every due step in order.
  std::vector<uint32_t> due(gates.size(), 0);
  uint32_t start = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < gates.size(); ++i) due[i] = start;
    for (size_t i = 0; i < gates.size(); ++i)
      while (due[i] < start + 1000) due[i] += gates[i]->StepGate(due[i]);
    // Turn every gate round for the next second.
    for (auto& g : gates) {
      if (g->state == 1) g->CloseNow();
      else g->OpenNow();
    }
    start += 1000;
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_SearchLinesStamped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchLinesToggled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GameSecond50)->Unit(benchmark::kMicrosecond);
