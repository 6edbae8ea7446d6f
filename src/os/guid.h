// Fresh random identifiers and the local date for records the game writes
// (statistics). Neither may feed game state.
#pragma once

#include <cstdint>

namespace os {

// Sixteen random bytes from the kernel (getrandom, else /dev/urandom), with
// the version-4 and variant bits of a random GUID set. False when no random
// source answers; `out` is then unchanged.
bool NewGuid(uint8_t out[16]);

// The local clock now as six 16-bit values: year, month (1-12), day (1-31),
// hour, minute, second.
struct DateStamp {
  uint16_t year, month, day, hour, minute, second;
};
DateStamp LocalDateTime();

}  // namespace os
