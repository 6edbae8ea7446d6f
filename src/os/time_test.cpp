#include "os/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(OsTime, ClocksDoNotGoBackwards) {
  uint64_t a = os::MonotonicNs();
  uint64_t b = os::MonotonicNs();
  EXPECT_LE(a, b);
  uint32_t t0 = os::TickCountMs();
  os::SleepMs(2);
  // The tick wraps at 2^32; the unsigned difference is the elapsed time.
  EXPECT_GE(static_cast<uint32_t>(os::TickCountMs() - t0), 2u);
}

TEST(OsTime, LocalTimeBreakdown) {
  const char* oldTz = std::getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  os::LocalTime t = {};
  // 2021-03-04 05:06:07 UTC, a Thursday.
  ASSERT_TRUE(os::ToLocalTime(1614834367, 89, &t));
  EXPECT_EQ(t.year, 2021);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 4);
  EXPECT_EQ(t.hour, 5);
  EXPECT_EQ(t.minute, 6);
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(t.millisecond, 89);
  EXPECT_EQ(t.dayOfWeek, 4);
  os::LocalTime now = os::Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_LT(now.millisecond, 1000);
  EXPECT_GT(os::UnixTimeSeconds(), 1600000000);
  if (oldTz) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
