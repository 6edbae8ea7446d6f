/*
 * Checks the statistics record by itself and then inside a running game. The first group loads a
 * few script classes and tests order accounting, the binary save and the ini section, often by
 * damaging stored data before it is read back. The second group uses the fixture's game to check
 * which record an event reaches, how the start fills the block and how frames add time. Save,
 * Load, Filled and ExpectSameFields carry the round trips; class_gold is outside the last two, so
 * tests that need it set and compare it themselves.
 */
#include "game/gameplay/player_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/object.h"
#include "game/gameplay/gameplay_test_support.h"
#include "game/gameplay/rules_test_support.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

// Close must come before the return, as the file hands over its bytes only then.
std::string Save(CZNPlayerStats& s) {
  std::string bytes;
  auto* file = new CTestMemFile();
  file->SaveOnClose(&bytes);
  CZNPersistStreamSave save;
  save.Attach(file, true);
  s.Persist(&save);
  save.Close();
  return bytes;
}

// Reads into the record as it stands, without clearing it, and lets a CZNPersistException pass to
// the caller, which the tests of damaged data expect.
void Load(CZNPlayerStats* s, const std::string& bytes) {
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  s->Persist(&load);
}

// A record with every field set to a distinct value.
CZNPlayerStats Filled() {
  CZNPlayerStats s;
  s.id = "0123456789ABCDEF0123456789ABCDEF";
  s.year = 2026, s.month = 12, s.day = 13, s.hour = 8, s.minute = 5;
  // The values 7 and 8 lie next to each other in the saved bytes; the flag test searches for that
  // pair to find the two flags behind it.
  s.duration = 7, s.mapsize = 8, s.multi = 1, s.lost = 1;
  s.gold = 11, s.food = 12, s.units_prod = 13, s.units_killed = 14, s.units_lost = 15, s.units_max = 16;
  s.level_max = 17, s.level_max_unit = "Swordsman", s.health_sacr = 19, s.priests = 20;
  s.favorite = "Archer", s.enemies = 22, s.allies = 23, s.race = 1, s.damage_taken = 25;
  // The negative value shows that the sign survives the save.
  s.damage_inflicted = 26, s.player_id = 5, s.gold_captured = -28, s.gold_townhall = 29;
  s.gold_outpost = 30, s.power_score = 31, s.kill_healths = 32, s.die_healths = 33;
  return s;
}

// Compares field by field, so a failure names the field. A new field needs a line here and a value
// in Filled to be covered.
void ExpectSameFields(const CZNPlayerStats& a, const CZNPlayerStats& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.month, b.month);
  EXPECT_EQ(a.day, b.day);
  EXPECT_EQ(a.hour, b.hour);
  EXPECT_EQ(a.minute, b.minute);
  EXPECT_EQ(a.duration, b.duration);
  EXPECT_EQ(a.mapsize, b.mapsize);
  EXPECT_EQ(a.multi, b.multi);
  EXPECT_EQ(a.lost, b.lost);
  EXPECT_EQ(a.gold, b.gold);
  EXPECT_EQ(a.food, b.food);
  EXPECT_EQ(a.units_prod, b.units_prod);
  EXPECT_EQ(a.units_killed, b.units_killed);
  EXPECT_EQ(a.units_lost, b.units_lost);
  EXPECT_EQ(a.units_max, b.units_max);
  EXPECT_EQ(a.level_max, b.level_max);
  EXPECT_EQ(a.level_max_unit, b.level_max_unit);
  EXPECT_EQ(a.health_sacr, b.health_sacr);
  EXPECT_EQ(a.priests, b.priests);
  EXPECT_EQ(a.favorite, b.favorite);
  EXPECT_EQ(a.enemies, b.enemies);
  EXPECT_EQ(a.allies, b.allies);
  EXPECT_EQ(a.race, b.race);
  EXPECT_EQ(a.damage_taken, b.damage_taken);
  EXPECT_EQ(a.damage_inflicted, b.damage_inflicted);
  EXPECT_EQ(a.player_id, b.player_id);
  EXPECT_EQ(a.gold_captured, b.gold_captured);
  EXPECT_EQ(a.gold_townhall, b.gold_townhall);
  EXPECT_EQ(a.gold_outpost, b.gold_outpost);
  EXPECT_EQ(a.power_score, b.power_score);
  EXPECT_EQ(a.kill_healths, b.kill_healths);
  EXPECT_EQ(a.die_healths, b.die_healths);
}

// --- the record with script classes ---

class PlayerStatsRecordTest : public gameplay_test::RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    // The tests depend on these names being known to the registry, and equally on "NoSuchClass"
    // and "Vanished" being absent.
    LoadClasses({{"Unit", ""}, {"Soldier", "Unit"}, {"Archer", "Unit"}, {"Gone", "Unit"}});
  }
};

TEST_F(PlayerStatsRecordTest, OrdersAndRefundsCountGoldFoodAndClassGold) {
  struct Case {
    const char* name;
    int32_t goldBefore;
    int32_t refundGold;
    int32_t goldAfter;
    uint32_t classAfter;
  } cases[] = {
      {"a refund within the counted gold lowers both", 250, 250, 250, 0},
      {"a refund beyond the counted gold leaves gold, lowers the class", 0, 300, 250, 0xFFFFFFFFu - 49},
  };
  // In the first case gold goes 250, 500, 250 and the class entry 250, 0. In the second, 300 is
  // more than the 250 counted, so gold stays at 250 while the class entry wraps to 0xFFFFFFFF -
  // 49, which is 250 - 300 in 32 bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CZNPlayerStats s;
    s.gold = c.goldBefore;
    s.PayOrder(250, 50, "Soldier");
    EXPECT_EQ(s.gold, c.goldBefore + 250);
    EXPECT_EQ(s.food, 50);
    EXPECT_EQ(s.class_gold["Soldier"], 250u);
    s.RefundOrder(c.refundGold, 50, "Soldier");
    EXPECT_EQ(s.gold, c.goldAfter);
    EXPECT_EQ(s.food, 0);
    EXPECT_EQ(s.class_gold["Soldier"], c.classAfter);
  }
  CZNPlayerStats s;
  s.PayOrder(100, 0, "NoSuchClass");
  s.PayOrder(100, 0, "");
  // Both orders count as gold spent, although neither names a known class.
  EXPECT_EQ(s.gold, 200);
  EXPECT_TRUE(s.class_gold.empty()) << "only classes the registry knows get class gold";
  // The class is known but has no entry yet, so this tells a missing entry apart from an unknown
  // class.
  s.RefundOrder(10, 0, "Archer");
  EXPECT_TRUE(s.class_gold.empty()) << "a refund adds no entry";
}

TEST_F(PlayerStatsRecordTest, SaveAndLoadGiveEveryFieldBackAndDropVanishedClasses) {
  CZNPlayerStats s = Filled();
  s.class_gold["Soldier"] = 500;
  s.class_gold["Vanished"] = 70;  // a class the registry no longer knows
  s.class_gold["Archer"] = 9;
  const std::string bytes = Save(s);
  CZNPlayerStats back;
  back.class_gold["Archer"] = 1;  // loading does not clear: the saved value replaces it
  back.class_gold["Unit"] = 2;
  Load(&back, bytes);
  // The target started with default values, so any field that Persist left out would differ here.
  ExpectSameFields(s, back);
  // Three remain: Soldier from the save, Archer replaced by the saved 9, and Unit, which was
  // present only in the target.
  EXPECT_EQ(back.class_gold.size(), 3u);
  EXPECT_EQ(back.class_gold["Soldier"], 500u);
  EXPECT_EQ(back.class_gold["Archer"], 9u);
  EXPECT_EQ(back.class_gold["Unit"], 2u);
  EXPECT_EQ(back.class_gold.count("Vanished"), 0u);
}

TEST_F(PlayerStatsRecordTest, LoadTurnsAnyNonZeroFlagIntoOneAndRefusesTruncatedOrHugeCounts) {
  CZNPlayerStats s = Filled();
  std::string bytes = Save(s);
  // Flags: find the duration/mapsize pair (7, 8) and the two bytes after it.
  const std::string marker("\x07\x00\x00\x00\x08\x00\x00\x00", 8);
  const size_t at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The pair takes two times four bytes, so the flags sit at offsets 8 and 9, multi first and then
  // lost.
  bytes[at + 8] = '\x05';
  bytes[at + 9] = '\xFF';
  CZNPlayerStats back;
  Load(&back, bytes);
  EXPECT_EQ(back.multi, 1);
  EXPECT_EQ(back.lost, 1);

  // The class count is the last field of a record without entries.
  std::string huge = Save(s);
  // These bytes are 0x7FFFFFFF with the lowest first, a count of over two thousand million entries
  // with no data behind it.
  huge.replace(huge.size() - 4, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  CZNPlayerStats h;
  EXPECT_THROW(Load(&h, huge), CZNPersistException);
  CZNPlayerStats t;
  // Half of the bytes end inside the record, so a read runs out of data and must throw.
  EXPECT_THROW(Load(&t, bytes.substr(0, bytes.size() / 2)), CZNPersistException);
}

TEST_F(PlayerStatsRecordTest, WriteIniSetsTheKeysInOrderWithTheFavourite) {
  CHashIni ini(8, 64, nullptr, false);
  CZNPlayerStats s = Filled();
  ASSERT_EQ(s.WriteIni(&ini, "game0"), nullptr);
  // Filled had set "Archer", so the empty text proves that WriteIni works the favourite out again
  // and does not keep the old one.
  EXPECT_EQ(s.favorite, "") << "no class gold: an empty favourite";
  std::vector<std::string> keys;
  IniSection* section = ini.FirstSection();
  ASSERT_NE(section, nullptr);
  // Walks the section in its stored order, which has to match the key table position by position.
  for (IniKey* k = ini.FirstKey(section); k; k = ini.Next(k)) keys.push_back(ini.KeyName(k));
  ASSERT_EQ(keys.size(), 30u);
  for (int32_t i = 0; i < 30; ++i) EXPECT_EQ(keys[i], kPlayerIniKeys[i]) << i;
  EXPECT_STREQ(ini.GetString("game0", "poser_score"), "31");
  EXPECT_STREQ(ini.GetString("game0", "favorite"), "");
  // Part of the save-game form but not among the 30 keys.
  EXPECT_STREQ(ini.GetString("game0", "gold_captured"), nullptr) << "not stored";
  EXPECT_STREQ(ini.GetString("game0", "lost"), "1");

  // The greatest value wins; of equal values the first in name order.
  s.class_gold = {{"Archer", 40}, {"Soldier", 40}, {"Unit", 0}};
  // Each call writes another section of the same ini. Archer and Soldier tie at 40, and Archer
  // comes first in the map's order; Unit with 0 could not win even alone.
  ASSERT_EQ(s.WriteIni(&ini, "game1"), nullptr);
  EXPECT_EQ(s.favorite, Class("Archer")->GetText(kClassPropDisplayName));
  // One more is enough to beat the earlier name.
  s.class_gold = {{"Archer", 40}, {"Soldier", 41}};
  ASSERT_EQ(s.WriteIni(&ini, "game2"), nullptr);
  EXPECT_EQ(s.favorite, Class("Soldier")->GetText(kClassPropDisplayName));
}

TEST_F(PlayerStatsRecordTest, ReadIniRoundTripsAndReportsMissingOrBadKeys) {
  CHashIni ini(8, 64, nullptr, false);
  CZNPlayerStats s = Filled();
  ASSERT_EQ(s.WriteIni(&ini, "game0"), nullptr);
  CZNPlayerStats back;
  ASSERT_EQ(back.ReadIni("game0", &ini), nullptr);
  CZNPlayerStats expected = s;
  // ReadIni leaves these three at the defaults of the new record, so the expected copy is set to 0
  // as well.
  expected.gold_captured = expected.gold_townhall = expected.gold_outpost = 0;  // not stored
  ExpectSameFields(expected, back);

  struct Case {
    const char* name;
    const char* key;
    const char* value;  // null: the key is deleted
    const char* error;
  } cases[] = {
      {"no id", "id", nullptr, ERR_UNKNOWN},
      {"no level_max_unit", "level_max_unit", nullptr, ERR_UNKNOWN},
      {"malformed gold", "gold", "x", "INVALIDFORMAT"},
      {"no race", "race", nullptr, "NOTFOUND"},
      {"no favorite reads on", "favorite", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ini for each case, so that one case's damage does not reach the next.
    CHashIni one(8, 64, nullptr, false);
    ASSERT_EQ(s.WriteIni(&one, "g"), nullptr);
    if (c.value) {
      ASSERT_EQ(one.SetString("g", c.key, c.value), nullptr);
    } else {
      // Rebuild the section without the key.
      CHashIni without(8, 64, nullptr, false);
      // Copies all keys but the unwanted one into a second ini, because deleting the section below
      // removes the originals too.
      for (const char* k : kPlayerIniKeys)
        if (std::string(k) != c.key) {
          ASSERT_EQ(without.SetString("g", k, one.GetString("g", k)), nullptr);
        }
      one.DeleteSection("g");
      // Puts the remaining keys back in table order; the left-out key gives null in the copy and
      // is passed over.
      for (const char* k : kPlayerIniKeys)
        if (without.GetString("g", k)) {
          ASSERT_EQ(one.SetString("g", k, without.GetString("g", k)), nullptr);
        }
    }
    CZNPlayerStats r;
    // These old values must both be replaced when the favourite is missing: the text by an empty
    // one, the number by the key read after it.
    r.favorite = "stale";
    r.die_healths = -1;
    const char* err = r.ReadIni("g", &one);
    if (c.error)
      EXPECT_STREQ(err, c.error);
    else
      EXPECT_EQ(err, nullptr);
    if (!c.error) {
      EXPECT_EQ(r.favorite, "");
      EXPECT_EQ(r.die_healths, 33) << "the keys after favorite are read";
    }
  }
}

// --- the block in a running game ---

class PlayerStatsGameTest : public gameplay_test::GameplayTest {};

// Player 2 has lost and player 3 was never set to playing, so both kills land in record 0, giving
// 2 there and 0 in their own records.
TEST_F(PlayerStatsGameTest, EventsOfAPlayerNotTakingPartLandInTheScratchRecord) {
  P(1)->status = kPlayerPlaying;
  P(2)->status = kPlayerLost;
  GetPlayerStats(1).units_killed += 1;
  GetPlayerStats(2).units_killed += 1;
  GetPlayerStats(3).units_killed += 1;
  EXPECT_EQ(GetPlayerStatsRecord(1).units_killed, 1);
  EXPECT_EQ(GetPlayerStatsRecord(2).units_killed, 0);
  EXPECT_EQ(GetPlayerStatsRecord(3).units_killed, 0);
  EXPECT_EQ(m_game->GetStatsBlock()[0].units_killed, 2);
  // Player 1 owns the third record of the block, as record 0 belongs to no player.
  EXPECT_EQ(&GetPlayerStatsRecord(1), &m_game->GetStatsBlock()[2]);
}

TEST_F(PlayerStatsGameTest, MostMilitaryUnitsFollowsProductionMinusLosses) {
  CZNPlayerStats s;
  std::vector<int32_t> maxes;
  for (int32_t i = 0; i < 3; ++i) {
    s.AddMilitaryUnit();
    maxes.push_back(s.units_max);
  }
  // After three units and one loss, the fourth unit brings the number held back to 3, so the
  // maximum stays at 3. The fifth makes it 4.
  ++s.units_lost;
  for (int32_t i = 0; i < 2; ++i) {
    s.AddMilitaryUnit();
    maxes.push_back(s.units_max);
  }
  EXPECT_EQ(maxes, (std::vector<int32_t>{1, 2, 3, 3, 4}));
  EXPECT_EQ(s.units_prod, 5);
}

TEST_F(PlayerStatsGameTest, StartGivesOneIdAndCountsAlliesAndEnemies) {
  for (int32_t n = 0; n < 3; ++n) P(n)->status = kPlayerPlaying;
  // Clears all relations among the three first, so that the cease-fire set next is the only one.
  for (int32_t n = 0; n < 3; ++n)
    for (int32_t m = 0; m < 3; ++m)
      if (n != m) P(n)->SetDiplomacy(P(m), 0);
  // Set from both sides, because each player's allies are counted from its own relations.
  P(0)->SetDiplomacy(P(1), kRelCeaseFire);
  P(1)->SetDiplomacy(P(0), kRelCeaseFire);
  m_settings->playerdata[2].race = 1;
  // Player 4 takes no part in this test; its gold stands for what the map's objects counted before
  // the start.
  GetPlayerStatsRecord(4).gold = 99;
  // A leftover count that must be cleared: the expected result is 1 ally and not 6.
  GetPlayerStatsRecord(0).allies = 5;
  InitPlayerStats(m_settings.get(), false);
  CZNPlayerStats* block = m_game->GetStatsBlock();
  EXPECT_EQ(block[1].allies, 1);
  EXPECT_EQ(block[2].allies, 1);
  EXPECT_EQ(block[3].allies, 0);
  EXPECT_EQ(block[1].enemies, 1);
  EXPECT_EQ(block[2].enemies, 1);
  EXPECT_EQ(block[3].enemies, 2);
  EXPECT_EQ(block[3].race, 1);
  EXPECT_EQ(GetPlayerStatsRecord(4).gold, 99) << "what the map's objects counted stays";
  EXPECT_EQ(block[1].id.size(), 32u);
  // All sixteen players share the id and date, including those not taking part.
  for (int32_t n = 0; n < 16; ++n) {
    EXPECT_EQ(block[n + 1].id, block[1].id);
    EXPECT_EQ(block[n + 1].year, block[1].year);
    EXPECT_EQ(block[n + 1].player_id, n);
    EXPECT_EQ(block[n + 1].multi, 0);
  }
  ResetPlayerStats();
  EXPECT_EQ(GetPlayerStatsRecord(4).gold, 0) << "a new game starts from fresh records";
  // The pointer is still good after the reset, since the records are overwritten in place.
  EXPECT_EQ(block[1].id, "");
}

TEST_F(PlayerStatsGameTest, FramesAddGameTimeToTheLocalPlayer) {
  P(0)->status = kPlayerPlaying;
  P(1)->status = kPlayerPlaying;
  // The game clock may not move on the first frames, so frames run until it does, at most 50 of
  // them with 100 added to the test clock each time.
  for (int32_t i = 0; i < 50 && m_game->GetGameTime().GetGameTime() == 0; ++i) {
    gameplay_test::g_now += 100;
    ASSERT_EQ(m_game->Frame(), nullptr);
  }
  ASSERT_GT(m_game->GetGameTime().GetGameTime(), 0u);
  // The duration started at 0, so the sum of the added differences must equal the game time
  // exactly.
  EXPECT_EQ(GetPlayerStatsRecord(0).duration, static_cast<int32_t>(m_game->GetGameTime().GetGameTime()));
  EXPECT_EQ(GetPlayerStatsRecord(1).duration, 0) << "only the local player's";
}

}  // namespace
