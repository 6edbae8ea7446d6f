// The zone functions of the AI scripts: GAIKA::Recruit over 200 squads with
// trivial decision scripts (goal: under 5 ms a call), and GAIKA::Eval over
// a zone of 50 squads called from a script through the VM (goal: 200,000
// calls a second). The anchor is the same script loop calling a function
// that does no work (GAIKA::ID).
#include <benchmark/benchmark.h>

#include "ai/ai.h"
#include "ai/ai_profiles.h"
#include "ai/ai_records.h"
#include "ai/ai_runners.h"
#include "ai/ai_script_table.h"
#include "ai/army.h"
#include "ai/global_ai.h"
#include "ai/squad.h"
#include "ai/zone_natives.h"
#include "bench_game_support.h"
#include "game/gameplay/player.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/basic_game.h"
#include "script/compiled_script_registry.h"

namespace {

class World {
 public:
  World(int32_t squads, uint16_t zone) {
    base.Write("data/ai/ai.ini",
               "[Scripts]\nEvalRecruit.vs=int, Squad sq, GAIKA g, int *nSrc\n"
               "CalcMaxTake.vs=int, int idPlayer, GAIKA g\nSendSquad.vs=int, Squad sq, GAIKA g\n");
    base.Write("data/ai/EvalRecruit.vs", "{ nSrc = 0; return 5; }\n");
    base.Write("data/ai/CalcMaxTake.vs", "return 100000;\n");
    base.Write("data/ai/SendSquad.vs", "return 0;\n");
    base.Write("classes/none.txt", "no classes\n");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterAIScriptFunctions};
    base.Start(routines, 2, 4096);
    if (base.error) return;
    CompileAIScriptsOfIni(nullptr);
    RegisterAIRecordClasses();
    RegisterAIClass();
    for (int32_t p = 0; p < 16; ++p) base.game->GetPlayer(p)->army = NewArmyForPlayer(p);
    g_globalAI = new CZNGlobalAI();
    for (int i = 0; i < 4; ++i) g_globalAI->GAIKAs.emplace_back(new TGAIKA);
    g_globalAI->LSAs.emplace_back(new TLSA);
    for (int32_t i = 0; i < squads; ++i) {
      TZNSquad* q = GetPlayerArmy(i % 4)->NewSquad();
      q->eval = 100 + i;
      // In the zone, then bound for it: listed once.
      g_globalAI->ChangeSquadZone(q->id, 0, zone);
      g_globalAI->ChangeSquadTarget(q->id, 0, zone);
      q->DestGAIKA = zone;
    }
    SetPlayerAI(1, new CZNAI(base.game->GetSyncThreadManager(), 1, g_globalAI->GAIKACount()));
    const TGAIKA* z = g_globalAI->GetGAIKA(zone);
    uint16_t source = 0;
    if (!z->squads || z->squads->size() != static_cast<size_t>(squads)) base.error = "squads not listed";
    else if (AIEvalRecruit(1, 1, 1, &source) != 5) base.error = "decision scripts not run";
  }
  ~World() {
    SetPlayerAI(1, nullptr);
    delete g_globalAI;
    g_globalAI = nullptr;
    if (!base.game) return;
    for (int32_t p = 0; p < 16; ++p) {
      delete base.game->GetPlayer(p)->army;
      base.game->GetPlayer(p)->army = nullptr;
    }
  }
  bench::BenchGame base{"dm_ai_zone_natives_bench"};
};

// Items: Recruit calls (each runs EvalRecruit for every squad of the
// player and SendSquad for every candidate).
void BM_Recruit200Squads(benchmark::State& state) {
  World world(800, 2);  // 200 of player number 2
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  int32_t sum = 0;
  for (auto _ : state) {
    int32_t avail = 1 << 30;
    sum += RecruitForZone(1, 2, 0, 1 << 30, &avail);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Recruit200Squads)->Unit(benchmark::kMillisecond);

void RunLoop(benchmark::State& state, const char* name, const char* call) {
  World world(50, 1);
  if (world.base.error) {
    state.SkipWithError(world.base.error);
    return;
  }
  const std::string text = std::string("{ GAIKA g; int i; int s; g = GetGAIKA(1); i = 0; while (i < 1000) { s = s + ") +
                           call + "; i = i + 1; } }";
  if (const char* err = g_scriptRegistry->CompileAndRegisterScript(name, text.c_str(), "void", true)) {
    state.SkipWithError(err);
    return;
  }
  for (auto _ : state) g_scriptRegistry->RunScriptVarargs(name, {});
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}

// Items: GAIKA::Eval calls from the script, 50 squads each.
void BM_EvalThroughVM(benchmark::State& state) { RunLoop(state, "bench/eval.vs", "g.Eval(AI_ALL, 2, AI_ALL)"); }
BENCHMARK(BM_EvalThroughVM);

// The anchor: the same loop around a function without work.
void BM_LoopAnchor(benchmark::State& state) { RunLoop(state, "bench/anchor.vs", "g.ID()"); }
BENCHMARK(BM_LoopAnchor);

}  // namespace
