// Presenting frames: converting the 16-bit 5-5-5 back buffer into the
// window's 32-bit pixels, whole or by dirty rectangles, 1:1 and scaled to full
// screen; the full repaint of a desktop through the window system; and, as the
// yardstick, a plain memcpy of the OUTPUT bytes (the 32-bit pixels a present
// writes) in the same run. The real SDL present (on X11 the frame converted
// straight into one of the window's two shared images, its requests handed
// to the presenter's own thread, which writes them out to the X server
// without taking the core from the game) of a 1024 x 768 window is measured
// when a display can be opened (run under xvfb-run, or with DISPLAY naming
// an Xvfb); it is skipped otherwise. Goal: the real SDL present at most 2
// times the memcpy of its output bytes: BM_PresentWholeSdl reports
// `x_memcpy`, its CPU time over the memcpy's, and `x_memcpy_wall`, the same
// with wall time, both timed in alternating rounds of the same run (the
// median), so that load from elsewhere on the machine falls on both; the
// presents come at a running game's pace (see OverMemcpy). Its
// `x_memcpy_wall_back_to_back` and its time column present back to back:
// they show the X server's own copy of the picture. At the game's pace the
// server copies (and the presenter's thread writes the requests) while the
// game thread pauses, as it does while the game waits for its next frame:
// with the X server on the game's core (scripts/bench.sh's Xvfb inherits
// the pinning) that copy is the back-to-back figure's, not the paced one's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "os/display.h"
#include "os/window.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/os_window.h"
#include "gfx/system.h"
#include "gfx/bitmap.h"
#include "gfx/dc.h"

namespace {

constexpr int32_t kW = 1024, kH = 768;

std::vector<uint16_t> Frame() {
  std::mt19937 rng(7);
  std::vector<uint16_t> f(size_t(kW) * kH);
  for (auto& v : f) v = uint16_t(rng() & 0x7FFF);
  return f;
}

// A typical frame of play: the mouse pointer's two areas, a few moving units
// and a status line.
std::vector<os::FrameRect> DirtyRects() {
  std::vector<os::FrameRect> r = {{500, 300, 531, 331}, {520, 310, 551, 341},
                                  {0, 736, 1023, 767}};
  for (int32_t i = 0; i < 12; ++i) {
    int32_t x = 40 + i * 80, y = 100 + (i % 4) * 120;
    r.push_back({x, y, x + 63, y + 47});
  }
  return r;
}

int64_t RectBytes(const std::vector<os::FrameRect>& rects) {
  int64_t n = 0;
  for (const auto& r : rects) n += int64_t(r.right - r.left + 1) * (r.bottom - r.top + 1) * 2;
  return n;
}

std::unique_ptr<os::Window> Headless(int32_t w, int32_t h, bool fullScreen) {
  if (!os::VideoInit(os::VideoBackend::Headless)) {
    os::VideoShutdown();
    os::VideoInit(os::VideoBackend::Headless);
  }
  os::WindowDesc d;
  d.width = w;
  d.height = h;
  d.fullScreen = fullScreen;
  return std::unique_ptr<os::Window>(os::Window::Create(d));
}

void BM_PresentWhole(benchmark::State& state) {
  auto frame = Frame();
  auto w = Headless(kW, kH, false);
  for (auto _ : state) w->Present(frame.data(), kW * 2, kW, kH, nullptr, 0);
  state.SetBytesProcessed(state.iterations() * int64_t(frame.size()) * 4);
}
BENCHMARK(BM_PresentWhole)->Unit(benchmark::kMillisecond);

// Runs `body` with a real 1024 x 768 SDL window, or skips.
template <typename Body>
void WithSdlWindow(benchmark::State& state, Body body) {
  os::VideoShutdown();
  if (!os::VideoInit(os::VideoBackend::Sdl)) {
    os::VideoShutdown();
    state.SkipWithError("no display for SDL (run under xvfb-run)");
    return;
  }
  {
    os::WindowDesc d;
    d.x = 0;
    d.y = 0;
    d.width = kW;
    d.height = kH;
    std::unique_ptr<os::Window> w(os::Window::Create(d));
    if (!w) {
      state.SkipWithError("SDL window not created");
    } else {
      body(w.get());
    }
  }
  os::VideoShutdown();  // the headless figures start their own backend
}

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A memcpy of the 32-bit pixels of a whole 1024 x 768 frame, the anchor.
struct OutputCopy {
  std::vector<uint32_t> out = std::vector<uint32_t>(size_t(kW) * kH, 0x123456u);
  std::vector<uint32_t> copy = std::vector<uint32_t>(out.size());
  void operator()() {
    std::memcpy(copy.data(), out.data(), out.size() * 4);
    benchmark::ClobberMemory();
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The whole present's time over the anchor's, in 15 rounds; the medians of
// the rounds' ratios. At a running game's pace (`x_memcpy` in CPU time,
// `x_memcpy_wall` in wall time): 20 presents and 20 memcpys, each followed
// by an untimed pause of kFrameGap as a present is followed by the drawing
// of the next frame in the game's loop, only the calls themselves timed (so
// that both start on caches the pause left alike). Back to back
// (`x_memcpy_wall_back_to_back`): 20 of each in a row; every present after
// the second then waits for the X server to finish copying the frame before
// last out of its image, so that figure is the server's copying rate rather
// than what a frame of the game waits for.
constexpr auto kFrameGap = std::chrono::milliseconds(1);

struct Timed {
  double cpu = 0, wall = 0;
};

// Runs `call` 20 times, each followed by the pause; the calls' own times.
template <typename Call>
Timed Paced(Call call) {
  Timed t;
  for (int k = 0; k < 20; ++k) {
    const double c = CpuSeconds(), w = WallSeconds();
    call();
    t.cpu += CpuSeconds() - c;
    t.wall += WallSeconds() - w;
    std::this_thread::sleep_for(kFrameGap);
  }
  return t;
}

// Runs `call` 20 times in a row: the wall time.
template <typename Call>
double BackToBack(Call call) {
  const double w = WallSeconds();
  for (int k = 0; k < 20; ++k) call();
  return WallSeconds() - w;
}

void OverMemcpy(benchmark::State& state, os::Window* w, const std::vector<uint16_t>& frame) {
  OutputCopy copy;
  auto present = [&] { w->Present(frame.data(), kW * 2, kW, kH, nullptr, 0); };
  std::vector<double> cpu, wall, backToBack;
  for (int round = 0; round < 15; ++round) {
    const Timed anchor = Paced(copy), presents = Paced(present);
    if (anchor.cpu > 0) cpu.push_back(presents.cpu / anchor.cpu);
    if (anchor.wall > 0) wall.push_back(presents.wall / anchor.wall);
    const double anchorRow = BackToBack(copy), presentRow = BackToBack(present);
    if (anchorRow > 0) backToBack.push_back(presentRow / anchorRow);
  }
  state.counters["x_memcpy"] = Median(cpu);
  state.counters["x_memcpy_wall"] = Median(wall);
  state.counters["x_memcpy_wall_back_to_back"] = Median(backToBack);
}

void BM_PresentWholeSdl(benchmark::State& state) {
  auto frame = Frame();
  WithSdlWindow(state, [&](os::Window* w) {
    for (auto _ : state) w->Present(frame.data(), kW * 2, kW, kH, nullptr, 0);
    OverMemcpy(state, w, frame);
  });
  state.SetBytesProcessed(state.iterations() * int64_t(frame.size()) * 4);
}
BENCHMARK(BM_PresentWholeSdl)->Unit(benchmark::kMillisecond);

void BM_PresentDirtyRectsSdl(benchmark::State& state) {
  auto frame = Frame();
  auto rects = DirtyRects();
  WithSdlWindow(state, [&](os::Window* w) {
    w->Present(frame.data(), kW * 2, kW, kH, nullptr, 0);
    for (auto _ : state)
      w->Present(frame.data(), kW * 2, kW, kH, rects.data(), int32_t(rects.size()));
  });
  state.SetBytesProcessed(state.iterations() * RectBytes(rects) * 2);
}
BENCHMARK(BM_PresentDirtyRectsSdl)->Unit(benchmark::kMillisecond);

void BM_PresentWholeScaled(benchmark::State& state) {
  // 800 x 600 on the 1024 x 768 headless desktop: every pixel scaled.
  auto frame = Frame();
  auto w = Headless(800, 600, true);
  for (auto _ : state) w->Present(frame.data(), kW * 2, 800, 600, nullptr, 0);
  state.SetBytesProcessed(state.iterations() * 800 * 600 * 2);
}
BENCHMARK(BM_PresentWholeScaled)->Unit(benchmark::kMillisecond);

void BM_PresentDirtyRects(benchmark::State& state) {
  auto frame = Frame();
  auto rects = DirtyRects();
  auto w = Headless(kW, kH, false);
  w->Present(frame.data(), kW * 2, kW, kH, nullptr, 0);
  for (auto _ : state)
    w->Present(frame.data(), kW * 2, kW, kH, rects.data(), int32_t(rects.size()));
  state.SetBytesProcessed(state.iterations() * RectBytes(rects));
}
BENCHMARK(BM_PresentDirtyRects)->Unit(benchmark::kMillisecond);

// The anchors: a memcpy of the bytes a present writes (32-bit pixels).
void BM_MemcpyOutputWhole(benchmark::State& state) {
  OutputCopy copy;
  for (auto _ : state) copy();
  state.SetBytesProcessed(state.iterations() * int64_t(copy.out.size()) * 4);
}
BENCHMARK(BM_MemcpyOutputWhole)->Unit(benchmark::kMillisecond);

void BM_MemcpyOutputDirtyRects(benchmark::State& state) {
  auto rects = DirtyRects();
  std::vector<uint32_t> out(size_t(kW) * kH, 0x123456u), copy(out.size());
  for (auto _ : state) {
    for (const auto& r : rects)
      for (int32_t y = r.top; y <= r.bottom; ++y)
        std::memcpy(&copy[size_t(y) * kW + r.left], &out[size_t(y) * kW + r.left],
                    size_t(r.right - r.left + 1) * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * RectBytes(rects) * 2);
}
BENCHMARK(BM_MemcpyOutputDirtyRects)->Unit(benchmark::kMillisecond);

// A window that fills its area with one colour.
class Filled : public CWindow {
 public:
  Filled(CWindow* parent, const TShortRect& r, uint32_t color)
      : CWindow(parent, &r, kWsVisible), m_color(color) {}
  void Paint(CDC* dc, const TShortRect& clip) override { dc->FillRect(clip, m_color); }

 private:
  uint32_t m_color;
};

// The whole window system: the desktop repaints the 1024 x 768 back buffer
// (a few windows over its background) and the main window presents it.
void BM_FullRepaintAndPresent(benchmark::State& state) {
  if (!os::VideoInit(os::VideoBackend::Headless)) {
    os::VideoShutdown();
    os::VideoInit(os::VideoBackend::Headless);
  }
  CMessageQueue queue(CMessageQueue::kCapacity, CMessageQueue::kFilters);
  auto* system = new COSSystem(&queue);
  auto* main = KindOf<COSWindow>(system->CreateMainWindow());
  main->SetFullScreenFlag(false);
  main->SetArea(TShortRect{0, 0, kW - 1, kH - 1}, 1);
  main->Create();
  main->SetPixelType(PIXEL_TYPE_555);
  auto* desktop = new CDesktop(main);
  for (int16_t i = 0; i < 8; ++i)
    new Filled(desktop, TShortRect{int16_t(i * 100), int16_t(i * 60), int16_t(i * 100 + 299),
                                   int16_t(i * 60 + 199)},
               uint32_t(0x1234 * (i + 1)) & 0x7FFF);
  system->Pump();
  for (auto _ : state) {
    desktop->Invalidate(nullptr, true);
    system->Pump();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * 2);
  delete system;
}
BENCHMARK(BM_FullRepaintAndPresent)->Unit(benchmark::kMillisecond);

}  // namespace
