/*
 * Tests the time, colour and share helpers on plain values, then the whole dialog in a headless
 * window host. The fixture writes the bundled layout with simple fonts and pictures, starts a
 * single-player game and hands game, settings and desktop to the globals the screen reads. Tests
 * seat players, change their statistics records, click buttons by id and read back texts, colours
 * and visibility. The last tests cover the hover description, first through the mouse and then by
 * calling its functions directly.
 */
#include "game/hud/statistics_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/hash_ini.h"
#include "game/gameplay/player.h"
#include "game/gameplay/player_stats.h"
#include "game/hud/game_control_registry.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "gfx/desktop.h"
#include "ui/headless_host.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

TEST(StatisticsScreenTest, GameTimeLine) {
  struct Case {
    uint32_t ms;
    const char* h;
    const char* m;
    const char* s;
  };
  // The cases sit at the edges of the format: 59999 ms drops its 999 ms, 99 h is the last
  // two-digit hour, and 100 h must keep both zeros behind the hundreds digit.
  const Case cases[] = {
      {0, "00", "00", "00"},
      {59999, "00", "00", "59"},
      {(3u * 3600u + 5u * 60u + 9u) * 1000u, "03", "05", "09"},
      {125u * 3600000u, "125", "00", "00"},
      {99u * 3600000u + 61000u, "99", "01", "01"},
      {100u * 3600000u, "100", "00", "00"},
  };
  for (const Case& c : cases) {
    std::string h, m, s;
    FormatStatisticsTime(c.ms, &h, &m, &s);
    // Joined into one string so that a failure shows the whole time along with the milliseconds.
    EXPECT_EQ(h + ":" + m + ":" + s, std::string(c.h) + ":" + c.m + ":" + c.s) << c.ms;
  }
}

TEST(StatisticsScreenTest, RowColourFromFifteenBits) {
  struct Case {
    uint16_t colour;
    uint8_t r, g, b;
  };
  // The first three set one component to 31 and so prove the bit order. 0x4210 sets each component
  // to 16, and 16 * 255 / 31 truncates to 131.
  const Case cases[] = {
      {0x7C00, 255, 0, 0}, {0x03E0, 0, 255, 0}, {0x001F, 0, 0, 255}, {0x0000, 0, 0, 0}, {0x4210, 131, 131, 131},
  };
  for (const Case& c : cases) {
    // Starting from 1, a value no case expects, exposes a component that is not written.
    uint8_t r = 1, g = 1, b = 1;
    StatisticsRowColour(c.colour, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.colour;
  }
}

TEST(StatisticsScreenTest, CellsShareTheColumnMaximum) {
  // All zero: the maximum becomes 100, so no cell is the largest.
  EXPECT_EQ(StatisticsColumnMaximum({0, 0, 0}), 100);
  const StatisticsCellText zero = StatisticsCell(0, 100);
  EXPECT_EQ(zero.value, "0");
  EXPECT_EQ(zero.percent, "(0%)");
  EXPECT_FALSE(zero.yellow);
  // Negative values (a lost settlement's captured gold) stay negative.
  EXPECT_EQ(StatisticsColumnMaximum({-50, 200, 150}), 200);
  // -50 * 100 / 200 = -25: the sign survives in both the number and the share.
  const StatisticsCellText neg = StatisticsCell(-50, 200);
  EXPECT_EQ(neg.value, "-50");
  EXPECT_EQ(neg.percent, "(-25%)");
  EXPECT_TRUE(StatisticsCell(200, 200).yellow);
  EXPECT_EQ(StatisticsCell(150, 200).percent, "(75%)");
  // Both values lie below the starting 0, so the result is the 100 used for an empty maximum.
  EXPECT_EQ(StatisticsColumnMaximum({-5, -7}), 100);
  // A large value does not overflow the share.
  EXPECT_EQ(StatisticsCell(2000000000, 2000000000).percent, "(100%)");
}

}  // namespace

// --- The screen on a small game ---

namespace {

// Nothing here advances this clock, so the game time on the screen is what a test sets.
uint32_t g_statsClock = 0;
uint32_t StatsClock() { return g_statsClock; }

// Lets a test switch the game to an adventure and back while it runs; OpenStatisticsScreen asks on
// each call.
class AdventureGame : public CZNGameSingle {
 public:
  bool IsAdventure() const override { return adventure; }
  bool adventure = false;
};

using uitest::ReadSource;

class StatisticsDialogTest : public uitest::UiFiles {
 protected:
  void SetUp() override {
    uitest::UiFiles::SetUp();
    // The bundled layout with its shared sections, the box font under the
    // four font names and plain pictures for the button strip and frame.
    const std::string layout = ReadSource(DM_GAMEDATA "/folder/menuini/Statistics.ini");
    // A failed assertion here ends SetUp, and the test body is then not run.
    ASSERT_FALSE(layout.empty());
    dir.Write("menuini/Statistics.ini", layout);
    dir.Write("menuini/std.ini", ReadSource(DM_GAMEDATA "/folder/menuini/std.ini"));
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans10.apf", "fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf",
                          "fonts/DejaVuSansBold16.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    std::filesystem::create_directories(dir.Path() + "/interface");
    // Only the top left pixel differs: 0x7C1F has red and blue full, while 0x3DEF is a grey with
    // 15 in each component.
    auto button = uitest::MakeBitmap(192, 40, [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; });
    SaveBmp("interface/stdbutton.bmp", button.get());
    auto frame = uitest::MakeBitmap(48, 48, [](int, int) { return 0x2108; });
    SaveBmp("interface/stdframe.bmp", frame.get());

    SetRealTimeClock(StatsClock);
    // Kept so that TearDown can put the previous configuration back for other tests.
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    CreateCommandRegistry("data/commands.xml");
    game = new AdventureGame();
    // The shell only borrows the game and the settings; the fixture owns both and deletes them in
    // TearDown.
    g_shell.game = game;
    settings = new TZNGameSingleSettings();
    g_shell.settings = settings;
    // Start reports an error as text, so null means success.
    ASSERT_EQ(game->Start(settings), nullptr);
    game->SetLocalPlayer(0);
    SetAppDesktop(host.Desktop());
  }
  void TearDown() override {
    // The screen goes first, while the desktop and the game it uses still exist. After that each
    // shell pointer is cleared before its object is deleted.
    CloseStatisticsScreen();
    SetAppDesktop(nullptr);
    g_shell.game = nullptr;
    delete game;
    g_shell.settings = nullptr;
    delete settings;
    DestroyCommandRegistry();
    delete g_constIni;
    g_constIni = savedIni;
    SetRealTimeClock(nullptr);
    uitest::UiFiles::TearDown();
  }

  // Marks the set-up records of these players real and names them.
  void Seat(std::initializer_list<int32_t> players) {
    // Seating only adds: players seated by an earlier call in the same test stay real.
    for (int32_t n : players) {
      settings->playerdata[n].real = 1;
      game->GetPlayer(n)->playername = "P" + std::to_string(n);
    }
  }
  CZNUIStatistics* Screen() { return g_statisticsScreen; }
  std::string Text(uint32_t id) {
    CUITextW* t = Screen()->FindChildAs<CUITextW>(id);
    // Keeps a missing control apart from one with an empty text.
    return t ? t->GetTextUtf8() : "<missing>";
  }
  bool Visible(uint32_t id) {
    CWindow* w = Screen()->FindChild(static_cast<int32_t>(id));
    // A control that does not exist counts as hidden, so a check for hidden alone does not prove
    // that the layout has it.
    return w && (w->GetStyle() & kUiVisible);
  }
  uint32_t Colour(uint32_t id) {
    CUITextW* t = Screen()->FindChildAs<CUITextW>(id);
    // 0xDEAD is neither of the two cell colours, so Cell reports a missing control as "other".
    return t ? t->GetTextColor() : 0xDEAD;
  }
  // Spells out the layout's numbers instead of using the class constants, so a changed constant
  // makes the tests fail.
  static uint32_t Id(int32_t row, int32_t offset) { return uint32_t(1024 + 16 * row + offset); }
  // Value, share and colour of one cell (column 1..3).
  std::string Cell(int32_t row, int32_t column) {
    // The colour is read from the value control alone. A result looks like "300 (50%) white".
    const char* colour = Colour(Id(row, column + 1)) == 0xFFFF00 ? "yellow" : Colour(Id(row, column + 1)) == 0xFFFFFF ? "white" : "other";
    return Text(Id(row, column + 1)) + " " + Text(Id(row, column + 4)) + " " + colour;
  }
  void Click(uint32_t id) {
    // A failed assertion leaves only this helper, not the calling test. The flush lets the host
    // handle the click's messages, so the page has changed, or the screen is gone, when Click
    // returns.
    ASSERT_TRUE(Screen()->ClickButton(id)) << id;
    host.Flush();
  }

  CUIHeadlessHost host{1024, 768};
  AdventureGame* game = nullptr;
  TZNGameSingleSettings* settings = nullptr;
  CHashIni* savedIni = nullptr;
};

TEST_F(StatisticsDialogTest, OpensOnTheRealPlayersWithTheResourcesPage) {
  // The gaps in the numbers show that rows are packed: player 2 is in row 1 and player 5 in row 2.
  Seat({0, 2, 5});
  // The largest gold value is 600, so 300 shows as 300 * 100 / 600 = 50%. Only player 0 has food,
  // which makes 50 the whole maximum of that column.
  GetPlayerStatsRecord(0).gold = 300;
  GetPlayerStatsRecord(0).food = 50;
  GetPlayerStatsRecord(2).gold = 600;
  game->GetPlayer(2)->color = 0x7C00;
  // The state is read, changed and written back so that only the game time differs. 3 h 5 min 9 s
  // are 11109000 ms.
  GameTimeState t = game->GetGameTime().State();
  t.gameTime = (3u * 3600u + 5u * 60u + 9u) * 1000u;
  game->GetGameTime().SetState(t);

  OpenStatisticsScreen();
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(Screen()->GetPlayers(), (std::vector<int32_t>{0, 2, 5}));
  EXPECT_EQ(Screen()->GetPage(), CZNUIStatistics::kPageResources);
  EXPECT_EQ(Text(0x1007F), "Resources");
  EXPECT_EQ(Text(9), "Game time: 03:05:09");
  EXPECT_EQ(Text(1), "Gold spent");
  EXPECT_EQ(Text(2), "Food spent");
  EXPECT_FALSE(Visible(3)) << "no third column on Resources";
  // Three players: rows 3 to 7 are hidden entirely, rows 0 to 2 shown.
  for (int32_t r = 0; r < 8; ++r)
    for (int32_t offset = 0; offset < 8; ++offset) {
      // Offsets 4 and 7 are the value and share of the third column, which Resources does not use.
      const bool hiddenCell = r >= 3 || offset == 4 || offset == 7;
      EXPECT_EQ(Visible(Id(r, offset)), !hiddenCell) << r << " " << offset;
    }
  EXPECT_EQ(Text(Id(1, 1)), "P2");
  EXPECT_EQ(Cell(0, 1), "300 (50%) white");
  EXPECT_EQ(Cell(1, 1), "600 (100%) yellow");
  EXPECT_EQ(Cell(2, 1), "0 (0%) white");
  EXPECT_EQ(Cell(0, 2), "50 (100%) yellow");
  EXPECT_EQ(Cell(1, 2), "0 (0%) white");
  // The dialog's centre lies on the desktop's centre.
  const TShortRect r = Screen()->Rect();
  const TShortRect d = host.Desktop()->Rect();
  EXPECT_EQ((r.left + r.right) / 2, (d.left + d.right) / 2);
  EXPECT_EQ((r.top + r.bottom) / 2, (d.top + d.bottom) / 2);
  // Row 1 (player 2, colour 0x7C00) is filled in red, left of its name.
  const TShortRect row = Screen()->FindChild(static_cast<int32_t>(Id(1, 0)))->Rect();
  host.RepaintAll();
  // The colour makes a round trip: 0x7C00 becomes the fill 0xFF0000 and reads back from the
  // surface as 0x7C00.
  EXPECT_EQ(host.Pixel(row.left + 3, (row.top + row.bottom) / 2), 0x7C00);
}

TEST_F(StatisticsDialogTest, PagesTakeTheirNumbersAfreshAtEachSwitch) {
  Seat({0, 1, 2});
  // Captured gold is -50, 200 and 0, so the maximum is 200 and player 0 gets -25%.
  GetPlayerStatsRecord(0).gold_captured = -50;
  GetPlayerStatsRecord(1).gold_captured = 200;
  GetPlayerStatsRecord(2).gold_townhall = 1000;
  OpenStatisticsScreen();
  ASSERT_NE(Screen(), nullptr);

  Click(5);
  EXPECT_EQ(Screen()->GetPage(), CZNUIStatistics::kPageGoldProduction);
  EXPECT_EQ(Text(0x1007F), "Gold production");
  EXPECT_EQ(Text(3), "Captured");
  EXPECT_TRUE(Visible(3));
  EXPECT_TRUE(Visible(Id(0, 4)));
  EXPECT_EQ(Cell(0, 3), "-50 (-25%) white");
  EXPECT_EQ(Cell(1, 3), "200 (100%) yellow");
  EXPECT_EQ(Cell(2, 1), "1000 (100%) yellow");
  EXPECT_EQ(Cell(0, 2), "0 (0%) white") << "an all-zero column takes 100 as its maximum";

  // Changed while Gold production is showing; the number is picked up when Units is opened.
  GetPlayerStatsRecord(1).units_killed = 4;
  Click(6);
  EXPECT_EQ(Text(0x1007F), "Units");
  EXPECT_EQ(Cell(1, 1), "4 (100%) yellow");
  // The numbers stay while the page is shown; its button refreshes them.
  GetPlayerStatsRecord(0).units_killed = 8;
  EXPECT_EQ(Cell(0, 1), "0 (0%) white");
  Click(6);
  EXPECT_EQ(Cell(0, 1), "8 (100%) yellow");
  // The new maximum of 8 also changes a row whose own value did not: 4 * 100 / 8 = 50%, and it
  // loses the yellow.
  EXPECT_EQ(Cell(1, 1), "4 (50%) white");

  // Scores: no fights gives military 10 for everyone; gold 1499 gives
  // development 2.
  GetPlayerStatsRecord(2).gold = 1499;
  Click(7);
  EXPECT_EQ(Text(0x1007F), "Scores");
  EXPECT_EQ((std::vector<std::string>{Text(1), Text(2), Text(3)}),
            (std::vector<std::string>{"Military", "Development", "Overall"}));
  // All three tie for the maximum, so every row is yellow.
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(Cell(r, 1), "10 (100%) yellow") << r;
  EXPECT_EQ(Cell(2, 2), "2 (100%) yellow");
  EXPECT_EQ(Cell(0, 2), "0 (0%) white");

  // Going back to two columns has to hide what the three-column pages made visible: the title, the
  // value and the share.
  Click(4);
  EXPECT_FALSE(Visible(3));
  EXPECT_FALSE(Visible(Id(0, 4)));
  EXPECT_FALSE(Visible(Id(2, 7)));
}

TEST_F(StatisticsDialogTest, CloseDeletesTheScreenAndOpeningAgainStartsOnResources) {
  Seat({0, 1});
  OpenStatisticsScreen();
  ASSERT_NE(Screen(), nullptr);
  Click(6);
  ASSERT_EQ(Text(0x1007F), "Units");
  // The dialog is deleted by the click below. From then on the pointer only serves to ask whether
  // a binding is still registered under that address.
  CUIDialog* first = Screen();
  Click(8);
  EXPECT_EQ(Screen(), nullptr);
  EXPECT_EQ(host.Desktop()->FirstChild(), nullptr) << "the screen is gone from the desktop";
  EXPECT_FALSE(IsHoverDescriptionBound(first));
  OpenStatisticsScreen();
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(Text(0x1007F), "Resources");
  // Opening while open shows the same screen again.
  CUIDialog* open = Screen();
  // Hidden by hand, so that the second opening has something to restore.
  open->SetStyle(0, false);
  OpenStatisticsScreen();
  EXPECT_EQ(Screen(), open);
  EXPECT_EQ(open->GetStyle(), kUiVisible);
}

TEST_F(StatisticsDialogTest, NoScreenWithoutPlayersOrInAnAdventure) {
  OpenStatisticsScreen();
  EXPECT_EQ(Screen(), nullptr) << "no real player: built and deleted at once";
  EXPECT_EQ(host.Desktop()->FirstChild(), nullptr);
  // Settings that mark no record real (read from a settings file): the
  // players of the eight seats that take part are listed, a neutral owner
  // beyond them is not.
  game->GetPlayer(6)->status = kPlayerPlaying;
  game->GetPlayer(15)->status = kPlayerPlaying;
  OpenStatisticsScreen();
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(Screen()->GetPlayers(), std::vector<int32_t>{6});
  CloseStatisticsScreen();
  // A single real record is enough to switch the listing from status to set-up: player 6 is still
  // playing but disappears from the list.
  Seat({3});
  // A player is seated by now, so only the adventure can be what keeps the screen from opening.
  game->adventure = true;
  OpenStatisticsScreen();
  EXPECT_EQ(Screen(), nullptr);
  game->adventure = false;
  OpenStatisticsScreen();
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(Screen()->GetPlayers(), std::vector<int32_t>{3});
  // Once the set-up marks its players real, only they are listed: player 6
  // owns objects on the map but was not seated.
  EXPECT_EQ(game->GetPlayer(6)->status, kPlayerPlaying);
  // More than eight real players: the first eight are listed.
  CloseStatisticsScreen();
  // Player 3 is still real from the earlier call, so eleven are real in total, and the list stops
  // after 7.
  Seat({0, 1, 2, 4, 5, 6, 7, 8, 9, 12});
  OpenStatisticsScreen();
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(Screen()->GetPlayers(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(StatisticsDialogTest, HoverDescribesButtonsAndFallsBackToThePageTitle) {
  Seat({0, 1});
  OpenStatisticsScreen();
  ASSERT_NE(Screen(), nullptr);
  host.Flush();
  CWindow* resources = Screen()->FindChild(4);
  CWindow* left = Screen()->FindChild(30190);
  ASSERT_NE(resources, nullptr);
  ASSERT_NE(left, nullptr);
  const TShortRect b = resources->Rect();
  // Copied before the mouse moves, as the same control is measured again afterwards.
  const int16_t leftBefore = left->Rect().left;
  host.Move((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  host.Flush();
  EXPECT_EQ(Text(0x1007F), "Gold and food spent");
  EXPECT_LT(left->Rect().left, leftBefore) << "the ornaments move out around the longer text";
  // The close button has no help text: the page title comes back.
  const TShortRect c = Screen()->FindChild(8)->Rect();
  host.Move((c.left + c.right) / 2, (c.top + c.bottom) / 2);
  host.Flush();
  EXPECT_EQ(Text(0x1007F), "Resources");
  EXPECT_EQ(left->Rect().left, leftBefore);
  // A page switch makes its title the resting text.
  const TShortRect u = Screen()->FindChild(6)->Rect();
  // The pointer rests on the Units button before the click, so the page switches while a help text
  // is being shown.
  host.Move((u.left + u.right) / 2, (u.top + u.bottom) / 2);
  host.Flush();
  EXPECT_EQ(Text(0x1007F), "Units killed, lost and held at most");
  Click(6);
  // Asks for the resting text directly, because the title control may still show the button's help
  // text at this moment.
  EXPECT_STREQ(GetHoverDescriptionRestingText(Screen()), "Units");
  const TShortRect r = Screen()->Rect();
  // A point just inside the bottom left corner, away from the buttons, brings the resting text
  // back.
  host.Move(r.left + 4, r.bottom - 4);
  host.Flush();
  EXPECT_EQ(Text(0x1007F), "Units");
}

TEST_F(StatisticsDialogTest, HoverDescriptionBindingRules) {
  // A small dialog with just a description control and one control that has a help text; the
  // ornaments are left out on purpose for the binding check below.
  dir.Write("h.ini",
            "[h]\nType=Dialog\nRectWH=0,0,200,100\n[h Objects]\nT=\nA=\n"
            "[T]\nType=TextW\nId=0x1007F\nFont=fonts/DejaVuSans12.apf\nText=Rest\nRectWH=0,0,200,16\n"
            "[A]\nType=Background\nId=5\nRectWH=0,40,50,20\nHelpText=Over A\nBkColor=1,2,3\n");
  auto* dlg = new CUITemplateDlg(host.Desktop());
  ASSERT_EQ(dlg->LoadLayout("h.ini", nullptr, nullptr, GameControlRegistry), nullptr);
  EXPECT_FALSE(BindHoverDescription(nullptr, 0x1007F, 0, 0));
  EXPECT_FALSE(BindHoverDescription(dlg, 77, 0, 0)) << "no such description control";
  EXPECT_FALSE(IsHoverDescriptionBound(dlg));
  SetHoverDescriptionText(dlg, "ignored");  // not bound: nothing happens
  ASSERT_TRUE(BindHoverDescription(dlg, 0x1007F, 30190, 30191)) << "missing ornaments are no failure";
  // The resting text is taken from what the control shows when it is bound, here the layout's
  // "Rest".
  EXPECT_STREQ(GetHoverDescriptionRestingText(dlg), "Rest");
  auto text = [&] { return dlg->FindChildAs<CUITextW>(0x1007F)->GetTextUtf8(); };
  // Called directly with the control under the pointer, so no mouse movement is needed.
  UpdateHoverDescription(dlg, dlg->FindChildAs<CUIControl>(5));
  EXPECT_EQ(text(), "Over A");
  // A new resting text waits while a help text is shown.
  SetHoverDescriptionText(dlg, "Later");
  EXPECT_EQ(text(), "Over A");
  // Null means that no control is under the pointer: the text set in the meantime appears now.
  UpdateHoverDescription(dlg, nullptr);
  EXPECT_EQ(text(), "Later");
  SetHoverDescriptionText(dlg, "Now");
  EXPECT_EQ(text(), "Now");
  // A control without a help text shows the resting text.
  UpdateHoverDescription(dlg, dlg->FindChildAs<CUIControl>(0x1007F));
  EXPECT_EQ(text(), "Now");
  UnbindHoverDescription(dlg);
  EXPECT_FALSE(IsHoverDescriptionBound(dlg));
  // The same call that showed "Over A" earlier must have no effect once the dialog is unbound.
  UpdateHoverDescription(dlg, dlg->FindChildAs<CUIControl>(5));
  EXPECT_EQ(text(), "Now") << "unbound: the text stays";
  delete dlg;
}

}  // namespace
