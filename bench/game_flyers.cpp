// Heroes, birds and ghosts at scale: the bundled skirmish with 2,000
// swordsmen (half Gaulish, half Roman, set up and ordered to fight as in
// skirmish_speed.cpp) run for 60 game seconds (400 ticks of 0.15 s), with
// (argument 1) or without (argument 0) 50 Gaulish heroes each leading an
// army of 12 of the Gaulish swordsmen, 40 crows of a flock circling over
// the battle and 20 wraiths among the Gauls draining them. Goal: the run
// with them keeps at least 0.9 times the game seconds per CPU second of the
// run without them (compare the two rows' game_s_per_s). Set-up is not
// timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_game_support.h"
#include "game/map/map.h"
#include "game/objects/hero.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game_hashes.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"

namespace {

constexpr uint32_t kTicks = 400;
constexpr double kGameSeconds = kTicks * 0.15;
constexpr int32_t kPerSide = 1000;
constexpr int32_t kColumns = 40;
constexpr int32_t kHeroes = 50;
constexpr int32_t kArmy = 12;

void Summon(bench::Skirmish& s, const char* className, int32_t player, TPoint at) {
  if (auto* c = KindOf<CZNCmdSummonObject>(s.Command("CZNCmdSummonObject", player))) {
    c->summonPlayer = player;
    c->point = at;
    c->className = className;
  }
}

// The Gaulish heroes of player 0 on the map, in handle order.
std::vector<CZNHero*> FindHeroes() {
  std::vector<CZNHero*> heroes;
  const CZNMap* map = GetCurrentMap();
  for (uint32_t i = 0; map && i < map->SlotRows() * 128; ++i)
    for (MapSlotObj* o = map->slots[i].first; o; o = o->next) {
      auto* hero = dynamic_cast<CZNHero*>(o);
      if (hero && hero->GetPlayerNumber() == 0) heroes.push_back(hero);
    }
  std::sort(heroes.begin(), heroes.end(), [](const CZNHero* a, const CZNHero* b) { return a->handle < b->handle; });
  heroes.erase(std::unique(heroes.begin(), heroes.end()), heroes.end());
  return heroes;
}

// Hero i leads the 12 Gaulish swordsmen of block i: three blocks of 12
// columns side by side in each row of 40 (a hero sees its whole block).
int32_t ArmyMember(int32_t hero, int32_t k) { return (hero / 3) * kColumns + (hero % 3) * kArmy + k; }
TPoint HeroPlace(int32_t hero) {
  return TPoint{400 + ((hero % 3) * kArmy + kArmy / 2) * 40 + 20, 4300 + (hero / 3) * 40 + 20};
}

// Each new hero takes the 12 Gaulish swordsmen of its block into its army.
const char* RaiseArmies(bench::Skirmish& s, const std::vector<CZNHero*>& before) {
  std::vector<CZNHero*> heroes = FindHeroes();
  std::vector<CZNHero*> fresh;
  for (CZNHero* h : heroes)
    if (std::find(before.begin(), before.end(), h) == before.end()) fresh.push_back(h);
  if (int32_t(fresh.size()) != kHeroes) return "HEROES";
  for (int32_t i = 0; i < kHeroes; ++i)
    for (int32_t k = 0; k < kArmy; ++k) {
      auto* unit = KindOf<CZNUnit>(GetObjectByHandle(s.gauls[size_t(ArmyMember(i, k))]));
      if (!unit || !unit->AttachHero(fresh[size_t(i)])) return "ATTACH";
    }
  return nullptr;
}

void BM_FlyersAmong2000Units(benchmark::State& state) {
  const bool flyers = state.range(0) != 0;
  const int32_t depth = (kPerSide + kColumns - 1) / kColumns * 40;
  uint32_t hash = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      bench::Skirmish s;
      const char* error = s.Start(DM_BENCH_GAME_DIR);
      if (!error && !s.SummonArmies(kPerSide, kColumns, TPoint{400, 4300}, TPoint{400, 4300 + depth + 400}))
        error = "SUMMON";
      if (!error && flyers) {
        // Crows of the Gauls over the battle's west half, wraiths
        // of the Romans inside the Gaulish block, and a hero amid each
        // block of 12 Gaulish swordsmen.
        const std::vector<CZNHero*> before = FindHeroes();
        for (int32_t i = 0; i < 40; ++i) Summon(s, "Crow", 0, TPoint{500 + (i % 10) * 60, 4200 + (i / 10) * 60});
        for (int32_t i = 0; i < 20; ++i) Summon(s, "Wraith", 1, TPoint{420 + (i % 10) * 160, 4320 + (i / 10) * 200});
        for (int32_t i = 0; i < kHeroes; ++i) Summon(s, "GaulHero", 0, HeroPlace(i));
        error = s.RunTicks(3);
        if (!error) error = RaiseArmies(s, before);
      }
      if (!error) {
        s.OrderFight(kColumns, TPoint{400, 4300 + 2 * depth + 800}, TPoint{400, 3900});
        error = s.RunTicks(2);
      }
      if (error) {
        state.SkipWithError(error);
        break;
      }
      state.ResumeTiming();
      error = s.RunTicks(kTicks);
      state.PauseTiming();
      if (error) {
        state.SkipWithError(error);
        break;
      }
      hash = GetGameHashes().HashOfHashes();
    }
    state.ResumeTiming();
  }
  state.counters["game_s_per_s"] =
      benchmark::Counter(kGameSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  char label[32];
  std::snprintf(label, sizeof label, "hash %08x", unsigned(hash));
  state.SetLabel(label);
}

double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Greatest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_FlyersAmong2000Units)
    ->ArgName("flyers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Greatest);
