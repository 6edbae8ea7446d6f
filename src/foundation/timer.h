// A coarse interval timer on the platform's millisecond tick.
//
// A stamp is a 64-bit value whose low half holds the tick count and whose
// high half is 0. Elapsed times are microseconds in 32-bit arithmetic with
// millisecond resolution; they wrap after about 71 minutes. Not for game
// logic: the tick is wall-clock time.
#pragma once

#include <cstdint>

// Stores the current tick count in *stamp.
void TimerNow(uint64_t* stamp);
// Microseconds since the stamp: (tick now - stamp's low half) * 1000, wrapping.
uint32_t TimerElapsed(uint64_t stamp);
