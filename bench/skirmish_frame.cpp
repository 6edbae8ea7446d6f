// One frame of the bundled skirmish map m1 as the player sees it: the game
// folder built in the tree is started as the program starts it (stepped
// clock), 250 Gaulish and 250 Roman swordsmen are summoned into a 1024 x 768
// view, and the game map window draws the view into a 555 bitmap (terrain,
// decorations, units). Goal: under 8 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/arrow_shot.h"
#include "game/gameplay/catapult_shot.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/item.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/config_ini.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "game/view/game_wnd.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "persist/class_registry.h"
#include "sprites/rle_block.h"
#include "ui/headless_host.h"

namespace {

uint32_t g_clock = 0;
uint32_t SteppedClock() { return g_clock; }

// Starts the skirmish of data/settings.xml in the built game folder; null
// with the reason in *error on failure.
CZNGameSingle* StartSkirmish(const char** error) {
  std::error_code ec;
  std::filesystem::current_path(DM_BENCH_GAME_DIR, ec);
  if (ec) return *error = "game folder", nullptr;
  FileMountTableInit(32);
  if ((*error = MountWin32FileService())) return nullptr;
  g_constIni = new CHashIni(32, 128, nullptr, false);
  if ((*error = g_constIni->Load("data/znConst.ini"))) return nullptr;
  CHashIni config(16, 64, nullptr, false);
  MountPacks(config.Load("Config.ini") ? nullptr : &config);
  SetRealTimeClock(SteppedClock);
  InstallGameShellHooks();
  RegisterGameClasses();
  if ((*error = InitGameData())) return nullptr;
  TZNBasicGameSettings* settings = nullptr;
  if ((*error = LoadSettingsFile("data/settings.xml", &settings))) return nullptr;
  g_shell.settings = settings;
  auto* game = new CZNGameSingle();
  g_shell.game = game;
  if ((*error = game->InitGame()) || (*error = game->Start(settings)) || (*error = game->Resume(0))) return nullptr;
  return game;
}

// 250 swordsmen a side in a block of 25 x 20 around (3000, 4000).
void SummonArmies(CZNGameSingle* game) {
  int32_t id = -1;
  for (int32_t i = 0; i < kCmdClassIdCount; ++i)
    if (std::string(GetCommandClassName(i)) == "CZNCmdSummonObject") id = i;
  for (int32_t i = 0; i < 500; ++i) {
    auto* c = KindOf<CZNCmdSummonObject>(g_cmdRegistry->CreateCommandObject(id));
    if (!c) continue;
    const int32_t side = i % 2;
    c->SetPlayer(game->GetPlayer(side));
    c->summonPlayer = side;
    c->point = TPoint{2500 + (i % 25) * 40, 3700 + (i / 25) * 40};
    c->className = side ? "RomanSoldier" : "GaulSoldier";
    game->QueueCommand(c);
  }
  for (int32_t t = 0; t < 40; ++t) {
    g_clock += 50;
    game->Frame();
  }
}

void BM_SkirmishFrame(benchmark::State& state) {
  const char* error = nullptr;
  CZNGameSingle* game = StartSkirmish(&error);
  if (!game || !g_view) {
    state.SkipWithError(error ? error : "no view");
    return;
  }
  InstallRleBlitters();
  InstallRleBlendBlitters();
  // A headless desktop whose main window draws into a 555 bitmap.
  CUIHeadlessHost host(1024, 768);
  TShortRect rect;
  rect.Set(0, 0, 1023, 767);
  auto* window = new CZNGameWnd(host.Desktop(), g_view, rect);
  // The armies fill the middle of the view (map y 3700..4500 is screen y
  // 2616..3180).
  g_view->SetViewport(TRect{2500 - 250, 2500, 2500 - 250 + 1023, 2500 + 767}, nullptr);
  // Placed in view, the armies get their visuals as they appear.
  SummonArmies(game);
  window->Update();
  int64_t drawn = 0;
  for (auto _ : state) {
    // The whole window is drawn again each frame, as after a scroll.
    g_view->InvalidateRect(g_view->GetViewport());
    drawn += window->Update() ? 1 : 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["drawn"] = double(drawn) / double(state.iterations());
  // The Roman helmets in the frame: the units were drawn.
  int64_t tunics = 0;
  if (CBitmap* frame = host.Surface()) {
    const int32_t tunic = (0xb8 >> 3) << 10 | (0xbc >> 3) << 5 | (0xc4 >> 3);
    for (int32_t y = 0; y < 768; ++y)
      for (int32_t x = 0; x < 1024; ++x) tunics += frame->GetPixel(x, y) == tunic;
  }
  state.counters["helmet_pixels"] = double(tunics);
  (void)window;
}

}  // namespace

BENCHMARK(BM_SkirmishFrame)->Unit(benchmark::kMillisecond)->Iterations(200);
