// Round fall-off masks for the fog of war, built on first use and kept until
// the cache is destroyed.
//
// The mask of size s (2 <= s <= 63) is a grid of 2s + 1 rows of 128 signed
// 32-bit values centred at row s, column s. A cell at distance d from the
// centre holds 15 * 512 inside the fade ring, falls off linearly across the
// ring of width b = min(fade width / 16 + 1, s) to the edge, and is 0 beyond
// distance s. Computed in exact integer arithmetic, so every machine builds
// the same masks.
#pragma once

#include <cstdint>

class CircleMaskCache {
 public:
  static constexpr int32_t kColumns = 128;
  static constexpr int32_t kMinSize = 2;
  static constexpr int32_t kMaxSize = 63;

  explicit CircleMaskCache(int32_t fadeWidth);
  // Frees every mask.
  ~CircleMaskCache();
  CircleMaskCache(const CircleMaskCache&) = delete;
  CircleMaskCache& operator=(const CircleMaskCache&) = delete;

  // The mask for a radius in map units: size s = radius / 16 + 2, kept
  // within kMinSize..kMaxSize. Null when the mask cannot be allocated.
  const int32_t* Get(int32_t radius);
  // Per row of the mask Get gives for a radius, the greatest distance of a
  // non-zero value from the centre column (-1: the row is all zero); null
  // when the mask cannot be allocated. Lets a painter pass over the zeros
  // round the circle without reading them.
  const int8_t* RowReach(int32_t radius);
  // The mask size Get uses for a radius.
  static int32_t SizeOf(int32_t radius);
  // radius / 16 + 1.
  static int32_t SlotOf(int32_t radius);

 private:
  int32_t* Build(int32_t size) const;
  static int8_t* BuildReach(const int32_t* mask, int32_t size);

  int32_t m_fadeWidth;
  int32_t* m_masks[kMaxSize + 3] = {};  // indexed by size
  int8_t* m_reach[kMaxSize + 3] = {};    // indexed by size
};
