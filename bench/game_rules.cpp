// The rules data of a game start and the food chain's beat.
// - BM_FeederBeat: one beat of the feeder over 5000 eating units (food and
//   health periods of 10 beats, so each pass touches 500 units). Goal: under
//   50 microseconds a beat.
// - BM_RulesData: InitGame's data steps over a tree of 500 script classes:
//   300 item types with inline use scripts, 200 bonus pairs inherited down
//   the tree, and the formation classes. Goal: under 100 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_game_support.h"
#include "foundation/hash_ini.h"
#include "game/gameplay/combat_bonus.h"
#include "game/gameplay/feeder.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/movement/formation_class.h"
#include "game/objects/unit.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "persist/object_handles.h"
#include "script/compiled_script_registry.h"

namespace {

// Times two separate pieces of game data work: the feeder's tick over a filled object list, and
// the loading of three generated rules files against a generated class tree. Both benchmarks point
// globals at objects on their own stack, so each must reset those globals before it returns. For
// the rules, the files are written first, then the folder is entered, the classes loaded and the
// registry published, and only then does the timed loop load the tables.
void BM_FeederBeat(benchmark::State& state) {
  ResetHandles();
  CHashIni ini(8, 32, nullptr, false);
  ini.SetInt("GamePlay", "FeedinQuantIvl", 1000);
  ini.SetInt("GamePlay", "DropFoodByOneIvl", 10000);
  ini.SetInt("GamePlay", "HealthDropIvl", 10000);
  CHashIni* saved = g_constIni;
  g_constIni = &ini;
  std::vector<std::unique_ptr<CZNUnit>> units;
  CZNFeeder feeder;
  for (int i = 0; i < 5000; ++i) {
    units.push_back(std::make_unique<CZNUnit>());
    // 1 << 30 is 1,073,741,824, so small steps down over a long run still leave the stock far
    // above zero and the load stays the same from beat to beat.
    units.back()->food = 1 << 30;
    units.back()->health = 50;
    feeder.AddObject(units.back().get());
  }
  for (auto _ : state) feeder.Tick();
  state.SetItemsProcessed(state.iterations());
  // Must happen before the function ends, since ini is a local and g_constIni would otherwise
  // point at a destroyed object.
  g_constIni = saved;
}
BENCHMARK(BM_FeederBeat)->Unit(benchmark::kMicrosecond);

void WriteRules(const bench::BenchFolder& dir) {
  dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
  for (int c = 0; c < 500; ++c) {
    std::string xml = "<class id='C" + std::to_string(c) + "' cpp_class='CZNScriptObj'";
    // Builds a tree with four children per node: C1 to C4 hang under C0, C5 under C1, and C499
    // under C124. The root alone has no parent.
    if (c) xml += " parent='C" + std::to_string((c - 1) / 4) + "'";
    xml += ">";
    if (c == 0) xml += "<method sig='idle' vs='s/idle.vs'/>";
    xml += "</class>";
    dir.Write("classes/c" + std::to_string(c) + ".sc.xml", xml);
  }
  std::string items = "<items>";
  for (int i = 0; i < 300; ++i) {
    items += "<item id='item" + std::to_string(i) + "' usecount='3' description='d" + std::to_string(i) +
             "' usescript='{ ItemUsed(1); }'><bonus health='" + std::to_string(i) + "'/></item>";
  }
  dir.Write("items.xml", items + "</items>");
  std::string bonus = "<bonuses>";
  for (int p = 0; p < 200; ++p) {
    // Every id stays below C120, so it names an existing class. The pairs repeat after 120 steps:
    // p = 120 names C0 against C0 again, as p = 0 did, with bonus 170 instead of 50.
    bonus += "<bonus attacker='C" + std::to_string((p * 7) % 120) + "' defender='C" + std::to_string((p * 13) % 120) +
             "' bonus='" + std::to_string(50 + p) + "'/>";
  }
  dir.Write("bonus.xml", bonus + "</bonuses>");
  std::string forms = "<formations><Default Name='F0'/>";
  for (int f = 0; f < 10; ++f) {
    forms += "<FormationClass Name='F" + std::to_string(f) + "' Width='3'>";
    // Gives each class to one formation at most: F3 takes C3, C23 and so on up to C383. The
    // highest id used is C389.
    for (int c = 0; c < 20; ++c) forms += "<Class Name='C" + std::to_string(c * 20 + f) + "' Wings='1'/>";
    forms += "</FormationClass>";
  }
  dir.Write("formations.xml", forms + "</formations>");
}

void BM_RulesData(benchmark::State& state) {
  bench::BenchFolder dir("dm_rules_bench");
  WriteRules(dir);
  static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterItemFunctions};
  dir.Enter(routines, 2);
  CompiledScriptRegistry scripts;
  g_scriptRegistry = &scripts;
  CZNSCRegistry classes;
  // No return is needed on failure: a skipped state runs no iterations, and control still reaches
  // the lines that clear the globals.
  if (const char* error = classes.LoadAll("classes")) state.SkipWithError(error);
  g_scRegistry = &classes;
  // range(0): 0 all three files (the goal), 1 items, 2 bonuses, 3 formations.
  const int64_t which = state.range(0);
  for (auto _ : state) {
    // Fresh tables in each pass keep entries from piling up, so building and destroying them is
    // part of the measured time.
    CZNItemTypeList items;
    CZNCombatBonusTable bonus;
    CZNFCRegistry forms;
    const char* err = nullptr;
    if (which == 0 || which == 1) err = items.Load("items.xml");
    if (!err && (which == 0 || which == 2)) err = bonus.Load("bonus.xml");
    if (!err && (which == 0 || which == 3)) err = forms.Load("formations.xml");
    if (err) state.SkipWithError(err);
    benchmark::DoNotOptimize(bonus.Count());
  }
  g_scRegistry = nullptr;
  g_scriptRegistry = nullptr;
}
BENCHMARK(BM_RulesData)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace
