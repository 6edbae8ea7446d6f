#include "frontend/game_menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "frontend/menu_frame.h"
#include "frontend/player_options.h"
#include "game/gameplay/player.h"
#include "game/hud/end_multiplayer.h"
#include "game/hud/game_menu_hooks.h"
#include "game/scriptapi/game_functions.h"
#include "game/shell/app_main.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/cmd_pump.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/game_settings.h"
#include "game/shell/game_time.h"
#include "game/shell/shell_services.h"
#include "gfx/desktop.h"
#include "gfx/message_queue.h"
#include "gfx/system_window.h"
#include "os/events.h"
#include "ui/button.h"
#include "ui/headless_host.h"
#include "ui/scroll.h"
#include "ui/text_w.h"
#include "ui/ui_test_support.h"

namespace {

uint32_t g_clock = 0;
uint32_t Clock() { return g_clock; }

// A single-player game that may claim to play back a replay or to be part
// of an adventure.
class MenuGame : public CZNGameSingle {
 public:
  bool IsReplayPlayback() const override { return replay; }
  bool IsAdventure() const override { return adventure; }
  bool replay = false;
  bool adventure = false;
};

using uitest::ReadSource;

// The bundled layouts of the three windows on a headless desktop, over a
// started single-player game with player 0 local and playing.
class GameMenusTest : public uitest::UiFiles {
 protected:
  void SetUp() override {
    setenv("LC_ALL", "C", 1);
    uitest::UiFiles::SetUp();
    for (const char* f : {"menuini/gamemenu.ini", "menuini/endgamemenu.ini", "menuini/confirm.ini", "menuini/std.ini"}) {
      const std::string text = ReadSource(std::string(DM_GAMEDATA "/folder/") + f);
      ASSERT_FALSE(text.empty()) << f;
      dir.Write(f, text);
    }
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    for (const char* f : {"fonts/DejaVuSans12.apf", "fonts/DejaVuSansBold12.apf", "fonts/DejaVuSansBold16.apf"})
      dir.Write(f, std::string(font.begin(), font.end()));
    std::filesystem::create_directories(dir.Path() + "/interface");
    const auto plain = [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; };
    SaveBmp("interface/stdframe.bmp", uitest::MakeBitmap(48, 48, plain).get());
    SaveBmp("interface/stdbutton.bmp", uitest::MakeBitmap(192, 40, plain).get());
    SaveBmp("interface/endresult.bmp", uitest::MakeBitmap(96, 192, plain).get());

    SetRealTimeClock(Clock);
    savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    CreateCommandRegistry("data/commands.xml");
    game = new MenuGame();
    g_shell.game = game;
    settings = new TZNGameSingleSettings();
    g_shell.settings = settings;
    ASSERT_EQ(game->Start(settings), nullptr);
    game->SetLocalPlayer(0);
    game->GetLocalPlayer()->status = kPlayerPlaying;
    SetAppDesktop(host.Desktop());
    SetFrontEndDesktop(host.Desktop());
    SetEndGameText("");
    PauseHoldCount = 0;
    // A started game waits paused for its loop; these tests start running.
    game->Resume(0);
    ASSERT_FALSE(game->IsPaused());
  }
  void TearDown() override {
    for (CWindow* c = host.Desktop()->FirstChild(); c;) {
      CWindow* n = c->Next();
      // The game deletes its own windows (bars, pause window).
      if (dynamic_cast<CZNUIConfirm*>(c) || dynamic_cast<CZNUIGameMenu*>(c) || dynamic_cast<CZNUIEndGameMenu*>(c))
        delete c;
      c = n;
    }
    SetEndGameText("");
    SetFrontEndDesktop(nullptr);
    SetAppDesktop(nullptr);
    g_shell.game = nullptr;
    delete game;
    g_shell.settings = nullptr;
    delete settings;
    DestroyCommandRegistry();
    delete g_constIni;
    g_constIni = savedIni;
    SetRealTimeClock(nullptr);
    PauseHoldCount = 0;
    uitest::UiFiles::TearDown();
  }

  template <class Menu>
  Menu* Make() {
    CWindow* w = std::is_same_v<Menu, CZNUIGameMenu> ? MakeGameMenu() : MakeEndGameMenu();
    auto* menu = dynamic_cast<Menu*>(w);
    EXPECT_NE(menu, nullptr);
    host.Flush();
    return menu;
  }
  static bool Disabled(CUIDialog* d, uint32_t id) {
    CWindow* w = d->FindChild(static_cast<int32_t>(id));
    EXPECT_NE(w, nullptr) << id;
    return w && (w->GetStyle() & kUiDisabled);
  }
  static bool Visible(CWindow* w) { return w->GetStyle() & kUiVisible; }
  static std::string Text(CUIDialog* d, uint32_t id) {
    auto* t = d->FindChildAs<CUITextW>(id);
    return t ? t->GetTextUtf8() : "<missing>";
  }
  CZNUIConfirm* Confirm() {
    for (CWindow* c = host.Desktop()->FirstChild(); c; c = c->Next())
      if (auto* q = dynamic_cast<CZNUIConfirm*>(c)) return q;
    return nullptr;
  }
  // Clicks a menu button, then answers the question it asked.
  void AskAndAnswer(CUIDialog* menu, uint32_t button, bool yes) {
    ASSERT_TRUE(menu->ClickButton(button)) << button;
    host.Flush();
    CZNUIConfirm* q = Confirm();
    ASSERT_NE(q, nullptr);
    EXPECT_FALSE(Visible(menu));  // hidden while the question waits
    ASSERT_TRUE(q->ClickButton(yes ? kCfYes : kCfNo));
    host.Flush();
    EXPECT_EQ(Confirm(), nullptr);
  }
  std::vector<CZNCmdBase*> Queued() {
    std::vector<CZNCmdBase*> out;
    for (const auto& list : GetGame()->GetPump().GetLocalQueues().lists)
      for (CZNCmdBase* c : list) out.push_back(c);
    return out;
  }

  CUIHeadlessHost host{1024, 768};
  MenuGame* game = nullptr;
  TZNGameSingleSettings* settings = nullptr;
  CHashIni* savedIni = nullptr;
};

TEST_F(GameMenusTest, TheGameMenuKeepsThePauseThePlayerHadAndReleasesItsOwn) {
  // Opened while the game ran: paused while open, running again after.
  auto* menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(game->IsPaused());
  EXPECT_FALSE(game->IsPauseMenuShown());
  delete menu;
  EXPECT_FALSE(game->IsPaused());
  EXPECT_EQ(PauseHoldCount, 0);

  // Opened while the player had paused: still paused after, with the pause
  // window back.
  game->Pause(0);
  game->ShowPauseMenu();
  ASSERT_TRUE(game->IsPaused());
  menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(game->IsPauseMenuShown());
  delete menu;
  EXPECT_TRUE(game->IsPaused());
  EXPECT_TRUE(game->IsPauseMenuShown());
}

TEST_F(GameMenusTest, TheGameMenuAndTheOptionsWindowShareOnePause) {
  // A second holder keeps the game paused when the menu closes first.
  auto* menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(HoldGamePause());
  delete menu;
  EXPECT_TRUE(game->IsPaused());
  ReleaseGamePause();
  EXPECT_FALSE(game->IsPaused());
  EXPECT_EQ(PauseHoldCount, 0);
}

TEST_F(GameMenusTest, NoToEachQuestionBringsTheSameMenuBackWithNothingDone) {
  for (uint32_t button : {kGmRestart, kGmSurrender, kGmQuit}) {
    auto* menu = Make<CZNUIGameMenu>();
    ASSERT_NE(menu, nullptr);
    g_shell.requests = ShellRequests();
    AskAndAnswer(menu, button, false);
    EXPECT_TRUE(Visible(menu)) << button;
    EXPECT_EQ(menu->Pending(), 0) << button;
    EXPECT_TRUE(Queued().empty()) << button;
    EXPECT_FALSE(g_shell.requests.restart) << button;
    EXPECT_TRUE(game->IsPaused()) << button;  // still the menu's pause
    delete menu;
  }
}

TEST_F(GameMenusTest, SurrenderYesQueuesTheLocalPlayersSurrender) {
  game->SetLocalPlayer(3);
  game->GetPlayer(3)->status = kPlayerPlaying;
  auto* menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  AskAndAnswer(menu, kGmSurrender, true);
  const auto queued = Queued();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(KindOf<CZNCmdPlayerSurrender>(queued[0]), nullptr);
  EXPECT_EQ(queued[0]->GetPlayerId(), 3);
  EXPECT_EQ(menu->Pending(), 0);
  delete menu;
}

TEST_F(GameMenusTest, RestartYesRaisesTheRestartRequest) {
  g_shell.requests = ShellRequests();
  auto* menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  AskAndAnswer(menu, kGmRestart, true);
  EXPECT_TRUE(g_shell.requests.restart);
  EXPECT_TRUE(Queued().empty());
  delete menu;
  g_shell.requests = ShellRequests();
}

TEST_F(GameMenusTest, TheGameMenuOffersSurrenderOnlyOutsideAnAdventureAndSaveOnlyOutsideAReplay) {
  auto* menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(Disabled(menu, kGmSave));
  EXPECT_FALSE(Disabled(menu, kGmSurrender));
  EXPECT_FALSE(Disabled(menu, kGmRestart));
  delete menu;
  game->replay = true;
  menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(Disabled(menu, kGmSave));
  EXPECT_FALSE(Disabled(menu, kGmLoad));
  EXPECT_FALSE(Disabled(menu, kGmSurrender));
  delete menu;
  game->replay = false;
  game->adventure = true;
  menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(Disabled(menu, kGmSurrender));
  EXPECT_FALSE(Disabled(menu, kGmSave));
  delete menu;
}

TEST_F(GameMenusTest, TheEndMenuOfAnAdventureOffersNeitherReplayNorStatistics) {
  game->adventure = true;
  game->GetLocalPlayer()->status = kPlayerWon;
  auto* menu = Make<CZNUIEndGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(Disabled(menu, kGmSave));
  EXPECT_TRUE(Disabled(menu, kEgStatistics));
  EXPECT_FALSE(Disabled(menu, kGmRestart));
  EXPECT_EQ(Text(menu, kEgTitle), "You win");
  delete menu;
}

TEST_F(GameMenusTest, TheReplayEndMenuOffersNeitherSaveNorOptionsNorRestart) {
  game->replay = true;
  game->GetLocalPlayer()->status = kPlayerLost;  // a replay shows no result
  auto* menu = Make<CZNUIEndGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Text(menu, kEgTitle), "Replay");
  for (uint32_t id : {kGmSave, kGmOptions, kGmRestart, kEgPicture, kEgMessageFrame})
    EXPECT_TRUE(Disabled(menu, id)) << id;
  for (uint32_t id : {kGmLoad, kEgStatistics, kEgQuit, kEgClose}) EXPECT_FALSE(Disabled(menu, id)) << id;
  delete menu;
}

TEST_F(GameMenusTest, TheEndMenuShowsTheResultTitleAndPicture) {
  const struct {
    int32_t status;
    int32_t race;
    const char* title;
    int32_t picture;
  } table[] = {
      {kPlayerLost, 1, "You lose", 2},
      {kPlayerLost, 0, "You lose", 2},
      {kPlayerWon, 1, "You win", 0},
      {kPlayerWon, 0, "You win", 1},
      {kPlayerWon, 2, "You win", 1},
      {kPlayerPlaying, 1, "You win", 0},
  };
  for (const auto& t : table) {
    game->GetLocalPlayer()->status = t.status;
    game->GetLocalPlayer()->race = t.race;
    auto* menu = Make<CZNUIEndGameMenu>();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Text(menu, kEgTitle), t.title) << t.status << " " << t.race;
    auto* picture = menu->FindChildAs<CUIButton>(kEgPicture);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetCheck(), t.picture) << t.status << " " << t.race;
    // A single-player game that is not an adventure can be saved and
    // restarted.
    EXPECT_FALSE(Disabled(menu, kGmSave));
    EXPECT_FALSE(Disabled(menu, kGmRestart));
    delete menu;
  }
}

TEST_F(GameMenusTest, TheEndMessageSitsFivePixelsAboveTheBottomOfItsFrame) {
  // The message's height follows its line count; its bottom stays put.
  std::vector<int32_t> heights;
  for (const char* text : {"Victory.", "The war is over.\nThe bridge holds.\nGo home."}) {
    SetEndGameText(text);
    auto* menu = Make<CZNUIEndGameMenu>();
    ASSERT_NE(menu, nullptr);
    auto* message = menu->FindChildAs<CUITextW>(kEgMessage);
    CWindow* frame = menu->FindChild(static_cast<int32_t>(kEgMessageFrame));
    ASSERT_NE(message, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(message->GetTextUtf8(), text);
    const TShortRect m = message->Rect(), f = frame->Rect();
    EXPECT_EQ(m.bottom, f.bottom - 5) << text;
    EXPECT_EQ(m.left, f.left + 10) << text;  // left and right as laid out
    EXPECT_EQ(m.right - m.left + 1, 230) << text;
    heights.push_back(m.bottom - m.top);
    delete menu;
  }
  ASSERT_EQ(heights.size(), 2u);
  EXPECT_GT(heights[0], 0);
  EXPECT_EQ(heights[1], 3 * heights[0]);
}

// Without an end message (a surrender) the menu shows no empty message
// frame; with one, the frame and its text show.
TEST_F(GameMenusTest, TheMessageFrameShowsOnlyWithAMessage) {
  game->GetLocalPlayer()->status = kPlayerLost;
  for (const char* text : {"", "The bridge fell."}) {
    SCOPED_TRACE(text);
    SetEndGameText(text);
    auto* menu = Make<CZNUIEndGameMenu>();
    ASSERT_NE(menu, nullptr);
    CWindow* frame = menu->FindChild(static_cast<int32_t>(kEgMessageFrame));
    CWindow* message = menu->FindChild(static_cast<int32_t>(kEgMessage));
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(Visible(frame), *text != 0);
    EXPECT_EQ(Visible(message), *text != 0);
    EXPECT_EQ(Text(menu, kEgTitle), "You lose");
    delete menu;
  }
}

// A game that ends without a message (a surrender) after an earlier game
// ended with one shows no message: the earlier one is not kept.
TEST_F(GameMenusTest, ANewGameForgetsTheEndMessageOfTheLastGame) {
  SetEndGameText("You have lost every unit and building: the game is lost.");
  g_shell.game = nullptr;
  delete game;
  game = new MenuGame();
  g_shell.game = game;
  ASSERT_EQ(game->Start(settings), nullptr);
  game->SetLocalPlayer(0);
  game->GetLocalPlayer()->status = kPlayerLost;
  EXPECT_EQ(GetEndGameText(), "");
  auto* menu = Make<CZNUIEndGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Text(menu, kEgMessage), "");
  EXPECT_FALSE(Visible(menu->FindChild(static_cast<int32_t>(kEgMessageFrame))));
  delete menu;
}

// The window's close button mid-game asks the game menu's quit question over
// the paused game: No goes back to the running game, Yes quits; a second
// request while the question is up asks nothing more.
TEST_F(GameMenusTest, ClosingTheWindowMidGameAsksBeforeQuitting) {
  GameMenuHooks& hooks = GetGameMenuHooks();
  const GameMenuHooks saved = hooks;
  hooks.askQuitOnClose = AskQuitOnClose;
  host.Queue()->AddFilter(ShellCloseFilter, 0);
  const auto quitPosted = [] {
    os::Event ev;
    bool quit = false;
    while (os::PollEvent(&ev)) quit = quit || ev.type == os::EventType::Quit;
    return quit;
  };
  const auto close = [&] {
    host.MainWindow()->SendEvent(kEvClose, 0, 0, nullptr);
    host.Flush();
  };
  const auto questions = [&] {
    int n = 0;
    for (CWindow* c = host.Desktop()->FirstChild(); c; c = c->Next()) n += dynamic_cast<CZNUIConfirm*>(c) != nullptr;
    return n;
  };
  quitPosted();

  close();
  CZNUIConfirm* q = Confirm();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(Text(q, kCfQuestion), "Do you really want to quit?");
  EXPECT_EQ(host.Desktop()->GetFocus(), q);
  EXPECT_TRUE(game->IsPaused());
  EXPECT_FALSE(quitPosted());
  close();
  EXPECT_EQ(questions(), 1);
  EXPECT_FALSE(quitPosted());
  ASSERT_TRUE(q->ClickButton(kCfNo));
  host.Flush();
  EXPECT_EQ(Confirm(), nullptr);
  EXPECT_EQ(GetCloseQuestion(), nullptr);
  EXPECT_FALSE(quitPosted());
  EXPECT_FALSE(game->IsPaused());
  EXPECT_EQ(PauseHoldCount, 0);

  close();
  q = Confirm();
  ASSERT_NE(q, nullptr);
  ASSERT_TRUE(q->ClickButton(kCfYes));
  host.Flush();
  EXPECT_EQ(Confirm(), nullptr);
  EXPECT_TRUE(quitPosted());

  host.Queue()->RemoveFilter(ShellCloseFilter);
  hooks = saved;
}

TEST_F(GameMenusTest, NoToQuitFromTheEndMenuBringsItBack) {
  game->GetLocalPlayer()->status = kPlayerWon;
  auto* menu = Make<CZNUIEndGameMenu>();
  ASSERT_NE(menu, nullptr);
  AskAndAnswer(menu, kEgQuit, false);
  EXPECT_TRUE(Visible(menu));
  EXPECT_EQ(menu->Pending(), 0);
  delete menu;
}

// --- A network game with a connected peer ---

// A transport whose remote mask has seat 1; the game's frames are not run.
struct PeerTransport : CNetTransport {
  void ReceiveAll() override {}
  void OnEvent(int32_t, int32_t, int32_t, int32_t) override {}
  uint8_t GetPeerMask() const override { return 0x02; }
  bool HasGameSocket() const override { return true; }
};
CNetTransport* MakePeerTransport(const TZNGameMultiSettings&, CZNCmdPump*) { return new PeerTransport(); }

// The options window reads the game speed choice back from the running
// game each time it opens; a choice the game already runs at stays the same
// choice however often the window opens (the conversion back rounds down).
TEST_F(GameMenusTest, TheGameSpeedChoiceIsKeptAcrossOpenings) {
  for (int32_t choice : {50, 14, 73, 99}) {
    SCOPED_TRACE(choice);
    TZNOptions options;
    options.GameSpeed = choice;
    SaveOptions(options);
    game->GetGameTime().SetSpeed(GameSpeedFromOption(choice));
    for (int32_t opening = 0; opening < 3; ++opening) {
      SyncOptionsWithDisplay();
      EXPECT_EQ(g_options.GameSpeed, choice) << "opening " << opening;
      SaveOptions(g_options);
    }
  }
  // A speed that no choice gives exactly is read back by the conversion.
  game->GetGameTime().SetSpeed(1021);
  SyncOptionsWithDisplay();
  EXPECT_EQ(g_options.GameSpeed, 13);
  ResetOptions();
}

// The options window over the running game, laid out by the bundled layout.
class OptionsWindowTest : public GameMenusTest {
 protected:
  void SetUp() override {
    GameMenusTest::SetUp();
    const std::string layout = ReadSource(DM_GAMEDATA "/folder/menuini/gameoptions.ini");
    ASSERT_FALSE(layout.empty());
    dir.Write("menuini/gameoptions.ini", layout);
    const std::vector<uint8_t> font = uitest::BoxFontBytes();
    dir.Write("fonts/DejaVuSans10.apf", std::string(font.begin(), font.end()));
    // A thumb of three 12-pixel frames, opaque but for its key corner.
    const auto keyed = [](int x, int y) { return x == 0 && y == 0 ? 0x7C1F : 0x3DEF; };
    SaveBmp("interface/thumb.bmp", uitest::MakeBitmap(36, 16, keyed).get());
    for (const char* f : {"interface/scrollup.bmp", "interface/scrollgrip.bmp", "interface/scrolltrack.bmp"})
      SaveBmp(f, uitest::MakeBitmap(36, 16, keyed).get());
    SaveBmp("interface/checkbox.bmp", uitest::MakeBitmap(48, 32, keyed).get());
    ResetOptions();
  }
  void TearDown() override {
    delete g_optionsWindow;
    ResetOptions();
    GameMenusTest::TearDown();
  }
  CZNUIOptions* Open() {
    OpenOptionsMenu(kOptionsGameMenu);
    host.Flush();
    host.Idle();
    return g_optionsWindow;
  }
  CUIScroll* Bar(uint32_t id) {
    auto* bar = g_optionsWindow ? g_optionsWindow->FindChildAs<CUIScroll>(id) : nullptr;
    EXPECT_NE(bar, nullptr) << id;
    return bar;
  }
  static int32_t Middle(CUIScroll* bar) { return (bar->Rect().top + bar->Rect().bottom) / 2; }
  // Takes the thumb by its middle and lets it go at x.
  void Drag(CUIScroll* bar, int32_t x) {
    const int32_t y = Middle(bar), from = bar->GetThumbPos() + 6;
    host.Move(from, y);
    host.LDown(from, y);
    host.Move(x, y);
    host.LUp(x, y);
    host.Flush();
  }
  // A click on the track before the thumb (one page back).
  void ClickBefore(CUIScroll* bar) {
    const int32_t x = bar->GetTrackStart() + 1, y = Middle(bar);
    ASSERT_LT(x, bar->GetThumbPos());
    host.Move(x, y);
    host.LDown(x, y);
    host.LUp(x, y);
    host.Flush();
  }
  void Accept() {
    ASSERT_NE(g_optionsWindow, nullptr);
    ASSERT_TRUE(g_optionsWindow->ClickButton(kOptGameAccept));
    host.Flush();
    EXPECT_EQ(g_optionsWindow, nullptr);
  }
};

// Every bar keeps what the player set: a drag to the end, then a click on
// the track one page back, are what Accept keeps and what the next opening
// shows.
TEST_F(OptionsWindowTest, AcceptKeepsWhereThePlayerLeftEachBar) {
  const struct {
    uint32_t id;
    int32_t TZNOptions::*field;
  } bars[] = {{kOptSoundVolume, &TZNOptions::SoundVolume},
              {kOptMusicVolume, &TZNOptions::MusicVolume},
              {kOptSpeechVolume, &TZNOptions::SpeechVolume},
              {kOptScrollSpeed, &TZNOptions::ScrollSpeed}};
  for (const auto& b : bars) {
    SCOPED_TRACE(b.id);
    ASSERT_NE(Open(), nullptr);
    CUIScroll* bar = Bar(b.id);
    ASSERT_NE(bar, nullptr);
    Drag(bar, bar->Rect().right + 40);
    EXPECT_EQ(bar->GetPos(), 100);
    EXPECT_EQ(bar->GetThumbPos(), bar->GetTrackEnd());
    ClickBefore(bar);
    EXPECT_EQ(bar->GetPos(), 90);
    Accept();
    EXPECT_EQ(g_options.*b.field, 90);
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Bar(b.id)->GetPos(), 90);
    delete g_optionsWindow;
  }
}

// The game speed the player sets reaches the game as a speed command and
// stays the choice.
TEST_F(OptionsWindowTest, TheGameSpeedSetIsQueuedAndKept) {
  ASSERT_NE(Open(), nullptr);
  CUIScroll* bar = Bar(kOptGameSpeed);
  ASSERT_NE(bar, nullptr);
  // The left end is 1 (the bars' range starts there).
  Drag(bar, bar->Rect().left - 40);
  EXPECT_EQ(bar->GetPos(), 1);
  Accept();
  EXPECT_EQ(g_options.GameSpeed, 1);
  int32_t speed = 0;
  for (CZNCmdBase* c : Queued())
    if (auto* s = KindOf<CZNCmdSetSpeed>(c)) speed = s->speed;
  EXPECT_EQ(speed, GameSpeedFromOption(1));
  // Opened again before the command has run (the game menu keeps the game
  // paused), the window shows the choice, not the speed of the moment.
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Bar(kOptGameSpeed)->GetPos(), 1);
  EXPECT_EQ(g_options.GameSpeed, 1);
}

// Accept takes the window away from the screen: what lay beneath is painted
// again where it stood.
TEST_F(OptionsWindowTest, AcceptRepaintsWhatTheWindowCovered) {
  host.RepaintAll();
  const int32_t x = 512, y = 384;
  const int32_t beneath = host.Pixel(x, y);
  ASSERT_NE(Open(), nullptr);
  ASSERT_NE(host.Pixel(x, y), beneath);
  Accept();
  host.Idle();
  EXPECT_EQ(host.Pixel(x, y), beneath);
}

// The speed a new game starts at becomes the option; a choice that gives
// that speed is kept (the conversion back rounds down, and would lower it).
TEST_F(GameMenusTest, ANewGameGivesItsSpeedToTheOptionKeepingAChoiceThatGivesIt) {
  const struct {
    int32_t choice;      // the option before the game starts
    int32_t settings;    // the settings' game speed (-1: the constants' speed)
    int32_t normal;      // [GamePlay] NormalSpeed
    int32_t option;      // the option afterwards
  } table[] = {
      {73, GameSpeedFromOption(73), 1000, 73},
      {40, -1, GameSpeedFromOption(40), 40},
      {14, GameSpeedFromOption(14), 1000, 14},
      {73, -1, 1000, 13},                     // a free speed starts at the constants' speed
      {50, 250000, 1000, OptionFromGameSpeed(250000)},  // the unlimited value
  };
  // The front end's hook, as the program installs it.
  const ShellHooks saved = GetShellHooks();
  GetShellHooks().setGameSpeedOption = SetGameSpeedOption;
  for (const auto& t : table) {
    SCOPED_TRACE(t.choice);
    g_constIni->SetInt("GamePlay", "NormalSpeed", t.normal);
    g_options.GameSpeed = t.choice;
    settings->gamespeed = t.settings;
    g_shell.game = nullptr;
    delete game;
    game = new MenuGame();
    g_shell.game = game;
    ASSERT_EQ(game->Start(settings), nullptr);
    EXPECT_EQ(g_options.GameSpeed, t.option);
    EXPECT_EQ(game->GetGameTime().GetSpeed(), std::clamp(t.settings == -1 ? t.normal : t.settings, 1, 100000));
  }
  GetShellHooks() = saved;
  settings->gamespeed = -1;
  ResetOptions();
}

class NetworkGameMenusTest : public GameMenusTest {
 protected:
  void SetUp() override {
    GameMenusTest::SetUp();
    if (HasFatalFailure()) return;
    g_shell.game = nullptr;
    delete game;
    game = nullptr;
    multiSettings = new TZNGameMultiSettings();
    multiSettings->ipaddresses[0] = 0x7F000001;
    multiSettings->ipaddresses[1] = 0x7F000002;
    g_shell.settings = multiSettings;
    SetNetTransportFactory(MakePeerTransport, nullptr);
    multi = new CZNGameMultiplayer();
    g_shell.game = multi;
    ASSERT_EQ(multi->Start(multiSettings), nullptr);
    ASSERT_NE(GetNetTransport(), nullptr);
    multi->SetLocalPlayer(0);
    multi->GetLocalPlayer()->status = kPlayerPlaying;
  }
  void TearDown() override {
    CloseEndMultiplayerDialog();
    for (CWindow* c = host.Desktop()->FirstChild(); c;) {
      CWindow* n = c->Next();
      if (dynamic_cast<CZNUIConfirm*>(c) || dynamic_cast<CZNUIGameMenu*>(c) || dynamic_cast<CZNUIEndGameMenu*>(c))
        delete c;
      c = n;
    }
    g_shell.game = nullptr;
    delete multi;
    g_shell.settings = settings;
    delete multiSettings;
    SetNetTransportFactory(nullptr, nullptr);
    GameMenusTest::TearDown();
  }
  CZNGameMultiplayer* multi = nullptr;
  TZNGameMultiSettings* multiSettings = nullptr;
};

TEST_F(NetworkGameMenusTest, TheGameMenuNeitherPausesNorOffersLoadSaveOrRestart) {
  const bool paused = multi->IsPaused();
  auto* menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(multi->IsPaused(), paused);
  EXPECT_EQ(GetNetTransport()->pauseRequested, 0);
  for (uint32_t id : {kGmLoad, kGmSave, kGmRestart}) EXPECT_TRUE(Disabled(menu, id)) << id;
  for (uint32_t id : {kGmOptions, kGmSurrender, kGmQuit, kGmResume}) EXPECT_FALSE(Disabled(menu, id)) << id;
  delete menu;
  EXPECT_EQ(multi->IsPaused(), paused);
  EXPECT_EQ(GetNetTransport()->pauseRequested, 0);
}

TEST_F(NetworkGameMenusTest, QuitYesAnnouncesTheDepartureInsteadOfQuitting) {
  auto* menu = Make<CZNUIGameMenu>();
  ASSERT_NE(menu, nullptr);
  AskAndAnswer(menu, kGmQuit, true);
  EXPECT_NE(GetEndMultiplayerDialog(), nullptr);
  int quits = 0;
  for (CZNCmdBase* c : Queued())
    if (auto* q = KindOf<CZNPlayerWantsToQuit>(c)) {
      ++quits;
      EXPECT_EQ(q->quitPlayer, 0);
    }
  EXPECT_EQ(quits, 1);
  delete menu;
}

TEST_F(NetworkGameMenusTest, TheEndMenuOffersNoRestart) {
  multi->GetLocalPlayer()->status = kPlayerWon;
  auto* menu = Make<CZNUIEndGameMenu>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(Disabled(menu, kGmRestart));
  EXPECT_FALSE(Disabled(menu, kGmSave));
  EXPECT_EQ(Text(menu, kEgTitle), "You win");
  delete menu;
}

}  // namespace
