/*
 * Exercises the bonus script list, the compile-and-run step, the start of a new game and the saved
 * form, against script files that each test writes into a temporary data folder. Most scripts
 * report by calling Note, which appends a number to g_notes; a test starts scripts, advances time
 * with RunUntil and then compares the numbers. Save and Load send an object through in-memory
 * streams, so the stored bytes can be altered in between. The global g_playerBonus is shared with
 * the fixture, whose teardown deletes whatever it still points to.
 */
#include "game/gameplay/player_bonus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/objects/objects_test_support.h"
#include "game/shell/game_settings.h"
#include "game/shell/script_api_registrations.h"
#include "persist/persist_stream_binary.h"
#include "storage/hpfs_test_file.h"

namespace {

using scriptapi_test::g_notes;

// Joins both texts of an entry as "name|path", so one vector comparison checks the order, the
// shown names and the paths together.
std::vector<std::string> Names(const std::vector<BonusScriptEntry>& list) {
  std::vector<std::string> out;
  for (const BonusScriptEntry& e : list) out.push_back(std::string(e.name) + "|" + e.path);
  return out;
}

class PlayerBonusTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    RegisterPlayerBonusClasses();
    g_notes.clear();
  }
  // Deletes the global object before the base fixture goes down. A test that points g_playerBonus
  // at a local object must set it back to null first, or this would delete an object on the stack.
  void TearDown() override {
    delete g_playerBonus;
    g_playerBonus = nullptr;
    ObjectsTest::TearDown();
  }
  void WriteBonus(const std::string& file, const std::string& body) {
    dir.Write(std::string("Data/BonusScripts/") + file, body);
  }
  // The bytes are delivered when the file closes, so Close has to run before the string is
  // returned.
  std::string Save(CZNPlayerBonus* b) {
    std::string bytes;
    auto* file = new CTestMemFile();
    file->SaveOnClose(&bytes);
    CZNPersistStreamSave save;
    save.Attach(file, true);
    b->Persist(&save);
    save.Close();
    return bytes;
  }
  // Returns the error text of a refused load, or null when Persist ends without an exception.
  const char* Load(CZNPlayerBonus* b, const std::string& bytes) {
    CZNPersistStreamLoad load;
    load.Attach(new CTestMemFile(bytes), true);
    try {
      b->Persist(&load);
    } catch (const CZNPersistException& e) {
      return e.error;
    }
    return nullptr;
  }
};

// "x.b.vs" is left out because its text after the first point is "b.vs". Digits sort before
// letters, and "b" comes last since its name stays in lower case: byte 0x62 follows the 0x46 of
// "F".
TEST_F(PlayerBonusTest, ListTakesScriptFilesSortedByTheirCapitalisedNames) {
  std::vector<BonusScriptEntry> list;
  ListBonusScripts(&list);
  EXPECT_TRUE(list.empty()) << "no folder, no bonus";
  for (const char* f : {"b.vs", "A.VS", "notes.txt", "x.b.vs", "02 Extra Gold.vs", "01 Army.vs", "FIRE STORM.vS",
                        "noext", "sub.vs/inner.vs"})
    WriteBonus(f, "{ }");
  ListBonusScripts(&list);
  EXPECT_EQ(Names(list), (std::vector<std::string>{
                             "Army|Data/BonusScripts/01 Army.vs",
                             "Extra Gold|Data/BonusScripts/02 Extra Gold.vs",
                             "A|Data/BonusScripts/A.VS",
                             "Storm|Data/BonusScripts/FIRE STORM.vS",
                             "b|Data/BonusScripts/b.vs",
                         }));
}

TEST_F(PlayerBonusTest, SharedBonusCompilesOnceAndRunsInEachPlayersSlot) {
  // Note(100) would show up only if a settlement were passed. Both calls pass null, so the notes
  // are just the player numbers: slots 0 and 2 give 1 and 3.
  WriteBonus("gold.vs", "{ if (set) Note(100); Note(playerid); }");
  WriteBonus("broken.vs", "{ this is not a script }");
  CZNPlayerBonus bonus(Sync());
  g_playerBonus = &bonus;
  bonus.RunBonusScript(0, "Data/BonusScripts/gold.vs", nullptr);
  bonus.RunBonusScript(3, "Data/BonusScripts/broken.vs", nullptr);
  bonus.RunBonusScript(2, "Data/BonusScripts/gold.vs", nullptr);
  EXPECT_EQ(bonus.GetCompiled(), std::vector<std::string>{"Data/BonusScripts/gold.vs"});
  EXPECT_NE(LogText().find("Error compiling bonus script Data/BonusScripts/broken.vs"), std::string::npos);
  RunUntil(500);
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 3}));
  // The object lives on this test's stack, so the global must be cleared before TearDown deletes
  // it.
  g_playerBonus = nullptr;
}

TEST_F(PlayerBonusTest, PlayersWithoutTownHallRunTheirValidChoiceWithoutSettlement) {
  WriteBonus("01 Gold.vs", "{ if (set) Note(100); Note(playerid); }");
  WriteBonus("02 Army.vs", "{ Note(10 * playerid); }");
  TZNBasicGameSettings settings;
  // The list has two entries, so 7 lies beyond it. Player 3 has a valid choice but real is 0,
  // which keeps its script from running.
  const int32_t bonus[4] = {0, -1, 7, 1}, real[4] = {1, 1, 1, 0};
  for (int i = 0; i < 4; ++i) {
    settings.playerdata[i].bonus = bonus[i];
    settings.playerdata[i].real = real[i];
  }
  settings.playerdata[5].bonus = 1;
  settings.playerdata[5].real = 1;
  // Created on the heap because TearDown deletes it.
  g_playerBonus = new CZNPlayerBonus(Sync());
  StartBonusScripts(&settings);
  RunUntil(500);
  // Player 0 gold (no settlement), player 5 army; -1, out of range and a
  // record not in use run nothing.
  EXPECT_EQ(g_notes, (std::vector<int32_t>{1, 60}));
}

TEST_F(PlayerBonusTest, SavedListIsCompiledAgainOrRefused) {
  WriteBonus("gold.vs", "{ Note(playerid); }");
  CZNPlayerBonus bonus(Sync());
  bonus.RunBonusScript(1, "Data/BonusScripts/gold.vs", nullptr);
  // These bytes serve as the template for the altered saves below.
  const std::string bytes = Save(&bonus);
  bonus.StopScript(1, false, true);
  {
    CZNPlayerBonus loaded;
    ASSERT_EQ(Load(&loaded, bytes), nullptr);
    EXPECT_EQ(loaded.GetCompiled(), std::vector<std::string>{"Data/BonusScripts/gold.vs"});
  }
  // A name outside the folder, or one that no longer compiles.
  struct Case {
    const char* name;
    const char* path;
    // Null means that no script is written for this path; a null error means that the load must
    // succeed.
    const char* body;
    const char* error;
  };
  const Case cases[] = {
      {"another bonus", "Data/BonusScripts/ok.vs", "{ }", nullptr},
      {"outside", "Data/other.vs", nullptr, "INVALIDFORMAT"},
      {"climbing out", "Data/BonusScripts/../other.vs", nullptr, "INVALIDFORMAT"},
      {"broken", "Data/BonusScripts/bad.vs", "{ nonsense", "INVALIDFORMAT"},
      {"missing", "Data/BonusScripts/gone.vs", nullptr, "INVALIDFORMAT"},
  };
  for (const Case& c : cases) {
    // This file exists and compiles, so the two paths that lead to it are refused for where they
    // point and not for a missing script.
    dir.Write("Data/other.vs", "{ }");
    if (c.body) dir.Write(c.path, c.body);
    std::string saved = bytes;
    const std::string name = "Data/BonusScripts/gold.vs";
    const size_t at = saved.find(name);
    ASSERT_NE(at, std::string::npos);
    // The string's length comes just before it.
    std::string other = saved.substr(0, at);
    // Only the lowest byte of the length is replaced, which is enough for paths this short:
    // "Data/BonusScripts/gold.vs" has 25 characters, "Data/other.vs" 13.
    other[at - 4] = char(std::strlen(c.path));
    other += c.path;
    other += saved.substr(at + name.size());
    CZNPlayerBonus loaded;
    const char* err = Load(&loaded, other);
    EXPECT_STREQ(err ? err : "", c.error ? c.error : "") << c.name;
    // A refused name must not stay behind in the compiled list.
    EXPECT_EQ(loaded.GetCompiled().size(), c.error ? 0u : 1u) << c.name;
  }
}

// The game's own bonus scripts compile against the whole script API and are
// listed in their intended order.
TEST_F(PlayerBonusTest, BundledBonusScriptsCompile) {
  // The bundled scripts may call routines beyond the few test ones, so the full set is registered
  // before anything is compiled.
  ASSERT_EQ(InitScriptHost(GetScriptApiRegistrations(), kScriptApiRoutineCount, nullptr), nullptr);
  ASSERT_EQ(ParseRunnerSignatures(), nullptr);
  for (const char* f : {"01 Treasury.vs", "02 Veterans.vs"}) {
    std::ifstream in(std::string(DM_GAMEDATA) + "/folder/data/BonusScripts/" + f, std::ios::binary);
    ASSERT_TRUE(in) << f;
    std::stringstream text;
    text << in.rdbuf();
    WriteBonus(f, text.str());
  }
  std::vector<BonusScriptEntry> list;
  ListBonusScripts(&list);
  ASSERT_EQ(Names(list), (std::vector<std::string>{"Treasury|Data/BonusScripts/01 Treasury.vs",
                                                   "Veterans|Data/BonusScripts/02 Veterans.vs"}));
  CZNPlayerBonus bonus(Sync());
  for (int i = 0; i < 2; ++i) bonus.RunBonusScript(i, list[size_t(i)].path, nullptr);
  // A script that fails to compile is skipped without an exception, so the count is what reveals
  // it; the log then names the script.
  EXPECT_EQ(bonus.GetCompiled().size(), 2u) << LogText();
  RunUntil(500);
}

}  // namespace
