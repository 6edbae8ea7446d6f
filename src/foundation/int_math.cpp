/*
 * Computes integer square roots, vector lengths and a widened multiply-divide. IntSqrt takes an
 * estimate that is the root or one more, then settles it with one multiplication. IntSqrt64 builds
 * the root bit by bit, and IntDistance uses it while the sum of squares fits 64 bits, repeating
 * the same loop in 128 bits beyond that.
 */
#include "foundation/int_math.h"

namespace {

// S[i] = floor(16 * sqrt(i)).
constexpr uint8_t kSqrt16[256] = {
    0,   16,  22,  27,  32,  35,  39,  42,  45,  48,  50,  53,  55,  57,  59,  61,
    64,  65,  67,  69,  71,  73,  75,  76,  78,  80,  81,  83,  84,  86,  87,  89,
    90,  91,  93,  94,  96,  97,  98,  99,  101, 102, 103, 104, 106, 107, 108, 109,
    110, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126,
    128, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142,
    143, 144, 144, 145, 146, 147, 148, 149, 150, 150, 151, 152, 153, 154, 155, 155,
    156, 157, 158, 159, 160, 160, 161, 162, 163, 163, 164, 165, 166, 167, 167, 168,
    169, 170, 170, 171, 172, 173, 173, 174, 175, 176, 176, 177, 178, 178, 179, 180,
    181, 181, 182, 183, 183, 184, 185, 185, 186, 187, 187, 188, 189, 189, 190, 191,
    192, 192, 193, 193, 194, 195, 195, 196, 197, 197, 198, 199, 199, 200, 201, 201,
    202, 203, 203, 204, 204, 205, 206, 206, 207, 208, 208, 209, 209, 210, 211, 211,
    212, 212, 213, 214, 214, 215, 215, 216, 217, 217, 218, 218, 219, 219, 220, 221,
    221, 222, 222, 223, 224, 224, 225, 225, 226, 226, 227, 227, 228, 229, 229, 230,
    230, 231, 231, 232, 232, 233, 234, 234, 235, 235, 236, 236, 237, 237, 238, 238,
    239, 240, 240, 241, 241, 242, 242, 243, 243, 244, 244, 245, 245, 246, 246, 247,
    247, 248, 248, 249, 249, 250, 250, 251, 251, 252, 252, 253, 253, 254, 254, 255};

// One Newton step, the mean of e and x / e with halves rounded up. `e` must not be 0; the callers
// index the table at 64 or above, where entries are at least 128. For x = 100000, e = 157 * 2 =
// 314 and the result is (318 + 314 + 1) / 2 = 316.
uint32_t Newton(uint32_t x, uint32_t e) { return (x / e + e + 1) / 2; }

// An estimate a with a - 1 <= floor(sqrt(x)) <= a, for 256 <= x.
uint32_t Estimate(uint32_t x) {
  // Dividing x by 4 halves its root, so 16 * sqrt(x / 4) is 8 * sqrt(x). For x = 1000 the entry is
  // 252, giving 252 / 8 + 1 = 32, which IntSqrt lowers to 31 because 32 * 32 exceeds 1000.
  if (x < 1024) return kSqrt16[x / 4] / 8 + 1;
  if (x < 4096) return kSqrt16[x / 16] / 4 + 1;
  if (x < 16384) return kSqrt16[x / 64] / 2 + 1;
  if (x < 65536) return kSqrt16[x / 256] + 1u;
  // From here the root no longer fits a byte, so the entry is scaled up and a Newton step makes up
  // for the lost low bits.
  if (x < 262144) return Newton(x, kSqrt16[x / 1024] * 2u);
  if (x < 1048576) return Newton(x, kSqrt16[x / 4096] * 4u);
  if (x < 4194304) return Newton(x, kSqrt16[x / 16384] * 8u);
  if (x < 16777216) return Newton(x, kSqrt16[x / 65536] * 16u);
  uint32_t e;
  if (x < 67108864)
    e = kSqrt16[x / 262144] * 32u;
  else if (x < 268435456)
    e = kSqrt16[x / 1048576] * 64u;
  else if (x < 1073741824)
    e = kSqrt16[x / 4194304] * 128u;
  else
    e = kSqrt16[x / 16777216] * 256u;
  return Newton(x, Newton(x, e));
}

}  // namespace

uint32_t IntSqrt(uint32_t x) {
  if (x < 256) return kSqrt16[x] / 16u;
  // 0xFFFE0001 is 65535 squared, so this answer is exact.
  if (x > 0xFFFE0000u) return 0xFFFF;
  const uint32_t a = Estimate(x);
  return uint64_t{a} * a > x ? a - 1 : a;
}

uint64_t IntSqrt64(uint64_t x) {
  // Starts at the highest power of four in 64 bits. For x = 10 the loop begins with bit 4, leaves
  // remainder 6 and r = 4, then bit 1 leaves remainder 1 and r = 3. For x = 0, `bit` drops to 0
  // and the result is 0.
  uint64_t r = 0, bit = uint64_t{1} << 62;
  while (bit > x) bit >>= 2;
  while (bit) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

int32_t MulDiv64(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return 0;
  // |a * b| < 2^62, so neither the product nor the quotient overflows 64 bits.
  const int64_t q = int64_t{a} * b / c;
  // Keeps the low 32 bits: INT32_MIN * 1 / -1 is 2147483648 and comes back as INT32_MIN.
  return static_cast<int32_t>(static_cast<uint64_t>(q));
}

uint64_t IntDistance(int64_t dx, int64_t dy) {
  // Magnitudes as unsigned, so that INT64_MIN has one too.
  const uint64_t ax = dx < 0 ? 0 - static_cast<uint64_t>(dx) : static_cast<uint64_t>(dx);
  const uint64_t ay = dy < 0 ? 0 - static_cast<uint64_t>(dy) : static_cast<uint64_t>(dy);
  // Magnitudes are at most 2^63, so the sum is at most 2^127 and fits.
  unsigned __int128 v = static_cast<unsigned __int128>(ax) * ax + static_cast<unsigned __int128>(ay) * ay;
  if (v <= UINT64_MAX) return IntSqrt64(static_cast<uint64_t>(v));
  unsigned __int128 r = 0, bit = static_cast<unsigned __int128>(1) << 126;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<uint64_t>(r);
}
