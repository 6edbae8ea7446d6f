// Choosing the screen backend: headless only when chosen, and a display that
// cannot be opened is reported, never replaced by a silent headless run.
#include "os/display.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "os/message_box.h"
#include "os/video_internal.h"
#include "os/window.h"

// The leak checker's switch, present only in sanitized builds: SDL's attempt
// to open a display starts D-Bus, whose buffers stay until the process ends.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace os {
namespace {

bool InitQuietly(VideoBackend wanted) {
  if (__lsan_disable) __lsan_disable();
  const bool started = VideoInit(wanted);
  if (__lsan_enable) __lsan_enable();
  return started;
}

// Sets (or with null removes) an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = getenv(name);
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_had) setenv(m_name, m_old.c_str(), 1);
    else unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::string m_old;
  bool m_had = false;
};

// No display can be opened: SDL is limited to X11 and pointed at a server
// that does not exist.
class NoDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { VideoShutdown(); }
  void TearDown() override { VideoShutdown(); }
  ScopedEnv m_headless{"DM_HEADLESS", nullptr};
  ScopedEnv m_driver{"SDL_VIDEODRIVER", "x11"};
  ScopedEnv m_display{"DISPLAY", ":987"};
  ScopedEnv m_wayland{"WAYLAND_DISPLAY", nullptr};
};

TEST_F(NoDisplayTest, AutoFailsAndSaysWhy) {
  EXPECT_FALSE(InitQuietly(VideoBackend::Auto));
  const std::string why = VideoUnavailableReason();
  EXPECT_NE(why.find(":987"), std::string::npos) << why;
  EXPECT_NE(why.find("DM_HEADLESS=1"), std::string::npos) << why;
  EXPECT_FALSE(HeadlessChosen());
  WindowDesc d;
  EXPECT_EQ(Window::Create(d), nullptr);
  // Asking again does not pretend that a display appeared.
  EXPECT_FALSE(InitQuietly(VideoBackend::Auto));
}

TEST_F(NoDisplayTest, UnsetDisplayIsNamed) {
  ScopedEnv display("DISPLAY", nullptr);
  EXPECT_FALSE(InitQuietly(VideoBackend::Auto));
  EXPECT_NE(VideoUnavailableReason().find("neither DISPLAY nor WAYLAND_DISPLAY"), std::string::npos)
      << VideoUnavailableReason();
}

// SDL falls back to its "offscreen" driver when no display opens: that is no
// window for a user, unless the user named that driver.
TEST_F(NoDisplayTest, SdlFallbackDriversAreNoDisplay) {
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  EXPECT_FALSE(InitQuietly(VideoBackend::Auto));
  EXPECT_FALSE(VideoUnavailableReason().empty());
  VideoShutdown();
  ScopedEnv named("SDL_VIDEODRIVER", "offscreen");
  EXPECT_TRUE(InitQuietly(VideoBackend::Auto));
  EXPECT_TRUE(VideoUnavailableReason().empty());
}

TEST_F(NoDisplayTest, HeadlessWhenChosen) {
  ScopedEnv headless("DM_HEADLESS", "1");
  EXPECT_TRUE(HeadlessChosen());
  EXPECT_TRUE(VideoInit(VideoBackend::Auto));
  EXPECT_TRUE(VideoUnavailableReason().empty());
  WindowDesc d;
  Window* w = Window::Create(d);
  EXPECT_NE(w, nullptr);
  delete w;
}

TEST_F(NoDisplayTest, MessageBoxFallsBackToStandardError) {
  testing::internal::CaptureStderr();
  if (__lsan_disable) __lsan_disable();
  ShowMessageBox("Fatal Error", "The text must not be lost", MessageBoxKind::Error);
  if (__lsan_enable) __lsan_enable();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("MessageBox [Fatal Error] The text must not be lost\n"), std::string::npos) << err;
  EXPECT_NE(err.find("the desktop could not show this message"), std::string::npos) << err;
}

TEST_F(NoDisplayTest, HeadlessMessageBoxIsOneLine) {
  ScopedEnv headless("DM_HEADLESS", "1");
  testing::internal::CaptureStderr();
  ShowMessageBox("Caption", "Text", MessageBoxKind::Information);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "MessageBox [Caption] Text\n");
}

// The modes a real display offers: whatever the monitor reports (a virtual
// X server reports only its own size), every common size is there, each
// once, 16-bit at the desktop's refresh rate, past index 0 (the desktop's
// own mode, which the game never picks).
TEST(EmulatedModes, OfferEveryCommonSizeOnceAfterTheDesktop) {
  const struct {
    DisplayMode desktop;
    std::vector<DisplayMode> real;
  } cases[] = {
      {{1024, 768, 24, 60}, {{1024, 768, 24, 60}}},
      {{1280, 1024, 32, 75}, {{1280, 1024, 32, 75}, {1280, 1024, 32, 60}, {800, 600, 32, 60}}},
      {{2560, 1440, 32, 144}, {{2560, 1440, 32, 144}, {3840, 2160, 32, 60}}},
      {{0, 0, 0, 0}, {}},  // the system told nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.desktop.width) + " x " + std::to_string(c.desktop.height));
    const std::vector<DisplayMode> modes = video::EmulatedModes(c.desktop, c.real);
    ASSERT_FALSE(modes.empty());
    const int32_t deskW = c.desktop.width > 0 ? c.desktop.width : 1024;
    const int32_t deskH = c.desktop.height > 0 ? c.desktop.height : 768;
    EXPECT_EQ(modes[0].width, deskW);
    EXPECT_EQ(modes[0].height, deskH);
    for (const DisplayMode& m : modes) {
      EXPECT_EQ(m.bitsPerPixel, 16);
      EXPECT_EQ(m.refreshRate, c.desktop.refreshRate);
    }
    auto countOf = [&](int32_t w, int32_t h) {
      int32_t n = 0;
      for (size_t i = 1; i < modes.size(); ++i) n += modes[i].width == w && modes[i].height == h;
      return n;
    };
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}})
      EXPECT_EQ(countOf(w, h), 1) << w << " x " << h;
    EXPECT_EQ(countOf(deskW, deskH), 1);
    for (const DisplayMode& r : c.real) EXPECT_EQ(countOf(r.width, r.height), 1);
    // Smallest first.
    for (size_t i = 2; i < modes.size(); ++i)
      EXPECT_LE(int64_t{modes[i - 1].width} * modes[i - 1].height, int64_t{modes[i].width} * modes[i].height);
  }
}

}  // namespace
}  // namespace os
