// Save and load of 20,000 small handle objects (a few values, a short name
// and a reference to a neighbour) through the binary streams: objects per
// second and bytes per second, into a plain memory file and through the LZIS
// compressed file that saved games use.
//
// Then the whole game: SaveGame and LoadGame of the bundled skirmish (the
// game folder built in the tree, started as the program starts it) with
// 2,000 or 10,000 swordsmen, half Gaulish and half Roman, in the middle of a
// fight: half of each side attacking, half walking across, with orders,
// paths, terrain and exploration to save (goals: each under 60 ms at 2,000
// units and under 250 ms at 10,000 on one core); and the load of 2,000 on
// the march, before the first blow. The save file lives in the game folder
// while a benchmark runs and is removed after it.
// Last, the size of a replay of one command a second, per hour of play.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <filesystem>
#include <unistd.h>

#include "bench_game_support.h"
#include "foundation/file.h"
#include "game/map/map.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/shell/cmd_base.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/save_game.h"
#include "storage/hpfs_test_file.h"
#include "storage/lzis_file.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream_binary.h"
#include "persist/persistent.h"

namespace {

constexpr uint32_t kObjects = 20000;

class BenchObj : public CHandleObject {
  DM_DECLARE_CLASS(BenchObj, CHandleObject)

 public:
  void Persist(CZNPersistStream* stream) override {
    CHandleObject::Persist(stream);
    stream->PersistLong(&x, "x");
    stream->PersistLong(&y, "y");
    stream->PersistWord(&kind, "kind");
    stream->PersistByte(&flags, "flags");
    stream->PersistString(&name, "name");
    next = stream->PersistObject(next, "next");
  }
  int32_t x = 0, y = 0;
  uint16_t kind = 0;
  uint8_t flags = 0;
  std::string name;
  CZNPersistent* next = nullptr;  // not owned
};
DM_DEFINE_CLASS(BenchObj)

CZNPersistent* NewBenchObj() { return new BenchObj(); }

// The objects in a flat list; each refers to the one before it (a back
// reference, so nesting stays flat).
struct World {
  std::vector<BenchObj*> objects;
  World() {
    objects.resize(kObjects);
    for (auto*& o : objects) o = new BenchObj();
    for (uint32_t i = 0; i < kObjects; ++i) {
      BenchObj* o = objects[i];
      o->handle = AllocSyncHandle(o);
      o->x = static_cast<int32_t>(i * 37 % 4096);
      o->y = static_cast<int32_t>(i * 91 % 4096);
      o->kind = static_cast<uint16_t>(i % 40);
      o->name = "unit" + std::to_string(i % 100);
      o->next = i > 0 ? objects[i - 1] : nullptr;
    }
  }
  ~World() {
    for (auto* o : objects) delete o;
  }
  void Save(CZNPersistStream* stream) {
    uint32_t count = kObjects;
    stream->PersistDword(&count, "count");
    for (BenchObj* o : objects) stream->PersistObject(o, "obj");
  }
};

void Setup() {
  ResetHandles();
  if (!g_classRegistry) RegisterPersistentClasses();
  g_classRegistry->Register(1000, BenchObj::s_className, NewBenchObj);
}

CFile* Sink(bool lzis, std::string* bytes) {
  auto* mem = new CTestMemFile();
  mem->SaveOnClose(bytes);
  if (!lzis) return mem;
  return new CLzisFile(mem, kLzisSaveBlockSize, kLzisSaveLevel, true);
}

std::string SaveWorld(bool lzis) {
  World world;
  std::string bytes;
  CZNPersistStreamSave save;
  save.Attach(Sink(lzis, &bytes), true);
  world.Save(&save);
  save.Close();
  return bytes;
}

void BM_Save(benchmark::State& state) {
  Setup();
  const bool lzis = state.range(0) != 0;
  World world;
  size_t produced = 0;
  for (auto _ : state) {
    std::string bytes;
    CZNPersistStreamSave save;
    save.Attach(Sink(lzis, &bytes), true);
    world.Save(&save);
    save.Close();
    produced = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
}

void BM_Load(benchmark::State& state) {
  Setup();
  const bool lzis = state.range(0) != 0;
  const std::string bytes = SaveWorld(lzis);  // the saved objects are gone again
  for (auto _ : state) {
    CFile* in = new CTestMemFile(bytes);
    if (lzis) in = new CLzisFile(in, true);
    CZNPersistStreamLoad load;
    load.Attach(in, true);
    uint32_t count = 0;
    load.PersistDword(&count, "count");
    for (uint32_t i = 0; i < count; ++i) load.PersistObject(nullptr, "obj");
    state.PauseTiming();
    load.DestroyCreatedObjects();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// --- The whole game ---

// Ticks from the orders to the save: the fronts have met and fight.
constexpr uint32_t kFightTicks = 100;

// The skirmish mid-fight, made for one benchmark run and taken down after
// it with its save files.
struct FightWorld {
  bench::Skirmish skirmish;
  const char* error = nullptr;
  std::string save = "dm_bench_fight_" + std::to_string(getpid()) + ".svg";
  std::string replay = "dm_bench_fight_" + std::to_string(getpid()) + ".rpl";
  // `units` soldiers, half a side, `ticks` after the orders.
  FightWorld(int32_t units, uint32_t ticks) {
    error = skirmish.Start(DM_BENCH_GAME_DIR);
    // On the open ground south-west of the lake, as the simulation
    // benchmark: blocks of at most 25 rows of at least 40, 40 units apart,
    // the Romans 400 units south of the Gauls.
    const int32_t perSide = units / 2;
    const int32_t columns = std::max<int32_t>(40, (perSide + 24) / 25);
    const int32_t depth = (perSide + columns - 1) / columns * 40;
    if (!error && !skirmish.SummonArmies(perSide, columns, TPoint{400, 4300}, TPoint{400, 4300 + depth + 400}))
      error = "SUMMON";
    if (error) return;
    skirmish.OrderFight(columns, TPoint{400, 4300 + 2 * depth + 800}, TPoint{400, 3900});
    error = skirmish.RunTicks(ticks);
  }
  ~FightWorld() {
    std::error_code ec;
    for (const std::string& f : {save, save + ".bmp", replay}) std::filesystem::remove(f, ec);
  }
  int64_t Bytes(const std::string& path) const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(n);
  }
  // Units on the map, and how many of them are wounded (the fight is on).
  void Count(int32_t* units, int32_t* wounded) const {
    *units = *wounded = 0;
    const CZNMap* map = GetCurrentMap();
    for (uint32_t i = 0; map && i < map->SlotRows() * 128; ++i) {
      for (const MapSlotObj* o = map->slots[i].first; o; o = o->next) {
        const auto* s = dynamic_cast<const CZNScriptObj*>(o);
        if (!s || !(o->dwFlags & kMapObjUnit)) continue;
        ++*units;
        if (s->health < s->maxhealth) ++*wounded;
      }
    }
  }
};

void BM_SaveSkirmishFight(benchmark::State& state) {
  FightWorld w(static_cast<int32_t>(state.range(0)), kFightTicks);
  if (w.error) {
    state.SkipWithError(w.error);
    return;
  }
  for (auto _ : state) {
    if (const char* err = SaveGame(w.save.c_str())) {
      state.SkipWithError(err);
      break;
    }
  }
  int32_t units, wounded;
  w.Count(&units, &wounded);
  state.counters["file_bytes"] = static_cast<double>(w.Bytes(w.save));
  state.counters["units"] = units;
  state.counters["wounded"] = wounded;
}

// The load of a save made `ticks` after the orders.
void LoadSkirmish(benchmark::State& state, uint32_t ticks) {
  FightWorld w(static_cast<int32_t>(state.range(0)), ticks);
  if (w.error) {
    state.SkipWithError(w.error);
    return;
  }
  if (const char* err = SaveGame(w.save.c_str())) {
    state.SkipWithError(err);
    return;
  }
  for (auto _ : state) {
    if (const char* err = LoadGame(w.save.c_str())) {
      state.SkipWithError(err);
      break;
    }
  }
  int32_t units, wounded;
  w.Count(&units, &wounded);
  state.counters["units"] = units;
  state.counters["wounded"] = wounded;
}

void BM_LoadSkirmishFight(benchmark::State& state) { LoadSkirmish(state, kFightTicks); }
// The armies on the march, 10 ticks after the orders, before any blow.
void BM_LoadSkirmishMarch(benchmark::State& state) { LoadSkirmish(state, 10); }

// Ten minutes of the fight with one order a second; the replay file's size
// is reported per hour (six times the ten minutes).
void BM_ReplayBytesPerHour(benchmark::State& state) {
  FightWorld w(2000, kFightTicks);
  if (w.error) {
    state.SkipWithError(w.error);
    return;
  }
  double perHour = 0, ticksPerHour = 0;
  for (auto _ : state) {
    auto* game = w.skirmish.game;
    const size_t before = game->GetReplayRecord().ticks.size();
    for (int32_t second = 0; second < 600; ++second) {
      if (auto* order = KindOf<CZNCmdUser>(w.skirmish.Command("CZNCmdDefault", 0))) {
        order->x = 1000 + second;
        order->y = 1000;
      }
      if (const char* err = w.skirmish.RunTicks(7)) state.SkipWithError(err);  // about a second (0.15 s ticks)
    }
    if (const char* err = SaveReplay(w.replay.c_str())) state.SkipWithError(err);
    perHour = 6.0 * static_cast<double>(w.Bytes(w.replay));
    ticksPerHour = static_cast<double>(game->GetReplayRecord().ticks.size() - before) * 6.0;
  }
  state.counters["replay_bytes_per_hour"] = perHour;
  state.counters["recorded_ticks_per_hour"] = ticksPerHour;
}

}  // namespace

BENCHMARK(BM_SaveSkirmishFight)->ArgName("units")->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSkirmishFight)->ArgName("units")->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSkirmishMarch)->ArgName("units")->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayBytesPerHour)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->ArgName("lzis")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->ArgName("lzis")->Unit(benchmark::kMillisecond);
