#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "game/hud/bars_test_support.h"
#include "game/hud/console.h"
#include "game/hud/help.h"
#include "game/shell/game_screen.h"

namespace {

using bars_test::BarsTest;

TEST(BarFiles, ByRace) {
  const struct {
    int32_t race;
    const char *empty, *upper, *command, *buttons;
  } cases[] = {
      {0, "gameini/cmdbar/empty_gaul.ini", "gameini/infobar/infobar_gaul.ini", "gameini/cmdbar/cmdbar.ini",
       "gameres/cmdbar/"},
      {1, "gameini/cmdbar/empty_rome.ini", "gameini/infobar/infobar_rome.ini", "gameini/cmdbar/cmdbarrome.ini",
       "gameres/cmdbarRome/"},
      // Any other race takes the Roman empty bar and the Gaul rest.
      {2, "gameini/cmdbar/empty_rome.ini", "gameini/infobar/infobar_gaul.ini", "gameini/cmdbar/cmdbar.ini",
       "gameres/cmdbar/"},
  };
  for (const auto& c : cases) {
    const UserInput::BarFiles f = UserInput::BarFilesForRace(c.race);
    EXPECT_STREQ(f.empty, c.empty) << c.race;
    EXPECT_STREQ(f.upper, c.upper) << c.race;
    EXPECT_STREQ(f.command, c.command) << c.race;
    EXPECT_STREQ(f.buttons, c.buttons) << c.race;
  }
}

TEST_F(BarsTest, ThreeBarsArePlacedOnTheDesktop) {
  input.LoadCommandBars();
  ASSERT_NE(input.GetUpperBar(), nullptr);
  ASSERT_NE(input.GetCommandBar(), nullptr);
  ASSERT_NE(input.GetEmptyBar(), nullptr);
  const TShortRect& up = input.GetUpperBar()->Rect();
  const TShortRect& cmd = input.GetCommandBar()->Rect();
  const TShortRect& empty = input.GetEmptyBar()->Rect();
  EXPECT_EQ((std::vector<int>{up.left, up.top, up.right, up.bottom}), (std::vector<int>{0, 0, 1023, 79}));
  EXPECT_EQ((std::vector<int>{cmd.left, cmd.top, cmd.right, cmd.bottom}), (std::vector<int>{0, 714, 1023, 767}));
  EXPECT_EQ((std::vector<int>{empty.left, empty.top, empty.right, empty.bottom}),
            (std::vector<int>{312, 714, 711, 767}));
  // The empty bar lies on top; nothing selected: it shows, the command bar
  // has no buttons.
  EXPECT_EQ(host->Desktop()->FirstChild(), input.GetEmptyBar());
  EXPECT_TRUE(Visible(input.GetEmptyBar()));
  EXPECT_TRUE(Visible(input.GetUpperBar()));
  EXPECT_EQ(input.GetCommandBar()->GetButtonCount(), 0u);
  EXPECT_EQ(input.GetUpperBar()->GetUpdatePeriod(), 200u);
  // Building them again replaces all three.
  input.LoadCommandBars();
  EXPECT_EQ(host->Desktop()->FirstChild(), input.GetEmptyBar());
  int32_t windows = 0;
  for (CWindow* w = host->Desktop()->FirstChild(); w; w = w->Next()) ++windows;
  EXPECT_EQ(windows, 3);
}

// A new screen size: the bars span the new width and keep to the top and
// bottom edges; the empty-selection bar stays centred over the command row.
TEST_F(BarsTest, BarsFollowANewScreenSize) {
  input.LoadCommandBars();
  ASSERT_NE(input.GetEmptyBar(), nullptr);
  const int32_t emptyW = input.GetEmptyBar()->Rect().right - input.GetEmptyBar()->Rect().left + 1;
  const int32_t emptyH = input.GetEmptyBar()->Rect().bottom - input.GetEmptyBar()->Rect().top + 1;
  const struct {
    int32_t w, h;
  } sizes[] = {{1280, 1024}, {800, 600}, {1920, 1080}, {1024, 768}};
  for (const auto& size : sizes) {
    host->Desktop()->SetRect(TShortRect{0, 0, int16_t(size.w - 1), int16_t(size.h - 1)}, false, true);
    input.PlaceBars();
    const TShortRect& up = input.GetUpperBar()->Rect();
    const TShortRect& cmd = input.GetCommandBar()->Rect();
    const TShortRect& empty = input.GetEmptyBar()->Rect();
    const int left = (size.w - emptyW) / 2;
    EXPECT_EQ((std::vector<int>{up.left, up.top, up.right, up.bottom}), (std::vector<int>{0, 0, size.w - 1, 79}))
        << size.w;
    EXPECT_EQ((std::vector<int>{cmd.left, cmd.top, cmd.right, cmd.bottom}),
              (std::vector<int>{0, size.h - 54, size.w - 1, size.h - 1}))
        << size.w;
    EXPECT_EQ((std::vector<int>{empty.left, empty.top, empty.right, empty.bottom}),
              (std::vector<int>{left, size.h - 54, left + emptyW - 1, size.h - 54 + emptyH - 1}))
        << size.w;
  }
}

// The upper bar covers the top 80 pixels of the map window: the console's
// lines, made at (10, 20) of the window, start below it so that what the
// game prints (notices, chat) is not hidden.
TEST_F(BarsTest, TheConsoleStartsBelowTheUpperBar) {
  game->AdoptConsole(new CZNConsole(game->GetRealTimeThreadManager(), nullptr, kConsoleX, kConsoleY, 12));
  ASSERT_EQ(game->GetConsole()->GetLine(0)->GetLineY(), 20);
  input.LoadCommandBars();
  ASSERT_NE(input.GetUpperBar(), nullptr);
  EXPECT_EQ(game->GetConsole()->GetLine(0)->GetLineY(), 100);
  EXPECT_EQ(game->GetConsole()->GetLine(0)->GetLineX(), 10);
  // Building the bars again does not move it further.
  input.LoadCommandBars();
  EXPECT_EQ(game->GetConsole()->GetLine(0)->GetLineY(), 100);
  // Its lines live in the view, which goes first at the end of the test.
  game->AdoptConsole(nullptr);
}

TEST_F(BarsTest, TheRomanRaceGetsItsOwnLayoutsAndPictures) {
  game->GetPlayer(0)->race = 1;
  input.LoadCommandBars();
  // The Roman empty bar is 300 wide.
  EXPECT_EQ(input.GetEmptyBar()->Rect().left, 362);
  EXPECT_EQ(input.GetEmptyBar()->Rect().right, 661);
  const TUCmdInfo* move = g_cmdRegistry->GetCommandInfo(Id("Move"));
  ASSERT_NE(move->buttonBitmap, nullptr);
  // The picture came from the Roman folder: removing the Gaul one changes
  // nothing, removing the Roman one loses it.
  std::remove((dir.Path() + "/gameres/cmdbar/b40.bmp").c_str());
  FlushSharedBitmaps();
  input.LoadCommandBars();
  EXPECT_NE(g_cmdRegistry->GetCommandInfo(Id("Move"))->buttonBitmap, nullptr);
  game->GetPlayer(0)->race = 0;
  input.LoadCommandBars();
  EXPECT_EQ(g_cmdRegistry->GetCommandInfo(Id("Move"))->buttonBitmap, nullptr);
}

TEST_F(BarsTest, MissingBarKeysAreLoggedAndKeepTheirDefaults) {
  delete g_constIni;
  g_constIni = new CHashIni(8, 64, nullptr, false);
  input.LoadCommandBars();
  const std::string log = LogText();
  for (const char* key : {"UIShowDelay", "UIHideDelay", "UIRefreshTime", "CmdBarMaxButtons", "UIAutohide"})
    EXPECT_NE(log.find(std::string("Can't read ") + key + " key from const ini"), std::string::npos) << key;
  EXPECT_EQ(input.GetShowDelay(), 0u);
  EXPECT_EQ(input.GetHideDelay(), 0u);
  EXPECT_EQ(input.GetRefreshTime(), 200u);
  EXPECT_EQ(input.GetCommandBar()->GetCapacity(), 16u);
  EXPECT_TRUE(input.AreBarsShown());
  // The key handling's two settings fall back to 500 ms and 256 units.
  EXPECT_EQ(input.GetCenterSelectionWaitTime(), 500);
  EXPECT_EQ(input.GetViewDontChangeLimit(), 256);
}

TEST_F(BarsTest, BlockingWithHidingHidesAllThreeBars) {
  input.LoadCommandBars();
  input.BlockInput(true, true);
  EXPECT_FALSE(Visible(input.GetUpperBar()));
  EXPECT_FALSE(Visible(input.GetCommandBar()));
  EXPECT_FALSE(Visible(input.GetEmptyBar()));
  input.BlockInput(false, false);
  EXPECT_TRUE(Visible(input.GetUpperBar()));
  EXPECT_TRUE(Visible(input.GetCommandBar()));
  EXPECT_TRUE(Visible(input.GetEmptyBar()));
  // Blocked without hiding: the bars stay, their buttons are greyed.
  SelectAll({New("Soldier", 0, 100)});
  EXPECT_FALSE(Visible(input.GetEmptyBar()));
  ASSERT_GT(input.GetCommandBar()->GetButtonCount(), 0u);
  input.BlockInput(true, false);
  EXPECT_TRUE(Visible(input.GetCommandBar()));
  EXPECT_TRUE(Disabled(input.GetCommandBar()->GetButton(0)));
  input.BlockInput(false, false);
  EXPECT_FALSE(Disabled(input.GetCommandBar()->GetButton(0)));
}

TEST_F(BarsTest, AutohideBarsFadeThroughTheControllersMessages) {
  g_constIni->SetInt("UIBars", "UIAutohide", 1);
  g_constIni->SetInt("UIBars", "UIShowDelay", 100);
  input.LoadCommandBars();
  CZNInterfaceWnd* upper = input.GetUpperBar();
  EXPECT_TRUE(upper->GetStyle() & kUiInactive);
  EXPECT_FALSE(input.AreBarsShown());
  input.ShowBars();
  EXPECT_TRUE(input.AreBarsShown());
  host->Advance(50);
  EXPECT_FALSE(upper->IsFading());
  host->Advance(60);
  EXPECT_TRUE(upper->IsShown());
  input.HideBars();
  host->Flush();
  EXPECT_FALSE(upper->IsShown());
  EXPECT_TRUE(upper->IsFading());
  // Showing again before the hide was delivered cancels it.
  input.ShowBars();
  input.HideBars();
  input.ShowBars();
  host->Advance(200);
  EXPECT_TRUE(upper->IsShown());
}

TEST_F(BarsTest, TheBarClassFollowsTheSelection) {
  CZNUnit* soldier = New("Soldier", 0, 100);
  CZNUnit* knight = New("Knight", 0, 200);
  auto* mule = New<CZNWagon>("Mule", 0, 300);
  auto* cart = New<CZNWagon>("Cart", 0, 400);
  auto barClass = [&](std::initializer_list<CZNScriptObj*> list) {
    input.ClearSelection(true);
    SelectAll(list);
    const CZNScriptClass* c = input.GetBarClass();
    return c ? c->GetId() : std::string("null");
  };
  EXPECT_EQ(barClass({}), "Empty");
  EXPECT_EQ(barClass({soldier}), "Soldier");
  EXPECT_EQ(barClass({knight}), "Unit");  // a hero without army
  EXPECT_EQ(barClass({mule}), "WagonGold");
  cart->SetType(1);
  EXPECT_EQ(barClass({cart}), "WagonFood");
  EXPECT_EQ(barClass({mule, cart}), "Wagons");
  EXPECT_EQ(barClass({mule, soldier}), "Multi");
  EXPECT_EQ(barClass({soldier, knight}), "Multi");
  // A name the registry does not know gives null.
  CZNSCRegistry none;
  g_scRegistry = &none;
  EXPECT_EQ(input.GetBarClass(), nullptr);
  g_scRegistry = &classes;
}

// --- The command bar ---

class CommandBarTest : public BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    g_cmdRegistry->LoadButtons("gameres/cmdbar/");
    bar = new CZNCmdInterface(host->Desktop(), &list, "gameini/cmdbar/cmdbar.ini");
    bar->OnCreate();
    bar->SetRect(TShortRect{0, 700, 399, 753}, true, true);
    SelectAll({New("Soldier", 0, 100)});
  }
  void TearDown() override {
    delete bar;
    BarsTest::TearDown();
  }
  void Offer(std::initializer_list<const char*> names) {
    list.clear();
    for (const char* n : names) list.push_back(Id(n));
    bar->Rebuild();
  }
  std::vector<int> Lefts() {
    std::vector<int> out;
    for (uint32_t i = 0; i < bar->GetButtonCount(); ++i) out.push_back(bar->GetButton(i)->Rect().left);
    return out;
  }
  std::string Names() {
    std::string out;
    for (uint32_t i = 0; i < bar->GetButtonCount(); ++i) out += (out.empty() ? "" : " ") + bar->GetCommand(i)->name;
    return out;
  }

  std::vector<int32_t> list;
  CZNCmdInterface* bar = nullptr;
};

TEST_F(CommandBarTest, ButtonsFormACentredRow) {
  Offer({"Move", "Guard", "Charge"});
  // Row width 40 + 4 + 40 + 4 + 60 + 4 = 152 in a bar 400 wide.
  EXPECT_EQ(Lefts(), (std::vector<int>{124, 168, 212}));
  EXPECT_EQ(bar->GetButton(2)->Rect().right, 271);
  EXPECT_EQ(bar->GetButton(0)->Rect().top, 700);
  EXPECT_EQ(bar->GetButton(0)->GetId(), 0x6000);
  EXPECT_EQ(bar->GetButton(2)->GetId(), 0x6002);
  EXPECT_STREQ(bar->GetButton(0)->GetHelpText(), "Walk (Hotkey : M)\n");
  EXPECT_FALSE(Visible(bar->FindChildAs<CUIButton>(kCmdCancelButton)));
  // A command without a picture gets no button.
  Offer({"Blank", "Move"});
  EXPECT_EQ(Names(), "Move");
}

// The help line shows the help text of the button under the pointer: it
// comes when the pointer enters the button, goes when it leaves, and goes
// with the button when a rebuild puts none under the pointer.
TEST_F(CommandBarTest, TheHelpLineShowsOnlyTheButtonUnderThePointer) {
  CZNTextLine* line = CreateGameHelpLine(0, 0, TRect{0, 0, 1023, 767}, nullptr);
  Offer({"Move", "Guard", "Charge"});
  host->Move(130, 710);
  host->Idle();
  // Expectations only: the line must be destroyed before the view is.
  EXPECT_EQ(host->Desktop()->GetHoverWindow(), bar->GetButton(0));
  EXPECT_STREQ(line->GetText(), "Walk (Hotkey : M)\n");
  host->Move(180, 710);
  host->Idle();
  EXPECT_STREQ(line->GetText(), "Guard (Hotkey : G)\n");
  host->Move(300, 500);
  host->Idle();
  EXPECT_STREQ(line->GetText(), "") << "the pointer left the bar";
  host->Move(130, 710);
  host->Idle();
  EXPECT_STREQ(line->GetText(), "Walk (Hotkey : M)\n");
  Offer({"Charge"});
  EXPECT_NE(host->Desktop()->GetHoverWindow(), bar->GetButton(0));
  EXPECT_STREQ(line->GetText(), "") << "the button under the pointer went";
  // A rebuild that keeps a button under the pointer shows that button's.
  Offer({"Guard", "Move", "Charge"});
  EXPECT_STREQ(line->GetText(), "Guard (Hotkey : G)\n");
  DestroyGameHelpLine();
}

TEST_F(CommandBarTest, CtrlModesSwapWithTheKey) {
  Offer({"Ctrl", "NoCtrl", "Move"});
  EXPECT_EQ(Names(), "NoCtrl Move");
  host->Hold(17, true);
  bar->Rebuild();
  EXPECT_EQ(Names(), "Ctrl Move");
  host->Hold(17, false);
  // The 500 ms timer rebuilds on its own.
  host->Advance(500);
  EXPECT_EQ(Names(), "NoCtrl Move");
}

TEST_F(CommandBarTest, VerifiersDecideButtonsAndTheirState) {
  Offer({"Rest", "Hide", "Sing"});
  // Refused with a reason: a disabled button whose help is the reason;
  // refused silently: no button.
  EXPECT_EQ(Names(), "Rest Sing");
  EXPECT_TRUE(Disabled(bar->GetButton(0)));
  EXPECT_STREQ(bar->GetButton(0)->GetHelpText(), "Too tired");
  EXPECT_FALSE(Disabled(bar->GetButton(1)));
  EXPECT_STREQ(bar->GetButton(1)->GetHelpText(), "Sing (Hotkey : X)\n");
  // Clicking the refused one does nothing.
  bar->IssueCommand(0);
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
}

TEST_F(CommandBarTest, AHotkeyStopsAtItsFirstMatch) {
  Offer({"Rest", "Sing"});
  bar->HandleHotkey('x');
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
  Offer({"Sing", "Rest"});
  bar->HandleHotkey('X');
  ASSERT_NE(Pending(), nullptr);
  EXPECT_EQ(Pending()->info->name, "Sing");
  input.SetPendingCommand(nullptr);
  bar->HandleHotkey(0);
  bar->HandleHotkey('q');
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
}

TEST_F(CommandBarTest, TheCapacityTakesTheFirstCommandsThatPass) {
  bar->SetMaxButtons(5);
  Offer({"Move", "Hide", "Guard", "Charge", "Rest", "Sing", "Halt", "NoCtrl"});
  EXPECT_EQ(Names(), "Move Guard Charge Rest Sing");
  EXPECT_EQ(bar->GetCapacity(), 5u);
}

TEST_F(CommandBarTest, APressedButtonSurvivesTheRebuild) {
  Offer({"Move", "Guard"});
  CUIButton* pressed = bar->GetButton(1);
  const uint32_t rebuilds = bar->GetRebuildCount();
  host->Desktop()->SetCapture(pressed);
  Offer({"Charge"});
  host->Advance(600);
  EXPECT_EQ(bar->GetButton(1), pressed);
  EXPECT_EQ(bar->GetRebuildCount(), rebuilds);
  host->Desktop()->SetCapture(nullptr);
  bar->Rebuild();
  EXPECT_EQ(Names(), "Charge");
}

TEST_F(CommandBarTest, TargetModeShowsOnlyTheCentredCancelButton) {
  Offer({"Move", "Guard"});
  auto* move = new CZNCmdUI();
  move->info = g_cmdRegistry->GetCommandInfo(Id("Move"));
  input.SetPendingCommand(move);
  ASSERT_EQ(input.GetPendingCommand(), move);  // Move needs a point
  bar->Rebuild();
  EXPECT_EQ(bar->GetButtonCount(), 0u);
  auto* cancel = bar->FindChildAs<CUIButton>(kCmdCancelButton);
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(Visible(cancel));
  // 30 x 20 in 400 x 54 from (0, 700): (185, 717).
  EXPECT_EQ(cancel->Rect().left, 185);
  EXPECT_EQ(cancel->Rect().top, 717);
  // Its click leaves target mode.
  UIDeliver(bar, kUiMsgNotify, kCmdCancelButton, 0);
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
  bar->Rebuild();
  EXPECT_EQ(bar->GetButtonCount(), 2u);
  EXPECT_FALSE(Visible(cancel));
}

TEST_F(CommandBarTest, ClicksTurnIntoUICommands) {
  Offer({"Halt", "Move"});
  // Halt's method takes no target: queued at once, after the selection.
  UIDeliver(bar, kUiMsgNotify, 0x6000, 0);
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
  EXPECT_EQ(QueuedNames(), "CZNCmdSelFilter CZNCmdSelAdd CZNCmdUI");
  auto* halt = dynamic_cast<CZNCmdUI*>(Queued().back());
  ASSERT_NE(halt, nullptr);
  EXPECT_EQ(halt->info->name, "Halt");
  EXPECT_EQ(halt->GetPlayerId(), 0);
  // Move waits for a target.
  UIDeliver(bar, kUiMsgNotify, 0x6001, 0);
  ASSERT_NE(Pending(), nullptr);
  EXPECT_EQ(Pending()->info->name, "Move");
  input.SetPendingCommand(nullptr);
  // A button of an older list does nothing.
  list = {Id("Guard")};
  bar->IssueCommand(1);
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
  bar->IssueCommand(7);
  EXPECT_EQ(input.GetPendingCommand(), nullptr);
}

TEST_F(CommandBarTest, RightClicksOpenHelpTopics) {
  ResetHelpRecord();
  g_constIni->SetString("GamePlay", "LowerInterfaceHelp", "topic_bar");
  Offer({"Move", "Guard"});
  const TShortRect& r = bar->GetButton(0)->Rect();
  bar->OnMouseNotify(0x8122, TShortPoint{static_cast<int16_t>(r.left + 5), static_cast<int16_t>(r.top + 5)});
  EXPECT_EQ(GetLastHelpTopic(), "topic_move");
  const TShortRect& g = bar->GetButton(1)->Rect();
  bar->OnMouseNotify(0x8122, TShortPoint{static_cast<int16_t>(g.left + 5), static_cast<int16_t>(g.top + 5)});
  EXPECT_EQ(GetHelpOpenCount(), 1u);  // Guard has no topic
  bar->OnMouseNotify(0x122, TShortPoint{2, 702});
  EXPECT_EQ(GetLastHelpTopic(), "topic_bar");
}

}  // namespace
