// The check a joining or set-up machine runs on the game set-up record a
// host sends as session data, before any of it is used: exactly 240 bytes,
// the row order a permutation of 0-7, row values in range, computer
// profiles inside this machine's list, every text terminated inside its
// field, map name and victory condition inside the game's folders, and the
// check value of this build. A record that fails counts as a wrong check
// value: the machines would not play the same game.
#pragma once

#include <cstddef>
#include <cstdint>

struct TZNGameSetup;

// Null when the record is usable (then `*out` holds it), else
// "INVALIDFORMAT" and `*out` untouched. `profileCount` < 0 skips the profile
// check (a machine without a profile list).
const char* CheckHostSetup(const uint8_t* bytes, size_t size, int32_t profileCount, TZNGameSetup* out);
