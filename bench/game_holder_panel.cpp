// The holder panel: a periodic refresh over 200 units: 100 free units of 4
// classes and 10 heroes with 9 army units each, the free units and the
// heroes selected (goal: under 0.2 ms), and the rebuild after a selection
// change of the same selection (report).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench_game_support.h"
#include "foundation/hash_ini.h"
#include "game/gameplay/player.h"
#include "game/hud/holder_panel.h"
#include "game/hud/user_input.h"
#include "game/objects/hero.h"
#include "game/shell/app_main.h"
#include "game/shell/game.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "persist/object_handles.h"
#include "ui/headless_host.h"

namespace {

const char* const kClasses[4] = {"U0", "U1", "U2", "U3"};

std::string Dialog(const std::string& root, int w, int h) {
  return "[" + root + "]\nType=Dialog\nRectWH=0, 0, " + std::to_string(w) + ", " + std::to_string(h) + "\n[" + root +
         " Objects]\n";
}

struct World {
  explicit World(const char* folder) : base(folder) {
    base.Write("data/commands.xml", "<commands><cmd name='Move' button='b.bmp'><src obj='U0'/></cmd></commands>");
    for (const char* id : kClasses)
      base.Write(std::string("classes/") + id + ".sc.xml",
                 std::string("<class id='") + id +
                     "' cpp_class='CZNUnit'><method sig='idle' vs='s/idle.vs'/><properties maxhealth='50'/></class>");
    base.Write("classes/chief.sc.xml",
               "<class id='Chief' cpp_class='CZNHero'><method sig='idle' vs='s/idle.vs'/>"
               "<properties maxhealth='90' max_army='12'/></class>");
    for (const char* bar : {"Empty", "Unit", "Multi"})
      base.Write(std::string("classes/") + bar + ".sc.xml",
                 std::string("<class id='") + bar + "' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>");
    base.Write("gameini/cmdbar/cmdbar.ini", Dialog("cmdbar", 1024, 54));
    base.Write("gameini/infobar/infobar_gaul.ini", Dialog("infobar_gaul", 1024, 80));
    base.Write("gameini/cmdbar/empty_gaul.ini", Dialog("empty_gaul", 400, 54));
    base.Start(8192);
    host = std::make_unique<CUIHeadlessHost>(1024, 768, 1000);
    SetAppDesktop(host->Desktop());
    base.game->SetLocalPlayer(0);
    base.game->SetGameOver(false);
    base.game->GetPlayer(0)->status = kPlayerPlaying;
    SetUserInput(&input);
    input.SetMessageQueue(host->Queue());
    input.SetPlayer(base.game->GetPlayer(0));
    // 100 free units, 10 heroes with 9 army units each.
    for (int32_t i = 0; i < 190; ++i)
      units.push_back(Place(new CZNUnit(base.classes.FindClass(kClasses[i % 4])), 40 + 30 * (i % 40), 40 + 30 * (i / 40)));
    for (int32_t h = 0; h < 10; ++h) {
      auto* hero = new CZNHero(base.classes.FindClass("Chief"));
      units.push_back(Place(hero, 100 + 200 * h, 2000));
      for (int32_t k = 0; k < 9; ++k) {
        auto* unit = static_cast<CZNUnit*>(units[static_cast<size_t>(100 + h * 9 + k)]);
        hero->army.handles.push_back(static_cast<uint16_t>(unit->handle));
        unit->hero = static_cast<uint16_t>(hero->handle);
      }
    }
    // The free units and the heroes are selected; the army units come in
    // through their heroes (a selection holds no army unit beside free
    // units: the free ones would replace it).
    for (size_t i = 0; i < units.size(); ++i)
      if (i < 100 || i >= 190) input.primary.Add(units[i]->handle);
    input.UpdateSelection(true);
    holder = new CZNUIHolder(host->Desktop(), nullptr, kUiVisible, 0x9000);
    holder->SetRect(TShortRect{0, 600, 399, 649}, false, false);
    holder->iconWidth = 32;
    holder->iconHeight = 40;
    holder->relationMask = kHudShowAll;
  }
  // A unit of player 0 on the map, at full health.
  static CZNScriptObj* Place(CZNUnit* unit, int32_t x, int32_t y) {
    unit->AddFlags(kMapObjUnit);
    unit->SetPlayer(0);
    unit->SetPos(TPoint{x, y}, false, false);
    unit->health = unit->maxhealth;
    return unit;
  }
  ~World() {
    input.ClearSelection(true);
    input.SetMessageQueue(nullptr);
    SetUserInput(nullptr);
    for (CZNScriptObj* o : units) delete o;
    SetAppDesktop(nullptr);
    host.reset();
  }

  UserInput input;
  std::vector<CZNScriptObj*> units;
  std::unique_ptr<CUIHeadlessHost> host;
  CZNUIHolder* holder = nullptr;  // the desktop's child
  bench::BenchOrdersGame base;    // declared last: taken down first
};

// Five runs of each, with their median, least and greatest beside the rows.
double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Greatest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void BM_HolderRefreshOver200SelectedUnits(benchmark::State& state) {
  World world("dm_holder_bench_refresh");
  world.holder->Refresh(true);
  for (auto _ : state) world.holder->Refresh(false);
  // Four class groups of the free units and ten hero groups, which count
  // the 100 free and 90 army units (a hero group leaves its hero out).
  int32_t counted = 0;
  for (int32_t i = 0; i < world.holder->ItemCount(); ++i) counted += world.holder->ItemAt(i)->number;
  if (world.holder->ItemCount() != 14 || counted != 190)
    state.SkipWithError(("the panel shows " + std::to_string(world.holder->ItemCount()) + " groups of " +
                         std::to_string(counted) + " units")
                            .c_str());
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_HolderRefreshOver200SelectedUnits)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Greatest);

void BM_HolderRebuildOver200SelectedUnits(benchmark::State& state) {
  World world("dm_holder_bench_rebuild");
  for (auto _ : state) world.holder->Refresh(true);
  if (world.holder->ItemCount() != 14) state.SkipWithError("wrong group count");
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_HolderRebuildOver200SelectedUnits)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", Least)
    ->ComputeStatistics("max", Greatest);

}  // namespace
