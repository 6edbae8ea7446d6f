#include "persist/pointer_index.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Random inserts and erases over a few hundred addresses (runs wrap around
// the array's end and erases shift entries back across it) checked against
// std::unordered_map after every operation.
TEST(PointerIndex, MatchesAMapOnRandomInsertsAndErases) {
  std::vector<uint64_t> objects(300);
  std::unordered_map<const void*, uint32_t> reference;
  PointerIndex index;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; ++step) {
    const void* key = &objects[rng() % objects.size()];
    const bool present = reference.count(key) != 0;
    if (!present && rng() % 3 != 0) {
      const uint32_t value = static_cast<uint32_t>(step);
      index.Insert(key, value);
      reference[key] = value;
    } else {
      ASSERT_EQ(index.Erase(key), present) << step;
      reference.erase(key);
    }
    ASSERT_EQ(index.Size(), reference.size()) << step;
    if (step % 97 == 0 || step > 19900) {
      for (const uint64_t& o : objects) {
        auto it = reference.find(&o);
        ASSERT_EQ(index.Find(&o), it == reference.end() ? PointerIndex::kNone : it->second) << step;
      }
    }
  }
}

TEST(PointerIndex, EmptyNullAndClearedTablesFindNothing) {
  PointerIndex index;
  uint64_t a = 0, b = 0;
  EXPECT_EQ(index.Find(&a), PointerIndex::kNone);
  EXPECT_EQ(index.Find(nullptr), PointerIndex::kNone);
  EXPECT_FALSE(index.Erase(&a));
  index.Insert(&a, 7);
  EXPECT_EQ(index.Find(&a), 7u);
  EXPECT_EQ(index.Find(&b), PointerIndex::kNone);
  EXPECT_FALSE(index.Erase(nullptr));
  index.Clear();
  EXPECT_EQ(index.Size(), 0u);
  EXPECT_EQ(index.Find(&a), PointerIndex::kNone);
  index.Insert(&b, 1);  // usable again after Clear
  EXPECT_EQ(index.Find(&b), 1u);
}

}  // namespace
