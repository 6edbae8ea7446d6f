/*
 * Checks the z-bin table reader and the draw lists that CZNDrawItem keeps per bin. Small XML files
 * go through LoadZBinTable, while the list tests build a ZBinSet from a literal table, insert the
 * items of dummy visibles by depth and read the linked order back. A sorted bin orders by key,
 * then y, then descending x; an unsorted one by link order alone. Each ZBinSet is declared before
 * its visibles, so it outlives the items linked into it.
 */
#include "game/view/draw_item.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/view/view.h"
#include "game/view/view_test_support.h"
#include "game/view/visible.h"

namespace {

class TestVisible : public CZNVisible {
 public:
  TestVisible(int32_t x, int32_t y, const char* name) : name(name) { SetPosition(x, y); }
  void Draw(CDC*, CZNDrawItem*) override {}
  CZNDrawItem item;
  const char* name;
};

// Walks the list both ways and compares the two results, so a link repaired on one side only is
// caught. The casts need every visible in the bin to be a TestVisible.
std::vector<std::string> Order(const ZBinHead* head) {
  std::vector<std::string> out;
  for (CZNDrawItem* it = head->first; it; it = it->next)
    out.push_back(static_cast<TestVisible*>(it->visible)->name);
  // The backward links must agree.
  std::vector<std::string> back;
  for (CZNDrawItem* it = head->last; it; it = it->previous)
    back.insert(back.begin(), static_cast<TestVisible*>(it->visible)->name);
  EXPECT_EQ(out, back);
  return out;
}

ZBinTable Table(std::vector<int32_t> starts, std::vector<int32_t> sorts) {
  ZBinTable t;
  t.startDepths = std::move(starts);
  t.sortFlags = std::move(sorts);
  return t;
}

using ZBinFile = ViewFolderTest;

TEST_F(ZBinFile, ReadsRowsInStartOrderWithLaterEqualRowsFirst) {
  // The rows lacking startz or sort, and those with -1 for either, are left out, though -20 is a
  // valid start. Element and attribute names match in any case, and sort 5 reads back as 1.
  m_dir.Write("zb.xml",
              "<zbins><ZBin startz=\"1000\" sort=\"0\"/><zbin startz=\"0\" sort=\"5\"/>"
              "<zbin startz=\"1000\" sort=\"1\"/><zbin startz=\"50\"/><zbin sort=\"1\"/>"
              "<zbin startz=\"-1\" sort=\"1\"/><zbin startz=\"7\" sort=\"-1\"/>"
              "<zbin STARTZ=\"-20\" SORT=\"0\"/></zbins>");
  ZBinTable t;
  EXPECT_EQ(LoadZBinTable("zb.xml", &t), nullptr);
  EXPECT_EQ(t.startDepths, (std::vector<int32_t>{-20, 0, 1000, 1000}));
  // The second 1000 row (sorted) was read later and stands first.
  EXPECT_EQ(t.sortFlags, (std::vector<int32_t>{0, 1, 1, 0}));
}

TEST_F(ZBinFile, MissingOrBrokenFileGivesOneSortedBinAtZero) {
  ZBinTable t;
  EXPECT_NE(LoadZBinTable("none.xml", &t), nullptr);
  EXPECT_EQ(t.startDepths, std::vector<int32_t>{0});
  EXPECT_EQ(t.sortFlags, std::vector<int32_t>{1});
  // A whole row stands before the broken element, so the result must be the default bin and not
  // the rows read so far.
  m_dir.Write("bad.xml", "<zbins><zbin startz=\"100\" sort=\"0\"/><zbin");
  EXPECT_NE(LoadZBinTable("bad.xml", &t), nullptr);
  EXPECT_EQ(t.startDepths, std::vector<int32_t>{0});
  EXPECT_EQ(t.sortFlags, std::vector<int32_t>{1});
}

TEST_F(ZBinFile, BundledTableHoldsTheFixedDepths) {
  std::ifstream in(DM_GAMEDATA "/folder/data/zbins.xml", std::ios::binary);
  m_dir.Write("data/zbins.xml", std::string(std::istreambuf_iterator<char>(in), {}));
  ZBinTable t;
  ASSERT_EQ(LoadZBinTable("data/zbins.xml", &t), nullptr);
  EXPECT_EQ(t.startDepths, (std::vector<int32_t>{0, 1000, 1070, 1600, 5000, 10000, 100000}));
  EXPECT_EQ(t.sortFlags, (std::vector<int32_t>{1, 1, 0, 0, 0, 0, 0}));
}

TEST(DrawItem, DepthsGoToTheirBinsWithTheirKeys) {
  ZBinSet bins;
  bins.CopyFrom(Table({0, 1000}, {1, 0}));
  // A start depth belongs to its own bin: 999 stays in bin 0 and 1000 opens bin 1. The sorted bin
  // keeps the depth as key, the unsorted one negates it; -5 lies below the first start and still
  // lands in bin 0.
  struct Case {
    int32_t depth, bin, key;
  } cases[] = {{999, 0, 999}, {1000, 1, -1000}, {0, 0, 0}, {-5, 0, -5}, {5000, 1, -5000}};
  for (const Case& c : cases) {
    TestVisible v(0, 0, "v");
    v.item.Insert(&bins, &v, c.depth, 0);
    EXPECT_EQ(v.item.bin, bins.heads[c.bin]) << c.depth;
    EXPECT_EQ(v.item.key, c.key) << c.depth;
  }
  // Each v went out of scope at the end of its round, so empty lists show that a destroyed item
  // unlinks itself.
  EXPECT_EQ(bins.heads[0]->first, nullptr);
  EXPECT_EQ(bins.heads[1]->last, nullptr);
}

TEST(DrawItem, SortedBinOrdersByKeyThenYThenDescendingX) {
  ZBinSet bins;
  bins.CopyFrom(Table({0, 1000}, {1, 0}));
  TestVisible a(1, 5, "y5x1"), b(9, 5, "y5x9"), c(0, 3, "y3x0"), d(50, 0, "key20");
  a.item.Insert(&bins, &a, 10, 0);
  d.item.Insert(&bins, &d, 20, 0);
  b.item.Insert(&bins, &b, 10, 0);
  c.item.Insert(&bins, &c, 10, 0);
  EXPECT_EQ(Order(bins.heads[0]), (std::vector<std::string>{"y3x0", "y5x9", "y5x1", "key20"}));
  // Moving an item down the screen re-sorts it past its neighbours.
  c.item.y = 6;
  // x and y are the item's own sort values; changing them moves nothing until Resort runs.
  c.item.Resort();
  EXPECT_EQ(Order(bins.heads[0]), (std::vector<std::string>{"y5x9", "y5x1", "y3x0", "key20"}));
  c.item.y = -1;
  c.item.Resort();
  EXPECT_EQ(Order(bins.heads[0]), (std::vector<std::string>{"y3x0", "y5x9", "y5x1", "key20"}));
  // An item equal to its neighbour keeps its place.
  b.item.x = 1;
  b.item.Resort();
  EXPECT_EQ(Order(bins.heads[0]), (std::vector<std::string>{"y3x0", "y5x9", "y5x1", "key20"}));
}

TEST(DrawItem, UnsortedBinDrawsTheLastLinkedFirstAndNeverResorts) {
  ZBinSet bins;
  bins.CopyFrom(Table({0, 1000}, {1, 0}));
  TestVisible a(0, 0, "A"), b(0, 0, "B"), c(0, 0, "C"), n(9, 9, "neg");
  a.item.Insert(&bins, &a, 1500, 0);
  b.item.Insert(&bins, &b, 1200, 0);
  c.item.Insert(&bins, &c, 1700, 0);
  // The keys are -1500, -1200 and -1700, so sorting would give C, A, B; linking each at the front
  // gives C, B, A.
  EXPECT_EQ(Order(bins.heads[1]), (std::vector<std::string>{"C", "B", "A"}));
  a.item.y = -100;
  a.item.Resort();
  EXPECT_EQ(Order(bins.heads[1]), (std::vector<std::string>{"C", "B", "A"}));
  // A negative depth in a sorted bin is linked at the front and stays there.
  TestVisible p(0, 0, "pos");
  p.item.Insert(&bins, &p, 3, 0);
  n.item.Insert(&bins, &n, -5, 0);
  EXPECT_EQ(Order(bins.heads[0]), (std::vector<std::string>{"neg", "pos"}));
  b.item.Unlink();
  EXPECT_EQ(Order(bins.heads[1]), (std::vector<std::string>{"C", "A"}));
}

TEST(DrawItem, RandomMovesKeepTheSortedOrder) {
  ZBinSet bins;
  bins.CopyFrom(Table({0}, {1}));
  std::vector<std::unique_ptr<TestVisible>> items;
  uint32_t seed = 7;
  auto next = [&seed](uint32_t mod) {
    seed = seed * 1103515245u + 12345u;
    // The high half is used because the low bits of such a generator repeat in short cycles.
    return static_cast<int32_t>((seed >> 16) % mod);
  };
  for (int i = 0; i < 60; ++i) {
    items.push_back(std::make_unique<TestVisible>(next(20), next(20), "v"));
    items.back()->item.Insert(&bins, items.back().get(), next(5), 0);
  }
  for (int round = 0; round < 500; ++round) {
    // Only one item changes per round, so the rest of the list is already in order when Resort
    // runs.
    CZNDrawItem& it = items[next(60)]->item;
    it.x = next(20);
    it.y = next(20);
    it.Resort();
    int count = 0;
    for (CZNDrawItem* p = bins.heads[0]->first; p && p->next; p = p->next, ++count) {
      const CZNDrawItem* q = p->next;
      const bool ordered = p->key < q->key || (p->key == q->key && p->y < q->y) ||
                           (p->key == q->key && p->y == q->y && p->x >= q->x);
      ASSERT_TRUE(ordered) << round;
    }
    // Sixty items have 59 links; a smaller count means that an item was lost.
    ASSERT_EQ(count, 59);
  }
}

}  // namespace
