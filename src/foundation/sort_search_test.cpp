/*
 * Checks the searches, sorts, hashes and memory helpers against hand-computed values and against
 * standard library results. The sort tests store a sequence number beside each key, so that order,
 * stability and lost or doubled elements can be told apart. The callback for those packed elements
 * also counts its calls in a global, which a test must set to zero just before the sort it
 * measures. The reallocation tests use static allocator state, a block count and a failure
 * setting, so they compare with a starting value or put the setting back.
 */
#include "foundation/sort_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "foundation/mem_allocator.h"

namespace {

// Local generator so the inputs are the same on every machine.
struct SortSearchLcg {
  uint32_t state;
  // Unsigned arithmetic wraps modulo 2^32, which is well defined, so a given seed yields one fixed
  // sequence.
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
};

// Compares instead of subtracting: x - y could overflow 32 bits, and narrowing the difference to
// int16_t could change its sign.
int16_t CompareInt(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a);
  const int32_t y = *static_cast<const int32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// A 3-byte element (key, sequence number low, high) ordered by its key only,
// so equal keys stay distinguishable.
using Packed = std::array<uint8_t, 3>;

// The sequence number is split into bytes, so the element has no padding or alignment needs: 300
// is stored as 0x2C, 0x01, and SeqOf rebuilds 0x2C | 0x01 << 8 = 300.
Packed Pack(uint8_t key, uint16_t seq) { return {key, uint8_t(seq), uint8_t(seq >> 8)}; }
uint16_t SeqOf(const Packed& p) { return uint16_t(p[1] | p[2] << 8); }

// Counts the calls of CompareFirstByte across all tests; it is not reset automatically, so only a
// reading after an explicit reset means anything.
int g_compares = 0;
int16_t CompareFirstByte(const void* a, const void* b) {
  ++g_compares;
  const uint8_t x = *static_cast<const uint8_t*>(a);
  const uint8_t y = *static_cast<const uint8_t*>(b);
  // Any negative or positive value must be read as "before" or "after".
  return x < y ? -100 : (x > y ? 100 : 0);
}

// For a missing key the result is the index where it would be inserted: 5 falls between 3 and 7
// and gives 2, while 9 is above everything and gives the count, 3.
TEST(BinarySearch, ExactMatchesAndInsertionPoints) {
  const int32_t values[] = {1, 3, 7};
  struct Case {
    int32_t key;
    uint32_t index;
  } cases[] = {{5, 2}, {0, 0}, {9, 3}, {1, 0}, {3, 1}, {7, 2}, {2, 1}, {-5, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(BinarySearch(values, 4, 3, &c.key, CompareInt), c.index) << c.key;
  }
  // With a count of 0 there is no element to read, so a null array is acceptable and the insertion
  // point is 0.
  const int32_t key = 4;
  EXPECT_EQ(BinarySearch(nullptr, 4, 0, &key, CompareInt), 0u);
}

// The sweep covers keys below, between, on and above the elements. With duplicates any matching
// index is accepted, so key 3 may give 1, 2 or 3. A missing key has one right answer, that of
// lower_bound: 8 gives 5, and 16 gives 8, the size.
TEST(BinarySearch, MissingKeysLandOnTheFirstElementAbove) {
  const std::vector<int32_t> values = {1, 3, 3, 3, 7, 9, 9, 15};
  for (int32_t key = -1; key <= 17; ++key) {
    const uint32_t at = BinarySearch(values.data(), 4, uint32_t(values.size()), &key, CompareInt);
    if (std::binary_search(values.begin(), values.end(), key)) {
      // Must stop the test on failure, because the next line reads values[at].
      ASSERT_LT(at, values.size());
      EXPECT_EQ(values[at], key);
    } else {
      EXPECT_EQ(at, uint32_t(std::lower_bound(values.begin(), values.end(), key) - values.begin()))
          << key;
    }
  }
}

struct IndexedContext {
  const int32_t* values;
  int32_t key;
};

// The key is the left operand, so a negative result means that the key lies before the element at
// this index. The check on user shows that the search hands the caller's extra value through
// unchanged.
int16_t CompareKeyWithIndex(uint32_t index, void* context, uintptr_t user) {
  auto* c = static_cast<IndexedContext*>(context);
  EXPECT_EQ(user, 77u);
  return CompareInt(&c->key, &c->values[index]);
}

// Both forms must also agree on duplicates: for key 4 they have to choose the same one of indexes
// 1 and 2. Keys above 32 exercise the result 6, one past the last index.
TEST(BinarySearch, IndexedFormAgreesWithTheArrayForm) {
  const int32_t values[] = {2, 4, 4, 8, 16, 32};
  for (int32_t key = 0; key <= 40; ++key) {
    IndexedContext context{values, key};
    EXPECT_EQ(BinarySearchIndexed(6, &context, CompareKeyWithIndex, 77),
              BinarySearch(values, 4, 6, &key, CompareInt))
        << key;
  }
  IndexedContext empty{values, 3};
  EXPECT_EQ(BinarySearchIndexed(0, &empty, CompareKeyWithIndex, 77), 0u);
}

TEST(BubbleSort, IsStableAndStopsAfterACleanPass) {
  SortSearchLcg rng{42};
  std::vector<Packed> items;
  // Sixty elements share at most five keys, so equal keys are certain to occur and the stability
  // check below has something to compare.
  for (uint16_t i = 0; i < 60; ++i) items.push_back(Pack(uint8_t(rng.Next() % 5), i));
  BubbleSort(items.data(), 3, uint32_t(items.size()), CompareFirstByte);
  for (size_t i = 1; i < items.size(); ++i) {
    ASSERT_LE(items[i - 1][0], items[i][0]);
    // Sequence numbers were given out in input order, so they must still rise within a run of
    // equal keys. Checking neighbours is enough, since both orders are transitive.
    if (items[i - 1][0] == items[i][0]) {
      EXPECT_LT(SeqOf(items[i - 1]), SeqOf(items[i]));
    }
  }
  // The sort above used the same counter, so it is cleared here. One pass over 60 elements
  // compares 59 neighbouring pairs.
  g_compares = 0;
  BubbleSort(items.data(), 3, uint32_t(items.size()), CompareFirstByte);
  EXPECT_EQ(g_compares, 59);  // already sorted: one pass
  g_compares = 0;
  BubbleSort(nullptr, 3, 0, CompareFirstByte);
  BubbleSort(items.data(), 3, 1, CompareFirstByte);
  EXPECT_EQ(g_compares, 0);
}

// All keys are equal, so the order of the keys proves nothing here. The sequence numbers carry the
// check: once sorted they must be exactly 0 to count - 1, which a lost or doubled element would
// break.
TEST(QuickSort, EqualElementsTerminateAndKeepTheirValues) {
  for (uint32_t count : {8u, 9u, 64u, 1000u}) {
    std::vector<Packed> items;
    for (uint16_t i = 0; i < count; ++i) items.push_back(Pack(7, i));
    QuickSort(items.data(), 3, count, CompareFirstByte);
    std::vector<uint16_t> seqs;
    for (const Packed& p : items) {
      EXPECT_EQ(p[0], 7);
      seqs.push_back(SeqOf(p));
    }
    std::sort(seqs.begin(), seqs.end());
    for (uint16_t i = 0; i < count; ++i) ASSERT_EQ(seqs[i], i);  // a permutation
  }
}

// The values span the whole unsigned 32-bit range, so many have the top bit set and a signed
// comparison would order them differently from std::sort.
TEST(QuickSort, SortsRandomValuesAscending) {
  SortSearchLcg rng{12345};
  std::vector<uint32_t> values(100);
  for (uint32_t& v : values) v = rng.Next();
  std::vector<uint32_t> expected = values;
  std::sort(expected.begin(), expected.end());
  QuickSort(values.data(), 4, 100, CompareU32);
  EXPECT_EQ(values, expected);
}

// Runs every count from 0 to 70 with four arrangements of keys. The byte keys do not wrap in the
// sorted and reversed shapes, because no value exceeds 70.
TEST(QuickSort, AgreesWithAReferenceOnManyShapes) {
  SortSearchLcg rng{7};
  for (uint32_t count = 0; count <= 70; ++count) {
    for (int shape = 0; shape < 4; ++shape) {
      std::vector<Packed> items;
      for (uint16_t i = 0; i < count; ++i) {
        const uint8_t key = shape == 0   ? uint8_t(rng.Next() % 4)          // many duplicates
                            : shape == 1 ? uint8_t(i)                        // sorted
                            : shape == 2 ? uint8_t(count - i)                // reversed
                                         : uint8_t(rng.Next());              // random
        items.push_back(Pack(key, i));
      }
      std::vector<Packed> expected = items;
      std::stable_sort(expected.begin(), expected.end(),
                       [](const Packed& a, const Packed& b) { return a[0] < b[0]; });
      QuickSort(items.data(), 3, count, CompareFirstByte);
      // Only the keys are compared, since a quicksort need not keep equal elements in input order.
      for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(items[i][0], expected[i][0]) << count;
      // Sorting both arrays by all three bytes removes the freedom among equal keys, so equality
      // now means that the same elements are present.
      std::sort(items.begin(), items.end());
      std::sort(expected.begin(), expected.end());
      ASSERT_EQ(items, expected) << "not a permutation, count " << count;
    }
  }
}

// Ordered input is the classic bad case for a quicksort that picks its pivot at an end, with
// quadratic time and recursion as deep as the array. The reversed array holds 20000 down to 1,
// hence the smallest value 1 at the front.
TEST(QuickSort, LargeSortedAndReversedInputs) {
  std::vector<int32_t> up(20000), down(20000);
  for (int32_t i = 0; i < 20000; ++i) {
    up[i] = i;
    down[i] = 20000 - i;
  }
  QuickSort(up.data(), 4, 20000, CompareInt);
  QuickSort(down.data(), 4, 20000, CompareInt);
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
  EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
  EXPECT_EQ(down.front(), 1);
}

// The expected values follow h + (h rotated right by one bit) + 2 * character, taken modulo n at
// the end. For "abc" h runs 194, 487, 2147484576: rotating 487 moves its low bit to bit 31, giving
// 2147483891. The modulus UINT32_MAX leaves that sum visible, and 1000 reduces it to 576.
TEST(Hashes, RollingHashOfTexts) {
  struct Case {
    const char* text;
    uint32_t n;
    uint32_t expected;
  } cases[] = {
      {"", 1000, 0},
      {"A", 1000, 130},                   // 2 * 'A'
      {"AB", 1000, 327},                  // 130 + 65 + 132
      {"abc", UINT32_MAX, 2147484576u},   // 487 + ror(487) + 198
      {"abc", 1000, 576},
      {"\x80", 0x80000000u, 0x7FFFFFFFu},  // a negative character adds 0xFFFFFFFF
      {"\x80", 1000, 295},
      {"abc", 0, 0},                      // no buckets
  };
  for (const Case& c : cases) EXPECT_EQ(HashRotMod(c.text, c.n), c.expected) << c.text;
}

// Same recurrence as for texts, but with an explicit length and unsigned bytes, so 0xFF adds 2 *
// 255 + 1 = 511. A length of 0 gives 0, as does a bucket count of 0.
TEST(Hashes, RollingHashOfBytes) {
  const uint8_t a[] = {0x41};
  const uint8_t high[] = {0x80};
  const uint8_t pair[] = {0x41, 0xFF};
  EXPECT_EQ(HashRotBytesMod(a, 0, 1000), 0u);
  EXPECT_EQ(HashRotBytesMod(a, 1, 1000), 130u);
  EXPECT_EQ(HashRotBytesMod(high, 1, 1000), 257u);  // 2b + 1 from 0x80 on
  EXPECT_EQ(HashRotBytesMod(pair, 2, 1000), 706u);  // 130 + 65 + 511
  EXPECT_EQ(HashRotBytesMod(pair, 2, 0), 0u);
}

// Characters are added as signed values in 32-bit wrapping arithmetic. The upper-case form folds
// ASCII letters first, so "abc" and "AbC" both sum to 65 + 66 + 67 = 198.
TEST(Hashes, CharacterSums) {
  EXPECT_EQ(HashSumMod("abc", 100), 94u);   // 294
  EXPECT_EQ(HashSumMod("a\x80", 1000), 265u);  // 97 - 128 = 0xFFFFFFE1 before the modulo
  EXPECT_EQ(HashSumMod("", 7), 0u);
  EXPECT_EQ(HashSumMod("abc", 0), 0u);
  EXPECT_EQ(HashSumUpperMod("abc", 1000), 198u);
  EXPECT_EQ(HashSumUpperMod("AbC", 1000), 198u);
  EXPECT_EQ(HashSumUpperMod("a\xE9", 1000), 42u);  // 65 - 23: non-ASCII unchanged
}

// The second argument is the starting value, and the arithmetic is 16 bits wide: from 1, the
// rotation carries the low bit to 0x8000. For two 0xFF characters, 3 * 65535 = 196605 leaves 65533
// modulo 65536.
TEST(Hashes, Name16) {
  EXPECT_EQ(HashName16("", 1234), 1234u);
  EXPECT_EQ(HashName16("A", 0), 130u);
  EXPECT_EQ(HashName16("A", 1), 32899u);   // 1 + 0x8000 + 130
  EXPECT_EQ(HashName16("ab", 0), 487u);
  EXPECT_EQ(HashName16("\xFF", 0), 65535u);
  EXPECT_EQ(HashName16("\xFF\xFF", 0), 65533u);  // 3 * 0xFFFF in 16 bits
}

// The pair 0 and 0xFFFFFFFF tells the orders apart: read as signed, the second would be -1 and
// sort first, and the wrapped difference 0 - 0xFFFFFFFF is 1.
TEST(Helpers, CompareU32IsUnsigned) {
  const uint32_t v[] = {1, 2, 5, 0, 0xFFFFFFFFu};
  EXPECT_EQ(CompareU32(&v[0], &v[1]), -1);
  EXPECT_EQ(CompareU32(&v[1], &v[0]), 1);
  EXPECT_EQ(CompareU32(&v[2], &v[2]), 0);
  EXPECT_EQ(CompareU32(&v[3], &v[4]), -1);
}

TEST(Helpers, SwapBytesExchangesRanges) {
  char a[] = "hello";
  char b[] = "world";
  SwapBytes(a, b, 3);
  EXPECT_STREQ(a, "worlo");
  EXPECT_STREQ(b, "helld");
  SwapBytes(a, b, 0);
  EXPECT_STREQ(a, "worlo");
}

// Arguments are the block, old count, new count, granule and element size. Counts round up to
// whole granules: 10 elements become 16, or 64 bytes, and 17 become 32, or 128 bytes. A new count
// within the same granule returns the same pointer.
TEST(ReallocGranular, GrowsAndShrinksInWholeGranules) {
  CMemAllocator* heap = CMemAllocator::Get();
  const uint64_t before = CMemAllocator::BlocksInUse();
  EXPECT_EQ(ReallocGranular(nullptr, 0, 0, 16, 4), nullptr);
  void* p = ReallocGranular(nullptr, 0, 10, 16, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(heap->Size(p), 64u);
  EXPECT_EQ(ReallocGranular(p, 10, 15, 16, 4), p);
  EXPECT_EQ(ReallocGranular(p, 10, 16, 16, 4), p);
  std::memset(p, 0x33, 64);
  void* q = ReallocGranular(p, 16, 17, 16, 4);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(heap->Size(q), 128u);  // 32 elements
  // Byte 63 is the last of the old 64-byte block, so finding the pattern there shows that the
  // contents were carried over to its end.
  EXPECT_EQ(static_cast<uint8_t*>(q)[63], 0x33);
  q = ReallocGranular(q, 17, 3, 16, 4);
  EXPECT_EQ(heap->Size(q), 64u);
  q = ReallocGranular(q, 3, 1, 0, 4);  // granule 0 counts as 1
  EXPECT_EQ(heap->Size(q), 4u);
  // A new count of 0 releases the block and returns null; the block count on the next line
  // confirms that nothing is left allocated.
  EXPECT_EQ(ReallocGranular(q, 5, 0, 16, 4), nullptr);
  EXPECT_EQ(CMemAllocator::BlocksInUse(), before);
}

// Growing from 16 to 17 elements crosses a granule, so it needs a larger block and meets the
// forced failure. The caller still owns the old block after a null result and must not drop its
// pointer.
TEST(ReallocGranular, FailureLeavesTheOldArray) {
  CMemAllocator* heap = CMemAllocator::Get();
  void* p = ReallocGranular(nullptr, 0, 16, 16, 4);
  std::memset(p, 0x44, 64);
  CMemAllocator::FailAllocation(1);
  EXPECT_EQ(ReallocGranular(p, 16, 17, 16, 4), nullptr);
  CMemAllocator::FailAllocation(0);
  // Size beyond 32 bits: refused rather than wrapped.
  EXPECT_EQ(ReallocGranular(p, 16, 0x10000000u, 16, 64), nullptr);
  // The refused size was 0x10000000 * 64 = 2^34 bytes, whose low 32 bits are all zero. After both
  // refusals the old block keeps its size and its last byte.
  EXPECT_EQ(heap->Size(p), 64u);
  EXPECT_EQ(static_cast<uint8_t*>(p)[63], 0x44);
  EXPECT_EQ(ReallocGranular(p, 16, 0, 16, 4), nullptr);
}

}  // namespace
