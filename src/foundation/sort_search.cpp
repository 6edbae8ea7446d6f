// Sort, search and hash helpers.
//
// Design: everything works on raw element bytes through callbacks and swaps
// byte by byte, so one copy serves every element type. The quicksort keeps
// the pivot's index as it moves with the swaps, recurses into the smaller
// part and loops on the larger one, and hands parts of 7 or fewer elements to
// the stable bubble sort.
#include "foundation/sort_search.h"

#include "foundation/mem_allocator.h"

namespace {

// The offset is computed in 64 bits, since index times size can pass 32: element 70,000 of 65,536
// bytes starts at 4,587,520,000.
unsigned char* At(void* array, uint32_t elementSize, uint32_t index) {
  return static_cast<unsigned char*>(array) + uint64_t{index} * elementSize;
}

// The rolling step shared by the text and byte hashes.
uint32_t RotStep(uint32_t h, uint32_t k) { return h + ((h >> 1) | (h << 31)) + k; }

// 'A' (65) gives 130, while any character from 0x80 up is negative and gives the same key,
// 0xFFFFFFFF.
uint32_t RotKeyOfChar(int8_t c) { return c >= 0 ? uint32_t(c) * 2 : 0xFFFFFFFFu; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

constexpr uint32_t kBubbleLimit = 7;

}  // namespace

// For 10, 20, 30 and key 25, the middle 20 is below, so low becomes 2; then 30 is above, so high
// becomes 1 and the answer is 2. Among equal elements the first one probed wins, not the first in
// order: 5, 5, 5 answers 1.
uint32_t BinarySearch(const void* array, uint32_t elementSize, uint32_t count, const void* key,
                      CompareFn compare) {
  int64_t low = 0;
  // Signed 64-bit bounds let high reach -1, both for an empty array and for a key before the first
  // element.
  int64_t high = int64_t{count} - 1;
  const auto* base = static_cast<const unsigned char*>(array);
  while (low <= high) {
    const int64_t middle = (low + high) >> 1;
    const int16_t c = compare(key, base + uint64_t(middle) * elementSize);
    if (c < 0) {
      high = middle - 1;
    } else if (c == 0) {
      return uint32_t(middle);
    } else {
      low = middle + 1;
    }
  }
  return uint32_t(low);
}

// No array is touched here: the callback finds both the key and the element through context and
// user.
uint32_t BinarySearchIndexed(uint32_t count, void* context, IndexedCompareFn compare,
                             uintptr_t user) {
  int64_t low = 0;
  int64_t high = int64_t{count} - 1;
  while (low <= high) {
    const int64_t middle = (low + high) >> 1;
    const int16_t c = compare(uint32_t(middle), context, user);
    if (c < 0) {
      high = middle - 1;
    } else if (c == 0) {
      return uint32_t(middle);
    } else {
      low = middle + 1;
    }
  }
  return uint32_t(low);
}

void BubbleSort(void* array, uint32_t elementSize, uint32_t count, CompareFn compare) {
  // Each pass moves the largest remaining element to the end, so the next needs one pair fewer.
  // The test for 0 keeps count - 1 from wrapping.
  for (uint32_t pairs = count > 0 ? count - 1 : 0; pairs > 0; --pairs) {
    bool swapped = false;
    for (uint32_t i = 0; i < pairs; ++i) {
      unsigned char* left = At(array, elementSize, i);
      unsigned char* right = left + elementSize;
      // Swapping only on strictly greater keeps equal elements in their order, which makes the
      // sort stable.
      if (compare(left, right) > 0) {
        SwapBytes(left, right, elementSize);
        swapped = true;
      }
    }
    if (!swapped) return;
  }
}

namespace {

// Partitions around the middle element; answers the pivot's final index.
// Left of it nothing compares above the pivot, right of it nothing below.
uint32_t Partition(void* array, uint32_t elementSize, uint32_t count, CompareFn compare) {
  // Needs at least one element, or count - 1 wraps; QuickSort calls it with 8 or more.
  uint32_t pivot = count / 2;
  uint32_t left = 0;
  uint32_t right = count - 1;
  for (;;) {
    // The cursors never pass the pivot, so they meet exactly on it.
    while (left != pivot &&
           compare(At(array, elementSize, left), At(array, elementSize, pivot)) <= 0) {
      ++left;
    }
    while (right != pivot &&
           compare(At(array, elementSize, pivot), At(array, elementSize, right)) <= 0) {
      --right;
    }
    if (left >= right) return pivot;
    // The swap below may move the pivot itself, so its index follows. In 3, 1, 2 the pivot 1 sits
    // at index 1; swapping it with 3 puts it at 0, where both cursors then meet.
    if (left == pivot) {
      pivot = right;
    } else if (right == pivot) {
      pivot = left;
    }
    SwapBytes(At(array, elementSize, left), At(array, elementSize, right), elementSize);
  }
}

}  // namespace

void QuickSort(void* array, uint32_t elementSize, uint32_t count, CompareFn compare) {
  while (count > kBubbleLimit) {
    const uint32_t pivot = Partition(array, elementSize, count, compare);
    const uint32_t before = pivot;
    const uint32_t after = count - pivot - 1;
    void* afterStart = At(array, elementSize, pivot + 1);
    // The smaller part holds at most half of the elements, so recursing only there bounds the
    // depth below 32 for any 32-bit count.
    if (before <= after) {
      QuickSort(array, elementSize, before, compare);
      array = afterStart;
      count = after;
    } else {
      QuickSort(afterStart, elementSize, after, compare);
      count = before;
    }
  }
  BubbleSort(array, elementSize, count, compare);
}

// The order of characters does not matter: "ab" and "ba" both sum to 195, bucket 95 of 100.
// Negative characters wrap the unsigned sum.
uint32_t HashSumMod(const char* text, uint32_t n) {
  if (n == 0) return 0;
  uint32_t sum = 0;
  for (; *text; ++text) sum += uint32_t(int32_t(int8_t(*text)));
  return sum % n;
}

uint32_t HashSumUpperMod(const char* text, uint32_t n) {
  if (n == 0) return 0;
  uint32_t sum = 0;
  for (; *text; ++text) sum += uint32_t(int32_t(int8_t(AsciiUpper(*text))));
  return sum % n;
}

// Here order counts: with 100 buckets "ab" reaches 487 and lands in 87, "ba" reaches 488 and lands
// in 88.
uint32_t HashRotMod(const char* text, uint32_t n) {
  if (n == 0) return 0;
  uint32_t h = 0;
  for (; *text; ++text) h = RotStep(h, RotKeyOfChar(int8_t(*text)));
  return h % n;
}

uint32_t HashRotBytesMod(const void* bytes, uint32_t length, uint32_t n) {
  if (n == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t h = 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t b = p[i];
    // Bytes from 0x80 up keep distinct keys (0x80 gives 257), unlike in the text hash, so the two
    // can differ on the same data.
    h = RotStep(h, b < 0x80 ? 2 * b : 2 * b + 1);
  }
  return h % n;
}

uint16_t HashName16(const char* text, uint16_t seed) {
  uint16_t h = seed;
  for (; *text; ++text) {
    const int8_t c = int8_t(*text);
    const uint16_t k = c >= 0 ? uint16_t(c * 2) : uint16_t{0xFFFF};
    const uint16_t rotated = uint16_t((h >> 1) | (h << 15));
    // The casts cut the int arithmetic back to 16 bits. Seed 1 and "A" give 1 + 32,768 + 130 =
    // 32,899.
    h = uint16_t(h + rotated + k);
  }
  return h;
}

int16_t CompareU32(const void* a, const void* b) {
  const uint32_t x = *static_cast<const uint32_t*>(a);
  const uint32_t y = *static_cast<const uint32_t*>(b);
  // Compared rather than subtracted, since a difference of two uint32_t can wrap or not fit the
  // int16_t result.
  return x < y ? -1 : (x > y ? 1 : 0);
}

void SwapBytes(void* a, void* b, uint32_t length) {
  auto* p = static_cast<unsigned char*>(a);
  auto* q = static_cast<unsigned char*>(b);
  for (uint32_t i = 0; i < length; ++i) {
    const unsigned char t = p[i];
    p[i] = q[i];
    q[i] = t;
  }
}

void* ReallocGranular(void* array, uint32_t oldCount, uint32_t newCount, uint32_t granule,
                      uint32_t elementSize) {
  if (granule == 0) granule = 1;
  if (oldCount != 0) {
    if (newCount == 0) {
      CMemAllocator::Get()->Free(array);
      return nullptr;
    }
    // Subtracting 1 puts a full granule with its own elements: with granule 8, counts 5 and 8 both
    // give 0 and keep the array, while 9 gives 1 and grows it to 16 elements.
    if ((oldCount - 1) / granule == (newCount - 1) / granule) return array;
  }
  if (newCount == 0) return nullptr;
  const uint64_t elements = uint64_t{(newCount - 1) / granule} * granule + granule;
  const uint64_t bytes = elements * elementSize;
  // Must come before the cast below, which would cut a larger size down to a block too small for
  // the elements.
  if (bytes > UINT32_MAX) return nullptr;
  return CMemAllocator::Get()->Realloc(array, uint32_t(bytes));
}
