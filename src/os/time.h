// Clocks of the platform. None of these may feed game state (game logic runs on
// game time); they serve frame timing, message-queue times, logs and profiling.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// Milliseconds since the program started, from 1, wrapping at 2^32 (after
// 49.7 days of running).
uint32_t TickCountMs();
// Monotonic nanoseconds since an arbitrary start, never wrapping in practice.
uint64_t MonotonicNs();

// Wall-clock time broken down in local time (for log lines and file names).
struct LocalTime {
  int32_t year, month, day;  // month 1-12, day 1-31
  int32_t hour, minute, second, millisecond;
  int32_t dayOfWeek;  // 0 Sunday
};
LocalTime Now();
// Breaks a time in seconds since 1970 UTC down in local time, with the given
// millisecond; false when the system cannot convert it (the output is then
// unchanged).
bool ToLocalTime(int64_t unixSeconds, int32_t millisecond, LocalTime* out);
// The time through strftime's `format` under the user's LC_TIME (from the
// environment; "C" when it names no locale this system has); empty when the
// result would pass 127 bytes. The day of week and month are taken as given.
std::string FormatLocalTime(const LocalTime& time, const char* format);
// Seconds since 1970-01-01 UTC.
int64_t UnixTimeSeconds();

void SleepMs(uint32_t ms);
// Sleeps until TickCountMs reaches `dueTick` (compared as a wrapping
// difference: a due time up to 2^31 ms in the past returns at once). Returns
// early when a quit signal is recorded (quit_signal.h).
void SleepUntilTick(uint32_t dueTick);

}  // namespace os
