// Slot-grid queries and exploration on a 16384 map: ForEachObjInCircle
// (radius 512 among 2000 objects) against a plain scan of every object, and
// ExploreAround with a sight of 400 (the target is well under 10 us).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/random.h"
#include "game/map/exploration.h"
#include "game/map/map.h"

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

}  // namespace
