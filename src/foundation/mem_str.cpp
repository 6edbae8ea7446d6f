/*
 * Wraps the C library's memory and text routines, or replaces them with loops, to give them fixed
 * results. Comparisons work on unsigned bytes and return exactly -1, 0 or 1, and searches do not
 * report the terminator. Destination sizes are not checked, so callers must provide the room.
 */
#include "foundation/mem_str.h"

#include <cstring>

uint8_t MemFill(void* dst, uint8_t value, uint32_t count) {
  // With a count of 0 the pointer is not touched, so it may be null.
  if (count) std::memset(dst, value, count);
  return value;
}

void MemCopy(void* dst, const void* src, uint32_t count) {
  // Ascending byte order, as callers may rely on for a destination below the source.
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // memcpy is defined only for ranges that do not overlap; touching ranges still qualify.
  // Overlapping ones take the byte loop.
  if (d + count <= s || s + count <= d) {
    if (count) std::memcpy(d, s, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) d[i] = s[i];
}

void MemMove(void* dst, const void* src, uint32_t count) {
  if (count == 0 || dst == src) return;
  std::memmove(dst, src, count);
}

int16_t MemCompare(const void* a, const void* b, uint32_t count) {
  if (count == 0) return 0;
  int r = std::memcmp(a, b, count);
  // memcmp promises only a sign. Narrowing its raw result could turn 65536 into 0.
  return static_cast<int16_t>(r < 0 ? -1 : r > 0 ? 1 : 0);
}

uint32_t StrLength(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

char* StrCopy(char* dst, const char* src) {
  // The length is read before any byte moves, so overlapping texts copy correctly; the 1 carries
  // the terminator along.
  std::memmove(dst, src, std::strlen(src) + 1);
  return dst;
}

char* StrAppend(char* dst, const char* src) {
  StrCopy(dst + std::strlen(dst), src);
  return dst;
}

char* StrNCopy(char* dst, const char* src, uint32_t n) {
  uint32_t i = 0;
  for (; i < n; ++i) {
    dst[i] = src[i];
    // Returns the terminator's own position, so "ab" with n = 4 gives dst + 2. "abcdef" gives dst
    // + 4 and leaves no terminator.
    if (src[i] == 0) return dst + i;
  }
  return dst + i;
}

int16_t StrCompare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (;; ++x, ++y) {
    if (*x != *y) return static_cast<int16_t>(*x < *y ? -1 : 1);
    if (*x == 0) return 0;
  }
}

static inline uint8_t FoldAscii(uint8_t c) { return (c >= 'A' && c <= 'Z') ? (c | 0x20) : c; }

int16_t StrICompare(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (;; ++x, ++y) {
    if (*x == *y) {
      if (*x == 0) return 0;
      continue;
    }
    if (*x == 0) return -1;
    if (*y == 0) return 1;
    uint8_t fx = FoldAscii(*x), fy = FoldAscii(*y);
    if (fx == fy) continue;
    // Folding to lower case puts '_' (0x5F) before 'Z', which compares as 0x7A; StrCompare orders
    // them the other way round.
    return static_cast<int16_t>(fx < fy ? -1 : 1);
  }
}

int16_t StrNICompare(const char* a, const char* b, uint32_t n) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t fx = FoldAscii(x[i]), fy = FoldAscii(y[i]);
    if (fx != fy) return static_cast<int16_t>(fx < fy ? -1 : 1);
    if (fx == 0) return 0;  // both texts ended together: nothing further to compare
  }
  return 0;
}

const char* StrChr(const char* s, char c) {
  // strchr would find the terminator when asked for 0.
  if (c == 0) return nullptr;
  return std::strchr(s, c);
}
char* StrChr(char* s, char c) { return const_cast<char*>(StrChr(static_cast<const char*>(s), c)); }

const char* StrRChr(const char* s, char c) {
  if (c == 0) return nullptr;
  return std::strrchr(s, c);
}
char* StrRChr(char* s, char c) { return const_cast<char*>(StrRChr(static_cast<const char*>(s), c)); }

char* StrUpperAlnum(char* s) {
  for (char* p = s; *p; ++p) {
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  }
  return s;
}

uint32_t WStrLen(const char16_t* s) {
  // Counts 16-bit units, so a surrogate pair counts as two.
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

const char16_t* WStrChr(const char16_t* s, char16_t c) {
  // The loop ends at the terminator before comparing it, so searching for 0 gives null.
  for (; *s; ++s)
    if (*s == c) return s;
  return nullptr;
}
