/*
 * Measures intervals by unsigned tick subtraction, which stays right across a wrap of the tick
 * count.
 */
#include "foundation/timer.h"

#include "os/time.h"

void TimerNow(uint64_t* stamp) { *stamp = os::TickCountMs(); }

uint32_t TimerElapsed(uint64_t stamp) {
  uint32_t start = static_cast<uint32_t>(stamp);
  return (os::TickCountMs() - start) * 1000u;
}
