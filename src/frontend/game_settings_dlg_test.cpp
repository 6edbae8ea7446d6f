/*
 * Drives the game settings dialog on a headless desktop against a fake set-up menu, using the
 * game's real layout and small made-up templates, scenarios, scripts and constants. A typical test
 * alters the menu's record or slots, opens the dialog, makes choices, then reads the controls, the
 * record the dialog builds, or what OK handed to the menu. Messages are posted rather than sent,
 * so an effect can be checked only after the host is flushed. The fixture swaps several
 * process-wide hooks (constants, clock, description loader, desktop) and must put them back after
 * each test.
 */
#include "frontend/game_settings_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "frontend/menu_frame.h"
#include "frontend/setup_lists.h"
#include "game/gameplay/game_setup.h"
#include "game/shell/app_main.h"
#include "game/shell/game_description.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/player_data.h"
#include "gfx/desktop.h"
#include "ui/button.h"
#include "ui/combo_box.h"
#include "ui/headless_host.h"
#include "frontend/setup_start.h"
#include "ui/list.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

using uitest::ReadSource;

uint32_t g_now = 0;
// The clock hook takes a plain function, so the time comes from a global that a test sets just
// before the record is built. With g_now = 2 the seed is 2 * 0x12345678.
uint32_t GameSettingsDlgClock() { return g_now; }

// The set-up menu's side: a record, one slot type per slot (rows read
// through the record's indexmap) and what the dialog asked of it.
class FakeMenu : public GameSetupHost {
 public:
  explicit FakeMenu(CWindow* window) : window(window) {
    ClearGameSetup(&setup);
    SetDefaultGameSetup(&setup, 1, 4);
  }
  // The base class destructor is neither virtual nor does it detach, so the menu must do it here.
  // Otherwise an open dialog would keep a pointer to a destroyed menu.
  ~FakeMenu() { DetachGameSettings(); }
  const TZNGameSetup& GetGameSetup() override { return setup; }
  bool HasSessionShell() override { return network; }
  // Reports every row as present, even when `network` is true, so absent network slots do not
  // occur in these tests.
  bool GetSlotType(int32_t row, int32_t* type) override {
    *type = slots[setup.indexmap[row]];
    return true;
  }
  void SetSlotType(int32_t row, int32_t type) override {
    // The write goes to the slot the current record maps the row to, while the log keeps the row
    // number. The same row can mean another slot once a record with a different indexmap is
    // applied.
    slots[setup.indexmap[row]] = type;
    calls.push_back("slot " + std::to_string(row) + " " + std::to_string(type));
  }
  void ApplyGameSetup(const TZNGameSetup& s) override {
    // `applied` keeps what the dialog handed over. Replacing `setup` as well makes later Row()
    // calls use the new indexmap, and a second Open() start from this record.
    applied = s;
    setup = s;
    calls.push_back("apply");
  }
  void UpdateAllRows() override { calls.push_back("rows"); }
  void RefreshSettingsSummary() override { calls.push_back("summary"); }
  CWindow* GetSetupWindow() override { return window; }
  // The type shown in a row.
  int32_t Row(int32_t r) const { return slots[setup.indexmap[r]]; }

  TZNGameSetup setup;
  TZNGameSetup applied;
  // Indexed by slot, not by row. One human, three open slots and four unavailable ones match the
  // four-player map the default record shows.
  int32_t slots[8] = {kSetupSlotHuman, 0, 0, 0, kSetupSlotUnavailable, kSetupSlotUnavailable,
                      kSetupSlotUnavailable, kSetupSlotUnavailable};
  bool network = false;
  // Calls in the order they came. Tests use it to check the sequence at OK, and that a cancelled
  // or failed dialog asked for nothing.
  std::vector<std::string> calls;
  CWindow* window;
};

// Builds a template with one limit entry per listed size. A size left out gets no entry: Islands
// has small and large but no medium.
std::string Template(const char* name, const std::vector<std::pair<const char*, int>>& limits) {
  std::string text = "<map-template name='" + std::string(name) + "'>";
  for (const auto& [size, players] : limits)
    text += "<limit map-size='" + std::string(size) + "' max-players='" + std::to_string(players) + "'/>";
  return text + "</map-template>";
}

// Scenarios: "four" is 8192 wide with record 0 Computer, records 1-3 Human,
// Both, Human (races 1, 0, 1), the rest Computer; "duel" is 16384 wide with
// two Human records; "big" is 32768 wide with eight Both records.
const char* GameSettingsDlgFakeDescriptions(const char* path, CZNGameData* game, CZNPlayerData* players, CZNMapData* map) {
  const std::string p = path;
  // Takes the part after the slash, so "Scenarios/four" gives "Game four". Without a slash, npos +
  // 1 wraps to 0 and the whole path is used.
  game->name = "Game " + p.substr(p.find('/') + 1);
  game->description = "About " + p.substr(p.find('/') + 1);
  // Control 0 is Human, 1 Computer and 2 Both. Starting all 16 records as Computer means only the
  // records a branch changes can seat a human.
  for (int i = 0; i < 16; ++i) players[i].control = 1, players[i].race = 2;
  if (p == "Scenarios/four") {
    // Record 0 stays with the computer, so the playable records start at 1. This makes the test
    // notice if seats are numbered by record instead of by playable order.
    const int control[4] = {1, 0, 2, 0}, race[4] = {0, 1, 0, 1};
    for (int i = 0; i < 4; ++i) players[i].control = control[i], players[i].race = race[i];
    // The caller may pass no map, so each branch checks it before writing the width.
    if (map) map->width = 8192, map->NoFog = 1;
    game->victory_condition = "Map Default";
  } else if (p == "Scenarios/duel") {
    players[0].control = players[1].control = 0;
    if (map) map->width = 16384;
  } else if (p == "Scenarios/big") {
    for (int i = 0; i < 8; ++i) players[i].control = 2;
    if (map) map->width = 32768;
  } else {
    // A returned text means failure and null means success. "broken" ends here, and the scenario
    // list then shows three entries for four files.
    return "INVALIDFORMAT";
  }
  return nullptr;
}

class GameSettingsDialog : public uitest::UiFiles {
 protected:
  void SetUp() override {
    // The base class must run first, because everything below writes through its `dir`.
    uitest::UiFiles::SetUp();
    // The layout and its std.ini are copied from the game data, so a control id that no longer
    // matches the real layout makes these tests fail.
    dir.Write("menuini/Settings.ini", ReadSource(DM_GAMEDATA "/folder/menuini/Settings.ini"));
    dir.Write("menuini/std.ini", ReadSource(DM_GAMEDATA "/folder/menuini/std.ini"));
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf", "fonts/DejaVuSansBold16.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    std::filesystem::create_directories(dir.Path() + "/interface");
    const auto plain = [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; };
    SaveBmp("interface/stdframe.bmp", uitest::MakeBitmap(48, 48, plain).get());
    SaveBmp("interface/thumb.bmp", uitest::MakeBitmap(48, 16, plain).get());
    for (const char* f : {"interface/scrollup.bmp", "interface/scrollgrip.bmp", "interface/scrolltrack.bmp"})
      SaveBmp(f, uitest::MakeBitmap(48, 16, plain).get());
    SaveBmp("interface/checkbox.bmp", uitest::MakeBitmap(48, 32, plain).get());
    // The player limits are chosen to differ by size: Continent takes 2, 4 or 8 players, Islands 3
    // or 6. A count shown by the dialog therefore tells which template and size it used.
    dir.Write("data/RandomMap/Continent.rm.xml", Template("Continent", {{"small", 2}, {"medium", 4}, {"large", 8}}));
    dir.Write("data/RandomMap/Islands.rm.xml", Template("Islands", {{"small", 3}, {"large", 6}}));
    // The number prefix belongs to the stored name but not to the shown one: "1 Elimination"
    // appears in the combo as "Elimination".
    dir.Write("data/GameScripts/1 Elimination.vs", "");
    dir.Write("data/GameScripts/2 Capture.vs", "");
    // The files are empty because only their names matter. The contents come from the fake loader,
    // which receives the path without the extension.
    for (const char* s : {"four", "duel", "big", "broken"}) dir.Write(std::string("Scenarios/") + s + ".bfhp", "");
    // Each Capture entry holds the stored value, then the shown text: the record keeps "20" while
    // the combo shows "Twenty". Elimination has no entries, which gives a condition without
    // thresholds.
    const char* constants =
        "[GamePlay]\nSlowSpeed=500\nNormalSpeed=1000\nFastSpeed=1500\nFastestSpeed=2000\n"
        "LowPop=50\nNormalPop=100\nHighPop=150\nCapture0=10, Ten\nCapture1=20, Twenty\n"
        "[RandomMap]\nTemplatesFolder=data/RandomMap\n";
    dir.Write("data/znConst.ini", constants);
    // The global constants are kept aside and restored in TearDown, since other tests in the
    // process may use them.
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    ASSERT_EQ(g_constIni->Load("data/znConst.ini"), nullptr);
    // Drops lists left from an earlier test. They are not read again before the dialog opens, so a
    // test may still delete a scenario file first and see it missing.
    ResetSetupLists();
    SetGameDescriptionLoader(GameSettingsDlgFakeDescriptions);
    SetRealTimeClock(GameSettingsDlgClock);
    g_now = 1000;
    SetFrontEndDesktop(host.Desktop());
    // Smaller than the 1024 x 768 desktop on purpose: the middle of this window is at 319, that of
    // the desktop near 512, so the two placements can be told apart.
    TShortRect r{0, 0, 639, 479};
    window = new CUITemplateDlg(host.Desktop());
    window->SetRect(r, false, false);
    menu = std::make_unique<FakeMenu>(window);
  }
  void TearDown() override {
    // The dialog goes before the menu and the window it refers to. After OK or Cancel there is
    // none, and deleting null does nothing.
    delete GetOpenGameSettings();
    menu.reset();
    delete window;
    SetFrontEndDesktop(nullptr);
    SetRealTimeClock(nullptr);
    SetGameDescriptionLoader(nullptr);
    ResetSetupLists();
    // The test's own constants are freed before the global goes back to the saved ones; the other
    // way round would delete the wrong object.
    delete g_constIni;
    g_constIni = savedIni;
    uitest::UiFiles::TearDown();
  }

  // Opens the dialog on the menu's record and delivers its first messages.
  CZNUIGameSettings* Open() {
    OpenGameSettings(menu.get());
    host.Flush();
    CZNUIGameSettings* d = GetOpenGameSettings();
    // EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function that
    // returns void.
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Looked up anew at each use, since the dialog deletes itself on OK or Cancel and a stored
  // pointer would dangle.
  CZNUIGameSettings* D() { return GetOpenGameSettings(); }
  CUIComboBox* Combo(uint32_t id) { return D()->FindChildAs<CUIComboBox>(id); }
  // Selects an item as a player would and flushes, so that dependent controls have followed before
  // the caller looks. A failed ASSERT leaves only this helper; the test goes on.
  void Choose(uint32_t id, int32_t item) {
    ASSERT_NE(Combo(id), nullptr) << id;
    Combo(id)->SetCurSel(item, true);
    host.Flush();
  }
  void ChooseScenario(int32_t item) {
    auto* list = D()->FindChildAs<CUISList>(kGsScenarios);
    ASSERT_NE(list, nullptr);
    list->SelectOnly(item, true, true);
    host.Flush();
  }
  void Check(uint32_t id, bool on) {
    auto* b = D()->FindChildAs<CUIButton>(id);
    ASSERT_NE(b, nullptr) << id;
    // No flush is needed here: Applied() reads the check state straight from the button.
    b->SetCheck(on ? 1 : 0, true);
  }
  bool Checked(uint32_t id) {
    auto* b = D()->FindChildAs<CUIButton>(id);
    return b && b->GetCheck() != 0;
  }
  // Needs an open dialog, as do the other helpers that go through D().
  bool OkDisabled() { return (D()->FindChild(static_cast<int32_t>(kGsOk))->GetStyle() & kUiDisabled) != 0; }
  std::string Text(uint32_t id) {
    auto* t = D()->FindChildAs<CUITextW>(id);
    return t ? t->GetTextUtf8() : "<missing>";
  }
  uint32_t Colour(uint32_t id) {
    auto* t = D()->FindChildAs<CUITextW>(id);
    // The fallback equals neither colour the tests expect (0xFFFFFF and 0xFF0000), so a missing
    // control fails the comparison.
    return t ? t->GetTextColor() : 0xDEAD;
  }
  void ClickOk() {
    // Posts the notification the OK button would give. When OK is accepted the dialog is deleted
    // during the flush, so pointers to it or its controls must not be used afterwards.
    D()->PostWindowMessage(D(), kUiMsgNotify, kGsOk, 0, 0);
    host.Flush();
  }
  // The record OK would store, without closing the dialog.
  TZNGameSetup Applied() {
    // ApplySettings also fits the menu's rows to the new record, so this may change `slots` and
    // add to `calls`. The menu's own record stays as it was.
    TZNGameSetup s;
    ClearGameSetup(&s);
    D()->ApplySettings(&s);
    return s;
  }

  CUIHeadlessHost host{1024, 768};
  CWindow* window = nullptr;
  std::unique_ptr<FakeMenu> menu;
  CHashIni* savedIni = nullptr;
};

TEST_F(GameSettingsDialog, OpensOnTheRecordAndOnlyOnce) {
  CZNUIGameSettings* d = Open();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->Initialised());
  EXPECT_TRUE(d->GetStyle() & kUiVisible);
  EXPECT_EQ(host.Desktop()->GetFocus(), d);  // a local game's dialog takes the keyboard
  EXPECT_EQ(d->GetCurrentPage(), 1u);
  // Centred on the menu's window.
  EXPECT_EQ((d->Rect().left + d->Rect().right) / 2, 319);
  // Opening again while a dialog exists must keep the same object and leave its state alone.
  OpenGameSettings(menu.get());
  EXPECT_EQ(GetOpenGameSettings(), d);
  // These items follow from the default record. Gold item 4 is "Default", which is stored as -1.
  EXPECT_EQ(Combo(kGsTemplate)->GetCurSel(), 0);  // Continent
  EXPECT_EQ(Combo(kGsMapSize)->GetCurSel(), 1);
  EXPECT_EQ(Combo(kGsGold)->GetCurSel(), 4);
  EXPECT_EQ(Combo(kGsPopulation)->GetCurSel(), 1);
  EXPECT_EQ(Combo(kGsSpeed)->GetCurSel(), 4);
  EXPECT_EQ(Combo(kGsVictory)->GetEdit()->GetTextUtf8(), "Elimination");
  EXPECT_EQ(Text(kGsTemplateMax), "4");
  EXPECT_TRUE(Checked(kGsSharedSupport));
  // The no-bonus box is for network games only.
  EXPECT_FALSE(d->FindChild(static_cast<int32_t>(kGsNoBonus))->GetStyle() & kUiVisible);
  // The counts sit 5 to 25 units right of their labels.
  const TShortRect label = d->FindChild(static_cast<int32_t>(kGsTemplateMaxLabel))->Rect();
  const TShortRect count = d->FindChild(static_cast<int32_t>(kGsTemplateMax))->Rect();
  EXPECT_EQ(count.left, label.right + 5);
  EXPECT_EQ(count.right, label.right + 25);
}

TEST_F(GameSettingsDialog, ALayoutThatDoesNotLoadOpensNothing) {
  std::filesystem::remove(dir.Path() + "/menuini/Settings.ini");
  // The log must be open before the attempt, as the failure is reported only there, and closed
  // before the file is read back.
  ASSERT_EQ(GetLog()->Open("test.log"), nullptr);
  OpenGameSettings(menu.get());
  host.Flush();
  EXPECT_EQ(GetOpenGameSettings(), nullptr);
  EXPECT_TRUE(menu->calls.empty());
  ASSERT_EQ(GetLog()->Close(), nullptr);
  EXPECT_NE(dir.Read("test.log").find("menuini/Settings.ini: "), std::string::npos) << dir.Read("test.log");
  DeleteLog();
}

TEST_F(GameSettingsDialog, WithoutARecordTheCombosShowTheirFirstChoices) {
  // A null menu is allowed. With no record to load, gold has no selected item (-1), whereas the
  // default record selects item 4.
  OpenGameSettings(nullptr);
  host.Flush();
  ASSERT_NE(D(), nullptr);
  const struct {
    uint32_t id;
    int32_t item;
  } cases[] = {{kGsGameType, 0}, {kGsGold, -1},   {kGsPopulation, 1}, {kGsSeason, 1},
               {kGsSpeed, 4},    {kGsMapSize, 1}, {kGsSizeFilter, 3}, {kGsVictory, 0}};
  for (const auto& c : cases) EXPECT_EQ(Combo(c.id)->GetCurSel(), c.item) << c.id;
  // Size filter item 3 lets all widths through (8192, 16384 and 32768), so only "broken" is left
  // out.
  EXPECT_EQ(D()->FindChildAs<CUISList>(kGsScenarios)->GetCount(), 3u);  // big, duel, four
}

TEST_F(GameSettingsDialog, HugeChecksWildlifeOffAndSmallUnchecks) {
  Open();
  // Item 2 uses the template's "large" limit, hence 8 players; item 0 uses "small", hence 2. The
  // wildlife box follows the size without being clicked.
  Choose(kGsMapSize, 2);
  EXPECT_TRUE(Checked(kGsNoWildlife));
  EXPECT_EQ(Text(kGsTemplateMax), "8");
  Choose(kGsMapSize, 0);
  EXPECT_FALSE(Checked(kGsNoWildlife));
  EXPECT_EQ(Text(kGsTemplateMax), "2");
  // The clear button unchecks every feature box.
  for (uint32_t i = 0; i < 8; ++i) Check(kGsNoWildlife + i, true);
  D()->PostWindowMessage(D(), kUiMsgNotify, kGsClearFeatures, 0, 0);
  host.Flush();
  for (uint32_t i = 0; i < 8; ++i) EXPECT_FALSE(Checked(kGsNoWildlife + i)) << i;
}

TEST_F(GameSettingsDialog, FewerPlayersThanHumansDisablesOk) {
  // Three humans fit Continent medium (4) but not small (2). Islands small has exactly 3, which
  // shows that an equal count is enough.
  menu->setup.humans = 3;
  Open();
  EXPECT_EQ(Text(kGsTemplateHumans), "3");
  EXPECT_FALSE(OkDisabled());
  EXPECT_EQ(Colour(kGsTemplateHumans), 0xFFFFFFu);
  Choose(kGsMapSize, 0);  // Continent small: 2 players; Islands stays offered
  EXPECT_TRUE(OkDisabled());
  EXPECT_EQ(Colour(kGsTemplateHumans), 0xFF0000u);
  Choose(kGsTemplate, 1);  // Islands small: 3
  EXPECT_FALSE(OkDisabled());
  EXPECT_EQ(Colour(kGsTemplateHumans), 0xFFFFFFu);
  // A scenario of two Human records against three humans.
  Choose(kGsGameType, 1);
  EXPECT_EQ(D()->GetCurrentPage(), 2u);
  ChooseScenario(1);  // duel (list order: big, duel, four)
  // Only the two Human records count. The fourteen Computer records of the scenario add no places.
  EXPECT_EQ(Text(kGsScenarioMax), "2");
  EXPECT_TRUE(OkDisabled());
  EXPECT_EQ(Colour(kGsScenarioHumans), 0xFF0000u);
  EXPECT_EQ(Text(kGsDescription), "Description: About duel");
  // A disabled OK ignores the double click.
  auto* list = D()->FindChildAs<CUISList>(kGsScenarios);
  list->PostWindowMessage(D(), kListMsgDouble, 1, 0, 0);
  host.Flush();
  EXPECT_NE(GetOpenGameSettings(), nullptr);
}

TEST_F(GameSettingsDialog, ASizeFilterWithoutScenariosDisablesOk) {
  // Without "big" the list is duel, four, so item 1 is now "four", and no scenario is left for the
  // Huge size.
  std::filesystem::remove(dir.Path() + "/Scenarios/big.bfhp");
  Open();
  Choose(kGsGameType, 1);
  ChooseScenario(1);  // four
  EXPECT_FALSE(OkDisabled());
  Choose(kGsSizeFilter, 2);  // Huge: none
  EXPECT_TRUE(OkDisabled());
  // Nobody clicks the list after this, so OK can only come back because refilling selects a
  // scenario by itself.
  Choose(kGsSizeFilter, 0);  // Small: four again
  EXPECT_FALSE(OkDisabled());
}

TEST_F(GameSettingsDialog, GoldTypedOrDefault) {
  Open();
  // Typed over "Default", which stays the selected item.
  CUITextW* edit = Combo(kGsGold)->GetEdit();
  // Typed characters go to the focused control, and selecting all first makes them replace
  // "Default" instead of adding to it.
  host.Desktop()->SetFocus(edit);
  edit->SelectAll();
  for (char16_t c : std::u16string(u"3000")) host.Char(c);
  host.Flush();
  EXPECT_EQ(edit->GetTextUtf8(), "3000");
  EXPECT_EQ(Combo(kGsGold)->GetCurSel(), 4);
  // The typed text wins over the selected item, which still points at "Default". Choosing that
  // item again rewrites the text and brings back -1.
  EXPECT_EQ(Applied().startinggold, 3000);
  Choose(kGsGold, 4);
  EXPECT_EQ(Applied().startinggold, -1);
  Choose(kGsGold, 2);
  EXPECT_EQ(Applied().startinggold, 5000);
}

TEST_F(GameSettingsDialog, TheRuinsBoxAlsoTurnsOffItemHolders) {
  Open();
  Check(kGsNoCaves + 3, true);  // ruins
  // The ruins box gives 0x10 and the item holders 0x200, together 0x210. Wildlife then adds 0x100
  // and caves 0x2, which makes 0x312.
  EXPECT_EQ(Applied().randommapflags, 0x210u);
  Check(kGsNoWildlife, true);
  Check(kGsNoCaves, true);
  EXPECT_EQ(Applied().randommapflags, 0x312u);
}

TEST_F(GameSettingsDialog, AScenarioSeatsItsHumanRecordsInOrderWithTheirRaces) {
  menu->slots[1] = kSetupSlotComputer;
  menu->setup.humans = 1;
  Open();
  Choose(kGsGameType, 1);
  ChooseScenario(2);  // four
  EXPECT_EQ(Text(kGsScenarioMax), "3");
  // The map's own values fill the options.
  EXPECT_TRUE(Checked(kGsNoFog));
  EXPECT_TRUE(Combo(kGsVictory)->GetStyle() & kUiDisabled);
  // Set after opening, to show that the seed takes the time of OK and not the time the dialog was
  // created.
  g_now = 7;
  ClickOk();
  EXPECT_EQ(GetOpenGameSettings(), nullptr);
  const TZNGameSetup& s = menu->applied;
  EXPECT_EQ(s.randommap, 0);
  EXPECT_STREQ(s.mapname, "Scenarios/four");
  EXPECT_EQ(s.mapsize, 8192);
  EXPECT_EQ(s.maxplayers, 3);
  // Record 0 (Computer) is skipped, so records 1, 2 and 3 fill rows 0, 1 and 2 with Human, Both,
  // Human. Rows from 3 on hold 1, Computer. The races move along with their records.
  EXPECT_EQ((std::vector<int>{s.control[0], s.control[1], s.control[2], s.control[3], s.control[7]}),
            (std::vector<int>{0, 2, 0, 1, 1}));
  EXPECT_EQ((std::vector<int>{s.race[0], s.race[1], s.race[2]}), (std::vector<int>{1, 0, 1}));
  EXPECT_STREQ(s.victorycond, "Map Default");
  EXPECT_EQ(s.nofogofwar, 1);
  EXPECT_EQ(s.seed, 7u * 0x12345678u);
  // The fake menu computes no check value, so the build number the dialog left in the field is
  // still visible.
  EXPECT_EQ(s.check, kBuildNumber);
  EXPECT_EQ(s.humans, 1);
  EXPECT_EQ(s.free, 2);  // the computer in row 1 may stay: the row takes Both
  EXPECT_EQ(menu->Row(0), kSetupSlotHuman);
  EXPECT_EQ(menu->Row(1), kSetupSlotComputer);
  EXPECT_EQ(menu->Row(2), kSetupSlotOpen);
  for (int r = 3; r < 8; ++r) EXPECT_EQ(menu->Row(r), kSetupSlotUnavailable) << r;
  // Checked from the end, because the number of slot changes before these three calls depends on
  // the rows.
  EXPECT_EQ(menu->calls.back(), "summary");
  EXPECT_EQ(menu->calls[menu->calls.size() - 2], "apply");
  EXPECT_EQ(menu->calls[menu->calls.size() - 3], "rows");
}

TEST_F(GameSettingsDialog, ComputersLeaveHumanOnlyRowsAndHumansLeaveUnusableRows) {
  // The human sits in row 3, computers in rows 0 and 1; the duel's rows
  // 0 and 1 take humans only.
  std::swap(menu->setup.indexmap[0], menu->setup.indexmap[3]);
  // After the swap, row 0 shows slot 3 and row 3 shows slot 0, the human. Setting slots 1 and 3
  // therefore puts computers in rows 1 and 0.
  menu->slots[1] = kSetupSlotComputer;
  menu->slots[3] = kSetupSlotComputer;
  Open();
  Choose(kGsGameType, 1);
  ChooseScenario(1);  // duel
  ClickOk();
  const TZNGameSetup& s = menu->applied;
  EXPECT_EQ(s.maxplayers, 2);
  // Row 0 was a computer and opened; the human moved there from row 3.
  EXPECT_EQ(s.indexmap[0], 0);
  EXPECT_EQ(s.indexmap[3], 3);
  EXPECT_EQ(menu->Row(0), kSetupSlotHuman);
  EXPECT_EQ(menu->Row(1), kSetupSlotOpen);
  EXPECT_EQ(menu->Row(3), kSetupSlotUnavailable);
  EXPECT_EQ(s.humans, 1);
  EXPECT_EQ(s.free, 2);
}

// The message hook is a plain function, so the texts are gathered in a global that the test clears
// before use.
std::vector<std::string> g_messages;
void RecordMessage(const char* text) { g_messages.push_back(text); }

// Computer players added for a bigger map are taken out when the chosen map
// has no place for them, and the player is told so; a choice that keeps
// every player says nothing.
TEST_F(GameSettingsDialog, ComputersTheMapHasNoPlaceForLeaveWithANotice) {
  SetSetupMessageBox(RecordMessage);
  g_messages.clear();
  menu->slots[1] = kSetupSlotComputer;
  menu->slots[2] = kSetupSlotComputer;
  Open();
  ClickOk();  // Continent, medium: four players
  EXPECT_TRUE(g_messages.empty());
  EXPECT_EQ(menu->Row(2), kSetupSlotComputer);

  // The menu now holds the record from the first OK, with computers still in rows 1 and 2. Two
  // places leave row 1 usable and drop only row 2, hence one computer in the notice.
  Open();
  Choose(kGsMapSize, 0);  // Continent, small: two players
  ClickOk();
  EXPECT_EQ(menu->Row(1), kSetupSlotComputer);
  EXPECT_EQ(menu->Row(2), kSetupSlotUnavailable);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], "The map has places for 2 players: a computer player was taken out.");
  SetSetupMessageBox(nullptr);
}

TEST_F(GameSettingsDialog, ARecordLoadedAndAppliedKeepsItsChoices) {
  TZNGameSetup& r = menu->setup;
  r.startinggold = 3000;  // not in the list
  r.worldpop = 150;
  r.gamespeed = 1200;  // the first speed at least that: Fast
  r.season = 3;
  r.mapsize = 2;
  r.nofogofwar = 1;
  r.sharedcontrol = 1;
  r.sharedsupport = 0;
  // Ruins and item holders are set together because one box stands for both; with only one of them
  // the flags would not come back unchanged.
  r.randommapflags = kRandomMapNoRuins | kRandomMapNoItemHolders | kRandomMapNoCaves;
  CopySetupText(r.victorycond, sizeof r.victorycond, "2 Capture");
  CopySetupText(r.victorytreshold, sizeof r.victorytreshold, "20");
  // Differs in case from the file on disk. The dialog still finds the template, and the new record
  // takes the path as the file spells it.
  CopySetupText(r.mapname, sizeof r.mapname, "data/randommap/islands.rm.xml");
  Open();
  EXPECT_EQ(Combo(kGsTemplate)->GetEdit()->GetTextUtf8(), "Islands");
  EXPECT_EQ(Combo(kGsThreshold)->GetEdit()->GetTextUtf8(), "Twenty");
  g_now = 2;
  const TZNGameSetup s = Applied();
  EXPECT_EQ(s.startinggold, 3000);
  EXPECT_EQ(s.worldpop, 150);
  // The steps are 500, 1000, 1500 and 2000. A speed of 1200 passes over 1000 and becomes 1500, so
  // this value does not come back as loaded, while gold of 3000 does.
  EXPECT_EQ(s.gamespeed, 1500);
  EXPECT_EQ(s.season, 3);
  EXPECT_EQ(s.mapsize, 2);
  EXPECT_EQ(s.maxplayers, 6);
  EXPECT_STREQ(s.mapname, "data/RandomMap/Islands.rm.xml");
  EXPECT_STREQ(s.victorycond, "2 Capture");
  EXPECT_STREQ(s.victorytreshold, "20");
  EXPECT_EQ(s.randommapflags, r.randommapflags);
  EXPECT_EQ((std::vector<int>{s.nofogofwar, s.sharedcontrol, s.sharedsupport, s.noexploration}),
            (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(s.seed, 2u * 0x12345678u);
  // Another victory condition keeps the threshold when its list has it.
  Choose(kGsVictory, 1);  // Elimination: no thresholds
  // Elimination has no thresholds to offer, so the earlier "20" is dropped and an empty text is
  // stored.
  EXPECT_STREQ(Applied().victorytreshold, "");
  EXPECT_TRUE(Combo(kGsThreshold)->GetStyle() & kUiDisabled);
}

TEST_F(GameSettingsDialog, NetworkGamesOfferNoBonusAndADoubleClickIsOk) {
  menu->network = true;
  menu->setup.nobonus = 1;
  Open();
  EXPECT_TRUE(D()->FindChild(static_cast<int32_t>(kGsNoBonus))->GetStyle() & kUiVisible);
  EXPECT_TRUE(Checked(kGsNoBonus));
  EXPECT_NE(host.Desktop()->GetFocus(), D());  // the focus stays with the menu's game
  Choose(kGsGameType, 1);
  ChooseScenario(0);  // big: eight Both records
  auto* list = D()->FindChildAs<CUISList>(kGsScenarios);
  // The same message that a disabled OK ignores elsewhere closes the dialog here, since one human
  // fits eight places.
  list->PostWindowMessage(D(), kListMsgDouble, 0, 0, 0);
  host.Flush();
  EXPECT_EQ(GetOpenGameSettings(), nullptr);
  EXPECT_EQ(menu->applied.nobonus, 1);
  EXPECT_EQ(menu->applied.maxplayers, 8);
  EXPECT_EQ(menu->applied.mapsize, 32768);
  for (int r = 0; r < 8; ++r) EXPECT_EQ(menu->applied.control[r], 2) << r;
  // The rows that were unavailable open.
  EXPECT_EQ(menu->Row(7), kSetupSlotOpen);
}

TEST_F(GameSettingsDialog, CancelChangesNothingAndAClosedMenuIsForgotten) {
  // A full copy, so the comparison after Cancel covers the whole record and not just the size that
  // was changed.
  const TZNGameSetup before = menu->setup;
  Open();
  Choose(kGsMapSize, 2);
  D()->PostWindowMessage(D(), kUiMsgNotify, kGsCancel, 0, 0);
  host.Flush();
  EXPECT_EQ(GetOpenGameSettings(), nullptr);
  EXPECT_TRUE(menu->setup == before);
  EXPECT_TRUE(menu->calls.empty());
  // The menu goes first: OK then builds the record from the controls alone.
  Open();
  // Destroying the menu detaches it from the open dialog, which stays open with no menu to hand a
  // record to.
  menu.reset();
  EXPECT_EQ(D()->Menu(), nullptr);
  ClickOk();
  EXPECT_EQ(GetOpenGameSettings(), nullptr);
}

}  // namespace
