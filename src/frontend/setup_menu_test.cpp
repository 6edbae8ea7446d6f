/*
 * Checks the game set-up screen from its colour and profile helpers up to the settings record a
 * started game receives. The fixtures build on one another: the base one fakes the clock, the
 * message box and the map loader and opens menus on a headless host, the layout one adds real
 * layout files, and the settings one skips the menu and feeds rows straight to BuildGameSettings.
 * The fakes talk to the tests through file-wide globals, so a test sets those before the call that
 * reads them, and SetUp puts them back. Menu switches are checked after the host has flushed its
 * messages.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frontend/main_menu.h"
#include "frontend/menu_frame.h"
#include "frontend/profile.h"
#include "frontend/profile_test_support.h"
#include "frontend/setup_lists.h"
#include "frontend/setup_menu.h"
#include "frontend/setup_start.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "gfx/palette.h"
#include "sprites/color_routines.h"
#include "ui/combo_box.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

// Time in milliseconds that FixedClock reports. It moves only when a test assigns it, which makes
// the clock-driven choice of a computer profile predictable: even values give the first usable
// profile, odd ones the second.
uint32_t g_setupMenuNow = 0;
uint32_t FixedClock() { return g_setupMenuNow; }

// Texts that would have gone to a message box, in order. Tests check both the wording and the
// count, so a loop over several cases has to clear it in between.
std::vector<std::string> g_setupMenuMessages;
void SetupMenuRecordMessage(const char* text) { g_setupMenuMessages.push_back(text); }

// A map with eight player records: record 0 as `firstControl`, the others
// Human or Both; every record's race is its index mod 2.
int32_t g_firstControl = 0;
// Stands in for reading a map file. A path containing "missing" fails before anything is written;
// any other path succeeds, whether or not such a file exists.
const char* SetupMenuFakeDescriptions(const char* path, CZNGameData* game, CZNPlayerData* players16, CZNMapData*) {
  if (std::string(path).find("missing") != std::string::npos) return ERR_FILENOTFOUND;
  game->name = "Test map";
  for (int32_t i = 0; i < 16; ++i) {
    players16[i].Reset(i);
    // With g_firstControl at 0 the records run 0, 2, 0, 2 and so on up to record 7, and records 8
    // to 15 get 4, the value the settings tests expect for a disabled player.
    players16[i].control = i < 8 ? (i == 0 ? g_firstControl : (i % 2 ? 2 : 0)) : 4;
    players16[i].race = i % 2;
    // The comma keeps both assignments under the condition. With a semicolon in its place, every
    // record would be named "Map computer".
    if (i == 0 && g_firstControl == 1) players16[i].AI = "MAPAI", players16[i].name = "Map computer";
  }
  return nullptr;
}

class SetupMenuTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // "_X" and "default" are there to be listed but not offered: ListAIProfileNames returns them,
    // while the name list of a row must leave them out.
    for (const char* p : {"data/ai/Beta/ai.ini", "data/ai/Alpha/ai.ini", "data/ai/_X/ai.ini", "data/ai/default/ai.ini"})
      dir.Write(p, "");
    dir.Write("data/RandomMap/Continent.rm.xml",
              "<map-template name='Continent'><limit map-size='small' max-players='2'/>"
              "<limit map-size='medium' max-players='4'/><limit map-size='large' max-players='8'/></map-template>");
    // Done here and again in TearDown, so that lists belonging to one test's folder are not
    // carried into the next.
    ResetSetupLists();
    SetRealTimeClock(FixedClock);
    SetSetupMessageBox(SetupMenuRecordMessage);
    SetGameDescriptionLoader(SetupMenuFakeDescriptions);
    g_setupMenuMessages.clear();
    g_setupMenuNow = 0;
    g_firstControl = 0;
    // The order matters from here on: the desktop comes from the host, and the frame that
    // LoadMenuBackground creates is put on that desktop. TearDown undoes it backwards, closing the
    // frame while the host still exists.
    host = std::make_unique<CUIHeadlessHost>(640, 480);
    SetFrontEndDesktop(host->Desktop());
    LoadMenuBackground(&settings);
    ASSERT_NE(g_menuFrame, nullptr);
  }
  void TearDown() override {
    CloseMenuFrame();
    SetFrontEndDesktop(nullptr);
    host.reset();
    delete settings;
    // Without this, a profile set by one test would give its name, colour and rows to the next,
    // and the test that expects "noname" would depend on the order of running.
    SetCurrentProfile(nullptr);
    ResetSetupLists();
    SetGameDescriptionLoader(nullptr);
    SetSetupMessageBox(nullptr);
    SetRealTimeClock(nullptr);
    GameFolderTest::TearDown();
  }
  // A local set-up menu shown by the frame, its record the defaults, then
  // the fixed map "Scenarios/duel" when `fixed`.
  CZNUIMultiplayerGame* Open(bool fixed = false) {
    // The record is filled in before SwitchMenu, so the menu is first shown with the wanted map.
    // Changing it afterwards needs an explicit redraw, as the layout test does with UpdateAllRows.
    auto* menu = new CZNUIMultiplayerGame(1, g_menuFrame);
    CZNUIMultiplayerGame::SetDefaultSettings(&menu->Setup(), 1);
    if (fixed) {
      menu->Setup().randommap = 0;
      CopySetupText(menu->Setup().mapname, sizeof menu->Setup().mapname, "Scenarios/duel");
      // The same pattern as the fake loader's races, row number mod 2, so rows 0 and 3 differ and
      // a race that wrongly moved along with a player would be noticed.
      for (int32_t r = 0; r < 8; ++r) menu->Setup().race[r] = static_cast<uint8_t>(r % 2);
    }
    g_menuFrame->SwitchMenu(menu);
    host->Flush();
    EXPECT_EQ(g_menuFrame->GetCurrentMenu(), menu);
    return menu;
  }
  // Returns -1 when GetSlot writes no type. The null arguments are the fields the caller does not
  // want.
  static int32_t Type(CZNUIMultiplayerGame* m, int32_t row) {
    int32_t t = -1;
    m->GetSlot(row, nullptr, &t, nullptr, nullptr, nullptr, nullptr, nullptr);
    return t;
  }
  std::unique_ptr<CUIHeadlessHost> host;
  // LoadMenuBackground gets the address of this pointer, and a game start fills it in. The fixture
  // owns the result and deletes it; it stays null in tests that start nothing.
  TZNBasicGameSettings* settings = nullptr;
};

// The index is the place in the full list, which is what the set-up record stores as a profile
// number. "DEFAULT" is refused in either spelling.
TEST(SetupProfiles, UnderscoreAndDefaultProfilesAreNotOffered) {
  const std::vector<std::string> list = {"ALPHA", "BETA", "DEFAULT", "Default", "_X"};
  const std::vector<UsableAIProfile> usable = UsableAIProfiles(list);
  ASSERT_EQ(usable.size(), 2u);
  EXPECT_EQ(usable[0].index, 0);
  EXPECT_EQ(usable[1].index, 1);
  // Position (ms * 0x87654321) mod 2: odd times pick the second.
  EXPECT_EQ(PickUsableProfile(usable, 2), 0);
  // The multiplier is odd, so the product keeps the lowest bit of the time even when it wraps at
  // 32 bits: 3 is odd, the remainder is 1 and the second profile is taken.
  EXPECT_EQ(PickUsableProfile(usable, 3), 1);
  // An empty list has no size to take a remainder by, so it needs an answer of its own, which is
  // 0.
  EXPECT_EQ(PickUsableProfile({}, 3), 0);
}

TEST(SetupColours, StepsModuloTwelvePastUsedColours) {
  // The start colour itself is never tried first; the search begins one step away. From 10 upwards
  // with 11 and 0 used, it passes 11, wraps to 0, passes that and stops at 1. A start of -1, no
  // colour yet, gives 0.
  const struct {
    int32_t from, step;
    std::vector<int32_t> used;
    int32_t want;
  } cases[] = {
      {0, 1, {}, 1},          {11, 1, {}, 0},     {0, -1, {}, 11},       {-1, 1, {}, 0},
      {3, 1, {4, 5}, 6},      {3, -1, {2, 1}, 0}, {10, 1, {11, 0}, 1},
      // Every other colour taken: the row keeps its own.
      {5, 1, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(StepFreeColour(c.from, c.step, c.used), c.want) << c.from << " " << c.step;
}

// The folders were written with Beta first, so this also fixes the sorted order. The underscore
// sorts after the capital letters, which puts "_X" last and leaves the two usable profiles at 0
// and 1.
TEST_F(SetupMenuTest, TheAIProfilesAreTheFoldersInUpperCase) {
  EXPECT_EQ(ListAIProfileNames(), (std::vector<std::string>{"ALPHA", "BETA", "DEFAULT", "_X"}));
}

TEST_F(SetupMenuTest, WithoutAProfileThePlayerTakesTheDefaultNameAndColourZero) {
  CZNUIMultiplayerGame* m = Open();
  std::string name;
  int32_t type = -1, colour = -1, race = -1;
  ASSERT_TRUE(m->GetSlot(0, &name, &type, &colour, nullptr, &race, nullptr, nullptr));
  EXPECT_EQ(name, "noname");
  EXPECT_EQ(type, kSetupSlotHuman);
  EXPECT_EQ(colour, 0);
  // Race 2 is Random, the same value an open row gets in the finished settings.
  EXPECT_EQ(race, 2);
  for (int32_t r = 1; r < 8; ++r) EXPECT_EQ(Type(m, r), kSetupSlotOpen) << r;
  EXPECT_EQ(m->Setup().humans, 1);
}

TEST_F(SetupMenuTest, AProfileGivesNameColourAndItsSavedRows) {
  auto* profile = new CZNPlayerProfile();
  profile->name = "Ann";
  profile->color = 3;
  profile->slots.resize(8);
  profile->slots[2].plrtype = kSetupSlotClosed;
  profile->slots[1].plrtype = kSetupSlotComputer, profile->slots[1].plrcolor = 3;
  // The profile has to be current before Open, because the menu takes the name, the colour and the
  // saved rows from it while opening.
  SetCurrentProfile(profile);
  CZNUIMultiplayerGame* m = Open();
  std::string name;
  int32_t colour = -1;
  m->GetSlot(0, &name, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(name, "Ann");
  EXPECT_EQ(colour, 4);  // 3 is the saved computer player's
  EXPECT_EQ(Type(m, 1), kSetupSlotComputer);
  EXPECT_EQ(Type(m, 2), kSetupSlotClosed);
}

TEST_F(SetupMenuTest, TheSlotButtonCyclesRowsByTheirControl) {
  CZNUIMultiplayerGame* m = Open();
  g_setupMenuNow = 3;  // odd: the second usable profile
  m->OnSlotButton(1);
  std::string name = "x";
  // The start values are ones the checks below would reject, so a field that GetSlot leaves
  // unwritten fails. That is why the name begins as "x" although an empty one is expected.
  int32_t type = -1, ready = -1, colour = -1, race = -1, team = -1, bonus = -1;
  m->GetSlot(1, &name, &type, &colour, &ready, &race, &team, &bonus);
  EXPECT_EQ(type, kSetupSlotComputer);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(name, "");
  EXPECT_EQ(colour, 1);  // the lowest colour the own row does not hold
  EXPECT_EQ(race, 2);
  EXPECT_EQ(team, 0);
  EXPECT_EQ(bonus, 0);
  EXPECT_EQ(m->Setup().difficulty[1], 1);
  EXPECT_EQ(m->Setup().profile[1], 1);  // "BETA"
  // The checksum covers the record, so a change to a row has to be followed by a new one; a stale
  // value would show here.
  EXPECT_EQ(m->Setup().check, ComputeSettingsChecksum(m->Setup()));
  // The human in row 0 does not lower this number. It is the same sum as in RecountSetup, where
  // computer and closed rows are taken off the map's maximum: 4 - 1 = 3.
  EXPECT_EQ(m->Setup().free, 3);  // 4 places, one computer player
  // Computer -> open -> computer; closed -> open.
  m->OnSlotButton(1);
  EXPECT_EQ(Type(m, 1), kSetupSlotOpen);
  // Rows whose control is 0 (humans only) or 1 (none) close instead.
  const struct {
    uint8_t control;
    int32_t want;
  } cases[] = {{kSetupControlHuman, kSetupSlotClosed}, {kSetupControlNone, kSetupSlotClosed},
               {kSetupControlAny, kSetupSlotComputer}};
  for (const auto& c : cases) {
    // Row 2 is open at the start of a case, and the second click must open it again, since the
    // next case starts from there.
    m->Setup().control[2] = c.control;
    m->OnSlotButton(2);
    // The cast prints the control as a number; a uint8_t would be written as a character.
    EXPECT_EQ(Type(m, 2), c.want) << int(c.control);
    m->OnSlotButton(2);
    EXPECT_EQ(Type(m, 2), kSetupSlotOpen) << int(c.control);
  }
}

TEST_F(SetupMenuTest, NameItemFiveIsTheSecondProfileAtHard) {
  CZNUIMultiplayerGame* m = Open();
  // An even time, so the click below picks the first usable profile, Alpha, at difficulty 1.
  g_setupMenuNow = 2;
  m->OnSlotButton(1);
  std::vector<std::string> texts;
  std::vector<int32_t> values;
  int32_t selected = -1;
  m->NameItems(1, &texts, &values, &selected);
  EXPECT_EQ(texts, (std::vector<std::string>{"Alpha(easy)", "Alpha(medium)", "Alpha(hard)", "Beta(easy)",
                                             "Beta(medium)", "Beta(hard)"}));
  EXPECT_EQ(selected, 1);  // the first profile at medium
  // Three items belong to one profile, so item 5 is profile 5 / 3 = 1 at difficulty 5 % 3 = 2,
  // "Beta(hard)". The item selected before was 0 * 3 + 1 = 1.
  m->OnNameSelected(1, 5);
  EXPECT_EQ(m->Setup().difficulty[1], 2);
  EXPECT_EQ(m->Setup().profile[1], 1);
  // An open row lists the human players to move there.
  m->NameItems(3, &texts, &values, &selected);
  EXPECT_EQ(texts, (std::vector<std::string>{"noname"}));
  EXPECT_EQ(values, (std::vector<int32_t>{0}));
}

TEST_F(SetupMenuTest, MovingTheHumanOnAFixedMapKeepsEveryRowsRace) {
  CZNUIMultiplayerGame* m = Open(true);
  int32_t race = -1;
  m->GetSlot(0, nullptr, nullptr, nullptr, nullptr, &race, nullptr, nullptr);
  EXPECT_EQ(race, 0);
  // On a fixed map the race belongs to the row, not to the player: the human had race 0 in row 0
  // and has race 3 % 2 = 1 in row 3.
  m->OnNameSelected(3, 0);  // the human of row 0 moves into row 3
  EXPECT_EQ(m->OwnRow(), 3);
  EXPECT_EQ(Type(m, 3), kSetupSlotHuman);
  EXPECT_EQ(Type(m, 0), kSetupSlotOpen);
  m->GetSlot(3, nullptr, nullptr, nullptr, nullptr, &race, nullptr, nullptr);
  EXPECT_EQ(race, 1);
  // The move swaps the two entries of indexmap, which leads from a row to its player record. Code
  // that needs a row's player must therefore go through this table.
  EXPECT_EQ(m->Setup().indexmap[3], 0);
  EXPECT_EQ(m->Setup().indexmap[0], 3);
}

TEST_F(SetupMenuTest, ColoursStepPastTheColoursOfOtherPlayers) {
  CZNUIMultiplayerGame* m = Open();
  m->OnSlotButton(1);  // computer player, colour 1
  // Colour 1 is held by the computer player, so both directions jump over it: 0 goes up to 2, and
  // 2 goes back down to 0. One more step down wraps to 11.
  m->StepColour(0, 1);
  int32_t colour = -1;
  m->GetSlot(0, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(colour, 2);
  m->StepColour(0, -1);
  m->GetSlot(0, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(colour, 0);
  m->StepColour(0, -1);
  m->GetSlot(0, nullptr, nullptr, &colour, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(colour, 11);
}

TEST_F(SetupMenuTest, TheGameStartsFiveHundredMillisecondsAfterTheClick) {
  // The map file has to exist, even if empty; without it the start ends with a message, as the
  // next test shows.
  dir.Write("Scenarios/duel.bfhp", "");
  CZNUIMultiplayerGame* m = Open(true);
  m->OnStart();
  // Nine steps of 50 make 450 ms, 49 more make 499, and the last single one reaches 500. The delay
  // follows the host's own time, since g_setupMenuNow is not moved here.
  for (int step = 0; step < 9; ++step) {
    host->Advance(50);
    EXPECT_EQ(g_menuFrame->GetResult(), kMenuResultRunning) << step;
  }
  host->Advance(49);
  EXPECT_EQ(g_menuFrame->GetResult(), kMenuResultRunning);
  EXPECT_FALSE(m->IsStarting());
  host->Advance(1);
  EXPECT_EQ(g_menuFrame->GetResult(), 1);
  EXPECT_TRUE(m->IsStarting());
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->gamepath, "Scenarios/duel");
  EXPECT_TRUE(g_setupMenuMessages.empty());
}

TEST_F(SetupMenuTest, AMissingMapStartsNothingAndNamesTheMapOrFolder) {
  const struct {
    bool randomMap;
    const char* map;
    bool file;
    const char* named;
  } cases[] = {
      {false, "Scenarios/gone", false, "'Scenarios/gone.bfhp'"},
      // The file is there but its settings cannot be built.
      {false, "Scenarios/missing", true, "'Scenarios/missing.bfhp'"},
      {true, "data/RandomMap/Continent.rm.xml", false, "'Packs/RandomMap.bfhp'"},
  };
  for (const auto& c : cases) {
    g_setupMenuMessages.clear();
    if (c.file) dir.Write((std::string(c.map) + ".bfhp").c_str(), "");
    CZNUIMultiplayerGame* m = Open();
    m->Setup().randommap = c.randomMap;
    CopySetupText(m->Setup().mapname, sizeof m->Setup().mapname, c.map);
    // The usual fake fails only for paths with "missing" in them, which a random map's path lacks,
    // so this case needs a loader that fails for any path. The cast makes the lambda's return type
    // const char*, as the loader's type asks.
    if (c.randomMap) SetGameDescriptionLoader([](const char*, CZNGameData*, CZNPlayerData*, CZNMapData*) {
        return static_cast<const char*>(ERR_FILENOTFOUND);
      });
    // Called directly, without OnStart and its delay. A failed start returns an error, shows one
    // message and leads back to the main menu, which is why the next case opens a new menu.
    EXPECT_NE(StartSetupGame(m), nullptr);
    SetGameDescriptionLoader(SetupMenuFakeDescriptions);
    host->Flush();
    EXPECT_EQ(g_menuFrame->GetResult(), kMenuResultRunning);
    ASSERT_EQ(g_setupMenuMessages.size(), 1u) << c.map;
    EXPECT_NE(g_setupMenuMessages[0].find(c.named), std::string::npos) << g_setupMenuMessages[0];
    EXPECT_NE(KindOf<CZNUIMainMenu>(g_menuFrame->GetCurrentMenu()), nullptr);
  }
}

TEST_F(SetupMenuTest, BackSavesTheSetupIntoTheProfile) {
  auto* profile = new CZNPlayerProfile();
  profile->name = "Ann";
  profile->folder = "profiles/Ann";
  dir.Write("profiles/Ann/player.ini", "");
  SetCurrentProfile(profile);
  CZNUIMultiplayerGame* m = Open();
  ASSERT_EQ(Type(m, 1), kSetupSlotComputer);  // a new profile's saved rows: a computer player in row 1
  m->StepColour(0, 1);  // 0 -> 2 (1 is the computer's)
  // Copied before OnBack, because the main menu takes this menu's place during the flush and m is
  // not to be read after that.
  const TZNGameSetup setup = m->Setup();
  m->OnBack();
  host->Flush();
  EXPECT_EQ(profile->color, 2);
  EXPECT_EQ(profile->setup, setup);
  ASSERT_EQ(profile->slots.size(), 8u);
  EXPECT_EQ(profile->slots[1].plrtype, kSetupSlotComputer);
  EXPECT_NE(dir.Read("profiles/Ann/player.ini").find("Ann"), std::string::npos);
  EXPECT_NE(KindOf<CZNUIMainMenu>(g_menuFrame->GetCurrentMenu()), nullptr);
}

// The set-up menu with the bundled layout (pictures and fonts stand-ins).
class SetupLayoutTest : public SetupMenuTest {
 protected:
  void SetUp() override {
    RegisterPlatformResourceLoaders();
    CreateResourceLocator();
    // The base SetUp stands in the middle on purpose: the loaders and the locator are ready when
    // it loads the menu background, and the files below go into the folder it has prepared, in
    // time for Open.
    SetupMenuTest::SetUp();
    for (const char* f : {"menuini/MPGameMenu.ini", "menuini/std.ini"}) {
      const std::string text = uitest::ReadSource(std::string(DM_GAMEDATA "/folder/") + f);
      // A layout that cannot be read stops the test here, instead of appearing later as rows
      // without windows.
      ASSERT_FALSE(text.empty()) << f;
      dir.Write(f, text);
    }
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf", "fonts/DejaVuSansBold16.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    std::filesystem::create_directories(dir.Path() + "/interface");
    const auto keyed = [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; };
    for (const char* f : {"interface/ready.bmp", "interface/rowframe.bmp", "interface/slotbutton.bmp",
                          "interface/stdbutton.bmp", "interface/stdframe.bmp", "interface/thumb.bmp",
                          "interface/scrollup.bmp", "interface/scrollgrip.bmp", "interface/scrolltrack.bmp"})
      ASSERT_EQ(SaveBitmapFile(f, uitest::MakeBitmap(60, 40, keyed).get(), -1), nullptr) << f;
  }
  void TearDown() override {
    SetupMenuTest::TearDown();
    // Last, so that the locator outlives the frame and the windows the base TearDown closes.
    DestroyResourceLocator();
  }
  // A missing window fails the test as well as returning false. Otherwise a row without any
  // windows would pass as correctly hidden.
  static bool Shown(CZNUIMultiplayerGame* m, int32_t row, uint32_t part) {
    CWindow* w = m->FindChild(static_cast<int32_t>(SetupRowBase(row) + part));
    EXPECT_NE(w, nullptr) << row << " " << part;
    return w && (w->GetStyle() & kUiVisible);
  }
};

// Rows beyond the players the map allows take nobody and are not shown,
// from the set-up's first showing on (not only once the settings dialog has
// fitted the rows to the map); a row the map allows shows "Empty".
TEST_F(SetupLayoutTest, RowsBeyondTheMapsPlayersAreNotShown) {
  CZNUIMultiplayerGame* m = Open();
  ASSERT_EQ(m->Setup().maxplayers, 4);
  for (int32_t r = 0; r < 8; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Shown(m, r, kSetupRowName), r < 4);
    EXPECT_EQ(Shown(m, r, kSetupRowSlotButton), r < 4);
    EXPECT_EQ(Shown(m, r, kSetupRowFrame), r < 4);
  }
  auto* empty = m->FindChildAs<CUIComboBox>(SetupRowBase(3) + kSetupRowName);
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(empty->GetEdit(), nullptr);
  EXPECT_EQ(empty->GetEdit()->GetTextUtf8(), "Empty");
  // A map for eight shows every row again.
  m->Setup().maxplayers = 8;
  m->UpdateAllRows();
  for (int32_t r = 0; r < 8; ++r) EXPECT_TRUE(Shown(m, r, kSetupRowName)) << r;
}

// Settings of a set-up: the map of FakeDescriptions, rows as given.
class SetupSettingsTest : public SetupMenuTest {
 protected:
  // A human in row 0, a hard computer player in row 1 and open rows after that. Tests change
  // single fields of this before calling Build.
  SetupStartInput Input() {
    SetupStartInput in;
    ClearGameSetup(&in.setup);
    SetDefaultGameSetup(&in.setup, 1, 8);
    in.setup.randommap = 0;
    CopySetupText(in.setup.mapname, sizeof in.setup.mapname, "Scenarios/duel");
    in.aiProfiles = {"ALPHA", "BETA"};
    for (SetupStartRow& r : in.rows) r.present = true, r.type = kSetupSlotOpen, r.colour = 0;
    in.rows[0].type = kSetupSlotHuman, in.rows[0].name = "Ann", in.rows[0].race = 1;
    in.rows[1].type = kSetupSlotComputer;
    in.setup.difficulty[1] = 2, in.setup.profile[1] = 1;
    return in;
  }
  // The caller gets ownership of the settings. The check inside is an EXPECT because an ASSERT
  // cannot be used in a function that returns a value.
  std::unique_ptr<TZNBasicGameSettings> Build(const SetupStartInput& in) {
    TZNBasicGameSettings* s = nullptr;
    EXPECT_EQ(BuildGameSettings(in, &s), nullptr);
    return std::unique_ptr<TZNBasicGameSettings>(s);
  }
};

TEST_F(SetupSettingsTest, RowsBecomePlayers) {
  SetupStartInput in = Input();
  // The start player is the record of the own row, so it must come out as 1 although the human
  // sits in row 0.
  in.ownRow = 1;
  auto s = Build(in);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->gamepath, "Scenarios/duel");
  EXPECT_EQ(s->gamedata.victory_condition, "1 Elimination");
  EXPECT_EQ(s->gamedata.single_only, 1);
  EXPECT_EQ(s->gamedata.start_player, 1);
  auto* g = KindOf<TZNGameSettings>(s.get());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->syncseed, static_cast<int32_t>(in.setup.seed));
  EXPECT_EQ(s->playerdata[0].control, 0);
  EXPECT_EQ(s->playerdata[0].name, "Ann");
  EXPECT_EQ(s->playerdata[0].race, 1);
  EXPECT_EQ(s->playerdata[0].real, 1);
  EXPECT_EQ(s->playerdata[1].control, 1);
  // The player record counts difficulty from 1: the set-up's 2 becomes 3. The profile number 1 is
  // turned into the name at that place in aiProfiles.
  EXPECT_EQ(s->playerdata[1].difficulty, 3);
  EXPECT_EQ(s->playerdata[1].AI, "BETA");
  // An open row: a disabled player with race Random.
  EXPECT_EQ(s->playerdata[2].control, 4);
  EXPECT_EQ(s->playerdata[2].race, 2);
  EXPECT_EQ(s->playerdata[2].real, 0);
  // Nobody in a team: no relations.
  for (int32_t j = 1; j < 16; ++j) EXPECT_EQ(s->playerdata[0].relations[j], 0) << j;
}

TEST_F(SetupSettingsTest, RandomMapRecordTakesSizeFeaturesTeamsAndRaces) {
  SetupStartInput in = Input();
  in.setup.mapsize = 1;
  // A switch keeps its own bit of the flags rather than a plain 1, so 0x302 must come out as 0x2,
  // 0x100 and 0x200 in three switches and 0 in the others.
  in.setup.randommapflags = 0x2 | 0x100 | 0x200;
  in.rows[0].team = 3;
  in.rows[1].team = 4, in.rows[1].race = 2;
  auto s = Build(in);
  ASSERT_NE(s, nullptr);
  const TZNRandomMapSettings& rm = s->rmsettings;
  EXPECT_EQ(rm.mapsize, 16384);
  EXPECT_EQ(rm.templ, "");  // a fixed map names no template
  for (int32_t i = 0; i < TZNRandomMapSettings::kSwitchCount; ++i) {
    const int32_t want = i == TZNRandomMapSettings::kNoTeleports    ? 0x2
                         : i == TZNRandomMapSettings::kNoWildlife   ? 0x100
                         : i == TZNRandomMapSettings::kNoItemholders ? 0x200
                                                                    : 0;
    EXPECT_EQ(rm.switches[i], want) << TZNRandomMapSettings::kSwitchTags[i];
  }
  EXPECT_EQ(rm.teams[0], 3);
  EXPECT_EQ(rm.race[0], 1);
  EXPECT_EQ(rm.teams[1], 4);
  EXPECT_EQ(rm.race[1], 2);
  // An open row takes no part.
  EXPECT_EQ(rm.teams[2], -1);
  EXPECT_EQ(rm.race[2], TZNRandomMapSettings::kNoPlayer);
}

TEST_F(SetupSettingsTest, TeamsMakeAlliances) {
  const struct {
    int32_t team;
    int32_t sharedcontrol, sharedsupport;
    int32_t want;
  } cases[] = {{2, 0, 1, 0x15}, {2, 1, 1, 0x35}, {3, 0, 0, 0x11}, {0, 1, 1, 0}};
  for (const auto& c : cases) {
    SetupStartInput in = Input();
    // Row 2 joins the team too but stays open, which shows that the team number alone does not
    // make an ally.
    in.rows[0].team = c.team, in.rows[1].team = c.team, in.rows[2].team = c.team;
    in.setup.sharedcontrol = c.sharedcontrol, in.setup.sharedsupport = c.sharedsupport;
    auto s = Build(in);
    EXPECT_EQ(s->playerdata[0].relations[1], c.want) << c.team;
    EXPECT_EQ(s->playerdata[1].relations[0], c.want) << c.team;
    EXPECT_EQ(s->playerdata[0].allied, c.want ? 1 : 0) << c.team;
    // The open row is nobody's ally.
    EXPECT_EQ(s->playerdata[0].relations[2], 0) << c.team;
  }
}

TEST_F(SetupSettingsTest, ColoursAreFifteenBitsOfThePlayerColourTable) {
  // The colour table is shared by the whole program, so the entry is saved here and put back at
  // the end.
  const TColor saved = g_playerColors[5];
  g_playerColors[5].blue = 0x10, g_playerColors[5].green = 0x80, g_playerColors[5].red = 0xF8;
  // Five bits are kept of each part, with red on top: 0xF8 gives 31 << 10 = 0x7C00, 0x80 gives 16
  // << 5 = 0x200 and 0x10 gives 2, together 0x7E02.
  EXPECT_EQ(SetupPlayerColour(5), 0x7E02);
  SetupStartInput in = Input();
  in.rows[0].colour = 5;
  EXPECT_EQ(Build(in)->playerdata[0].color, 0x7E02);
  // Above 12: entry 0.
  EXPECT_EQ(SetupPlayerColour(13), SetupPlayerColour(0));
  g_playerColors[5] = saved;
}

TEST_F(SetupSettingsTest, TheMapsOwnComputerPlayerKeepsItsSettings) {
  // The loader reads this during Build, so it has to be set first. With control 1 the map's record
  // 0 is already occupied and the rows fill the records after it.
  g_firstControl = 1;
  SetupStartInput in = Input();
  auto s = Build(in);
  EXPECT_EQ(s->playerdata[0].control, 1);
  EXPECT_EQ(s->playerdata[0].AI, "MAPAI");
  EXPECT_EQ(s->playerdata[0].name, "Map computer");
  EXPECT_EQ(s->playerdata[0].bonus, -1);
  // Row 0 fills the map's second record, row 1 the third.
  EXPECT_EQ(s->playerdata[1].name, "Ann");
  EXPECT_EQ(s->playerdata[1].control, 0);
  EXPECT_EQ(s->playerdata[2].control, 1);
  // The start player is a record number, not a row number: Ann's row 0 has moved to record 1.
  EXPECT_EQ(s->gamedata.start_player, 1);
}

TEST_F(SetupSettingsTest, AbsentRowsAreDisabledPlayers) {
  SetupStartInput in = Input();
  // A default row is not present. It ends as the same disabled player as an open row, with control
  // 4 and race 2.
  in.rows[0] = SetupStartRow();
  auto s = Build(in);
  EXPECT_EQ(s->playerdata[0].control, 4);
  EXPECT_EQ(s->playerdata[0].race, 2);
  EXPECT_EQ(s->playerdata[0].name, "");
  EXPECT_EQ(s->playerdata[0].bonus, -1);
}

}  // namespace

TEST_F(SetupSettingsTest, NetworkHumansCarryTheirAddresses) {
  SetupStartInput in = Input();
  in.network = true;
  // Row 0 names no address, so the human there gets this one. The top byte of the number is the
  // first part of the dotted form, as the log check at the end shows.
  in.ownAddress = 0x7F000001;
  in.rows[2].type = kSetupSlotHuman, in.rows[2].name = "Bob", in.rows[2].address = 0x7F000002;
  in.rows[1].address = 0x7F000001;  // a computer player's record holds the host's address
  auto s = Build(in);
  auto* multi = KindOf<TZNGameMultiSettings>(s.get());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->ipaddresses[0], 0x7F000001u);
  // The address given in a computer player's row is dropped, so only human players carry one into
  // the game.
  EXPECT_EQ(multi->ipaddresses[1], 0u);
  EXPECT_EQ(multi->ipaddresses[2], 0x7F000002u);
  EXPECT_EQ(multi->ipaddresses[3], 0u);
  const std::string log = LogText();
  EXPECT_NE(log.find("Added player: 127.0.0.2"), std::string::npos);
}
