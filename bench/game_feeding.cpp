// The feeding search of a unit that ran out of food among 2,000 units of
// one player spread over a 16384 x 16384 map (sight 600, so each search
// looks at a circle of radius 1,112 around the unit). Items: searches
// (goal: at least 20,000 a second).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_game_support.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "persist/thread_manager.h"

namespace {

class World {
 public:
  World() {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/eater.sc.xml",
               "<class id='Eater' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='50' sight='600' radius='16' max_food='20' feeds='1'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    base.Start(routines, 2, 16384);
  }
  ~World() {
    for (CZNUnit* u : units) u->Delete();
    base.game->GetSyncThreadManager()->RunUntil(base.game->GetSyncThreadManager()->GetCurrentTime() + 10);
  }
  CZNUnit* Eater(TPoint at, int32_t food) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance("Eater", &o);
    auto* u = KindOf<CZNUnit>(o);
    u->SetPlayer(0);
    u->SetPos(at, true, true);
    u->food = food;
    u->UpdateFoodFlag();
    units.push_back(u);
    return u;
  }

  bench::BenchGame base{"dm_feeding_bench"};
  std::vector<CZNUnit*> units;
};

void BM_FeedThreadAmong2000Units(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  // A seeded spread; every unit carries plenty, so no source runs dry.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int32_t>((seed >> 8) % n);
  };
  for (int32_t i = 0; i < 2000; ++i) world.Eater(TPoint{64 + next(16256), 64 + next(16256)}, 1000000);
  int64_t fed = 0;
  size_t k = 0;
  for (auto _ : state) {
    CZNUnit* u = world.units[k];
    k = (k + 1) % world.units.size();
    const int32_t keep = u->food;
    u->food = 0;
    u->FeedThread();
    fed += u->food > 0;
    u->food = keep;
  }
  if (fed == 0) state.SkipWithError("no search found food");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FeedThreadAmong2000Units);

}  // namespace
