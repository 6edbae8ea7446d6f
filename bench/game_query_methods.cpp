// The Query methods that act on whole sets: Query::AddCommand with a point
// to a group of 500 units running their idle order, through the
// interpreter (goal: under 1 ms a call); and the nearest of 2000 objects to
// a point, by NearestObject over their handles against a plain loop over an
// array of their positions and radii computing the same edge distances
// (goal: at least 0.8 times the plain loop's rate). The script form of
// NearestObj, which also compacts the set first, is reported beside them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "bench_game_support.h"
#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/query_methods.h"
#include "game/scriptapi/script_api_table.h"
#include "game/scriptapi/script_class.h"
#include "script/compiled_script_run.h"
#include "script/script_compiler.h"

namespace {

// A basic game with the object, query and list functions, a 4096 map and
// one unit class whose idle order waits and whose move order returns.
struct World {
  explicit World(const char* folder) : bench(folder) {
    bench.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(1000); } }\n");
    bench.Write("s/move.vs", "// void, Obj this, point pt\n{ }\n");
    bench.Write("classes/unit.sc.xml",
                "<class id='Unit' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
                "<method sig='move' vs='s/move.vs'/><properties maxhealth='100' radius='12'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterQueryFunctions, RegisterObjListMethods};
    bench.Start(routines, 3, 4096);
    CreateNameRegistries();
  }
  ~World() {
    for (CZNScriptObj* o : objects) delete o;
    DestroyAllQueries();
  }
  CZNScriptObj* Unit(int32_t x, int32_t y) {
    CZNScriptable* made = nullptr;
    g_scRegistry->CreateInstance("Unit", &made);
    auto* o = KindOf<CZNScriptObj>(made);
    if (!o) return nullptr;
    o->SetPlayer(0);
    o->SetPos(TPoint{x, y}, false, false);
    o->Init();
    objects.push_back(o);
    return o;
  }
  bench::BenchGame bench;
  std::vector<CZNScriptObj*> objects;
};

struct Script {
  explicit Script(const char* body) { block = CompileScriptText(body, "void", &size); }
  ~Script() { FreeCompiledScript(block); }
  bool Run() const {
    ScriptRunResult result;
    return block && RunScriptForResults(block, {}, &result) == nullptr;
  }
  uint8_t* block = nullptr;
  uint32_t size = 0;
};

void BM_QueryAddCommandTo500Units(benchmark::State& state) {
  World w("dm_query_methods_bench_orders");
  CZNGroupQuery* all = FindOrCreateGroup("all");
  for (int i = 0; i < 500; ++i) all->AddObject(w.Unit(200 + 40 * (i % 25), 200 + 40 * (i / 25)));
  const Script order("{ Group(\"all\").AddCommand(false, \"move\", Point(3000, 3000)); }");
  if (!order.Run() || w.objects[0]->GetCommandCount() != 2) {
    state.SkipWithError("the order was not queued");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (CZNScriptObj* o : w.objects) o->ClearCommands(false);
    state.ResumeTiming();
    order.Run();
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_QueryAddCommandTo500Units)->Unit(benchmark::kMicrosecond);

// 2000 objects at seeded random places of the map.
struct Crowd {
  explicit Crowd(World& w) {
    CLcgRandom rnd;
    rnd.SetSeed(4242);
    for (int i = 0; i < 2000; ++i) {
      CZNScriptObj* o = w.Unit(rnd.Range(0, 4095), rnd.Range(0, 4095));
      handles.push_back(o->handle);
      places.push_back(Place{o->x, o->y, o->GetScriptClass()->GetInt(kClassPropRadius)});
      group = FindOrCreateGroup("crowd");
      group->AddObject(o);
    }
  }
  struct Place {
    int32_t x, y, radius;
  };
  std::deque<uint16_t> handles;
  std::vector<Place> places;
  CZNGroupQuery* group = nullptr;
};

// The probe points the three forms share.
TPoint Probe(uint32_t i) { return TPoint{static_cast<int32_t>((i * 977) % 4096), static_cast<int32_t>((i * 631) % 4096)}; }

void BM_NearestObjectOf2000(benchmark::State& state) {
  World w("dm_query_methods_bench_nearest");
  Crowd crowd(w);
  uint32_t i = 0;
  for (auto _ : state) {
    const TPoint p = Probe(i++);
    benchmark::DoNotOptimize(NearestObject(crowd.handles, p.x, p.y, nullptr));
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_NearestObjectOf2000)->Unit(benchmark::kMicrosecond);

// The anchor: the same edge distances over a plain array of positions.
void BM_PlainNearestLoopOf2000(benchmark::State& state) {
  World w("dm_query_methods_bench_plain");
  Crowd crowd(w);
  uint32_t i = 0;
  for (auto _ : state) {
    const TPoint p = Probe(i++);
    int32_t best = 10000000;
    int32_t found = -1;
    for (size_t k = 0; k < crowd.places.size(); ++k) {
      const Crowd::Place& c = crowd.places[k];
      const int64_t dx = static_cast<int64_t>(c.x) - p.x, dy = static_cast<int64_t>(c.y) - p.y;
      const uint64_t sq = static_cast<uint64_t>(dx * dx + dy * dy);
      const int32_t d =
          static_cast<int32_t>(IntSqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sq))) - c.radius;
      if (d < best) {
        best = d;
        found = static_cast<int32_t>(k);
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_PlainNearestLoopOf2000)->Unit(benchmark::kMicrosecond);

// Reported: the script call, which compacts the group before the search.
void BM_NearestObjScriptOf2000(benchmark::State& state) {
  World w("dm_query_methods_bench_script");
  Crowd crowd(w);
  const Script call("{ Obj o; o = NearestObj(Group(\"crowd\"), Point(1234, 2345)); }");
  if (!call.Run()) {
    state.SkipWithError("the script did not run");
    return;
  }
  for (auto _ : state) call.Run();
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_NearestObjScriptOf2000)->Unit(benchmark::kMicrosecond);

}  // namespace
