/*
 * Runs small XML command files through a TemplateReader and checks what they leave in it: noise
 * layers, symbols, placement rules, tree tables and decorations on the map. The fixture builds the
 * reader over a 16384 map for four players, and Run feeds it commands wrapped in a root element. A
 * failed command leaves its text in lastCommandError while Run still returns null, so tests look
 * at both. Where random draws matter, a twin generator started from the same state replays them.
 */
#include "randommap/template_reader.h"

#include <gtest/gtest.h>

#include <memory>

#include "game/view/decor_types.h"
#include "randommap/noise_layer.h"
#include "randommap/random_map_test_support.h"

namespace {

class CommandFileTest : public RandomMapTest {
 protected:
  void SetUp() override {
    RandomMapTest::SetUp();
    map = NewMap(16384, 16384);
    settings = Settings(16384, 4);
    state = std::make_unique<TemplateReader>(map, &settings, &rng);
  }
  void TearDown() override {
    state.reset();
    RandomMapTest::TearDown();
  }
  // Runs the commands (the inside of a root element); the reader's error.
  const char* Run(const std::string& commands) {
    WriteText("cmd.xml", "<root>" + commands + "</root>");
    // Cleared so that a text found afterwards belongs to this run; a failure from an earlier Run
    // in the same test would otherwise still show.
    state->lastCommandError = nullptr;
    return state->ReadCommandFile("cmd.xml");
  }
  // A layer of side n holding k / (n * n) in cell k.
  void Ramp(const std::string& id, int n) {
    NoiseLayer* l = NoiseLayer::Create(n);
    // With n a power of two the quotients are exact floats, so tests can name them: cell 8 of side
    // 4 is 8 / 16 = 0.5.
    for (int k = 0; k < n * n; ++k) l->data[k] = static_cast<float>(k) / static_cast<float>(n * n);
    state->StoreLayer(id, l);
  }
  CZNMap* map = nullptr;
  TZNRandomMapSettings settings;
  std::unique_ptr<TemplateReader> state;
};

TEST_F(CommandFileTest, OctaveRangesOfNewPerlin) {
  // The layer is 16384 / 32 = 512 cells a side. Major octaves count up from the given one, and a
  // count of 20 is cut off at octave 8; minor octaves count down from 9, so 0 with a count of 3
  // covers 7 to 9.
  const struct {
    const char* attrs;
    int first, last;
  } cases[] = {{"first-major-oct=\"2\" oct-count=\"20\"", 2, 8},
               {"first-minor-oct=\"0\" oct-count=\"3\"", 7, 9},
               {"first-major-oct=\"3\" oct-count=\"2\"", 3, 4}};
  for (const auto& c : cases) {
    ASSERT_EQ(Run(std::string("<new-perlin id=\"a\" persistence=\"0.5\" seed=\"7\" ") + c.attrs + "/>"), nullptr);
    NoiseLayer* l = state->FindLayer("a");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->size, 512);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(l->amplitude[i] != 0, i >= c.first && i <= c.last) << c.attrs << " octave " << i;
  }
}

TEST_F(CommandFileTest, SeedZeroDrawsOnceAGivenSeedNever) {
  // The twin stays equal to rng after the command with seed 5, and needs exactly one Range draw to
  // catch up after the command without a seed.
  CLcgRandom twin;
  twin.SetSeed(rng.GetState());
  ASSERT_EQ(Run("<new-perlin id=\"a\" first-major-oct=\"1\" oct-count=\"2\" seed=\"5\"/>"), nullptr);
  EXPECT_EQ(rng.GetState(), twin.GetState());
  ASSERT_EQ(Run("<new-perlin id=\"a\" first-major-oct=\"1\" oct-count=\"2\"/>"), nullptr);
  twin.Range(0, 999999);
  EXPECT_EQ(rng.GetState(), twin.GetState());
}

TEST_F(CommandFileTest, CutBySurfaceShares) {
  Ramp("r", 16);
  // The ramp's cells are k / 256. The cut falls at about 0.292, between cell 74 (0.2891) and cell
  // 75 (0.2930), so 75 cells go to zero. With norm the rest is stretched: cell 255 becomes (0.9961
  // - 0.292) / 0.708 = 0.9945.
  ASSERT_EQ(Run("<cut-perlin id=\"r\" low-surface=\"0.3\" norm=\"1\"/>"), nullptr);
  NoiseLayer* l = state->FindLayer("r");
  for (int k = 0; k <= 74; ++k) EXPECT_EQ(l->data[k], 0.0f) << k;
  EXPECT_GT(l->data[75], 0.0f);
  EXPECT_NEAR(l->data[255], (255 / 256.0f - 0.292f) / (1 - 0.292f), 1e-5);
  // Values outside 0 .. 1 land in the end bins instead of past them.
  Ramp("w", 16);
  state->FindLayer("w")->data[0] = -3;
  state->FindLayer("w")->data[255] = 9;
  ASSERT_EQ(Run("<cut-perlin id=\"w\" low-surface=\"0.5\" high-surface=\"0.2\"/>"), nullptr);
}

TEST_F(CommandFileTest, GameObjRulesInMatchingBlocksOnly) {
  state->HeightGrid = NoiseLayer::Create(512);
  const struct {
    // Per-player values are multiplied by the four players: 2 and 3 give 8 and 12. A min alone
    // also sets the max, an oversized count stops at 100000, and -4 per player ends at 0 instead
    // of -16.
    const char* rule;
    int32_t min, max;
  } cases[] = {{"minperplayer=\"2\" maxperplayer=\"3\"", 8, 12},
               {"min=\"5\"", 5, 5},
               {"min=\"0\" max=\"4\"", 0, 4},
               {"min=\"99999999999\" max=\"99999999999\"", 100000, 100000},
               {"minperplayer=\"-4\" maxperplayer=\"1\"", 0, 4}};
  for (const auto& c : cases) {
    ASSERT_EQ(Run(std::string("<PlaceGameObjects mapsize=\"16384\"><GameObj class=\"X\" ") + c.rule + "/></PlaceGameObjects>"),
              nullptr);
    ASSERT_EQ(state->GameObjRuleCount, 1) << c.rule;
    EXPECT_EQ(state->GameObjRules[0].MinCount, c.min) << c.rule;
    EXPECT_EQ(state->GameObjRules[0].MaxCount, c.max) << c.rule;
  }
  // This block names another map size, so its rule is skipped and the count falls back to 0
  // instead of keeping the last case's 1.
  ASSERT_EQ(Run("<PlaceGameObjects mapsize=\"8192\"><GameObj class=\"X\" min=\"1\"/></PlaceGameObjects>"), nullptr);
  EXPECT_EQ(state->GameObjRuleCount, 0);
  EXPECT_EQ(state->ActiveObjGrid, nullptr);
  ASSERT_EQ(Run("<PlaceGameObjects><GameObj class=\"Boat\" water=\"yes\"/><GameObj class=\"Cart\" water=\"Yes\"/>"
                "</PlaceGameObjects>"),
            nullptr);
  EXPECT_EQ(state->GameObjRules[0].Water, 1);
  EXPECT_EQ(state->GameObjRules[1].Water, 0);
  std::string full = "<PlaceGameObjects>";
  for (int i = 0; i < 257; ++i) full += "<GameObj class=\"X\" min=\"1\"/>";
  ASSERT_EQ(Run(full + "</PlaceGameObjects>"), nullptr);
  EXPECT_EQ(state->GameObjRuleCount, 256);
  EXPECT_STREQ(state->lastCommandError, "\"Unknown error\"");
}

TEST_F(CommandFileTest, WindowNeedsAllValues) {
  // The size is missing, so the matching Window fails. In the next run the entry for 2 players is
  // passed over and the one for 4 sets the size.
  ASSERT_EQ(Run("<Window mapsize=\"16384\" players=\"4\"/>"), nullptr);
  EXPECT_STREQ(state->lastCommandError, "BADPARAMS");
  ASSERT_EQ(Run("<Window mapsize=\"16384\" players=\"2\" size=\"9\"/><Window mapsize=\"16384\" players=\"4\" size=\"32\"/>"),
            nullptr);
  EXPECT_EQ(state->lastCommandError, nullptr);
  EXPECT_EQ(state->WindowSize, 32);
}

TEST_F(CommandFileTest, SwitchSymbolsAndConditionals) {
  settings.switches[TZNRandomMapSettings::kNoTrees] = 1;
  settings.switches[TZNRandomMapSettings::kNoVillages] = 1;
  // Built anew because the symbols are derived from the switches when the reader is constructed.
  state = std::make_unique<TemplateReader>(map, &settings, &rng);
  EXPECT_EQ(state->Symbols.size(), 10u);
  EXPECT_EQ(state->Symbols.count("trees"), 0u);
  EXPECT_EQ(state->Symbols.count("villages"), 0u);
  EXPECT_EQ(state->Symbols.count("decorations"), 1u);
  EXPECT_EQ(state->Symbols.count("wildlife"), 1u);
  // trees is undefined, so skipping starts at the ifdef and a is not defined. No nesting depth is
  // kept: the end of the inner ifndef stops the skipping, and b gets defined although the outer
  // block is still open.
  ASSERT_EQ(Run("<ifdef id=\"trees\"><define id=\"a\"/><ifndef id=\"x\"/><define id=\"b\"/></ifdef>"
                "<IFNDEF ID=\"decorations\"><define id=\"c\"/></IFNDEF><undef id=\"wildlife\"/>"),
            nullptr);
  EXPECT_EQ(state->Symbols.count("a"), 0u);
  EXPECT_EQ(state->Symbols.count("b"), 1u) << "an inner end ends the skipping";
  EXPECT_EQ(state->Symbols.count("c"), 0u);
  EXPECT_EQ(state->Symbols.count("wildlife"), 0u);
}

TEST_F(CommandFileTest, NamesInAnyCaseIdsExact) {
  ASSERT_EQ(Run("<NEW-PERLIN ID=\"Hills\" FIRST-MAJOR-OCT=\"1\" oct-count=\"2\" Seed=\"3\"/>"), nullptr);
  EXPECT_NE(state->FindLayer("Hills"), nullptr);
  ASSERT_EQ(Run("<invert-perlin id=\"hills\"/>"), nullptr);
  EXPECT_STREQ(state->lastCommandError, "\"Unknown error\"");
}

TEST_F(CommandFileTest, LayerArithmetic) {
  Ramp("a", 4);
  Ramp("b", 4);
  // Cell 8 is 0.5 in both sources, so add yields their mean and not the sum of 1.0. mul gives
  // 0.25, and combine with a coef of 0.5 gives 0.25 + 0.125 = 0.375.
  ASSERT_EQ(Run("<add-perlin id=\"s\" src1=\"a\" src2=\"b\"/>"), nullptr);
  EXPECT_FLOAT_EQ(state->FindLayer("s")->data[8], 0.5f);
  ASSERT_EQ(Run("<mul-perlin id=\"m\" src1=\"a\" src2=\"b\"/>"), nullptr);
  EXPECT_FLOAT_EQ(state->FindLayer("m")->data[8], 0.25f);
  ASSERT_EQ(Run("<combine-perlin id=\"c\" src1=\"a\" src2=\"m\" coef=\"b\"/>"), nullptr);
  EXPECT_FLOAT_EQ(state->FindLayer("c")->data[8], 0.5f * 0.5f + 0.5f * 0.25f);
  Ramp("big", 8);
  ASSERT_EQ(Run("<add-perlin id=\"s\" src1=\"a\" src2=\"big\"/>"), nullptr);
  EXPECT_STREQ(state->lastCommandError, "\"Unknown error\"");
  EXPECT_FLOAT_EQ(state->FindLayer("s")->data[8], 0.5f) << "a failed command changes nothing";
  // Three commands that must leave the layer as it is: a copy onto itself, a scale whose bottom
  // equals its top, and a levelize with no levels.
  ASSERT_EQ(Run("<copy-perlin id=\"a\" from=\"a\"/><scale-perlin id=\"a\" bottom=\"2\" top=\"2\"/>"
                "<levelize-perlin id=\"a\" levels=\"0\"/>"),
            nullptr);
  EXPECT_FLOAT_EQ(state->FindLayer("a")->data[8], 0.5f);
  ASSERT_EQ(Run("<blur-perlin id=\"bl\" src=\"a\" MatSize=\"1\"/><copy-perlin id=\"k\" from=\"bl\"/>"
                "<del-perlin id=\"a\"/><invert-perlin id=\"a\"/>"),
            nullptr);
  EXPECT_STREQ(state->lastCommandError, "\"Unknown error\"");
  EXPECT_EQ(state->FindLayer("a"), nullptr);
  EXPECT_EQ(state->FindLayer("k")->data[5], state->FindLayer("bl")->data[5]);
  ASSERT_EQ(Run("<water-level height=\"0.25\"/><water-level height=\"oops\"/>"), nullptr);
  EXPECT_FLOAT_EQ(state->WaterLevel, 0.25f);
}

TEST_F(CommandFileTest, LayersBeyondTheLimitFail) {
  // cell-bits 0 on a 16384 map asks for 16384 cells a side.
  ASSERT_EQ(Run("<new-perlin id=\"huge\" cell-bits=\"0\" first-major-oct=\"1\" oct-count=\"1\" seed=\"1\"/>"), nullptr);
  EXPECT_STREQ(state->lastCommandError, "ALLOCFAIL");
  EXPECT_EQ(state->FindLayer("huge"), nullptr);
}

TEST_F(CommandFileTest, TreeGroupsAndDecors) {
  DecorTypeTables saved = g_decorTypes;
  for (int i = 1; i <= 20; ++i) {
    g_decorTypes.groups[i] = "G" + std::to_string(i);
    g_decorTypes.subgroups[i] = "S" + std::to_string(i);
  }
  g_decorTypes.groups[30] = "Stones";
  // Only G1 with S1 survives: nothing and missing are unknown names, which leaves G2 empty, S3
  // stands outside a group, and the second G1 repeats a type.
  ASSERT_EQ(Run("<TreeGroup name=\"G1\"><TreeSubGrp name=\"S1\"/><TreeSubGrp name=\"nothing\"/></TreeGroup>"
                "<TreeGroup name=\"G2\"><TreeSubGrp name=\"missing\"/></TreeGroup>"
                "<TreeSubGrp name=\"S3\"/><TreeGroup name=\"G1\"><TreeSubGrp name=\"S4\"/></TreeGroup>"),
            nullptr);
  EXPECT_EQ(state->TreeGroupCount, 1) << "a group without sub-groups and a repeated type are dropped";
  EXPECT_EQ(state->TreeSubGroupCount, 1);
  EXPECT_EQ(state->TreeTypeList[0], 1);
  std::string many;
  for (int i = 2; i <= 17; ++i)
    many += "<TreeGroup name=\"G" + std::to_string(i) + "\"><TreeSubGrp name=\"S" + std::to_string(i) + "\"/></TreeGroup>";
  ASSERT_EQ(Run(many), nullptr);
  EXPECT_EQ(state->TreeGroupCount, 15) << "a sixteenth group fails as a full table";
  ASSERT_EQ(Run("<PlaceDecors group=\"Stones\" max=\"0\"/><PlaceDecors group=\"Stones\" tries=\"0\"/>"), nullptr);
  EXPECT_EQ(state->decorsPlaced, 0);
  CLcgRandom twin;
  twin.SetSeed(rng.GetState());
  ASSERT_EQ(Run("<PlaceDecors group=\"Stones\" max=\"3\"/>"), nullptr);
  EXPECT_EQ(state->decorsPlaced, 3);
  for (int i = 0; i < 3; ++i) {
    // x is drawn before y, over 0 to 253, then shifted by one: positions run over cells 1 to 254
    // of 256 and leave the map's outermost cells free.
    const int32_t x = (twin.Range(0, 16384 / 64 - 3) + 1) * 64;
    const int32_t y = (twin.Range(0, 16384 / 64 - 3) + 1) * 64;
    EXPECT_EQ(map->decor.GetAt(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), 30u);
  }
  EXPECT_EQ(rng.GetState(), twin.GetState()) << "one candidate type: no draw for it";
  g_decorTypes = saved;
}

}  // namespace
