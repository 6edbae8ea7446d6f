#include "foundation/circle_mask_cache.h"

#include <cstring>

#include "foundation/mem_allocator.h"

namespace {

// The value of a cell at squared distance dd from the centre of a mask of
// size s with a fade ring of width b (1 <= b <= s): 0 when d > s; 15 when
// d < s - b; otherwise trunc((s - d) * 15 / b), that is the largest k with
// 15 * d <= 15 * s - k * b, compared squared.
int32_t Falloff(int64_t dd, int32_t s, int32_t b) {
  if (dd > int64_t{s} * s) return 0;
  if (dd < int64_t{s - b} * (s - b)) return 15;
  int32_t k = 0;
  while (k < 15) {
    const int64_t limit = int64_t{15} * s - int64_t{k + 1} * b;
    if (limit < 0 || 225 * dd > limit * limit) break;
    ++k;
  }
  return k;
}

}  // namespace

CircleMaskCache::CircleMaskCache(int32_t fadeWidth) : m_fadeWidth(fadeWidth) {}

CircleMaskCache::~CircleMaskCache() {
  for (int32_t* mask : m_masks) CMemAllocator::Get()->Free(mask);
  for (int8_t* reach : m_reach) CMemAllocator::Get()->Free(reach);
}

int32_t CircleMaskCache::SlotOf(int32_t radius) { return radius / 16 + 1; }

int32_t CircleMaskCache::SizeOf(int32_t radius) {
  const int32_t s = radius / 16 + 2;
  return s < kMinSize ? kMinSize : s > kMaxSize ? kMaxSize : s;
}

const int32_t* CircleMaskCache::Get(int32_t radius) {
  const int32_t s = SizeOf(radius);
  if (!m_masks[s]) m_masks[s] = Build(s);
  return m_masks[s];
}

const int8_t* CircleMaskCache::RowReach(int32_t radius) {
  const int32_t s = SizeOf(radius);
  if (!m_reach[s] && Get(radius)) m_reach[s] = BuildReach(m_masks[s], s);
  return m_reach[s];
}

int8_t* CircleMaskCache::BuildReach(const int32_t* mask, int32_t s) {
  int8_t* reach = static_cast<int8_t*>(CMemAllocator::Get()->Alloc(static_cast<uint32_t>(2 * s + 1)));
  if (!reach) return nullptr;
  for (int32_t r = 0; r <= 2 * s; ++r) {
    int32_t far = -1;
    for (int32_t c = 0; c <= 2 * s; ++c) {
      const int32_t d = c < s ? s - c : c - s;
      if (mask[r * kColumns + c] != 0 && d > far) far = d;
    }
    reach[r] = static_cast<int8_t>(far);
  }
  return reach;
}

int32_t* CircleMaskCache::Build(int32_t s) const {
  const uint32_t cells = static_cast<uint32_t>((2 * s + 1) * kColumns);
  int32_t* mask = static_cast<int32_t*>(CMemAllocator::Get()->Alloc(cells * sizeof(int32_t)));
  if (!mask) return nullptr;
  std::memset(mask, 0, cells * sizeof(int32_t));
  int32_t b = m_fadeWidth / 16 + 1;
  if (b > s) b = s;
  if (b < 1) b = 1;  // a negative fade width would divide by zero
  for (int32_t i = 0; i <= s; ++i) {
    for (int32_t j = 0; j <= s; ++j) {
      const int32_t v = Falloff(int64_t{i} * i + int64_t{j} * j, s, b) * 512;
      mask[(s + i) * kColumns + s + j] = v;
      mask[(s + i) * kColumns + s - j] = v;
      mask[(s - i) * kColumns + s + j] = v;
      mask[(s - i) * kColumns + s - j] = v;
    }
  }
  return mask;
}
