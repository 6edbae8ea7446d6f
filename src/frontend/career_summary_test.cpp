/*
 * Checks CareerSummary against ini data built in memory. Records go in as numbered sections
 * through AddSection, Compute reads them back, and the tests compare totals, rank or check value.
 * Where the rank matters a test passes its own rank table; the others compare nothing that depends
 * on the program's constants.
 */
#include "frontend/career_summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "game/gameplay/player_stats.h"

namespace {

// Writes a record as section "game<n>".
void AddSection(CHashIni* ini, int n, const CZNPlayerStats& record) {
  // Written from a copy, so the caller's record stays as it is. A failed ASSERT here leaves just
  // this helper, and the calling test runs on.
  CZNPlayerStats copy = record;
  ASSERT_EQ(copy.WriteIni(ini, ("game" + std::to_string(n)).c_str()), nullptr);
}

// Sets the few fields the tests vary and leaves the others at their defaults. The fixed duration
// lets a test read the number of sections from gameTime, and zero damage gives a military score of
// 10.
CZNPlayerStats CareerSummaryGame(int32_t race, int32_t damageInflicted = 0, uint8_t multi = 0, uint8_t lost = 0) {
  CZNPlayerStats s;
  s.id = "0000000000000000000000000000000" + std::to_string(race);
  s.race = race;
  s.damage_inflicted = damageInflicted;
  s.multi = multi;
  s.lost = lost;
  s.duration = 1000;
  return s;
}

TEST(CareerSummary, NoGames) {
  CHashIni ini(10, 10, nullptr, false);
  CHashIni ranks(10, 10, nullptr, false);
  // Without games the rating is 0, which meets the first threshold of 0 but not the second of 20,
  // so the name must be "Recruit".
  ranks.SetInt("Ranks", "RanksCount", 2);
  ranks.SetInt("Ranks", "RankPoints0", 0);
  ranks.SetString("Ranks", "RankName0", "Recruit");
  ranks.SetInt("Ranks", "RankPoints1", 20);
  ranks.SetString("Ranks", "RankName1", "Veteran");
  CareerSummary s;
  ASSERT_EQ(s.Compute(&ini, &ranks), nullptr);
  EXPECT_EQ(s.valid, 1);
  EXPECT_EQ(s.Games(), 0u);
  EXPECT_EQ(s.singleWinPercent, 100u);
  EXPECT_EQ(s.multiWinPercent, 100u);
  EXPECT_EQ(s.favouriteRace, -1);
  EXPECT_EQ(s.favouriteRacePercent, 100u);
  EXPECT_EQ(s.Rating(), 0);
  EXPECT_EQ(s.rankName, "Recruit");
  // No section means no fold, so the seed comes out unchanged.
  EXPECT_EQ(s.check, kCareerCheckSeed);
}

TEST(CareerSummary, TheScanStopsAtTheFirstMissingNumberAndCountsWins) {
  CHashIni ini(10, 10, nullptr, false);
  AddSection(&ini, 0, CareerSummaryGame(0, 0, 0, 0));
  AddSection(&ini, 1, CareerSummaryGame(1, 0, 0, 1));
  // There is no game2, so this multiplayer win must not show up in any count.
  AddSection(&ini, 3, CareerSummaryGame(1, 0, 1, 0));
  CareerSummary s;
  ASSERT_EQ(s.Compute(&ini), nullptr);
  EXPECT_EQ(s.singleGames, 2u);
  EXPECT_EQ(s.multiGames, 0u);
  // One win in two games: 1 * 100 / 2.
  EXPECT_EQ(s.singleWinPercent, 50u);
  EXPECT_EQ(s.gameTime, 2000u);
  // Equal counts of races 0 and 1: the lower race wins.
  EXPECT_EQ(s.favouriteRace, 0);
  EXPECT_EQ(s.favouriteRacePercent, 50u);
}

TEST(CareerSummary, FavouriteRaceAndMaxima) {
  CHashIni ini(10, 10, nullptr, false);
  // Race 3 lies outside the counted range 0 to 2, so the race counts become 0, 1, 1 and the
  // percentage is taken from two games, not three.
  CZNPlayerStats a = CareerSummaryGame(3), b = CareerSummaryGame(2), c = CareerSummaryGame(1);
  a.level_max = 5, a.level_max_unit = "Druid", a.units_max = 7;
  b.level_max = 9, b.level_max_unit = "Hero", b.units_max = 3;
  // Same level as "Hero" but in a later section, so the name must not change, while its army of 12
  // is the largest. The two maxima thus come from different games.
  c.level_max = 9, c.level_max_unit = "Later", c.units_max = 12;
  AddSection(&ini, 0, a);
  AddSection(&ini, 1, b);
  AddSection(&ini, 2, c);
  CareerSummary s;
  ASSERT_EQ(s.Compute(&ini), nullptr);
  EXPECT_EQ(s.Games(), 3u);
  // Race 3 counts as a game, not for the favourite; races 1 and 2 tie.
  EXPECT_EQ(s.favouriteRace, 1);
  EXPECT_EQ(s.favouriteRacePercent, 50u);
  EXPECT_EQ(s.highestLevel, 9u);
  EXPECT_EQ(s.mostExperiencedUnit, "Hero");
  EXPECT_EQ(s.mostUnits, 12);
}

TEST(CareerSummary, Ranks) {
  CHashIni ranks(10, 10, nullptr, false);
  ranks.SetInt("Ranks", "RanksCount", 3);
  const char* names[] = {"Recruit", "Veteran", "Champion"};
  const int points[] = {0, 20, 50};
  for (int i = 0; i < 3; ++i) {
    ranks.SetInt("Ranks", ("RankPoints" + std::to_string(i)).c_str(), points[i]);
    ranks.SetString("Ranks", ("RankName" + std::to_string(i)).c_str(), names[i]);
  }
  struct Case {
    int32_t rating;  // the one game's military score
    const char* rank;
  };
  // Military score = (damage_inflicted + 1000) * 100 / 10000.
  for (const Case& c : {Case{35, "Veteran"}, Case{20, "Veteran"}, Case{80, "Champion"}, Case{10, "Recruit"}}) {
    CHashIni ini(10, 10, nullptr, false);
    // The score formula turned round: rating 35 needs 35 * 100 - 1000 = 2500 damage, and (2500 +
    // 1000) * 100 / 10000 is 35 again. The case of 20 sits exactly on a threshold, which counts as
    // reached.
    AddSection(&ini, 0, CareerSummaryGame(0, c.rating * 100 - 1000));
    CareerSummary s;
    ASSERT_EQ(s.Compute(&ini, &ranks), nullptr);
    EXPECT_EQ(s.Rating(), c.rating);
    EXPECT_EQ(s.rankName, c.rank) << c.rating;
  }
  // The first rank needs more than the rating: no name.
  ranks.SetInt("Ranks", "RankPoints0", 15);
  CHashIni ini(10, 10, nullptr, false);
  // This game scores 10, below the 15 now asked for the first rank.
  AddSection(&ini, 0, CareerSummaryGame(0));
  CareerSummary s;
  ASSERT_EQ(s.Compute(&ini, &ranks), nullptr);
  EXPECT_EQ(s.rankName, "");
  // A broken table leaves the name empty.
  ranks.SetString("Ranks", "RanksCount", "x");
  ASSERT_EQ(s.Compute(&ini, &ranks), nullptr);
  EXPECT_EQ(s.rankName, "");
}

TEST(CareerSummary, ABrokenSectionStopsWithItsError) {
  CHashIni ini(10, 10, nullptr, false);
  AddSection(&ini, 0, CareerSummaryGame(0));
  AddSection(&ini, 1, CareerSummaryGame(1));
  // Not a number, so reading game1 fails after game0 has been added. That is why one game is
  // counted although valid stays 0.
  ini.SetString("game1", "gold", "lots");
  CareerSummary s;
  EXPECT_STREQ(s.Compute(&ini), "INVALIDFORMAT");
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(s.Games(), 1u);
}

TEST(CareerSummary, CheckValueCoversCountedFieldsOnly) {
  CHashIni ini(10, 10, nullptr, false);
  AddSection(&ini, 0, CareerSummaryGame(0));
  // The reference: the same section without an edit, so a different check value below can come
  // only from the one key changed.
  CareerSummary base;
  ASSERT_EQ(base.Compute(&ini), nullptr);
  struct Case {
    const char* key;
    const char* value;
    bool changes;
  };
  // The damage and health keys feed just the military score, and the last two keys are not used by
  // the summary at all, so editing them must leave the check value alone.
  for (const Case& c : {Case{"gold", "5", true}, Case{"units_killed", "5", true}, Case{"id", "X", true},
                        Case{"level_max_unit", "X", true}, Case{"damage_taken", "5", false},
                        Case{"damage_inflicted", "5", false}, Case{"kill_healths", "5", false},
                        Case{"die_healths", "5", false}, Case{"player_id", "5", false},
                        Case{"poser_score", "5", false}}) {
    CHashIni edited(10, 10, nullptr, false);
    AddSection(&edited, 0, CareerSummaryGame(0));
    // Overwrites one key after the record was written, as an edit by hand would.
    edited.SetString("game0", c.key, c.value);
    CareerSummary s;
    ASSERT_EQ(s.Compute(&edited), nullptr) << c.key;
    EXPECT_EQ(s.check != base.check, c.changes) << c.key;
  }
}

}  // namespace
