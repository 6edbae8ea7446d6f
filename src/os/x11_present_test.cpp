// The shared-image present on a real X server, read back from the server
// itself (not from the image the program kept): a frame reaches the server
// although nothing else happens after its present (the present only queues
// its requests, and no further present comes to send them), also when the
// presenting thread keeps its one core busy; and the images are made with
// the window, not by its first frames. Runs on the X server that test.sh
// names in DM_TEST_XDISPLAY, or skips.
#if defined(DM_X11_PRESENT)
#include <gtest/gtest.h>
#include <sched.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "os/env.h"
#include "os/events.h"
#include "os/process.h"
#include "os/time.h"
#include "os/video_internal.h"
#include "os/window.h"
#include "os/x11_present.h"

// Last: the X11 macros (None, Bool, Status) would rewrite the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace os {
namespace {

class ServerPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_display = GetEnv("DM_TEST_XDISPLAY");
    if (m_display.empty()) GTEST_SKIP() << "DM_TEST_XDISPLAY names no X server";
    m_oldDisplay = GetEnv("DISPLAY");
    SetEnvVar("DISPLAY", m_display.c_str());
    // The X libraries keep a few blocks of each connection until the
    // process ends; what this layer allocates is checked headless.
    if (__lsan_disable) __lsan_disable();
    m_lsanOff = true;
    VideoShutdown();
    if (!VideoInit(VideoBackend::Sdl)) GTEST_SKIP() << "SDL cannot open display " << m_display;
    m_reader = XOpenDisplay(m_display.c_str());
    if (!m_reader) GTEST_SKIP() << "Xlib cannot open display " << m_display;
  }
  void TearDown() override {
    m_window.reset();
    VideoShutdown();
    if (m_reader) XCloseDisplay(m_reader);
    if (m_lsanOff && __lsan_enable) __lsan_enable();
    SetEnvVar("DISPLAY", m_oldDisplay.empty() ? nullptr : m_oldDisplay.c_str());
  }

  // Takes what the server sent (map, exposure) for a while.
  static void Settle() {
    const uint32_t end = TickCountMs() + 200;
    Event ev;
    while (static_cast<int32_t>(end - TickCountMs()) > 0) {
      while (PollEvent(&ev)) {
      }
      WaitForEvent(10);
    }
  }

  // The screen's pixels under the window's client area, w x h, from the
  // server (0x00RRGGBB); empty when the server gives none.
  std::vector<uint32_t> Shown(int32_t w, int32_t h) {
    int32_t x = 0, y = 0;
    m_window->GetClientRect(&x, &y, nullptr, nullptr);
    XImage* img = XGetImage(m_reader, DefaultRootWindow(m_reader), x, y, unsigned(w), unsigned(h),
                            AllPlanes, ZPixmap);
    std::vector<uint32_t> out;
    if (!img) return out;
    out.resize(size_t(w) * size_t(h));
    for (int32_t row = 0; row < h; ++row)
      for (int32_t col = 0; col < w; ++col)
        out[size_t(row) * size_t(w) + size_t(col)] = uint32_t(XGetPixel(img, col, row)) & 0xFFFFFFu;
    XDestroyImage(img);
    return out;
  }

  std::string m_display, m_oldDisplay;
  Display* m_reader = nullptr;
  std::unique_ptr<Window> m_window;
  bool m_lsanOff = false;
};

// Each case presents a random frame whole and then lets 300 ms pass
// without another present: waiting for events, or spinning on the one core
// the process is held to (the presenter's threads start after the pin, so
// they share that core). The server must then show the frame.
// Fresh shared images cost a page fault per page when first written: the
// window makes both of them at its size when it is made, so no frame of
// the running window pays for that.
TEST_F(ServerPicture, ImagesAreMadeWithTheWindowNotByItsFrames) {
  constexpr int32_t fw = 320, fh = 240;
  WindowDesc d;
  d.title = "server picture test";
  d.x = 0;
  d.y = 0;
  d.width = fw;
  d.height = fh;
  const uint32_t before = video::ShmImagesMade();
  m_window.reset(Window::Create(d));
  ASSERT_NE(m_window, nullptr);
  const uint32_t made = video::ShmImagesMade();
  EXPECT_GE(made, before + 2);
  Settle();
  std::vector<uint16_t> frame(size_t(fw) * fh, 0x1234);
  for (int32_t n = 0; n < 4; ++n) m_window->Present(frame.data(), fw * 2, fw, fh, nullptr, 0);
  EXPECT_EQ(video::ShmImagesMade(), made);
}

TEST_F(ServerPicture, FrameReachesTheServerWithoutAnotherPresent) {
  constexpr int32_t fw = 320, fh = 240;
  for (bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "presenting thread busy on one core" : "presenting thread waiting");
    cpu_set_t before, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    if (busy) {
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    }
    WindowDesc d;
    d.title = "server picture test";
    d.x = 0;
    d.y = 0;
    d.width = fw;
    d.height = fh;
    m_window.reset(Window::Create(d));
    ASSERT_NE(m_window, nullptr);
    Settle();
    std::mt19937 rng(busy ? 3 : 4);
    std::vector<uint16_t> frame(size_t(fw) * fh);
    // A first frame and a pause, then the frame that counts: a present in
    // the middle of a game, not the first one after the window appeared.
    for (int32_t n = 0; n < 2; ++n) {
      for (auto& v : frame) v = uint16_t(rng() & 0x7FFF);
      m_window->Present(frame.data(), fw * 2, fw, fh, nullptr, 0);
      if (n == 0) Settle();
    }
    const uint32_t end = TickCountMs() + 300;
    if (busy) {
      volatile uint32_t spins = 0;
      while (static_cast<int32_t>(end - TickCountMs()) > 0) spins = spins + 1;
    } else {
      while (static_cast<int32_t>(end - TickCountMs()) > 0) WaitForEvent(10);
    }
    const std::vector<uint32_t> shown = Shown(fw, fh);
    sched_setaffinity(0, sizeof before, &before);
    ASSERT_EQ(shown.size(), frame.size());
    int32_t differ = 0;
    for (size_t i = 0; i < frame.size(); ++i) differ += shown[i] != video::Rgb555ToXrgb(frame[i]);
    EXPECT_EQ(differ, 0);
    m_window.reset();
    Settle();
  }
}

}  // namespace
}  // namespace os

#endif  // DM_X11_PRESENT
