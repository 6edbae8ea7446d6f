// Simulation speed of the bundled skirmish with rendering off, by the number
// of units (the argument, half Gaulish and half Roman swordsmen). The game
// folder built in the tree is started as `dmtool game run` starts it, the two
// armies are summoned on the open ground of m1 south-west of the lake, in
// blocks of at most 25 rows, 40 units apart, the Gauls 400 units north of
// the Romans; half of each side is ordered to attack a foe of the other
// block (they walk up and fight), the other half walks across through the
// other block to 400 units beyond it. One iteration is 60 game seconds (400
// ticks of 0.15 s) from the orders on; the set-up is not timed.
//
// Rows of different sizes do not do the same work per unit: the blocks'
// shape changes with the size, a larger fight loses a larger share of its
// soldiers before the end, and its orders take longer to start (the game
// starts orders given together 8 game ms apart: 4,000 soldiers over 32 s,
// more than half of the 60). Each row therefore counts the living
// soldiers every 10 ticks and reports the CPU time per living unit-tick
// (`ns_per_living_unit_tick`, the time of the timed ticks over the sum of
// the soldiers alive in each of them) and the share of soldiers alive at the
// end (`survivors`). Goal: 4,000 units at 50 game seconds per CPU second or
// more (game_s_per_s). Because the rows' shapes and losses differ, the
// scaling goal (the cost per living unit-tick at 4,000 units at most 1.3
// times that at 1,000) is measured by BM_SkirmishFightsSideBySide at equal
// geometry: four equal fights of 1,000 soldiers (500 a side, 40 columns) at
// four places 2,000 units apart, once each alone in a game of its own (the
// 1,000-unit side: their CPU times and living unit-ticks summed) and once
// all four side by side in one game (4,000 soldiers), run alternately in
// five rounds; it reports each side's ns_per_living_unit_tick and survivors
// (the share of the summoned soldiers alive at the end; the map's own few
// soldiers, `map_soldiers`, are left out of it but counted among the
// living), each place's share alone and side by side (survivors_alone_N,
// survivors_together_N), and `x_one_fight`, the median of the rounds' ratios
// of the four fights' cost per living unit-tick over the fights alone.
// The fights do not reach each other, but the game starts orders one after
// another: orders executed together start 8 game ms apart, game-wide, the
// players' queues in turn (player 0 first). Ordering the 1,000 soldiers of
// one fight therefore takes 8 game seconds (about 54 ticks), its Gauls
// first; ordered all at once, the 4,000 soldiers of four fights would start
// over 32 s, the fights one after another and every Roman after every Gaul,
// so that each later fight is one-sided (shares 0.60 to 0.64 instead of
// 0.70 alone, with every Roman standing still until the Gauls reach him).
// Each fight is therefore ordered kOrderGap ticks after the one before it
// (place order), alone and side by side alike: fight f at tick f *
// kOrderGap of a run of kTicks + 3 * kOrderGap ticks, in its game of its
// own as in the game of four. Each fight then plays out as it does alone,
// and every run holds the same soldiers on the same ground with the same
// orders at the same ticks; only the number of units in the game differs.
// The AI rows run the same skirmish with the computer opponent on
// (Config.ini AIEnabled=1).
// BM_SkirmishSimulationSquads makes every seat of the settings a human one
// without an AI script: no computer player plays, but every unit joins a
// squad and the squads look for enemies, so the game is the one without the
// opponent (equal soldiers_left and plans; its hash differs, as it also
// covers the AI's records and the squads' look threads) and the difference
// is the cost of the squad machinery, reported as it is. BM_SkirmishSimulationAI
// keeps the computer seat of
// the bundled settings: that player's scripts send its squads, so it is
// another game (more fighting and planning) showing what a playing opponent
// costs. The AI rows count the squads in use at the end (`squads`), their
// members (`in_squads`) and the players' living units the AI counts
// (`units`): equal when every unit is in a squad.
// Each row also counts the path plans of the timed
// run (`plans`), the tile searches among them (`searches`) and the tiles
// those searches expanded (`expanded`): the planning work behind the time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/army.h"
#include "ai/squad.h"
#include "bench_game_support.h"
#include "game/map/map.h"
#include "game/movement/path_retry.h"
#include "game/movement/tile_pathfinder.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/shell/config_ini.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/game_hashes.h"
#include "persist/object_handles.h"

namespace {

constexpr uint32_t kTicks = 400;
constexpr uint32_t kCountEvery = 10;  // ticks between counts of the living
constexpr double kGameSeconds = kTicks * 0.15;

double ThreadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Squads holding members, summed over every player's army, their members,
// and the living units of the players that the AI counts (so members ==
// units shows that every unit is in a squad).
struct SquadsInUse {
  int32_t squads = 0;
  int32_t members = 0;
  int32_t units = 0;
};

SquadsInUse CountSquadsInUse() {
  SquadsInUse n;
  for (uint32_t h = 0; h < kSyncHandleCount; ++h) {
    const auto* u = KindOf<CZNUnit>(GetObjectByHandle(h));
    if (u && u->GetOwner() && !u->IsDead() && !(u->dwFlags & 0x8000000) && !u->TestUnitFlags(kUnitNoSelect)) ++n.units;
  }
  for (int32_t p = 0; p < 16; ++p) {
    const CZNArmy* army = GetPlayerArmy(p);
    if (!army) continue;
    for (int32_t i = 1; i < army->SquadCount(); ++i) {
      const TZNSquad* squad = army->GetSquad(i);
      if (!squad || squad->eval == 0) continue;
      ++n.squads;
      n.members += squad->Units.Count();
    }
  }
  return n;
}

void RunSkirmish(benchmark::State& state, int32_t aiEnabled, bool computerSeats = true) {
  const int32_t savedEnabled = g_config.aiEnabled;
  g_config.aiEnabled = aiEnabled;
  const int32_t perSide = static_cast<int32_t>(state.range(0) / 2);
  const int32_t columns = std::max<int32_t>(40, (perSide + 24) / 25);
  const int32_t depth = (perSide + columns - 1) / columns * 40;
  int32_t left = 0;
  uint32_t hash = 0;
  int32_t plans = 0;     // path plans of the timed run
  int32_t searches = 0;  // tile searches among them
  int64_t expanded = 0;  // tiles those searches expanded
  SquadsInUse inUse;
  double cpuSeconds = 0, livingUnitTicks = 0;  // over every iteration
  for (auto _ : state) {
    state.PauseTiming();
    {
      bench::Skirmish s;
      const char* error = s.Start(DM_BENCH_GAME_DIR, computerSeats);
      // Gauls from y 4300 down, Romans 400 below the Gauls' last row.
      if (!error && !s.SummonArmies(perSide, columns, TPoint{400, 4300}, TPoint{400, 4300 + depth + 400}))
        error = "SUMMON";
      if (!error) {
        s.OrderFight(columns, TPoint{400, 4300 + 2 * depth + 800}, TPoint{400, 3900});
        error = s.RunTicks(2);  // the orders are executed
      }
      if (error) {
        state.SkipWithError(error);
        break;
      }
      const int32_t plansBefore = g_pathRecasts;
      auto* tiles = KindOf<CZNTilePathfinder>(g_pathfinder);
      const int32_t searchesBefore = tiles ? tiles->SearchCount() : 0;
      const int64_t expandedBefore = tiles ? tiles->ExpandedTiles() : 0;
      // The ticks run in steps of kCountEvery; between them, untimed, the
      // living are counted, each step taken at the mean of its two counts.
      int32_t alive = s.SoldiersLeft();
      for (uint32_t done = 0; done < kTicks && !error; done += kCountEvery) {
        const double cpu = ThreadCpuSeconds();
        state.ResumeTiming();
        error = s.RunTicks(kCountEvery);
        state.PauseTiming();
        cpuSeconds += ThreadCpuSeconds() - cpu;
        const int32_t now = s.SoldiersLeft();
        livingUnitTicks += 0.5 * (alive + now) * kCountEvery;
        alive = now;
      }
      plans = g_pathRecasts - plansBefore;
      searches = tiles ? tiles->SearchCount() - searchesBefore : 0;
      expanded = tiles ? tiles->ExpandedTiles() - expandedBefore : 0;
      if (error) {
        state.SkipWithError(error);
        break;
      }
      left = s.SoldiersLeft();
      inUse = CountSquadsInUse();
      hash = GetGameHashes().HashOfHashes();
    }
    state.ResumeTiming();
  }
  state.counters["game_s_per_s"] = benchmark::Counter(kGameSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["soldiers_left"] = left;
  state.counters["survivors"] = perSide > 0 ? double(left) / double(2 * perSide) : 0;
  state.counters["ns_per_living_unit_tick"] = livingUnitTicks > 0 ? cpuSeconds * 1e9 / livingUnitTicks : 0;
  state.counters["plans"] = plans;
  state.counters["searches"] = searches;
  state.counters["expanded"] = double(expanded);
  if (aiEnabled) {
    state.counters["squads"] = inUse.squads;
    state.counters["in_squads"] = inUse.members;
    state.counters["units"] = inUse.units;
  }
  // The sync hash at the end: equal on every run and build while the
  // simulation is unchanged, so a speed-up that changes the game shows here.
  char label[32];
  std::snprintf(label, sizeof label, "hash %08x", unsigned(hash));
  state.SetLabel(label);
  state.SetItemsProcessed(int64_t(state.iterations()) * kTicks * perSide * 2);  // unit ticks
  g_config.aiEnabled = savedEnabled;
}

// One run of the fights at `places` (indices into the four places, 2,000
// units apart from west to east: 1,600 wide and a gap of 400), each of 500
// soldiers a side as the 1,000-unit row's (40 columns, 13 rows), 200 units
// further south than the rows above so that the fights beside the lake stay
// on dry ground. Every fight is summoned at once; the fight at place p is
// ordered at tick p * kOrderGap. `survivorsAt` holds each fight's share of
// soldiers alive at the end.
constexpr int32_t kPlaces = 4;
// Ticks between the orders of one fight and the next: the orders of 1,000
// soldiers take 1,000 * 8 game ms (53.3 ticks) to start.
constexpr uint32_t kOrderGap = 60;
constexpr uint32_t kFightTicks = kTicks + (kPlaces - 1) * kOrderGap;

// The handles of the soldiers standing on the map, in order.
std::vector<uint16_t> SoldiersOnMap() {
  std::vector<uint16_t> out;
  const CZNMap* map = GetCurrentMap();
  for (uint32_t i = 0; map && i < map->SlotRows() * 128; ++i) {
    for (const MapSlotObj* o = map->slots[i].first; o; o = o->next) {
      const auto* s = dynamic_cast<const CZNScriptObj*>(o);
      const CZNScriptClass* c = s ? s->GetScriptClass() : nullptr;
      if (c && (c->GetId() == "GaulSoldier" || c->GetId() == "RomanSoldier")) out.push_back(uint16_t(s->handle));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct FightsRun {
  double cpuSeconds = 0, livingUnitTicks = 0, survivors = 0;
  std::vector<double> survivorsAt;
  int32_t mapSoldiers = 0;  // living soldiers at the end that no fight summoned
  uint32_t hash = 0;
  const char* error = nullptr;
};

FightsRun RunFights(const std::vector<int32_t>& places) {
  constexpr int32_t kPerSide = 500, kColumns = 40, kApart = 2000;
  constexpr int32_t kDepth = (kPerSide + kColumns - 1) / kColumns * 40;
  constexpr int32_t kNorth = 4500;
  const auto westOf = [](int32_t place) { return 300 + place * kApart; };
  const size_t fights = places.size();
  FightsRun run;
  const int32_t savedEnabled = g_config.aiEnabled;
  g_config.aiEnabled = 0;  // as BM_SkirmishSimulation
  bench::Skirmish s;
  run.error = s.Start(DM_BENCH_GAME_DIR);
  std::vector<std::pair<TPoint, TPoint>> at;
  for (int32_t place : places)
    at.push_back({TPoint{westOf(place), kNorth}, TPoint{westOf(place), kNorth + kDepth + 400}});
  std::vector<std::vector<uint16_t>> gauls, romans;
  if (!run.error && !s.SummonFights(kPerSide, kColumns, at, &gauls, &romans)) run.error = "SUMMON";
  // Queues the orders of the fights due at tick `done` (untimed; they are
  // executed in the ticks that follow).
  const auto orderDue = [&](uint32_t done) {
    for (size_t f = 0; f < fights; ++f) {
      if (uint32_t(places[f]) * kOrderGap != done) continue;
      const int32_t x = westOf(places[f]);
      s.gauls = gauls[f];
      s.romans = romans[f];
      s.OrderFight(kColumns, TPoint{x, kNorth + 2 * kDepth + 800}, TPoint{x, kNorth - 400});
    }
  };
  if (!run.error) {
    orderDue(0);
    run.error = s.RunTicks(2);  // the orders of tick 0 are executed
  }
  int32_t alive = run.error ? 0 : s.SoldiersLeft();
  for (uint32_t done = 0; done < kFightTicks && !run.error; done += kCountEvery) {
    if (done > 0) orderDue(done);
    const double cpu = ThreadCpuSeconds();
    run.error = s.RunTicks(kCountEvery);
    run.cpuSeconds += ThreadCpuSeconds() - cpu;
    const int32_t now = s.SoldiersLeft();
    run.livingUnitTicks += 0.5 * (alive + now) * kCountEvery;
    alive = now;
  }
  // The shares count the summoned soldiers only: the map's own soldiers
  // (alive in every game, and among the living above) are no fight's.
  const std::vector<uint16_t> living = SoldiersOnMap();
  int32_t summonedLeft = 0;
  for (size_t f = 0; f < fights && !run.error; ++f) {
    int32_t left = 0;
    for (const auto* side : {&gauls[f], &romans[f]})
      for (uint16_t h : *side) left += std::binary_search(living.begin(), living.end(), h) ? 1 : 0;
    summonedLeft += left;
    run.survivorsAt.push_back(double(left) / double(2 * kPerSide));
  }
  run.survivors = double(summonedLeft) / double(2 * kPerSide * int32_t(fights));
  run.mapSoldiers = int32_t(living.size()) - summonedLeft;
  run.hash = GetGameHashes().HashOfHashes();
  g_config.aiEnabled = savedEnabled;
  return run;
}

// The 1,000-unit side is the four places' fights each alone in a game of
// its own (their CPU times and living unit-ticks summed), the 4,000-unit
// side the same four fights in one game: the same soldiers on the same
// ground, so that only the number of units in the game differs.
void BM_SkirmishFightsSideBySide(benchmark::State& state) {
  std::vector<double> one, four, ratios;
  double survivorsOne = 0, survivorsFour = 0;
  std::vector<double> aloneAt(kPlaces), togetherAt(kPlaces);
  int32_t mapSoldiers = 0;
  for (auto _ : state) {
    for (int32_t round = 0; round < 5; ++round) {
      FightsRun alone;
      for (int32_t place = 0; place < kPlaces && !alone.error; ++place) {
        const FightsRun a = RunFights({place});
        alone.error = a.error;
        alone.cpuSeconds += a.cpuSeconds;
        alone.livingUnitTicks += a.livingUnitTicks;
        alone.survivors += a.survivors / kPlaces;
        if (!a.error) aloneAt[size_t(place)] = a.survivorsAt[0];
      }
      const FightsRun b = alone.error ? alone : RunFights({0, 1, 2, 3});
      if (b.error) {
        state.SkipWithError(b.error);
        return;
      }
      one.push_back(alone.cpuSeconds * 1e9 / alone.livingUnitTicks);
      four.push_back(b.cpuSeconds * 1e9 / b.livingUnitTicks);
      ratios.push_back(four.back() / one.back());
      survivorsOne = alone.survivors;
      survivorsFour = b.survivors;
      togetherAt = b.survivorsAt;
      mapSoldiers = b.mapSoldiers;
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["ns_per_living_unit_tick_1000"] = median(one);
  state.counters["ns_per_living_unit_tick_4000"] = median(four);
  state.counters["survivors_1000"] = survivorsOne;
  state.counters["survivors_4000"] = survivorsFour;
  for (int32_t place = 0; place < kPlaces; ++place) {
    const std::string n = std::to_string(place);
    state.counters["survivors_alone_" + n] = aloneAt[size_t(place)];
    state.counters["survivors_together_" + n] = togetherAt[size_t(place)];
  }
  state.counters["map_soldiers"] = mapSoldiers;
  state.counters["x_one_fight"] = median(ratios);
}

void BM_SkirmishSimulation(benchmark::State& state) { RunSkirmish(state, 0); }
void BM_SkirmishSimulationAI(benchmark::State& state) { RunSkirmish(state, 1); }
void BM_SkirmishSimulationSquads(benchmark::State& state) { RunSkirmish(state, 1, false); }

}  // namespace

// Five runs of each size, with their median, least and greatest beside the
// rows: on a shared machine one run can be far off.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Greatest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// The unit counts of every row, each run five times.
void UnitCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("units")
      ->Arg(500)
      ->Arg(1000)
      ->Arg(2000)
      ->Arg(4000)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(5)
      ->ComputeStatistics("min", Least)
      ->ComputeStatistics("max", Greatest);
}

BENCHMARK(BM_SkirmishSimulation)->Apply(UnitCounts);
BENCHMARK(BM_SkirmishFightsSideBySide)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SkirmishSimulationAI)->Apply(UnitCounts);
BENCHMARK(BM_SkirmishSimulationSquads)->Apply(UnitCounts);
