// The object script API: calls per second of Obj::health through the
// interpreter against a trivial native of the same signature (goal: at
// least 0.8 times its rate); ObjList::FilterClosest keeping 10 of 2000
// objects against std::partial_sort over the same squared distances (goal:
// at least as fast); and the compaction work of a game second with 300
// queries of 500 handles each (reported).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "foundation/random.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/script_api_table.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "script/script_arg.h"
#include "script/script_compiler.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

namespace {

// Script calls per benchmark iteration, enough to spread the cost of building one interpreter
// thinly over the calls being measured.
constexpr int32_t kCalls = 10000;

// Pops one object reference and pushes one int, so the stack stays balanced just as for a method
// that takes an object and returns an int. The object is never looked at, which leaves the
// interpreter's own call cost.
int32_t Trivial(ScriptStack* s, const uint8_t*) {
  s->PopRef();
  s->PushInt(1);
  return 0;
}
int32_t RegisterTrivial(ScriptHost* h) {
  h->RegisterFunction(Trivial, "Trivial", kScriptInt, {kScriptTypeObj});
  return 0;
}

// The shared scene: 2000 objects, with handles[k] belonging to objects[k]. The managers and the
// map are registered globally as pointers to members, so they must be in place before the objects
// are made and withdrawn before the members die.
struct World {
  World() : manager(1000, 32), map(4096, 4096) {
    ResetHandles();
    SetGameThreadManagers(&manager, nullptr, nullptr);
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterQueryFunctions, RegisterObjListMethods,
                                                  RegisterTrivial};
    // The count has to match the routines array. RegisterTrivial is among them so that the script
    // text "Trivial(o)" compiles.
    InitScriptHost(routines, 4, nullptr);
    SetCurrentMap(&map);
    CLcgRandom rnd;
    // The fixed seed gives the same positions on every run, so both distance benchmarks search the
    // same layout.
    rnd.SetSeed(4242);
    for (int i = 0; i < 2000; ++i) {
      auto* o = new CZNScriptObj(nullptr, &manager);
      o->health = 10;
      o->SetPos(TPoint{rnd.Range(0, 4095), rnd.Range(0, 4095)}, false, false);
      objects.emplace_back(o);
      handles.push_back(o->handle);
    }
  }
  ~World() {
    // Objects go first, while the map and the thread manager they were created with are still
    // registered.
    objects.clear();
    SetCurrentMap(nullptr);
    SetGameThreadManagers(nullptr, nullptr, nullptr);
  }
  ThreadManager manager;
  CZNMap map;
  std::vector<std::unique_ptr<CZNScriptObj>> objects;
  std::deque<uint16_t> handles;
};

// Built on the first call and kept until the process exits. Callers fetch it before their timed
// loop, so the set-up is not measured.
World& TheWorld() {
  static World w;
  return w;
}

// Compiles a loop around the given call expression and times whole runs of it. The results are
// summed into the OUT parameter r; with Trivial, which pushes 1, r ends at 10000.
void RunCalls(benchmark::State& state, const char* call) {
  World& w = TheWorld();
  const std::string body = std::string("{ int i; int s; i = 0; s = 0; while (i < ") + std::to_string(kCalls) +
                           ") { s = s + " + call + "; i = i + 1; } r = s; }";
  uint32_t size = 0;
  uint8_t* block = CompileScriptText(body.c_str(), "void, int OUT r, Obj o", &size);
  if (!block) {
    state.SkipWithError("script did not compile");
    return;
  }
  for (auto _ : state) {
    // A fresh interpreter for each run, with arguments in the order of the signature: r, then o.
    ScriptInterpreter in(block, {ScriptArg::Int(0), ScriptArg::Ref(ScriptRef{w.objects[0]->handle, 0})});
    in.RunInterpreter(kScriptCompletionBudget, nullptr);
    if (in.GetStatus() != kScriptFinished) state.SkipWithError("script did not finish");
  }
  FreeCompiledScript(block);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCalls);
}

void BM_ObjHealthCalls(benchmark::State& state) { RunCalls(state, "o.health()"); }
BENCHMARK(BM_ObjHealthCalls);
void BM_TrivialNativeCalls(benchmark::State& state) { RunCalls(state, "Trivial(o)"); }
BENCHMARK(BM_TrivialNativeCalls);

void BM_FilterClosest10Of2000(benchmark::State& state) {
  World& w = TheWorld();
  std::deque<uint16_t> out;
  int32_t i = 0;
  for (auto _ : state) {
    // The probe point moves with i, so no single position decides the result: i = 5 gives (789,
    // 3065). The reference below steps through the same sequence.
    FilterClosestHandles(w.handles, (i * 977) % 4096, (i * 613) % 4096, 10, &out);
    benchmark::DoNotOptimize(out.front());
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_FilterClosest10Of2000);

// The reference: squared distances of the same objects, then partial_sort.
void BM_PartialSort10Of2000(benchmark::State& state) {
  World& w = TheWorld();
  // Sized once outside the loop, so allocation is not timed; each iteration overwrites all the
  // entries.
  std::vector<std::pair<int64_t, uint16_t>> d(w.handles.size());
  int32_t i = 0;
  for (auto _ : state) {
    const int32_t px = (i * 977) % 4096, py = (i * 613) % 4096;
    for (size_t k = 0; k < w.handles.size(); ++k) {
      // Handles are resolved again for each probe, so the reference pays for the lookup too. The
      // result is used unchecked because the shared world keeps its objects alive.
      const auto* o = KindOf<CZNScriptObj>(GetObjectByHandle(w.handles[k]));
      const TPoint p = o->GetEffectivePos();
      const int64_t dx = p.x - px, dy = p.y - py;
      // Squares order the same way as distances, so no root is needed: offsets 3 and 4 give 25.
      // The pair compares the square first, and equal squares fall back to the lower handle.
      d[k] = {dx * dx + dy * dy, w.handles[k]};
    }
    // Only the first ten entries end up sorted; the order of the rest is unspecified, which is
    // harmless since d is refilled for the next probe.
    std::partial_sort(d.begin(), d.begin() + 10, d.end());
    benchmark::DoNotOptimize(d.data());
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_PartialSort10Of2000);

// A minimal concrete query that exposes its own list and always reports itself valid, so the
// benchmark can fill the handles by hand.
class BenchQuery : public CZNAQuery {
 public:
  explicit BenchQuery(ThreadManager* m) : CZNAQuery(m) {}
  ObjList& GetResult() override { return result; }
  bool IsValid() override { return true; }
  int32_t GetRefreshInterval() override { return 0; }
  int32_t GetNextRefresh() override { return 0; }
};

// 300 queries of 500 live handles each, compacting on their threads; one
// iteration is one game second (7000 / 1000 of a compaction per query).
void BM_CompactionPerGameSecond(benchmark::State& state) {
  World& w = TheWorld();
  // A manager of its own, so the shared world's threads are not run here. Declared before the
  // queries, it outlives them.
  ThreadManager manager(1000, 32);
  std::vector<std::unique_ptr<BenchQuery>> queries;
  for (int q = 0; q < 300; ++q) {
    auto query = std::make_unique<BenchQuery>(&manager);
    // Each query takes a window of 500 consecutive handles, shifted by 7 per query and wrapping at
    // 2000: query 215 starts at 1505 and ends at index 4. No handle repeats within a query.
    for (int k = 0; k < 500; ++k) query->result.handles.push_back(w.handles[static_cast<size_t>((q * 7 + k) % 2000)]);
    query->Start();
    queries.push_back(std::move(query));
  }
  uint32_t now = 0;
  for (auto _ : state) {
    // RunUntil takes an absolute time, so the clock has to advance before each run.
    now += 1000;
    manager.RunUntil(now);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["handles"] = 300 * 500;
}
BENCHMARK(BM_CompactionPerGameSecond);

}  // namespace
