// Formation shapes: rings of the central block, rows of the front line,
// wings, the distribution by weights, the radius, and the jitter drawn from
// the synchronised generator. Hero radius 20, unit size 12, no spacing:
// every block steps by 24.
#include "game/movement/formation_shape.h"

#include <gtest/gtest.h>

#include "game/movement/formation_place.h"
#include "game/movement/formation_test_support.h"

namespace {

using formation_test::FormTest;
using ShapeTest = FormTest;

TEST_F(ShapeTest, BlocksStandWhereTheClassPutsThem) {
  struct Case {
    const char* formClass;
    int32_t members;
    std::vector<TPoint> origins;  // in lock-list order
    int32_t radius;
  } cases[] = {
      {"Column", 1, {{0, -44}}, 44},
      {"Column",
       8,
       {{0, 44}, {-44, 0}, {44, 0}, {0, -44}, {-44, 44}, {44, 44}, {-44, -44}, {44, -44}},
       62},
      {"Column",
       9,
       {{0, 44}, {-44, 0}, {44, 0}, {0, -44}, {-44, 44}, {44, 44}, {-44, -44}, {44, -44}, {0, -68}},
       68},
      // Width 3, Height 1, seven units: a 4 x 2 grid, the front row of four
      // without a centre unit, the back row with one.
      {"Front", 7, {{-12, -68}, {12, -68}, {-36, -68}, {36, -68}, {0, -44}, {-36, -44}, {36, -44}}, 76},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.formClass) + " " + std::to_string(c.members));
    CZNFormObj* f = Formed(c.formClass, c.members);
    EXPECT_EQ(Origins(f), c.origins);
    EXPECT_EQ(f->radius, c.radius);
    EXPECT_EQ(f->GetRadius(), c.radius);
    EXPECT_EQ(f->unitsAlive, c.members);
    EXPECT_EQ(f->unitsDied, 0);
    EXPECT_EQ(f->rebuildFlag, 0);
    EXPECT_EQ(f->reassignFlag, 1);
    EXPECT_TRUE(f->pending.empty());
    // Every member holds exactly one lock of this formation.
    for (const TZNFormLock* l : f->locks) {
      ASSERT_NE(l->unit, nullptr);
      EXPECT_EQ(l->unit->formLock, l);
      EXPECT_EQ(l->formation, f);
    }
  }
}

TEST_F(ShapeTest, NineCentralUnitsHandTheFirstRingsExtentToTheFrontLine) {
  std::vector<TZNFormLock> locks(9);
  std::vector<TZNFormLock*> block;
  for (TZNFormLock& l : locks) block.push_back(&l);
  TZNShapeCursor cur;
  const TPoint e = PlaceCentralBlock(block, 24, false, 20, &cur);
  EXPECT_EQ(e, (TPoint{44, 68}));
  EXPECT_EQ(cur.maxSq, 68 * 68);
  // Two lone units: beside the hero with a front line, else ahead and behind.
  block.resize(2);
  EXPECT_EQ(PlaceCentralBlock(block, 24, true, 20, &cur), (TPoint{44, 20}));
  EXPECT_EQ(locks[0].orig, (TPoint{-44, 0}));
  EXPECT_EQ(PlaceCentralBlock(block, 24, false, 20, &cur), (TPoint{20, 44}));
  EXPECT_EQ(locks[1].orig, (TPoint{0, 44}));
}

TEST_F(ShapeTest, WingsGrowAsNearSquares) {
  struct Case {
    int32_t n;
    std::vector<int32_t> rowSizes;
  } cases[] = {{1, {1}}, {4, {2, 2}}, {5, {2, 2, 1}}, {7, {3, 3, 1}}, {10, {3, 3, 3, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<TZNFormLock> locks(size_t(c.n));
    std::vector<TZNFormLock*> block;
    for (TZNFormLock& l : locks) block.push_back(&l);
    TZNShapeCursor cur;
    PlaceWing(block, 24, -44, 68, true, 5, 10, &cur);
    // Rows step back from y = -(68 + 10); each row fills outwards from
    // x = -44 - 5.
    std::vector<int32_t> rows;
    int32_t y = INT32_MIN;
    for (const TZNFormLock& l : locks) {
      if (l.orig.y != y) {
        EXPECT_EQ(l.orig.x, -49 - 24) << "a row starts one step out";
        rows.push_back(0);
        y = l.orig.y;
        EXPECT_EQ(y, -78 + 24 * int32_t(rows.size() - 1));
      }
      ++rows.back();
    }
    EXPECT_EQ(rows, c.rowSizes);
    // The right wing mirrors the left.
    std::vector<TZNFormLock> right(size_t(c.n));
    std::vector<TZNFormLock*> rblock;
    for (TZNFormLock& l : right) rblock.push_back(&l);
    PlaceWing(rblock, 24, 44, 68, false, 5, 10, &cur);
    for (size_t i = 0; i < right.size(); ++i) EXPECT_EQ(right[i].orig, (TPoint{-locks[i].orig.x, locks[i].orig.y}));
  }
}

TEST_F(ShapeTest, FrontLineSizesBelowOneCountAsOne) {
  // A negative width used to keep the grid from ever growing.
  for (int32_t w : {0, -3, 1}) {
    SCOPED_TRACE(w);
    std::vector<TZNFormLock> locks(5);
    std::vector<TZNFormLock*> block;
    for (TZNFormLock& l : locks) block.push_back(&l);
    TZNShapeCursor cur;
    const TPoint e = PlaceFrontLine(block, 24, w, -1, 0, 20, 20, &cur);
    // 1 x 1 grows to 3 x 3 and shrinks to 2 x 3; the rows spread to the
    // central block's extent 20.
    EXPECT_EQ(e, (TPoint{20, 20 + 3 * 24}));
    const std::vector<TPoint> want{{-20, -92}, {20, -92}, {-20, -68}, {20, -68}, {0, -44}};
    for (size_t i = 0; i < locks.size(); ++i) EXPECT_EQ(locks[i].orig, want[i]);
  }
}

TEST_F(ShapeTest, WeightsFillTheBlocksInTurn) {
  // CentralBlock 1, FrontLine 1, Wings 2: units 1-5 go to blocks 0, 1, 2, 3, 0.
  CZNFormationClass* mixed = forms->Find("Mixed");
  ASSERT_NE(mixed, nullptr);
  std::vector<TZNFormLock> locks(5);
  std::vector<TZNFormLock*> work;
  for (TZNFormLock& l : locks) {
    l.cls = Class("Sword");
    work.push_back(&l);
  }
  // A lock of a class the formation class does not place stays behind.
  TZNFormLock stranger;
  stranger.cls = Class("Worker");
  work.push_back(&stranger);
  TZNFormBlocks blocks;
  LogicalLockDistribution(&blocks, &work, mixed);
  // Inside a block the locks stand in reverse distribution order.
  EXPECT_EQ(blocks[0], (std::vector<TZNFormLock*>{&locks[4], &locks[0]}));
  EXPECT_EQ(blocks[1], (std::vector<TZNFormLock*>{&locks[1]}));
  EXPECT_EQ(blocks[2], (std::vector<TZNFormLock*>{&locks[2]}));
  EXPECT_EQ(blocks[3], (std::vector<TZNFormLock*>{&locks[3]}));
  EXPECT_EQ(work, (std::vector<TZNFormLock*>{&stranger}));
}

TEST_F(ShapeTest, UnplacedClassesLeaveTheFormation) {
  CZNHero* h = Hero();
  CZNFormObj f(h, "Front", 0, 0);
  CZNUnit* sword = Member("Sword");
  CZNUnit* worker = Member("Worker");
  f.AddUnit(sword);
  f.AddUnit(worker);
  f.RebuildShape();
  ASSERT_EQ(f.locks.size(), 1u);
  EXPECT_EQ(f.locks[0]->unit, sword);
  EXPECT_EQ(worker->formLock, nullptr);
  EXPECT_TRUE(f.pending.empty());
  EXPECT_EQ(f.unitsAlive, 1);
}

TEST_F(ShapeTest, ChaosDrawsTheSameOffsetsFromTheSameSeed) {
  random.SetSeed(99);
  const std::vector<TPoint> still = Origins(Formed("Mixed", 12, "Sword", 0));
  random.SetSeed(99);
  const std::vector<TPoint> a = Origins(Formed("Mixed", 12, "Sword", 10));
  const uint32_t after = random.GetState();
  random.SetSeed(99);
  const std::vector<TPoint> b = Origins(Formed("Mixed", 12, "Sword", 10));
  EXPECT_EQ(a, b);
  EXPECT_EQ(random.GetState(), after);
  ASSERT_EQ(a.size(), still.size());
  bool moved = false;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_LE(std::abs(a[i].x - still[i].x), 10);
    EXPECT_LE(std::abs(a[i].y - still[i].y), 10);
    moved |= !(a[i] == still[i]);
  }
  EXPECT_TRUE(moved);
}

TEST_F(ShapeTest, PriorityOrdersUnitsInsideABlock) {
  // Central block: low priority in the inner ring; front line: high
  // priority in the front row.
  for (const char* formClass : {"Column", "Front"}) {
    SCOPED_TRACE(formClass);
    CZNHero* h = Hero();
    CZNFormObj f(h, formClass, 0, 0);
    std::vector<CZNUnit*> elite;
    for (int32_t i = 0; i < 10; ++i) {
      CZNUnit* u = Member(i % 2 ? "Elite" : "Sword");
      if (i % 2) elite.push_back(u);
      f.AddUnit(u);
    }
    f.RebuildShape();
    ASSERT_EQ(f.locks.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
      const bool isElite = f.locks[i]->unit->GetScriptClass() == Class("Elite");
      if (std::string(formClass) == "Column")
        EXPECT_EQ(isElite, i >= 5) << i;  // the inner ring of eight holds the five swordsmen
      else
        EXPECT_EQ(isElite, i < 5) << i;
    }
  }
}

}  // namespace
