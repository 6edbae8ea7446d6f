// The input controller: one step of a selection box dragged over 500 units
// in view (goal: under 0.5 ms), and one hover refresh with 100 selected
// units of 4 classes whose default Move has a verify script (goal: under
// 0.2 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_game_support.h"
#include "game/gameplay/player.h"
#include "game/hud/user_input.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/script_class.h"
#include "game/shell/game.h"
#include "game/view/entity.h"
#include "game/view/view.h"

namespace {

const char* const kClasses[4] = {"U0", "U1", "U2", "U3"};

// A folder with the Move and Attack commands and four unit classes whose
// Move is verified by a script; a game with a map, a view over its top-left
// corner and a controller of player 0.
struct World {
  explicit World(const char* folder) : base(folder) {
    base.Write("data/commands.xml",
               "<commands><cmd name='Move' cursor='move'><cmdtext target='' text='Move here'/></cmd>"
               "<cmd name='Attack'/></commands>");
    for (const char* id : kClasses)
      base.Write(std::string("classes/") + id + ".sc.xml",
                 std::string("<class id='") + id +
                     "' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/>"
                     "<method sig='Move' vs='s/move.vs' verify='s/near.vs'/><method sig='Attack' vs='s/attack.vs'/>"
                     "<defaultcmd><cmd name='Attack' target='U0'/><cmd name='Move' target=''/></defaultcmd>"
                     "<properties radius='16'/></class>");
    base.Start(4096);
    body.bounds = TRect{-8, -60, 7, 0};
    for (const char* id : kClasses) base.classes.FindClass(id)->SetEntity(&body);
    new CZNView();
    g_view->SetScrollBoundsFromRect(base.map->rect);
    g_view->SetViewport(TRect{0, 0, 1023, 767}, nullptr);
    base.game->GetPlayer(0)->status = kPlayerPlaying;
    input.SetPlayer(base.game->GetPlayer(0));
  }
  ~World() {
    input.ClearSelection(true);
    for (CZNScriptObj* o : units) delete o;
    DestroyMapView();
    for (const char* id : kClasses) base.classes.FindClass(id)->ResetEntity();
  }
  // Units on a grid over the viewport (map y up to 1000 is screen y 707).
  void Units(int32_t count) {
    for (int32_t i = 0; i < count; ++i)
      units.push_back(base.Unit(kClasses[i % 4], 40 + 40 * (i % 24), 40 + 40 * (i / 24)));
  }

  CZNEntity body;
  UserInput input;
  std::vector<CZNScriptObj*> units;
  bench::BenchOrdersGame base;  // declared last: taken down first, as the input and the body outlive it
};

// The box is pressed at the top-left and moved to either of two corners
// that both cover all 500 units: every step collects and marks them anew.
void BM_BoxDragStepOver500Units(benchmark::State& state) {
  World world("dm_input_bench_box");
  world.Units(500);
  world.input.OnMapMouseEvent(kInputEnter, 1, 1, 0, false, false);
  world.input.OnMapMouseEvent(kInputLDown, 1, 1, 0, false, false);
  int32_t step = 0;
  for (auto _ : state) {
    const int32_t x = (step++ & 1) ? 1000 : 1010;
    world.input.OnMapMouseEvent(kInputMove, x, 760, 0, false, false);
  }
  if (world.input.secondary.Count() != 500) state.SkipWithError("the box did not take the 500 units");
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_BoxDragStepOver500Units)->Unit(benchmark::kMicrosecond);

void BM_HoverRefreshHundredSelected(benchmark::State& state) {
  World world("dm_input_bench_hover");
  world.Units(100);
  for (CZNScriptObj* o : world.units) world.input.primary.Add(o->handle);
  world.input.UpdateSelection(true);
  world.input.OnMapMouseEvent(kInputEnter, 500, 600, 0, false, false);
  world.input.OnMapMouseEvent(kInputMove, 500, 600, 0, false, false);
  for (auto _ : state) world.input.OnMapMouseEvent(kInputHoverRefresh, 0, 0, 0, false, false);
  if (world.input.current.Count() != 100 || world.input.current.classes.size() != 4)
    state.SkipWithError("the selection is not 100 units of 4 classes");
  else if (std::string(world.input.GetHint()) != "Move here")
    state.SkipWithError("the hover found no verified Move");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HoverRefreshHundredSelected)->Unit(benchmark::kMicrosecond);

}  // namespace
