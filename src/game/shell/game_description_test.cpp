/*
 * Tests the game, map and player descriptions in three ways: parsing literal XML from memory,
 * writing and reading back, and loading whole packs built in a temporary folder. Parse and
 * WritePlayer work on memory files, while the pack tests write their files through the fixture's
 * directory and then mount them by path without the extension. The failure tests also check the
 * text shown when a game cannot start. That text depends on a remembered file failure shared
 * between calls, so they clear it with ForgetMissingFile before provoking an error.
 */
#include "game/shell/game_description.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/mem_allocator.h"
#include "foundation/os_file_service.h"
#include "foundation/xml_reader.h"
#include "foundation/file_failure.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_mount_test_support.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/player_data.h"
#include "game/shell/startup_failure.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"
#include "testsupport/temp_dir.h"

namespace {

using Descriptions = MountedFilesTest;

// Builds a relations value of 128 hex digits, eight for each of sixteen players. Rel(0x35) starts
// with "00000035", so relations[0] reads as 53 and the others as 0.
std::string Rel(uint32_t first) {
  char buf[129];
  std::snprintf(buf, sizeof buf, "%08x", first);
  return std::string(buf) + std::string(120, '0');
}

// Reads in chunks of 7 bytes, so names and values are split across reads and the reader has to
// join them.
template <class H>
const char* Parse(H* handler, const std::string& text) {
  CXmlReader reader(static_cast<CXmlHandler*>(handler), CMemAllocator::Get());
  CTestMemFile file(text);
  return reader.ParseFile(&file, 7);
}

std::string WritePlayer(const CZNPlayerData& p) {
  std::string bytes;
  auto* f = new CTestMemFile();
  f->SaveOnClose(&bytes);
  EXPECT_EQ(p.WriteXml(f), nullptr);
  // The memory file hands over its content when it closes, so it must be deleted before bytes is
  // returned.
  delete f;
  return bytes;
}

// Three letters are needed to name a season: "w" gives 0, while a missing attribute gives 1. The
// adventure value of 5 shows a flag being folded to 1.
TEST_F(Descriptions, GameSeasonWords) {
  struct Case {
    const char* attr;
    int32_t season;
  } cases[] = {{"season=\"Winter\"", 3}, {"season=\"w\"", 0}, {"", 1}, {"season=\"AUTUMN\"", 2},
               {"season=\"spr\"", 1}};
  for (const Case& c : cases) {
    CZNGameData g;
    ASSERT_EQ(Parse(&g, std::string("<game><properties adventure=\"5\" single_only=\"0\" ") + c.attr + "/></game>"),
              nullptr);
    EXPECT_EQ(g.season, c.season) << c.attr;
    EXPECT_EQ(g.adventure, 1);
    EXPECT_EQ(g.single_only, 0);
  }
}

TEST_F(Descriptions, GameXmlRoundTripIncludingSeasonZero) {
  CZNGameData g;
  g.adventure = 1;
  // Quotes, angle brackets and the line break below only survive the round trip if the writer
  // escapes them and the reader unescapes them.
  g.name = "A \"quoted\" <name>";
  g.author = "me";
  g.description = "line\r\nbreak\\";
  g.start_map = "m1";
  g.victory_condition = "conquest";
  g.victory_threshold = "50";
  g.single_only = 1;
  g.start_player = 2;
  g.user_interface = 1;
  for (int32_t season : {0, 1, 2, 3}) {
    g.season = season;
    ASSERT_EQ(g.WriteXml("game.xml"), nullptr);
    std::string text = dir.Read("game.xml");
    EXPECT_EQ(text.substr(0, 8), "\t<game>\r");
    EXPECT_EQ(text.substr(text.size() - 10), "\t</game>\r\n");
    CZNGameData back;
    // A value no season word produces, so equality proves that the reader set the field, also for
    // season 0.
    back.season = 9;
    ASSERT_EQ(LoadDescriptionFile(&back, "game.xml"), nullptr);
    EXPECT_TRUE(back == g) << season;
    if (season == 0) {
      EXPECT_NE(text.find("season=\"invalid\"\r\n"), std::string::npos);
    }
  }
}

TEST_F(Descriptions, MapXmlSizesAndRoundTrip) {
  CZNMapData m;
  // The handler refuses a size that is not square, yet the parse reports no error and both numbers
  // stay in the object.
  ASSERT_EQ(Parse(&m, "<map name=\"n\"><size x=\"16384\" y=\"8192\"/></map>"), nullptr);
  EXPECT_EQ(m.width, 16384);
  EXPECT_EQ(m.height, 8192);
  // Without a size element the handler does not touch the size set beforehand.
  CZNMapData keep;
  keep.width = keep.height = 4096;
  ASSERT_EQ(Parse(&keep, "<map name=\"n\"/>"), nullptr);
  EXPECT_EQ(keep.width, 4096);
  m.name = "m1";
  m.displayname = "First";
  m.descr = "a <small> map";
  m.explored = "art";
  m.NoFog = 1;
  m.startx = 100;
  m.starty = 200;
  ASSERT_EQ(m.WriteMapDescription("map.xml"), nullptr);
  CZNMapData back;
  ASSERT_EQ(LoadDescriptionFile(&back, "map.xml"), nullptr);
  // Equal although the map is still 16384 by 8192: both numbers are stored before the size is
  // refused.
  EXPECT_TRUE(back == m);
  EXPECT_EQ(dir.Read("map.xml").substr(0, 6), "\t<map\r");
}

// Reset(4) numbers the name from one, "Player 5", and sets the player's relation to itself to 53.
// It leaves AI alone, so a reused record keeps that text.
TEST_F(Descriptions, PlayerResetAndWords) {
  CZNPlayerData p;
  p.AI = "keep";
  p.Reset(4);
  EXPECT_EQ(p.name, "Player 5");
  EXPECT_EQ(p.relations[4], 53);
  EXPECT_EQ(p.relations[3], 0);
  EXPECT_EQ(p.id, 4);
  EXPECT_EQ(p.AI, "keep");

  CZNPlayerData sel;
  ASSERT_EQ(Parse(&sel, "<playerdata id=\"2\" race=\"Select\" control=\"Human\" allied=\"3\" relations=\"" +
                            Rel(0x35) + "\"/>"),
            nullptr);
  EXPECT_EQ(sel.race, 2);
  EXPECT_EQ(sel.control, 0);
  EXPECT_EQ(sel.allied, 3);
  EXPECT_EQ(sel.relations[0], 53);
  // Race 2 is read from "Select" but written as "Random", so the word does not survive a round
  // trip even though the number is known.
  EXPECT_NE(WritePlayer(sel).find("race=\"Random\""), std::string::npos);

  // The case of the race word matters to the outcome: "Human" gave control 0 after "Select" above,
  // but with lower-case "gaul" control ends as 1. The name is still read.
  CZNPlayerData gaul;
  gaul.race = 1;
  ASSERT_EQ(Parse(&gaul, "<playerdata race=\"gaul\" control=\"Human\" name=\"n\"/>"), nullptr);
  EXPECT_EQ(gaul.race, 1);
  EXPECT_EQ(gaul.control, 1);
  EXPECT_EQ(gaul.name, "n");

  // One digit short, 127 instead of 128. Reading the first eight digits anyway would give 0x350,
  // or 848; the expected 0 shows that the value is not used, while control before it is.
  CZNPlayerData shortRel;
  ASSERT_EQ(Parse(&shortRel, "<playerdata race=\"Gaul\" control=\"Both\" relations=\"" + Rel(0x35).substr(1) + "\"/>"),
            nullptr);
  EXPECT_EQ(shortRel.control, 2);
  EXPECT_EQ(shortRel.relations[0], 0);
}

// A control number without a word is written as an empty string. Reading that back stops at the
// control attribute: id, name, AI and startx arrive, while control, allied and relations keep what
// the record held.
TEST_F(Descriptions, PlayerControlOutsideTheListStopsTheElement) {
  CZNPlayerData p;
  p.Reset(1);
  p.control = 7;
  p.race = 0;
  p.name = "Odd";
  p.AI = "ai";
  p.startx = 11;
  p.allied = 9;
  std::string text = WritePlayer(p);
  EXPECT_NE(text.find("control=\"\""), std::string::npos);
  // The last 13 characters are eight digits, the quote, the "/>" and CR LF.
  EXPECT_EQ(text[0], '\t');
  // Ends with "/>" CR LF directly after the relations value.
  EXPECT_EQ(text.substr(text.size() - 13), "00000000\"/>\r\n");

  // Preset with values that differ from the written ones (allied is 9 in the file, 1 here), so an
  // attribute that was read by mistake would show.
  CZNPlayerData back;
  back.control = 4;
  back.allied = 1;
  back.relations[5] = 77;
  ASSERT_EQ(Parse(&back, text), nullptr);
  EXPECT_EQ(back.id, 1);
  EXPECT_EQ(back.name, "Odd");
  EXPECT_EQ(back.AI, "ai");
  EXPECT_EQ(back.startx, 11);
  EXPECT_EQ(back.race, 0);
  EXPECT_EQ(back.control, 4);
  EXPECT_EQ(back.allied, 1);
  EXPECT_EQ(back.relations[5], 77);
}

TEST_F(Descriptions, PlayerPersistRoundTrip) {
  CZNPlayerData p;
  p.Reset(3);
  p.AI = "x";
  p.real = 1;
  p.bonus = 2;
  std::string bytes;
  {
    auto* f = new CTestMemFile();
    f->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(f, true);
    p.Persist(&save);
    // Closing the stream comes before bytes is used, because the memory file delivers its content
    // on close.
    save.Close();
  }
  CZNPlayerData back;
  CZNPersistStreamLoad load;
  load.Attach(new CTestMemFile(bytes), true);
  back.Persist(&load);
  EXPECT_TRUE(back == p);
}

// Slot 0 has a player file and the other fifteen do not, so one load covers both the parsed record
// and the default identity.
TEST_F(Descriptions, LoadGameDescriptionWithOnePlayerFile) {
  CZNGameData g;
  g.name = "Skirmish";
  g.start_map = "m1";
  ASSERT_EQ(g.WriteXml("game.xml"), nullptr);
  CZNMapData m;
  // Equal sides, because the map handler refuses any other size.
  m.width = m.height = 8192;
  m.name = "m1";
  ASSERT_EQ(m.WriteMapDescription("map.xml"), nullptr);
  CZNPlayerData p0;
  p0.Reset(0);
  p0.name = "Hero";
  p0.control = 0;
  std::string p0text = WritePlayer(p0);
  dir.Write("packs/.keep", "");
  ASSERT_EQ(WriteTestGamePack("packs/g.bfhp", {{"game.xml", dir.Read("game.xml")},
                                               {"Maps/m1/map.xml", dir.Read("map.xml")},
                                               {"player0.xml", p0text}}),
            nullptr);
  CZNGameData game;
  CZNPlayerData players[16];
  CZNMapData map;
  const char* err = LoadGameDescription("packs/g", &game, players, &map);
  ASSERT_EQ(err, nullptr) << err;
  EXPECT_EQ(game.name, "Skirmish");
  EXPECT_EQ(map.width, 8192);
  EXPECT_EQ(players[0].name, "Hero");
  EXPECT_EQ(players[0].control, 0);
  // The slot number is the id and the name counts from one: slot 4 becomes "Player 5", with 53 in
  // relations[4].
  for (int i = 1; i < 16; ++i) {
    EXPECT_EQ(players[i].id, i);
    EXPECT_EQ(players[i].relations[i], 53);
    EXPECT_EQ(players[i].name, "Player " + std::to_string(i + 1));
  }
  // Mounted again for listing: the map folder is found with its name.
  ASSERT_EQ(MountCurrentGame("packs/g"), nullptr);
  MapList maps;
  ASSERT_EQ(EnumerateMaps("CurrentGame/Maps/", &maps), nullptr);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps["m1"], "m1");
}

TEST_F(Descriptions, MountRefusalsAndEnumerationSkips) {
  dir.Write("packs/bad.bfhp", "NOPE and more bytes");
  // EXPECT_EQ on two C strings compares addresses, so these checks need the very ERR_ constant and
  // not merely an equal text.
  EXPECT_EQ(MountCurrentGame("packs/bad"), ERR_UNKNOWN);
  EXPECT_EQ(MountCurrentGame("packs/none"), ERR_FILENOTFOUND);
  EXPECT_EQ(MountCurrentGame("../packs/bad"), ERR_ACCESSDENIED);
  CZNGameData g;
  CZNPlayerData players[16];
  EXPECT_EQ(LoadGameDescription("/abs/path", &g, players, nullptr), ERR_ACCESSDENIED);

  // Only the first folder can be listed: the second has no map.xml and the third holds a truncated
  // one. Neither makes the enumeration itself fail.
  ASSERT_EQ(WriteTestGamePack("packs/e.bfhp", {{"Maps/good/map.xml", "<map name=\"Good\"/>"},
                                               {"Maps/nomap/readme.txt", "x"},
                                               {"Maps/broken/map.xml", "<map"}}),
            nullptr);
  ASSERT_EQ(MountCurrentGame("packs/e"), nullptr);
  MapList maps;
  ASSERT_EQ(EnumerateMaps("CurrentGame/Maps/", &maps), nullptr);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps["good"], "Good");
  EXPECT_EQ(EnumerateMaps(std::string(1024, 'a').c_str(), &maps), ERR_BADPARAMS);
}

// Cuts a valid pack at several lengths. Each cut must give an error of its own kind, a message
// naming the pack, no mount left behind, and the same error from CheckGameMap.
TEST_F(Descriptions, ADamagedPackIsRefusedWithItsOwnErrorAndItsName) {
  dir.Write("packs/.keep", "");
  ASSERT_EQ(WriteTestGamePack("packs/d.bfhp", {{"Maps/m1/map.xml", "<map name=\"M\"/>"}}), nullptr);
  const std::string whole = dir.Read("packs/d.bfhp");
  for (size_t keep : {size_t(6), size_t(16), size_t(40)}) {
    dir.Write("packs/d.bfhp", whole.substr(0, keep));
    // Clears the failure remembered from the previous round, so the text checked below comes from
    // this mount.
    ForgetMissingFile();
    const char* err = MountCurrentGame("packs/d");
    ASSERT_NE(err, nullptr) << keep;
    EXPECT_NE(err, ERR_ALLOCFAIL) << keep;  // a damaged pack is not a lack of memory
    EXPECT_EQ(GameCannotStartText(err),
              std::string("the game cannot start: packs/d.BFHP: the game pack is damaged (") + err + ")")
        << keep;
    EXPECT_EQ(FileUnmount("CurrentGame/"), nullptr) << keep;  // nothing was mounted
    EXPECT_EQ(CheckGameMap("packs/d", "m1"), err) << keep;
  }
  // Not a pack at all: "Unknown error", and the message says which file.
  dir.Write("packs/d.bfhp", "NOPE and more bytes");
  ForgetMissingFile();
  EXPECT_EQ(MountCurrentGame("packs/d"), ERR_UNKNOWN);
  EXPECT_EQ(GameCannotStartText(ERR_UNKNOWN), "the game cannot start: packs/d.BFHP: not a game pack (\"Unknown error\")");
  ForgetMissingFile();
}

TEST_F(Descriptions, ADamagedFileInsideAPackIsNamedWithThePack) {
  dir.Write("packs/.keep", "");
  ASSERT_EQ(WriteTestGamePack("packs/x.bfhp", {{"Maps/m1/map.xml", "<map name=\"a\">\n<size x=\"1\"></map>"}}),
            nullptr);
  ASSERT_EQ(MountCurrentGame("packs/x"), nullptr);
  ForgetMissingFile();
  MapList maps;
  ASSERT_EQ(EnumerateMaps("CurrentGame/Maps/", &maps), nullptr);  // the map is skipped
  EXPECT_TRUE(maps.empty());
  EXPECT_EQ(GameCannotStartText(ERR_EXPAT_TAG_MISMATCH),
            "the game cannot start: packs/x.BFHP: Maps/m1/map.xml, line 2, column 15: mismatched tag "
            "(EXPAT_TAG_MISMATCH)");
  // Another error than the document's does not blame it.
  EXPECT_EQ(GameCannotStartText(ERR_INVALIDFORMAT), "the game cannot start: INVALIDFORMAT");
  // A path outside the mounted folders comes back unchanged.
  EXPECT_EQ(NameInGamePack("data/settings.xml"), "data/settings.xml");
  // With the map folder mounted, a "CurrentMap/" path is traced back to its place in the pack,
  // Maps/m1.
  ASSERT_EQ(MountMapFolder("m1"), nullptr);
  EXPECT_EQ(NameInGamePack("CurrentMap/map.obj.xml"), "packs/x.BFHP: Maps/m1/map.obj.xml");
  UnmountMapFolder();
  ForgetMissingFile();
}

}  // namespace
