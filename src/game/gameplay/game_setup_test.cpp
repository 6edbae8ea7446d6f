/*
 * Pins down the set-up record: its defaults, check value, 240-byte form, text fields and the
 * summary built from it. The tests start from the record that Defaults makes and change single
 * fields, so the expected values rest on those defaults too. The summary tests also replace lookup
 * functions and g_constIni, which the whole program shares, and put them back after use.
 */
#include "game/gameplay/game_setup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/shell/app_main.h"

namespace {

// A clock of 1 ms makes the seed the bare multiplier, so the record is the same in each run. The
// clear comes first because SetDefaultGameSetup leaves the arrays other than control as they are.
TZNGameSetup Defaults() {
  TZNGameSetup s;
  ClearGameSetup(&s);
  SetDefaultGameSetup(&s, 1, 4);
  return s;
}

TEST(GameSetup, DefaultsAtOneMillisecondGiveTheKnownRecord) {
  const TZNGameSetup s = Defaults();
  EXPECT_EQ(s.seed, 0x87654321u);
  EXPECT_EQ(s.maxplayers, 4);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(s.control[r], r < 4 ? 2 : 0) << r;
  // The low half, 0x1000, is the build number; the high half, 0x43B1, comes from the options and
  // the seed. A new build number or a changed default needs a new value here and in the bytes
  // below.
  EXPECT_EQ(s.check, 0x43B11000u);
  EXPECT_EQ(s.worldpop, 100);
  EXPECT_EQ(s.startinggold, -1);
  EXPECT_EQ(s.gamespeed, -1);
  EXPECT_EQ(s.sharedsupport, 1);
  EXPECT_EQ(s.season, 1);
  EXPECT_EQ(s.mapsize, 1);

  uint8_t bytes[kGameSetupBytes];
  GameSetupToBytes(s, bytes);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x10);
  EXPECT_EQ(bytes[2], 0xB1);
  EXPECT_EQ(bytes[3], 0x43);
  // maxplayers sits at 72: seven 32-bit fields, three 8-byte arrays and five more 32-bit fields
  // come before it, 28 + 24 + 20.
  EXPECT_EQ(bytes[72], 0x04);
  EXPECT_EQ(bytes[73], 0x00);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 96), "1 Elimination");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 144), "data/RandomMap/Continent.rm.xml");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[28 + i], i);
}

TEST(GameSetup, ChecksumCoversSummedOptionsOnly) {
  const TZNGameSetup base = Defaults();
  const uint32_t check = ComputeSettingsChecksum(base);
  struct Case {
    const char* what;
    std::function<void(TZNGameSetup&)> change;
    bool changes;
  };
  const std::vector<Case> cases = {
      {"seed", [](TZNGameSetup& s) { s.seed += 1; }, true},
      {"worldpop", [](TZNGameSetup& s) { s.worldpop = 150; }, true},
      {"nofogofwar", [](TZNGameSetup& s) { s.nofogofwar = 1; }, true},
      {"randommapflags", [](TZNGameSetup& s) { s.randommapflags = 0x100; }, true},
      {"maxplayers", [](TZNGameSetup& s) { s.maxplayers = 8; }, true},
      {"mapname", [](TZNGameSetup& s) { CopySetupText(s.mapname, sizeof s.mapname, "Scenarios/duel"); }, false},
      {"victorycond", [](TZNGameSetup& s) { CopySetupText(s.victorycond, 32, "2 Capture"); }, false},
      {"indexmap", [](TZNGameSetup& s) { std::swap(s.indexmap[0], s.indexmap[1]); }, false},
      {"race", [](TZNGameSetup& s) { s.race[3] = 1; }, false},
      {"humans", [](TZNGameSetup& s) { s.humans = 2; }, false},
  };
  for (const Case& c : cases) {
    TZNGameSetup s = base;
    c.change(s);
    EXPECT_EQ(ComputeSettingsChecksum(s) != check, c.changes) << c.what;
  }
  EXPECT_NE(ComputeSettingsChecksum(base, kBuildNumber + 1), check);
}

TEST(GameSetup, BytesReadBackEqual) {
  TZNGameSetup s = Defaults();
  // The check value stays as it was for the defaults, and the read below is still expected to
  // succeed: GameSetupFromBytes is not expected to compare it.
  s.nobonus = -7, s.randommapflags = 0x1FE, s.humans = 1, s.free = 3, s.difficulty[2] = 2, s.profile[5] = 9;
  s.race[1] = 1, s.mapsize = 16384, s.season = 3;
  CopySetupText(s.victorytreshold, sizeof s.victorytreshold, "200");
  uint8_t bytes[kGameSetupBytes];
  GameSetupToBytes(s, bytes);
  TZNGameSetup back;
  ASSERT_EQ(GameSetupFromBytes(bytes, sizeof bytes, &back), nullptr);
  EXPECT_TRUE(back == s);
  EXPECT_STREQ(GameSetupFromBytes(bytes, sizeof bytes - 1, &back), "INVALIDFORMAT");
  // Unterminated texts are cut at their last byte.
  std::memset(bytes + 96, 'x', 32 + 16 + 92);
  ASSERT_EQ(GameSetupFromBytes(bytes, sizeof bytes, &back), nullptr);
  // The fill covers bytes 96 to 235, just the three texts, and stops before season. Each length is
  // the field size less one byte for the terminator.
  EXPECT_EQ(std::strlen(back.victorycond), 31u);
  EXPECT_EQ(std::strlen(back.victorytreshold), 15u);
  EXPECT_EQ(std::strlen(back.mapname), 91u);
}

TEST(GameSetup, LongTextsAreCutAtACharacterBoundary) {
  char field[8];
  // Eight bytes hold seven of text and the terminator. Six letters leave one byte free, too little
  // for the two-byte character, so it is dropped whole; after five letters it just fits and the z
  // is lost.
  CopySetupText(field, sizeof field, "abcdef\xC3\xA9z");  // 'é' would straddle the end
  EXPECT_STREQ(field, "abcdef");
  CopySetupText(field, sizeof field, "abcde\xC3\xA9z");
  EXPECT_STREQ(field, "abcde\xC3\xA9");
  CopySetupText(field, sizeof field, "short");
  EXPECT_STREQ(field, "short");
}

std::string TemplateName(const char* path) {
  return std::strcmp(path, "data/RandomMap/Continent.rm.xml") == 0 ? "Continent" : "";
}

// The lookups are global, so they are set back to the built-in ones after each test; otherwise a
// later test would see the names of an earlier one.
class SummaryTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTemplateNameLookup(TemplateName); }
  void TearDown() override {
    SetTemplateNameLookup(nullptr);
    SetFixedMapInfoLookup(nullptr);
    SetVictoryLimitLookup(nullptr);
  }
};

TEST_F(SummaryTest, DefaultsOfARandomMap) {
  const std::string text = FormatSettingsSummary(Defaults());
  // Compared as a whole, so the order of the lines counts, and so does what is absent: no Limit
  // line, as the built-in threshold text is empty, and no line for kRandomMapNoItemHolders.
  EXPECT_EQ(text,
            "Random map: Continent\n"
            "Map size: Normal\n"
            "Victory: Elimination\n"
            "World pop: Normal\n"
            "Starting gold: Default\n"
            "Game speed: Variable\n"
            "Exploration: Yes\n"
            "Fog of war: Yes\n"
            "Shared control: No\n"
            "Shared support: Yes\n"
            "Caves: Enabled\n"
            "Teuton tents: Enabled\n"
            "Stonehenges: Enabled\n"
            "Ruins: Enabled\n"
            "Outposts: Enabled\n"
            "Additional villages: Enabled\n"
            "Additional strongholds: Enabled\n"
            "Wildlife: Enabled\n");
}

TEST_F(SummaryTest, OptionsAndPopulationNames) {
  struct Case {
    int32_t worldpop;
    const char* line;
  };
  // Low runs from 50 to 99, Normal up to 149 and High from 150 to 199. Outside these the line
  // stays but carries no name.
  const Case cases[] = {{49, "World pop: \n"},   {50, "World pop: Low\n"},   {99, "World pop: Low\n"},
                        {149, "World pop: Normal\n"}, {150, "World pop: High\n"}, {199, "World pop: High\n"},
                        {200, "World pop: \n"},  {-100, "World pop: \n"}};
  for (const Case& c : cases) {
    TZNGameSetup s = Defaults();
    s.worldpop = c.worldpop;
    EXPECT_NE(FormatSettingsSummary(s).find(c.line), std::string::npos) << c.worldpop;
  }
  TZNGameSetup s = Defaults();
  s.startinggold = 3000;
  s.noexploration = 1, s.nofogofwar = 1, s.sharedcontrol = 1, s.sharedsupport = 0;
  s.randommapflags = kRandomMapNoRuins | kRandomMapNoWildlife;
  CopySetupText(s.victorycond, sizeof s.victorycond, "Conquest");
  const std::string text = FormatSettingsSummary(s);
  for (const char* line : {"Starting gold: 3000\n", "Exploration: No\n", "Fog of war: No\n", "Shared control: Yes\n",
                           "Shared support: No\n", "Ruins: Disabled\n", "Wildlife: Disabled\n", "Caves: Enabled\n",
                           "Victory: Conquest\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST_F(SummaryTest, SpeedNameFromTheGameConstants) {
  CHashIni constants(10, 10, nullptr, false);
  constants.SetInt("GamePlay", "SlowSpeed", 500);
  constants.SetInt("GamePlay", "NormalSpeed", 1000);
  constants.SetInt("GamePlay", "FastSpeed", 1500);
  constants.SetInt("GamePlay", "FastestSpeed", 2000);
  CHashIni* saved = g_constIni;
  // The local table must be out of g_constIni before it goes out of scope. EXPECT checks do not
  // leave the test early, so the restoring line is reached.
  g_constIni = &constants;
  struct Case {
    int32_t speed;
    const char* line;
  };
  // Each constant is the upper end of its band: 400 is still Slow, 1000 is exactly Normal, and
  // 1001 is already Fast.
  for (const Case& c : {Case{400, "Game speed: Slow\n"}, Case{1000, "Game speed: Normal\n"},
                        Case{1001, "Game speed: Fast\n"}, Case{2000, "Game speed: Fastest\n"}}) {
    TZNGameSetup s = Defaults();
    s.gamespeed = c.speed;
    EXPECT_NE(FormatSettingsSummary(s).find(c.line), std::string::npos) << c.speed;
  }
  g_constIni = saved;
}

const char* SmallMap(const char*, FixedMapSummaryInfo* out) {
  out->name = "Duel";
  out->description = "Two players";
  out->size = 8192;
  return nullptr;
}
const char* NoMap(const char*, FixedMapSummaryInfo*) { return "FILENOTFOUND"; }
std::string Limit(const char* cond, const char* treshold) {
  return *treshold ? std::string(treshold) + " of " + cond : std::string();
}

TEST_F(SummaryTest, FixedMaps) {
  TZNGameSetup s = Defaults();
  s.randommap = 0;
  CopySetupText(s.mapname, sizeof s.mapname, "Scenarios/duel");
  SetFixedMapInfoLookup(SmallMap);
  SetVictoryLimitLookup(Limit);
  CopySetupText(s.victorytreshold, sizeof s.victorytreshold, "5");
  const std::string text = FormatSettingsSummary(s);
  // Searching backwards from position 0 can match at the start only, so this checks how the text
  // begins. SmallMap's size of 8192 must read as Small.
  EXPECT_EQ(text.rfind("Map: Duel\nMap size: Small\nVictory: Elimination\nLimit: 5 of 1 Elimination\n", 0), 0u) << text;
  EXPECT_EQ(text.find("Enabled"), std::string::npos);
  EXPECT_NE(text.find("Map description: Two players\n"), std::string::npos);
  // An error from the lookup empties the whole summary, not just the map lines.
  SetFixedMapInfoLookup(NoMap);
  EXPECT_EQ(FormatSettingsSummary(s), "");
}

}  // namespace
