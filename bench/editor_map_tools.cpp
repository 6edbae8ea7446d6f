// The editor's map tools on a 4096 x 4096 map holding 5,000 objects (units,
// and houses in towns): a rubber band over a quarter of the map selecting
// by the selection rule (goal at most 1 ms), the 400 previews of a dragged
// unit grid re-tinted by the placement check (goal at most 4 ms), one
// placement check of a house
// among the 5,000 (goal at most 20 us), one size-5 snapshot of every grid
// (goal at most 50 us) and the undo of a stroke of 100 such steps (goal at
// most 10 ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_game_support.h"
#include "editor/tools/default_tool.h"
#include "editor/tools/edit_undo.h"
#include "editor/tools/object_feedback.h"
#include "game/map/map.h"
#include "game/map/projection.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/basic_game.h"
#include "game/view/entity.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"

namespace {

class World {
 public:
  World() {
    base.Write("s/idle.vs", "// void, Obj this\n{ while (true) { Sleep(100000); } }\n");
    const char* classes[][2] = {
        {"object", "<class id='Object' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>"},
        {"soldier", "<class id='Soldier' parent='Object' cpp_class='CZNUnit'><properties radius='16'/></class>"},
        {"building", "<class id='Building' parent='Object' cpp_class='CZNBuilding'/>"},
        {"hall", "<class id='Hall' parent='Building' cpp_class='CZNBuilding'><properties radius='70'"
                 " is_central_building='1'/></class>"},
        {"house", "<class id='House' parent='Building' cpp_class='CZNBuilding'><properties radius='34'/></class>"},
    };
    for (const auto& c : classes) base.Write(std::string("classes/") + c[0] + ".sc.xml", c[1]);
    static const ScriptRegistration routines[] = {RegisterScriptTypes, RegisterUnitScriptFunctions};
    base.Start(routines, 2, 4096);
    if (base.error) return;
    for (const char* c : {"Soldier", "Hall", "House"}) g_scRegistry->FindClass(c)->SetEntity(&entity);
    uint32_t seed = 4242;
    auto next = [&seed](int32_t range) {
      seed = seed * 214013 + 2531011;
      return static_cast<int32_t>((seed >> 16) & 0x7FFF) % range;
    };
    // 25 towns of a hall and 20 houses, then units up to 5,000 objects.
    for (int32_t t = 0; t < 25; ++t) {
      const TPoint c{400 + (t % 5) * 800, 400 + (t / 5) * 800};
      CZNBuilding* hall = Building("Hall", c);
      const int32_t id = CZNSettlement::FirstFreeIndex(base.map);
      base.map->GetSettlement(id, 0, g_scRegistry->FindClass("Hall"));
      hall->AddToSettlement(id);
      for (int32_t h = 0; h < 20; ++h) Building("House", TPoint{c.x - 300 + next(600), c.y - 300 + next(600)})->AddToSettlement(id);
    }
    while (objects < 5000) Unit(TPoint{32 + next(4032), 32 + next(4032)});
  }
  CZNBuilding* Building(const char* cls, TPoint at) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance(cls, &o);
    auto* b = KindOf<CZNBuilding>(o);
    b->SetPos(at, true, true);
    ++objects;
    return b;
  }
  void Unit(TPoint at) {
    CZNScriptable* o = nullptr;
    g_scRegistry->CreateInstance("Soldier", &o);
    if (auto* m = KindOf<CZNMapObj>(o)) m->SetPos(at, true, true);
    ++objects;
  }
  CZNEntity entity;
  bench::BenchGame base{"dm_editor_map_tools_bench"};
  int32_t objects = 0;
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_SelectInRect(benchmark::State& state) {
  World& w = TheWorld();
  if (w.base.error) return state.SkipWithError(w.base.error);
  CUIHeadlessHost host(640, 480);
  auto* tool = new CZNDefaultToolWnd(host.Desktop());
  const TPoint a = MapToScreen(TPoint{0, 0}), b = MapToScreen(TPoint{2047, 2047});
  for (auto _ : state) {
    tool->SelectInRect(TRect{a.x, a.y, b.x, b.y});
    benchmark::DoNotOptimize(tool->Pending().Count());
  }
  delete tool;
}
BENCHMARK(BM_SelectInRect)->Unit(benchmark::kMicrosecond);

void BM_Retint400Previews(benchmark::State& state) {
  World& w = TheWorld();
  if (w.base.error) return state.SkipWithError(w.base.error);
  CZNObjectFeedback feedback;
  for (int32_t i = 0; i < 400; ++i)
    feedback.CreatePreview(TPoint{1000 + (i % 20) * 42, 1000 + (i / 20) * 42}, g_scRegistry->FindClass("Soldier"), 0);
  // Without a view no preview has a visual to tint: the re-tint's work is
  // the placement check of every preview, measured here.
  for (auto _ : state) {
    int32_t accepted = 0;
    for (CZNMapObj* o : feedback.Previews()) accepted += feedback.CheckPlacement(o);
    benchmark::DoNotOptimize(accepted);
  }
}
BENCHMARK(BM_Retint400Previews)->Unit(benchmark::kMicrosecond);

void BM_CheckHousePlacement(benchmark::State& state) {
  World& w = TheWorld();
  if (w.base.error) return state.SkipWithError(w.base.error);
  CZNObjectFeedback feedback;
  CZNMapObj* house = feedback.CreatePreview(TPoint{1500, 1300}, g_scRegistry->FindClass("House"), 0);
  for (auto _ : state) benchmark::DoNotOptimize(feedback.CheckPlacement(house));
}
BENCHMARK(BM_CheckHousePlacement)->Unit(benchmark::kMicrosecond);

void BM_PushSize5(benchmark::State& state) {
  World& w = TheWorld();
  if (w.base.error) return state.SkipWithError(w.base.error);
  CZNEditUndo undo(1 << 30);
  int32_t x = 0;
  for (auto _ : state) {
    undo.PushSquare(300 + (x++ % 3000), 2000, 5 * 64 / 2 + 32, 1, 15);
    if (undo.GetRecordCount() > 1000) {
      state.PauseTiming();
      while (undo.Undo(1)) {}
      undo.Push(0, 0, 0, 0, 1, 1);  // drops the redo history
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_PushSize5)->Unit(benchmark::kMicrosecond);

void BM_Undo100StepStroke(benchmark::State& state) {
  World& w = TheWorld();
  if (w.base.error) return state.SkipWithError(w.base.error);
  CZNEditUndo undo(1 << 30);
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t s = 0; s < 100; ++s) undo.PushSquare(500 + s * 24, 1500, 192, s == 0, 15);
    state.ResumeTiming();
    undo.Undo(1);
  }
}
BENCHMARK(BM_Undo100StepStroke)->Unit(benchmark::kMillisecond);

}  // namespace
