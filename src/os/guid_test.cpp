#include "os/guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

TEST(OsGuid, FreshGuidsDifferAndCarryTheRandomVersion) {
  uint8_t a[16], b[16];
  ASSERT_TRUE(os::NewGuid(a));
  ASSERT_TRUE(os::NewGuid(b));
  EXPECT_NE(std::memcmp(a, b, 16), 0);
  EXPECT_EQ(a[7] >> 4, 4);
  EXPECT_EQ(a[8] & 0xC0, 0x80);
}

// The stamp is the local breakdown of a moment between two clock readings.
TEST(OsGuid, LocalDateTimeIsTheLocalClock) {
  time_t before = time(nullptr);
  os::DateStamp stamp = os::LocalDateTime();
  time_t after = time(nullptr);
  struct tm t{};
  t.tm_year = stamp.year - 1900;
  t.tm_mon = stamp.month - 1;
  t.tm_mday = stamp.day;
  t.tm_hour = stamp.hour;
  t.tm_min = stamp.minute;
  t.tm_sec = stamp.second;
  t.tm_isdst = -1;
  time_t back = mktime(&t);
  EXPECT_GE(back, before - 3600);  // a daylight-saving switch may shift an hour
  EXPECT_LE(back, after + 3600);
  EXPECT_GE(stamp.month, 1);
  EXPECT_LE(stamp.month, 12);
}

}  // namespace
