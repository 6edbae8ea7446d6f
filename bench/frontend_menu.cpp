// The front end's main menu on the bundled game folder, headless:
//  - BM_BuildAndShowMainMenu: the switch to a new main menu (layout loaded
//    from "menuini/mainmenu.ini" with its fonts and pictures, OnCreate, the
//    old menu deleted) and one full repaint (goal: under 20 ms).
//  - BM_IdleMainMenuPass: one pass of the menu loop with nothing happening
//    (the clock steps one frame, due messages run, hover, region and
//    repaint of what changed). The counter cpu_share_percent is the pass's
//    time against the 1000/60 ms frame the program's loop paces to: the
//    share of a core the idle main menu takes (goal: under 5). Presenting
//    the back buffer to the window is not part of it (bench/present.cpp).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "frontend/frontend_install.h"
#include "frontend/main_menu.h"
#include "frontend/menu_frame.h"
#include "game/shell/game_settings.h"
#include "game/shell/shell_services.h"
#include "ui/headless_host.h"

#ifndef DM_BENCH_GAME_DIR
#error "DM_BENCH_GAME_DIR names the built game folder"
#endif

namespace {

constexpr uint32_t kFrameMs = 1000 / 60;

// A copy of the built game folder as the working folder, the front end
// installed with its current profile, a frame on a 1024 x 768 desktop.
struct Fixture {
  Fixture() {
    folder = std::filesystem::temp_directory_path() / ("dm_bench_menu_" + std::to_string(std::rand()));
    std::filesystem::copy(DM_BENCH_GAME_DIR, folder, std::filesystem::copy_options::recursive);
    std::filesystem::current_path(folder);
    FileMountTableInit(32);
    MountWin32FileService();
    g_constIni = new CHashIni(32, 128, nullptr, false);
    g_constIni->Load("data/znConst.ini");
    InstallFrontEnd();
    if (GetShellHooks().loadProfiles) GetShellHooks().loadProfiles(nullptr, "");
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    SetFrontEndDesktop(host->Desktop());
    LoadMenuBackground(&settings);
    if (!g_menuFrame) std::abort();
  }
  ~Fixture() {
    CloseMenuFrame();
    SetFrontEndDesktop(nullptr);
    host.reset();
    delete settings;
    if (GetShellHooks().releaseProfiles) GetShellHooks().releaseProfiles();
    delete g_constIni;
    g_constIni = nullptr;
    FileMountTableFree();
    std::filesystem::current_path(folder.parent_path());
    std::filesystem::remove_all(folder);
  }
  void ShowMainMenu() {
    g_menuFrame->SwitchMenu(new CZNUIMainMenu(g_menuFrame));
    host->Flush();
    host->RepaintAll();
  }
  std::filesystem::path folder;
  std::unique_ptr<CUIHeadlessHost> host;
  TZNBasicGameSettings* settings = nullptr;
};

void BM_BuildAndShowMainMenu(benchmark::State& state) {
  Fixture f;
  f.ShowMainMenu();
  if (!dynamic_cast<CZNUIMainMenu*>(g_menuFrame->GetCurrentMenu())) {
    state.SkipWithError("the main menu did not open");
    return;
  }
  for (auto _ : state) f.ShowMainMenu();
}
BENCHMARK(BM_BuildAndShowMainMenu)->Unit(benchmark::kMillisecond);

void BM_IdleMainMenuPass(benchmark::State& state) {
  Fixture f;
  f.ShowMainMenu();
  uint32_t now = f.host->Now();
  for (auto _ : state) {
    now += kFrameMs;
    f.host->SetTime(now);
    f.host->Flush();
    f.host->Idle();
  }
  // Elapsed time over the frames' time, in per cent: a rate inverted.
  state.counters["cpu_share_percent"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrameMs / 100000.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IdleMainMenuPass)->Unit(benchmark::kMicrosecond);

}  // namespace
