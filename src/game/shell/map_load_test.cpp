/*
 * Tests the way a map goes from saved files to the current map, through real folders and packs in
 * the fixture's temporary directory. The first test saves a scratch map, packs its files, mounts
 * game and then map folder, and loads the result back. The others feed in descriptions whose size
 * is refused, and check both the error returned and the text later built from the recorded cause.
 * That record and the mounts outlive a single call, so tests clear or unmount them around their
 * own work.
 */
#include "game/shell/map_load.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "game/map/map_objects_test_support.h"
#include "game/map/terrain.h"
#include "game/shell/game_description.h"
#include "game/shell/game_mount.h"
#include "game/shell/game_test_pack.h"
#include "game/shell/startup_failure.h"

namespace {

// The map objects fixture with the game and map folders unmounted after
// each test.
class MapFolderLoad : public MapObjects {
 protected:
  // The map folder lies inside the mounted game, so it is unmounted first and the base fixture is
  // torn down last.
  void TearDown() override {
    UnmountMapFolder();
    UnmountCurrentGame();
    MapObjects::TearDown();
  }
};

TEST_F(MapFolderLoad, MapLoadFromAPackFolder) {
  CZNMapData desc;
  desc.width = 16384;
  desc.height = 8192;
  desc.name = "m1";
  ASSERT_EQ(desc.WriteMapDescription("map.xml"), nullptr);
  CZNMap* scratch = NewMap(16384, 8192);
  // These two marks reach the loaded map only through the saved grid files, so finding them again
  // shows that the grids were really read.
  scratch->terrain->heights.Set(3, 3, 42);
  scratch->terrain->light.Set(2, 2, 21);
  ASSERT_EQ(scratch->SaveGrids("terrain"), nullptr);
  std::map<std::string, std::string> files = {
      {"Maps/m1/map.xml", dir.Read("map.xml")},
      {"Maps/m1/map.obj.xml", "<mapobject><scriptobj class=\"Tree\" num=\"0\" x=\"8000\" y=\"8000\"/></mapobject>"}};
  // SaveGrids puts each suffix after the stem it is given, so the pack needs these names under the
  // map's folder.
  for (const char* s : {".terrain.grid", ".height.grid", ".light.grid", ".trans.grid", ".decor.grid", ".pass.grid"}) {
    files[std::string("Maps/m1/terrain") + s] = dir.Read(std::string("terrain") + s);
  }
  dir.Write("packs/.keep", "");
  ASSERT_EQ(WriteTestGamePack("packs/g.bfhp", files), nullptr);
  ASSERT_EQ(MountCurrentGame("packs/g"), nullptr);
  ASSERT_EQ(MountMapFolder("m1"), nullptr);
  CZNMapData loaded;
  ASSERT_EQ(MapLoad("CurrentMap/map.xml", &loaded, true, false), nullptr);
  CZNMap* map = GetCurrentMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Width(), 16384);
  EXPECT_EQ(map->Height(), 8192);
  EXPECT_EQ(map->terrain->heights.Get(3, 3), 42u);
  EXPECT_EQ(map->terrain->light.Get(2, 2), 21u);
  EXPECT_EQ(Summary(map), (std::vector<std::string>{"Tree@8000,8000"}));
  // The argument must be one plain folder name: a step upwards or a nested path is refused.
  EXPECT_EQ(MountMapFolder("../m1"), ERR_ACCESSDENIED);
  EXPECT_EQ(MountMapFolder("a/b"), ERR_ACCESSDENIED);
}

TEST_F(MapFolderLoad, MapLoadRefusesOtherSizes) {
  // In turn: a width that is no multiple of 4096, zero, a width above 32768, a height above it
  // (36864 is 9 x 4096), and a negative multiple.
  for (auto [w, h] : {std::pair{4000, 4096}, {0, 0}, {65536, 4096}, {4096, 36864}, {-4096, 4096}}) {
    CZNMapData desc;
    desc.width = w;
    desc.height = h;
    ASSERT_EQ(desc.WriteMapDescription("map.xml"), nullptr);
    CZNMapData loaded;
    // Drops the cause left by the previous round, so the text checked below must come from this
    // load.
    ForgetMissingFile();
    EXPECT_EQ(MapLoad("map.xml", &loaded, true, false), ERR_INVALIDFORMAT) << w << "x" << h;
    EXPECT_EQ(StartFailureCause(ERR_INVALIDFORMAT),
              "map.xml: the map's size is not one the game can load (" + std::to_string(w) + " x " +
                  std::to_string(h) + ")");
  }
}

// A map of a game pack whose size cannot be read (a number of ten million
// digits): the game that cannot start names the pack and the map's file.
TEST_F(MapFolderLoad, AnUnreadableSizeNamesTheMapsFileInItsPack) {
  // Only x is unreadable; y stays a valid 8192, which is why the expected text says "0 x 8192".
  const std::string xml = "<map name=\"m1\"><size x=\"" + std::string(10000000, '9') + "\" y=\"8192\"/></map>";
  dir.Write("packs/.keep", "");
  ASSERT_EQ(WriteTestGamePack("packs/g.bfhp", {{"Maps/m1/map.xml", xml}}), nullptr);
  ASSERT_EQ(MountCurrentGame("packs/g"), nullptr);
  ASSERT_EQ(MountMapFolder("m1"), nullptr);
  ForgetMissingFile();
  CZNMapData loaded;
  EXPECT_EQ(MapLoad("CurrentMap/map.xml", &loaded, true, false), ERR_INVALIDFORMAT);
  EXPECT_EQ(GameCannotStartText(ERR_INVALIDFORMAT),
            "the game cannot start: packs/g.BFHP: Maps/m1/map.xml: the map's size is not one the game can load "
            "(0 x 8192) (INVALIDFORMAT)");
  ForgetMissingFile();
}

}  // namespace
