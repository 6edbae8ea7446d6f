// The order queue's step over 500 slots: 500 squads of one player spread
// over an 8192 x 8192 map, each with a send order of a weight from 1 to 50,
// while the order script slot is busy, so every step walks and ranks all 500
// slots and runs none (goal: a step under 50 microseconds).
#include <benchmark/benchmark.h>

#include <vector>

#include "ai/ai.h"
#include "ai/army.h"
#include "ai/execution_ai.h"
#include "ai/squad.h"
#include "ai/squad_forming.h"
#include "bench_game_support.h"
#include "game/gameplay/player.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "script/compiled_script_registry.h"

namespace {

constexpr int32_t kSlots = 500;

class World {
 public:
  World() {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/soldier.sc.xml",
               "<class id='Soldier' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='50' sight='600' range='40' radius='16' speed='128' target_factor='0'"
               " damage_type='slash' feeds='0'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    base.Start(routines, 2, 8192);
    if (base.error) return;
    for (int32_t p = 0; p < 16; ++p) base.game->GetPlayer(p)->army = NewArmyForPlayer(p);
    g_scriptRegistry->CompileAndRegisterScript("data/ai/Busy.vs", "{ while (true) { Sleep(100000); } }", "void",
                                               false);
    ai = new CZNAI(base.game->GetSyncThreadManager(), 1, 1);
    SetPlayerAI(1, ai);
    ai->Start();
    if (ai->RunScript("Busy.vs", "void", CZNAI::kOrderSlot, nullptr, 0) != CZNAI::kOrderSlot) {
      base.error = "BUSY";
      return;
    }
    // Squads 300 units apart, so that none joins another.
    uint32_t seed = 777;
    for (int32_t i = 0; i < kSlots; ++i) {
      const TPoint at{150 + (i % 25) * 300, 150 + (i / 25) * 300};
      TZNSquad* squad = AssignSquad(Soldier(at), 1);
      seed = seed * 214013 + 2531011;
      const int32_t weight = 1 + static_cast<int32_t>((seed >> 16) & 0x7FFF) % 50;
      if (!squad || ai->GetExecution()->AddOrder(weight, kOrderSendSquad, squad->id >> 4, 2) < 0) {
        base.error = "ORDER";
        return;
      }
    }
  }
  ~World() {
    if (ai) SetPlayerAI(1, nullptr);
    for (int32_t p = 0; p < 16 && base.game; ++p) {
      delete base.game->GetPlayer(p)->army;
      base.game->GetPlayer(p)->army = nullptr;
    }
    for (CZNUnit* u : units) u->Delete();
    if (base.game) base.game->GetSyncThreadManager()->RunUntil(base.game->GetSyncThreadManager()->GetCurrentTime() + 10);
  }
  CZNUnit* Soldier(TPoint at) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance("Soldier", &o);
    auto* u = KindOf<CZNUnit>(o);
    u->SetPlayer(1);
    u->SetPos(at, true, true);
    units.push_back(u);
    return u;
  }

  bench::BenchGame base{"dm_ai_orders_bench"};
  CZNAI* ai = nullptr;
  std::vector<CZNUnit*> units;
};

// Items: slots walked. One iteration: one step of the queue.
void BM_OrderQueueStep(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  CExecutionAI* queue = world.ai->GetExecution();
  for (auto _ : state) queue->Step();
  benchmark::DoNotOptimize(queue->orders[0].weight);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * queue->SlotCount());
}
BENCHMARK(BM_OrderQueueStep)->Unit(benchmark::kMicrosecond);

}  // namespace
