#include "os/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TEST(OsTime, ClocksDoNotGoBackwards) {
  uint64_t last = os::MonotonicNs();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = os::MonotonicNs();
    EXPECT_LE(last, now);
    last = now;
  }
}

// The tick counts the monotonic clock's milliseconds from the program's
// start: it moves with that clock, and a fresh process is far from the wrap
// at 2^32 whatever the machine's uptime.
TEST(OsTime, TickCountFollowsTheMonotonicClockFromTheProgramStart) {
  const uint64_t startNs = os::MonotonicNs();
  const uint32_t first = os::TickCountMs();
  EXPECT_GE(first, 1u);
  EXPECT_LT(first, 3'600'000u);  // the test process has not run for an hour
  for (int i = 0; i < 20; ++i) {
    os::SleepMs(2);
    const uint64_t before = os::MonotonicNs();
    const uint32_t tick = os::TickCountMs();
    const uint64_t after = os::MonotonicNs();
    // Elapsed ticks since `first` match the elapsed monotonic time within the
    // millisecond rounding at both ends.
    const uint64_t low = (before - startNs) / 1'000'000u, high = (after - startNs) / 1'000'000u + 2u;
    EXPECT_GE(uint64_t(tick - first) + 2u, low);
    EXPECT_LE(uint64_t(tick - first), high);
  }
}

class LocalTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_hadTz = tz != nullptr;
    if (tz) m_savedTz = tz;
  }
  void TearDown() override {
    if (m_hadTz) setenv("TZ", m_savedTz.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  bool m_hadTz = false;
  std::string m_savedTz;
};

TEST_F(LocalTimeTest, BreakdownInTheZoneOfTheProcess) {
  struct Case {
    const char* tz;  // POSIX zone strings: no zone database needed
    int64_t seconds;
    os::LocalTime expected;
  } cases[] = {
      // 2021-03-04 05:06:07 UTC, a Thursday.
      {"UTC", 1614834367, {2021, 3, 4, 5, 6, 7, 89, 4}},
      // Two hours east of UTC the same instant is 07:06:07.
      {"XYZ-2", 1614834367, {2021, 3, 4, 7, 6, 7, 89, 4}},
      // Five hours west, midnight UTC on a Sunday is the Saturday before.
      {"XYZ5", 1614470400, {2021, 2, 27, 19, 0, 0, 89, 6}},
      // Leap day.
      {"UTC", 1582977600, {2020, 2, 29, 12, 0, 0, 89, 6}},
  };
  for (const Case& c : cases) {
    UseZone(c.tz);
    os::LocalTime t = {};
    ASSERT_TRUE(os::ToLocalTime(c.seconds, 89, &t)) << c.tz;
    const os::LocalTime& e = c.expected;
    EXPECT_EQ(t.year, e.year) << c.tz << " " << c.seconds;
    EXPECT_EQ(t.month, e.month) << c.tz << " " << c.seconds;
    EXPECT_EQ(t.day, e.day) << c.tz << " " << c.seconds;
    EXPECT_EQ(t.hour, e.hour) << c.tz << " " << c.seconds;
    EXPECT_EQ(t.minute, e.minute) << c.tz << " " << c.seconds;
    EXPECT_EQ(t.second, e.second) << c.tz << " " << c.seconds;
    EXPECT_EQ(t.millisecond, e.millisecond) << c.tz << " " << c.seconds;
    EXPECT_EQ(t.dayOfWeek, e.dayOfWeek) << c.tz << " " << c.seconds;
  }
}

// Now() is the breakdown of the current Unix time: read between two readings
// of the seconds that agree, it equals their breakdown (whatever the date).
TEST_F(LocalTimeTest, NowIsTheBreakdownOfTheCurrentSeconds) {
  UseZone("XYZ-2");
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int64_t before = os::UnixTimeSeconds();
    const os::LocalTime now = os::Now();
    if (os::UnixTimeSeconds() != before) continue;  // a second boundary passed
    os::LocalTime expected = {};
    ASSERT_TRUE(os::ToLocalTime(before, now.millisecond, &expected));
    EXPECT_EQ(now.year, expected.year);
    EXPECT_EQ(now.month, expected.month);
    EXPECT_EQ(now.day, expected.day);
    EXPECT_EQ(now.hour, expected.hour);
    EXPECT_EQ(now.minute, expected.minute);
    EXPECT_EQ(now.second, expected.second);
    EXPECT_EQ(now.dayOfWeek, expected.dayOfWeek);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
    return;
  }
  FAIL() << "the seconds changed between every pair of readings";
}

}  // namespace

namespace {

// The formatter reads LC_TIME once; the C locale's short date is fixed.
TEST(OsTime, FormatsALocalTimeWithTheUsersTimeLocale) {
  setenv("LC_ALL", "C", 1);
  os::LocalTime t{2026, 3, 4, 7, 5, 9, 0, 3};
  EXPECT_EQ(os::FormatLocalTime(t, "%x"), "03/04/26");
  EXPECT_EQ(os::FormatLocalTime(t, "%H:%M"), "07:05");
  EXPECT_EQ(os::FormatLocalTime(t, ""), "");
  EXPECT_EQ(os::FormatLocalTime(t, nullptr), "");
  // A result past 127 bytes gives nothing rather than a cut text.
  EXPECT_EQ(os::FormatLocalTime(t, std::string(130, 'x').c_str()), "");
}

}  // namespace
