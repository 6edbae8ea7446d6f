// Slot-grid queries and exploration on a 16384 map: ForEachObjInCircle
// (radius 512 among 2000 objects) against a plain scan of every object, and
// ExploreAround with a sight of 400 (the target is well under 10 us).
// Live queries on the same map size: the refresh of an EnemyObjs query
// among 2000 scripted objects of eight players (goal: under 0.5 ms), and the
// refresh of the Intersect of two groups of 1000 objects (half shared)
// against sorting both handle lists and merging them (reported).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench_game_support.h"
#include "foundation/random.h"
#include "game/gameplay/player.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/complex_query.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/setop_query.h"
#include "game/shell/basic_game.h"

namespace {

class Obj : public MapSlotObj {};

struct World {
  World() : map(16384, 16384) {
    SetCurrentMap(&map);
    CLcgRandom rnd;
    rnd.SetSeed(12345);
    for (int i = 0; i < 2000; ++i) {
      auto* o = new Obj;
      o->dwFlags = kMapObjUnit | 1;
      o->SetPos(rnd.Range(0, 16383), rnd.Range(0, 16383));
      all.push_back(o);
    }
  }
  ~World() {
    map.DeleteAllObjects();
    SetCurrentMap(nullptr);
  }
  CZNMap map;
  std::vector<Obj*> all;
};

World& TheWorld() {
  static World w;
  return w;
}

void BM_ForEachObjInCircle(benchmark::State& state) {
  World& w = TheWorld();
  MapObjList list;
  int32_t i = 0;
  for (auto _ : state) {
    TPoint c{(i * 977) % 16384, (i * 613) % 16384};
    w.map.ForEachObjInCircle(&list, c, 512, kMapObjUnit, nullptr, 0, 0);
    benchmark::DoNotOptimize(list.size());
    ++i;
  }
}
BENCHMARK(BM_ForEachObjInCircle);

void BM_FullScanInCircle(benchmark::State& state) {
  World& w = TheWorld();
  MapObjList list;
  int32_t i = 0;
  for (auto _ : state) {
    TPoint c{(i * 977) % 16384, (i * 613) % 16384};
    list.clear();
    for (Obj* o : w.all) {
      int64_t dx = o->x - c.x, dy = o->y - c.y;
      if (dx * dx + dy * dy <= 512 * 512 && (o->dwFlags & kMapObjUnit)) list.push_back(o);
    }
    benchmark::DoNotOptimize(list.size());
    ++i;
  }
}
BENCHMARK(BM_FullScanInCircle);

void BM_ExploreAround400(benchmark::State& state) {
  CZNExploration e(16384, nullptr);
  int32_t i = 0;
  for (auto _ : state) {
    e.ExploreAround(2000 + (i % 64) * 48, 2000 + (i % 37) * 32, 400, 1);
    ++i;
  }
}
BENCHMARK(BM_ExploreAround400);

// --- Live queries ---

// A game, a 16384 map and 2000 scripted objects of the class "Unit", owned
// by players 0 to 7, in a temporary game folder; player 2 fights all others.
struct QueryWorld : bench::BenchGame {
  QueryWorld() : BenchGame("dm_map_queries_bench") {
    Write("s/idle.vs", "// void, Obj this\n{ }\n");
    Write("classes/unit.sc.xml",
          "<class id='Unit' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
          "<properties maxhealth='10' sight='0'/></class>");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    Start(routines, 1, 16384);
    for (int32_t i = 0; i < 16; ++i) game->GetPlayer(i)->SetID(i);
    game->GetPlayer(2)->enemyflags = 0xFFFFu & ~(1u << 2);
    CreateNameRegistries();
    CLcgRandom rnd;
    rnd.SetSeed(777);
    CZNScriptClass* unit = error ? nullptr : g_scRegistry->FindClass("Unit");
    if (!error && !unit) error = "no class Unit";
    for (int32_t i = 0; !error && i < 2000; ++i) {
      // Made without Init: the objects run no scripts.
      auto* o = new CZNScriptObj(unit, game->GetSyncThreadManager());
      o->SetPlayer(i % 8);
      o->SetPos(TPoint{rnd.Range(0, 16383), rnd.Range(0, 16383)}, false, false);
      objects.push_back(o);
    }
  }
  ~QueryWorld() {
    DestroyAllQueries();
    for (CZNScriptObj* o : objects) delete o;
  }
  std::vector<CZNScriptObj*> objects;
};

// Refreshes the query on every iteration; the counter "found" is the size
// of its result.
template <class Query>
void MeasureRefresh(benchmark::State& state, Query* q) {
  size_t found = 0;
  for (auto _ : state) {
    q->Refresh();
    found = q->result.handles.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
}

// Items: objects found per refresh.
void BM_EnemyObjsRefresh(benchmark::State& state) {
  QueryWorld w;
  if (w.error) {
    state.SkipWithError(w.error);
    return;
  }
  MeasureRefresh(state, FindOrCreatePlayerFlagsQuery(2, 2, "Unit"));
}
BENCHMARK(BM_EnemyObjsRefresh)->Unit(benchmark::kMicrosecond);

// The world with two groups of 1000 of its objects, 500 shared, in shuffled
// orders.
struct GroupsWorld : QueryWorld {
  GroupsWorld() {
    if (error) return;
    std::vector<CZNScriptObj*> first(objects.begin(), objects.begin() + 1000);
    std::vector<CZNScriptObj*> second(objects.begin() + 500, objects.begin() + 1500);
    CLcgRandom rnd;
    rnd.SetSeed(99);
    for (auto* list : {&first, &second})
      for (size_t i = list->size() - 1; i > 0; --i)
        std::swap((*list)[i], (*list)[static_cast<size_t>(rnd.Range(0, static_cast<int32_t>(i)))]);
    a = FindOrCreateGroup("A");
    b = FindOrCreateGroup("B");
    for (CZNScriptObj* o : first) a->AddObject(o);
    for (CZNScriptObj* o : second) b->AddObject(o);
  }
  CZNGroupQuery* a = nullptr;
  CZNGroupQuery* b = nullptr;
};

void BM_IntersectRefresh(benchmark::State& state) {
  GroupsWorld w;
  if (w.error) {
    state.SkipWithError(w.error);
    return;
  }
  MeasureRefresh(state, FindOrCreateSetOpQuery(1, w.a, w.b));
}
BENCHMARK(BM_IntersectRefresh)->Unit(benchmark::kMicrosecond);

void BM_SortAndMerge(benchmark::State& state) {
  GroupsWorld w;
  if (w.error) {
    state.SkipWithError(w.error);
    return;
  }
  CZNGroupQuery* a = w.a;
  CZNGroupQuery* b = w.b;
  std::vector<uint16_t> out;
  for (auto _ : state) {
    std::vector<uint16_t> x(a->result.handles.begin(), a->result.handles.end());
    std::vector<uint16_t> y(b->result.handles.begin(), b->result.handles.end());
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    out.clear();
    std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["found"] = static_cast<double>(out.size());
}
BENCHMARK(BM_SortAndMerge)->Unit(benchmark::kMicrosecond);

}  // namespace
