// Test support (header only): a small game pack on disk with one 4096 x
// 4096 map "m1" (or the fixture's own maps), game data set up as the program
// does, a game started on it with a stepped clock, and the byte helpers of
// the save and replay tests.
#pragma once

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/gameplay/conv_markers.h"
#include "game/gameplay/feedback.h"
#include "game/gameplay/global_spells.h"
#include "game/gameplay/player_bonus.h"
#include "game/gameplay/team_status.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/path.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/save_game.h"
#include "game/shell/shell_services.h"
#include "persist/class_registry.h"
#include "persist/persist_stream_binary.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "storage/lzis_file.h"
#include "testsupport/temp_dir.h"

namespace session_test {

// The time FakeClock hands to the game. SetUp puts it back to 0 and RunFrames moves it on, so no
// real time passes into a test's results.
inline uint32_t g_now = 0;
inline uint32_t FakeClock() { return g_now; }

inline std::string MapXml(int w, int h) {
  return "<map name=\"m\"><size x=\"" + std::to_string(w) + "\" y=\"" + std::to_string(h) +
         "\"/><expl NoFog=\"0\" NoExplore=\"1\"/></map>";
}

// `n` counts the leading bytes to sum and must not exceed b.size(), which isn't checked here.
inline uint32_t Crc(const std::vector<uint8_t>& b, size_t n) {
  return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), b.data(), static_cast<uInt>(n)));
}

// The uncompressed bytes of a save or replay file (check included).
inline std::vector<uint8_t> ReadPlain(const char* path) {
  CFile* stored = FileOpen(path, FILE_MODE_READ, nullptr);
  if (!stored) return {};
  CLzisFile lzis(stored, true);
  std::vector<uint8_t> out(lzis.GetSize());
  uint32_t got = 0;
  lzis.Read(out.data(), static_cast<uint32_t>(out.size()), &got);
  // Cut to the bytes actually delivered, so a short read leaves no zero padding at the end.
  out.resize(got);
  return out;
}

// The bytes as they lie on disk, still compressed, where ReadPlain unpacks them. A file that
// cannot be opened and an empty one both give an empty vector.
inline std::vector<uint8_t> ReadRaw(const char* path) {
  std::vector<uint8_t> out;
  std::unique_ptr<CFile> f(FileOpen(path, FILE_MODE_READ, nullptr));
  if (!f) return out;
  out.resize(f->GetSize());
  uint32_t got = 0;
  f->Read(out.data(), static_cast<uint32_t>(out.size()), &got);
  return out;
}

// Writes the bytes compressed; with `fixCheck` the last four bytes become
// the CRC-32 of the others.
inline void WritePlain(const char* path, std::vector<uint8_t> bytes, bool fixCheck) {
  // With 10 bytes, the sum of bytes 0 to 5 goes into bytes 6 to 9. Input under four bytes stays as
  // it is. `bytes` is a copy, so the caller's vector keeps its old check.
  if (fixCheck && bytes.size() >= 4) {
    uint32_t c = Crc(bytes, bytes.size() - 4);
    std::memcpy(bytes.data() + bytes.size() - 4, &c, 4);
  }
  CFile* stored = FileOpen(path, FILE_MODE_READ | FILE_MODE_WRITE | FILE_MODE_CREATE | FILE_MODE_ALWAYS, nullptr);
  // A failed ASSERT leaves only this function; the calling test runs on unless it checks for a
  // fatal failure itself.
  ASSERT_NE(stored, nullptr);
  CLzisFile lzis(stored, kLzisSaveBlockSize, kLzisSaveLevel, true);
  ASSERT_EQ(lzis.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr), nullptr);
  ASSERT_EQ(lzis.Flush(), nullptr);
}

// Overwrites four bytes in the machine's byte order. The vector does not grow, so at + 4 must lie
// within its size.
inline void PutU32(std::vector<uint8_t>* b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, 4); }

// Offset of the first match, or npos when there is none; test for npos before passing the result
// to PutU32.
inline size_t Find(const std::vector<uint8_t>& b, const std::string& text) {
  auto it = std::search(b.begin(), b.end(), text.begin(), text.end());
  return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

// SetUp builds the pack and starts the game, and TearDown undoes it. A derived fixture changes the
// session through the four virtual hooks: AddPackFiles runs before the pack is written, and
// BeforeStart once the game and environment exist but before Start.
class GameSessionTest : public ::testing::Test {
 protected:
  // The settings and game of the session (a single-player game by default)
  // and further files of the pack.
  virtual TZNGameSettings* MakeSettings() { return new TZNGameSingleSettings(); }
  virtual CZNBasicGame* MakeGame() { return new CZNGameSingle(); }
  virtual void AddPackFiles(std::map<std::string, std::string>*) {}
  virtual void BeforeStart() {}

  void SetUp() override {
    g_now = 0;
    SetRealTimeClock(FakeClock);
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    m_savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    g_constIni->SetInt("HelpText", "x", 1);
    g_constIni->SetInt("HelpText", "y", 1);
    dir.Write("assets/terrain/terrains.xml", "<terrains/>");
    dir.Write("data/GameScripts/win.vs", "{ }");
    dir.Write("packs/.keep", "");
    // RegisterSettingsClasses silently does nothing while g_classRegistry is null, so the registry
    // has to exist before that call.
    RegisterPersistentClasses();
    RegisterGlobalSpellsClasses();
    RegisterPlayerBonusClasses();
    RegisterTeamStatusClass();
    RegisterSettingsClasses();
    RegisterMovementClasses();
    RegisterConvMarkerClasses();
    RegisterFeedbackClasses();
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    // No commands file here: the registry is made all the same.
    CreateCommandRegistry("data/commands.xml");
    ASSERT_NE(g_cmdRegistry, nullptr);
    // The grids must have the size that map.xml states below, so change both together.
    CZNMap grids(4096, 4096);
    grids.terrain->heights.Set(2, 2, 33);
    ASSERT_EQ(grids.SaveGrids("t"), nullptr);
    std::map<std::string, std::string> files = {
        {"game.xml", "<game><properties name=\"G\" start_map=\"m1\"/></game>"},
        {"Maps/m1/map.xml", MapXml(4096, 4096)},
        {"Maps/m1/map.obj.xml", "<mapobject/>"}};
    // The saved grids go into the pack under the map's name: "t.height.grid" becomes
    // "Maps/m1/terrain.height.grid".
    for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"})
      files[std::string("Maps/m1/terrain") + s] = dir.Read(std::string("t") + s);
    // Called after the default entries are in, so an override can replace or erase them as well as
    // add.
    AddPackFiles(&files);
    ASSERT_EQ(WriteTestGamePack("packs/g.bfhp", files), nullptr);
    TZNGameSettings* settings = MakeSettings();
    // The path of the pack written above, without its .bfhp ending.
    settings->gamepath = "packs/g";
    settings->gamedata.start_map = "m1";
    settings->gamedata.victory_condition = "win";
    settings->gamedata.victory_threshold = "50";
    g_shell.settings = settings;
    g_shell.game = MakeGame();
    CreateEnvironment();
    BeforeStart();
    ASSERT_EQ(g_shell.game->Start(settings), nullptr);
    g_shell.game->Resume(0);
  }
  void TearDown() override {
    SetSaveWriteFailure(0);
    // googletest calls TearDown even when an ASSERT ended SetUp early, so there may be no game
    // yet. The game goes before the settings it was started with.
    if (g_shell.game) {
      g_shell.game->End();
      g_shell.game->DoneGame();
      delete g_shell.game;
    }
    g_shell.game = nullptr;
    delete g_shell.settings;
    g_shell.settings = nullptr;
    DestroyEnvironment();
    DestroyCommandRegistry();
    delete g_scriptRegistry;
    g_scriptRegistry = nullptr;
    FreeScriptHost();
    DestroyClassRegistry();
    // Deletes the fixture's own table first; restoring the pointer before this would delete the
    // saved one instead.
    delete g_constIni;
    g_constIni = m_savedIni;
    FileMountTableFree();
    FileHooksReset();
    SetRealTimeClock(nullptr);
  }
  // The clock moves 50 before each frame: from 0, RunFrames(3) runs frames at 50, 100 and 150. A
  // frame that returns an error ends the loop.
  void RunFrames(int n) {
    for (int i = 0; i < n; ++i) {
      g_now += 50;
      ASSERT_EQ(g_shell.game->Frame(), nullptr);
    }
  }
  // The cast is unchecked: a fixture whose MakeGame returns another kind of game must not use
  // this.
  CZNGameSingle* Game() { return static_cast<CZNGameSingle*>(g_shell.game); }

  // Keep `dir` declared before `cd`: `cd` is initialised from its path, and members are destroyed
  // in reverse, so `cd` ends while the folder's object still exists.
  TempDir dir;
  ScopedChdir cd{dir.Path()};
  CHashIni* m_savedIni = nullptr;
};

}  // namespace session_test
