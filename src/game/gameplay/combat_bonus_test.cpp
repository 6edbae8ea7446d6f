/*
 * Loads small XML texts against a fixed class tree and compares the resulting percentages. The
 * cases cover inheritance on both sides, rejected elements and a file that fails to parse.
 */
#include "game/gameplay/combat_bonus.h"

#include <gtest/gtest.h>

#include "game/gameplay/rules_test_support.h"

namespace {

class CombatBonusTest : public gameplay_test::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // A11 lies two levels below A, so a bonus has to pass through A1 to reach it, and X stands
    // outside both trees.
    LoadClasses({{"A", ""}, {"A1", "A"}, {"A2", "A"}, {"A11", "A1"}, {"D", ""}, {"D1", "D"}, {"X", ""}});
  }
  const char* Load(const std::string& body) {
    dir.Write("b.xml", "<bonuses>" + body + "</bonuses>");
    return table.Load("b.xml");
  }
  int32_t Bonus(const char* a, const char* d) { return table.GetBonus(Class(a), Class(d)); }
  CZNCombatBonusTable table;
};

TEST_F(CombatBonusTest, DerivedClassesInheritUnlessListed) {
  ASSERT_EQ(Load("<bonus attacker='A' defender='D' bonus='150'/>"
                 "<group><BONUS ATTACKER='A1' Defender='D' Bonus='120'/></group>"),
            nullptr);
  struct Case {
    const char* a;
    const char* d;
    int32_t bonus;
  } cases[] = {
      {"A", "D", 150},  {"A1", "D", 120}, {"A11", "D", 120}, {"A2", "D", 150}, {"A", "D1", 150},
      // (A, D) comes first in registry order and reaches (A1, D1) through
      // (A, D1) before the listed (A1, D) is followed: first one wins.
      {"A1", "D1", 150}, {"A11", "D1", 150}, {"A2", "D1", 150}, {"D", "A", 100}, {"X", "D", 100},
      {"A", "X", 100},
  };
  for (const Case& c : cases) EXPECT_EQ(Bonus(c.a, c.d), c.bonus) << c.a << " vs " << c.d;
  EXPECT_EQ(table.GetBonus(nullptr, Class("D")), 100);
}

TEST_F(CombatBonusTest, BadElementsAreSkippedAndTheFirstPairWins) {
  // The element with -5 is rejected before it is stored, so it does not claim the pair: 70 is the
  // first valid value for A against D, and 80 comes too late.
  ASSERT_EQ(Load("<bonus attacker='A' defender='D' bonus='-5'/>"
                 "<bonus attacker='Nobody' defender='D' bonus='50'/>"
                 "<bonus attacker='A' defender='D'/>"
                 "<Bonus attacker='A' defender='D' bonus='70'/>"
                 "<bonus attacker='A' defender='D' bonus='80'/>"
                 "<bonus attacker='X' defender='X' bonus='99999999999'/>"),
            nullptr);
  EXPECT_EQ(Bonus("A", "D"), 70);
  EXPECT_EQ(Bonus("A1", "D1"), 70);
  // 99999999999 does not fit 32 bits and is expected to end at the largest int32_t.
  EXPECT_EQ(Bonus("X", "X"), 2147483647);
}

TEST_F(CombatBonusTest, ReaderErrorLeavesTheTableEmpty) {
  // The mismatch shows up only at the closing tag, after a valid pair has been read, so this
  // checks that pairs already collected are dropped.
  EXPECT_STREQ(Load("<bonus attacker='A' defender='D' bonus='150'/><bad>"), "EXPAT_TAG_MISMATCH");
  EXPECT_EQ(table.Count(), 0u);
  EXPECT_EQ(Bonus("A", "D"), 100);
  EXPECT_NE(table.Load("missing.xml"), nullptr);
}

}  // namespace
