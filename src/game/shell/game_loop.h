// The loop over games and the requests served between frames.
//
// The loop obtains a settings object (front end, editor start, network
// start, or "data/settings.xml" when [system] MainMenu is 0), creates the
// game object of the settings' kind, runs it frame by frame and deletes game
// and settings before the next turn. Between frames each pass serves at most
// one pending request, the first of: save, load, replay, change map,
// test-play toggle, restart; with none pending, the end flag ends the game.
//
// A turn whose settings cannot be read or whose game cannot be created or
// started is reported with the file it lacked (startup_failure.h).
//
// The request setters are the only way menus, scripts, the editor and the
// transport ask for these. Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CZNBasicGame;
class TZNBasicGameSettings;
struct LaunchOptions;

struct ShellRequests {
  int32_t save = 0, load = 0, replay = 0, changeMap = 0, testPlay = 0, restart = 0, end = 0;
  std::string path = "test.svg";  // shared by save, load and replay
  std::string changeMapName;
};

struct ShellState {
  TZNBasicGameSettings* settings = nullptr;
  TZNBasicGameSettings* editorSettings = nullptr;  // kept during a test play
  CZNBasicGame* game = nullptr;
  bool editor = false;
  bool testPlay = false;
  bool loading = false;
  bool saving = false;
  ShellRequests requests;
};
extern ShellState g_shell;

void RequestSaveGame(std::string file);
// True while a conversation is open: a requested save or change of map
// stays pending until it closes, so neither cuts into the conversation.
bool ConversationHoldsRequests();
void RequestLoadGame(std::string file);
void RequestLoadReplay(std::string file);
void RequestChangeMap(std::string mapName);
void RequestTestPlayToggle();
void RequestRestart();
void RequestEndGame();

// The message pump run before every pass: false when the program must quit.
typedef bool (*MessagePumpFn)();
void SetMessagePump(MessagePumpFn fn);
// Runs the registered pump once: false when the program must quit (true
// without a pump).
bool PumpMessagesOnce();

// How the loop waits before each pass. A pass is never started sooner than
// a 60th of a second after the one before. A running game then starts its
// next pass at once (its frames follow real time); otherwise (menus, a
// paused game) nothing moves by itself (unless something waits to be
// repainted), so the loop sleeps until an input
// event, the next due window message or a longest idle wait (a paused game
// keeps a slow beat for its real-time animations), whichever comes first.
// Runs on a stepped clock never wait (SetPassWaiting(false)), so they stay
// exact and as fast as the machine allows.
void SetPassWaiting(bool waits);
// Headless runs, and runs while a script counts passes (scripted input, a
// close or a screenshot after N passes), keep one pass a frame and never
// sleep longer: nothing but their own script would wake them.
void SetPassIdleSleep(bool allowed);
// The time from `now` to the start of the next pass, in ms, by the rules
// above; `nextMessage` is the due time of the first queued window message
// (hasMessage false: none). Times are TickCountMs values.
struct PassTiming {
  uint32_t now = 0;
  uint32_t lastPass = 0;  // start of the previous pass
  bool gameRunning = false;
  bool gamePaused = false;
  bool paintPending = false;  // the desktop has rectangles left to repaint
  bool hasMessage = false;
  uint32_t nextMessage = 0;
};
uint32_t PassWaitMs(const PassTiming& t);
// Waits before a pass (the message pump calls it first).
void WaitBeforePass();

// Which request the pass served (for the log and tests).
enum class ServedRequest : uint8_t { None, Save, Load, Replay, ChangeMap, TestPlay, Restart, End };
// Serves the first pending request; *served tells which. An error answer
// ends the game session.
const char* ServeOneRequest(ServedRequest* served);

const char* CreateGameFromSettings();
const char* StartGame();
const char* RunGameSession();
const char* RestartGame();
const char* StartEditorTestPlay();
bool StartEditor(TZNBasicGameSettings** out, LaunchOptions* options);

// The whole loop; answers when no further turn is to run.
void RunGamesLoop(LaunchOptions* options, int32_t mainMenu);
