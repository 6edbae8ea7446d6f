/*
 * Checks the bar for an empty selection together with the quick-save file names and the unit talk
 * sound. The fixture clears the shared request records first, and the tests then change the game,
 * deliver messages straight to the bar and read the counts those records hold. Which buttons are
 * disabled is always read after the bars are loaded again, since that is when the rules run
 * against the current game.
 */
#include <gtest/gtest.h>

#include "game/hud/bars_test_support.h"
#include "game/hud/help.h"
#include "game/hud/quick_save.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_adv.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/profile_hooks.h"
#include "sound/sound_manager.h"

namespace {

using bars_test::BarsTest;
using bars_test::TestGame;

// Outside an adventure the file is quicksave.snr whatever the language or name. In an adventure
// the name becomes part of the file, except in the Korean, Japanese and Chinese rows, which use
// the fixed word "adv". Unsuitable characters turn into underscores one by one: in "../x" the
// leading dot and the slash are replaced but the second dot stays, giving "_._x". Spaces,
// apostrophes and accented letters pass unchanged.
TEST(QuickSaveName, ByLanguageAndGameKind) {
  const struct {
    const char* language;
    bool adventure;
    const char* name;
    const char* file;
  } cases[] = {
      {"english", true, "Isle", "profiles/Ann/quicksave-Isle.adv"},
      {"english", false, "Isle", "profiles/Ann/quicksave.snr"},
      {nullptr, false, "", "profiles/Ann/quicksave.snr"},
      {"korean", true, "Isle", "profiles/Ann/quicksave-adv.adv"},
      {"Japanese", true, "Isle", "profiles/Ann/quicksave-adv.adv"},
      {"traditional chinese", false, "Isle", "profiles/Ann/quicksave.snr"},
      {"simplified chinese", true, "Isle", "profiles/Ann/quicksave-adv.adv"},
      // The name is one file-name component: it never leaves the folder.
      {"english", true, "../x", "profiles/Ann/quicksave-_._x.adv"},
      {"english", true, "a\\b:c/d", "profiles/Ann/quicksave-a_b_c_d.adv"},
      {"english", true, ".hidden\tname", "profiles/Ann/quicksave-_hidden_name.adv"},
      {"english", true, "Île d'été", "profiles/Ann/quicksave-Île d'été.adv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuickSaveNameFrom("profiles/Ann", "quicksave", c.language, c.adventure, c.name), c.file) << c.name;
}

TEST(QuickSaveName, TheRunningGameUsesTheCurrentProfilesFolder) {
  // The hooks are one shared object, so the test keeps a copy and puts it back at the end for the
  // tests that follow.
  ProfileHooks& hooks = GetProfileHooks();
  const ProfileHooks saved = hooks;
  hooks.folder = nullptr;
  EXPECT_EQ(QuickSaveName(), "profiles/default/quicksave.snr");  // no profile current
  hooks.folder = [] { return "profiles/Ann"; };
  EXPECT_EQ(QuickSaveName(), "profiles/Ann/quicksave.snr");
  hooks = saved;
}

class EmptyBarTest : public BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    // These records outlive a single test; without the resets the exact counts expected below
    // would include earlier clicks.
    GetGameScreenRequests() = GameScreenRequests();
    g_shell.requests = ShellRequests();
    ResetHelpRecord();
  }
  // The disabled buttons (ids 0x1001..0x1009 as 1..9) after the controller
  // shows the bar for an empty selection.
  std::vector<int> DisabledButtons() {
    // Loading again makes the bar apply its rules to whatever game is current now, so one test can
    // call this after each change.
    input.LoadCommandBars();
    std::vector<int> out;
    // Relies on the button ids being contiguous. The result comes out in ascending order, so the
    // expected lists must be sorted too; 0x1005 is reported as 5.
    for (uint32_t id = kEmptyBarMenu; id <= kEmptyBarParty; ++id)
      if (Disabled(input.GetEmptyBar()->CWindow::FindChild(static_cast<int32_t>(id))))
        out.push_back(static_cast<int>(id - 0x1000));
    return out;
  }
  // Goes to the bar and not through the button, so a disabled state does not stop it: the
  // diplomacy click below is counted although an adventure without peers disables that button.
  void Click(uint32_t id) {
    UIDeliver(input.GetEmptyBar(), kUiMsgNotify, id, 0);
  }
};

TEST_F(EmptyBarTest, ButtonsFollowTheGameKind) {
  // A single-player scenario: notes, diplomacy and party.
  EXPECT_EQ(DisabledButtons(), (std::vector<int>{2, 5, 9}));
  // Game over: quick save too.
  game->SetGameOver(true);
  EXPECT_EQ(DisabledButtons(), (std::vector<int>{2, 3, 5, 9}));
  // A replay: notes, quick save, diplomacy and chat.
  auto* replay = new TestGame();
  UseGame(replay);
  replay->replay = true;
  EXPECT_EQ(DisabledButtons(), (std::vector<int>{2, 3, 5, 6}));
  // An adventure alone: everything but diplomacy.
  UseGame(new CZNGameAdv());
  game->SetGameOver(false);
  EXPECT_EQ(DisabledButtons(), (std::vector<int>{5}));
  // Peers: quick save and load; one slot left: diplomacy instead.
  auto* settings = new TZNGameMultiSettings();
  settings->ipaddresses[2] = 0x7F000001;
  settings->ipaddresses[5] = 0x7F000002;
  g_shell.settings = settings;
  UseGame(new CZNGameMultiplayer());
  game->SetGameOver(false);
  EXPECT_TRUE(IsNetworkGameWithPeers());
  EXPECT_EQ(DisabledButtons(), (std::vector<int>{2, 3, 4, 9}));
  settings->ipaddresses[5] = 0;
  EXPECT_FALSE(IsNetworkGameWithPeers());
  EXPECT_EQ(DisabledButtons(), (std::vector<int>{2, 5, 9}));
}

TEST_F(EmptyBarTest, ClicksRunTheirActionsUnlessInputIsBlocked) {
  UseGame(new CZNGameAdv());
  game->SetGameOver(false);
  input.LoadCommandBars();
  CZNUnit* member = New("Soldier", 0, 100);
  game->GetParty().handles.push_back(member->handle);
  game->GetParty().handles.push_back(0x7777);  // gone: skipped
  Click(kEmptyBarParty);
  EXPECT_EQ(input.current.handles, std::vector<uint16_t>{member->handle});
  input.ClearSelection(true);
  game->GetParty().handles.clear();
  Click(kEmptyBarQuickSave);
  EXPECT_EQ(g_shell.requests.save, 1);
  Click(kEmptyBarQuickLoad);
  EXPECT_EQ(g_shell.requests.load, 1);
  Click(kEmptyBarNotes);
  Click(kEmptyBarDiplomacy);
  Click(kEmptyBarZoomMap);
  // Key 17 is the one the bar asks about when it opens the chat, so this click takes the branch
  // with Ctrl held.
  host->Hold(17, true);
  Click(kEmptyBarChat);
  host->Hold(17, false);
  Click(kEmptyBarHelp);
  EXPECT_EQ(GetGameScreenRequests().notes, 1u);
  EXPECT_EQ(GetGameScreenRequests().diplomacy, 1u);
  EXPECT_EQ(GetGameScreenRequests().zoomMap, 1u);
  EXPECT_EQ(GetGameScreenRequests().chat, 1u);
  // The menu button toggles: the first click opens the menu and the second closes it, each checked
  // after time has advanced.
  Click(kEmptyBarMenu);
  host->Advance(5);
  EXPECT_TRUE(input.IsGameMenuOpen());
  Click(kEmptyBarMenu);
  host->Advance(5);
  // An assertion that stops the test, because with the menu still open the next toggle would close
  // it and the blocked-input check would mean nothing.
  ASSERT_FALSE(input.IsGameMenuOpen());
  // A cut scene: nothing, not even the update chain; but the game menu
  // still opens.
  g_shell.requests = ShellRequests();
  input.BlockInput(true, false);
  Click(kEmptyBarQuickSave);
  EXPECT_EQ(g_shell.requests.save, 0);
  Click(kEmptyBarMenu);
  host->Advance(5);
  EXPECT_TRUE(input.IsGameMenuOpen()) << "the game menu opens during a conversation";
  EXPECT_EQ(UIDeliver(input.GetEmptyBar(), kPanelMsgUpdate, 0, 0), 0);
  // The same bar answers again as soon as the block is lifted; no reload is needed for clicks.
  input.BlockInput(false, false);
  Click(kEmptyBarQuickSave);
  EXPECT_EQ(g_shell.requests.save, 1);
}

// The help topic is looked up under the button's key in the GamePlay section. The right click
// after the first 300 of waiting opens nothing, and the one after 600 in total opens the topic.
TEST_F(EmptyBarTest, RightClicksOpenTheButtonsHelpOnceReady) {
  g_constIni->SetString("GamePlay", "MiniMapHelp", "topic_zoommap");
  input.LoadCommandBars();
  CZNUIEmptySelectionMenu* bar = input.GetEmptyBar();
  CWindow* zoom = bar->CWindow::FindChild(static_cast<int32_t>(kEmptyBarZoomMap));
  ASSERT_NE(zoom, nullptr);
  // A point three units inside the button's top left corner, so that it falls on this child and
  // not on its edge.
  const TShortPoint at{static_cast<int16_t>(zoom->Rect().left + 3), static_cast<int16_t>(zoom->Rect().top + 3)};
  bar->OnMouseNotify(1, at);  // the pointer enters
  host->Advance(300);
  bar->OnMouseNotify(0x8122, at);
  EXPECT_EQ(GetHelpOpenCount(), 0u);
  host->Advance(300);
  bar->OnMouseNotify(0x8122, at);
  EXPECT_EQ(GetLastHelpTopic(), "topic_zoommap");
  // A button without a help key opens nothing.
  CWindow* notes = bar->CWindow::FindChild(static_cast<int32_t>(kEmptyBarNotes));
  // The notes button does have a key, NotesHelp, but this test sets no topic under it, so the open
  // count stays at 1.
  bar->OnMouseNotify(0x8122, TShortPoint{static_cast<int16_t>(notes->Rect().left + 3), at.y});
  EXPECT_EQ(GetHelpOpenCount(), 1u);
  EXPECT_STREQ(CZNUIEmptySelectionMenu::HelpKeyOf(kEmptyBarQuickSave), "QSaveHelp");
  EXPECT_EQ(CZNUIEmptySelectionMenu::HelpKeyOf(0x1010), nullptr);
}

// The counter records the request and not the playback: it rises to 1 although the returned value
// is 0, and a null unit leaves it alone.
TEST_F(EmptyBarTest, TheTalkSoundIsTheClassCommandSound) {
  GetUserInputSoundCounts() = UserInputSoundCounts();
  CZNUnit* u = New("Soldier", 0, 100);
  EXPECT_EQ(PlayUnitTalkSound(u), 0u);  // no sound manager here
  EXPECT_EQ(GetUserInputSoundCounts().talk, 1u);
  EXPECT_EQ(PlayUnitTalkSound(nullptr), 0u);
  EXPECT_EQ(GetUserInputSoundCounts().talk, 1u);
}

}  // namespace
