/*
 * Checks object placement from single helpers (rule order, group sizes, benefit sums) up to whole
 * runs of RunPlaceGameObjects. Apart from the rule order test, each test gets its reader from
 * State, which sets up a map, a small template library and the players' town points. Rules added
 * with AddRule stay readable afterwards, because placement leaves its attempts, counts and spots
 * in them, while Made finds the resulting objects on the map. Spots are random, so they are
 * checked against bounds.
 */
#include "randommap/game_objects.h"

#include <gtest/gtest.h>

#include <set>

#include "game/objects/building_kinds.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "randommap/random_map_phases.h"
#include "randommap/rnd_map.h"
#include "randommap/settlement_test_support.h"
#include "randommap/template_reader.h"

namespace {

using settlement_test::SettlementTest;

class GameObjectsTest : public SettlementTest {
 protected:
  // A generator state on a map of the size with the test library and one
  // player slot per town point.
  std::unique_ptr<TemplateReader> State(int32_t size, const std::vector<RmPoint>& towns) {
    // The map has to be current before the reader is made from GetCurrentMap, and the library has
    // to be written before the import reads it.
    UseMap(size);
    settings = Settings(size, static_cast<int>(towns.size()));
    auto state = std::make_unique<TemplateReader>(GetCurrentMap(), &settings, &rng);
    WriteLibrary(settlement_test::TestLibrary());
    EXPECT_EQ(state->RndMap->ImportSettlements("data/random_map.obj.xml", "data/none.grid"), nullptr);
    for (size_t i = 0; i < towns.size(); ++i) {
      RaceSlot& s = state->RaceSlots[i];
      s.player = static_cast<int16_t>(i);
      s.townX = s.villageX = towns[i].x;
      s.townY = s.villageY = towns[i].y;
    }
    return state;
  }
  GameObjRule* AddRule(TemplateReader* state, const char* cls, const char* set, int32_t min, int32_t max) {
    // The rule lives in the state's own array, so changes made through the returned pointer reach
    // the placement phase.
    GameObjRule& r = state->GameObjRules[state->GameObjRuleCount++];
    r = GameObjRule();
    r.Class = cls;
    r.SetName = set;
    r.MinCount = min;
    r.MaxCount = max;
    return &r;
  }
  // The map objects whose class is `cls`.
  std::vector<CZNMapObj*> Made(const char* cls) const {
    std::vector<CZNMapObj*> out;
    for (uint32_t h = 0; h < kSyncHandleCount; ++h)
      if (auto* m = KindOf<CZNMapObj>(GetObjectByHandle(h)))
        if (m->GetScriptClass() && m->GetScriptClass()->GetId() == cls) out.push_back(m);
    return out;
  }
  TZNRandomMapSettings settings;
};

TEST_F(GameObjectsTest, RulesAreServedInProportionToTheirProgress) {
  GameObjRule a, b;
  a.MinCount = 1;
  b.MinCount = 3;
  std::vector<GameObjRule*> rules{&a, &b};
  std::string order;
  // Progress follows from the attempts, so the loop counts them itself. After four steps A has 1
  // of 1 and B 3 of 3; neither is below its minimum, and the next call gives -1.
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t i = ChooseRule(rules, k, 4, false);
    ASSERT_GE(i, 0);
    order += i == 0 ? 'A' : 'B';
    ++rules[static_cast<size_t>(i)]->Attempts;
  }
  EXPECT_EQ(order, "BBAB") << "at the third step both are at 0.5 and the earlier rule wins";
  EXPECT_EQ(ChooseRule(rules, 4, 4, false), -1);
}

TEST_F(GameObjectsTest, WithoutMinimumTheMaximumPhaseMakesEveryAttempt) {
  auto state = State(8192, {{2000, 2000}});
  // Minimums of 0 leave all attempts to the maximum phase. An attempt counts even when nothing
  // gets placed, so the unknown class still ends at 2.
  GameObjRule* huts = AddRule(state.get(), "Hut", "", 0, 3);
  huts->MinDist = 0;
  GameObjRule* none = AddRule(state.get(), "Nothing", "", 0, 2);
  RunPlaceGameObjects(state.get(), nullptr);
  EXPECT_EQ(huts->Attempts, 3);
  EXPECT_EQ(huts->Placed, 3);
  EXPECT_EQ(none->Attempts, 2);
  EXPECT_EQ(none->Placed, 0) << "an unknown class places nothing";
  EXPECT_EQ(Made("Hut").size(), 3u);
  for (CZNMapObj* h : Made("Hut")) EXPECT_EQ(KindOf<CZNScriptObj>(h)->GetPlayerNumber(), 14);
}

TEST_F(GameObjectsTest, GroupSizesFollowTheirBounds) {
  auto state = State(4096, {});
  struct Case {
    int32_t min, max;
    std::set<int32_t> sizes;
  } cases[] = {{1, 2, {1}}, {3, 3, {2, 3}}, {4, 6, {4, 5}}, {3, 5, {3, 4}}};
  // The minimum gets a draw between 0 and max - min - 1. For 4-6 that is 0 or 1, so 6 is not
  // reached; for 3-3 the second bound is -1, so a size of 2 can occur.
  for (const Case& c : cases) {
    std::set<int32_t> seen;
    for (int i = 0; i < 60; ++i) seen.insert(DrawGroupSize(state.get(), c.min, c.max));
    EXPECT_EQ(seen, c.sizes) << c.min << "-" << c.max;
  }
}

TEST_F(GameObjectsTest, GroupsGatherAroundTheirStartAndWolvesAreSeasoned) {
  auto state = State(8192, {});
  GameObjRule* pack = AddRule(state.get(), "Wolf", "", 1, 1);
  // Bounds of 4 and 6 give 4 or 5 members, hence the two size checks. GroupDist is the least
  // distance between any two of them.
  pack->MinGroup = 4, pack->MaxGroup = 6, pack->GroupDist = 64;
  ASSERT_TRUE(PlaceObjectGroup(state.get(), pack, 4000, 4000));
  const std::vector<CZNMapObj*> wolves = Made("Wolf");
  ASSERT_GE(wolves.size(), 4u);
  ASSERT_LE(wolves.size(), 5u);
  EXPECT_EQ(wolves[0]->x, 4000);
  for (size_t i = 0; i < wolves.size(); ++i) {
    EXPECT_EQ(KindOf<CZNUnit>(wolves[i])->experience, ExperienceThreshold(11));
    EXPECT_EQ(KindOf<CZNScriptObj>(wolves[i])->GetPlayerNumber(), 14);
    for (size_t j = 0; j < i; ++j) {
      const int64_t dx = wolves[i]->x - wolves[j]->x, dy = wolves[i]->y - wolves[j]->y;
      EXPECT_GE(dx * dx + dy * dy, 64 * 64);
    }
  }
  EXPECT_EQ(pack->placedPoints.size(), 1u);
  // A water group on land is refused.
  pack->Water = 1;
  EXPECT_FALSE(PlaceObjectGroup(state.get(), pack, 2000, 2000));
}

TEST_F(GameObjectsTest, SpotsKeepTheMarginAndTheirDistance) {
  auto state = State(8192, {{2000, 2000}});
  GameObjRule* huts = AddRule(state.get(), "Hut", "", 1, 1);
  huts->MinDist = 3000;
  huts->placedPoints = {{4096, 4096}};
  // The margin in 32-unit cells is 92 / 32 + 2 = 4 across and 8 down, so x runs from 128 to 8063
  // and y from 256 to 7935.
  const int32_t mx = (60 + 32) / 32 + 2, my = mx + 4;
  for (int i = 0; i < 50; ++i) {
    RmPoint p;
    // A search may give up after its 100 draws, so only the spots it finds are checked.
    if (!FindGameObjSpot(state.get(), nullptr, huts, &p)) continue;
    EXPECT_GE(p.x, mx * 32);
    EXPECT_LT(p.x, 8192 - mx * 32);
    EXPECT_GE(p.y, my * 32);
    EXPECT_LT(p.y, 8192 - my * 32);
    const int64_t dx = p.x - 4096, dy = p.y - 4096;
    EXPECT_GE(dx * dx + dy * dy, int64_t(3000) * 3000);
  }
  // A margin wider than the map finds nothing and draws nothing.
  GameObjRule* big = AddRule(state.get(), "", "Town", 1, 1);
  state->RndMap->records[0].width = 9000;
  const uint32_t before = rng.GetState();
  RmPoint p;
  EXPECT_FALSE(FindGameObjSpot(state.get(), nullptr, big, &p));
  EXPECT_EQ(rng.GetState(), before);
}

TEST_F(GameObjectsTest, NeutralTownsTakeTheirAreasRaceAndStartSmall) {
  auto state = State(16384, {{3000, 3000}});
  state->RacePoints[0] = {{3000, 3000}};  // a Gaul area around the only town
  GameObjRule* towns = AddRule(state.get(), "", "Town", 1, 1);
  // The distance also holds towards the player's town, which the run enters in placedPoints ahead
  // of its own spot.
  towns->MinDist = 2000;
  RunPlaceGameObjects(state.get(), nullptr);
  ASSERT_EQ(towns->Placed, 1);
  ASSERT_EQ(towns->placedPoints.size(), 2u) << "the player's town point, then the new spot";
  const RmPoint spot = towns->placedPoints[1];
  const int64_t dx = spot.x - 3000, dy = spot.y - 3000;
  EXPECT_GE(dx * dx + dy * dy, int64_t(2000) * 2000);
  ASSERT_EQ(Made("GHall").size(), 1u);
  ASSERT_EQ(Settlements().size(), 1u);
  CZNSettlement* s = Settlements()[0];
  EXPECT_EQ(s->GetPlayerNumber(), 14);
  EXPECT_EQ(s->maxpop, 12) << "the record's 25, halved";
  EXPECT_EQ(s->population, 5);
}

TEST_F(GameObjectsTest, SingleObjectsLeaveOtherSettlementsAlone) {
  auto state = State(8192, {{2000, 2000}});
  // The player's village is settlement 0.
  ASSERT_EQ(ImportMapObjects(state.get(), 2, 6000, 6000, 1), nullptr);
  ASSERT_EQ(Settlements().size(), 1u);
  // Noted after the import, so that only the unit placement can change it. The village is the one
  // settlement a stray adjustment could hit.
  const int32_t population = Settlements()[0]->population;
  GameObjRule* units = AddRule(state.get(), "Footman", "", 2, 2);
  units->MinDist = 0;
  RunPlaceGameObjects(state.get(), nullptr);
  EXPECT_EQ(units->Placed, 2);
  EXPECT_EQ(Settlements().size(), 1u);
  EXPECT_EQ(Settlements()[0]->population, population) << "a unit makes no settlement to adjust";
}

TEST_F(GameObjectsTest, TeleportsComeInLinkedPairsFarApart) {
  auto state = State(8192, {});
  GameObjRule* caves = AddRule(state.get(), "Gate2", "", 1, 1);
  caves->MinDist = 0;
  // A percentage of the map's width: 8192 * 40 / 100 = 3276 units. The later 200 asks for 16384,
  // more than the diagonal of about 11585, so no pair can meet it.
  state->TeleportMinDist = 40;
  ASSERT_TRUE(TryPlaceGameObj(state.get(), nullptr, caves, false));
  const std::vector<CZNMapObj*> pair = Made("Gate2");
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_EQ(KindOf<CZNTeleport>(pair[0])->destination, pair[1]->handle);
  EXPECT_EQ(KindOf<CZNTeleport>(pair[1])->destination, pair[0]->handle);
  const int64_t dx = pair[0]->x - pair[1]->x, dy = pair[0]->y - pair[1]->y;
  EXPECT_GE(dx * dx + dy * dy, int64_t(8192 * 40 / 100) * (8192 * 40 / 100));
  // Farther than the map allows: every pair is refused.
  state->TeleportMinDist = 200;
  EXPECT_FALSE(TryPlaceGameObj(state.get(), nullptr, caves, false));
  EXPECT_EQ(Made("Gate2").size(), 2u);
}

TEST_F(GameObjectsTest, BenefitSumsAndTheirBalance) {
  auto state = State(16384, {{4096, 8192}, {16000, 8192}});
  // A share is benefit * width / distance, here 3 * 16384 / 4096 = 12. Slot 1 has a town point
  // too, but its -1 keeps it out.
  float sums[8] = {0, -1, -1, -1, -1, -1, -1, -1};
  AddBenefit(state.get(), sums, 8192, 8192, 3);
  EXPECT_FLOAT_EQ(sums[0], 12.0f) << "16384 wide, 4096 from the one town";
  EXPECT_FLOAT_EQ(sums[1], -1.0f);
  float onTown[8] = {0, -1, -1, -1, -1, -1, -1, -1};
  AddBenefit(state.get(), onTown, 4096, 8192, 1);
  EXPECT_FLOAT_EQ(onTown[0], 16384.0f) << "a spot on the town counts as one unit away";
  // For 12 and 6 the mean is 9 and the deviation 3, which gives 1/3; entries of -1 do not count.
  struct Case {
    float sums[8];
    float imbalance;
  } cases[] = {{{12, 6, -1, -1, -1, -1, -1, -1}, 1.0f / 3},
               {{5, 5, 5, -1, -1, -1, -1, -1}, 0},
               {{0, 0, -1, -1, -1, -1, -1, -1}, 0},
               {{-1, -1, -1, -1, -1, -1, -1, -1}, 0}};
  for (const Case& c : cases) EXPECT_NEAR(BenefitImbalance(c.sums), c.imbalance, 1e-6);
  // Of two spots the one nearer the poorer player wins.
  float both[8] = {10, 0, -1, -1, -1, -1, -1, -1};
  // The first spot lies 104 from the richer player and makes the sums about 167.5 and 1.4, an
  // imbalance of 0.98. The second lies 100 from the poorer one and gives 11.4 and 163.8, or 0.87,
  // so it wins.
  const std::vector<RmPoint> spots{{4200, 8192}, {15900, 8192}};
  EXPECT_EQ(ChooseFairestSpot(state.get(), spots, both, 1), 1u);
  EXPECT_GT(both[1], 100.0f);
}

}  // namespace
