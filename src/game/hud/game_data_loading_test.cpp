// The game object's data and map loading over a small game pack.
#include <gtest/gtest.h>

#include <string>

#include "foundation/file_service.h"
#include "foundation/hash_ini.h"
#include "foundation/os_file_service.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/hud/console.h"
#include "sound/ambient_sound.h"
#include "game/shell/display_mode.h"
#include "game/shell/app_main.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_test_pack.h"
#include "game/view/view.h"
#include "sprites/palette_shader_cache.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/runner_signatures.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "testsupport/temp_dir.h"

namespace {

// The time in milliseconds, moved by hand: the game reads it through the fake clock, so a second
// passes only when a test says so.
uint32_t g_gameDataLoadingNow = 0;
uint32_t GameDataLoadingFakeClock() { return g_gameDataLoadingNow; }

// NoExplore="1" makes the map count as explored, which the start test checks at one point.
std::string GameDataLoadingMapXml(int w, int h) {
  return "<map name=\"m\"><size x=\"" + std::to_string(w) + "\" y=\"" + std::to_string(h) +
         "\"/><expl NoFog=\"0\" NoExplore=\"1\"/></map>";
}

// Puts a small game pack, the script host and a single-player game in place. Tests call Start to
// load a map and End before starting another; settings in m_settings stay from one Start to the
// next.
class GameData : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gameDataLoadingNow = 0;
    SetRealTimeClock(GameDataLoadingFakeClock);
    // The mount table has to exist before the file service is mounted in it.
    FileMountTableInit(32);
    ASSERT_EQ(MountWin32FileService(), nullptr);
    m_savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    g_constIni->SetInt("HelpText", "x", 1);
    g_constIni->SetInt("HelpText", "y", 1);
    dir.Write("assets/terrain/terrains.xml", "<terrains/>");
    dir.Write("packs/.keep", "");
    // The script behind the victory condition "win", named both in game.xml and in Start.
    dir.Write("data/GameScripts/win.vs", "{ }");
    static const ScriptRegistration routines[] = {RegisterScriptTypes};
    ASSERT_EQ(InitScriptHost(routines, 1, nullptr), nullptr);
    ASSERT_EQ(ParseRunnerSignatures(), nullptr);
    g_scriptRegistry = new CompiledScriptRegistry();
    // This map serves just to write grid files for the pack. Height 33 at (2, 2) is a marker: a
    // map loaded from the pack shows 33 there, an empty one 0.
    CZNMap grids(4096, 4096);
    grids.terrain->heights.Set(2, 2, 33);
    ASSERT_EQ(grids.SaveGrids("t"), nullptr);
    std::map<std::string, std::string> files = {
        {"game.xml", "<game><properties name=\"G\" start_map=\"m1\" season=\"autumn\" "
                     "victory_condition=\"win\" victory_threshold=\"50\"/></game>"},
        {"Maps/m1/map.xml", GameDataLoadingMapXml(4096, 4096)},
        {"Maps/m1/map.obj.xml", "<mapobject/>"},
        {"Maps/m2/map.xml", GameDataLoadingMapXml(8192, 4096)},
        {"Maps/m2/map.obj.xml", "<mapobject/>"},
        {"Maps/bad/map.xml", GameDataLoadingMapXml(4000, 4096)}};
    // SaveGrids wrote "t.terrain.grid" and so on; the pack holds them as Maps/m1/terrain.*. Map m2
    // gets none and still has to load.
    for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"})
      files[std::string("Maps/m1/terrain") + s] = dir.Read(std::string("t") + s);
    ASSERT_EQ(WriteTestGamePack("packs/g.bfhp", files), nullptr);
    m_game = new CZNGameSingle();
    g_shell.game = m_game;
  }
  void TearDown() override {
    g_shell.game = nullptr;
    // Null when an ASSERT stopped SetUp early, since TearDown runs even then. Tests may have
    // called End or DoneGame already, so both must bear a second call.
    if (m_game) {
      m_game->End();
      m_game->DoneGame();
    }
    delete m_game;
    // The registry goes before the script host, the reverse of SetUp.
    delete g_scriptRegistry;
    g_scriptRegistry = nullptr;
    FreeScriptHost();
    delete g_constIni;
    g_constIni = m_savedIni;
    FileMountTableFree();
    FileHooksReset();
    SetRealTimeClock(nullptr);
  }
  // Starts the game on Maps/<map> and answers the error, null on success. The pack is named
  // without its extension.
  const char* Start(const char* map) {
    m_settings.gamepath = "packs/g";
    m_settings.gamedata.start_map = map;
    m_settings.gamedata.victory_condition = "win";
    m_settings.gamedata.victory_threshold = "50";
    return m_game->Start(&m_settings);
  }
  TempDir dir;
  // Declared after dir and so destroyed before it: the working directory is left before the folder
  // goes.
  ScopedChdir cd{dir.Path()};
  CHashIni* m_savedIni = nullptr;
  CZNGameSingle* m_game = nullptr;
  TZNGameSingleSettings m_settings;
};

TEST_F(GameData, StartLoadsTheStartMapAndDoneDataTakesItDown) {
  ASSERT_EQ(Start("m1"), nullptr);
  CZNMap* map = GetCurrentMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Width(), 4096);
  EXPECT_EQ(map->terrain->heights.Get(2, 2), 33u);
  EXPECT_TRUE(map->exploration->IsExplored(TPoint{100, 100}, 0));  // NoExplore
  EXPECT_NE(g_view, nullptr);
  EXPECT_NE(g_paletteShaderCache, nullptr);
  // m1, m2 and bad: a map whose size is refused on loading is still listed.
  EXPECT_EQ(m_game->GetMapList().size(), 3u);
  EXPECT_EQ(m_game->GetPlayer(15)->control, 3);
  for (int32_t slot = 0; slot < 8; ++slot) EXPECT_TRUE(map->IsScriptRunning(slot)) << slot;
  EXPECT_FALSE(map->IsScriptRunning(8));
  // A script name that climbs out of its folder is refused with its own error, even though a "win"
  // script exists.
  EXPECT_EQ(map->CompileVictoryScript("../win", "1"), ERR_ACCESSDENIED);
  EXPECT_NE(map->CompileVictoryScript("absent", "1"), nullptr);
  EXPECT_EQ(m_game->SaveMap(), nullptr);
  m_game->End();
  EXPECT_EQ(GetCurrentMap(), nullptr);
  EXPECT_EQ(g_view, nullptr);
  EXPECT_EQ(g_paletteShaderCache, nullptr);
}

// The game screen's FPS line: placed from the map window's size, printed at
// most once a second, empty with the display off, gone with the game.
TEST_F(GameData, TheFpsLineFollowsTheFrames) {
  ASSERT_EQ(Start("m1"), nullptr);
  CZNTextLine* line = m_game->GetFpsLine();
  ASSERT_NE(line, nullptr);
  // Edges are inclusive, hence the + 1. With the fallback area the width is 1023 - 0 + 1 = 1024,
  // so the line stands at x = 624 and y = 768 - 40 = 728.
  const TRect w = g_display.gameArea.IsEmpty() ? TRect{0, 0, 1023, 767} : g_display.gameArea;
  EXPECT_EQ(line->GetLineX(), w.right - w.left + 1 - 400);
  EXPECT_EQ(line->GetLineY(), w.bottom - w.top + 1 - 40);
  EXPECT_STREQ(line->GetText(), "");
  SetFpsDisplay(true);
  // Two seconds after the start at 0, so the line is due for printing.
  g_gameDataLoadingNow = 2000;
  ASSERT_EQ(m_game->Frame(), nullptr);
  EXPECT_EQ(std::string(line->GetText()).rfind("FPS: ", 0), 0u) << line->GetText();
  EXPECT_EQ(m_game->GetFpsText(), line->GetText());
  // Switching the display off doesn't empty the line at once; that waits for the next print.
  SetFpsDisplay(false);
  g_gameDataLoadingNow = 2900;  // within the second: unchanged
  ASSERT_EQ(m_game->Frame(), nullptr);
  EXPECT_NE(std::string(line->GetText()), "");
  // 1100 ms after the print at 2000, so the line is due again and comes out empty.
  g_gameDataLoadingNow = 3100;
  ASSERT_EQ(m_game->Frame(), nullptr);
  EXPECT_STREQ(line->GetText(), "");
  m_game->End();
  // End deletes the line, so `line` must not be used from here on.
  EXPECT_EQ(m_game->GetFpsLine(), nullptr);
}

// The ambient sound record: made with the game, given the season at Start
// and started outside the editor, stopped and gone with DoneGame.
TEST_F(GameData, TheAmbientSoundFollowsTheGame) {
  // Without the rules data InitGame stops after making the session's
  // records, the ambient sound among them. The class registry it makes
  // belongs to the program: it goes at the end.
  CZNSCRegistry* const classesBefore = g_scRegistry;
  EXPECT_NE(m_game->InitGame(), nullptr);
  AmbientSoundHandle* ambient = m_game->GetAmbientSound();
  ASSERT_NE(ambient, nullptr);
  EXPECT_EQ(g_ambientSound, ambient);
  EXPECT_FALSE(ambient->IsRunning());
  m_settings.season = 2;
  // Both rounds use the same sound record: End stops it but keeps it, and DoneGame removes it.
  for (bool editor : {true, false}) {
    g_shell.editor = editor;
    ASSERT_EQ(Start("m1"), nullptr);
    g_shell.editor = false;
    EXPECT_EQ(m_game->GetAmbientSound(), ambient);
    EXPECT_STREQ(ambient->GetSuffix(), "autumn");
    EXPECT_EQ(ambient->IsRunning(), !editor) << editor;
    m_game->End();
  }
  ASSERT_EQ(m_game->DoneGame(), nullptr);
  EXPECT_EQ(m_game->GetAmbientSound(), nullptr);
  EXPECT_EQ(g_ambientSound, nullptr);
  // Deleted only if InitGame made it here; a registry that existed before the test stays.
  if (!classesBefore) {
    delete g_scRegistry;
    g_scRegistry = nullptr;
  }
}

TEST_F(GameData, OtherMapsAndRefusals) {
  ASSERT_EQ(Start("m2"), nullptr);
  EXPECT_EQ(GetCurrentMap()->Width(), 8192);
  EXPECT_EQ(GetCurrentMap()->Height(), 4096);
  m_game->End();
  EXPECT_EQ(Start("bad"), ERR_INVALIDFORMAT);
  // A failed Start is followed by End too, before the next attempt.
  m_game->End();
  EXPECT_NE(Start("none"), nullptr);  // no map.xml in the folder
  m_game->End();
  // A map name that climbs out of the Maps folder is refused, although m1 itself exists in the
  // pack.
  EXPECT_EQ(Start("../m1"), ERR_UNKNOWN);
}

TEST_F(GameData, RestoringMakesAnEmptyMapOfTheSavedSize) {
  m_settings.restoring = 1;
  m_settings.sizex = 8192;
  m_settings.sizey = 8192;
  ASSERT_EQ(Start("m1"), nullptr);
  ASSERT_NE(GetCurrentMap(), nullptr);
  // The saved size wins over the 4096 of m1's map.xml, and height 0 instead of 33 shows that the
  // pack's grids were not loaded.
  EXPECT_EQ(GetCurrentMap()->Width(), 8192);
  EXPECT_EQ(GetCurrentMap()->terrain->heights.Get(2, 2), 0u);
}

TEST_F(GameData, GameSpeedIsLimited) {
  // Speeds are held between 1 and 100000: 0 becomes 1, 250000 becomes 100000, and 700 passes
  // unchanged.
  for (auto [wanted, got] : {std::pair{0, 1}, {250000, 100000}, {700, 700}}) {
    m_settings.gamespeed = wanted;
    ASSERT_EQ(Start("m1"), nullptr);
    EXPECT_EQ(m_game->GetGameTime().GetSpeed(), got) << wanted;
    m_game->End();
  }
}

}  // namespace
