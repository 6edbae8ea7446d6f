/*
 * Drives CZNPlayerProfile through its player.ini: a test writes a profile into profiles/bob,
 * usually changes the file behind the profile's back, and reads it into a fresh object to see what
 * was kept, defaulted or refused. CHashIni is the second, independent view of the same file, used
 * both to make the edits and to check the stored keys. WriteIni with a folder must come before
 * WriteIni(nullptr) or AddGame, which go on using that folder. Calls return null for success and
 * an error name otherwise. ProfileTest needs only a temporary game folder, while FavMapTest also
 * loads script classes.
 */
#include "frontend/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/object.h"
#include "frontend/profile_test_support.h"
#include "game/gameplay/player_stats.h"
#include "game/gameplay/rules_test_support.h"
#include "game/scriptapi/sc_registry.h"

namespace {

// A finished game's record.
CZNPlayerStats Record(const char* id, int32_t gold) {
  // The id is what tells two records apart: a second record with the same id replaces the first.
  // The gold is a parameter so that a test can see which record survived.
  CZNPlayerStats s;
  s.id = id;
  s.gold = gold;
  s.race = 1;
  s.units_killed = 3;
  s.level_max_unit = "Swordsman";
  return s;
}

class ProfileTest : public GameFolderTest {
 protected:
  void SetUp() override {
    // The base mounts the file service that the two FileMakeDir calls go through, so it has to run
    // first. The parent folder is then made before its child.
    GameFolderTest::SetUp();
    FileMakeDir("", "profiles");
    FileMakeDir("profiles", "bob");
  }
  // Loads, edits and saves the profile's player.ini.
  template <class Edit>
  void EditIni(Edit edit) {
    // The edit works on the file alone. No profile code runs, so the stored "hash" keeps its old
    // value, and that is what lets a test pass off a changed game record. A failed ASSERT here
    // leaves this helper only, not the calling test.
    CHashIni ini(1000, 100, nullptr, false);
    ASSERT_EQ(ini.Load("profiles/bob/player.ini"), nullptr);
    edit(ini);
    ASSERT_EQ(ini.Save("profiles/bob/player.ini"), nullptr);
  }
  const char* ReadBack(CZNPlayerProfile* p) { return p->ReadIni("profiles/bob"); }
  // A written profile with two recorded games.
  void WriteTwoGames() {
    // The first write names the folder and the later ones pass null to reuse it. The records end
    // up in sections "game0" (A1, gold 100) and "game1" (B2, gold 200).
    CZNPlayerProfile p;
    p.name = "Bob";
    ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
    ASSERT_EQ(p.AddGame(Record("A1", 100)), nullptr);
    ASSERT_EQ(p.WriteIni(nullptr), nullptr);
    ASSERT_EQ(p.AddGame(Record("B2", 200)), nullptr);
    ASSERT_EQ(p.WriteIni(nullptr), nullptr);
  }
};

TEST_F(ProfileTest, ANewProfileWritesNoGamesAndReadsBack) {
  CZNPlayerProfile p;
  p.name = "Bob";
  p.color = 3;
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  CHashIni ini(1000, 100, nullptr, false);
  ASSERT_EQ(ini.Load("profiles/bob/player.ini"), nullptr);
  EXPECT_STREQ(ini.GetString("Player", "games"), "0");
  // With no games recorded the check value is still the bare seed. It is stored as signed 32-bit
  // decimal text, hence the cast: a seed with its top bit set would appear as a negative number.
  EXPECT_EQ(ini.GetString("Player", "hash"), std::to_string(int32_t(kCareerCheckSeed)));
  EXPECT_STREQ(ini.GetString("Player", "fav"), "");
  EXPECT_STREQ(ini.GetString("Player", "fval"), "0");
  EXPECT_STREQ(ini.GetString("Player", "indexmap"), "01234567");
  EXPECT_STREQ(ini.GetString("Players", "Count"), "8");
  EXPECT_STREQ(ini.GetString("Player 1", "plrtype"), "1");

  CZNPlayerProfile back;
  ASSERT_EQ(ReadBack(&back), nullptr);
  EXPECT_EQ(back.name, "Bob");
  EXPECT_EQ(back.color, 3);
  EXPECT_EQ(back.folder, "profiles/bob");
  EXPECT_TRUE(back.setup == p.setup);
  // Slot 0 has no colour of its own (-1), while slot 1 defaults to its own index.
  EXPECT_EQ(back.slots[1].plrcolor, 1);
  EXPECT_EQ(back.slots[0].plrcolor, -1);
}

// The check value covers a game's gold, its units_killed and the presence of its section. The
// remaining keys in the table lie outside it, so changing them must still read back without an
// error.
TEST_F(ProfileTest, EditedGameSectionsAreNoticed) {
  struct Case {
    const char* what;
    const char* key;  // null: delete section game1
    const char* error;
  };
  const Case cases[] = {
      {"gold", "gold", ERR_UNKNOWN},
      {"units_killed", "units_killed", ERR_UNKNOWN},
      {"deleted section", nullptr, ERR_UNKNOWN},
      {"damage_taken", "damage_taken", nullptr},
      {"damage_inflicted", "damage_inflicted", nullptr},
      {"kill_healths", "kill_healths", nullptr},
      {"die_healths", "die_healths", nullptr},
      {"player_id", "player_id", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteTwoGames();
    {
      // Reading the file before the edit proves that it was good, so an error afterwards can only
      // come from the edit.
      CZNPlayerProfile untouched;
      ASSERT_EQ(ReadBack(&untouched), nullptr);
      EXPECT_EQ(untouched.storedGames, 2u);
    }
    EditIni([&](CHashIni& ini) {
      if (c.key) {
        // 12345 differs from the values Record sets, 100 for gold and 3 for units_killed, so the
        // covered keys really change.
        ini.SetString("game0", c.key, "12345");
      } else {
        ini.DeleteSection("game1");
      }
    });
    CZNPlayerProfile p;
    const char* err = ReadBack(&p);
    if (c.error) {
      EXPECT_STREQ(err, c.error);
    } else {
      EXPECT_EQ(err, nullptr);
    }
    // Removing the file lets the next case start without a trace of this case's edit.
    ASSERT_EQ(FileDelete("profiles/bob/player.ini"), nullptr);
  }
}

TEST_F(ProfileTest, MissingNameOrFavIsUnknownError) {
  for (const char* key : {"name", "fav"}) {
    CZNPlayerProfile p;
    ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
    EditIni([&](CHashIni& ini) {
      // A single key is dropped by rebuilding its section: copy the other keys aside, delete the
      // whole section, then put the copies back. The other sections stay as they were.
      CHashIni copy(10, 10, nullptr, false);
      // Rewrite "Player" without the key.
      for (IniKey* k = ini.FirstKeyOf("Player"); k; k = ini.Next(k)) {
        if (std::string(ini.KeyName(k)) != key) copy.SetString("Player", ini.KeyName(k), ini.KeyValue(k));
      }
      ini.DeleteSection("Player");
      for (IniKey* k = copy.FirstKeyOf("Player"); k; k = copy.Next(k)) {
        ini.SetString("Player", copy.KeyName(k), copy.KeyValue(k));
      }
    });
    CZNPlayerProfile back;
    EXPECT_STREQ(ReadBack(&back), ERR_UNKNOWN) << key;
  }
}

TEST_F(ProfileTest, SetupKeysReadBack) {
  CZNPlayerProfile p;
  // Random maps are on by default, so 0 is a real change. The order is reversed for the same
  // reason: a reader that fell back to 0..7 would fail the comparison.
  p.setup.randommap = 0;
  const uint8_t races[8] = {0, 1, 2, 0, 1, 2, 0, 1};
  std::memcpy(p.setup.race, races, 8);
  const uint8_t order[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  std::memcpy(p.setup.indexmap, order, 8);
  p.setup.difficulty[3] = 2;
  p.setup.profile[2] = 9;
  CopySetupText(p.setup.mapname, sizeof p.setup.mapname, "Scenarios/duel");
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  CZNPlayerProfile back;
  ASSERT_EQ(ReadBack(&back), nullptr);
  EXPECT_TRUE(back.setup == p.setup);

  // Without "indexmap" the order is 0..7.
  EditIni([](CHashIni& ini) { ini.SetString("Player", "indexmap", "76543210"); });
  // The file holds the reversed order until this edit removes the key, so an order of 0..7
  // afterwards comes from the missing key and not from a stored value.
  EditIni([](CHashIni& ini) {
    CHashIni keep(10, 10, nullptr, false);
    for (IniKey* k = ini.FirstKeyOf("Player"); k; k = ini.Next(k)) {
      if (std::string(ini.KeyName(k)) != "indexmap") keep.SetString("Player", ini.KeyName(k), ini.KeyValue(k));
    }
    ini.DeleteSection("Player");
    for (IniKey* k = keep.FirstKeyOf("Player"); k; k = keep.Next(k))
      ini.SetString("Player", keep.KeyName(k), keep.KeyValue(k));
  });
  CZNPlayerProfile noIndex;
  ASSERT_EQ(ReadBack(&noIndex), nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(noIndex.setup.indexmap[i], i);
}

// With randommap at 1 the race is also stored as "lastrace". Setting "race" to 0 while "lastrace"
// still says 1 must read back as 1, which shows that "race" does not decide here.
TEST_F(ProfileTest, LastRaceIsOneRaceOnRandomMaps) {
  CZNPlayerProfile p;
  p.race = 1;
  ASSERT_EQ(p.setup.randommap, 1);
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  CHashIni ini(1000, 100, nullptr, false);
  ASSERT_EQ(ini.Load("profiles/bob/player.ini"), nullptr);
  EXPECT_STREQ(ini.GetString("Player", "lastrace"), "1");
  EditIni([](CHashIni& i) { i.SetString("Player", "race", "0"); });
  CZNPlayerProfile back;
  ASSERT_EQ(ReadBack(&back), nullptr);
  EXPECT_EQ(back.race, 1);
}

TEST_F(ProfileTest, BadDigitKeysKeepTheDefaultsAndAreLogged) {
  CZNPlayerProfile p;
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  EditIni([](CHashIni& ini) {
    // "012" is too short and "0123456x" has the right length but a non-digit. The valid "control"
    // beside them must still be taken, so one bad key does not spoil the others.
    ini.SetString("Player", "difficulties", "012");
    ini.SetString("Player", "profile", "0123456x");
    ini.SetString("Player", "control", "22222222");
  });
  CZNPlayerProfile back;
  ASSERT_EQ(ReadBack(&back), nullptr);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(back.setup.difficulty[i], p.setup.difficulty[i]);
    EXPECT_EQ(back.setup.profile[i], p.setup.profile[i]);
    EXPECT_EQ(back.setup.control[i], 2);
  }
  // Fetched once and kept: LogText reads test.log and then moves logging to test2.log, so a second
  // call would return the same old text.
  const std::string log = LogText();
  EXPECT_NE(log.find("\"difficulties\" is not 8 digits"), std::string::npos) << log;
  EXPECT_NE(log.find("\"profile\" is not 8 digits"), std::string::npos) << log;
  // A missing 8-digit key is an error.
  EditIni([](CHashIni& ini) {
    // A malformed key falls back to its default, but an absent one fails the whole read. This
    // drops "control" by rebuilding the section without it.
    CHashIni keep(10, 10, nullptr, false);
    for (IniKey* k = ini.FirstKeyOf("Player"); k; k = ini.Next(k)) {
      if (std::string(ini.KeyName(k)) != "control") keep.SetString("Player", ini.KeyName(k), ini.KeyValue(k));
    }
    ini.DeleteSection("Player");
    for (IniKey* k = keep.FirstKeyOf("Player"); k; k = keep.Next(k))
      ini.SetString("Player", keep.KeyName(k), keep.KeyValue(k));
  });
  CZNPlayerProfile missing;
  EXPECT_STREQ(ReadBack(&missing), "NOTFOUND");
}

// Cutting at byte 91 would keep the first byte of the two-byte character and lose the second. The
// cut therefore steps back to 90 bytes, while the plain 40-byte victory text is cut at exactly 31.
TEST_F(ProfileTest, LongTextsAreCutAtACharacterBoundary) {
  CZNPlayerProfile p;
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  // 90 ASCII bytes and a two-byte character straddling the 91-byte limit.
  const std::string longName = std::string(90, 'm') + "\xC3\xA9" + "tail";
  EditIni([&](CHashIni& ini) {
    ini.SetString("Player", "mapname", longName.c_str());
    ini.SetString("Player", "victorycond", (std::string(40, 'v')).c_str());
  });
  CZNPlayerProfile back;
  ASSERT_EQ(ReadBack(&back), nullptr);
  EXPECT_EQ(std::string(back.setup.mapname), std::string(90, 'm'));
  EXPECT_EQ(std::string(back.setup.victorycond), std::string(31, 'v'));
}

// Sections are numbered from 0, so "Player 8" would be a ninth slot. The larger count must neither
// grow the slots nor let the extra section overwrite slot 7.
TEST_F(ProfileTest, CountAboveEightReadsEightSlots) {
  CZNPlayerProfile p;
  p.slots[7].name = "Seventh";
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  EditIni([](CHashIni& ini) {
    ini.SetString("Players", "Count", "9");
    ini.SetString("Player 8", "plrname", "Ninth");
  });
  CZNPlayerProfile back;
  ASSERT_EQ(ReadBack(&back), nullptr);
  EXPECT_EQ(back.slots.size(), 8u);
  EXPECT_EQ(back.slots[7].name, "Seventh");
}

TEST_F(ProfileTest, TheSameGameTwiceKeepsOneSection) {
  CZNPlayerProfile p;
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  ASSERT_EQ(p.AddGame(Record("A1", 100)), nullptr);
  // The same id with another gold value: 150 must replace 100 inside "game0", with no "game1"
  // added and one game in the summary. The new id C3 further down then makes it two.
  ASSERT_EQ(p.AddGame(Record("A1", 150)), nullptr);
  ASSERT_EQ(p.WriteIni(nullptr), nullptr);
  EXPECT_EQ(p.storedGames, 1u);
  CHashIni ini(1000, 100, nullptr, false);
  ASSERT_EQ(ini.Load("profiles/bob/player.ini"), nullptr);
  EXPECT_STREQ(ini.GetString("game0", "gold"), "150");
  EXPECT_EQ(ini.FindSection("game1"), nullptr);
  CZNPlayerProfile back;
  ASSERT_EQ(ReadBack(&back), nullptr);
  EXPECT_EQ(back.summary.Games(), 1u);
  ASSERT_EQ(p.AddGame(Record("C3", 1)), nullptr);
  EXPECT_EQ(p.storedGames, 2u);
}

TEST_F(ProfileTest, AFailedWriteLeavesTheOldFileWhole) {
  CZNPlayerProfile p;
  p.name = "Before";
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  // The raw bytes are compared later, so even a partly rewritten or reordered file would be
  // noticed.
  const std::string before = dir.Read("profiles/bob/player.ini");
  // A folder where the temporary file would go makes every write fail.
  ASSERT_EQ(FileMakeDir("profiles/bob", "player.ini.tmp"), nullptr);
  p.name = "After";
  EXPECT_NE(p.WriteIni(nullptr), nullptr);
  // AddGame saves the profile itself, so it has to report the same failure and leave player.ini
  // alone.
  EXPECT_NE(p.AddGame(Record("A1", 100)), nullptr);
  EXPECT_EQ(dir.Read("profiles/bob/player.ini"), before);
  CZNPlayerProfile back;
  ASSERT_EQ(ReadBack(&back), nullptr);
  EXPECT_EQ(back.name, "Before");
}

TEST_F(ProfileTest, FillGameSetupCopiesTheKeptFieldsButNotTheOrder) {
  CZNPlayerProfile p;
  p.setup.worldpop = 150;
  p.setup.indexmap[0] = 5;
  p.setup.control[6] = 1;
  TZNGameSetup out;
  ClearGameSetup(&out);
  // Set before the fill to show that the seed, which the profile does not supply, survives it.
  out.seed = 77;
  p.FillGameSetup(&out);
  EXPECT_EQ(out.worldpop, 150);
  EXPECT_EQ(out.control[6], 1);
  // The profile's 5 must not arrive here: the target keeps the order it had after ClearGameSetup.
  EXPECT_EQ(out.indexmap[0], 0);
  EXPECT_EQ(out.seed, 77u);
  // The check must match the setup as it stands after the fill, not the cleared one that went in.
  EXPECT_EQ(out.check, ComputeSettingsChecksum(out));
  EXPECT_STREQ(out.mapname, "data/RandomMap/Continent.rm.xml");
}

// The class registry decides which "favmap" keys count.
class FavMapTest : public gameplay_test::RulesTest {
 protected:
  void EditIni(const std::function<void(CHashIni&)>& edit) {
    CHashIni ini(1000, 100, nullptr, false);
    ASSERT_EQ(ini.Load("profiles/bob/player.ini"), nullptr);
    edit(ini);
    ASSERT_EQ(ini.Save("profiles/bob/player.ini"), nullptr);
  }
};

// Gold per class adds up over games, but only for classes the registry knows and only from
// well-formed numbers. The favourite is the class with the largest total, reported by its display
// name and not by its class id.
TEST_F(FavMapTest, FavouriteFromClassGoldOfKnownClassesOnly) {
  FileMakeDir("", "profiles");
  FileMakeDir("profiles", "bob");
  dir.Write("s/idle.vs", "// void, Obj this\n{ }\n");
  dir.Write("classes/unit.sc.xml",
            "<class id='Unit' cpp_class='CZNScriptObj'><method sig='idle' vs='s/idle.vs'/></class>");
  dir.Write("classes/soldier.sc.xml",
            "<class id='Soldier' cpp_class='CZNScriptObj' parent='Unit'>"
            "<properties display_name='Swordsman'/></class>");
  dir.Write("classes/archer.sc.xml",
            "<class id='Archer' cpp_class='CZNScriptObj' parent='Unit'>"
            "<properties display_name='Bowman'/></class>");
  const char* loaded = registry.LoadAll("classes");
  ASSERT_EQ(loaded, nullptr) << loaded;
  ASSERT_NE(registry.FindClass("Soldier"), nullptr);
  // The profile code finds classes through the global registry, so the fixture's own registry
  // takes its place for the test and the old pointer is put back at the end.
  CZNSCRegistry* saved = g_scRegistry;
  g_scRegistry = &registry;

  CZNPlayerProfile p;
  ASSERT_EQ(p.WriteIni("profiles/bob"), nullptr);
  EditIni([](CHashIni& ini) {
    // One key of each kind: a known class with a good number, a class the registry lacks, and a
    // known class whose number has a stray letter.
    ini.SetString("favmap", "Soldier", "300");
    ini.SetString("favmap", "Vanished", "900");
    ini.SetString("favmap", "Archer", "12x");
  });
  CZNPlayerStats game = Record("A1", 100);
  // This game alone would favour Archer. Soldier's stored 300 plus 5 gives 305, while Archer's
  // "12x" counts for nothing and leaves 250, so Soldier wins. The 300 was written to the file
  // after p was created, so AddGame has to take the totals from the file.
  game.class_gold["Archer"] = 250;
  game.class_gold["Soldier"] = 5;
  ASSERT_EQ(p.AddGame(game), nullptr);
  EXPECT_EQ(p.classGold.size(), 2u);
  EXPECT_EQ(p.classGold["Soldier"], 305u);
  EXPECT_EQ(p.classGold["Archer"], 250u);
  EXPECT_EQ(p.favouriteUnit, "Swordsman");
  EXPECT_EQ(p.favouriteGold, 305u);
  CHashIni ini(1000, 100, nullptr, false);
  ASSERT_EQ(ini.Load("profiles/bob/player.ini"), nullptr);
  // Unknown classes are removed from the file as well, and the malformed Archer entry is replaced
  // by its new total.
  EXPECT_EQ(ini.GetString("favmap", "Vanished"), nullptr);
  EXPECT_STREQ(ini.GetString("favmap", "Archer"), "250");
  ASSERT_EQ(p.WriteIni(nullptr), nullptr);
  CZNPlayerProfile back;
  ASSERT_EQ(back.ReadIni("profiles/bob"), nullptr);
  std::string unit;
  uint32_t gold = 0;
  // Asked of a freshly read profile, so the favourite must survive the round trip through the
  // file.
  back.GetFavouriteUnit(&unit, &gold);
  EXPECT_EQ(unit, "Swordsman");
  EXPECT_EQ(gold, 305u);
  g_scRegistry = saved;
}

}  // namespace
