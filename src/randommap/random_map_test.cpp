/*
 * Runs whole generations on small files written to the test folder and checks what
 * GenerateRandomMap promises its callers. The fixture writes the settlement library, command file,
 * bitmap and template, and tests then break or delete one of them. Repeatability is judged by
 * comparing grid bytes and the generator's state after two runs. Other tests cover refused
 * settings, failures after the map was replaced, the flat map of the empty template and the global
 * hooks, which must be emptied again after use.
 */
#include "randommap/random_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/map/terrain.h"
#include "game/shell/random_map_hooks.h"
#include "randommap/random_map_test_support.h"
#include "randommap/settlement_test_support.h"
#include "randommap/terrain_finish.h"

namespace {

// Generations with the towns and villages of a small template library.
class GenerateTest : public settlement_test::SettlementTest {
 protected:
  // The base fixture goes first, because the folders and files below are written relative to the
  // place it prepares. The command file holds just a noise layer and a water level, so it asks for
  // no objects.
  void SetUp() override {
    SettlementTest::SetUp();
    ASSERT_EQ(FileMakeDir(".", "data"), nullptr);
    ASSERT_EQ(FileMakeDir("data", "randommap"), nullptr);
    WriteLibrary(settlement_test::TestLibrary());
    WriteText("data/randommap/placeobjects.xml",
              "<p><new-perlin id=\"n\" first-major-oct=\"2\" oct-count=\"3\"/><water-level height=\"0.12\"/></p>");
    WriteTestBmp("t.bmp", 512, TestLandPixel);
    WriteText("t.rm.xml", "<map-template><bitmap file=\"t.bmp\"/><transform allow-rotate=\"1\" allow-mirror=\"1\"/>"
                          "<distortion amp=\"0.03\" first-oct=\"2\" number-octs=\"3\"/>" +
                              TestColourCodes() + "</map-template>");
  }
  // The bytes of the map's grids.
  static std::vector<uint8_t> Bytes(CZNMap* map) {
    // Appends the raw memory of five grids in a fixed order, so two results are equal only if
    // every cell of heights, light, types, decor and passability agrees. Map objects are not part
    // of the comparison.
    std::vector<uint8_t> out;
    auto add = [&](const auto& grid) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(grid.data);
      out.insert(out.end(), p, p + grid.GetDataSize());
    };
    add(map->terrain->heights);
    add(map->terrain->light);
    add(map->terrain->types);
    add(map->decor);
    add(map->pass);
    return out;
  }
  CZNMap* map = nullptr;
};

TEST_F(GenerateTest, SameSettingsAndSeedGiveTheSameMap) {
  TZNRandomMapSettings s = Settings(8192, 2);
  ASSERT_STREQ(GenerateRandomMap(&s, &map, &rng), nullptr);
  EXPECT_EQ(GetCurrentMap(), map);
  EXPECT_EQ(map->Width(), 8192);
  const std::vector<uint8_t> first = Bytes(map);
  const uint32_t after = rng.GetState();
  // Seed 111 is the one the first run started from, so the second run must repeat every draw.
  rng.SetSeed(111);
  // A fresh record is needed because a generation writes into the one it gets: a random race is
  // replaced by the race drawn.
  TZNRandomMapSettings again = Settings(8192, 2);
  ASSERT_EQ(GenerateRandomMap(&again, &map, &rng), nullptr);
  EXPECT_EQ(Bytes(map), first);
  // Equal states show that both runs also took the same number of draws, which peers need in order
  // to stay in step afterwards.
  EXPECT_EQ(rng.GetState(), after);
  // Land and water both appear, mountains where the chain is.
  int64_t counts[16] = {};
  for (uint32_t y = 0; y < map->terrain->types.CellsY(); ++y)
    for (uint32_t x = 0; x < map->terrain->types.CellsX(); ++x) ++counts[map->terrain->types.Get(x, y)];
  EXPECT_GT(counts[kTerrainDeepWater], 0);
  EXPECT_GT(counts[0] + counts[1] + counts[2] + counts[3] + counts[4] + counts[5], 0);
  EXPECT_EQ(counts[kTerrainUnassigned], 0);
  rng.SetSeed(112);
  TZNRandomMapSettings other = Settings(8192, 2);
  ASSERT_EQ(GenerateRandomMap(&other, &map, &rng), nullptr);
  EXPECT_NE(Bytes(map), first);
}

TEST_F(GenerateTest, RandomRaceTakesOneDrawBeforeTheMap) {
  TZNRandomMapSettings s = Settings(8192, 2);
  s.templ = "data/RandomMap/EMPTY.rm.xml";  // not read
  s.race[1] = 2;
  // The twin starts from the generator's state and repeats the one draw expected: race 2 becomes
  // Range(0, 1), while race 0 of the first player takes no draw.
  CLcgRandom twin;
  twin.SetSeed(rng.GetState());
  ASSERT_EQ(GenerateRandomMap(&s, &map, &rng), nullptr);
  const int32_t race = twin.Range(0, 1);
  EXPECT_EQ(s.race[1], race);
  EXPECT_EQ(s.race[0], 0);
  EXPECT_EQ(rng.GetState(), twin.GetState()) << "the flat map draws nothing more";
  EXPECT_EQ(map->terrain->types.Get(3, 3), 3u);
  EXPECT_EQ(map->terrain->heights.Get(7, 9), 128u);
}

TEST_F(GenerateTest, BadSettingsLeaveTheOldMapAlone) {
  CZNMap* old = NewMap(4096, 4096);
  map = old;
  // Each row spoils one thing: the size, the race, the player count or the path. The row with 0
  // players still gets race[0] = 0, so it is the teams, all -1, that leave it without a player.
  const struct {
    int32_t size;
    uint8_t race;
    int players;
    const char* templ;
    const char* error;
  } cases[] = {{5000, 0, 2, "t.rm.xml", "BADPARAMS"},   {0, 0, 2, "t.rm.xml", "BADPARAMS"},
               {16384, 3, 2, "t.rm.xml", "BADPARAMS"},  {16384, 0, 0, "t.rm.xml", "BADPARAMS"},
               {16384, 0, 2, "../t.rm.xml", "ACCESSDENIED"}, {16384, 0, 2, "/t.rm.xml", "ACCESSDENIED"}};
  for (const auto& c : cases) {
    TZNRandomMapSettings s = Settings(c.size, c.players);
    s.race[0] = c.race;
    s.templ = c.templ;
    // A refusal must take no draw either, or the peer that refused would be out of step.
    const uint32_t state = rng.GetState();
    EXPECT_STREQ(GenerateRandomMap(&s, &map, &rng), c.error) << c.size << " " << c.templ;
    EXPECT_EQ(map, old);
    EXPECT_EQ(GetCurrentMap(), old);
    EXPECT_EQ(rng.GetState(), state);
  }
}

TEST_F(GenerateTest, AFailingTemplateLeavesANewEmptyMap) {
  // Both rows pass the early checks and fail later, so the old map is already gone when the error
  // comes back. Here old serves only as an address to compare.
  const struct {
    int32_t size;
    const char* templ;
  } cases[] = {{16384, "absent.rm.xml"}, {12288, "t.rm.xml"}};
  for (const auto& c : cases) {
    map = NewMap(4096, 4096);
    CZNMap* old = map;
    TZNRandomMapSettings s = Settings(c.size, 2);
    s.templ = c.templ;
    EXPECT_NE(GenerateRandomMap(&s, &map, &rng), nullptr) << c.templ;
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map, old);
    EXPECT_EQ(map->Width(), c.size);
    EXPECT_EQ(GetCurrentMap(), map);
  }
  TZNRandomMapSettings s = Settings(12288, 2);
  // The error name alone does not tell whether the old map survived: this "BADPARAMS" comes after
  // the replacement, as the same size in the loop above shows.
  EXPECT_STREQ(GenerateRandomMap(&s, &map, &rng), "BADPARAMS");
}

TEST_F(GenerateTest, AMissingCommandFileIsReturned) {
  ASSERT_EQ(FileDelete("data/randommap/placeobjects.xml"), nullptr);
  TZNRandomMapSettings s = Settings(8192, 2);
  EXPECT_NE(GenerateRandomMap(&s, &map, &rng), nullptr);
}

// The empty template is recognised with a folder in front of its name, and in the race test above
// in capitals too.
TEST_F(GenerateTest, EmptyTemplateNeedsNoCommandFile) {
  ASSERT_EQ(FileDelete("data/randommap/placeobjects.xml"), nullptr);
  TZNRandomMapSettings s = Settings(16384, 1);
  s.templ = "data/RandomMap/empty.rm.xml";
  EXPECT_EQ(GenerateRandomMap(&s, &map, &rng), nullptr);
}

TEST_F(GenerateTest, HookAnswersNotImplementedWhenUnfilled) {
  SetRandomMapHooks(RandomMapHooks());
  TZNRandomMapSettings s = Settings(16384, 1);
  EXPECT_EQ(GenerateRandomMapThroughHook(&s, &map, &rng), ERR_NOTIMPL);
  EXPECT_EQ(map, nullptr);
  InstallRandomMap();
  s.templ = "empty.rm.xml";
  EXPECT_EQ(GenerateRandomMapThroughHook(&s, &map, &rng), nullptr);
  EXPECT_NE(map, nullptr);
  // Kept to show that the script's entry, which gets a template name and no settings, makes
  // another new map, 16384 wide.
  CZNMap* scripted = map;
  EXPECT_EQ(RandomTerrainFromTemplate("t.rm.xml", &map, &rng), nullptr);
  EXPECT_NE(map, scripted);
  EXPECT_EQ(map->Width(), 16384);
  // The hooks are global to the process, so they are emptied for the tests that follow.
  SetRandomMapHooks(RandomMapHooks());
}

}  // namespace
