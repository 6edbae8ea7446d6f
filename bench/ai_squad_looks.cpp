// Squads' looks at scale: 480 squads of 5 units each look for enemies among
// 2,000 enemy units spread over an 8192 x 8192 map (sight 600). One
// iteration is one look of every squad, which is what one game second costs
// with a look interval of 1000 ms (goal: under 2 ms per iteration).
// BM_SquadLooksInACrowd is the skirmish's case: two blocks of 500 soldiers,
// 40 units apart in rows of 40, the blocks meeting as in a fight, every soldier
// in a squad of 10 of its row; the looks read crowded cells of both sides.
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "ai/army.h"
#include "ai/squad.h"
#include "bench_game_support.h"
#include "game/gameplay/player.h"
#include "game/map/map.h"
#include "game/movement/path_scan.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/basic_game.h"

namespace {

enum class Layout { kScatter, kCrowd };

class World {
 public:
  explicit World(Layout layout) {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    base.Write("classes/soldier.sc.xml",
               "<class id='Soldier' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='50' sight='600' range='40' radius='16' speed='128' target_factor='0'"
               " damage_type='slash' feeds='0'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    base.Start(routines, 2, 8192);
    if (base.error) return;
    for (int32_t p = 0; p < 16; ++p) {
      CZNPlayer* player = base.game->GetPlayer(p);
      player->army = NewArmyForPlayer(p);
      player->seeflags = 1u << p;
      player->enemyflags = p < 8 ? 0x100 : 0xFF;
    }
    if (layout == Layout::kCrowd) {
      Crowd();
      return;
    }
    // The enemies: a fixed scatter (the generator is the game's own formula).
    uint32_t seed = 12345;
    auto next = [&seed](int32_t range) {
      seed = seed * 214013 + 2531011;
      return static_cast<int32_t>((seed >> 16) & 0x7FFF) % range;
    };
    for (int32_t i = 0; i < 2000; ++i) Soldier(8, TPoint{64 + next(8064), 64 + next(8064)});
    // 480 squads of 5 for players 0 to 7, each squad's units close together.
    for (int32_t s = 0; s < 480; ++s) {
      const int32_t player = s % 8;
      TZNSquad* squad = GetPlayerArmy(player)->NewSquad();
      const TPoint at{200 + next(7800), 200 + next(7800)};
      for (int32_t m = 0; m < 5; ++m) {
        CZNUnit* u = Soldier(player, TPoint{at.x + (m % 3) * 40, at.y + (m / 3) * 40});
        u->sight = 500 + 25 * m;  // circles of different sizes, as in play
        squad->AddUnit(u->handle);
      }
      squads.push_back(squad);
    }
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
  // Players 0 and 8, each a block of 500 in rows of 40 from (400, y).
  void Crowd() {
    for (const auto& [player, y] : {std::pair<int32_t, int32_t>{0, 3000}, {8, 3000 + 13 * 40}}) {
      TZNSquad* squad = nullptr;
      for (int32_t i = 0; i < 500; ++i) {
        if (i % 10 == 0) {
          squad = GetPlayerArmy(player)->NewSquad();
          squads.push_back(squad);
        }
        CZNUnit* u = Soldier(player, TPoint{400 + (i % 40) * 40, y + (i / 40) * 40});
        squad->AddUnit(u->handle);
      }
    }
    // The kinds of the cells' entries known, as the walkers' path scans
    // leave them in play.
    const CZNMap* map = GetCurrentMap();
    for (uint32_t cell = 0; cell < map->SlotRows() * 128; ++cell) SlotCellListing(int32_t(cell));
  }
  CZNUnit* Soldier(int32_t player, TPoint at) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance("Soldier", &o);
    auto* u = KindOf<CZNUnit>(o);
    u->SetPlayer(player);
    u->SetPos(at, true, true);
    units.push_back(u);
    return u;
  }

  bench::BenchGame base{"dm_ai_squad_looks_bench"};
  std::vector<CZNUnit*> units;
  std::vector<TZNSquad*> squads;
};

// Items: looks. One iteration: every squad looks once.
void RunLooks(benchmark::State& state, Layout layout) {
  World world(layout);
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  size_t seen = 0;
  for (auto _ : state) {
    for (TZNSquad* squad : world.squads) {
      squad->Look();
      seen += static_cast<size_t>(squad->Enemies.Count());
    }
  }
  benchmark::DoNotOptimize(seen);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(world.squads.size()));
  state.counters["enemies_per_look"] =
      static_cast<double>(seen) / static_cast<double>(state.iterations() * world.squads.size());
}
void BM_SquadLooks(benchmark::State& state) { RunLooks(state, Layout::kScatter); }
void BM_SquadLooksInACrowd(benchmark::State& state) { RunLooks(state, Layout::kCrowd); }

BENCHMARK(BM_SquadLooks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SquadLooksInACrowd)->Unit(benchmark::kMillisecond);

}  // namespace
