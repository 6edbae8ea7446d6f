// Ships: Ship::UnboardAllUnits landing 30 passengers on free ground around
// the ship (goal: under 50 us a landing, the points around the ship found
// and drawn from the synchronised generator each time).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_game_support.h"
#include "game/objects/holder.h"
#include "game/objects/ship.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"

namespace {

// Game, map, a soldier class and a ship class of 30 places in a temporary
// game folder.
class World {
 public:
  World() {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/soldier.sc.xml",
               "<class id='Soldier' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='50' sight='0' radius='16' speed='128' feeds='0'/></class>");
    base.Write("classes/ship.sc.xml",
               "<class id='Boat' cpp_class='CZNShip'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='400' sight='0' radius='40' water_unit='1' max_units_to_board='30'"
               " feeds='0'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    base.Start(routines, 2, 8192);
  }
  CZNScriptable* New(const char* cls) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance(cls, &o);
    return o;
  }

  bench::BenchGame base{"dm_ships_bench"};
};

// Items: landings of 30 passengers.
void BM_UnboardAllUnits(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  auto* ship = KindOf<CZNShip>(world.New("Boat"));
  if (!ship) {
    state.SkipWithError("no ship");
    return;
  }
  ship->SetPlayer(1);
  ship->SetPos(TPoint{4000, 4000}, true, true);
  std::vector<CZNUnit*> crew;
  for (int32_t i = 0; i < 30; ++i) {
    auto* u = KindOf<CZNUnit>(world.New("Soldier"));
    u->SetPlayer(1);
    crew.push_back(u);
  }
  int64_t landed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (CZNUnit* u : crew) u->EnterHolder(ship->GetHolder(), true);
    state.ResumeTiming();
    ship->UnboardAllUnits();
    landed += 30 - ship->PassengerCount();
  }
  if (landed != 30 * static_cast<int64_t>(state.iterations())) state.SkipWithError("a passenger stayed aboard");
  state.SetItemsProcessed(state.iterations());
  for (CZNUnit* u : crew) u->Delete();
  ship->Delete();
  world.base.game->GetSyncThreadManager()->RunUntil(world.base.game->GetSyncThreadManager()->GetCurrentTime() + 10);
}
BENCHMARK(BM_UnboardAllUnits)->Unit(benchmark::kMicrosecond);

}  // namespace
