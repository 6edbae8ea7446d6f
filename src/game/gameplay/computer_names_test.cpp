/*
 * Checks name picking with a seeded generator and an in-memory constants table, and the digit
 * counts of MakeGuidHex for several buffer sizes.
 */
#include "game/gameplay/computer_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "foundation/hash_ini.h"
#include "foundation/random.h"

namespace {

class ComputerNamesTest : public ::testing::Test {
 protected:
  // The name-use tables outlive a test, so numbers taken in one would otherwise count as used in
  // the next.
  void SetUp() override { ResetComputerPlayerNames(); }
  CHashIni ini{8, 32, nullptr, false};
  CLcgRandom random;
};

TEST_F(ComputerNamesTest, PlayersOfOneListGetDifferentNames) {
  ini.SetInt("GamePlay", "GaelicNames", 2);
  ini.SetString("GamePlay", "GName000", "Brannoc");
  ini.SetString("GamePlay", "GName001", "Ailith");
  random.SetSeed(7);
  std::set<std::string> names;
  names.insert(PickComputerPlayerName(true, &random, &ini));
  names.insert(PickComputerPlayerName(true, &random, &ini));
  // Comparing sets leaves the order open, so the test does not depend on which name the seed gives
  // first.
  EXPECT_EQ(names, (std::set<std::string>{"Brannoc (AI)", "Ailith (AI)"}));
}

TEST_F(ComputerNamesTest, MissingNamesGiveOnlyTheMarkAndNoCountDrawsNothing) {
  ini.SetInt("GamePlay", "RomanNames", 3);  // keys missing
  ini.SetInt("GamePlay", "GaelicNames", -4);
  random.SetSeed(11);
  CLcgRandom reference;
  reference.SetSeed(11);
  EXPECT_EQ(PickComputerPlayerName(false, &random, &ini), " (AI)");
  // Repeats the one draw expected so far: three names give the range 0 to 2, and with cleared
  // tables the first draw is accepted.
  reference.Range(0, 2);
  EXPECT_EQ(PickComputerPlayerName(true, &random, &ini), " (AI)");  // non-positive count
  CHashIni empty(8, 8, nullptr, false);
  EXPECT_EQ(PickComputerPlayerName(true, &random, &empty), " (AI)");  // no count at all
  EXPECT_EQ(random.Range(0, 1000), reference.Range(0, 1000));        // one draw in all
}

TEST(MakeGuidHex, DigitsFollowTheSize) {
  struct Case {
    int32_t size;
    size_t upper;
    size_t lower;
  } cases[] = {{33, 32, 0}, {40, 32, 0}, {10, 8, 1}, {3, 2, 0}, {2, 0, 1}, {1, 0, 0}};
  for (const Case& c : cases) {
    char buffer[64];
    // Z is not a hexadecimal digit, so a position the function failed to write would fail the
    // isxdigit check below.
    std::memset(buffer, 'Z', sizeof buffer);
    ASSERT_TRUE(MakeGuidHex(buffer, c.size)) << c.size;
    const std::string text = buffer;
    ASSERT_EQ(text.size(), c.upper + c.lower) << c.size;
    for (size_t i = 0; i < text.size(); ++i) {
      const char ch = text[i];
      ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(ch))) << text;
      // Decimal digits have no case and pass both branches; only a letter of the wrong case fails.
      if (i < c.upper) EXPECT_FALSE(std::islower(static_cast<unsigned char>(ch))) << text;
      else EXPECT_FALSE(std::isupper(static_cast<unsigned char>(ch))) << text;
    }
  }
  char untouched[4] = "abc";
  EXPECT_FALSE(MakeGuidHex(untouched, 0));
  EXPECT_STREQ(untouched, "abc");
}

}  // namespace
