// Buildings and settlements at scale: Building::BestTarget of a tower among
// 600 units (goal: at least 50,000 searches a second), beside the units' own
// Unit::BestTargetForPos over the same 600 as the anchor of the same run; and
// one game second of 100 settlements, each with 10 buildings and 20 units in
// its garrison, rendering off (goal: under 1 ms a game second), beside the
// same second of an empty map as the anchor.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_game_support.h"
#include "foundation/hash_ini.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/building_natives.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives.h"
#include "game/objects/unit_natives_internal.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "game/shell/config_ini.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "script/script_stack.h"

namespace {

// Game, map, a tower, a town hall, a hut and a soldier class in a temporary
// game folder, with the settlements' constants of the bundled game.
class World {
 public:
  World() {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/military.sc.xml",
               "<class id='Military' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='50' sight='600' range='40' radius='16' speed='128' target_factor='0'"
               " damage_type='slash' feeds='0' repair_rate='2'/></class>");
    base.Write("classes/tower.sc.xml",
               "<class id='Tower' cpp_class='CZNBuilding'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='700' sight='800' range='600' min_range='40' radius='28'"
               " damage_type='pierce' attack_delay='800' projectile_class='Arrow'/></class>");
    base.Write("classes/hall.sc.xml",
               "<class id='Hall' cpp_class='CZNTownHall'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='1500' sight='900' radius='70' is_central_building='1' can_be_captured='1'"
               " can_be_attacked='1' produces_gold='1' produces_food='1' settlement_food='100'"
               " settlement_gold='100' settlement_maxfood='500' settlement_maxgold='500' population='15'"
               " max_population='30' max_units='20' repair_rate='9'/></class>");
    base.Write("classes/hut.sc.xml",
               "<class id='Hut' cpp_class='CZNBuilding'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='400' sight='500' radius='34' house_pop_bonus='5'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    base.Start(routines, 2, 8192);
    g_constIni = new CHashIni(8, 64, nullptr, false);
    const std::pair<const char*, int32_t> constants[] = {
        {"MinPopulation", 10},          {"PopulationGrowthRate", 1},      {"PopulationGrowthInterval", 20000},
        {"PopulationDecreasePercent", 10}, {"PopulationDecreaseInterval", 2000}, {"PopulationRepairBase", 5},
        {"RepairInterval", 1000},       {"ProductionGoldBase", 60},       {"ProductionFoodBase", 80},
        {"ProductionInterval", 10000},  {"BaseFireRate", 100},            {"LoanInterestPercent", 20},
        {"LoyaltyInterval", 1000},      {"LoyaltyCapInterval", 5000},     {"LoyaltyChangeCap", 20},
        {"LoyaltyIncreasePerUnit", 1},  {"BuildingStateThreshold0", 75}, {"BuildingStateThreshold1", 50},
        {"BuildingStateThreshold2", 33}, {"BuildingStateHysteresis", 5}, {"BestTargetBuildingTriggerPercent", 50}};
    for (const auto& [key, value] : constants) g_constIni->SetInt("GamePlay", key, value);
    ReadSettlementConstants();
    SetPopulationRepairBase(-1);
  }
  ~World() {
    if (base.map) base.map->DeleteSettlements();
    for (CZNMapObj* o : objects) o->Delete();
    if (base.game) base.game->GetSyncThreadManager()->RunUntil(base.game->GetSyncThreadManager()->GetCurrentTime() + 10);
    delete g_constIni;
    g_constIni = nullptr;
  }
  template <class T>
  T* Make(const char* cls, int32_t player, TPoint at) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance(cls, &o);
    auto* t = KindOf<T>(o);
    if (!t) return nullptr;
    t->SetPlayer(player);
    if (at.x >= 0) t->SetPos(at, true, true);
    return t;
  }

  bench::BenchGame base{"dm_settlements_bench"};
  std::vector<CZNMapObj*> objects;
};

// Items: searches. A tower of player 0 among 600 soldiers of players 0 and
// 1 in interleaved rows 48 units apart, all within its sight.
void BM_BuildingBestTarget(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  CZNBuilding* tower = world.Make<CZNBuilding>("Tower", 0, TPoint{2700, 2200});
  if (!tower) {
    state.SkipWithError("no tower");
    return;
  }
  world.objects.push_back(tower);
  for (int32_t i = 0; i < 600; ++i)
    world.objects.push_back(world.Make<CZNUnit>("Military", i % 2, TPoint{2000 + (i % 30) * 48, 2000 + (i / 30) * 48}));
  size_t found = 0;
  for (auto _ : state) found += BuildingBestTarget(tower) != nullptr;
  if (found == 0) state.SkipWithError("no search found a target");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildingBestTarget);

// The anchor: a unit's own search over the same 600 soldiers.
void BM_UnitBestTargetForPosAmong600(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  std::vector<CZNUnit*> units;
  for (int32_t i = 0; i < 600; ++i) {
    units.push_back(world.Make<CZNUnit>("Military", i % 2, TPoint{2000 + (i % 30) * 48, 2000 + (i / 30) * 48}));
    world.objects.push_back(units.back());
  }
  uint8_t bytes[64];
  ScriptStack stack;
  stack.base = stack.sp = bytes;
  stack.end = bytes + sizeof bytes;
  size_t next = 0, found = 0;
  for (auto _ : state) {
    CZNUnit* u = units[next];
    next = (next + 1) % units.size();
    stack.PushRef(ScriptRef{u->handle, 0});
    unit_natives::BestTargetForPos(&stack, nullptr);
    found += stack.PopRef().handle != kScriptNullHandle;
  }
  if (found == 0) state.SkipWithError("no search found a target");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnitBestTargetForPosAmong600);

// Items: game seconds. Arg 100: settlements of a town hall and nine huts
// (10 buildings) with 20 soldiers in the garrison each, the huts damaged so
// that the repair passes have work, on a grid of 800-unit cells; arg 0: the
// same game with no settlement (the anchor).
void BM_GameSecondOfSettlements(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  const int32_t count = static_cast<int32_t>(state.range(0));
  CZNScriptClass* hall = g_scRegistry->FindClass("Hall");
  for (int32_t n = 0; n < count; ++n) {
    const TPoint at{400 + (n % 10) * 780, 400 + (n / 10) * 780};
    CZNSettlement* s = world.base.map->GetSettlement(n, n % 2, hall);
    if (!s) {
      state.SkipWithError("no settlement");
      return;
    }
    s->name = "S" + std::to_string(n);
    for (int32_t b = 0; b < 10; ++b) {
      CZNBuilding* building =
          world.Make<CZNBuilding>(b == 0 ? "Hall" : "Hut", n % 2, TPoint{at.x + (b % 4) * 150, at.y + (b / 4) * 150});
      if (b > 0) building->SetHealth(200 + 10 * b);
      s->AddBuilding(building->handle);  // the settlement deletes it
    }
    for (int32_t u = 0; u < 20; ++u) {
      CZNUnit* unit = world.Make<CZNUnit>("Military", n % 2, TPoint{-1, -1});
      unit->EnterHolder(s->GetHolder(), true);  // the holder deletes it
    }
  }
  ThreadManager* sync = world.base.game->GetSyncThreadManager();
  uint32_t t = sync->GetCurrentTime();
  for (auto _ : state) {
    t += 1000;
    sync->RunUntil(t);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameSecondOfSettlements)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
