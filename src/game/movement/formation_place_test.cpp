// Laying the shape on the map: the turn onto the march, slots moved off
// walls, taken cells and hostile gates, the clip radius, and units matched
// to slots by their place in the army.
#include "game/movement/formation_place.h"

#include <gtest/gtest.h>

#include "game/movement/formation_test_support.h"

namespace {

using formation_test::FormTest;
using PlaceTest = FormTest;

TEST_F(PlaceTest, SlotsTurnOntoTheMarch) {
  struct Case {
    TPoint dir;
    TPoint orig;
    TPoint offset;
  } cases[] = {
      {{0, -1}, {0, -44}, {0, -44}},   {{0, -1}, {-36, 44}, {-36, 44}}, {{1, 0}, {0, -44}, {44, 0}},
      {{1, 0}, {44, 0}, {0, 44}},      {{3, 4}, {0, -44}, {26, 35}},    {{0, 5}, {0, -44}, {0, 44}},
      {{-3, -4}, {0, -44}, {-27, -36}}, {{0, 0}, {12, -44}, {12, -44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.dir << " " << c.orig);
    TZNFormLock lock;
    lock.orig = c.orig;
    RotateLocks({&lock}, TPoint{1000, 1000}, c.dir);
    EXPECT_EQ(lock.sample, (TPoint{1000 + c.offset.x, 1000 + c.offset.y}));
  }
}

TEST_F(PlaceTest, TheFillCoversTheClipRadiusWhateverTheFormation) {
  // A formation of radius 100 still lays its slots with the clip radius of
  // 1024: 129 x 129 cells, and a slot 60 cells out on free ground stays.
  CZNFormObj* f = Formed("Column", 1);
  f->radius = 100;
  f->locks[0]->orig = TPoint{0, -960};
  f->reassignFlag = 0;
  f->PlaceSample(TPoint{2008, 2008}, TPoint{0, -1});
  EXPECT_EQ(f->locks[0]->sample, (TPoint{2008, 1048}));
  TZNFormUnitCollisionSystem c;
  c.ComputeCollidedRect(TPoint{2008, 2008}, 1024, f->locks);
  EXPECT_EQ(c.right - c.left + 1, 129);
  EXPECT_EQ(c.bottom - c.top + 1, 129);
  // Near the map's edge the rectangle is clipped.
  c.ComputeCollidedRect(TPoint{8, 8}, 1024, f->locks);
  EXPECT_EQ(c.left, 0);
  EXPECT_EQ(c.right, 64);
}

class CollisionTest : public FormTest {
 protected:
  // Runs the collision system over locks placed at the samples, centre C.
  std::vector<TPoint> Collide(TPoint c, const std::vector<TPoint>& samples) {
    std::vector<TZNFormLock> locks(samples.size());
    std::vector<TZNFormLock*> list;
    for (size_t i = 0; i < samples.size(); ++i) {
      locks[i].sample = samples[i];
      locks[i].unit = unit;
      list.push_back(&locks[i]);
    }
    TZNFormUnitCollisionSystem system;
    system.ComputeCollidedRect(c, 1024, list);
    std::vector<TPoint> out;
    for (const TZNFormLock& l : locks) out.push_back(l.sample);
    return out;
  }
  void SetUp() override {
    FormTest::SetUp();
    unit = Member("Sword", 1608, 1608);
  }
  CZNUnit* unit = nullptr;
};

TEST_F(CollisionTest, TheSecondSlotInACellMoves) {
  const std::vector<TPoint> out = Collide(TPoint{1608, 1608}, {{1700, 1600}, {1702, 1601}});
  EXPECT_EQ(out[0], (TPoint{1700, 1600}));
  EXPECT_NE(out[1].x >> 4 == 1700 >> 4 && out[1].y >> 4 == 1600 >> 4, true);
  EXPECT_EQ(out[1].x % 16, 8);  // a moved slot stands on a cell's centre
  EXPECT_EQ(out[1].y % 16, 8);
}

TEST_F(CollisionTest, ASlotOnAWallGoesToTheBestCellOfTheBox) {
  // Centre cell (100, 100); a wall two cells thick at x 103..104. The slot
  // on (104, 100): in the box x 100..104 the scores (half the path cells
  // plus the squared distance) are 16, 9, 5 for cells 100, 101, 102.
  for (int32_t y = 90; y <= 110; ++y) {
    Block(103, y);
    Block(104, y);
  }
  const std::vector<TPoint> out = Collide(TPoint{1608, 1608}, {{1672, 1608}, {1608, 1560}});
  EXPECT_EQ(out[0], (TPoint{102 * 16 + 8, 1608}));
  EXPECT_EQ(out[1], (TPoint{1608, 1560})) << "a free slot stays";
  // A slot beyond the wall, cut off within the radius, comes to this side.
  for (int32_t y = 36; y <= 164; ++y) {
    Block(103, y);
    Block(104, y);
  }
  const std::vector<TPoint> far = Collide(TPoint{1608, 1608}, {{110 * 16, 1608}});
  EXPECT_LT(far[0].x, 103 * 16);
}

TEST_F(CollisionTest, ABlockedCentreStillFillsAroundIt) {
  Block(100, 100);
  const std::vector<TPoint> out = Collide(TPoint{1608, 1608}, {{1630, 1608}, {1608, 1608}, {1660, 1660}});
  EXPECT_EQ(out[0], (TPoint{1630, 1608}));
  EXPECT_FALSE(out[1].x >> 4 == 100 && out[1].y >> 4 == 100) << "the centre cell is not available";
  EXPECT_EQ(out[2], (TPoint{1660, 1660}));
}

TEST_F(CollisionTest, ASlotOffTheMapComesOntoIt) {
  const std::vector<TPoint> out = Collide(TPoint{40, 40}, {{-30, 40}, {40, -200}, {5000, 40}});
  for (const TPoint& p : out) {
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
    EXPECT_LT(p.x, 4096);
    EXPECT_LT(p.y, 4096);
  }
}

TEST_F(PlaceTest, HostileGatesAreWallsOnlyDuringThePlacement) {
  // A wall across x = 2200 with a gate gap at y 1984..2015; the slot stands
  // beyond it. A gate of player 1 (hostile to the hero's player 0) shuts
  // the gap for the placement; the hero's own open gate leaves it open.
  for (int32_t ty = 60; ty <= 200; ++ty)
    if (ty < 124 || ty > 125) {
      Block(137, ty);
      Block(138, ty);
    }
  // The fixture's game holds the player records.
  if (CZNPlayer* p0 = game->GetPlayer(0)) p0->relations[0] |= 1;
  if (CZNPlayer* p1 = game->GetPlayer(1)) p1->relations[0] &= ~1;
  struct Case {
    int32_t owner;
    int32_t state, grille;
    bool movedBack;
  } cases[] = {{1, 1, 70, true}, {0, 1, 70, false}, {0, 0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner * 10 + c.state);
    CZNFormObj* f = Formed("Column", 1);
    f->hero->dwFlags = (f->hero->dwFlags & ~0xFFFFu) | 1u;
    f->locks[0]->orig = TPoint{0, -300};
    f->reassignFlag = 0;
    CZNGate gate(TPoint{2200, 1984}, TPoint{2200, 2015});
    gate.SetPos(2208, 2000);
    gate.dwFlags = (gate.dwFlags & ~0xFFFFu) | (1u << c.owner);
    gate.state = c.state;
    gate.grilley = c.grille;
    SetGatesForPaths({&gate});
    f->PlaceSample(TPoint{2000, 2000}, TPoint{1, 0});
    if (c.movedBack)
      EXPECT_LT(f->locks[0]->sample.x, 2200);
    else
      EXPECT_EQ(f->locks[0]->sample, (TPoint{2300, 2000}));
    EXPECT_EQ(map->pass.Get(137, 124), 0u) << "the gap is open again";
    EXPECT_EQ(map->pass.Get(138, 125), 0u);
    SetGatesForPaths({});
  }
}

TEST_F(PlaceTest, AfterAHalfTurnFrontAndBackSwap) {
  // Two swordsmen ahead of and behind the hero; the army turns round: the
  // one that stood ahead (north) takes the slot that now lies north.
  CZNFormObj* f = Formed("Column", 2);
  f->PlaceSample(TPoint{2000, 2000}, TPoint{0, -1});
  CZNUnit* north = nullptr;
  CZNUnit* south = nullptr;
  for (TZNFormLock* l : f->locks) {
    l->unit->SetPos(l->sample.x, l->sample.y);
    (l->sample.y < 2000 ? north : south) = l->unit;
  }
  ASSERT_NE(north, nullptr);
  ASSERT_NE(south, nullptr);
  const TPoint northOrig = north->formLock->orig;
  f->reassignFlag = 1;
  f->PlaceSample(TPoint{2000, 2000}, TPoint{0, 1});
  EXPECT_LT(north->formLock->sample.y, 2000);
  EXPECT_GT(south->formLock->sample.y, 2000);
  EXPECT_EQ(south->formLock->orig, northOrig);
  EXPECT_EQ(f->reassignFlag, 0);
}

TEST_F(PlaceTest, EqualDistancesGiveTheLastLockOfTheClass) {
  CZNUnit* u = Member("Sword", 500, 500);
  CZNUnit* a = Member("Archer", 500, 500);
  std::vector<TZNFormLock> locks(4);
  std::vector<TZNFormLock*> list;
  for (TZNFormLock& l : locks) {
    l.cls = Class("Sword");
    l.sample = TPoint{520, 500};
    list.push_back(&l);
  }
  locks[2].cls = Class("Archer");
  BestAssign({u, a}, TPoint{0, 0}, list, TPoint{0, 0});
  EXPECT_EQ(u->formLock, &locks[3]);
  EXPECT_EQ(locks[3].unit, u);
  EXPECT_EQ(a->formLock, &locks[2]);
  EXPECT_EQ(locks[0].unit, nullptr);
  u->formLock = nullptr;
  a->formLock = nullptr;
}

TEST_F(PlaceTest, UnitsTakeTheSlotNearestTheirPlaceInTheArmy) {
  // Offsets from the army's centroid against offsets from the slots'.
  CZNUnit* west = Member("Sword", 100, 500);
  CZNUnit* east = Member("Sword", 300, 500);
  std::vector<TZNFormLock> locks(2);
  locks[0].sample = TPoint{1090, 700};
  locks[1].sample = TPoint{910, 700};
  for (TZNFormLock& l : locks) l.cls = Class("Sword");
  BestAssign({east, west}, TPoint{200, 500}, {&locks[0], &locks[1]}, TPoint{1000, 700});
  EXPECT_EQ(west->formLock, &locks[1]);
  EXPECT_EQ(east->formLock, &locks[0]);
  west->formLock = east->formLock = nullptr;
}

}  // namespace
