/*
 * Feeds small XML texts to LoadSettingsFile and checks the class, the fields, the error and the
 * log lines that come back. The fixture works in a temporary folder and swaps the game folder's
 * reader for a fake, which a test steers by changing g_fakeGame before it loads. Further tests
 * call CreateGameSettings directly, send an object through a save and a load stream, and look up
 * class ids. Mounts, loader, log and class registry are process-wide, so what a test sets up has
 * to be undone before the next one runs.
 */
#include "game/shell/game_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/xml_reader.h"
#include "game/shell/startup_failure.h"
#include "storage/hpfs_test_file.h"
#include "foundation/os_file_service.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "testsupport/temp_dir.h"

namespace {

// Copied whole into the description by the fake loader, so a test must set adventure, single_only
// or start_player here before the load. SetUp puts the defaults back.
CZNGameData g_fakeGame;

// The description of every game folder: game.xml flags from g_fakeGame and
// player files that name each player.
const char* FakeDescription(const char*, CZNGameData* game, CZNPlayerData* players,
                            CZNMapData*) {
  *game = g_fakeGame;
  // Touches just name and race in the sixteen records. Whatever else a test finds in a player
  // record therefore comes from the defaults or from the settings file.
  for (int i = 0; i < 16; ++i) {
    players[i].name = "From file " + std::to_string(i);
    players[i].race = i % 2;
  }
  // Errors are returned as names in this code, and null means success.
  return nullptr;
}

// Members are built before SetUp runs, so the working directory is already the temporary folder
// when the file service is mounted.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    g_fakeGame = CZNGameData();
    SetGameDescriptionLoader(FakeDescription);
  }
  // Passing null brings LoadGameDescription back; otherwise the fake would stay in force for
  // whatever runs later in the process.
  void TearDown() override {
    SetGameDescriptionLoader(nullptr);
    FileMountTableFree();
    FileHooksReset();
  }
  // The pointer starts as the invalid address 1, so a test that expects no object also shows that
  // LoadSettingsFile wrote null to it. The result is owned by the caller even when an error is
  // reported, because an object built before the description loader failed is handed out too.
  std::unique_ptr<TZNBasicGameSettings> Load(const std::string& xml, const char** err = nullptr) {
    dir.Write("data/settings.xml", xml);
    TZNBasicGameSettings* s = reinterpret_cast<TZNBasicGameSettings*>(1);
    const char* e = LoadSettingsFile("data/settings.xml", &s);
    if (err) *err = e;
    return std::unique_ptr<TZNBasicGameSettings>(s);
  }
  // Must stay above cd, whose initializer calls dir.Path(). Destruction runs in reverse, so cd
  // ends while dir still exists.
  TempDir dir;
  ScopedChdir cd{dir.Path()};
};

// The type attribute is matched without regard to case, and the game's adventure flag decides
// between the single and the adventure class: "ADVENTURE" with flag 0 gives the single class,
// "single" with flag 1 the adventure class. A refused or unknown type yields no object but still a
// null error, so callers must test both.
TEST_F(SettingsTest, KindsFollowTypeAndGameFolder) {
  struct Case {
    const char* type;
    int adventure, singleOnly;
    const char* expected;  // class name, or null for no object
  } cases[] = {
      {"single", 0, 0, TZNGameSingleSettings::s_className},
      {"ADVENTURE", 0, 0, TZNGameSingleSettings::s_className},
      {"single", 1, 0, TZNGameAdvSettings::s_className},
      {"multi", 0, 0, TZNGameMultiSettings::s_className},
      {"multi", 0, 1, nullptr},
      {"edit", 0, 0, TZNEditSettings::s_className},
      {"", 0, 0, nullptr},
      {"skirmish", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_fakeGame.adventure = c.adventure;
    g_fakeGame.single_only = c.singleOnly;
    const char* err = "unset";
    auto s = Load(std::string("<s><game name=\"packs/one\" type=\"") + c.type + "\"/></s>", &err);
    EXPECT_EQ(err, nullptr);
    if (!c.expected) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    // The exact class name is compared because KindOf would be too weak here: a multiplayer object
    // also answers to the single-player class.
    EXPECT_EQ(s->GetClassName(), c.expected);
    EXPECT_EQ(s->gamepath, "packs/one");
  }
}

// Player ids in the file count from 1 and slots from 0, so id 3 lands in playerdata[2]. An empty
// game name selects the random map, an id beyond 16 is dropped, and one colour part above 255
// discards its whole element, the ai attribute included.
TEST_F(SettingsTest, FieldsPlayersAndAddresses) {
  auto s = Load(
      "<x><GAME name=\"\" type=\"multi\"/>"
      "<settings decoranims=\"no\" syncseed=\"7\"/>"
      "<player id=\"1\" red=\"255\" green=\"8\" blue=\"16\" ip=\"10.1.2.3\"/>"
      "<player id=\"3\" red=\"0\" green=\"0\" blue=\"0\" ai=\"Main.vs\" difficulty=\"4\"/>"
      "<player id=\"4\" red=\"256\" green=\"0\" blue=\"0\" ai=\"Skip.vs\"/>"
      "<player id=\"17\" red=\"1\"/>"
      "<player id=\"12\" red=\"1\" ip=\"1.2.3.4\"/>"
      "<thisplayer id=\"0\"/></x>");
  ASSERT_NE(s, nullptr);
  auto* m = KindOf<TZNGameMultiSettings>(s.get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->gamepath, "randommap.bfhp");
  EXPECT_EQ(m->random, 1);
  EXPECT_EQ(m->animatedecors, 0);
  EXPECT_EQ(m->colorize, 1);  // absent counts as yes
  EXPECT_EQ(m->syncseed, 7);
  EXPECT_EQ(m->normalseed, 22);
  // The first octet goes to the top byte: 10, 1, 2, 3 become 0x0A, 0x01, 0x02, 0x03.
  EXPECT_EQ(m->ipaddresses[0], 0x0A010203u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(m->ipaddresses[i], 0u);  // player 12's ip ignored
  EXPECT_EQ(m->playerdata[0].control, 0);
  // Each 8-bit part loses its low three bits: 255 becomes 31, 8 becomes 1 and 16 becomes 2, packed
  // as 5 bits each with red on top.
  EXPECT_EQ(m->playerdata[0].color, (31 << 10) | (1 << 5) | 2);
  EXPECT_EQ(m->playerdata[0].difficulty, 2);
  EXPECT_EQ(m->playerdata[2].control, 1);
  EXPECT_EQ(m->playerdata[2].AI, "Main.vs");
  // The record keeps the file's 4 as written, although the logging test below names 1 to 3 as the
  // range that is played.
  EXPECT_EQ(m->playerdata[2].difficulty, 4);
  EXPECT_EQ(m->playerdata[3].AI, "");  // the bad colour skipped the element
  EXPECT_EQ(m->playerdata[3].control, 1);
  // Other fields come from the game folder's player files.
  EXPECT_EQ(m->playerdata[2].name, "From file 2");
  EXPECT_EQ(m->playerdata[3].race, 1);
}

// Separates two kinds of failure: malformed XML or an absent file leaves no object, while a
// failing description loader leaves the object already built, which the caller has to delete.
TEST_F(SettingsTest, BrokenFileAndMissingGameFolder) {
  const char* err = nullptr;
  auto s = Load("<x><game type=\"single\"", &err);
  EXPECT_NE(err, nullptr);
  EXPECT_EQ(s, nullptr);
  SetGameDescriptionLoader(nullptr);
  // The real reader: the game folder "g" has no pack.
  s = Load("<x><game name=\"g\" type=\"single\"/></x>", &err);
  EXPECT_EQ(err, ERR_FILENOTFOUND);
  EXPECT_NE(s, nullptr);  // the object built before the failure stays
  TZNBasicGameSettings* none = nullptr;
  EXPECT_NE(LoadSettingsFile("data/absent.xml", &none), nullptr);
  EXPECT_EQ(none, nullptr);
}

// Lines and columns in the messages count from 1. In the second case two blanks, the tag and the
// attribute's start fill columns 1 to 17, so the bad byte stands in column 18. In the third case
// the text has 24 characters, and the missing end is reported one past them, at 25. The escape
// \xff ends before the g because g is no hex digit.
TEST_F(SettingsTest, ADamagedFileIsNamedWithItsPlaceAndTheParsersWords) {
  struct Case {
    std::string xml;
    const char* error;  // of the start that follows (no object: "Unknown error")
    const char* message;
  } cases[] = {
      {"<x>\n<game type=\"single\">\n</y>", ERR_EXPAT_TAG_MISMATCH,
       "the game cannot start: data/settings.xml, line 3, column 3: mismatched tag (EXPAT_TAG_MISMATCH)"},
      {"<x>\n  <game type=\"sin\xffgle\"/></x>", ERR_EXPAT_INVALID_TOKEN,
       "the game cannot start: data/settings.xml, line 2, column 18: not well-formed (invalid token) "
       "(EXPAT_INVALID_TOKEN)"},
      {"<x><game type=\"single\"/>", ERR_EXPAT_NO_ELEMENTS,
       "the game cannot start: data/settings.xml, line 1, column 25: no element found (EXPAT_NO_ELEMENTS)"},
      {"", ERR_UNKNOWN,
       "the game cannot start: data/settings.xml: no game to start (a \"game\" element whose type is single, "
       "adventure, multi or edit) (\"Unknown error\")"},
      {"<x><game type=\"chess\"/></x>", ERR_UNKNOWN,
       "the game cannot start: data/settings.xml: no game to start (a \"game\" element whose type is single, "
       "adventure, multi or edit) (\"Unknown error\")"},
  };
  for (const Case& c : cases) {
    // GameCannotStartText gets just the error name, so the file and place in its message come from
    // state the load left behind. Clearing it first keeps one case's details out of the next.
    ForgetMissingFile();
    const char* err = nullptr;
    auto s = Load(c.xml, &err);
    EXPECT_EQ(s, nullptr) << c.xml;
    // A load that gives neither error nor object counts as ERR_UNKNOWN, the name the start reports
    // for it.
    EXPECT_EQ(err ? err : ERR_UNKNOWN, c.error) << c.xml;
    EXPECT_EQ(GameCannotStartText(c.error), c.message) << c.xml;
  }
  ForgetMissingFile();
}

TEST_F(SettingsTest, CreateGameSettingsByType) {
  TZNBasicGameSettings* s = nullptr;
  ASSERT_EQ(CreateGameSettings("packs/a", &s, kGameTypeEdit, nullptr), nullptr);
  EXPECT_NE(KindOf<TZNEditSettings>(s), nullptr);
  delete s;
  g_fakeGame.single_only = 1;
  // Here a refused type is an error, whereas LoadSettingsFile returns null for the same refusal.
  EXPECT_EQ(CreateGameSettings("packs/a", &s, kGameTypeMulti, nullptr), ERR_UNKNOWN);
  // The pointer still held the deleted object's address, so null shows that the failing call wrote
  // to it.
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(CreateGameSettings("packs/a", &s, 9, nullptr), ERR_UNKNOWN);
  g_fakeGame.adventure = 1;
  // single_only is still 1 from above: it bars the multiplayer type and leaves this one alone, and
  // the adventure flag then picks the class.
  ASSERT_EQ(CreateGameSettings("packs/a", &s, kGameTypeSingle, nullptr), nullptr);
  EXPECT_NE(KindOf<TZNGameAdvSettings>(s), nullptr);
  EXPECT_EQ(s->gamedata.adventure, 1);
  delete s;
}

// Takes both sides as TZNGameSettings, so fields added by a derived class, such as ipaddresses,
// have to be checked by the caller.
void ExpectSameSettings(const TZNGameSettings& a, const TZNGameSettings& b) {
  EXPECT_EQ(a.gamepath, b.gamepath);
  EXPECT_EQ(a.animatedecors, b.animatedecors);
  EXPECT_EQ(a.random, b.random);
  EXPECT_TRUE(a.rmsettings == b.rmsettings);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(a.playerdata[i] == b.playerdata[i]) << i;
  EXPECT_TRUE(a.gamedata == b.gamedata);
  EXPECT_EQ(a.worldpop, b.worldpop);
  EXPECT_EQ(a.startinggold, b.startinggold);
  EXPECT_EQ(a.season, b.season);
  EXPECT_EQ(a.sizex, b.sizex);
  EXPECT_EQ(a.sizey, b.sizey);
  EXPECT_EQ(a.colorize, b.colorize);
  EXPECT_EQ(a.syncseed, b.syncseed);
  EXPECT_EQ(a.normalseed, b.normalseed);
  EXPECT_EQ(a.playdemo, b.playdemo);
}

TEST_F(SettingsTest, ReadSettingsWriteBackEqual) {
  auto s = Load(
      "<x><game name=\"packs/one\" type=\"single\"/><settings colorize=\"no\" normseed=\"-5\"/>"
      "<player id=\"2\" red=\"9\" green=\"90\" blue=\"200\" ai=\"A.vs\"/></x>");
  ASSERT_NE(s, nullptr);
  auto* single = KindOf<TZNGameSingleSettings>(s.get());
  ASSERT_NE(single, nullptr);
  // Differs from the default of -1, so a size lost on the way would show in the comparison.
  single->sizex = 4096;
  single->restoring = 1;
  std::string bytes;
  {
    auto* file = new CTestMemFile();
    // The bytes reach the string when the file is closed, so save.Close() has to run before they
    // are read back.
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    single->Persist(&save);
    save.Close();
  }
  // Starts from the defaults and uses the same Persist as the save. The stream's class decides the
  // direction, so the order of the fields is the same both ways.
  TZNGameSingleSettings loaded;
  {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    loaded.Persist(&load);
  }
  ExpectSameSettings(*single, loaded);
  EXPECT_EQ(loaded.restoring, 0);  // not persisted
  std::unique_ptr<TZNBasicGameSettings> copy(single->Clone());
  ASSERT_NE(copy, nullptr);
  // Clone returns a base pointer; the name check shows that the copy kept its class and was not
  // cut down to the base.
  EXPECT_EQ(copy->GetClassName(), TZNGameSingleSettings::s_className);
  ExpectSameSettings(*single, *KindOf<TZNGameSettings>(copy.get()));
  TZNGameMultiSettings multi;
  multi.ipaddresses[3] = 77;
  std::unique_ptr<TZNBasicGameSettings> mcopy(multi.Clone());
  EXPECT_EQ(KindOf<TZNGameMultiSettings>(mcopy.get())->ipaddresses[3], 77u);
  EXPECT_NE(KindOf<TZNGameSingleSettings>(mcopy.get()), nullptr);
  TZNBasicGameSettings basic;
  EXPECT_EQ(basic.Clone(), nullptr);
}

TEST_F(SettingsTest, ClassIdsRegistered) {
  // Has to come before RegisterSettingsClasses and the lookups, which work on the shared
  // g_classRegistry; DestroyClassRegistry removes it again at the end.
  RegisterPersistentClasses();
  RegisterSettingsClasses();
  EXPECT_EQ(g_classRegistry->FindClassId(TZNBasicGameSettings::s_className), 70);
  EXPECT_EQ(g_classRegistry->FindClassId(TZNGameMultiSettings::s_className), 75);
  std::unique_ptr<CZNPersistent> made(g_classRegistry->CreateObject(74));
  // CZNPersistent is a virtual base, and C++ allows no static_cast down from one, so dynamic_cast
  // is needed.
  EXPECT_NE(dynamic_cast<TZNGameAdvSettings*>(made.get()), nullptr);
  DestroyClassRegistry();
}

// The text the global log received while it was open.
std::string LoggedWhile(TempDir* dir, const std::function<void()>& fn) {
  // The relative name lands in the fixture's folder, since that is the working directory. The log
  // is closed before it is read, so that buffered lines are in the file.
  EXPECT_EQ(GetLog()->Open("capture.log"), nullptr);
  fn();
  GetLog()->Close();
  DeleteLog();
  return dir->Read("capture.log");
}

// What the file gives but the game does not take as written is logged with
// the file, the element and value, and what the game does instead; a file
// the game takes as it is logs nothing of this.
TEST_F(SettingsTest, ValuesTheGameDoesNotTakeAsWrittenAreLogged) {
  // Makes "Standard" a known computer player. The cases write "STANDARD", so the lookup has to
  // ignore case, or the last case would log a line.
  dir.Write("data/ai/Standard/ai.ini", "[Scripts]\r\n");
  const std::string game = "<game name=\"packs/one\" type=\"single\"/>";
  const std::string ai = "red=\"1\" ai=\"STANDARD\"";
  // Both 99 and the lowest 32-bit value end as difficulty 3, so a value below the range is not
  // raised to 1. The start player is stored from 0 but logged from 1: start_player 0 appears as
  // id=1.
  struct Case {
    std::string body;
    int adventure;
    std::string line;  // empty: none
  } cases[] = {
      {game + "<thisplayer id=\"7\"/>", 0,
       "data/settings.xml: thisplayer id=7 is not used: the game's start player (id=1, game.xml start_player) is the "
       "local player"},
      {game + "<thisplayer id=\"99\"/>", 0, "data/settings.xml: thisplayer id=\"99\" is no player (1 to 16)"},
      {game + "<player id=\"2\" red=\"1\" ai=\"NOSUCH\"/>", 0,
       "data/settings.xml: player id=2 ai=\"NOSUCH\" names no computer player (no data/ai/NOSUCH/ai.ini): it plays "
       "the shared scripts of data/ai/"},
      {game + "<player id=\"2\" red=\"1\" ai=\"../Standard\"/>", 0,
       "data/settings.xml: player id=2 ai=\"../Standard\" names no computer player"},
      {game + "<player id=\"2\" " + ai + " difficulty=\"99\"/>", 0,
       "data/settings.xml: player id=2 difficulty=\"99\" lies outside 1 to 3: the computer player plays 3"},
      {game + "<player id=\"2\" " + ai + " difficulty=\"-2147483648\"/>", 0,
       "data/settings.xml: player id=2 difficulty=\"-2147483648\" lies outside 1 to 3: the computer player plays 3"},
      {game + "<player id=\"1\" red=\"1\"/><player id=\"1\" red=\"2\"/>", 0,
       "data/settings.xml: player id=1 is given again: the later element is used"},
      {game + "<game name=\"packs/two\" type=\"single\"/>", 0,
       "data/settings.xml: a second \"game\" element (name=\"packs/two\") replaces the first"},
      {game, 1, "data/settings.xml: type=\"single\" names an adventure (game.xml adventure=1): it starts as an adventure"},
      {"<game name=\"packs/one\" type=\"adventure\"/>", 0,
       "data/settings.xml: type=\"adventure\" names a game that is no adventure (game.xml adventure=0): it starts as a "
       "single game"},
      {"<game name=\"" + std::string(300000, 'n') + "\" type=\"single\"/>" + game, 0,
       "data/settings.xml: a second \"game\" element (name=\"packs/one\") replaces the first"},
      {game + "<player id=\"1\" red=\"1\"/><player id=\"2\" " + ai + " difficulty=\"3\"/><thisplayer id=\"1\"/>",
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 200));
    g_fakeGame = CZNGameData();
    g_fakeGame.adventure = c.adventure;
    g_fakeGame.start_player = 0;
    std::unique_ptr<TZNBasicGameSettings> s;
    const char* err = "unset";
    const std::string log = LoggedWhile(&dir, [&] { s = Load("<s>" + c.body + "</s>", &err); });
    EXPECT_EQ(err, nullptr);
    EXPECT_NE(s, nullptr);
    if (c.line.empty()) {
      EXPECT_EQ(log.find("data/settings.xml"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.line), std::string::npos) << log.substr(0, 1000);
    }
    // Bounds the whole log, because one case has a name of 300000 characters that must not be
    // copied into it at full length.
    EXPECT_LT(log.size(), 2000u);
  }
}

}  // namespace
