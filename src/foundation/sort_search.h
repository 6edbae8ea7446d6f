// Sort, search and hash helpers over raw arrays of fixed-size elements.
// They hold no state and allocate nothing, except `ReallocGranular`, which
// uses `CMemAllocator` (mem_allocator.h).
//
// Comparison callbacks answer -1 when a comes first, 0 when equal, 1 when a
// comes after (any negative/positive value is read the same way).
#pragma once

#include <cstdint>

typedef int16_t (*CompareFn)(const void* a, const void* b);
// Compares the sought key with element `index`.
typedef int16_t (*IndexedCompareFn)(uint32_t index, void* context, uintptr_t user);

// Searches an array sorted by `compare`, which receives (key, element).
// Answers the index of an equal element, or else the index at which the key
// would be inserted (0 to count): the first element that is above the key.
uint32_t BinarySearch(const void* array, uint32_t elementSize, uint32_t count, const void* key,
                      CompareFn compare);
// The same search; `compare` (index, context, user) compares the key with
// element `index`.
uint32_t BinarySearchIndexed(uint32_t count, void* context, IndexedCompareFn compare,
                             uintptr_t user);

// Sorts in place, stable.
void BubbleSort(void* array, uint32_t elementSize, uint32_t count, CompareFn compare);
// Sorts in place, not stable; recursion depth stays logarithmic.
void QuickSort(void* array, uint32_t elementSize, uint32_t count, CompareFn compare);

// Bucket hashes of zero-terminated texts; n is the bucket count (n = 0 gives
// 0). Texts are read as signed 8-bit characters.
uint32_t HashSumMod(const char* text, uint32_t n);       // sum of characters
uint32_t HashSumUpperMod(const char* text, uint32_t n);  // same, ASCII upper case
uint32_t HashRotMod(const char* text, uint32_t n);       // rolling hash
// Rolling hash over `length` unsigned bytes.
uint32_t HashRotBytesMod(const void* bytes, uint32_t length, uint32_t n);
// 16-bit rolling hash of a text started from `seed`.
uint16_t HashName16(const char* text, uint16_t seed);

// Compares two uint32_t given by address: -1, 0 or 1.
int16_t CompareU32(const void* a, const void* b);
// Exchanges two non-overlapping byte ranges of `length` bytes.
void SwapBytes(void* a, void* b, uint32_t length);

// Resizes an array kept in whole granules of `granule` elements (with
// `CMemAllocator`). Answers the array's address: unchanged when both counts
// lie in the same granule, null after freeing it (new count 0) or when both
// counts are 0. On failure (no memory, size beyond 32 bits) answers null and
// leaves the old array as it was; the caller still owns it. A granule of 0
// counts as 1.
void* ReallocGranular(void* array, uint32_t oldCount, uint32_t newCount, uint32_t granule,
                      uint32_t elementSize);
