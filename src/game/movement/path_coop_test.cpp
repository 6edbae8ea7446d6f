#include "game/movement/path_coop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/map/terrain.h"
#include "game/movement/dest_lock.h"
#include "game/movement/formation.h"
#include "game/movement/movement_test_support.h"
#include "game/movement/path_scan.h"

namespace {

class CoopTest : public MovementTest {
 protected:
  void SetUp() override {
    MovementTest::SetUp();
    DrawMap(1024, {});
    random.SetSeed(1);
    SetPathRandom(&random);
  }
  void TearDown() override {
    SetPathRandom(nullptr);
    units.clear();
    MovementTest::TearDown();
  }
  CZNUnit* Unit(int32_t x, int32_t y, int32_t radius = 16) {
    units.push_back(std::make_unique<CZNUnit>());
    CZNUnit* u = units.back().get();
    u->classRadius = radius;
    u->walkStepLength = 80;
    u->stepDuration = 200;
    u->SetPos(x, y);
    return u;
  }
  // A walker at `from` with a cooperative path over the points.
  CZNPathCoop* Walker(TPoint from, std::vector<TPoint> points, CZNUnit** unitOut) {
    CZNUnit* u = Unit(from.x, from.y);
    auto* route = new CZNSPath(80);
    route->points = std::move(points);
    route->ComputeLength();
    auto* coop = new CZNPathCoop(route, u);
    u->SetPath(coop);
    *unitOut = u;
    return coop;
  }
  CLcgRandom random;
  std::vector<std::unique_ptr<CZNUnit>> units;
};

TEST_F(CoopTest, FreeStepsKeepTheWalkingSpeed) {
  CZNUnit* u = nullptr;
  CZNPathCoop* coop = Walker({100, 100}, {{100, 100}, {140, 100}}, &u);
  TPoint p;
  int32_t d = 200;
  ASSERT_EQ(coop->NextPoint(&p, &d), 1);  // one step of 40 for an 80-unit walk step
  EXPECT_EQ(p.x, 140);
  EXPECT_EQ(d, 200 * 40 / 80);
  EXPECT_EQ(coop->retrytime, 0);
  u->walkStepLength = 0;  // a step length of 0 keeps the duration
  d = 200;
  ASSERT_EQ(coop->NextPoint(&p, &d), 1);
  EXPECT_EQ(d, 200);
}

TEST_F(CoopTest, AMovingBlockerIsWaitedForThenSideStepped) {
  CZNUnit* u = nullptr;
  CZNPathCoop* coop = Walker({100, 100}, {{100, 100}, {300, 100}}, &u);
  CZNUnit* other = Unit(170, 100);
  other->AddFlags(kMapObjWalking);  // moving
  // A seed whose first four draws from 1 to 7 are not 1.
  uint32_t seed = 1;
  for (;; ++seed) {
    CLcgRandom probe;
    probe.SetSeed(seed);
    bool ok = true;
    for (int i = 0; i < 4; ++i) ok = ok && probe.Range(1, 7) != 1;
    if (ok) break;
  }
  random.SetSeed(seed);
  const int32_t waits[] = {50, 75, 100};
  for (int32_t w : waits) {
    TPoint p;
    int32_t d = 200;
    ASSERT_EQ(coop->NextPoint(&p, &d), 1);
    EXPECT_EQ(p.x, 100);  // waits where it stands
    EXPECT_EQ(d, w);
    coop->Advance();  // a wait advances nothing
    EXPECT_EQ(coop->inner->GetSPath()->stepsdone, 0);
  }
  TPoint p;
  int32_t d = 1;
  ASSERT_EQ(coop->NextPoint(&p, &d), 1);
  EXPECT_EQ(d, 200);  // the normal step duration
  EXPECT_EQ(coop->retrytime, 0);
  EXPECT_EQ(p.x, 166);  // stepped aside, across the walking direction
  EXPECT_EQ(p.y, 68);
  // Four draws were taken, one per blocked call.
  CLcgRandom twin;
  twin.SetSeed(seed);
  for (int i = 0; i < 4; ++i) twin.Range(1, 7);
  EXPECT_EQ(random.GetState(), twin.GetState());
}

TEST_F(CoopTest, ADrawOfOneGivesUpAtOnce) {
  CZNUnit* u = nullptr;
  CZNPathCoop* coop = Walker({100, 100}, {{100, 100}, {300, 100}}, &u);
  Unit(170, 100)->AddFlags(kMapObjWalking);
  uint32_t seed = 1;
  for (;; ++seed) {
    CLcgRandom probe;
    probe.SetSeed(seed);
    if (probe.Range(1, 7) == 1) break;
  }
  random.SetSeed(seed);
  TPoint p;
  int32_t d = 1;
  ASSERT_EQ(coop->NextPoint(&p, &d), 1);
  EXPECT_EQ(d, 200);
  EXPECT_EQ(p.y, 68);
}

TEST_F(CoopTest, AStandingBlockerIsSideSteppedAtOnceWithoutADraw) {
  CZNUnit* u = nullptr;
  CZNPathCoop* coop = Walker({100, 100}, {{100, 100}, {300, 100}}, &u);
  Unit(170, 100);  // standing
  const uint32_t before = random.GetState();
  TPoint p;
  int32_t d = 1;
  ASSERT_EQ(coop->NextPoint(&p, &d), 1);
  EXPECT_EQ(d, 200);
  EXPECT_EQ(random.GetState(), before);
  // Steps of 66 (200 in three): P = (166, 100), u = 16, v = 0, candidates
  // (166, 100 + 16 i) cost 10, 21, 28, 21, 10 (overlap plus 5 |i|); the
  // earlier of the two cheapest wins.
  EXPECT_EQ(p.x, 166);
  EXPECT_EQ(p.y, 68);
  coop->Advance();  // the side-step counts as the inner path's step
  EXPECT_EQ(coop->inner->GetSPath()->stepsdone, 1);
}

TEST_F(CoopTest, SideStepsAvoidImpassablePointsMidpointsAndWrongTerrain) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    int32_t wantY;
  } cases[] = {
      {"free", [] {}, 68},
      {"impassable candidate", [this] { Block(166 >> 4, 68 >> 4); }, 132},
      {"impassable midpoint",
       [this] {
         Block(166 >> 4, 68 >> 4, 0);
         Block(166 >> 4, 84 >> 4);  // the midpoint of (166, 68) and P
       },
       132},
      {"water for a land unit",
       [this] {
         Block(166 >> 4, 84 >> 4, 0);
         GetCurrentMap()->terrain->types.SetAt(166 + 32, 68 + 32, kTerrainWater);
       },
       132},
  };
  for (auto& c : cases) {
    c.setup();
    units.clear();
    CZNUnit* u = nullptr;
    CZNPathCoop* coop = Walker({100, 100}, {{100, 100}, {300, 100}}, &u);
    Unit(170, 100);
    TPoint p;
    int32_t d = 1;
    ASSERT_EQ(coop->NextPoint(&p, &d), 1) << c.what;
    EXPECT_EQ(p.x, 166) << c.what;
    EXPECT_EQ(p.y, c.wantY) << c.what;
    EXPECT_EQ(PassBitAt(p.x, p.y), 0u) << c.what;
  }
  // A ship sails only on water: it takes the water candidates, and with
  // none P stays.
  for (uint32_t water : {kTerrainWater, 0u}) {
    GetCurrentMap()->terrain->types.SetAt(166 + 32, 68 + 32, water);
    units.clear();
    CZNUnit* u = nullptr;
    CZNPathCoop* coop = Walker({100, 100}, {{100, 100}, {300, 100}}, &u);
    u->sailsOnWater = true;
    Unit(170, 100);
    TPoint p;
    int32_t d = 1;
    ASSERT_EQ(coop->NextPoint(&p, &d), 1);
    EXPECT_EQ(p.y, water ? 68 : 100);
  }
  // A probe off the map (C + 32) reads the edge cell.
  EXPECT_EQ(TerrainTypeAt(2000, -5), TerrainTypeAt(1023, 0));
}

TEST_F(CoopTest, ABlockedLastPointIsWalkedOnto) {
  CZNUnit* u = nullptr;
  CZNPathCoop* coop = Walker({100, 100}, {{100, 100}, {115, 100}}, &u);
  Unit(120, 100);  // standing next to the end point
  TPoint p;
  int32_t d = 1;
  ASSERT_EQ(coop->NextPoint(&p, &d), 1);
  EXPECT_EQ(p.x, 115);
  EXPECT_EQ(p.y, 100);
  EXPECT_EQ(d, 200);
}

TEST_F(CoopTest, FormationMembersAndHeldLocksNeverBlockTheStep) {
  CZNUnit* u = nullptr;
  CZNPathCoop* coop = Walker({100, 100}, {{100, 100}, {300, 100}}, &u);
  CZNFormObj form;
  TZNFormLock a{u, &form, {}}, b{nullptr, &form, {}};
  u->formLock = &a;
  CZNUnit* mate = Unit(170, 100);
  mate->formLock = &b;
  CZNUnit* dead = Unit(168, 104);
  dead->health = 0;
  CZNUnit* holder = Unit(600, 600);
  CZNDestLock held(TPoint{168, 98}, holder);
  TPoint p;
  int32_t d = 200;
  ASSERT_EQ(coop->NextPoint(&p, &d), 1);
  EXPECT_EQ(p.x, 166);
  EXPECT_EQ(p.y, 100);
  EXPECT_EQ(coop->retrytime, 0);
  // An ownerless lock blocks (and stands).
  CZNDestLock loose(TPoint{168, 98}, nullptr);
  loose.radius = 10;
  ASSERT_EQ(coop->NextPoint(&p, &d), 1);
  EXPECT_NE(p.y, 100);
  // The slots are this test's: the units leave them before they go.
  u->formLock = nullptr;
  mate->formLock = nullptr;
}

// Slot object types of their own, more than the type memory holds.
template <int N>
class TestUnit : public CZNUnit {};
template <int N>
class TestLock : public CZNDestLock {};
template <int N>
class TestSlotObj : public MapSlotObj {};

// The remembered type answers equal dynamic_cast for every object, in a
// seeded random order of sixteen dynamic types (the memory is refilled and
// entries replaced along the way).
TEST(SlotObjAs, AnswersAsDynamicCast) {
  std::vector<std::unique_ptr<MapSlotObj>> objects;
  for (int i = 0; i < 2; ++i) {
    objects.push_back(std::make_unique<CZNUnit>());
    objects.push_back(std::make_unique<CZNDestLock>());
    objects.push_back(std::make_unique<CZNScriptObj>());
    objects.push_back(std::make_unique<MapSlotObj>());
    objects.push_back(std::make_unique<TestUnit<1>>());
    objects.push_back(std::make_unique<TestUnit<2>>());
    objects.push_back(std::make_unique<TestUnit<3>>());
    objects.push_back(std::make_unique<TestUnit<4>>());
    objects.push_back(std::make_unique<TestLock<1>>());
    objects.push_back(std::make_unique<TestLock<2>>());
    objects.push_back(std::make_unique<TestLock<3>>());
    objects.push_back(std::make_unique<TestSlotObj<1>>());
    objects.push_back(std::make_unique<TestSlotObj<2>>());
    objects.push_back(std::make_unique<TestSlotObj<3>>());
    objects.push_back(std::make_unique<TestSlotObj<4>>());
    objects.push_back(std::make_unique<CZNMapObj>());
  }
  std::mt19937 random(34);
  int units = 0, locks = 0;
  for (int i = 0; i < 5000; ++i) {
    MapSlotObj* obj = objects[random() % objects.size()].get();
    ASSERT_EQ(SlotObjAsUnit(obj), dynamic_cast<CZNUnit*>(obj)) << i;
    ASSERT_EQ(SlotObjAsLock(obj), dynamic_cast<CZNDestLock*>(obj)) << i;
    units += SlotObjAsUnit(obj) != nullptr;
    locks += SlotObjAsLock(obj) != nullptr;
  }
  EXPECT_GT(units, 1000);
  EXPECT_GT(locks, 700);
  EXPECT_EQ(SlotObjAsUnit(nullptr), nullptr);
  EXPECT_EQ(SlotObjAsLock(nullptr), nullptr);
}

// The crowd cost of a side-step spot, as the plain formula reads: the worst
// overlap radius + rOwn - floor(sqrt(d2)) over the blockers (d2 capped at
// 2^32 - 1), at least 0.
int32_t PlainOverlap(const TPoint& c, const std::vector<MapSlotObj*>& blockers, int32_t rOwn) {
  int32_t cost = 0;
  for (MapSlotObj* b : blockers) {
    const int64_t dx = int64_t(c.x) - b->x, dy = int64_t(c.y) - b->y;
    const uint64_t d2 = std::min<uint64_t>(uint64_t(dx * dx + dy * dy), 0xFFFFFFFFu);
    cost = std::max<int32_t>(cost, BlockerRadius(b) + rOwn - int32_t(IntSqrt64(d2)));
  }
  return cost;
}

TEST_F(CoopTest, CrowdOverlapMatchesThePlainFormula) {
  // Exact cases round one blocker of radius 16 at (500, 500), rOwn 16.
  struct Case {
    TPoint c;
    int32_t rOwn;
    int32_t expected;
  } cases[] = {
      {{500, 500}, 16, 32},        // on the blocker
      {{531, 500}, 16, 1},         // one inside the reach
      {{532, 500}, 16, 0},         // at the reach: no overlap
      {{522, 522}, 16, 1},         // d2 968: floor(sqrt) 31
      {{523, 523}, 16, 0},         // d2 1058: floor(sqrt) 32
      {{500, 500}, -40, 0},        // a negative reach overlaps nothing
      {{200000, 500}, 16, 0},      // far beyond the capped distance
      {{200000, 500}, 70000, 70016 - 65535},  // a reach past the cap
  };
  CZNUnit* blocker = Unit(500, 500, 16);
  for (const Case& k : cases) {
    std::vector<MapSlotObj*> one{blocker};
    EXPECT_EQ(CrowdOverlap(k.c, one, k.rOwn), k.expected) << k.c.x << "," << k.c.y << " rOwn " << k.rOwn;
    EXPECT_EQ(PlainOverlap(k.c, one, k.rOwn), k.expected) << k.c.x << "," << k.c.y << " rOwn " << k.rOwn;
  }
  EXPECT_EQ(CrowdOverlap(TPoint{500, 500}, {}, 16), 0);

  // Seeded crowds of units and ownerless locks of mixed radii (some 0 or
  // negative) round spots near and far.
  std::mt19937 random(77);
  auto pick = [&random](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
  std::vector<std::unique_ptr<CZNDestLock>> locks;
  std::vector<MapSlotObj*> crowd;
  for (int i = 0; i < 60; ++i) {
    if (i % 4 == 0) {
      locks.push_back(std::make_unique<CZNDestLock>(TPoint{pick(300, 700), pick(300, 700)}, nullptr));
      locks.back()->radius = pick(0, 60);
      crowd.push_back(locks.back().get());
    } else {
      crowd.push_back(Unit(pick(300, 700), pick(300, 700), pick(-10, 60)));
    }
  }
  int overlapping = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<MapSlotObj*> blockers;
    for (MapSlotObj* b : crowd)
      if (pick(0, 2) == 0) blockers.push_back(b);
    const TPoint c = trial % 10 == 0 ? TPoint{pick(-100000, 100000), pick(-100000, 100000)}
                                     : TPoint{pick(250, 750), pick(250, 750)};
    const int32_t rOwn = trial % 50 == 0 ? pick(60000, 200000) : pick(-20, 60);
    const int32_t expected = PlainOverlap(c, blockers, rOwn);
    ASSERT_EQ(CrowdOverlap(c, blockers, rOwn), expected) << "trial " << trial;
    overlapping += expected > 0;
  }
  EXPECT_GT(overlapping, 1000);
}

}  // namespace
