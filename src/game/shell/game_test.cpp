/*
 * Runs the single-player game object through start, pause, frames, music, teams and the script
 * prompt without real time or a real window. The fixture supplies a hand-driven clock and a small
 * table of constants, then publishes a new game in g_shell.game. Tests call Start when they need a
 * running game, and that leaves it paused, so those that need moving time call Resume as well.
 * Clock, constants, shell and desktop are globals, so tests that replace them put them back.
 */
#include "game/shell/game.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/hash_ini.h"
#include "foundation/profiler.h"
#include "game/shell/app_main.h"
#include "game/shell/config_ini.h"
#include "game/shell/game_loop.h"
#include "game/shell/game_settings.h"
#include "foundation/message_heap.h"
#include "game/shell/music_player.h"
#include "gfx/system_window.h"
#include "os/events.h"
#include "script/script_host.h"
#include "persist/thread_manager.h"
#include "foundation/file_service.h"
#include "foundation/os_file_service.h"
#include "game/shell/app_main.h"
#include "gfx/desktop.h"
#include "game/map/map.h"
#include "sprites/color_routines.h"
#include <algorithm>
#include <climits>
#include "os/file.h"
#include "testsupport/temp_dir.h"
#include "ui/dialog.h"
#include "ui/headless_host.h"

namespace {

// Milliseconds, moved forward by the tests alone, so tick and frame counts come out the same on
// any machine.
uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }

class GameTest : public ::testing::Test {
 protected:
  // The clock and the constants are in place before the game is built. Start takes its speed from
  // these constants when the settings give none.
  void SetUp() override {
    g_now = 0;
    SetRealTimeClock(FakeClock);
    m_savedIni = g_constIni;
    g_constIni = new CHashIni(8, 64, nullptr, false);
    g_constIni->SetInt("ZNTIME", "GameSpeed", 1000);
    g_constIni->SetInt("GamePlay", "NormalSpeed", 1000);
    m_game = new CZNGameSingle();
    g_shell.game = m_game;
  }
  // The shell's pointer is cleared before the game is deleted, so it never refers to a dead
  // object, and the constants outlive the game that used them. The real clock comes back last.
  void TearDown() override {
    g_shell.game = nullptr;
    g_shell.editor = false;
    delete m_game;
    delete g_constIni;
    g_constIni = m_savedIni;
    SetRealTimeClock(nullptr);
  }

  CHashIni* m_savedIni = nullptr;
  CZNGameSingle* m_game = nullptr;
  TZNGameSingleSettings m_settings;
};

// Race 2 asks for a draw, and Start replaces it with 0 or 1 in the first eight slots. The expected
// row belongs to seed 111, so a change in the generator or in the order of draws breaks it.
TEST_F(GameTest, StartDrawsRandomRacesFromTheSyncGenerator) {
  m_settings.syncseed = 111;
  for (auto& p : m_settings.playerdata) p.race = 2;
  m_settings.playerdata[9].race = 2;
  ASSERT_EQ(m_game->Start(&m_settings), nullptr);
  const int32_t expected[8] = {1, 0, 1, 1, 0, 1, 0, 1};
  for (int32_t n = 0; n < 8; ++n) EXPECT_EQ(m_game->GetPlayer(n)->race, expected[n]) << n;
  EXPECT_EQ(m_game->GetPlayer(9)->race, 2);  // only the first eight draw a race
  EXPECT_EQ(m_game->GetPlayer(5)->ID(), 5);
  // The generator advanced sixteen times.
  CLcgRandom reference;
  reference.SetSeed(111);
  for (int32_t n = 0; n < 16; ++n) reference.Range(0, 1);
  // Comparing the generator's state also catches a draw added or dropped after the last race,
  // which the races themselves would not show.
  EXPECT_EQ(m_game->GetSyncRandom().GetState(), reference.GetState());
  EXPECT_FALSE(m_game->IsGameOver());
  EXPECT_TRUE(m_game->IsDataReady());
  EXPECT_TRUE(m_game->IsPaused());  // until the loop's Resume
  EXPECT_EQ(m_game->GetGameTime().GetSpeed(), 1000);
  EXPECT_EQ(GetGameHashes().HashOfHashes(), 0u);
}

TEST_F(GameTest, StartPointsOutsideTheMapAreMovedOntoIt) {
  // Start points from a damaged map pack or replay: the view centres on the
  // local player's, and a placement may use any of them.
  SetCurrentMap(new CZNMap(1024, 1024));
  // Each coordinate is moved by itself to the nearest one on the map, which runs from 0 to 1023.
  // So (-1, 70000) becomes (0, 1023), while a valid partner such as 300 stays.
  struct Case {
    int32_t x, y, wantX, wantY;
  } cases[] = {
      {300, INT32_MIN, 300, 0},
      {INT32_MAX, 500, 1023, 500},
      {-1, 70000, 0, 1023},
      {1000, 1023, 1000, 1023},  // on the map: unchanged
  };
  for (int32_t n = 0; n < 4; ++n) {
    m_settings.playerdata[n].startx = cases[n].x;
    m_settings.playerdata[n].starty = cases[n].y;
  }
  ASSERT_EQ(m_game->Start(&m_settings), nullptr);
  for (int32_t n = 0; n < 4; ++n) {
    EXPECT_EQ(m_game->GetPlayer(n)->startpoint.x, cases[n].wantX) << n;
    EXPECT_EQ(m_game->GetPlayer(n)->startpoint.y, cases[n].wantY) << n;
  }
  // The game's destructor takes the map and the view with it.
}

TEST_F(GameTest, WithoutPlayerColoursTheSpecialOwnersTakeTheSpareColour) {
  // id13 red 200, green 40, blue 8: 5 bits each (25, 5, 1) in 15-bit RGB.
  g_constIni->SetString("PlayerColors", "id13", "200, 40, 8");
  // Dropping the low three bits gives 200 / 8 = 25, 40 / 8 = 5 and 8 / 8 = 1.
  const uint32_t spare = (25u << 10) | (5u << 5) | 1u;
  for (int32_t colorize = 0; colorize < 2; ++colorize) {
    CZNGameSingle game;
    g_shell.game = &game;
    TZNGameSingleSettings s;
    s.colorize = colorize;
    // Gives each player a different colour, so a colour taken from the wrong slot would be
    // noticed.
    for (int32_t p = 0; p < 16; ++p) s.playerdata[p].color = 0x1234 + p;
    ASSERT_EQ(game.Start(&s), nullptr);
    for (int32_t p = 13; p < 16; ++p) {
      // With colorize 0, players 14 and 15 take the id13 constant, but player 13 keeps the colour
      // from its own settings. With colorize 1 the three keep theirs.
      const uint32_t expected = (colorize || p == 13) ? uint32_t(0x1234 + p) : spare;
      EXPECT_EQ(game.GetPlayer(p)->color, expected) << "colorize " << colorize << " player " << p;
      uint16_t ramp[64];
      BuildShadeRamp(static_cast<uint16_t>(expected), ramp);
      // The 64 shades must match the final colour, so Start has to build them after it has
      // replaced the colour.
      EXPECT_TRUE(std::equal(ramp, ramp + 64, game.GetPlayer(p)->shades)) << "colorize " << colorize << " player " << p;
    }
  }
  g_shell.game = m_game;
}

TEST_F(GameTest, GameSpeedFromSettingsOrConstants) {
  struct Case {
    int32_t settings, constant, speed;
  };
  // A setting of -1 means none is given and the constant is used; the result is then held within 1
  // to 100000. So -1 with constant 0 gives 1, and 250000 gives 100000. A setting of 0 counts as
  // given: it becomes 1 and the constant 100 is ignored.
  const Case cases[] = {{-1, 1000, 1000}, {-1, 0, 1}, {250000, 100, 100000}, {0, 100, 1}, {500, 100, 500}};
  for (const Case& c : cases) {
    CZNGameSingle game;
    g_shell.game = &game;
    g_constIni->SetInt("GamePlay", "NormalSpeed", c.constant);
    TZNGameSingleSettings s;
    s.gamespeed = c.settings;
    ASSERT_EQ(game.Start(&s), nullptr);
    EXPECT_EQ(game.GetGameTime().GetSpeed(), c.speed) << c.settings << " " << c.constant;
  }
  g_shell.game = m_game;
}

TEST_F(GameTest, StartWithoutGameSpeedFails) {
  delete g_constIni;
  // An empty table leaves Start without a speed, because m_settings.gamespeed is still -1.
  // TearDown deletes this table in place of the first.
  g_constIni = new CHashIni(8, 64, nullptr, false);
  EXPECT_EQ(m_game->Start(&m_settings), ERR_UNKNOWN);
}

// SetPause returns the state in force afterwards, so 0 answers a refused pause. The pause that
// Start sets has no menu, and asking for it again adds none; the menu comes with a pause that
// TogglePause begins from running.
TEST_F(GameTest, SetPauseRules) {
  // Before Start the game is over: pausing is refused.
  EXPECT_EQ(m_game->SetPause(1), 0);
  EXPECT_FALSE(m_game->IsPaused());
  ASSERT_EQ(m_game->Start(&m_settings), nullptr);
  EXPECT_TRUE(m_game->IsPaused());
  EXPECT_EQ(m_game->SetPause(1), 1);  // already in force: no menu
  EXPECT_FALSE(m_game->IsPauseMenuShown());
  m_game->Resume(0);
  EXPECT_FALSE(m_game->IsPaused());
  m_game->TogglePause(0);
  EXPECT_TRUE(m_game->IsPaused());
  EXPECT_TRUE(m_game->IsPauseMenuShown());
  m_game->TogglePause(0);
  EXPECT_FALSE(m_game->IsPauseMenuShown());
  m_game->SetGameOver(true);
  EXPECT_EQ(m_game->SetPause(1), 0);
  EXPECT_FALSE(m_game->IsPaused());
}

TEST_F(GameTest, ThePauseWindowIsATemplateDialogOnTheDesktop) {
  TempDir dir;
  ScopedChdir cd(dir.Path());
  // The working directory has just changed, so paths remembered from before must not be reused.
  os::ForgetPathCache();
  FileMountTableInit(4);
  ASSERT_EQ(MountWin32FileService(), nullptr);
  CUIHeadlessHost host(640, 480);
  SetAppDesktop(host.Desktop());
  ASSERT_EQ(m_game->Start(&m_settings), nullptr);
  // Start leaves the game paused, so without this the first TogglePause would end a pause instead
  // of opening the window.
  m_game->Resume(0);
  // No template: the game pauses without a window.
  m_game->TogglePause(0);
  EXPECT_TRUE(m_game->IsPauseMenuShown());
  EXPECT_EQ(host.Desktop()->FirstChild(), nullptr);
  m_game->TogglePause(0);
  // Written after a pause that found no template, so the next pause must look for the file again
  // and not remember that it was missing.
  dir.Write("menuini/Paused.ini",
            "[Paused]\nType=Dialog\nRectWH=240, 40, 160, 44\n\n[Paused Objects]\nZone=\nInfo=\n\n"
            "[Zone]\nType=Control\nId=0x10001\nRectWH=0, 0, 160, 44\n"
            "[Info]\nType=InfobarIcon\nId=5\n");
  m_game->TogglePause(0);
  CWindow* shown = host.Desktop()->FirstChild();
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(KindOf<CUITemplateDlg>(shown), nullptr);
  EXPECT_EQ(shown->Rect().left, 240);
  // Built with the game's control types (the basic registry has no InfobarIcon).
  EXPECT_NE(shown->FindChild(5), nullptr);
  m_game->TogglePause(0);
  EXPECT_FALSE(m_game->IsPauseMenuShown());
  EXPECT_EQ(host.Desktop()->FirstChild(), nullptr);
  // The desktop may go first: the game then forgets the window.
  m_game->TogglePause(0);
  ASSERT_NE(host.Desktop()->FirstChild(), nullptr);
  // Deletes the window behind the game's back. The TogglePause that follows ends the pause and
  // must not touch or delete it a second time.
  delete host.Desktop()->FirstChild();
  m_game->TogglePause(0);
  // Clears the global before host leaves scope at the end of the test, so it does not keep
  // pointing at a dead desktop.
  SetAppDesktop(nullptr);
  FileMountTableFree();
}

TEST_F(GameTest, PromptTexts) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Text that is one plain identifier becomes a call. A trailing blank, a leading digit, an
  // operator or existing brackets leave it unchanged, as does empty input.
  const Case cases[] = {{"Foo", "Foo();"},           {"_a1", "_a1();"},     {"Foo()", "Foo()"},
                        {"Foo ", "Foo "},             {"1abc", "1abc"},      {"a+b", "a+b"},
                        {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(PromptText(c.in), c.out) << c.in;
}

TEST_F(GameTest, FramesStartTicksEvery150ms) {
  ASSERT_EQ(m_game->Start(&m_settings), nullptr);
  m_game->Resume(0);
  // 60 frames of 50 ms make 3000 ms, and 3000 / 150 gives the 20 ticks expected below.
  for (int i = 0; i < 60; ++i) {  // 3 s of 50 ms frames
    g_now += 50;
    ASSERT_EQ(m_game->Frame(), nullptr);
  }
  EXPECT_EQ(m_game->GetGameTime().GetTickCounter(), 20u);
  // Each tick end holds consumed real time back, so game time trails the
  // clock by up to 49 ms: tick 20 runs 2851..3001.
  EXPECT_EQ(m_game->GetGameTimeValue(), 2971u);
  EXPECT_EQ(m_game->GetFrameCounter(), 0u);  // nothing drawn without a map window
  EXPECT_EQ(m_game->Frame(), nullptr);
  // The base class has no frame of its own and answers with an error, which a derived game must
  // replace by overriding Frame.
  CZNBasicGame plain;
  g_shell.game = &plain;
  EXPECT_EQ(plain.Frame(), ERR_NOTIMPL);
  g_shell.game = m_game;
}

// A music player whose sound side is watched.
class WatchedMusic : public CZNMusicPlayer {
 public:
  WatchedMusic(CZNBasicGame* game, std::vector<std::string> tracks) : CZNMusicPlayer(game) {
    m_tracks = std::move(tracks);
  }
  bool IsMusicEnabled() override { return true; }
  bool IsMusicPlaying() override { return playing; }
  // Records the path and reports success without making a sound. It leaves playing alone, so the
  // test decides when a track has ended.
  const char* PlayTrack(const std::string& path) override {
    played.push_back(path);
    return nullptr;
  }
  bool playing = false;
  std::vector<std::string> played;
};

// The player's thread looks every 2000 ms of real time. At 0 the game time is too low; at 2000 the
// track starts; through 6000 it counts as playing; at 8000 it has ended and starts again. With a
// single track in the list, a repeat is allowed.
TEST_F(GameTest, OneTrackRepeatsAfterItEnded) {
  ASSERT_EQ(m_game->Start(&m_settings), nullptr);
  m_game->Resume(0);
  ThreadManager* real = m_game->GetRealTimeThreadManager();
  WatchedMusic music(m_game, {"music/a.ogg"});
  music.Start();
  real->RunUntil(0);
  EXPECT_TRUE(music.played.empty());  // game time not above 100 yet
  m_game->GetGameTime().Advance(101);
  real->RunUntil(2000);
  ASSERT_EQ(music.played.size(), 1u);
  music.playing = true;
  real->RunUntil(6000);
  EXPECT_EQ(music.played.size(), 1u);
  music.playing = false;
  real->RunUntil(8000);
  EXPECT_EQ(music.played, (std::vector<std::string>{"music/a.ogg", "music/a.ogg"}));
}

TEST_F(GameTest, NoTrackPlaysTwiceRunning) {
  ASSERT_EQ(m_game->Start(&m_settings), nullptr);
  m_game->GetGameTime().Advance(101);
  ThreadManager* real = m_game->GetRealTimeThreadManager();
  WatchedMusic music(m_game, {"music/a.ogg", "music/b.ogg"});
  music.Start();
  real->RunUntil(2000 * 40);
  // Looks at 0, 2000 and so on up to 80000 make 41, and each starts a track because playing stays
  // false.
  ASSERT_EQ(music.played.size(), 41u);
  for (size_t i = 1; i < music.played.size(); ++i)
    EXPECT_NE(music.played[i], music.played[i - 1]) << i;
}

TEST_F(GameTest, NoMusicInTheEditor) {
  ASSERT_EQ(m_game->Start(&m_settings), nullptr);
  m_game->GetGameTime().Advance(101);
  // TearDown sets this flag back, so the test does not need to.
  g_shell.editor = true;
  WatchedMusic music(m_game, {"music/a.ogg"});
  music.Start();
  m_game->GetRealTimeThreadManager()->RunUntil(10000);
  EXPECT_TRUE(music.played.empty());
}

// Start is not called, since the players exist from construction. A player belongs to its own team
// even when it is not allied; another joins if both are allied and the relations fit in both
// directions.
TEST_F(GameTest, TeamMembers) {
  CZNPlayer* p0 = m_game->GetPlayer(0);
  std::vector<int32_t> team;
  m_game->CollectTeamMembers(0, &team);
  EXPECT_EQ(team, (std::vector<int32_t>{0}));
  p0->allied = 1;
  // Relation 1 towards player 0 and 3 in return are enough for player 1 to join, whereas the 2
  // given to player 2 below keeps it out.
  for (int32_t n : {1, 2, 3, 9}) {
    m_game->GetPlayer(n)->allied = 1;
    m_game->GetPlayer(n)->relations[0] = 1;
    p0->relations[n] = 3;
  }
  m_game->GetPlayer(2)->relations[0] = 2;  // not both ways
  m_game->GetPlayer(3)->allied = 0;        // not allied-capable
  team.clear();
  m_game->CollectTeamMembers(0, &team);
  EXPECT_EQ(team, (std::vector<int32_t>{0, 1}));  // player 9 is not among the first eight
  p0->allied = 0;
  team.clear();
  m_game->CollectTeamMembers(0, &team);
  EXPECT_EQ(team, (std::vector<int32_t>{0}));
}

// Both constants are required, so CreateGameScreen keeps failing until x and y are present.
TEST_F(GameTest, HelpTextPlaceFromTheConstants) {
  EXPECT_NE(m_game->CreateGameScreen(), nullptr);  // x missing
  g_constIni->SetInt("HelpText", "x", 10);
  EXPECT_NE(m_game->CreateGameScreen(), nullptr);  // y missing
  g_constIni->SetInt("HelpText", "y", 4);
  EXPECT_EQ(m_game->CreateGameScreen(), nullptr);
  EXPECT_EQ(m_game->GetHelpTextX(), 10);
  EXPECT_EQ(m_game->GetHelpTextY(), 4);
}

TEST_F(GameTest, FrameTimeTriggerStartsAndStopsTheProfiler) {
  AppConfig saved = g_config;
  g_config.profileSmart = true;
  g_config.frameTimeTriggerOn = 100;
  g_config.frameTimeTriggerOff = 50;
  g_config.frameTimeTriggerOffStreak = 3;
  ProfilerCreate();
  // The trigger remembers the last frame's time and its streak between calls, so it is cleared
  // before and after the test.
  ResetFrameTimeProfileTrigger();
  // Differences between the times count as frame times. 1000 to 1100 is 100, not above the limit;
  // 1201 adds 101 and starts the profiler. 1310 and 1320 are two short frames, but the 60 ms up to
  // 1380 breaks the streak, so it takes 1390, 1400 and 1410 to reach three and stop.
  const struct {
    uint32_t now;
    bool running;
  } steps[] = {{1000, false}, {1100, false}, {1201, true},  {1300, true},
               {1310, true},  {1320, true},  {1380, true},  {1390, true},
               {1400, true},  {1410, false}};
  for (const auto& step : steps) {
    FrameTimeProfileStep(step.now);
    EXPECT_EQ(g_profiler->IsRunning(), step.running) << step.now;
  }
  ProfilerSave(nullptr);
  ResetFrameTimeProfileTrigger();
  g_config = saved;
}

TEST_F(GameTest, TheCloseRequestQuitsThroughTheGame) {
  os::Event ev;
  // Empties the queue first, so a Quit found at the end can only come from the close request.
  while (os::PollEvent(&ev)) {
  }
  HeapMessage other;
  other.id = kEvClose;
  other.sender.kind = kMsgAddrSystem;
  // A value the filter would not give, so the 0 checked later shows that it was written.
  int32_t result = 7;
  // A return of 1 passes the message on, and 0 means the filter has dealt with it and set the
  // result.
  EXPECT_EQ(ShellCloseFilter(&other, &result), 1);  // not the main window's
  HeapMessage close;
  close.id = kEvClose;
  close.sender.kind = kMsgAddrMainWindow;
  EXPECT_EQ(ShellCloseFilter(&close, &result), 0);
  EXPECT_EQ(result, 0);  // the window stays; the program quits
  bool quit = false;
  while (os::PollEvent(&ev)) quit = quit || ev.type == os::EventType::Quit;
  EXPECT_TRUE(quit);
}

TEST_F(GameTest, PromptCompilesAndRuns) {
  // Prompt needs the script host running, and it is freed again at the end. The second prompt
  // compiles as "NoSuchFunction();" and fails for want of such a function; "1abc" is no
  // identifier, so it goes in unchanged and fails as well.
  ASSERT_EQ(InitScriptHost(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(m_game->Prompt("int a; a = 1 + 2;"), nullptr);
  EXPECT_EQ(m_game->Prompt("NoSuchFunction"), ERR_UNKNOWN);  // compiled as a call
  EXPECT_EQ(m_game->Prompt("1abc"), ERR_UNKNOWN);
  FreeScriptHost();
}

}  // namespace
