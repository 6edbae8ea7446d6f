#include "game/movement/path_retry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/random.h"
#include "game/movement/dest_lock.h"
#include "game/movement/formation.h"
#include "game/movement/path_retry_test_support.h"
#include "game/movement/path_coop.h"
#include "persist/object_handles.h"

namespace {

TEST(RetryTables, FormStepTime) {
  // A 20-unit step at min_step 10 per min_duration 100 takes 200 at the
  // march's speed: longest 2 x 200 = 400, shortest 2/5 x 200 = 80.
  EXPECT_EQ(FormStepTime(20, 0, 10, 100, 10, 100), 80);
  EXPECT_EQ(FormStepTime(20, 300, 10, 100, 10, 100), 300);
  EXPECT_EQ(FormStepTime(20, 100000, 10, 100, 10, 100), 400);
  EXPECT_EQ(FormStepTime(20, -5, 10, 100, 10, 100), 400);  // compared unsigned
  EXPECT_EQ(FormStepTime(20, 300, 0, 100, 0, 100), 800);  // min_step counts as 1
}


TEST_F(RetryTest, WalksToItsDestinationAndArrives) {
  CZNUnit* u = Unit(100, 100);
  CZNPathRetry* r = Give(u);
  EXPECT_EQ(r->kind, kDestNone);
  EXPECT_EQ(r->IsAtDest(), 0);
  TPoint d;
  r->GetDest(&d);
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(r->RecastPathfind(TPoint{-1, -1}), 0);  // no destination: fails at once
  EXPECT_EQ(r->SetDest(1, 500, 300, 0, 0, nullptr, 0), 1);
  EXPECT_GT(Walk(u), 5);
  EXPECT_EQ(u->x, 500);
  EXPECT_EQ(u->y, 300);
  EXPECT_EQ(r->IsAtDest(), 1);
}

TEST_F(RetryTest, SameDestinationKeepsTheRoute) {
  CZNUnit* u = Unit(100, 100);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDest(1, 500, 100, 0, 0, nullptr, 0), 1);
  CZNPath* route = r->inner;
  const int32_t recasts = g_pathRecasts;
  EXPECT_EQ(r->SetDest(1, 500, 100, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(r->SetDest(0, 500, 100, 0, 0, nullptr, 0), 1);  // route still has length
  EXPECT_EQ(r->inner, route);
  EXPECT_EQ(g_pathRecasts, recasts);
  Walk(u);
  u->SetPos(100, 500);  // pushed away after the route ran out
  EXPECT_EQ(r->SetDest(1, 500, 100, 0, 0, nullptr, 0), 1);  // keep: no plan
  EXPECT_EQ(g_pathRecasts, recasts);
  EXPECT_EQ(r->SetDest(0, 500, 100, 0, 0, nullptr, 0), 1);  // keep 0: plans again
  EXPECT_EQ(g_pathRecasts, recasts + 1);
  EXPECT_EQ(r->SetDest(0, 500, 100, 5000, 0, nullptr, 0), 0);  // 999: already there
  EXPECT_EQ(r->range, 999);
}

TEST_F(RetryTest, ObjectRangesAbove920PlanOnEveryCall) {
  CZNUnit* u = Unit(100, 100);
  CZNUnit* target = Unit(900, 900);
  CZNPathRetry* r = Give(u);
  const int32_t recasts = g_pathRecasts;
  r->SetDestObject(1, target, 900, 0, nullptr, 0);
  r->SetDestObject(1, target, 900, 0, nullptr, 0);
  EXPECT_EQ(g_pathRecasts, recasts + 1);
  r->SetDestObject(1, target, 1000, 0, nullptr, 0);
  EXPECT_EQ(r->range, 920);
  r->SetDestObject(1, target, 1000, 0, nullptr, 0);
  EXPECT_EQ(g_pathRecasts, recasts + 3);
}

TEST_F(RetryTest, ADyingTargetEndsTheWalk) {
  CZNUnit* u = Unit(100, 100);
  CZNUnit* target = Unit(700, 100);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDestObject(1, target, 10, 0, nullptr, 0), 1);
  TPoint p;
  int32_t d = 200;
  ASSERT_EQ(r->NextPoint(&p, &d), 1);
  r->Advance();
  target->health = 0;
  EXPECT_EQ(r->NextPoint(&p, &d), 0);
  // Walking toward a moving target plans again when it has gone far.
  target->health = 100;
  ASSERT_EQ(r->SetDestObject(1, target, 10, 0, nullptr, 0), 1);
  const int32_t recasts = g_pathRecasts;
  target->SetPos(100, 900);
  ASSERT_EQ(r->NextPoint(&p, &d), 1);
  EXPECT_EQ(g_pathRecasts, recasts + 1);
  TPoint end;
  r->GetEndPoint(&end);
  EXPECT_GT(end.y, 800);
}

TEST_F(RetryTest, AShortRouteReports32000More) {
  // The destination is walled in.
  for (int32_t i = 40; i <= 50; ++i) {
    Block(i, 40);
    Block(i, 50);
    Block(40, i);
    Block(50, i);
  }
  CZNUnit* u = Unit(100, 100);
  CZNPathRetry* r = Give(u);
  EXPECT_EQ(r->SetDest(1, 45 * 16, 45 * 16, 0, 0, nullptr, 0), 1);
  EXPECT_EQ(r->GetResultCode(), kRouteNone);
  EXPECT_EQ(r->GetRemaining(), r->inner->GetRemaining() + 32000);
}

TEST_F(RetryTest, APathAndItsLockDeleteEachOther) {
  CZNUnit* u = Unit(100, 100);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDest(1, 500, 100, 0, 0, nullptr, 1), 1);
  ASSERT_NE(r->lock, nullptr);
  EXPECT_EQ(r->lock->x, 500);
  EXPECT_EQ(r->lock->owner, u);
  // Another unit sent to the same spot is kept off the lock.
  CZNUnit* other = Unit(100, 300);
  CZNPathRetry* r2 = Give(other);
  ASSERT_EQ(r2->SetDest(1, 500, 100, 60, 0, nullptr, 1), 1);
  TPoint end;
  r2->GetEndPoint(&end);
  EXPECT_GE(std::hypot(end.x - 500.0, end.y - 100.0), 32.0);
  // Deleting the lock first leaves the path without one.
  delete r->lock;
  EXPECT_EQ(r->lock, nullptr);
  // Deleting the path deletes its lock.
  std::vector<MapSlotObj*> near;
  CollectObjsInCircle(end, 1, &near);
  ASSERT_EQ(near.size(), 1u);
  other->SetPath(nullptr);
  CollectObjsInCircle(end, 1, &near);
  EXPECT_TRUE(near.empty());
}

TEST_F(RetryTest, ALongRouteThroughAHostileGateIsReplaced) {
  DrawMap(2048, {});
  CreatePathfinder(false);
  // A wall at tile column 64 with two gaps: rows 10-11 (a hostile gate) and
  // row 36; a wall along row 40 keeps the search inside its budget.
  for (int32_t y = 0; y < 128; ++y)
    if (y != 10 && y != 11 && y != 36) Block(64, y);
  for (int32_t x = 0; x < 128; ++x) Block(x, 40);
  gates.push_back(std::make_unique<CZNGate>(TPoint{1032, 160}, TPoint{1032, 191}));
  CZNGate* gate = gates.back().get();
  gate->dwFlags |= 1u << 1;  // player 1
  gate->SetPos(1032, 176);
  SetGatesForPaths({gate});
  CZNUnit* u = Unit(200, 176);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDest(1, 1800, 176, 0, 0, nullptr, 0), 1);
  // The first route (1600 long) crossed the gate; it was planned again with
  // the gate closed, through the far gap, and the gate's tiles reopened.
  EXPECT_TRUE(r->gates.empty());
  bool viaFarGap = false;
  for (const TPoint& p : r->GetSPath()->points)
    if (std::abs((p.y >> 4) - 36) <= 2 && std::abs((p.x >> 4) - 64) <= 2) viaFarGap = true;
  EXPECT_TRUE(viaFarGap);
  EXPECT_EQ(r->GetResultCode(), kRouteReached);
  EXPECT_EQ(PassBitAt(1032, 176), 0u);
  // A friendly gate is crossed as it is.
  gate->dwFlags = (gate->dwFlags & ~0xFFFFu) | 1u;
  CZNPathRetry* r2 = Give(Unit(200, 180));
  ASSERT_EQ(r2->SetDest(1, 1800, 176, 0, 0, nullptr, 0), 1);
  ASSERT_EQ(r2->gates.size(), 1u);
  EXPECT_EQ(r2->gates[0].gate, gate);
  EXPECT_GT(r2->gates[0].dist, 0);
}

TEST_F(RetryTest, OverlappingGatesReopenToTheirOwnBits) {
  gates.push_back(std::make_unique<CZNGate>(TPoint{400, 100}, TPoint{400, 300}));
  gates.push_back(std::make_unique<CZNGate>(TPoint{400, 200}, TPoint{400, 400}));
  auto reset = [&] {
    for (int32_t y = 0; y < 64; ++y) {
      Block(25, y, 0);
      Block(26, y, 0);
    }
    Block(25, 20);  // a tile under both lines was impassable before
  };
  // Reopened in the order they were closed, the shared tiles stay blocked.
  reset();
  gates[0]->ClosePassLine();
  gates[1]->ClosePassLine();
  gates[0]->OpenPassLine();
  gates[1]->OpenPassLine();
  EXPECT_EQ(PassBitAt(400, 250), 1u);
  // Reopened last closed first, every tile gets its own bit back.
  reset();
  gates[0]->ClosePassLine();
  gates[1]->ClosePassLine();
  EXPECT_EQ(PassBitAt(400, 250), 1u);
  gates[1]->OpenPassLine();
  gates[0]->OpenPassLine();
  EXPECT_EQ(PassBitAt(400, 250), 0u);
  EXPECT_EQ(PassBitAt(400, 330), 1u);
  EXPECT_EQ(PassBitAt(400, 110), 0u);
}

}  // namespace

namespace {

TEST_F(RetryTest, ObstaclesAcrossARouteMakeItPlanAgain) {
  CZNUnit* u = Unit(100, 100);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDest(1, 900, 100, 0, 0, nullptr, 0), 1);
  CZNUnit* other = Unit(100, 600);
  CZNPathRetry* r2 = Give(other);
  ASSERT_EQ(r2->SetDest(1, 900, 600, 0, 0, nullptr, 0), 1);
  InvalidatePathsThroughRect(480, 60, 520, 140);
  EXPECT_NE(r->flags & kRetryPlanAgain, 0);
  EXPECT_EQ(r2->flags & kRetryPlanAgain, 0);
  // The next step plans again, around what now stands there.
  for (int32_t y = 0; y < 30; ++y) Block(31, y);
  const int32_t recasts = g_pathRecasts;
  TPoint p;
  int32_t d = 200;
  ASSERT_EQ(r->NextPoint(&p, &d), 1);
  EXPECT_EQ(g_pathRecasts, recasts + 1);
  EXPECT_EQ(r->flags & kRetryPlanAgain, 0);
  EXPECT_TRUE(RouteLinesFree(*r->GetSPath()));
}

TEST_F(RetryTest, ATakenSpotTriesOneAlternativeDestination) {
  // The destination is taken by standing units and the walker stands in a
  // walled, crowded pocket: the first plan has no length and ends short, so
  // one alternative along a random ray is tried (and fails from the pocket).
  for (int32_t k = 4; k <= 8; ++k) {
    Block(k, 29);
    Block(k, 33);
    Block(4, 25 + k);
    Block(8, 25 + k);
  }
  CZNUnit* u = Unit(104, 504);
  for (int32_t tx = 5; tx <= 7; ++tx)
    for (int32_t ty = 30; ty <= 32; ++ty)
      if (tx != 6 || ty != 31) Unit(tx * 16 + 8, ty * 16 + 8);
  for (int32_t dx = -40; dx <= 40; dx += 20)
    for (int32_t dy = -40; dy <= 40; dy += 20) Unit(700 + dx, 500 + dy);
  CZNPathRetry* r = Give(u);
  const uint32_t before = random.GetState();
  EXPECT_EQ(r->SetDest(1, 700, 500, 0, 0, nullptr, 1), 0);
  EXPECT_NE(r->flags & kRetryAltTried, 0);
  EXPECT_NE(r->flags & kRetryAltDest, 0);
  EXPECT_NE(r->flags & kRetryUnreachable, 0);
  EXPECT_NE(random.GetState(), before);  // the ray's angle was drawn
  // Tried once until the destination changes.
  const uint32_t after = random.GetState();
  r->RecastPathfind(TPoint{-1, -1});
  EXPECT_EQ(random.GetState(), after);
}

TEST_F(RetryTest, HaltStopsAtTheNextSpotWithRoom) {
  CZNUnit* u = Unit(100, 100);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDest(1, 900, 100, 0, 0, nullptr, 1), 1);
  TPoint p;
  int32_t d = 200;
  ASSERT_EQ(r->NextPoint(&p, &d), 1);
  u->SetPos(p.x, p.y);
  r->Advance();
  Unit(p.x, p.y + 10);  // someone stands beside it
  r->Halt();
  EXPECT_EQ(r->IsAtDest(), 0);
  ASSERT_EQ(r->NextPoint(&p, &d), 1);  // no room here: walks on
  u->SetPos(p.x, p.y);
  r->Advance();
  for (int i = 0; i < 5 && r->NextPoint(&p, &d); ++i) {
    u->SetPos(p.x, p.y);
    r->Advance();
  }
  EXPECT_EQ(r->NextPoint(&p, &d), 0);  // stopped where it has room
  EXPECT_TRUE(IsDestSpotFree(u, u->x, u->y, 16));
}

class FollowTest : public RetryTest {
 protected:
  void SetUp() override {
    RetryTest::SetUp();
    hero = Unit(100, 100);
    form = std::make_unique<CZNFormObj>(hero, nullptr, 0, 0);
    member = Unit(100, 140);
    // One slot 40 to the right of the march, which heads along +x.
    slot = new TZNFormLock{member, form.get(), {-1, -1}, {40, 0}, nullptr};
    member->formLock = slot;
    form->locks.push_back(slot);
    ASSERT_EQ(form->ChangeDest(700, 100, 0, 0, 0), 1);
  }
  void TearDown() override {
    form.reset();
    RetryTest::TearDown();
  }
  bool NextSample() { return form->CreateNextSample() != 0; }
  std::unique_ptr<CZNFormObj> form;
  CZNUnit* hero = nullptr;
  CZNUnit* member = nullptr;
  TZNFormLock* slot = nullptr;
};

TEST_F(FollowTest, AMemberFollowsItsSlot) {
  ASSERT_TRUE(NextSample());
  CZNPathRetry* r = Give(member);
  r->FollowFormation(form.get());
  EXPECT_EQ(r->kind, kDestSlot);
  TPoint p;
  int32_t d = 200;
  ASSERT_EQ(r->NextPoint(&p, &d), 1);
  EXPECT_EQ(r->sampleNum, form->sampleNum);
  EXPECT_GE(d, 1);
  // Walk along; the formation lays new samples as the member nears them.
  int steps = 0;
  do {
    member->SetPos(p.x, p.y);
    r->Advance();
    d = 200;
  } while (++steps < 400 && r->NextPoint(&p, &d));
  EXPECT_LT(steps, 400);
  // It ends on its last slot once the formation has arrived.
  EXPECT_FALSE(form->IsPathLive());
  EXPECT_EQ(member->x, 700);
  EXPECT_EQ(member->y, 140);
  EXPECT_EQ(r->IsAtDest(), 1);
}

TEST_F(FollowTest, StepTimeWithNoRouteLeftTakesTheTimeLeft) {
  ASSERT_TRUE(NextSample());
  CZNPathRetry* r = Give(member);
  r->FollowFormation(form.get());
  TPoint p;
  int32_t d = 200;
  ASSERT_EQ(r->NextPoint(&p, &d), 1);
  // Whatever the remaining length, the duration is positive and bounded by
  // what the marching speed allows.
  const int32_t step = r->GetSPath()->GetStepLength();
  EXPECT_GE(d, FormStepTime(step, 0, form->minStep, form->minDuration, form->minStep, form->minDuration));
  EXPECT_LE(d, std::max<int32_t>(FormStepTime(step, 1 << 30, form->minStep, form->minDuration,
                                               form->minStep, form->minDuration),
                                 form->sampleEndTime));
}

}  // namespace

namespace {

// A unit wedged in a crowd: its used-up route was a sidestep and it is not
// at its destination. On most steps it waits in place (the route stays as
// it is), now and then it plans again; a longer used-up route plans at once.
TEST_F(RetryTest, AWedgedUnitWaitsBetweenSidestepPlans) {
  const struct {
    int32_t routeLength;
    bool waits;
  } kCases[] = {{16, true}, {CZNPathRetry::kSidestep, true}, {CZNPathRetry::kSidestep + 1, false}, {200, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "route length " << c.routeLength);
    int waits = 0, plans = 0;
    for (int trial = 0; trial < 200; ++trial) {
      CZNUnit* u = Unit(300, 300);
      CZNPathRetry* r = Give(u);
      ASSERT_EQ(r->SetDest(1, 900, 300, 0, 0, nullptr, 0), 1);
      // The route that just ran out: from c.routeLength to the left up to here.
      auto* sidestep = new CZNSPath(40);
      sidestep->points = {TPoint{300 - c.routeLength, 300}, TPoint{300, 300}};
      sidestep->ComputeLength();
      TPoint p;
      int32_t d = 200;
      while (sidestep->NextPoint(&p, &d)) sidestep->Advance();
      delete r->inner;
      r->inner = new CZNPathCoop(sidestep, u);
      const int32_t recasts = g_pathRecasts;
      ASSERT_EQ(r->NextPoint(&p, &d), 1);
      if (g_pathRecasts == recasts) {
        waits += 1;
        EXPECT_EQ(p.x, 300);
        EXPECT_EQ(p.y, 300);
        EXPECT_EQ(r->GetSPath(), sidestep);
        // The wait is not a step of the route.
        const int32_t done = sidestep->stepsdone;
        r->Advance();
        EXPECT_EQ(sidestep->stepsdone, done);
      } else {
        plans += 1;
        EXPECT_NE(r->GetSPath(), sidestep);
        EXPECT_GT(p.x, 300);  // on its way again
      }
      u->SetPath(nullptr);
    }
    if (c.waits) {
      // One plan in kSidestepDraws.
      EXPECT_GT(plans, 200 / CZNPathRetry::kSidestepDraws / 2);
      EXPECT_LT(plans, 200 / CZNPathRetry::kSidestepDraws * 2);
    } else {
      EXPECT_EQ(waits, 0);
    }
  }
  // At its destination the unit neither waits nor plans: the walk ends.
  CZNUnit* u = Unit(300, 300);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDest(1, 316, 300, 0, 0, nullptr, 0), 1);
  Walk(u);
  EXPECT_EQ(r->IsAtDest(), 1);
  TPoint p;
  int32_t d = 200;
  EXPECT_EQ(r->NextPoint(&p, &d), 0);
}

// A unit following a target whose cooperative route waits for a walker in
// its way does not plan toward the target during the wait (a new route
// would start the wait afresh); once the wait is over it does, and a target
// that dies meanwhile still ends the walk at once.
TEST_F(RetryTest, AFollowerWaitingForAWalkerPlansAfterTheWait) {
  CZNUnit* u = Unit(100, 100);
  CZNUnit* target = Unit(700, 100);
  CZNPathRetry* r = Give(u);
  ASSERT_EQ(r->SetDestObject(1, target, 10, 0, nullptr, 0), 1);
  auto* coop = KindOf<CZNPathCoop>(r->inner);
  ASSERT_NE(coop, nullptr);
  target->SetPos(100, 900);  // far from the route's end: plan again
  coop->retrytime = 50;
  const int32_t recasts = g_pathRecasts;
  TPoint p;
  int32_t d = 200;
  ASSERT_EQ(r->NextPoint(&p, &d), 1);
  EXPECT_EQ(g_pathRecasts, recasts);
  EXPECT_EQ(r->inner, coop);
  coop->retrytime = 0;
  ASSERT_EQ(r->NextPoint(&p, &d), 1);
  EXPECT_EQ(g_pathRecasts, recasts + 1);
  TPoint end;
  r->GetEndPoint(&end);
  EXPECT_GT(end.y, 800);
  // Waiting, with the target dead: the walk ends.
  KindOf<CZNPathCoop>(r->inner)->retrytime = 75;
  target->health = 0;
  EXPECT_EQ(r->NextPoint(&p, &d), 0);
}

// A route that ends short of its target (in front of a crowd) is planned
// again on the way only when the target has left the line of the route's
// last leg or stands behind its end; the reach of that line is the sum of
// the radii and the range.
TEST_F(RetryTest, AFollowerKeepsARouteThatStillLeadsTowardItsTarget) {
  const int32_t slack = 16 + 10 + 16;  // both radii and the range
  const struct {
    TPoint target;
    bool plans;
  } kCases[] = {{{900, 300}, false}, {{900, 300 + slack}, false}, {{900, 300 - slack}, false},
                {{900, 300 + slack + 1}, true}, {{600, 700}, true}, {{20, 300}, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.target.x << "," << c.target.y);
    CZNUnit* u = Unit(100, 300);
    CZNUnit* target = Unit(c.target.x, c.target.y);
    CZNPathRetry* r = Give(u);
    ASSERT_EQ(r->SetDestObject(1, target, 10, 0, nullptr, 0), 1);
    // The route as planned in front of a crowd, its last leg heading east.
    auto* shortRoute = new CZNSPath(40);
    shortRoute->points = {TPoint{100, 300}, TPoint{200, 260}, TPoint{250, 300}, TPoint{400, 300}};
    shortRoute->ComputeLength();
    delete r->inner;
    r->inner = new CZNPathCoop(shortRoute, u);
    const int32_t recasts = g_pathRecasts;
    TPoint p;
    int32_t d = 200;
    ASSERT_EQ(r->NextPoint(&p, &d), 1);
    EXPECT_EQ(g_pathRecasts, recasts + (c.plans ? 1 : 0));
    EXPECT_EQ(r->GetSPath() == shortRoute, !c.plans);
    u->SetPath(nullptr);
  }
}

}  // namespace
