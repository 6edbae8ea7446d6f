/*
 * Drives the key handler of the game screen with simulated presses and checks what follows in the
 * selection, the pending command, the queued commands, the view and the counted requests for
 * windows and scores. The key events carry no modifier bits; Ctrl and Shift are held in the host's
 * key state instead, which the handler asks. The state of the game menu is checked after the host
 * has been advanced. The requests live in globals, so the fixture clears them before each test,
 * and counts otherwise add up within one.
 */
#include <gtest/gtest.h>

#include "game/hud/bars_test_support.h"
#include "game/gameplay/team_status.h"
#include "game/hud/quick_save.h"
#include "game/map/projection.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/game_multiplayer.h"

#include "game/hud/game_menu_hooks.h"

namespace {

// The save and load menus' openers as the front end registers them, counted.
uint32_t g_saveMenus = 0, g_loadMenus = 0;
// Puts counters in place of the menu openers for one test. The counts start at zero with each
// object, and the destructor empties the hooks so that no later test reaches these lambdas.
struct CountedMenuHooks {
  CountedMenuHooks() {
    g_saveMenus = g_loadMenus = 0;
    GetGameMenuHooks().openSaveMenuInGame = [] { ++g_saveMenus; };
    GetGameMenuHooks().openLoadMenuInGame = [] { ++g_loadMenus; };
  }
  ~CountedMenuHooks() {
    GetGameMenuHooks().openSaveMenuInGame = nullptr;
    GetGameMenuHooks().openLoadMenuInGame = nullptr;
  }
};

using bars_test::BarsTest;

constexpr uint32_t kDown = 0x201, kUp = 0x202;
constexpr uint32_t kEsc = 0x1B, kPageUp = 0x21, kPageDown = 0x22, kHome = 0x24, kDelete = 0x2E, kInsert = 0x2D;
constexpr uint32_t kF1 = 0x70;

class KeysTest : public BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    // Both records are global and outlive a test; old counts would upset the exact numbers
    // expected below.
    GetGameScreenRequests() = GameScreenRequests();
    g_shell.requests = ShellRequests();
  }
  void Down(uint32_t key) { input.HandleInputEvent(kDown, key, 0); }
  void Up(uint32_t key) { input.HandleInputEvent(kUp, key, 0); }
  void Press(uint32_t key) {
    Down(key);
    Up(key);
  }
  // Ctrl is only set in the host's state; no event for key 17 is sent, so the handler does not
  // rebuild the command bar for it. It is let go again so that later presses are plain.
  void WithCtrl(uint32_t key) {
    host->Hold(17, true);
    Down(key);
    Up(key);
    host->Hold(17, false);
  }
  // Units of player 0 with the given (health, maximum, level).
  std::vector<CZNUnit*> Units(std::initializer_list<std::array<int32_t, 3>> values) {
    std::vector<CZNUnit*> out;
    int32_t x = 100;
    for (const auto& v : values) {
      CZNUnit* u = New("Soldier", 0, x += 50);
      u->health = v[0];
      u->maxhealth = v[1];
      u->level = v[2];
      out.push_back(u);
    }
    return out;
  }
  std::vector<uint16_t> Selected() const { return input.current.handles; }
};

// The first three releases walk down the order of the Esc branches, one step each; the menu count
// is still 0 after the second. A fourth closes the menu again.
TEST_F(KeysTest, EscLeavesTargetModeThenClearsThenOpensTheMenu) {
  CZNUnit* u = New("Soldier", 0, 100);
  SelectAll({u});
  auto* move = new CZNCmdUI();
  move->info = g_cmdRegistry->GetCommandInfo(Id("Move"));
  input.SetPendingCommand(move);
  ASSERT_NE(input.GetPendingCommand(), nullptr);
  Up(kEsc);
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
  EXPECT_EQ(Selected(), std::vector<uint16_t>{u->handle});
  Down(kEsc);  // only releases count
  EXPECT_EQ(input.GetSelectionCount(), 1);
  Up(kEsc);
  EXPECT_EQ(input.GetSelectionCount(), 0);
  EXPECT_EQ(input.GetGameMenuShowCount(), 0u);
  Up(kEsc);
  host->Advance(5);
  EXPECT_EQ(input.GetGameMenuShowCount(), 1u);
  EXPECT_TRUE(input.IsGameMenuOpen());
  Up(kEsc);
  host->Advance(5);
  EXPECT_FALSE(input.IsGameMenuOpen());
}

// Each key is tried twice, against Esc and against F10, so each opener runs two times. The last
// F10, with nothing swallowed, opens the menu and shows that a swallow covers one toggle only.
TEST_F(KeysTest, TheSaveAndLoadKeysSwallowTheNextMenuToggle) {
  CountedMenuHooks menus;
  for (uint32_t key : {kF1 + 1, kF1 + 2}) {
    SCOPED_TRACE(key);
    Down(key);
    EXPECT_TRUE(UserInput::IsMenuToggleSwallowed());
    Up(kEsc);
    host->Advance(5);
    EXPECT_FALSE(UserInput::IsMenuToggleSwallowed());
    EXPECT_FALSE(input.IsGameMenuOpen());
    Down(key);
    Down(kF1 + 9);  // F10 toggles like Esc
    host->Advance(5);
    EXPECT_FALSE(input.IsGameMenuOpen());
  }
  EXPECT_EQ(g_saveMenus, 2u);
  EXPECT_EQ(g_loadMenus, 2u);
  Down(kF1 + 9);
  host->Advance(5);
  EXPECT_TRUE(input.IsGameMenuOpen());
}

TEST_F(KeysTest, PageKeysSplitTheSelection) {
  // chosen holds indexes into units. In the first row the ratios are 100, 900 and 500 per mille;
  // sorted downwards, one of three is kept, which is index 1.
  const struct {
    uint32_t key;
    bool ctrl;
    std::vector<std::array<int32_t, 3>> units;  // health, maximum, level
    std::vector<size_t> chosen;
  } cases[] = {
      // Without Ctrl: the first half of the order, remainder dropped.
      {kPageUp, false, {{10, 100, 1}, {90, 100, 1}, {50, 100, 1}}, {1}},
      {kPageDown, false, {{10, 100, 1}, {90, 100, 1}, {50, 100, 1}, {30, 100, 1}}, {0, 3}},
      {kInsert, false, {{10, 10, 1}, {10, 10, 4}, {10, 10, 2}, {10, 10, 3}}, {1, 3}},
      {kDelete, false, {{10, 10, 3}, {10, 10, 1}}, {1}},
      // A maximum health of 0 counts as a ratio of 0.
      {kPageDown, false, {{10, 0, 1}, {90, 100, 1}}, {0}},
      // With Ctrl: every unit that satisfies the rule.
      {kPageUp, true, {{65, 100, 1}, {66, 100, 1}, {100, 100, 1}}, {1, 2}},
      {kPageDown, true, {{33, 100, 1}, {34, 100, 1}, {1, 100, 1}}, {0, 2}},
      {kInsert, true, {{1, 1, 3}, {1, 1, 2}, {1, 1, 3}}, {0, 2}},
      {kDelete, true, {{1, 1, 2}, {1, 1, 2}, {1, 1, 3}}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " ctrl " << c.ctrl);
    std::vector<CZNUnit*> units;
    int32_t x = 100;
    for (const auto& v : c.units) {
      CZNUnit* u = New("Soldier", 0, x += 50);
      u->health = v[0], u->maxhealth = v[1], u->level = v[2];
      units.push_back(u);
    }
    // The units of earlier rows are not removed here, so the selection is emptied and filled anew
    // with this row's handles.
    input.ClearSelection(true);
    for (CZNUnit* u : units) input.primary.Add(u->handle);
    input.UpdateSelection(true);
    if (c.ctrl) {
      WithCtrl(c.key);
    } else {
      Down(c.key);
    }
    std::vector<uint16_t> want;
    for (size_t i : c.chosen) want.push_back(units[i]->handle);
    std::vector<uint16_t> got = Selected();
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
  }
}

// Only the hero flag is set and no army is given, so the split finds no handles and leaves the
// selection empty.
TEST_F(KeysTest, ALoneHeroSplitsIntoItsArmy) {
  CZNUnit* hero = New("Knight", 0, 100);
  hero->AddFlags(kMapObjHero);
  SelectAll({hero});
  ASSERT_EQ(input.GetSelectionKind(), CZNSelection::kKindHero);
  Down(kPageUp);
  EXPECT_EQ(input.GetSelectionCount(), 0);
  // Buildings are not split.
  CZNScriptObj* house = NewBuilding("House", 0, 300);
  SelectAll({house});
  Down(kPageUp);
  EXPECT_EQ(input.GetSelectionCount(), 1);
}

// The selection travels in the filter and add commands, so these have to stand before the store
// command, which is given only the number and the player.
TEST_F(KeysTest, CtrlDigitStoresTheGroupAfterCommittingTheSelection) {
  CZNUnit* u = New("Soldier", 0, 100);
  SelectAll({u});
  WithCtrl('1');
  EXPECT_EQ(QueuedNames(), "CZNCmdSelFilter CZNCmdSelAdd CZNCmdSelSetNum");
  auto* store = dynamic_cast<CZNCmdSelSetNum*>(Queued().back());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->number, 1);
  EXPECT_EQ(store->GetPlayerId(), 0);
  // An enemy's unit is for looking only: nothing is stored.
  CZNUnit* enemy = New("Soldier", 1, 300);
  input.ClearSelection(true);
  SelectAll({enemy});
  const size_t before = Queued().size();
  WithCtrl('2');
  EXPECT_EQ(Queued().size(), before);
}

// With a wait of 400, the second '1' comes after 100 and counts as a double press, yet its group
// lies within the limit. The first '2' only selects; the one after 500 is too late.
TEST_F(KeysTest, ADoublePressRecentresOnlyBeyondTheLimit) {
  input.LoadCommandBars();  // reads the wait time (400) and the limit (100)
  CZNUnit* near = New("Soldier", 0, 560, 560);
  CZNUnit* far = New("Soldier", 0, 4000, 4000);
  CZNPlayer* p = game->GetPlayer(0);
  p->groups[1].Add(near->handle);
  p->groups[2].Add(far->handle);
  const TRect start = g_view->GetViewport();
  Down('1');
  EXPECT_EQ(Selected(), std::vector<uint16_t>{near->handle});
  EXPECT_EQ(input.GetLastGroupDigit(), 1);
  host->Advance(100);
  Down('1');
  EXPECT_EQ(g_view->GetViewport(), start);  // the group is near the centre
  Down('2');
  EXPECT_EQ(g_view->GetViewport(), start);  // a first press never moves
  // The late press counts as a new first one and restarts the wait, so the press 100 after it is
  // the double press that moves the view.
  host->Advance(500);
  Down('2');
  EXPECT_EQ(g_view->GetViewport(), start);  // too late for a double press
  host->Advance(100);
  Down('2');
  const TRect& v = g_view->GetViewport();
  const TPoint centre = MapToScreen(TPoint{4000, 4000});
  EXPECT_NEAR((v.left + v.right) / 2, centre.x, 4);
  EXPECT_NEAR((v.top + v.bottom) / 2, centre.y, 4);
}

TEST_F(KeysTest, HomeCentresOnTheUnitNearestTheMean) {
  CZNUnit* a = New("Soldier", 0, 2000, 2000);
  CZNUnit* b = New("Soldier", 0, 2600, 2000);
  CZNUnit* c = New("Soldier", 0, 2400, 2000);
  SelectAll({a, b, c});
  Down(kHome);
  // Mean x 2333: c (67 away) is nearer than a (333).
  const TRect& v = g_view->GetViewport();
  const TPoint centre = MapToScreen(c->GetEffectivePos());
  EXPECT_NEAR((v.left + v.right) / 2, centre.x, 4);
  EXPECT_NEAR((v.top + v.bottom) / 2, centre.y, 4);
}

TEST_F(KeysTest, FunctionKeysFollowTheGameKind) {
  CountedMenuHooks menus;
  // A single-player scenario: no diplomacy, quick save works, F7 and F8
  // belong to adventures.
  Down(kF1 + 4);
  EXPECT_EQ(GetGameScreenRequests().diplomacy, 0u);
  Down(kF1 + 5);
  EXPECT_EQ(g_shell.requests.save, 1);
  EXPECT_EQ(g_shell.requests.path, QuickSaveName());
  Down(kF1 + 7);
  EXPECT_EQ(GetGameScreenRequests().notes, 0u);
  Down(kF1 + 8);
  EXPECT_EQ(g_shell.requests.load, 1);
  // F4 and a plain '/' both ask for the next mode and Shift with '/' for the previous one, which
  // gives the counts 2 and 1.
  Down(kF1 + 3);
  Down(0xBF);
  host->Hold(16, true);
  Down(0xBF);
  host->Hold(16, false);
  Down(0xBE);
  EXPECT_EQ(GetGameScreenRequests().nextScore, 2u);
  EXPECT_EQ(GetGameScreenRequests().prevScore, 1u);
  EXPECT_EQ(GetGameScreenRequests().statusOnly, 1u);
  // After the game is over there is no quick save.
  g_shell.requests = ShellRequests();
  game->SetGameOver(true);
  // The requests were reset just before, so a 0 here means this press asked for nothing.
  Down(kF1 + 5);
  EXPECT_EQ(g_shell.requests.save, 0);
  game->SetGameOver(false);
  // With peers: diplomacy, no quick save or load.
  auto* settings = new TZNGameMultiSettings();
  // Two filled slots make this a game with peers; emptying the second one below turns that off
  // while the game object stays the same.
  settings->ipaddresses[0] = 0x7F000001;
  settings->ipaddresses[1] = 0x7F000002;
  g_shell.settings = settings;
  UseGame(new CZNGameMultiplayer());
  Down(kF1 + 4);
  EXPECT_EQ(GetGameScreenRequests().diplomacy, 1u);
  Down(kF1 + 5);
  Down(kF1 + 8);
  Down(kF1 + 1);
  EXPECT_EQ(g_shell.requests.save, 0);
  EXPECT_EQ(g_shell.requests.load, 0);
  EXPECT_EQ(g_saveMenus, 0u);
  // One slot left in use: no peers.
  settings->ipaddresses[1] = 0;
  Down(kF1 + 4);
  EXPECT_EQ(GetGameScreenRequests().diplomacy, 1u);
}

TEST_F(KeysTest, OtherKeysReachTheCommandBar) {
  input.LoadCommandBars();
  CZNUnit* u = New("Soldier", 0, 100);
  SelectAll({u});
  CZNCmdInterface* bar = input.GetCommandBar();
  ASSERT_GT(bar->GetButtonCount(), 0u);
  const uint32_t rebuilds = bar->GetRebuildCount();
  // Press and release of Ctrl rebuild the bar once each, hence two more.
  Down(17);
  Up(17);
  EXPECT_EQ(bar->GetRebuildCount(), rebuilds + 2);
  Down('G');
  ASSERT_NE(Pending(), nullptr);
  EXPECT_EQ(Pending()->info->name, "Guard");
  // Drops the pending Guard; otherwise the null checks below would find it still there.
  Up(kEsc);
  // While input is blocked the hotkeys and digits are ignored, function
  // keys are not.
  input.BlockInput(true, false);
  Down('G');
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
  // The score keys are handled before the check for blocked input, so this press still counts.
  Down(kF1 + 3);
  EXPECT_EQ(GetGameScreenRequests().nextScore, 1u);
  input.BlockInput(false, false);
  // A player who no longer plays gives no hotkeys.
  game->GetPlayer(0)->status = kPlayerLost;
  Down('G');
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
}

// The steps build on each other: each row expects the mode left by the row before, changed by one
// key. In status-only mode F4 leads from 4 to 0 and then to 1, and 1 stays when '.' switches that
// mode off.
TEST_F(KeysTest, ScoreKeysStepTheTeamStatusModes) {
  CZNTeamStatus* status = CreateTeamStatus();
  ASSERT_NE(status, nullptr);
  struct Step {
    uint32_t key;
    bool shift;
    int32_t mode;
    int32_t statusOnly;
  } steps[] = {
      {kF1 + 3, false, 1, 0},  // F4: next
      {0xBF, false, 2, 0},     // '/': next
      {0xBF, true, 1, 0},      // Shift+'/': previous
      {0xBF, true, 0, 0},
      {0xBF, true, 4, 0},      // previous from 0 wraps to the overall score
      {0xBE, false, 4, 1},     // '.': status only
      {kF1 + 3, false, 0, 1},  // with status only the mode toggles 0 and 1
      {kF1 + 3, false, 1, 1},
      {0xBE, false, 1, 0},
  };
  for (const Step& s : steps) {
    if (s.shift) host->Hold(16, true);
    Down(s.key);
    if (s.shift) host->Hold(16, false);
    EXPECT_EQ(status->GetScoreMode(), s.mode) << s.key;
    EXPECT_EQ(status->GetStatusOnly(), s.statusOnly) << s.key;
  }
  EXPECT_FALSE(status->GetScorePane()->IsHidden());
  // Without an overlay the keys are only counted.
  DestroyTeamStatus();
  // The counter has grown during the steps, so only the difference is compared.
  const uint32_t before = GetGameScreenRequests().nextScore;
  Down(kF1 + 3);
  EXPECT_EQ(GetGameScreenRequests().nextScore, before + 1);
}

}  // namespace
