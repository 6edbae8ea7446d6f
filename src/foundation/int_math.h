// Integer numeric helpers whose results reach game state: exact, with no
// floating point.
#pragma once

#include <cstdint>

// floor(sqrt(x)) for any 32-bit x (0xFFFF for x above 0xFFFE0000), from a
// 256-entry table estimate and at most two Newton steps.
uint32_t IntSqrt(uint32_t x);

// floor(sqrt(x)) for any 64-bit x, bit by bit (no table, no floating point).
uint64_t IntSqrt64(uint64_t x);

// floor(sqrt(dx * dx + dy * dy)): the length of a vector, exact for any two
// 64-bit components (the sum of squares is formed in 128 bits).
uint64_t IntDistance(int64_t dx, int64_t dy);

// a * b / c with the product in 64 bits, truncated toward zero and wrapped to
// 32 bits when the quotient does not fit. A zero divisor gives 0.
int32_t MulDiv64(int32_t a, int32_t b, int32_t c);
