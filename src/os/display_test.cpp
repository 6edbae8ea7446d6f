// Choosing the screen backend: headless only when chosen, and a display that
// cannot be opened is reported, never replaced by a silent headless run.
#include "os/display.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "os/message_box.h"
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

}  // namespace
}  // namespace os
