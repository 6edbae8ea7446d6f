// The computer opponent's map analysis at game start:
//   BM_BuildLSAsLargeMap  areas and zones of a 32768-square map: a sea with
//                         nine large islands, each fenced by a band of
//                         blocked cells, and 40 settlements of a town hall
//                         and two houses (goal: under 300 ms);
//   BM_BuildLSAsSkirmish  the same on the bundled skirmish map.
#include <benchmark/benchmark.h>

#include <memory>

#include "ai/global_ai.h"
#include "ai/lsa_map.h"
#include "bench_game_support.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/map/zn_grid.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"

namespace {

// Times the building of areas and zones by a fresh CZNGlobalAI, once on made-up terrain and once
// on a loaded skirmish. LargeWorld draws sea, islands and blocked bands into two grids and places
// the settlements; the first benchmark passes these to BuildLSAs, while the second calls it
// without arguments. Each iteration creates and destroys its own AI object, so no result carries
// over and that cost is part of the time. The counters report the last iteration.
constexpr uint32_t kSide = 32768;

struct LargeWorld {
  // The game itself starts with a side of 4096; the large terrain exists only in these two grids,
  // which are sized in map units.
  LargeWorld() : pass(kSide, kSide), types(kSide, kSide) {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/basetownhall.sc.xml",
               "<class id='BaseTownhall' cpp_class='CZNBuilding'><method sig='idle' vs='s/idle.vs'/>"
               "<properties is_central_building='1'/></class>");
    base.Write("classes/hall.sc.xml", "<class id='Hall' parent='BaseTownhall' cpp_class='CZNBuilding'/>");
    base.Write("classes/house.sc.xml",
               "<class id='House' cpp_class='CZNBuilding'><method sig='idle' vs='s/idle.vs'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    base.Start(routines, 1, 4096);
    if (base.error) return;
    // The sea everywhere, then 3 x 3 islands of 8192 units with a 32-unit blocked band around.
    for (uint32_t y = 0; y < kSide / 64; ++y)
      for (uint32_t x = 0; x < kSide / 64; ++x) types.Set(x, y, kWaterTerrainType);
    for (uint32_t iy = 0; iy < 3; ++iy) {
      for (uint32_t ix = 0; ix < 3; ++ix) {
        // Islands repeat every 10240 units, 8192 of land and 2048 of sea. The last one ends at
        // 30720, which leaves 2048 of sea at the far edge as well.
        const uint32_t x0 = 2048 + ix * 10240, y0 = 2048 + iy * 10240;
        // Steps of 16 visit each pass cell once, and the band is two cells wide: for the first
        // island x = 2016 and 2032 are blocked, and land begins at 2048.
        for (uint32_t y = y0 - 32; y < y0 + 8192 + 32; y += 16)
          for (uint32_t x = x0 - 32; x < x0 + 8192 + 32; x += 16) {
            const bool band = x < x0 || y < y0 || x >= x0 + 8192 || y >= y0 + 8192;
            pass.SetAt(x, y, band ? 1 : 0);
            // Band cells keep the sea type. SetAt takes map units, whereas Set in the loop above
            // takes cell numbers.
            if (!band) types.SetAt(x, y, 1);
          }
      }
    }
    // 40 settlements spread over the islands.
    for (int32_t s = 0; s < 40; ++s) {
      // Settlements go round the islands in turn, so the first four islands get five and the
      // others four. Number 39 is island 3, slot 4, at (6048, 16288).
      const uint32_t island = static_cast<uint32_t>(s) % 9, slot = static_cast<uint32_t>(s) / 9;
      const int32_t x = static_cast<int32_t>(2048 + (island % 3) * 10240 + 1500 + (slot % 3) * 2500);
      const int32_t y = static_cast<int32_t>(2048 + (island / 3) * 10240 + 1500 + (slot / 3) * 2500);
      CZNSettlement* set = base.map->GetSettlement(s, s % 8, g_scRegistry->FindClass("Hall"));
      set->KillAllThreads();
      Add(set, "Hall", x, y);
      Add(set, "House", x + 400, y);
      Add(set, "House", x, y + 400);
      settlements.push_back(set);
    }
  }
  // Places the building before adding it to the settlement. One that cannot be created is left out
  // without an error.
  void Add(CZNSettlement* set, const char* cls, int32_t x, int32_t y) {
    CZNScriptable* out = nullptr;
    if (g_scRegistry->CreateInstance(cls, &out)) return;
    auto* b = KindOf<CZNBuilding>(out);
    if (!b) return;
    b->SetPos(TPoint{x, y}, true, true);
    b->pointsready = 1;
    set->AddBuilding(b->handle);
  }

  bench::BenchGame base{"dm_bench_ai_zones"};
  ZNGrid16x1 pass;
  ZNGrid64x4 types;
  std::vector<CZNSettlement*> settlements;
};

void BM_BuildLSAsLargeMap(benchmark::State& state) {
  LargeWorld world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  // The input holds pointers to the world's grids, so the world must outlive it.
  const LSAMapInput in{&world.pass, &world.types, kSide, kSide};
  uint32_t zones = 0, settled = 0;
  for (auto _ : state) {
    CZNGlobalAI ai;
    ai.BuildLSAs(in, world.settlements);
    zones = ai.GAIKACount();
    benchmark::DoNotOptimize(zones);
    settled = 0;
    // A zone number of 0 means that the settlement got no zone; 40 is the full count.
    for (int32_t z : ai.setgaika) settled += z != 0;
  }
  state.counters["zones"] = zones;
  state.counters["settled"] = settled;
}
// A fixed count keeps the run short: at the goal of 300 ms, ten iterations take about three
// seconds.
BENCHMARK(BM_BuildLSAsLargeMap)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BuildLSAsSkirmish(benchmark::State& state) {
  bench::Skirmish skirmish;
  if (const char* error = skirmish.Start(DM_BENCH_GAME_DIR)) {
    state.SkipWithError(error);
    return;
  }
  uint32_t zones = 0, areas = 0;
  for (auto _ : state) {
    CZNGlobalAI ai;
    ai.BuildLSAs();
    zones = ai.GAIKACount();
    areas = ai.LSACount();
    benchmark::DoNotOptimize(zones);
  }
  state.counters["zones"] = zones;
  state.counters["areas"] = areas;
}
BENCHMARK(BM_BuildLSAsSkirmish)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
