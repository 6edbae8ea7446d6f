// Catapults:
//   BM_CatapultBestTarget300   Catapult::BestTarget with 300 enemy buildings
//                              around the catapult, every one within its
//                              sight and range and of one priority (goal:
//                              50,000 calls a second);
//   BM_CatapultBestTarget0     the same call with the huts' owner at peace
//                              with the catapult's: the anchor, the cost of
//                              the slot-cell walk alone (no candidate).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_game_support.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/catapult.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"

namespace {

class World {
 public:
  explicit World(bool enemies) {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/base.sc.xml", "<class id='Base' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>");
    base.Write("classes/catapult.sc.xml",
               "<class id='Catapult' parent='Base' cpp_class='CZNCatapult'><properties maxhealth='400' sight='700'"
               " range='900' min_range='200' radius='32' damage_type='siege' is_central_building='1'"
               " max_units='4'/></class>");
    base.Write("classes/hut.sc.xml",
               "<class id='Hut' parent='Base' cpp_class='CZNBuilding'><properties maxhealth='100' radius='8'"
               " target_priority='1' can_be_attacked='1'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    base.Start(routines, 1, 8192);
    if (base.error) return;
    // At peace, player 0's enemy is player 2, who owns nothing.
    base.game->GetPlayer(0)->enemyflags = enemies ? 2u : 4u;
    base.game->GetPlayer(1)->enemyflags = enemies ? 1u : 0u;
    catapult = CZNCatapult::Place(4000, 4000, 0);
    if (!catapult) {
      base.error = "catapult not placed";
      return;
    }
    CZNSettlement* st = base.map->GetSettlement(CZNSettlement::FirstFreeIndex(base.map), 1,
                                                g_scRegistry->FindClass("Hut"));
    if (!st) {
      base.error = "settlement not made";
      return;
    }
    st->KillAllThreads();
    // 300 huts in 8 directions on rings 300 to 670 units around it.
    static const int32_t kOx[8] = {10, 7, 0, -7, -10, -7, 0, 7}, kOy[8] = {0, 7, 10, 7, 0, -7, -10, -7};
    for (int32_t i = 0; i < 300; ++i) {
      CZNScriptable* out = nullptr;
      if (g_scRegistry->CreateInstance("Hut", &out)) break;
      auto* b = KindOf<CZNBuilding>(out);
      const int32_t ring = 300 + (i / 8) * 10, dx = ring * kOx[i % 8] / 10, dy = ring * kOy[i % 8] / 10;
      b->SetPlayer(1);
      b->SetPos(TPoint{4000 + dx, 4000 + dy}, true, true);
      st->AddBuilding(b->handle);
    }
  }
  bench::BenchGame base{"dm_bench_catapult"};
  CZNCatapult* catapult = nullptr;
};

void Run(benchmark::State& state, bool enemies) {
  World world(enemies);
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  if (enemies && !world.catapult->BestTarget()) {
    state.SkipWithError("no target found");
    return;
  }
  uintptr_t sum = 0;
  for (auto _ : state) sum += reinterpret_cast<uintptr_t>(world.catapult->BestTarget());
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_CatapultBestTarget300(benchmark::State& state) { Run(state, true); }
void BM_CatapultBestTarget0(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_CatapultBestTarget300);
BENCHMARK(BM_CatapultBestTarget0);

}  // namespace
