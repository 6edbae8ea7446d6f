// The editor on the bundled skirmish pack, as `dmtool editor run` starts
// it on a headless desktop: opening the pack (the editor game's Start with
// its working pack, map, view and bars, then End) and an idle frame (nothing
// changed: thread managers run up to the clock, the map window finds nothing
// to repaint). Goals: opening at most 250 ms, an idle frame at most 0.2 ms.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "editor/edit_game.h"
#include "editor/editor_install.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/shell/app_main.h"
#include "game/shell/config_ini.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/save_game.h"
#include "persist/class_registry.h"
#include "ui/headless_host.h"

namespace {

uint32_t g_clock = 0;
uint32_t Clock() { return g_clock; }

// The game folder set up as the program sets it up, an editor game on the
// skirmish pack started once.
struct EditorOnSkirmish {
  CUIHeadlessHost* host = nullptr;
  CZNEditGame* game = nullptr;
  const char* error = nullptr;
  EditorOnSkirmish() {
    std::error_code ec;
    std::filesystem::current_path(DM_BENCH_GAME_DIR, ec);
    if (ec) {
      error = "PATHNOTFOUND";
      return;
    }
    FileMountTableInit(32);
    MountWin32FileService();
    g_constIni = new CHashIni(32, 128, nullptr, false);
    g_constIni->Load("data/znConst.ini");
    CHashIni config(16, 64, nullptr, false);
    MountPacks(config.Load("Config.ini") ? nullptr : &config);
    SetRealTimeClock(Clock);
    InstallGameShellHooks();
    InstallEditor();
    RegisterGameClasses();
    if ((error = InitGameData())) return;
    host = new CUIHeadlessHost(1024, 768, 0);
    SetAppDesktop(host->Desktop());
    g_shell.editor = true;
    if ((error = CreateGameSettings("packs/skirmish", &g_shell.settings, kGameTypeEdit, nullptr))) return;
    game = new CZNEditGame();
    g_shell.game = game;
    if ((error = game->InitGame())) return;
    error = game->Start(g_shell.settings);
  }
  ~EditorOnSkirmish() {
    if (game) {
      game->End();
      game->DoneGame();
      delete game;
    }
    g_shell.game = nullptr;
    delete g_shell.settings;
    g_shell.settings = nullptr;
    g_shell.editor = false;
    SetAppDesktop(nullptr);
    delete host;
    DoneGameData();
    DestroyClassRegistry();
    SetRealTimeClock(nullptr);
    UnmountConfigPacks("Config.ini");
    delete g_constIni;
    g_constIni = nullptr;
    UnmountWin32FileService();
    FileMountTableFree();
  }
};

EditorOnSkirmish& Shared() {
  static EditorOnSkirmish editor;
  return editor;
}

void BM_OpenSkirmishInEditor(benchmark::State& state) {
  EditorOnSkirmish& e = Shared();
  if (e.error) return state.SkipWithError(e.error);
  for (auto _ : state) {
    e.game->End();
    if (const char* err = e.game->Start(g_shell.settings)) return state.SkipWithError(err);
  }
}
BENCHMARK(BM_OpenSkirmishInEditor)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdleEditorFrame(benchmark::State& state) {
  EditorOnSkirmish& e = Shared();
  if (e.error) return state.SkipWithError(e.error);
  for (int i = 0; i < 20; ++i) {  // the first frames paint the whole screen
    g_clock += 50;
    e.game->Frame();
  }
  for (auto _ : state) {
    g_clock += 50;
    e.host->SetTime(g_clock);
    e.host->Flush();
    e.game->Frame();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleEditorFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
