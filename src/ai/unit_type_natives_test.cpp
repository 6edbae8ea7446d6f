// The unit type functions through the scripts' own calls: the race's type
// names, the trainable-type mask, strength around a point and in a group by
// relation (own, cease-fire partner, enemy), the aim point of an area
// attack and the training check. Player numbers: 2 the computer player
// (index 1), 1 its cease-fire partner, 4 an enemy.
#include "ai/unit_type_natives.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/zone_natives_test_support.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"

namespace {

using ai_test::ZoneNativesTest;
using V = std::vector<int32_t>;

class UnitTypeTest : public ZoneNativesTest {
 protected:
  // A living soldier of the player at the point.
  CZNUnit* Soldier(int32_t player, TPoint at, int32_t level = 1) {
    CZNUnit* u = Unit(player, at);
    if (u) {
      u->health = u->maxhealth = 75;
      u->level = level;
    }
    return u;
  }
  static int32_t Strength(const CZNUnit* u) { return EvalUnitStrength(u) & 0xFFFF; }
  // A squad of eight soldiers of the player with these levels (its
  // strength set so that it is sampled).
  TZNSquad* Troop(int32_t player, const std::vector<int32_t>& levels, int32_t x) {
    std::vector<CZNUnit*> units;
    for (size_t i = 0; i < levels.size(); ++i)
      units.push_back(Soldier(player, TPoint{x, 100 + static_cast<int32_t>(i) * 40}, levels[i]));
    return Squad(player, 500, 1, 1, units);
  }
};

TEST_F(UnitTypeTest, TypeNamesFollowTheRace) {
  struct Case {
    int32_t type;
    bool rome;
    const char *unit, *research, *train;
  };
  const Case cases[] = {
      {0, false, "GSwordsman", "", "trainGSwordsman"},
      {0, true, "RHastatus", "", "trainRSwordsman"},
      {1, true, "RArcher", "Roman Archers", "trainRArcher"},
      {1, false, "GArcher", "", "trainGArcher"},
      {3, true, "RPrinciple", "Roman Principle", "trainRSpearman"},
      {5, false, "GWFighter", "Gaul Woman Warrior", "trainGWFighter"},
      {5, true, "RPraetorian", "Roman Pretorian", "trainRPretorian"},
      {6, true, "", "", ""},
      {-1, false, "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(UnitTypeClass(c.type, c.rome), c.unit) << c.type << c.rome;
    EXPECT_STREQ(UnitTypeResearch(c.type, c.rome), c.research) << c.type << c.rome;
    EXPECT_STREQ(UnitTypeTrainCommand(c.type, c.rome), c.train) << c.type << c.rome;
  }
  // Through the scripts, whose strings are released again.
  EXPECT_EQ(Run(B("UType(1, true) == \"RArcher\"") + B("UTech(1, false) == \"\"") +
                B("UTech(2, false) == \"Gaul Axeman\"") + B("UTrainCmd(4, true) == \"trainRHorseman\"") +
                B("UType(7, false) == \"\"")),
            (V{1, 1, 1, 1, 1}));
}

TEST_F(UnitTypeTest, TheMaskFollowsTheLimitAndTheArmy) {
  GetPlayerArmy(2)->ClassCount["RArcher"] = 2;
  EXPECT_EQ(Run("a = 0; " + B("CheckUEnabled(a, 3, -1, 2, false)") + "Note(a); " +  // no limit, no units
                "a = 7; " + B("CheckUEnabled(a, 3, 0, 1, true)") + "Note(a); " +     // never
                "a = 0; " + B("CheckUEnabled(a, 3, 2, 1, true)") + "Note(a); " +     // 2 of at most 2
                "a = 0; " + B("CheckUEnabled(a, 3, 3, 1, true)") + "Note(a); " +     // 2 of at most 3
                "a = 0; " + B("CheckUEnabled(a, 3, 1, 1, false)") + "Note(a); " +    // no GArcher yet
                B("UEnabled(4, 34)") + B("UEnabled(4, 1)") + B("UEnabled(-2147483648, 31)")),
            (V{1, 4, 0, 5, 0, 0, 1, 2, 1, 2, 1, 0, 1}));
  // A bad type or player number leaves the mask alone.
  for (const char* args : {"a, 3, -1, 6, false", "a, 3, -1, -1, true", "a, 0, -1, 1, true", "a, 17, -1, 1, true"})
    EXPECT_EQ(Run(std::string("a = 9; ") + B(std::string("CheckUEnabled(") + args + ")") + "Note(a);"), (V{0, 9}))
        << args;
}

TEST_F(UnitTypeTest, EvalSumsTheUnitsInTheCircleByRelation) {
  const CZNUnit* own = Soldier(1, TPoint{1000, 1000}, 2);
  const CZNUnit* edge = Soldier(1, TPoint{1300, 1000});  // exactly at the range: inside
  const CZNUnit* partner = Soldier(0, TPoint{1100, 1100}, 3);
  const CZNUnit* enemy = Soldier(3, TPoint{900, 800}, 4);
  const CZNUnit* enemy2 = Soldier(5, TPoint{1000, 1250});
  Soldier(3, TPoint{1301, 1000});  // just outside
  Soldier(3, TPoint{2000, 2000});  // far away
  CZNSettlement* st = Settled("Townhall", 3, TPoint{1000, 900}, 1);  // a building is no unit
  ASSERT_NE(st, nullptr);
  const V expected{Strength(own) + Strength(edge), Strength(partner), Strength(enemy) + Strength(enemy2)};
  ASSERT_GT(expected[0], 0);
  EXPECT_EQ(Run("Eval(2, Point(1000, 1000), 300, a, b, c); Note(a); Note(b); Note(c);"), expected);
  // The partner's own view: its partner player 2 is no enemy of it here,
  // since the cease fire goes both ways in the fixture.
  EXPECT_EQ(Run("Eval(1, Point(1000, 1000), 300, a, b, c); Note(a); Note(b); Note(c);"),
            (V{expected[1], expected[0], expected[2]}));
  // No viewer: every sum 0, whatever the outputs held.
  for (const char* player : {"17", "0", "-3"})
    EXPECT_EQ(Run(std::string("a = 5; b = 5; c = 5; Eval(") + player +
                  ", Point(1000, 1000), 300, a, b, c); Note(a); Note(b); Note(c);"),
              (V{0, 0, 0}))
        << player;
  // A circle that leaves the map, and a negative range.
  EXPECT_EQ(Run("Eval(4, Point(-200, -200), 10000, a, b, c); Note(c); Eval(2, Point(1000, 1000), -1, a, b, c); "
                "Note(a);"),
            (V{Strength(own) + Strength(edge) + Strength(partner) + Strength(enemy2), 0}))
      << "player 4 sees players 1, 2 and 6 as enemies";
}

TEST_F(UnitTypeTest, EvalGroupSumsTheUnitsOfTheNamedGroup) {
  CreateNameRegistries();
  CZNUnit* a = Soldier(1, TPoint{100, 100}, 3);
  CZNUnit* b = Soldier(3, TPoint{3000, 3000});
  CZNSettlement* st = Settled("Townhall", 1, TPoint{500, 500}, 1);
  ASSERT_NE(st, nullptr);
  auto* group = new CZNGroupQuery();
  group->AddObject(a);
  group->AddObject(b);
  group->AddObject(KindOf<CZNMapObj>(GetObjectByHandle(st->centralbuilding)));
  ASSERT_EQ(GetGroupsRegistry()->AddGroup(group, "Guards"), nullptr);
  EXPECT_EQ(Run("Note(EvalGroup(\"Guards\")); Note(EvalGroup(\"guards\")); Note(EvalGroup(\"\"));"),
            (V{Strength(a) + Strength(b), 0, 0}));
  DestroyAllQueries();
  EXPECT_EQ(EvalNamedGroup("Guards"), 0) << "no registry";
}

TEST_F(UnitTypeTest, BestMDPosAimsAtTheBestEnemySquad) {
  // The shooter of player 2 in zone 2; two enemy squads 600 away: A of five
  // enemies alone, B of seven enemies among four of the shooter's units.
  CZNUnit* shooter = Soldier(1, TPoint{1400, 1000});
  Squad(1, 10, 2, 2, {shooter});
  std::vector<CZNUnit*> a, b;
  for (int32_t i = 0; i < 5; ++i) a.push_back(Soldier(3, TPoint{2000 + i * 10, 1000}));
  for (int32_t i = 0; i < 7; ++i) b.push_back(Soldier(3, TPoint{1400 + i * 10, 1600}));
  for (int32_t i = 0; i < 4; ++i) Soldier(1, TPoint{1400 + i * 10, 1620});
  Squad(3, 50, 2, 2, a);
  Squad(3, 70, 2, 2, b);
  const std::string call = "p = u.BestMDPos(100, 0, 1000, 0, ";
  EXPECT_EQ(Run(call + "true); Note(p.x); Note(p.y); " + call + "false); Note(p.x); Note(p.y);", shooter->handle),
            (V{2000, 1000, 1400, 1600}));
  // Out of range either way: none.
  EXPECT_EQ(Run("p = u.BestMDPos(100, 700, 1000, 0, false); Note(p.x); p = u.BestMDPos(100, 0, 599, 0, false); "
                "Note(p.x); p = u.BestMDPos(100, 0, 1000, 8, false); Note(p.x);",
                shooter->handle),
            (V{-1, -1, -1}));
  // A score of 3 or less never wins, whatever MinEval allows: five enemies
  // less four own units and no range bonus.
  EXPECT_EQ(Run("p = u.BestMDPos(100, 0, 600, -10, true); Note(p.x); Note(p.y);", shooter->handle),
            (V{2000, 1000}));
  EXPECT_EQ(Run("p = u.BestMDPos(15, 0, 600, -10, true); Note(p.x);", shooter->handle), (V{-1}))
      << "only two enemies within 15 of each leader";
  // A unit without a squad, or no unit.
  CZNUnit* loner = Soldier(1, TPoint{1400, 1100});
  EXPECT_EQ(Run("p = u.BestMDPos(100, 0, 1000, 0, false); Note(p.x); Note(p.y);", loner->handle), (V{-1, -1}));
  EXPECT_EQ(Run("p = u.BestMDPos(100, 0, 1000, 0, false); Note(p.x);"), (V{-1}));
}

TEST_F(UnitTypeTest, NeedTrainingComparesLevelsWithTheEnemies) {
  // Enemy player 4: levels at most 9, mean 6.
  Troop(3, {9, 9, 6, 6, 5, 5, 4, 4}, 3000);
  TZNSquad* own = Troop(1, {4, 4, 4, 4, 4, 4, 4, 4}, 200);
  EXPECT_EQ(Run(B("NeedTraining(2)")), (V{0})) << "4 + 5 is not below 9";
  for (uint16_t h : own->Units.handles) KindOf<CZNUnit>(GetObjectByHandle(h))->level = 3;  // 3 + 5 < 9
  EXPECT_EQ(Run(B("NeedTraining(2)")), (V{1}));
  EXPECT_TRUE(PlayerNeedsTraining(2));
  for (int32_t id : {0, 17, -1}) EXPECT_FALSE(PlayerNeedsTraining(id)) << id;
  EXPECT_FALSE(PlayerNeedsTraining(1)) << "player 1 (the cease-fire partner of 2) has no troops";
}

TEST_F(UnitTypeTest, NeedTrainingSamplesOnlyStrongEnemySquadsOfTheFirstEight) {
  TZNSquad* own = Troop(1, {1, 1, 1, 1, 1, 1, 1, 1}, 200);
  ASSERT_NE(own, nullptr);
  // Seven members, a peaceful squad, a squad of strength 0, players 9-16.
  Troop(3, {20, 20, 20, 20, 20, 20, 20}, 3000);
  Troop(4, {20, 20, 20, 20, 20, 20, 20, 20}, 3100)->flags |= SF_PEACEFUL;
  Troop(5, {20, 20, 20, 20, 20, 20, 20, 20}, 3200)->eval = 0;
  Troop(9, {20, 20, 20, 20, 20, 20, 20, 20}, 3300);
  EXPECT_FALSE(PlayerNeedsTraining(2));
  // A hero's level counts in the mean, not as the largest level: nine
  // members of level 6 with a level-30 hero leading: max 6 -> false.
  TZNSquad* enemy = Troop(6, {30, 6, 6, 6, 6, 6, 6, 6, 20}, 3400);
  KindOf<CZNUnit>(GetObjectByHandle(enemy->Units.handles[0]))->AddFlags(kMapObjHero);
  EXPECT_FALSE(PlayerNeedsTraining(2)) << "the ninth member (level 20) is not looked at";
  KindOf<CZNUnit>(GetObjectByHandle(enemy->Units.handles[1]))->level = 12;
  // max 12, mean (30 + 12 + 36) / 8 = 9, cap 13: 1 + 5 < 12.
  EXPECT_TRUE(PlayerNeedsTraining(2));
}

}  // namespace
