// Mission services: 1,000 scripts waiting in WaitUnitsInArea over a live
// group of 20 units (one always outside, so no wait ends), each woken every
// 1000 ms of game time; goal: a game second under 1 ms. And a settlement
// key read of the environment (the key built from the map name, the
// settlement's id and the script's key, then the store's integer read)
// against a std::map lookup of the same formatted key in a map of the same
// entries; goal: at most 1.5 times the plain lookup. The script form of the
// read, with the interpreter around it, is reported beside them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_game_support.h"
#include "game/objects/area.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement_test_support.h"
#include "game/scriptapi/env_functions.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_api_table.h"
#include "game/scriptapi/wait_functions.h"
#include "game/shell/basic_game.h"
#include "persist/thread_manager.h"
#include "script/compiled_script_run.h"
#include "script/script_arg.h"
#include "script/script_compiler.h"

namespace {

struct World {
  explicit World(const char* folder) : bench(folder) {
    bench.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(1000); } }\n");
    bench.Write("classes/unit.sc.xml",
                "<class id='Unit' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
                "<properties maxhealth='100' radius='12'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterQueryFunctions, RegisterObjListMethods,
                                                  RegisterWaitFunctions, RegisterEnvFunctions};
    bench.Start(routines, 5, 4096);
    CreateNameRegistries();
    CreateEnvironment();
  }
  ~World() {
    for (CZNScriptObj* o : objects) delete o;
    DestroyAllQueries();
    DestroyEnvironment();
  }
  CZNScriptObj* Object(int32_t x, int32_t y) {
    CZNScriptable* made = nullptr;
    g_scRegistry->CreateInstance("Unit", &made);
    auto* o = KindOf<CZNScriptObj>(made);
    if (!o) return nullptr;
    o->SetPlayer(0);
    o->SetPos(TPoint{x, y}, false, false);
    o->health = o->maxhealth = 100;
    objects.push_back(o);
    return o;
  }
  ThreadManager* Sync() { return bench.game->GetSyncThreadManager(); }
  bench::BenchGame bench;
  std::vector<CZNScriptObj*> objects;
};

void BM_WaitUnitsInArea1000ScriptsGameSecond(benchmark::State& state) {
  World w("dm_mission_bench_waits");
  auto* camp = new CZNArea(nullptr);
  camp->Init();
  camp->health = camp->maxhealth = 1;
  camp->SetName("Camp");
  camp->SetCircle(2000, 2000, 400);
  CZNGroupQuery* group = FindOrCreateGroup("G");
  for (int i = 0; i < 20; ++i) {
    CZNScriptObj* u = w.Object(i == 0 ? 3500 : 1800 + 20 * i, 2000);
    u->dwFlags |= kMapObjUnit;
    group->AddObject(u);
  }
  uint32_t size = 0;
  const char* body = "{ WaitUnitsInArea(Group(\"G\"), \"Camp\", -1); }";
  int started = 0;
  for (int i = 0; i < 1000; ++i) {
    CZNScriptObj* o = w.Object(100 + (i % 40) * 90, 100 + (i / 40) * 90);
    o->SetMaxScripts(2);
    uint8_t* block = CompileScriptText(body, "void, Obj self", &size);
    const ScriptArg self = ScriptArg::Ref(ScriptRef{o->handle, 0});
    if (block && !o->StartScriptCode(1, block, true, static_cast<uint32_t>(i), 100, &self, 1)) ++started;
  }
  if (started != 1000) {
    state.SkipWithError("the scripts did not start");
  } else {
    w.Sync()->RunUntil(w.Sync()->GetCurrentTime() + 2000);
    int waiting = 0;
    for (size_t i = 20; i < w.objects.size(); ++i) waiting += w.objects[i]->IsScriptRunning(1) ? 1 : 0;
    if (waiting != 1000) state.SkipWithError("a wait ended");
    for (auto _ : state) w.Sync()->RunUntil(w.Sync()->GetCurrentTime() + 1000);
    state.SetItemsProcessed(state.iterations() * 1000);
  }
  delete camp;
}
BENCHMARK(BM_WaitUnitsInArea1000ScriptsGameSecond)->Unit(benchmark::kMicrosecond);

// 1000 settlement keys of 100 settlements on the map "Hills".
struct Keys {
  explicit Keys(World& w) {
    w.bench.game->MountMap("Hills");
    for (int i = 0; i < 100; ++i) {
      CZNSettlement* s = MakeListedSettlement(("S" + std::to_string(i)).c_str());
      settlements.push_back(s);
      for (int k = 0; k < 10; ++k) {
        const std::string key = "Key" + std::to_string(k);
        g_environment->SetIntValue(SettlementEnvKey(*s, key), i * 10 + k);
        plain["/Hills/Settlement" + std::to_string(s->id) + "/" + key] = std::to_string(i * 10 + k);
      }
    }
  }
  std::vector<CZNSettlement*> settlements;
  std::map<std::string, std::string> plain;
};

void BM_SettlementKeyEnvReadInt(benchmark::State& state) {
  World w("dm_mission_bench_env");
  Keys keys(w);
  const std::string names[] = {"Key3", "Key7"};
  uint32_t i = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    const CZNSettlement& s = *keys.settlements[i % 100];
    sum += g_environment->GetIntValue(SettlementEnvKey(s, names[i & 1]));
    ++i;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SettlementKeyEnvReadInt);

// The anchor: the key formatted with snprintf and looked up in a std::map.
void BM_PlainMapLookupOfFormattedKey(benchmark::State& state) {
  World w("dm_mission_bench_plain");
  Keys keys(w);
  const char* names[] = {"Key3", "Key7"};
  uint32_t i = 0;
  int64_t sum = 0;
  char key[128];
  for (auto _ : state) {
    const CZNSettlement& s = *keys.settlements[i % 100];
    std::snprintf(key, sizeof key, "/%s/Settlement%d/%s", "Hills", s.id, names[i & 1]);
    auto it = keys.plain.find(key);
    sum += it == keys.plain.end() ? 0 : std::atol(it->second.c_str());
    ++i;
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlainMapLookupOfFormattedKey);

// Reported: the script call EnvReadInt(s, "Key3") through the interpreter.
void BM_SettlementKeyEnvReadIntScript(benchmark::State& state) {
  World w("dm_mission_bench_script");
  Keys keys(w);
  uint32_t size = 0;
  uint8_t* block = CompileScriptText("{ return EnvReadInt(s, \"Key3\"); }", "int, Settlement s", &size);
  if (!block) {
    state.SkipWithError("the script did not compile");
    return;
  }
  uint32_t i = 0;
  for (auto _ : state) {
    ScriptRunResult result;
    RunScriptForResults(block, {ScriptArg::Ref(ScriptRef{keys.settlements[i++ % 100]->handle, 0})}, &result);
  }
  FreeCompiledScript(block);
}
BENCHMARK(BM_SettlementKeyEnvReadIntScript);

}  // namespace
