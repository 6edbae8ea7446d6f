// Sieges and nearest places of the computer opponent:
//   BM_NearestHospital200Zones  the hospital search over 200 zones, each with
//                               a settlement of the squad's player that has
//                               room and food (goal: 20,000 calls a second);
//   BM_NearestStronghold200     the nearest stronghold among the same 200
//                               settlements, the plain walk the hospital
//                               search is measured against;
//   BM_SiegeRun50Units          a siege of a garrisoned outpost by 50 units,
//                               half of them workers waiting behind the
//                               spots, half attackers (goal: under 1 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/nearest_place_natives.h"
#include "ai/siege.h"
#include "ai/squad.h"
#include "bench_game_support.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/objects/building.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/warehouse.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"
#include "script/script_stack.h"

namespace {

// Builds a small game world for each benchmark, proves that the measured call does real work, and
// only then times it. World starts the game with script classes that mostly sleep and gives 16
// players an army; HospitalWorld adds 200 settled zones and a squad, which both nearest-place
// benchmarks share. Setup failures are left in base.error, and every benchmark checks it before
// its loop. The global AI and the siege lists live outside the world, so the destructor clears
// them before the next benchmark starts.
class World {
 public:
  World() {
    // The scripts only sleep, so an attack, build or move order stays a unit's current command
    // instead of ending at once.
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("s/hit.vs", "// void, Obj this, Obj target\n{ Sleep(100000); }\n");
    base.Write("s/go.vs", "// void, Obj this, point pt\n{ Sleep(100000); }\n");
    base.Write("classes/base.sc.xml", "<class id='Base' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>");
    base.Write("classes/townhall.sc.xml",
               "<class id='BaseTownhall' parent='Base' cpp_class='CZNBuilding'>"
               "<properties is_central_building='1' max_units='8' can_be_attacked='1' maxhealth='1000'/></class>");
    base.Write("classes/outpost.sc.xml",
               "<class id='Outpost' parent='Base' cpp_class='CZNBuilding'>"
               "<properties is_central_building='1' max_units='8' can_be_attacked='1' maxhealth='1000'/></class>");
    base.Write("classes/catapult.sc.xml",
               "<class id='Catapult' parent='Base' cpp_class='CZNBuilding'><properties range='640'/></class>");
    base.Write("classes/military.sc.xml",
               "<class id='Military' parent='Base' cpp_class='CZNUnit'><properties maxhealth='50' maxattack='10'/>"
               "<method sig='attack' vs='s/hit.vs'/><method sig='build_catapult' vs='s/hit.vs'/>"
               "<method sig='move' vs='s/go.vs'/></class>");
    base.Write("classes/axeman.sc.xml",
               "<class id='Axeman' parent='Military' cpp_class='CZNUnit'><properties damage_type='siege'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    base.Start(routines, 1, 8192);
    if (base.error) return;
    for (int32_t p = 0; p < 16; ++p) base.game->GetPlayer(p)->army = NewArmyForPlayer(p);
    ResetSettlementSiegeLists(0);
  }
  ~World() {
    ResetSettlementSiegeLists(0);
    // HospitalWorld creates the global AI but has no destructor of its own, so it is freed here;
    // in the siege benchmark the pointer is null and the delete does nothing.
    delete g_globalAI;
    g_globalAI = nullptr;
    // Without a game there are no players to reach. The globals above are cleared first, so that
    // happens after a failed start too.
    if (!base.game) return;
    for (int32_t p = 0; p < 16; ++p) {
      delete base.game->GetPlayer(p)->army;
      base.game->GetPlayer(p)->army = nullptr;
    }
  }
  // Creates an object, checks its C++ type, then sets its owner before placing it. Returns null if
  // the class cannot be created or the object is not a T, so callers must test the result.
  template <class T>
  T* Make(const char* cls, int32_t player, int32_t x, int32_t y) {
    CZNScriptable* out = nullptr;
    if (g_scRegistry->CreateInstance(cls, &out)) return nullptr;
    T* o = KindOf<T>(out);
    if (!o) return nullptr;
    o->SetPlayer(player);
    o->SetPos(TPoint{x, y}, true, true);
    return o;
  }
  // A settlement of the class for the player with its central building.
  CZNSettlement* Settle(int32_t index, const char* cls, int32_t player, int32_t x, int32_t y) {
    CZNSettlement* st = base.map->GetSettlement(index, player, g_scRegistry->FindClass(cls));
    if (!st) return nullptr;
    st->KillAllThreads();
    CZNBuilding* b = Make<CZNBuilding>(cls, player, x, y);
    if (!b) return nullptr;
    // The building is entered twice: in the settlement's list and as its central building. The
    // siege benchmark later takes its target from the second.
    st->AddBuilding(b->handle);
    st->centralbuilding = b->handle;
    return st;
  }
  bench::BenchGame base{"dm_bench_ai_siege"};
};

// 200 zones of one land area, zone z holding settlement z - 1 of player 1
// on a 14 x 15 grid of 500 units, with room and 300 food.
struct HospitalWorld : World {
  HospitalWorld() {
    if (base.error) return;
    g_globalAI = new CZNGlobalAI();
    // Zone 0 is a filler, because 0 stands for no zone. Settlement i therefore belongs to zone i +
    // 1: settlement 0 to zone 1, settlement 199 to zone 200.
    g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    g_globalAI->LSAs.emplace_back(new TLSA);
    g_globalAI->LSAs.emplace_back(new TLSA);
    g_globalAI->LSAs[1]->type = 2;
    for (int32_t i = 0; i < 200; ++i) {
      // Index 17 gives column 3, row 1 and so (1800, 800); the last, 199, lands at (1800, 7300),
      // still inside the 8192 map.
      CZNSettlement* st = Settle(i, "BaseTownhall", 1, 300 + (i % 14) * 500, 300 + (i / 14) * 500);
      if (!st || !st->GetWarehouse() || !st->GetHolder()) {
        base.error = "settlement not made";
        return;
      }
      st->GetWarehouse()->cur_food = 300;
      g_globalAI->GAIKAs.emplace_back(new TGAIKA);
      g_globalAI->GAIKAs.back()->LSA = 1;
      g_globalAI->GAIKAs.back()->settlement = i;
      g_globalAI->setgaika.push_back(i + 1);
    }
    CZNUnit* leader = Make<CZNUnit>("Military", 1, 3600, 3600);
    squad = GetPlayerArmy(1)->NewSquad();
    // A missing leader ends the test before its handle is read.
    if (!leader || !squad->AddUnit(leader->handle)) {
      base.error = "squad not made";
      return;
    }
    squad->eval = 100;
    squad->GAIKAIn = 1;
    // One search before timing: a result of 0 means no place was found, and timing such a search
    // would give a meaningless figure.
    if (NearestHospital(squad) == 0) base.error = "no hospital found";
  }
  TZNSquad* squad = nullptr;
};

void BM_NearestHospital200Zones(benchmark::State& state) {
  HospitalWorld world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  uint32_t sum = 0;
  for (auto _ : state) sum += NearestHospital(world.squad);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NearestHospital200Zones);

void BM_NearestStronghold200(benchmark::State& state) {
  HospitalWorld world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  // The native is called the way a script calls it, with its argument and result on a script
  // stack. Each turn pushes one point and pops one reference, so 64 bytes last for any number of
  // iterations.
  alignas(8) uint8_t buffer[64] = {};
  ScriptStack stack;
  stack.base = stack.sp = buffer;
  stack.end = buffer + sizeof buffer;
  uint32_t sum = 0;
  for (auto _ : state) {
    // The same spot as the squad leader's in HospitalWorld, so both searches start from one place.
    stack.PushPoint(ScriptPoint{3600, 3600});
    AINearestStrongholdAny(&stack, nullptr);
    sum += stack.PopRef().handle;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NearestStronghold200);

// Player 3's outpost at (4096, 4096) with a strong garrison; player 1's 50
// units to the east, every other one a worker.
void BM_SiegeRun50Units(benchmark::State& state) {
  World world;
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  CZNSettlement* st = world.Settle(0, "Outpost", 3, 4096, 4096);
  if (!st || !st->GetHolder()) {
    state.SkipWithError("outpost not made");
    return;
  }
  st->canbeattacked = 1;
  // Eight units match the outpost's max_units of 8.
  for (int32_t i = 0; i < 8; ++i)
    if (CZNUnit* g = world.Make<CZNUnit>("Military", 3, 4000, 4000)) {
      g->EnterHolder(st->GetHolder(), true);
      g->health = 1000;  // a garrison the group cannot beat: catapults wanted
    }
  std::vector<uint16_t> units;
  // Even numbers become Military, the workers, and odd ones Axeman with siege damage, 25 of each.
  // Unit 13 is an Axeman at (5120, 3940).
  for (int32_t i = 0; i < 50; ++i)
    if (CZNUnit* u = world.Make<CZNUnit>(i % 2 ? "Axeman" : "Military", 1, 5000 + (i % 10) * 40, 3900 + (i / 10) * 40))
      units.push_back(u->handle);
  // The loop skips units that could not be made, so the count is checked here.
  if (units.size() != 50) {
    state.SkipWithError("units not made");
    return;
  }
  // An untimed first siege shows that the setup leads to the intended case: unit 0 is a worker,
  // and its first command must be a move to the waiting place.
  SiegeRun(units, st->centralbuilding, 4, 5);
  const CZNScriptObj* first = KindOf<CZNScriptObj>(GetObjectByHandle(units.front()));
  const CZNCmd* order = first ? first->GetCommand(0) : nullptr;
  if (!order || order->method != "move") {
    state.SkipWithError("the group does not wait behind the spots");
    return;
  }
  // The loop does not advance the game itself, so each call meets a group that already has orders
  // from the call before.
  for (auto _ : state) SiegeRun(units, st->centralbuilding, 4, 5);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SiegeRun50Units)->Unit(benchmark::kMicrosecond);

}  // namespace
