#include "os/time.h"

#include <locale.h>
#include <time.h>

#include <cerrno>

#include "os/quit_signal.h"

namespace os {

namespace {

uint64_t ClockNs(clockid_t id) {
  timespec t;
  clock_gettime(id, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

// The program's tick counts from its own start, not from the machine's:
// message queues order due times as plain unsigned numbers, so a tick that
// wrapped at 2^32 (49.7 days of machine uptime) would deliver timers posted
// across the wrap at once and hold back those posted before it.
// Taken at the first use (static constructors may ask before main).
uint64_t TickBaseNs() {
  static const uint64_t base = ClockNs(CLOCK_MONOTONIC);
  return base;
}

}  // namespace

uint32_t TickCountMs() {
  const uint64_t base = TickBaseNs();  // read before the clock: never after it
  // From 1: a time of 0 means "not taken" to the event queue.
  return static_cast<uint32_t>((ClockNs(CLOCK_MONOTONIC) - base) / 1'000'000u + 1u);
}

uint64_t MonotonicNs() { return ClockNs(CLOCK_MONOTONIC); }

std::string FormatLocalTime(const LocalTime& time, const char* format) {
  // One locale object for the process, made on first use: formatting never
  // changes the program's global locale.
  static locale_t userTime = [] {
    locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }();
  if (!format || !userTime) return std::string();
  tm parts{};
  parts.tm_year = time.year - 1900;
  parts.tm_mon = time.month - 1;
  parts.tm_mday = time.day;
  parts.tm_hour = time.hour;
  parts.tm_min = time.minute;
  parts.tm_sec = time.second;
  parts.tm_wday = time.dayOfWeek;
  parts.tm_isdst = -1;
  char text[128];
  const size_t n = strftime_l(text, sizeof text, format, &parts, userTime);
  return std::string(text, n);
}

bool ToLocalTime(int64_t unixSeconds, int32_t millisecond, LocalTime* out) {
  time_t secs = static_cast<time_t>(unixSeconds);
  tm parts;
  if (!localtime_r(&secs, &parts)) return false;
  out->year = parts.tm_year + 1900;
  out->month = parts.tm_mon + 1;
  out->day = parts.tm_mday;
  out->hour = parts.tm_hour;
  out->minute = parts.tm_min;
  out->second = parts.tm_sec;
  out->millisecond = millisecond;
  out->dayOfWeek = parts.tm_wday;
  return true;
}

LocalTime Now() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  LocalTime out = {};
  ToLocalTime(t.tv_sec, static_cast<int32_t>(t.tv_nsec / 1'000'000), &out);
  return out;
}

int64_t UnixTimeSeconds() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec;
}

void SleepMs(uint32_t ms) {
  timespec want = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  timespec left;
  while (nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
}

void SleepUntilTick(uint32_t dueTick) {
  const int32_t left = static_cast<int32_t>(dueTick - TickCountMs());
  if (left <= 0) return;
  const uint64_t due = MonotonicNs() + static_cast<uint64_t>(left) * 1'000'000u;
  const timespec at = {static_cast<time_t>(due / 1'000'000'000u),
                       static_cast<long>(due % 1'000'000'000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR)
    if (QuitSignal()) return;
}

}  // namespace os
