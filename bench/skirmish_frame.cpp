// Frames of the bundled skirmish map m1 as the player sees it: the game
// folder built in the tree is started as the program starts it (stepped
// clock), 250 Gaulish and 250 Roman swordsmen are summoned into a 1024 x 768
// view, and the game map window draws the view into a 555 bitmap (terrain,
// decorations, units).
//   BM_SkirmishFrame      the frozen scene drawn again whole each frame, as
//                         after a scroll (goal: under 8 ms on one core)
//   BM_SkirmishFrameRunning a frame of the running game: the armies ordered
//                         to fight (half attack a foe, half walk across
//                         through the other block), the clock moved on by a
//                         60th of a second, the game's frame (ticks, scripts,
//                         movement, fights), the window's update of what
//                         changed, and the whole back buffer presented to a
//                         real SDL window when a display can be opened (run
//                         under xvfb-run; "real_present" 1), else to a
//                         headless one. Reports the first frame and, over
//                         the steady frames after it, the median, the 99th
//                         percentile and the worst (wall time of each frame),
//                         and the same of the frames' CPU time (cpu_p50_ms,
//                         cpu_p99_ms, cpu_worst_ms: the wall figures also
//                         hold the time other programs had the core).
//                         Goal: p99 under 4 ms on one core.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench_game_support.h"
#include "game/shell/game.h"
#include "game/view/game_wnd.h"
#include "game/view/view.h"
#include "gfx/bitmap.h"
#include "gfx/desktop.h"
#include "gfx/palette.h"
#include "os/display.h"
#include "os/window.h"
#include "sprites/rle_block.h"
#include "ui/headless_host.h"

namespace {

// CPU time of the process (the game's thread and any the frame wakes).
double ProcessCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

constexpr int32_t kPerSide = 250;
constexpr int32_t kColumns = 25;

// Roman helmet pixels in the frame: the units were drawn.
int64_t HelmetPixels(CUIHeadlessHost& host) {
  int64_t n = 0;
  if (CBitmap* frame = host.Surface()) {
    const int32_t helmet = (0xb8 >> 3) << 10 | (0xbc >> 3) << 5 | (0xc4 >> 3);
    for (int32_t y = 0; y < 768; ++y)
      for (int32_t x = 0; x < 1024; ++x) n += frame->GetPixel(x, y) == helmet;
  }
  return n;
}

// The skirmish with both armies in the middle of a 1024 x 768 game map
// window: Gauls in 10 rows from map (2500, 3700), Romans in 10 rows from
// (2500, 4100) (map y 3700..4500 is screen y 2616..3180).
struct Scene {
  bench::Skirmish skirmish;
  std::unique_ptr<CUIHeadlessHost> host;
  CZNGameWnd* window = nullptr;
  const char* error = nullptr;
  Scene() {
    error = skirmish.Start(DM_BENCH_GAME_DIR);
    if (!error && !g_view) error = "no view";
    if (error) return;
    InstallRleBlitters();
    InstallRleBlendBlitters();
    host = std::make_unique<CUIHeadlessHost>(1024, 768);
    TShortRect rect;
    rect.Set(0, 0, 1023, 767);
    window = new CZNGameWnd(host->Desktop(), g_view, rect);  // the desktop owns it
    g_view->SetViewport(TRect{2500 - 250, 2500, 2500 - 250 + 1023, 2500 + 767}, nullptr);
    // Placed in view, the armies get their visuals as they appear.
    if (!skirmish.SummonArmies(kPerSide, kColumns, TPoint{2500, 3700}, TPoint{2500, 4100})) error = "SUMMON";
  }
  ~Scene() {
    host.reset();  // the windows go before the game
  }
};

void BM_SkirmishFrame(benchmark::State& state) {
  Scene scene;
  if (!scene.error) scene.error = scene.skirmish.RunTicks(13);  // the armies stand
  if (scene.error) {
    state.SkipWithError(scene.error);
    return;
  }
  scene.window->Update();
  int64_t drawn = 0;
  for (auto _ : state) {
    // The whole window is drawn again each frame, as after a scroll.
    g_view->InvalidateRect(g_view->GetViewport());
    drawn += scene.window->Update() ? 1 : 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["drawn"] = double(drawn) / double(state.iterations());
  state.counters["helmet_pixels"] = double(HelmetPixels(*scene.host));
}

void BM_SkirmishFrameRunning(benchmark::State& state) {
  Scene scene;
  if (scene.error) {
    state.SkipWithError(scene.error);
    return;
  }
  // Half of each side attacks, half walks across to the other side's far
  // edge; a few ticks on, the fronts meet.
  scene.skirmish.OrderFight(kColumns, TPoint{2500, 4460}, TPoint{2500, 3700});
  if (const char* err = scene.skirmish.RunTicks(8)) {
    state.SkipWithError(err);
    return;
  }
  os::VideoShutdown();
  const bool real = os::VideoInit(os::VideoBackend::Sdl);
  if (!real) {
    os::VideoShutdown();
    if (!os::VideoInit(os::VideoBackend::Headless)) {
      state.SkipWithError("no video");
      return;
    }
  }
  {
    os::WindowDesc desc;
    desc.x = 0;
    desc.y = 0;
    desc.width = 1024;
    desc.height = 768;
    std::unique_ptr<os::Window> screen(os::Window::Create(desc));
    CBitmap* frame = scene.host->Surface();
    if (!screen || !frame) {
      state.SkipWithError("no window");
    } else {
      scene.window->Update();
      const uint32_t startTime = scene.skirmish.game->GetGameTimeValue();
      int64_t drawn = 0;
      std::vector<double> ms, cpuMs;
      ms.reserve(size_t(state.max_iterations));
      cpuMs.reserve(size_t(state.max_iterations));
      for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ProcessCpuMs();
        if (const char* err = scene.skirmish.Frame(17)) {
          state.SkipWithError(err);
          break;
        }
        drawn += scene.window->Update() ? 1 : 0;
        ScopedMemLock pixels(frame->GetPixelBlock());
        screen->Present(pixels.As<uint16_t>(), frame->GetPitch(), 1024, 768, nullptr, 0);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpuMs.push_back(ProcessCpuMs() - c0);
      }
      state.SetItemsProcessed(state.iterations());
      state.counters["real_present"] = real ? 1 : 0;
      state.counters["drawn"] = double(drawn) / double(state.iterations());
      state.counters["game_ms"] = double(scene.skirmish.game->GetGameTimeValue() - startTime);
      state.counters["soldiers_left"] = scene.skirmish.SoldiersLeft();
      state.counters["helmet_pixels"] = double(HelmetPixels(*scene.host));
      if (ms.size() > 1) {
        state.counters["first_ms"] = ms[0];
        // The median, 99th percentile and worst of the steady frames.
        auto report = [&](std::vector<double> v, const std::string& prefix) {
          std::vector<double> steady(v.begin() + 1, v.end());
          std::sort(steady.begin(), steady.end());
          auto at = [&](double q) { return steady[std::min(steady.size() - 1, size_t(q * double(steady.size())))]; };
          state.counters[prefix + "p50_ms"] = at(0.50);
          state.counters[prefix + "p99_ms"] = at(0.99);
          state.counters[prefix + "worst_ms"] = steady.back();
        };
        report(ms, "");
        report(cpuMs, "cpu_");
      }
    }
  }
  os::VideoShutdown();
}

}  // namespace

BENCHMARK(BM_SkirmishFrame)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_SkirmishFrameRunning)->Unit(benchmark::kMillisecond)->Iterations(600);
