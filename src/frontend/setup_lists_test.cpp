/*
 * Checks the set-up lists against small game folders that each test writes for itself. The fixture
 * clears the cached templates around every test, and a fake description loader stands in for real
 * scenario files. The cases cover filtering by size, the preselected item, names cut at the byte
 * limit, paths that leave the game folder, and gaps in numbered constants. The last test joins the
 * lists to the settings summary through the registered lookups.
 */
#include "frontend/setup_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/file_service.h"
#include "frontend/profile_test_support.h"
#include "game/gameplay/game_setup.h"
#include "game/shell/game_description.h"
#include "game/shell/game_settings.h"

namespace {

// Each template also gets an area with a medium limit of 99. If nested limits were counted, every
// template would allow 99 players on medium maps and the size tests would fail.
std::string SetupListsTemplate(const char* name, const std::vector<std::pair<const char*, int>>& limits) {
  std::string text = "<map-template name='" + std::string(name) + "'>";
  for (const auto& [size, players] : limits) {
    text += "<limit map-size='" + std::string(size) + "' max-players='" + std::to_string(players) + "'/>";
  }
  return text + "<area><limit map-size='medium' max-players='99'/></area></map-template>";
}

std::vector<std::string> Shown(const SetupList& list) {
  std::vector<std::string> out;
  for (const SetupListItem& i : list.items) out.push_back(i.shown);
  return out;
}

class SetupListsTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The template list and catalogue are globals that outlive a test's folder, so they are
    // cleared before and after; otherwise a test could see the templates of the one before.
    ResetSetupLists();
  }
  void TearDown() override {
    ResetSetupLists();
    // The fake loader set by some tests must not stay in place for later ones.
    SetGameDescriptionLoader(nullptr);
    GameFolderTest::TearDown();
  }
  // Three templates that parse, one that is XML without a map-template, and one file with another
  // extension.
  void WriteTemplates() {
    dir.Write("data/RandomMap/Continent.rm.xml", SetupListsTemplate("Continent", {{"small", 2}, {"medium", 4}, {"large", 8}}));
    dir.Write("data/RandomMap/SmallLarge.rm.xml", SetupListsTemplate("Islands", {{"small", 2}, {"large", 6}}));
    dir.Write("data/RandomMap/0 Empty.rm.xml", SetupListsTemplate("Empty", {{"small", 2}, {"medium", 2}}));
    dir.Write("data/RandomMap/broken.rm.xml", "<other/>");
    dir.Write("data/RandomMap/readme.txt", "not a template");
  }
};

TEST(TemplateLimits, ParsesNameAndDirectLimitsOnly) {
  const std::string text = SetupListsTemplate("Continent", {{"small", 2}, {"large", 8}});
  std::string name;
  std::vector<std::pair<std::string, int32_t>> limits;
  ASSERT_EQ(ParseTemplateLimits(text.data(), text.size(), &name, &limits), nullptr);
  EXPECT_EQ(name, "Continent");
  ASSERT_EQ(limits.size(), 2u);
  // The nested medium limit is absent: the two entries are just those passed to the helper, in
  // document order.
  EXPECT_EQ(limits[1], (std::pair<std::string, int32_t>{"large", 8}));
  const std::string unnamed = "<map-template><limit map-size='small' max-players='2'/></map-template>";
  EXPECT_STREQ(ParseTemplateLimits(unnamed.data(), unnamed.size(), &name, &limits), "INVALIDFORMAT");
  // Ends inside a tag. The test asks only for some error, since the text comes from the reader.
  const std::string cut = "<map-template name='x'><limit";
  EXPECT_NE(ParseTemplateLimits(cut.data(), cut.size(), &name, &limits), nullptr);
}

// The table covers all three size indices, and medium both with and without the empty template.
TEST_F(SetupListsTest, TemplatesBySizeWithTheContinentSelected) {
  WriteTemplates();
  struct Case {
    int32_t size;
    bool hideEmpty;
    std::vector<std::string> shown;
    int32_t selected;
  };
  // "0 Empty" sorts before "Continent", so with it shown the continent is item 1, and hiding it
  // moves the continent to 0. Islands has no medium limit and Empty no large one, so each
  // disappears at that size.
  const Case cases[] = {
      {1, false, {"Empty", "Continent"}, 1},
      {1, true, {"Continent"}, 0},
      {0, true, {"Continent", "Islands"}, 0},
      {2, false, {"Continent", "Islands"}, 0},
  };
  for (const Case& c : cases) {
    SetupList list;
    std::vector<std::string> paths;
    ListRandomMapTemplates(&list, &paths, c.size, c.hideEmpty);
    EXPECT_EQ(Shown(list), c.shown) << c.size << c.hideEmpty;
    EXPECT_EQ(list.selected, c.selected) << c.size << c.hideEmpty;
    // The paths do not depend on size or hiding: the three parsed templates are reported in all
    // cases, the broken one never.
    EXPECT_EQ(paths.size(), 3u);
  }
  SetupList list;
  ListRandomMapTemplates(&list, nullptr, 1, false);
  EXPECT_EQ(list.items[1].data, "data/RandomMap/Continent.rm.xml");
  // The list stores this path with its name folded to "Smalllarge", so this spelling is not in the
  // catalogue and the file is read again.
  EXPECT_EQ(GetTemplateMaxPlayers("data/RandomMap/SmallLarge.rm.xml", 1), 0);
  EXPECT_EQ(GetTemplateMaxPlayers("data/RandomMap/SmallLarge.rm.xml", 2), 6);
  EXPECT_NE(LogText().find("Could not parse random map xml data/RandomMap/broken.rm.xml"), std::string::npos);
}

// The constants move the templates to "maps", while file names still come from data/RandomMap.
TEST_F(SetupListsTest, TemplatesFolderAndUnlistedTemplates) {
  dir.Write("data/znConst.ini", "[RandomMap]\nTemplatesFolder=maps\n");
  // Empty on purpose: only its name is used. Opening this file instead of the one in "maps" would
  // fail and leave the list empty.
  dir.Write("data/RandomMap/Continent.rm.xml", "");
  dir.Write("maps/Continent.rm.xml", SetupListsTemplate("Big Land", {{"medium", 5}}));
  dir.Write("other/Odd.rm.xml", SetupListsTemplate("Odd", {{"large", 3}}));
  SetupList list;
  ListRandomMapTemplates(&list, nullptr, 1, false);
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0].data, "maps/Continent.rm.xml");
  EXPECT_EQ(list.items[0].shown, "Big Land");
  // Asking for a template never listed reads its file.
  EXPECT_EQ(GetTemplateMaxPlayers("other/Odd.rm.xml", 2), 3);
  EXPECT_EQ(GetTemplateName("other/Odd.rm.xml"), "Odd");
  // The file does not exist; the failed load leaves an empty entry and the answer is 0 players.
  EXPECT_EQ(GetTemplateMaxPlayers("other/Missing.rm.xml", 2), 0);
}

TEST_F(SetupListsTest, LongNamesAreCutAndPathsStayInTheGameFolder) {
  // 126 ASCII bytes and a two-byte character across the 127-byte limit.
  const std::string longName = std::string(126, 'n') + "\xC3\xA9" + std::string(50, 'm');
  dir.Write("data/RandomMap/Continent.rm.xml", SetupListsTemplate(longName.c_str(), {{"medium", 4}}));
  SetupList list;
  ListRandomMapTemplates(&list, nullptr, 1, false);
  ASSERT_EQ(list.items.size(), 1u);
  // The two-byte letter would occupy bytes 126 and 127, so it is dropped whole and 126 bytes
  // remain instead of 127.
  EXPECT_EQ(list.items[0].shown, std::string(126, 'n'));
  // A template path from another machine's record cannot leave the game folder.
  dir.Write("outside.rm.xml", SetupListsTemplate("Outside", {{"medium", 4}}));
  // Climbs out of the game folder and comes back in by the folder's own name, so it points at a
  // file that exists; a result of 0 therefore comes from the refused path.
  const std::string escaping = "data/../../" + dir.Path().substr(dir.Path().rfind('/') + 1) + "/outside.rm.xml";
  EXPECT_EQ(GetTemplateMaxPlayers(escaping, 1), 0);
  EXPECT_EQ(GetTemplateName(dir.Path() + "/outside.rm.xml"), "");
  // The same file opens by its plain relative path, which shows that the two refusals above were
  // due to the form of the path.
  EXPECT_EQ(GetTemplateName("outside.rm.xml"), "Outside");
}

TEST_F(SetupListsTest, GameScripts) {
  dir.Write("data/GameScripts/1 Elimination.vs", "");
  dir.Write("data/GameScripts/2 Capture.vs", "");
  dir.Write("data/GameScripts/Notes.txt", "");
  // Creates a folder whose name ends in .vs; it must not be listed, because only files count.
  dir.Write("data/GameScripts/3 Folder.vs/inside", "");
  SetupList list;
  ListGameScripts(&list);
  ASSERT_EQ(list.items.size(), 2u);
  // Sorted by caption, so Capture comes first although its file has the higher number; the stored
  // text keeps the number.
  EXPECT_EQ(list.items[0].shown, "Capture");
  EXPECT_EQ(list.items[0].data, "2 Capture");
  EXPECT_EQ(list.items[1].data, "1 Elimination");
  EXPECT_EQ(list.selected, 0);
}

TEST_F(SetupListsTest, NumberedConstants) {
  dir.Write("data/znConst.ini",
            "[GamePlay]\nStart_Gold0=-1, Default\nStart_Gold1=1000,   Little\nStart_Gold2=no comma\n"
            "Start_Gold3=5000, Much\nStart_Gold5=9000, Never\n");
  SetupList list;
  ReadGameConstants("Start Gold", &list);
  // Entry 2 has no comma and is passed over; number 4 is missing, so entry 5 is never reached.
  EXPECT_EQ(Shown(list), (std::vector<std::string>{"Default", "Little", "Much"}));
  EXPECT_EQ(list.items[1].data, "1000");
  EXPECT_TRUE(list.enabled);
  // The word before the first blank is dropped, and the rest is turned into the key prefix
  // Start_Gold.
  EXPECT_EQ(LookupGameConstantText("x Start Gold", "5000"), "Much");
  EXPECT_EQ(LookupGameConstantText("Start_Gold", "1234"), "");
  // The rewritten file takes effect at once, since the constants are read anew on each call.
  dir.Write("data/znConst.ini", "[GamePlay]\nKey0=a, b\nKey1=c, d\nKey3=e, f\n");
  ReadGameConstants("Key", &list);
  EXPECT_EQ(list.items.size(), 2u);
  ReadGameConstants("Absent", &list);
  EXPECT_TRUE(list.items.empty());
  EXPECT_FALSE(list.enabled);
}

TEST(SetupListSelect, ByTextIgnoresCase) {
  SetupList list;
  list.items = {{"Small", "small"}, {"Big", "LARGE"}};
  EXPECT_EQ(list.SelectByText("large"), 1);
  EXPECT_EQ(list.selected, 1);
  EXPECT_EQ(list.SelectByText("huge"), -1);
  // A miss returns -1 and yet selects item 0, so the return value and the selection differ.
  EXPECT_EQ(list.selected, 0);
  EXPECT_EQ(list.SelectByCaption("BIG"), 1);
}

// Decides by path alone, which arrives without the .bfhp extension: one path fails, one is an
// adventure and one is wider than the others.
const char* SetupListsFakeDescriptions(const char* path, CZNGameData* game, CZNPlayerData*, CZNMapData* map) {
  const std::string p = path;
  if (p == "Scenarios/broken") return "INVALIDFORMAT";
  game->name = "Game " + p.substr(p.find('/') + 1);
  game->adventure = p == "Scenarios/campaign" ? 1 : 0;
  if (map) map->width = p == "Scenarios/big" ? 16384 : 8192;
  return nullptr;
}

TEST_F(SetupListsTest, ScenariosOfAMapSize) {
  for (const char* name : {"duel", "big", "campaign", "broken", "arena"}) {
    dir.Write(std::string("Scenarios/") + name + ".bfhp", "");
  }
  dir.Write("Scenarios/notes.txt", "");
  SetGameDescriptionLoader(SetupListsFakeDescriptions);
  SetupList list;
  ListScenarios(&list, kGameTypeMulti, 8192);
  // Big has another width, campaign is an adventure and broken fails to load; the two left follow
  // file name order.
  EXPECT_EQ(Shown(list), (std::vector<std::string>{"Game arena", "Game duel"}));
  EXPECT_EQ(list.items[1].data, "Scenarios/duel");
  ListScenarios(&list, kGameTypeMulti, -1);
  // With any width allowed, big joins arena and duel; the adventure and the broken file stay out.
  EXPECT_EQ(list.items.size(), 3u);
}

TEST_F(SetupListsTest, SummaryNamesTheTemplateAndBuildsFixedMaps) {
  WriteTemplates();
  RegisterSetupListLookups();
  TZNGameSetup s;
  ClearGameSetup(&s);
  SetDefaultGameSetup(&s, 1, 4);
  // rfind with position 0 tests only whether the text starts this way.
  EXPECT_EQ(FormatSettingsSummary(s).rfind("Random map: Continent\nMap size: Normal\n", 0), 0u);

  SetGameDescriptionLoader(SetupListsFakeDescriptions);
  s.randommap = 0;
  CopySetupText(s.mapname, sizeof s.mapname, "Scenarios/duel");
  const std::string fixed = FormatSettingsSummary(s);
  EXPECT_EQ(fixed.rfind("Map: Game duel\nMap size: Small\n", 0), 0u) << fixed;
  EXPECT_EQ(fixed.find("Enabled"), std::string::npos);
  CopySetupText(s.mapname, sizeof s.mapname, "Scenarios/broken");
  // A map whose description cannot be loaded gives an empty summary instead of a partial one.
  EXPECT_EQ(FormatSettingsSummary(s), "");
  // Takes back both lookups registered above, so that later tests start without them.
  SetTemplateNameLookup(nullptr);
  SetVictoryLimitLookup(nullptr);
}

}  // namespace
