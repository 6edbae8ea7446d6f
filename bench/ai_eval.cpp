// Strength around a point (the AI scripts' Eval) among 2,000 units of eight
// players spread over a 4096 x 4096 map: one call sums the units within
// 600 map units of one of 64 fixed points by their owners' relation to the
// player (goal: 50,000 calls a second). The anchor is the map's own circle
// query over the same circles, which lists the units and weighs nothing.
#include <benchmark/benchmark.h>

#include <vector>

#include "ai/army.h"
#include "ai/unit_type_natives.h"
#include "bench_game_support.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"

namespace {

constexpr int32_t kRange = 600;

class World {
 public:
  World() {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/soldier.sc.xml",
               "<class id='Soldier' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='50' minattack='3' maxattack='6' defensemelee='2' sight='600' range='40'"
               " radius='16' speed='128' target_factor='0' damage_type='slash' feeds='0'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    base.Start(routines, 2, 4096);
    if (base.error) return;
    for (int32_t p = 0; p < 16; ++p) base.game->GetPlayer(p)->army = NewArmyForPlayer(p);
    // Players 0 and 1 keep a cease fire; the others are enemies.
    base.game->GetPlayer(0)->relations[1] |= kRelCeaseFire;
    base.game->GetPlayer(1)->relations[0] |= kRelCeaseFire;
    // A fixed scatter (the generator is the game's own formula).
    uint32_t seed = 4242;
    auto next = [&seed](int32_t range) {
      seed = seed * 214013 + 2531011;
      return static_cast<int32_t>((seed >> 16) & 0x7FFF) % range;
    };
    for (int32_t i = 0; i < 2000; ++i) Soldier(i % 8, TPoint{32 + next(4032), 32 + next(4032)});
    for (int32_t i = 0; i < 64; ++i) points.push_back(TPoint{next(4096), next(4096)});
  }
  ~World() {
    if (base.error) return;
    for (int32_t p = 0; p < 16; ++p) {
      delete base.game->GetPlayer(p)->army;
      base.game->GetPlayer(p)->army = nullptr;
    }
    for (CZNUnit* u : units) u->Delete();
    base.game->GetSyncThreadManager()->RunUntil(base.game->GetSyncThreadManager()->GetCurrentTime() + 10);
  }
  void Soldier(int32_t player, TPoint at) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance("Soldier", &o);
    auto* u = KindOf<CZNUnit>(o);
    if (!u) return;
    u->SetPlayer(player);
    u->SetPos(at, true, true);
    units.push_back(u);
  }

  bench::BenchGame base{"dm_ai_eval_bench"};
  std::vector<CZNUnit*> units;
  std::vector<TPoint> points;
};

// Items: Eval calls.
void BM_EvalAmong2000Units(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  size_t i = 0;
  int64_t total = 0;
  for (auto _ : state) {
    int32_t own = 0, ally = 0, enemy = 0;
    EvalAround(1 + static_cast<int32_t>(i % 8), world.points[i % world.points.size()], kRange, &own, &ally, &enemy);
    total += own + ally + enemy;
    ++i;
  }
  benchmark::DoNotOptimize(total);
  if (total == 0) state.SkipWithError("nothing was weighed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_EvalAmong2000Units);

// The anchor: the map's circle query over the same circles (units only).
void BM_MapCircleQueryAnchor(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  size_t i = 0;
  size_t found = 0;
  MapObjList list;
  for (auto _ : state) {
    world.base.map->ForEachObjInCircle(&list, world.points[i % world.points.size()], kRange, kMapObjUnit, nullptr,
                                       0, static_cast<int32_t>(i % 8));
    found += list.size();
    ++i;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["units_per_call"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MapCircleQueryAnchor);

}  // namespace
