// The splash window and the credits menu on the bundled game folder,
// headless:
//  - BM_IdleSplashPass: one pass of the splash loop showing a picture that
//    waits for a click (the clock steps one frame, due messages run, hover,
//    region and repaint of what changed). cpu_share_percent is the pass's
//    time against the 1000/60 ms frame the program's loop paces to: the
//    share of a core the idle splash takes (goal: under 3).
//  - BM_IdleCreditsPass: the same for the credits menu scrolling its text
//    with no input (goal: under 3).
//  - BM_CreditsScrollStep: one scroll step of a 1,000-line text (the clock
//    moved by the step interval, the step message handled, the text moved
//    and its area marked; goal: under 0.2 ms), and
//    BM_CreditsScrollStepPainted the same with the repaint of that area.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "foundation/resource_cache.h"
#include "frontend/credits_menu.h"
#include "frontend/frontend_install.h"
#include "frontend/menu_frame.h"
#include "frontend/splash_screen.h"
#include "game/shell/game_settings.h"
#include "game/shell/shell_services.h"
#include "gfx/desktop.h"
#include "text/font.h"
#include "text/language.h"
#include "text/wide_font.h"
#include "ui/headless_host.h"

#ifndef DM_BENCH_GAME_DIR
#error "DM_BENCH_GAME_DIR names the built game folder"
#endif

namespace {

constexpr uint32_t kFrameMs = 1000 / 60;

// A copy of the built game folder as the working folder, with a 1,000-line
// credits text and a splash script whose picture waits for a click.
struct Fixture {
  explicit Fixture(int16_t w, int16_t h) {
    folder = std::filesystem::temp_directory_path() / ("dm_bench_splash_" + std::to_string(std::rand()));
    std::filesystem::copy(DM_BENCH_GAME_DIR, folder, std::filesystem::copy_options::recursive);
    std::filesystem::current_path(folder);
    {
      std::ofstream text("data/credits.txt", std::ios::trunc);
      for (int i = 0; i < 1000; ++i) text << "Credits line " << i << " of the benchmark text\n";
      std::ofstream("data/bench_splash.ini") << "[start]\nlast=0\n0=image,click,pictures/splash/logo.bmp\n";
    }
    FileMountTableInit(32);
    MountWin32FileService();
    // The fonts of the first language, as the program mounts them.
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    CreateGlyphBlendCache();
    ScanLanguages();
    FindLanguageFonts("english");
    g_constIni = new CHashIni(32, 128, nullptr, false);
    g_constIni->Load("data/znConst.ini");
    InstallFrontEnd();
    host = std::make_unique<CUIHeadlessHost>(w, h);
    SetFrontEndDesktop(host->Desktop());
  }
  ~Fixture() {
    delete CurrentSplash();
    CloseMenuFrame();
    SetFrontEndDesktop(nullptr);
    host.reset();
    delete settings;
    delete g_constIni;
    g_constIni = nullptr;
    ReleaseLanguageFolders();
    DestroyGlyphBlendCache();
    DestroyResourceLocator();
    FileMountTableFree();
    std::filesystem::current_path(folder.parent_path());
    std::filesystem::remove_all(folder);
  }
  CZNUICreditsMenu* OpenCredits() {
    LoadMenuBackground(&settings);
    if (!g_menuFrame) return nullptr;
    g_menuFrame->SwitchMenu(new CZNUICreditsMenu(g_menuFrame));
    host->Flush();
    host->RepaintAll();
    return dynamic_cast<CZNUICreditsMenu*>(g_menuFrame->GetCurrentMenu());
  }
  // One pass of a loop paced to 60 frames a second.
  void Pass() {
    now += kFrameMs;
    host->SetTime(now);
    host->Flush();
    host->Idle();
  }
  std::filesystem::path folder;
  std::unique_ptr<CUIHeadlessHost> host;
  TZNBasicGameSettings* settings = nullptr;
  uint32_t now = 0;
};

void CpuShare(benchmark::State& state) {
  // Elapsed time over the frames' time, in per cent: a rate inverted.
  state.counters["cpu_share_percent"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrameMs / 100000.0,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IdleSplashPass(benchmark::State& state) {
  Fixture f(640, 480);
  new CSplashScreenWnd(f.host->Desktop(), "data/bench_splash.ini", "start");
  f.host->Flush();
  f.host->RepaintAll();
  if (!CurrentSplash() || !CurrentSplash()->Picture()) {
    state.SkipWithError("the splash picture did not show");
    return;
  }
  for (auto _ : state) f.Pass();
  CpuShare(state);
}
BENCHMARK(BM_IdleSplashPass)->Unit(benchmark::kMicrosecond);

void BM_IdleCreditsPass(benchmark::State& state) {
  Fixture f(1024, 768);
  if (!f.OpenCredits()) {
    state.SkipWithError("the credits did not open");
    return;
  }
  for (auto _ : state) f.Pass();
  CpuShare(state);
}
BENCHMARK(BM_IdleCreditsPass)->Unit(benchmark::kMicrosecond);

void ScrollSteps(benchmark::State& state, bool paint) {
  Fixture f(1024, 768);
  CZNUICreditsMenu* menu = f.OpenCredits();
  if (!menu) {
    state.SkipWithError("the credits did not open");
    return;
  }
  // The clock moves by the step interval, so that each pass delivers the
  // one step due (the chain the menu posts itself).
  const uint32_t interval = uint32_t(menu->Interval());
  f.now = f.host->Now() + 100;
  f.host->SetTime(f.now);
  f.host->Flush();
  const int16_t top = menu->TextControl()->Rect().top;
  for (auto _ : state) {
    f.now += interval;
    f.host->SetTime(f.now);
    f.host->Flush();
    if (paint) f.host->Idle();
  }
  if (menu->TextControl()->Rect().top == top) state.SkipWithError("the text did not move");
}

void BM_CreditsScrollStep(benchmark::State& state) { ScrollSteps(state, false); }
BENCHMARK(BM_CreditsScrollStep)->Unit(benchmark::kMicrosecond);

void BM_CreditsScrollStepPainted(benchmark::State& state) { ScrollSteps(state, true); }
BENCHMARK(BM_CreditsScrollStepPainted)->Unit(benchmark::kMicrosecond);

}  // namespace
