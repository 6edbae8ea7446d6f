/*
 * Runs the shell loop without a real game, front end or clock. FakeGame and the fake hooks append
 * each call to g_trace, so a test compares the whole order of calls, and CountedPump ends a
 * session after a chosen number of passes. The LoopTest fixture resets g_shell, the hooks and the
 * pump around each test, because the loop keeps its state in globals. PassWaitMs is a plain
 * function of its inputs and is tested with a table.
 */
#include "game/shell/game_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/shell/basic_game.h"
#include "game/shell/game_settings.h"
#include "game/shell/launch_options.h"
#include "game/shell/shell_services.h"

namespace {

std::vector<std::string> g_trace;
int g_pumpsLeft = 0;

class FakeGame : public CZNBasicGame {
 public:
  const char* InitGame() override { return Note("init"); }
  const char* Start(TZNBasicGameSettings*) override { return Note("start"); }
  const char* Resume(int32_t) override { return Note("resume"); }
  const char* Pause(int32_t) override { return Note("pause"); }
  const char* Frame() override { return Note("frame"); }
  const char* End() override { return Note("end"); }
  const char* DoneGame() override { return Note("done"); }
  const char* ChangeMap(const char* name) override { return Note(std::string("map ") + name); }
  // Answering null makes each overridden step succeed; a test that needs a failure overrides that
  // step again.
  const char* Note(const std::string& s) {
    g_trace.push_back(s);
    return nullptr;
  }
};

GameKind g_kind = GameKind::Single;
CZNBasicGame* RecordKind(GameKind k) {
  g_kind = k;
  return new FakeGame();
}

// Grants g_pumpsLeft passes, then reports quit. The refusing call counts down as well, so a
// session ended by the pump leaves -1. It does not call WaitBeforePass, so the tests never sleep.
bool CountedPump() { return g_pumpsLeft-- > 0; }
CZNBasicGame* GameLoopMakeGame(GameKind) { return new FakeGame(); }
const char* FakeSave(const char* path) {
  g_trace.push_back(std::string("save ") + path);
  return nullptr;
}
const char* FakeLoad(const char* path) {
  g_trace.push_back(std::string("load ") + path);
  return nullptr;
}
const char* FakeReplay(const char* path) {
  g_trace.push_back(std::string("replay ") + path);
  return nullptr;
}

class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace.clear();
    // The shell state is overwritten without deleting anything, which relies on TearDown of the
    // previous test having freed the game and settings.
    g_shell = ShellState();
    ShellHooks& h = GetShellHooks();
    h = ShellHooks();
    h.createGame = GameLoopMakeGame;
    h.saveGame = FakeSave;
    h.loadGame = FakeLoad;
    h.loadReplay = FakeReplay;
    SetMessagePump(CountedPump);
  }
  void TearDown() override {
    delete g_shell.game;
    delete g_shell.settings;
    // Also drops the pointers just deleted and any request flags left set.
    g_shell = ShellState();
    GetShellHooks() = ShellHooks();
    SetMessagePump(nullptr);
  }
};

// How long the loop sleeps before a pass: a running game (or a repaint
// waiting) only keeps to one pass a frame; menus and a paused game sleep
// until the next due message or their longest wait, never sooner than a
// frame after the previous pass; tick counts wrap.
TEST(PassWait, SleepsUntilSomethingIsDue) {
  // The want column follows from the 16 ms frame. In the wrap case the previous pass is 16 ms old,
  // so the spacing adds nothing, and from 0xFFFFFFF0 to 0x10 is 32 ms. The running game that is
  // late ignores its queued message and starts at once.
  const struct {
    const char* name;
    uint32_t now, lastPass;
    bool running, paused, paint, message;
    uint32_t nextMessage;
    uint32_t want;
  } cases[] = {
      {"menu, nothing queued", 1000, 500, false, false, false, false, 0, 100},
      {"menu, a message in 30 ms", 1000, 500, false, false, false, true, 1030, 30},
      {"menu, a message in 5 ms, last pass 2 ms ago", 1000, 998, false, false, false, true, 1005, 14},
      {"menu, a message overdue", 1000, 500, false, false, false, true, 990, 0},
      {"menu, a message overdue, last pass 6 ms ago", 1000, 994, false, false, false, true, 990, 10},
      {"menu, a repaint waits", 1000, 990, false, false, true, false, 0, 6},
      {"running game, last pass 10 ms ago", 1000, 990, true, false, false, false, 0, 6},
      {"running game, late", 1000, 900, true, false, false, true, 5000, 0},
      {"paused game, nothing queued", 1000, 500, true, true, false, false, 0, 100},
      {"paused game, a message in 40 ms", 1000, 500, true, true, false, true, 1040, 40},
      {"menu, the tick count wraps", 0xFFFFFFF0u, 0xFFFFFFE0u, false, false, false, true, 0x10u, 32},
      {"menu, a message far off", 1000, 500, false, false, false, true, 900000, 100},
  };
  for (const auto& c : cases) {
    PassTiming t;
    t.now = c.now;
    t.lastPass = c.lastPass;
    t.gameRunning = c.running;
    t.gamePaused = c.paused;
    t.paintPending = c.paint;
    t.hasMessage = c.message;
    t.nextMessage = c.nextMessage;
    EXPECT_EQ(PassWaitMs(t), c.want) << c.name;
  }
}

TEST_F(LoopTest, OneRequestPerPassInOrder) {
  g_shell.settings = new TZNGameSingleSettings();
  ASSERT_EQ(CreateGameFromSettings(), nullptr);
  // Raised in the reverse of the serving order, so the trace shows that priority decides and not
  // the time of the request.
  RequestRestart();
  RequestTestPlayToggle();  // outside the editor and a test play: nothing
  RequestChangeMap("north");
  RequestLoadReplay("r.rpl");
  RequestLoadGame("l.svg");
  RequestSaveGame("s.svg");  // the path is shared: the last setter's
  // Six passes serve the six requests and two more only run a frame; the ninth call of the pump
  // reports quit.
  g_pumpsLeft = 8;
  ASSERT_EQ(RunGameSession(), nullptr);
  std::vector<std::string> expected = {
      // A pending load or replay: the session does not start the game itself.
      "save s.svg", "frame",                  // pass 1
      "load s.svg", "resume", "frame",        // pass 2
      "replay s.svg", "resume", "frame",      // pass 3
      "pause", "map north", "resume", "frame",  // pass 4
      "frame",                                // pass 5: test play toggle, nothing
      "end", "done", "init", "start", "resume", "frame",  // pass 6: restart
      "frame", "frame",                       // passes 7, 8
      "end", "done"};                         // the pump reported quit
  EXPECT_EQ(g_trace, expected);
  EXPECT_EQ(g_shell.game, nullptr);
  const ShellRequests& r = g_shell.requests;
  // The flags are zero or one, so a sum of 0 means that not one is still pending.
  EXPECT_EQ(r.save + r.load + r.replay + r.changeMap + r.testPlay + r.restart, 0);
}

TEST_F(LoopTest, EndFlagEndsWithoutAFrame) {
  g_shell.settings = new TZNGameSingleSettings();
  ASSERT_EQ(CreateGameFromSettings(), nullptr);
  // Only a pending load or replay keeps the session from starting the game, so init, start and
  // resume still appear. The first pass then serves the end request and leaves before its frame.
  RequestEndGame();
  g_pumpsLeft = 5;
  ASSERT_EQ(RunGameSession(), nullptr);
  std::vector<std::string> expected = {"init", "start", "resume", "end", "done"};
  EXPECT_EQ(g_trace, expected);
  EXPECT_EQ(g_shell.requests.end, 0);
}

TEST_F(LoopTest, GameObjectFollowsSettingsClass) {
  GetShellHooks().createGame = RecordKind;
  EXPECT_EQ(CreateGameFromSettings(), ERR_UNKNOWN);  // no settings
  g_shell.settings = new TZNGameMultiSettings();
  ASSERT_EQ(CreateGameFromSettings(), nullptr);
  EXPECT_EQ(g_kind, GameKind::Multiplayer);
  // The test replaces the settings itself, while CreateGameFromSettings deletes the previous game
  // each time.
  delete g_shell.settings;
  g_shell.settings = new TZNGameAdvSettings();
  ASSERT_EQ(CreateGameFromSettings(), nullptr);
  EXPECT_EQ(g_kind, GameKind::Adventure);
  delete g_shell.settings;
  g_shell.settings = new TZNEditSettings();
  EXPECT_EQ(CreateGameFromSettings(), ERR_UNKNOWN);  // edit settings outside the editor
  // The same settings object is accepted now, because the editor flag decides before the class is
  // looked at.
  g_shell.editor = true;
  ASSERT_EQ(CreateGameFromSettings(), nullptr);
  EXPECT_EQ(g_kind, GameKind::Editor);
  GetShellHooks().createGame = nullptr;
  g_shell.editor = false;
  delete g_shell.settings;
  g_shell.settings = new TZNGameSingleSettings();
  // The settings are valid here, so the check of the kind passes and the missing hook is what gets
  // reported.
  EXPECT_EQ(CreateGameFromSettings(), ERR_NOTIMPL);  // nothing registered
}

TEST_F(LoopTest, EditorTestPlayAnswersItsErrorUntilTheEditorExists) {
  EXPECT_EQ(StartEditorTestPlay(), ERR_UNKNOWN);  // not in the editor
  g_shell.editor = true;
  EXPECT_EQ(StartEditorTestPlay(), ERR_UNKNOWN);  // no game object
  g_shell.settings = new TZNEditSettings();
  ASSERT_EQ(CreateGameFromSettings(), nullptr);
  // The request ends the session with the error instead of passing for done.
  RequestTestPlayToggle();
  g_pumpsLeft = 3;
  // The game starts normally, and the first pass serves the toggle, which fails because no
  // prepareTestPlay hook is registered. That error becomes the session's answer, with two of the
  // three passes unused.
  EXPECT_EQ(RunGameSession(), ERR_NOTIMPL);
  EXPECT_EQ(g_shell.requests.testPlay, 0);
  // The refusal comes before StartEditorTestPlay touches any shell state, so the flags still
  // describe the editor.
  EXPECT_TRUE(g_shell.editor);
  EXPECT_FALSE(g_shell.testPlay);
}

// Starts like any FakeGame and fails in its first frame, which takes the path where RunGamesLoop,
// not EndAndDelete, removes the game.
struct FrameError : FakeGame {
  const char* Frame() override { return ERR_WHATAMESS; }
};

TEST_F(LoopTest, FrameErrorEndsTheSessionAndLoopDeletesTheGame) {
  GetShellHooks().createGame = [](GameKind) -> CZNBasicGame* { return new FrameError(); };
  GetShellHooks().runMainMenu = [](TZNBasicGameSettings** out, LaunchOptions*) {
    // Static because a lambda used as a plain function pointer cannot capture. It hands out
    // settings on the first turn and refuses on the second, which stops the loop.
    static int turns = 0;
    if (turns++ > 0) return false;
    *out = new TZNGameSingleSettings();
    return true;
  };
  LaunchOptions options;
  g_pumpsLeft = 100;
  RunGamesLoop(&options, 1);
  EXPECT_EQ(g_shell.game, nullptr);
  EXPECT_EQ(g_shell.settings, nullptr);
  // The failing frame ends the first session after a single pump call, and the second turn stops
  // in the menu before any session, so 100 drops by just one.
  EXPECT_EQ(g_pumpsLeft, 99);  // one pass of the first turn, then the menu said no
}

TEST_F(LoopTest, NothingRegisteredEndsTheLoopCleanly) {
  GetShellHooks() = ShellHooks();
  LaunchOptions options;
  RunGamesLoop(&options, 1);
  options.mode = kLaunchNetwork;
  RunGamesLoop(&options, 1);
  // The mode falls back to the front end even though no network hook was there to run.
  EXPECT_EQ(options.mode, kLaunchFrontEnd);
  EXPECT_EQ(g_shell.game, nullptr);
}

}  // namespace
