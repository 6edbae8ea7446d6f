// Test inputs for the compression codecs: seeded random bytes over an
// alphabet, and text-like data with many repeats.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace codec_test {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

inline Bytes TextLike(size_t n) {
  static const char* words[] = {"unit ", "axe ", "building ", "the ", "peasant ", "gold\n"};
  std::mt19937 rng(7);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 6];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

}  // namespace codec_test
