/*
 * Runs compiled scripts on a live map and checks the terrain commands they call. The fixture
 * registers the script natives, installs the generator's hooks and writes a template that the
 * scripts name. Each test compiles a script, starts it and runs game time up to 10, then looks at
 * the notes it left and at the current map. A script may replace the map it runs on, so tests ask
 * GetCurrentMap instead of trusting the fixture's pointer.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/hash_ini.h"
#include "game/map/terrain.h"
#include "game/objects/objects_test_support.h"
#include "game/scriptapi/debug_commands.h"
#include "game/shell/random_map_hooks.h"
#include "randommap/random_map.h"
#include "randommap/random_map_test_support.h"

namespace {

// A script of the map asks for a new terrain: the map running it must live
// until its slice returns, and the new map appears at the same game time.
class RandomTerrainScriptTest : public objects_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    static const ScriptRegistration routines[] = {RegisterScriptTypes,         scriptapi_test::RegisterTestNotes,
                                                  objects_test::RegisterObjectTestNatives, RegisterUnitScriptFunctions,
                                                  RegisterHeroScriptFunctions, RegisterMapSizeFunctions,
                                                  RegisterDebugCommands};
    // The count 7 must match the entries of the routines array.
    ASSERT_EQ(InitScriptHost(routines, 7, nullptr), nullptr);
    InstallRandomMap();
    // The global constants point into this fixture for the length of a test, so the old pointer is
    // kept and put back in TearDown before the member is destroyed.
    savedConstIni = g_constIni;
    g_constIni = &constants;
    SetTerrainTestConstants(&constants);
    WriteTestBmp("t.bmp", 512, TestLandPixel);
    WriteText("t.rm.xml", "<t><bitmap file=\"t.bmp\"/>" + TestColourCodes() + "</t>");
    ASSERT_EQ(FileMakeDir(".", "data"), nullptr);
    ASSERT_EQ(FileMakeDir("data", "randommap"), nullptr);
    WriteText("data/randommap/placeobjects.xml", "<p/>");
  }
  void TearDown() override {
    map = GetCurrentMap();  // the fixture deletes the map that is current now
    SetRandomMapHooks(RandomMapHooks());
    g_constIni = savedConstIni;
    ObjectsTest::TearDown();
  }
  CHashIni constants{8, 64, nullptr, false};
  CHashIni* savedConstIni = nullptr;
};

TEST_F(RandomTerrainScriptTest, BlurAndFlatGroundReachTheHeightOperations) {
  // One peak in height cell (10, 10) lies at unit 10 x 32 = 320, which is type cell 320 / 64 = 5.
  // That is why the types are checked at (5, 5) below.
  map->terrain->heights.Set(10, 10, 80);
  map->terrain->types.Set(10, 10, 5);
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("shape", "{ BlurTerrain(1); ShowFlatTerrain(); }", "void", false),
            nullptr);
  map->SetMaxScripts(1);
  ASSERT_STREQ(map->StartScript(0, "shape", 0, 100, nullptr, 0), nullptr);
  RunUntil(10);
  EXPECT_EQ(map->terrain->heights.Get(9, 9), 10u);
  EXPECT_EQ(map->terrain->heights.Get(10, 10), 5u);
  EXPECT_EQ(map->terrain->types.Get(5, 5), 0u);   // around the smoothed peak
  EXPECT_EQ(map->terrain->types.Get(40, 40), 11u);  // flat ground far from it
}

TEST_F(RandomTerrainScriptTest, TheNewTerrainComesAfterTheSlice) {
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript(
                "regen", "{ point p; p = GetMapSize(); Note(p.x); _RandomTerrain2(\"t.rm.xml\"); p = GetMapSize(); "
                         "Note(p.x); }",
                "void", false),
            nullptr);
  // Used only as an address to compare once the script has run, since the map behind it has been
  // replaced by then.
  CZNMap* old = map;
  map->SetMaxScripts(1);
  ASSERT_STREQ(map->StartScript(0, "regen", 0, 100, nullptr, 0), nullptr);
  RunUntil(10);
  // Both notes read 4096, so the request does not change the map under the running script, even
  // for statements after it.
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{4096, 4096})) << "the slice ends on the old map";
  ASSERT_NE(GetCurrentMap(), nullptr);
  EXPECT_NE(GetCurrentMap(), old);
  EXPECT_EQ(GetCurrentMap()->Width(), 16384);
}

TEST_F(RandomTerrainScriptTest, AFailedTemplateKeepsTheGameGoing) {
  // The ".." element makes the path unacceptable. Note(1) stands after the call to prove that the
  // refusal does not end the script.
  ASSERT_EQ(g_scriptRegistry->CompileAndRegisterScript("bad", "{ _RandomTerrain2(\"../x.rm.xml\"); Note(1); }",
                                                       "void", false),
            nullptr);
  CZNMap* old = map;
  map->SetMaxScripts(1);
  ASSERT_STREQ(map->StartScript(0, "bad", 0, 100, nullptr, 0), nullptr);
  RunUntil(10);
  EXPECT_EQ(scriptapi_test::g_notes, (std::vector<int32_t>{1}));
  EXPECT_EQ(GetCurrentMap(), old) << "refused before the old map is touched";
}

}  // namespace
