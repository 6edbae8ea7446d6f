/*
 * Checks CHashTable against small stack records, so the expected results can be written as
 * addresses of array elements. Most tests go through Table, which hands the hash table a vector as
 * its user value. CollectTag appends the tag of an entry leaving through Delete or Clear to that
 * vector, so its contents show what was released and in which order. Keys are picked by their
 * remainder modulo the bucket count, which decides which entries share a chain.
 */
#include "foundation/hash_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "foundation/mem_allocator.h"

namespace {

struct Entry {
  Entry* link;
  uint32_t key;
  int tag;
};

constexpr uint32_t kLink = offsetof(Entry, link);
constexpr uint32_t kKey = offsetof(Entry, key);

// The plain remainder makes chains predictable: with 4 buckets, keys 1, 5 and 9 fall into bucket
// 1, key 2 into bucket 2 and key 7 into bucket 3.
uint32_t HashKey(const void* key, uint32_t n) { return *static_cast<const uint32_t*>(key) % n; }

int16_t CompareKey(const void* key, const void* entryKey) {
  uint32_t a = *static_cast<const uint32_t*>(key);
  uint32_t b = *static_cast<const uint32_t*>(entryKey);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Answers values whose low 16 bits are 0 for equal keys only.
int16_t CompareWide(const void* key, const void* entryKey) {
  // The order of unequal keys is dropped, since a lookup only needs to tell zero from nonzero.
  return CompareKey(key, entryKey) == 0 ? static_cast<int16_t>(0) : static_cast<int16_t>(-1);
}

// An out-of-range bucket index must not escape the array.
uint32_t HashWild(const void* key, uint32_t) { return *static_cast<const uint32_t*>(key) * 1000003u; }

// Serves both as release callback and as ForEach visitor, as the two share a signature. The user
// value must point at a vector of int.
void CollectTag(void* entry, void* user) {
  static_cast<std::vector<int>*>(user)->push_back(static_cast<Entry*>(entry)->tag);
}

struct Table {
  explicit Table(uint32_t buckets, HashReleaseFn release = CollectTag, HashKeyFn hash = HashKey)
      : t(buckets, hash, CompareKey, release, kLink, kKey) {
    // Must be set before any entry can be released, because CollectTag dereferences the user value
    // without a check.
    t.SetUser(&released);
  }
  // Declared before the table and so destroyed after it: the table's destructor still releases
  // entries into this vector.
  std::vector<int> released;
  CHashTable t;
};

TEST(HashTable, InsertFindRemoveDelete) {
  Table tab(4);
  // Keys 1, 5 and 9 share bucket 1. Head insertion leaves that chain as 9, 5, 1.
  Entry e[5] = {{nullptr, 1, 10}, {nullptr, 5, 50}, {nullptr, 9, 90}, {nullptr, 2, 20}, {nullptr, 7, 70}};
  for (Entry& x : e) ASSERT_EQ(tab.t.Insert(&x), nullptr);
  EXPECT_EQ(tab.t.Count(), 5u);
  uint32_t k = 5;
  void** link = nullptr;
  EXPECT_EQ(tab.t.Find(&k, &link), &e[1]);
  EXPECT_EQ(*link, &e[1]);
  // 13 % 4 is 1, so the search passes 9, 5 and 1 before it reaches the end of the chain.
  k = 13;  // absent: the link is the chain's terminating null
  EXPECT_EQ(tab.t.Find(&k, &link), nullptr);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(*link, nullptr);
  k = 9;
  EXPECT_EQ(tab.t.FindInBucket(&k, 1, nullptr), &e[2]);
  // Key 9 is in the table, but the given bucket is taken as it is, and bucket 2 holds only key 2.
  EXPECT_EQ(tab.t.FindInBucket(&k, 2, nullptr), nullptr);
  EXPECT_EQ(tab.t.FindInBucket(&k, 4, nullptr), nullptr);  // outside the array

  void* out = nullptr;
  k = 5;
  // Takes the middle entry of the chain 9, 5, 1. Its tag 50 must not show up in `released`, which
  // the check after the Delete confirms.
  EXPECT_EQ(tab.t.Remove(&k, &out), nullptr);
  EXPECT_EQ(out, &e[1]);
  EXPECT_EQ(tab.t.Find(&k, nullptr), nullptr);
  k = 1;
  EXPECT_EQ(tab.t.Delete(&k), nullptr);
  EXPECT_EQ(tab.released, std::vector<int>{10});
  k = 9;
  EXPECT_EQ(tab.t.Find(&k, nullptr), &e[2]);  // its chain neighbours are gone, it is not
  EXPECT_EQ(tab.t.Count(), 3u);

  // 42 % 4 is 2, so the key is compared with key 2 and rejected, rather than meeting an empty
  // bucket.
  k = 42;
  EXPECT_EQ(tab.t.Delete(&k), ERR_NOTFOUND);
  EXPECT_EQ(tab.t.Remove(&k, &out), ERR_NOTFOUND);
  EXPECT_EQ(tab.released, std::vector<int>{10});
  EXPECT_EQ(tab.t.Insert(nullptr), ERR_UNKNOWN);
  EXPECT_EQ(tab.t.Find(nullptr, nullptr), nullptr);
  EXPECT_EQ(tab.t.Remove(nullptr, &out), ERR_UNKNOWN);
}

TEST(HashTable, LaterEqualKeyHidesEarlierUntilDeleted) {
  Table tab(8);
  Entry first{nullptr, 3, 1}, second{nullptr, 3, 2};
  tab.t.Insert(&first);
  tab.t.Insert(&second);
  uint32_t k = 3;
  EXPECT_EQ(tab.t.Find(&k, nullptr), &second);
  EXPECT_EQ(tab.t.Delete(&k), nullptr);
  EXPECT_EQ(tab.t.Find(&k, nullptr), &first);
  // RemoveEntry takes exactly the given entry, not the first equal one.
  tab.t.Insert(&second);
  // The chain is second, first at this point, so a removal by key would take `second`.
  EXPECT_EQ(tab.t.RemoveEntry(&first), nullptr);
  EXPECT_EQ(tab.t.Find(&k, nullptr), &second);
  // `second` still has the same key, but the search goes by address and must not settle for it.
  EXPECT_EQ(tab.t.RemoveEntry(&first), ERR_NOTFOUND);
  EXPECT_EQ(tab.t.Count(), 1u);
}

TEST(HashTable, ClearWithAndWithoutReleaseCallback) {
  // With 4 buckets, keys 0 and 4 share bucket 0 and key 1 is alone in bucket 1.
  Entry e[3] = {{nullptr, 0, 1}, {nullptr, 1, 2}, {nullptr, 4, 3}};
  {
    // The inner scope ends this table before the same entries go into the next one. An entry has a
    // single link field, so it can be in only one of them at a time.
    Table tab(4, nullptr);
    for (Entry& x : e) tab.t.Insert(&x);
    tab.t.Clear();
    EXPECT_EQ(tab.t.Count(), 0u);
    uint32_t k = 1;
    EXPECT_EQ(tab.t.Find(&k, nullptr), nullptr);
    EXPECT_EQ(e[1].tag, 2);  // entries untouched
  }
  Table tab(4);
  for (Entry& x : e) tab.t.Insert(&x);
  std::vector<int> seen;
  tab.t.ForEach(CollectTag, &seen);
  EXPECT_EQ(seen, (std::vector<int>{3, 1, 2}));  // bucket 0 (newest first), then bucket 1
  tab.t.Clear();
  // Clear is expected to release in the order ForEach visits.
  EXPECT_EQ(tab.released, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(tab.t.Count(), 0u);
}

TEST(HashTable, DestructorReleasesEntries) {
  std::vector<int> released;
  Entry e{nullptr, 6, 60};
  {
    // Built without Table because the vector has to be read after the hash table is destroyed.
    CHashTable t(2, HashKey, CompareKey, CollectTag, kLink, kKey);
    t.SetUser(&released);
    t.Insert(&e);
  }
  EXPECT_EQ(released, std::vector<int>{60});
}

TEST(HashTable, WithoutBucketsEverythingFailsCleanly) {
  Entry e{nullptr, 1, 1};
  uint32_t k = 1;
  void* out = nullptr;
  Table zero(0);
  EXPECT_FALSE(zero.t.HasBuckets());
  EXPECT_EQ(zero.t.Insert(&e), ERR_UNKNOWN);
  EXPECT_EQ(zero.t.Find(&k, nullptr), nullptr);
  EXPECT_EQ(zero.t.Remove(&k, &out), ERR_UNKNOWN);
  EXPECT_EQ(zero.t.Delete(&k), ERR_UNKNOWN);
  zero.t.Clear();
  // The failure setting surrounds only the construction of `failed`, whose bucket array is the
  // allocation meant to fail.
  CMemAllocator::FailAllocation(1);
  Table failed(16);
  CMemAllocator::FailAllocation(0);
  EXPECT_FALSE(failed.t.HasBuckets());
  EXPECT_EQ(failed.t.Insert(&e), ERR_UNKNOWN);
}

TEST(HashTable, CallbackResultsAreContained) {
  // Only the low 16 bits of a comparison count, and a hash beyond the bucket
  // count is reduced into the array.
  CHashTable t(7, HashWild, CompareWide, nullptr, kLink, kKey);
  // HashWild turns key 100 into 100000300, far beyond the 7 buckets, so Insert and Find must
  // reduce it in the same way.
  Entry e[3] = {{nullptr, 100, 1}, {nullptr, 200, 2}, {nullptr, 300, 3}};
  for (Entry& x : e) t.Insert(&x);
  for (Entry& x : e) EXPECT_EQ(t.Find(&x.key, nullptr), &x);
}

TEST(HashTable, StatisticsCountLookupsAndProbes) {
  Table tab(1);
  Entry a{nullptr, 1, 1}, b{nullptr, 2, 2};
  tab.t.Insert(&a);
  tab.t.Insert(&b);  // chain: b, a
  uint32_t k = 1;
  tab.t.Find(&k, nullptr);  // compares b, a, then one more probe
  // The two inserts count as lookups but add no probes: 2 + 1 lookups, and 2 comparisons + 1
  // probes.
  EXPECT_EQ(tab.t.Lookups(), 3u);
  EXPECT_EQ(tab.t.Probes(), 3u);
}

TEST(HashTable, RelocateFollowsMovedEntries) {
  Table tab(2, nullptr);
  // Keys 0 and 2 share bucket 0, so a link stored inside an entry has to be moved as well as the
  // bucket heads.
  Entry e[3] = {{nullptr, 0, 1}, {nullptr, 2, 2}, {nullptr, 1, 3}};
  for (Entry& x : e) tab.t.Insert(&x);
  Entry moved[3];
  // The copies still carry links into `e` until Relocate shifts them.
  for (int i = 0; i < 3; ++i) moved[i] = e[i];
  tab.t.Relocate(reinterpret_cast<intptr_t>(moved) - reinterpret_cast<intptr_t>(e));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tab.t.Find(&moved[i].key, nullptr), &moved[i]);
}

}  // namespace
