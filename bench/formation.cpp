// Hero armies in formation.
//   RebuildShape/200     the shape of 200 members of four classes rebuilt
//                        (goal: at most 0.2 ms)
//   PlaceSample/200      the shape laid on a map with walls: rotation, the
//                        distance fill of 129 x 129 cells, slots moved off
//                        walls, reassignment (goal: at most 1 ms)
//   BestAssign/200       200 units of four classes matched to their slots
//                        (goal: at most 0.5 ms)
//   MarchInFormation     20 heroes with 50 units each marching 1600 map
//                        units east on a 16384 map, every unit stepping
//                        along its slot path; counts game ms marched
//   WalkAlone            the same 1000 units, each walking the same way on
//                        its own path (the anchor of MarchInFormation:
//                        goal at least 0.7x its game ms per real second)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/mem_allocator.h"
#include "foundation/random.h"
#include "foundation/xml_reader.h"
#include "game/map/map.h"
#include "game/movement/formation.h"
#include "game/movement/formation_class.h"
#include "game/movement/formation_place.h"
#include "game/movement/path_coop.h"
#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/objects/unit.h"
#include "game/scriptapi/script_class.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "storage/hpfs_test_file.h"

namespace {

struct World {
  ThreadManager sync{1000, 32}, real{1000, 32}, local{1000, 32};
  CZNScriptClass classes[4];
  CZNFormationClass form;
  CLcgRandom random;
  CZNMap* map = nullptr;
  explicit World(int32_t size) {
    ResetHandles();
    SetGameThreadManagers(&sync, &real, &local);
    map = new CZNMap(uint32_t(size), uint32_t(size));
    SetCurrentMap(map);
    CreatePathfinder(false);
    random.SetSeed(5);
    SetPathRandom(&random);
    static const char* const kSizes[4] = {"8", "12", "14", "20"};
    for (int i = 0; i < 4; ++i) {
      const std::string text = std::string("<class id='K") + char('0' + i) +
                               "' cpp_class='CZNUnit'><properties formation_radius='" + kSizes[i] +
                               "' formation_priority='" + char('0' + i) + "'/></class>";
      CXmlReader reader(&classes[i], CMemAllocator::Get());
      CTestMemFile file(text);
      reader.ParseFile(&file, 2048);
    }
    form.name = "Bench";
    form.width = 5;
    form.height = 2;
    form.offsetWingsByX = 16;
    const int32_t weights[4][3] = {{2, 0, 0}, {0, 2, 0}, {1, 0, 2}, {1, 1, 1}};
    for (int i = 0; i < 4; ++i) {
      TZNFormClassEntry e;
      e.scriptClass = &classes[i];
      e.centralBlock = weights[i][0];
      e.frontLine = weights[i][1];
      e.wings = weights[i][2];
      form.InsertEntry(e);
    }
  }
  ~World() {
    ClearFormationList();
    for (CZNUnit* u : units) delete u;
    SetPathRandom(nullptr);
    DestroyPathfinder();
    SetCurrentMap(nullptr);
    delete map;
    SetGameThreadManagers(nullptr, nullptr, nullptr);
    ResetHandles();
  }
  CZNUnit* Unit(int32_t cls, int32_t x, int32_t y) {
    auto* u = cls < 0 ? new CZNUnit() : new CZNUnit(&classes[cls]);
    u->walkStepLength = 24;
    u->stepDuration = 300 + 40 * (cls & 1);
    u->SetPos(x, y);
    units.push_back(u);
    return u;
  }
  // A hero at (x, y) with n members of the four classes round it.
  CZNFormObj* Army(int32_t x, int32_t y, int32_t n) {
    CZNUnit* hero = Unit(-1, x, y);
    hero->classRadius = 20;
    auto* f = new CZNFormObj(hero, nullptr, 4, 0);
    f->cls = &form;
    for (int32_t i = 0; i < n; ++i) f->AddUnit(Unit(i % 4, x + (i % 10) * 20 - 100, y + (i / 10) * 20 - 100));
    f->RebuildShape();
    return f;
  }
  std::vector<CZNUnit*> units;
};

void RebuildShape(benchmark::State& state) {
  World w(4096);
  CZNFormObj* f = w.Army(2048, 2048, int32_t(state.range(0)));
  for (auto _ : state) {
    f->RebuildShape();
    benchmark::DoNotOptimize(f->radius);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RebuildShape)->Arg(200)->Unit(benchmark::kMicrosecond);

void PlaceSample(benchmark::State& state) {
  World w(4096);
  // Scattered walls: one cell in seven.
  CLcgRandom rnd;
  rnd.SetSeed(9);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x)
      if (rnd.Range(0, 6) == 0) w.map->pass.Set(x, y, 1);
  CZNFormObj* f = w.Army(2048, 2048, int32_t(state.range(0)));
  const TPoint dirs[4] = {{0, -1}, {1, 0}, {3, 4}, {-1, 0}};
  int32_t i = 0;
  for (auto _ : state) {
    f->reassignFlag = 1;
    f->PlaceSample(TPoint{2048, 2048}, dirs[i++ & 3]);
    benchmark::DoNotOptimize(f->locks.front()->sample);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlaceSample)->Arg(200)->Unit(benchmark::kMicrosecond);

void BestAssignBench(benchmark::State& state) {
  World w(4096);
  CZNFormObj* f = w.Army(2048, 2048, int32_t(state.range(0)));
  f->PlaceSample(TPoint{2048, 2048}, TPoint{1, 0});
  std::vector<CZNUnit*> units;
  for (TZNFormLock* l : f->locks) units.push_back(l->unit);
  for (auto _ : state) {
    for (TZNFormLock* l : f->locks) {
      l->cls = l->unit->GetScriptClass();
      l->unit->formLock = nullptr;
      l->unit = nullptr;
    }
    BestAssign(units, TPoint{1900, 2000}, f->locks, TPoint{2100, 2048});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BestAssignBench)->Name("BestAssign/200")->Arg(200)->Unit(benchmark::kMicrosecond);

// Steps every unit along its path for the game time `span`, each unit at
// its own pace; answers the game ms walked (the sum over units).
int64_t StepAll(const std::vector<CZNUnit*>& walkers, int32_t span) {
  int64_t walked = 0;
  for (CZNUnit* u : walkers) {
    int32_t t = 0;
    while (t < span && u->GetPath()) {
      TPoint p;
      int32_t d = u->stepDuration;
      if (!u->GetPath()->NextPoint(&p, &d)) break;
      u->SetPos(p.x, p.y);
      u->GetPath()->Advance();
      t += d > 0 ? d : 1;
    }
    walked += t;
  }
  return walked;
}

void MarchInFormation(benchmark::State& state) {
  int64_t walked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<World>(16384);
    std::vector<CZNFormObj*> armies;
    std::vector<CZNUnit*> walkers;
    for (int32_t k = 0; k < 20; ++k) {
      CZNFormObj* f = w->Army(1000 + (k % 5) * 3000, 1000 + (k / 5) * 3000, 50);
      f->ChangeDest(f->hero->x + 1600, f->hero->y, 0, 0, 1);
      f->CreateNextSample();
      armies.push_back(f);
      for (TZNFormLock* l : f->locks) {
        auto* p = new CZNPathRetry(l->unit);
        l->unit->SetPath(p);
        p->FollowFormation(f);
        walkers.push_back(l->unit);
      }
    }
    state.ResumeTiming();
    for (int32_t slice = 0; slice < 40; ++slice) {
      for (CZNFormObj* f : armies) f->UpdateMove();
      walked += StepAll(walkers, 250);
    }
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.counters["game_ms"] = benchmark::Counter(double(walked), benchmark::Counter::kIsRate);
}
BENCHMARK(MarchInFormation)->Unit(benchmark::kMillisecond)->Iterations(3);

void WalkAlone(benchmark::State& state) {
  int64_t walked = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<World>(16384);
    std::vector<CZNUnit*> walkers;
    for (int32_t k = 0; k < 20; ++k)
      for (int32_t i = 0; i < 50; ++i) {
        const int32_t x = 1000 + (k % 5) * 3000 + (i % 10) * 24 - 120, y = 1000 + (k / 5) * 3000 + (i / 10) * 24;
        CZNUnit* u = w->Unit(i % 4, x, y);
        auto* p = new CZNPathRetry(u);
        u->SetPath(p);
        p->SetDest(1, x + 1600, y, 0, 0, nullptr, 0);
        walkers.push_back(u);
      }
    state.ResumeTiming();
    for (int32_t slice = 0; slice < 40; ++slice) walked += StepAll(walkers, 250);
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.counters["game_ms"] = benchmark::Counter(double(walked), benchmark::Counter::kIsRate);
}
BENCHMARK(WalkAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
