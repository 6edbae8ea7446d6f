/*
 * Checks variable lookup, the choice of the configuration folder and the debug output switch, with
 * environment changes undone at the end of their scope.
 */
#include "os/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os/debug.h"

namespace {

// Sets an environment variable for a scope and puts the old value back.
class ScopedEnv {
 public:
  // Keeps the name pointer without copying the text, so the name must outlive the object. A null
  // value removes the variable.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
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
  // Tells an unset variable from an empty one, so that the destructor removes it again instead of
  // leaving an empty string.
  bool m_had;
  std::string m_old;
};

TEST(OsEnv, GetEnv) {
  ScopedEnv e("DM_TEST_VALUE", "x y");
  EXPECT_EQ(os::GetEnv("DM_TEST_VALUE"), "x y");
  EXPECT_EQ(os::GetEnv("DM_TEST_SURELY_UNSET_12345"), "");
}

TEST(OsEnv, ConfigDirFollowsXdgThenHome) {
  // Lives to the end of the test, so the fallback path is known in the cases below.
  ScopedEnv home("HOME", "/home/player");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(os::ConfigDir(), "/cfg/dunmarrow");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/not/allowed");
    EXPECT_EQ(os::ConfigDir(), "/home/player/.config/dunmarrow");
  }
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(os::ConfigDir(), "/home/player/.config/dunmarrow");
}

TEST(OsDebug, OutputGoesToStandardErrorOnlyWhenEnabled) {
  // Set explicitly, so the result does not depend on DM_DEBUG_OUTPUT.
  os::SetDebugOutput(true);
  EXPECT_TRUE(os::DebugOutputEnabled());
  testing::internal::CaptureStderr();
  os::DebugOutput("line one\n");
  os::DebugOutput(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "line one\n");
  os::SetDebugOutput(false);
  testing::internal::CaptureStderr();
  os::DebugOutput("hidden");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
