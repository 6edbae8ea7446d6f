// The fog of war: one whole computation over a 1024 x 634 view with 200
// sight-giving units (goal: 2 ms or less), and its Draw over the whole view
// with seen, explored and unexplored ground in it (goal: 1.5 ms or less).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/gameplay/player.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/view/draw_item.h"
#include "game/view/fog.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"
#include "persist/object_handles.h"

namespace {

struct FogScene {
  CZNBasicGame* game = nullptr;
  CZNMap* map = nullptr;
  CZNView* view = nullptr;
  CZNFog* fog = nullptr;
  std::vector<CZNScriptObj*> units;

  explicit FogScene(int32_t count) {
    ResetHandles();
    game = new CZNBasicGame();
    g_shell.game = game;
    game->GetPlayer(0)->SetID(0);
    game->SetLocalPlayer(0);
    map = new CZNMap(4096, 4096);
    SetCurrentMap(map);
    ZBinTable table;
    table.startDepths = {0};
    table.sortFlags = {1};
    g_zbinTable = new ZBinTable(table);
    view = new CZNView;
    view->SetScrollBoundsFromRect(map->rect);
    view->SetViewport(TRect{0, 0, 1023, 633}, nullptr);
    // Explored but for a band at the bottom.
    for (int32_t y = 0; y < 1024; y += 256)
      for (int32_t x = 0; x < 1400; x += 256) map->exploration->ExploreArea(x, y, 400, 1);
    uint32_t seed = 17;
    for (int32_t i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      auto* o = new CZNScriptObj();
      o->dwFlags = 1 | kMapObjUnit;
      o->health = o->maxhealth = 100;
      o->sight = 250 + int32_t((seed >> 20) % 300);
      // Spread over the left two thirds: the right part stays unseen.
      o->MapSlotObj::SetPos(32 + int32_t((seed >> 4) % 700), 32 + int32_t((seed >> 12) % 1000));
      units.push_back(o);
    }
    fog = new CZNFog(game->GetRealTimeThreadManager());
    fog->OnViewChanged();
  }
  ~FogScene() {
    delete fog;
    for (CZNScriptObj* o : units) {
      o->RemoveFromMap();
      delete o;
    }
    DestroyMapView();
    SetCurrentMap(nullptr);
    delete map;
    g_shell.game = nullptr;
    delete game;
  }
};

void BM_FogCompute200(benchmark::State& state) {
  FogScene scene(200);
  const TRect r = scene.fog->GetFogRect();
  for (auto _ : state) scene.fog->ComputeRect(r.left, r.top, r.right, r.bottom, false);
  state.SetItemsProcessed(state.iterations());
}

void BM_FogDraw(benchmark::State& state) {
  FogScene scene(200);
  const TRect r = scene.fog->GetFogRect();
  scene.fog->ComputeRect(r.left, r.top, r.right, r.bottom, true);
  CBitmap frame;
  frame.Create(1024, 634, PIXEL_TYPE_555, nullptr, 1, 0);
  CMemoryDC dc(&frame);
  uint32_t colour = 0;
  for (auto _ : state) {
    state.PauseTiming();
    dc.FillRect(frame.GetRect(), 0x5A5A + (colour++ & 7));
    state.ResumeTiming();
    scene.fog->Draw(&dc, nullptr);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FogCompute200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FogDraw)->Unit(benchmark::kMicrosecond);
