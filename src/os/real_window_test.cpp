// Windows on a real X server (a virtual one): the display modes offered, the
// picture of each mode filling the screen with its aspect kept, a window the
// user resizes, and presents by rectangles, all read back from what the
// window was given to show (SDL's window surface, or on X11 the shared image
// last sent to the server). test.sh runs one Xvfb for all tests and names it in
// DM_TEST_XDISPLAY; without it the fixture starts its own, or skips.
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "os/display.h"
#include "os/env.h"
#include "os/events.h"
#include "os/process.h"
#include "os/time.h"
#include "os/video_internal.h"
#include "os/window.h"

// The leak checker's switch, present only in sanitized builds: SDL's
// input-method support opens a D-Bus connection whose buffers the D-Bus
// library keeps until the process ends.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace os {
namespace {

class XServerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string display = GetEnv("DM_TEST_XDISPLAY");
    if (display.empty()) {
      std::string xvfb = FindProgram("Xvfb");
      if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed and DM_TEST_XDISPLAY names no X server";
      m_server.reset(ChildProcess::Start(
          {xvfb, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, true));
      if (!m_server) GTEST_SKIP() << "Xvfb (" << xvfb << ") cannot be started";
      if (!m_server->ReadLine(&display, 20000) || display.empty())
        GTEST_SKIP() << "Xvfb did not report a display within 20 s";
      display = ":" + display;
    }
    m_oldDisplay = GetEnv("DISPLAY");
    SetEnvVar("DISPLAY", display.c_str());
    VideoShutdown();
    // A display just closed by the test before may refuse a new connection
    // for a moment on a loaded machine: a few tries.
    bool started = false;
    for (int32_t attempt = 0; attempt < 5 && !started; ++attempt) {
      if (attempt > 0) SleepMs(200);
      if (__lsan_disable) __lsan_disable();
      started = VideoInit(VideoBackend::Sdl);
      if (__lsan_enable) __lsan_enable();
      if (!started) VideoShutdown();
    }
    if (!started) GTEST_SKIP() << "SDL cannot open display " << display << ": " << SDL_GetError();
    m_started = true;
    // The X libraries keep a few blocks of each connection's windows until
    // the process ends; what this layer allocates is checked headless.
    if (__lsan_disable) __lsan_disable();
  }
  void TearDown() override {
    m_windows.clear();
    VideoShutdown();
    if (m_started && __lsan_enable) __lsan_enable();
    SetEnvVar("DISPLAY", m_oldDisplay.empty() ? nullptr : m_oldDisplay.c_str());
  }

  Window* Make(int32_t w, int32_t h, bool fullScreen) {
    WindowDesc d;
    d.title = "real window test";
    d.x = 0;
    d.y = 0;
    d.width = w;
    d.height = h;
    d.fullScreen = fullScreen;
    Window* window = Window::Create(d);
    if (window) m_windows.emplace_back(window);
    Settle();
    return window;
  }

  // Takes what the server sent (maps, sizes, exposures) for a while.
  static void Settle() {
    const uint32_t end = TickCountMs() + 150;
    Event ev;
    while (static_cast<int32_t>(end - TickCountMs()) > 0) {
      while (PollEvent(&ev)) {
      }
      WaitForEvent(10);
    }
  }

  static std::vector<uint16_t> Solid(int32_t w, int32_t h, uint16_t color) {
    return std::vector<uint16_t>(size_t(w) * size_t(h), color);
  }

  std::unique_ptr<ChildProcess> m_server;
  std::string m_oldDisplay;
  std::vector<std::unique_ptr<Window>> m_windows;
  bool m_started = false;
};

// Every screen size the game's options offer is listed (past index 0, which
// the game never picks), and each one set shows its picture scaled to the
// whole screen with the aspect kept: nothing outside the picture but black,
// nothing inside it but the frame.
TEST_F(XServerWindow, EveryOfferedScreenSizeIsListedAndFillsTheScreen) {
  int32_t deskW = 0, deskH = 0;
  DesktopSize(&deskW, &deskH);
  const struct {
    int32_t w, h;
  } sizes[] = {{800, 600}, {1024, 768}, {1280, 1024}, {640, 480}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.w) + " x " + std::to_string(size.h));
    int32_t index = -1;
    for (int32_t i = 1; i < DisplayModeCount(); ++i) {
      DisplayMode m;
      ASSERT_TRUE(GetDisplayMode(i, &m));
      EXPECT_EQ(m.bitsPerPixel, 16);
      if (m.width == size.w && m.height == size.h) index = i;
    }
    ASSERT_GT(index, 0) << "not listed";
    ASSERT_TRUE(SetDisplayMode(index));
    int32_t sw = 0, sh = 0;
    ScreenSize(&sw, &sh);
    EXPECT_EQ(sw, size.w);
    EXPECT_EQ(sh, size.h);
    Window* w = Make(size.w, size.h, true);
    ASSERT_NE(w, nullptr);
    const std::vector<uint16_t> frame = Solid(size.w, size.h, 0x03E0);  // green
    w->Present(frame.data(), size.w * 2, size.w, size.h, nullptr, 0);
    Frame shot;
    ASSERT_TRUE(w->CaptureFrame(&shot));
    EXPECT_EQ(shot.width, deskW);
    EXPECT_EQ(shot.height, deskH);
    const video::Placement p = video::Fit(size.w, size.h, shot.width, shot.height);
    // The picture touches two opposite edges of the screen.
    EXPECT_TRUE(p.scaledW == shot.width || p.scaledH == shot.height);
    int32_t wrong = 0;
    for (int32_t y = 0; y < shot.height; ++y) {
      for (int32_t x = 0; x < shot.width; ++x) {
        const bool inside = x >= p.offX && x < p.offX + p.scaledW && y >= p.offY && y < p.offY + p.scaledH;
        wrong += shot.At(x, y) != (inside ? 0x00FF00u : 0u);
      }
    }
    EXPECT_EQ(wrong, 0);
    m_windows.clear();
    Settle();
  }
  // Back to the desktop's own mode.
  ASSERT_TRUE(SetDisplayMode(0));
  int32_t sw = 0, sh = 0;
  ScreenSize(&sw, &sh);
  EXPECT_EQ(sw, deskW);
  EXPECT_EQ(sh, deskH);
}

// A window the user (or the window manager) resizes keeps the game's screen
// size and shows the same picture scaled to its new size.
TEST_F(XServerWindow, ResizedWindowKeepsItsScreenSizeAndScalesThePicture) {
  Window* w = Make(400, 300, false);
  ASSERT_NE(w, nullptr);
  SDL_Window* sdl = SDL_GetWindowFromID(0);
  for (uint32_t id = 1; !sdl && id < 64; ++id) sdl = SDL_GetWindowFromID(id);
  ASSERT_NE(sdl, nullptr);
  std::vector<uint16_t> frame = Solid(400, 300, 0x7C00);
  for (int32_t x = 0; x < 400; ++x) frame[size_t(x)] = 0x001F;  // a blue top row
  w->Present(frame.data(), 800, 400, 300, nullptr, 0);
  SDL_SetWindowSize(sdl, 800, 600);
  Settle();
  bool resized = false;
  Event ev;
  while (PollEvent(&ev)) resized |= ev.type == EventType::Resized;
  EXPECT_FALSE(resized);
  int32_t cw = 0, ch = 0;
  w->GetClientRect(nullptr, nullptr, &cw, &ch);
  EXPECT_EQ(cw, 400);
  EXPECT_EQ(ch, 300);
  w->Present(frame.data(), 800, 400, 300, nullptr, 0);
  Frame shot;
  ASSERT_TRUE(w->CaptureFrame(&shot));
  ASSERT_EQ(shot.width, 800);
  ASSERT_EQ(shot.height, 600);
  EXPECT_EQ(shot.At(0, 0), 0x0000FFu);
  EXPECT_EQ(shot.At(799, 1), 0x0000FFu);  // the top row, twice as wide and high
  EXPECT_EQ(shot.At(0, 2), 0xFF0000u);
  EXPECT_EQ(shot.At(799, 599), 0xFF0000u);
  EXPECT_EQ(shot.At(400, 300), 0xFF0000u);
  // A mouse position on the real window maps back to the game's screen.
  int32_t x = 799, y = 599;
  w->RealToLogical(&x, &y);
  EXPECT_EQ(x, 399);
  EXPECT_EQ(y, 299);
}

// Presents by rectangles give exactly the picture of whole presents, 1:1
// and scaled, on the real window surface.
TEST_F(XServerWindow, RectanglePresentsEqualWholePresents) {
  for (bool fullScreen : {false, true}) {
    SCOPED_TRACE(fullScreen ? "full screen 800 x 600" : "window 640 x 480");
    const int32_t fw = fullScreen ? 800 : 640, fh = fullScreen ? 600 : 480;
    std::mt19937 rng(11);
    std::vector<uint16_t> a(size_t(fw) * fh), b;
    for (auto& v : a) v = uint16_t(rng() & 0x7FFF);
    b = a;
    const std::vector<FrameRect> rects = {{5, 7, 100, 90}, {600, 400, 900, 700}, {-20, 300, 30, 310},
                                          {320, 0, 321, fh - 1}};
    for (const FrameRect& r : rects)
      for (int32_t y = std::max(r.top, 0); y <= std::min(r.bottom, fh - 1); ++y)
        for (int32_t x = std::max(r.left, 0); x <= std::min(r.right, fw - 1); ++x)
          b[size_t(y) * fw + x] = uint16_t(rng() & 0x7FFF);
    Window* byRects = Make(fw, fh, fullScreen);
    ASSERT_NE(byRects, nullptr);
    byRects->Present(a.data(), fw * 2, fw, fh, nullptr, 0);
    byRects->Present(b.data(), fw * 2, fw, fh, rects.data(), int32_t(rects.size()));
    Frame got;
    ASSERT_TRUE(byRects->CaptureFrame(&got));
    m_windows.clear();
    Settle();
    Window* whole = Make(fw, fh, fullScreen);
    ASSERT_NE(whole, nullptr);
    whole->Present(b.data(), fw * 2, fw, fh, nullptr, 0);
    Frame want;
    ASSERT_TRUE(whole->CaptureFrame(&want));
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    int32_t differ = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) differ += got.pixels[i] != want.pixels[i];
    EXPECT_EQ(differ, 0);
    m_windows.clear();
    Settle();
  }
}

// A run of presents by rectangles, each changing other parts of the frame,
// keeps the whole picture in what the window shows after every present (on
// X11 the presents go into two images in turn, so each image must also get
// the changes of the present before it).
TEST_F(XServerWindow, SuccessivePresentsByRectanglesKeepTheWholePicture) {
  constexpr int32_t fw = 640, fh = 480;
  Window* w = Make(fw, fh, false);
  ASSERT_NE(w, nullptr);
  std::mt19937 rng(5);
  std::vector<uint16_t> frame(size_t(fw) * fh);
  for (auto& v : frame) v = uint16_t(rng() & 0x7FFF);
  w->Present(frame.data(), fw * 2, fw, fh, nullptr, 0);
  for (int32_t step = 0; step < 6; ++step) {
    SCOPED_TRACE("present " + std::to_string(step + 1) + " by rectangles");
    // Two rectangles that move on with every present, one of them partly
    // outside the frame.
    const std::vector<FrameRect> rects = {
        {40 + step * 90, 30 + step * 50, 100 + step * 90, 70 + step * 50},
        {fw - 30 - step * 20, 200 + step * 40, fw + 40, 230 + step * 40}};
    for (const FrameRect& r : rects)
      for (int32_t y = std::max(r.top, 0); y <= std::min(r.bottom, fh - 1); ++y)
        for (int32_t x = std::max(r.left, 0); x <= std::min(r.right, fw - 1); ++x)
          frame[size_t(y) * fw + x] = uint16_t(rng() & 0x7FFF);
    w->Present(frame.data(), fw * 2, fw, fh, rects.data(), int32_t(rects.size()));
    Frame shot;
    ASSERT_TRUE(w->CaptureFrame(&shot));
    ASSERT_EQ(shot.width, fw);
    ASSERT_EQ(shot.height, fh);
    int32_t differ = 0;
    for (size_t i = 0; i < frame.size(); ++i)
      differ += shot.pixels[i] != video::Rgb555ToXrgb(frame[i]);
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace
}  // namespace os
