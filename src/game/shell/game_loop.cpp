/*
 * Drives the program from one game to the next. RunGamesLoop obtains settings, builds the game
 * object they call for and hands over to RunGameSession, which alternates the message pump, at
 * most one served request and one game frame. The Request functions only set flags in g_shell, and
 * ServeOneRequest acts on them between frames, so a game is not replaced in the middle of its own
 * frame. g_shell owns the game and both settings objects. Errors travel as const char* names, null
 * meaning success, and an error that leaves RunGameSession makes RunGamesLoop delete the game.
 */
#include "game/shell/game_loop.h"
#include "game/shell/game_multiplayer.h"
#include "game/shell/save_game.h"

#include <algorithm>
#include <utility>

#include "foundation/hash_ini.h"
#include "foundation/log.h"
#include "game/shell/basic_game.h"
#include "game/shell/editor_hooks.h"
#include "game/map/map.h"
#include "game/map/exploration.h"
#include "game/shell/edge_scroll.h"
#include "game/shell/game_settings.h"
#include "game/shell/launch_options.h"
#include "game/shell/shell_services.h"
#include "game/shell/startup_failure.h"
#include "game/shell/app_main.h"
#include "game/shell/game_screen.h"
#include "gfx/cursor_manager.h"
#include "gfx/desktop.h"
#include "gfx/system.h"
#include "os/display.h"
#include "os/events.h"
#include "os/time.h"
#include "game/gameplay/conv_window.h"

ShellState g_shell;

namespace {

MessagePumpFn g_pump = nullptr;

void GameLoopLogLine(const char* text) {
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("%s", text);
}

void Cursor(const char* name) { CursorManager::SetCursor(name); }

// Without a registered pump the answer is to go on, so a session then ends only by a request, an
// error or a network end.
bool Pump() { return g_pump ? g_pump() : true; }

void DeleteGame() {
  delete g_shell.game;
  g_shell.game = nullptr;
}

// Takes a running game down in order: edge scrolling off, End, DoneGame, then the delete. On an
// error the object stays in g_shell.game, and the caller passes the error on.
const char* EndAndDelete() {
  RemoveEdgeScroll();
  if (const char* err = g_shell.game->End()) return err;
  if (const char* err = g_shell.game->DoneGame()) return err;
  DeleteGame();
  return nullptr;
}

}  // namespace

bool ConversationHoldsRequests() {
  if (IsConversationShown()) return true;
  auto fn = GetShellHooks().conversationOpen;
  return fn && fn();
}

namespace {

// Integer division makes this 16 ms, slightly less than a true 60th of a second.
constexpr uint32_t kFrameMs = 1000 / 60;
constexpr uint32_t kIdleWaitMs = 100;    // menus: the longest sleep without a cause (their network polls)
constexpr uint32_t kPausedWaitMs = 100;  // a paused game: its animations' beat
bool g_passWaits = true;
bool g_idleSleep = true;
uint32_t g_lastPass = 0;
bool g_hadPass = false;

}  // namespace

void SetPassWaiting(bool waits) { g_passWaits = waits; }
void SetPassIdleSleep(bool allowed) { g_idleSleep = allowed; }

uint32_t PassWaitMs(const PassTiming& t) {
  // The signed view of an unsigned difference survives the wrap of the tick count: now 4 and time
  // 0xFFFFFFF8 give 12, and a time still ahead gives a negative number.
  const auto since = [&](uint32_t time) { return static_cast<int32_t>(t.now - time); };
  // The earliest start: a frame after the previous pass.
  const int32_t elapsed = since(t.lastPass);
  // 10 ms after the previous pass leaves 6 ms to wait. A negative elapsed time counts as no wait,
  // so a clock that stepped back cannot cause a long sleep.
  const uint32_t minWait = elapsed >= 0 && elapsed < int32_t(kFrameMs) ? kFrameMs - uint32_t(elapsed) : 0;
  if ((t.gameRunning && !t.gamePaused) || t.paintPending) return minWait;
  uint32_t wait = t.gameRunning ? kPausedWaitMs : kIdleWaitMs;
  if (t.hasMessage) {
    const int32_t until = -since(t.nextMessage);
    // An overdue message asks for no wait, and one further off than the idle limit is cut to that
    // limit.
    wait = until <= 0 ? 0 : std::min(wait, uint32_t(until));
  }
  // The frame spacing beats an early message: one due in 5 ms with the previous pass 2 ms ago
  // waits 14 ms, not 5.
  return std::max(wait, minWait);
}

void WaitBeforePass() {
  if (!g_passWaits) return;
  PassTiming t;
  t.now = os::TickCountMs();
  // The first pass has no predecessor, so one exactly a frame ago is assumed and the spacing adds
  // no delay.
  t.lastPass = g_hadPass ? g_lastPass : t.now - kFrameMs;
  CZNBasicGame* game = g_shell.game;
  t.gameRunning = game != nullptr;
  t.gamePaused = game && game->IsPaused();
  // Posing as a running, unpaused game makes PassWaitMs answer only the frame spacing, which rules
  // out the longer idle sleep.
  if (!g_idleSleep || os::IsHeadless()) t.gameRunning = true, t.gamePaused = false;
  if (CDesktop* desktop = GetAppDesktop()) t.paintPending = desktop->GetDirtyCount() > 0;
  if (CSystem* system = GetAppSystem()) {
    if (CMessageHeap* queue = system->GetQueue(); queue && queue->GetCount() > 0) {
      t.hasMessage = true;
      t.nextMessage = queue->NextTime();
    }
  }
  // An input event ends the sleep early, but passes still come at most once
  // a frame.
  const uint32_t wait = PassWaitMs(t);
  // With the previous pass at 1000 and an input event at 1005, the pass still starts at 1016.
  // Without this second sleep a stream of mouse events would drive passes faster than one a frame.
  if (wait > 0 && os::WaitForEvent(wait)) os::SleepUntilTick(t.lastPass + kFrameMs);
  // Read after the sleep, so the next spacing counts from the real start of this pass.
  g_lastPass = os::TickCountMs();
  g_hadPass = true;
}

void SetMessagePump(MessagePumpFn fn) { g_pump = fn; }
bool PumpMessagesOnce() { return Pump(); }

void RequestSaveGame(std::string file) {
  g_shell.requests.path = std::move(file);
  g_shell.requests.save = 1;
}
void RequestLoadGame(std::string file) {
  g_shell.requests.path = std::move(file);
  g_shell.requests.load = 1;
}
void RequestLoadReplay(std::string file) {
  g_shell.requests.path = std::move(file);
  g_shell.requests.replay = 1;
}
void RequestChangeMap(std::string mapName) {
  CloseTransportationMap();
  g_shell.requests.changeMapName = std::move(mapName);
  g_shell.requests.changeMap = 1;
}
void RequestTestPlayToggle() { g_shell.requests.testPlay = 1; }
void RequestRestart() { g_shell.requests.restart = 1; }
void RequestEndGame() { g_shell.requests.end = 1; }

// Picks the game kind and replaces g_shell.game. The editor flag is asked first and overrides the
// class of the settings; otherwise null or unrecognized settings are refused before the hook is
// looked at.
const char* CreateGameFromSettings() {
  auto create = GetShellHooks().createGame;
  GameKind kind;
  if (g_shell.editor) {
    kind = GameKind::Editor;
  } else if (!g_shell.settings) {
    GameLoopLogLine("Invalid game settings");
    return ERR_UNKNOWN;
  } else if (KindOf<TZNGameMultiSettings>(g_shell.settings)) {
    kind = GameKind::Multiplayer;
  } else if (KindOf<TZNGameSingleSettings>(g_shell.settings)) {
    kind = GameKind::Single;
  } else if (KindOf<TZNGameAdvSettings>(g_shell.settings)) {
    kind = GameKind::Adventure;
  } else {
    GameLoopLogLine("Unrecognized type of game settings");
    return ERR_UNKNOWN;
  }
  if (!create) {
    GameLoopLogLine("No game classes are registered: the game cannot be created");
    return ERR_NOTIMPL;
  }
  CZNBasicGame* game = create(kind);
  if (!game) return ERR_ALLOCFAIL;
  // The old game goes only once the new one exists, so a failed creation leaves g_shell.game as it
  // was.
  delete g_shell.game;
  g_shell.game = game;
  return nullptr;
}

// Brings the object made by CreateGameFromSettings to life. Each step runs only if the one before
// succeeded, so edge scrolling is not installed for a game whose Start failed. An error leaves the
// object in g_shell.game for the caller to deal with.
const char* StartGame() {
  Cursor("wait");
  if (!g_shell.settings || !g_shell.game) return ERR_UNKNOWN;
  if (const char* err = g_shell.game->InitGame()) return err;
  if (const char* err = g_shell.game->Start(g_shell.settings)) return err;
  // The map view scrolls at the screen edges and with the arrow keys.
  InstallEdgeScroll();
  return g_shell.game->Resume(0);
}

namespace {

const char* ServeSave() {
  // Save is first in the order of requests, so while a conversation holds it back the requests
  // behind it wait too; frames go on.
  if (ConversationHoldsRequests()) return nullptr;  // stays pending
  g_shell.saving = true;
  Cursor("wait");
  if (g_shell.editor) {
    if (g_shell.game->Save(g_shell.requests.path.c_str()))
      ShellShowMessageBox("Error", "Error saving scenario/adventure file", 0);
  } else {
    auto save = GetShellHooks().saveGame;
    const char* err = save ? save(g_shell.requests.path.c_str()) : ERR_NOTIMPL;
    // A failed save is only shown to the player. The function answers null in every case, so the
    // session goes on.
    if (err) ShellShowMessageBox("Error", "Error saving game", 0);
  }
  Cursor("default");
  g_shell.requests.save = 0;
  g_shell.saving = false;
  return nullptr;
}

// In the editor the same game object is ended and loaded again, and an error there ends the
// session. Elsewhere the hook does the loading, and LastLoadChangedGame decides whether a failed
// load can be shrugged off: an untouched game resumes, a changed one ends the session with the
// error.
const char* ServeLoad(bool* sessionOver) {
  g_shell.loading = true;
  Cursor("wait");
  const char* result = nullptr;
  if (g_shell.editor && g_shell.game) {
    if ((result = g_shell.game->End())) {
      GameLoopLogLine("Error on game shutdown");
    } else if ((result = g_shell.game->Load(g_shell.requests.path.c_str()))) {
      GameLoopLogLine("Error Loading Game");
      ShellShowMessageBox("Error", "Error loading scenario/adventure file", 0);
    }
  } else {
    auto load = GetShellHooks().loadGame;
    const char* err = load ? load(g_shell.requests.path.c_str()) : ERR_NOTIMPL;
    // A file that was not found is treated like a success here: the current game resumes with no
    // message. Errors are told apart by comparing pointers, so a hook must answer the ERR_
    // constant itself, not a copy of its text.
    if ((!err || err == ERR_FILENOTFOUND) && g_shell.game) {
      g_shell.game->Resume(0);
    } else if (err && !LastLoadChangedGame() && g_shell.game) {
      // Refused before anything changed: the message, and the game goes on.
      GameLoopLogLine("Error Loading Game");
      ShellShowMessageBox("Error", "Error loading game", 0);
      g_shell.game->Resume(0);
    } else if (err && err != ERR_FILENOTFOUND) {
      GameLoopLogLine("Error Loading Game");
      ShellShowMessageBox("Error", "Error loading game", 0);
      result = err;
    }
  }
  Cursor("default");
  g_shell.requests.load = 0;
  g_shell.loading = false;
  if (!result && !g_shell.game) *sessionOver = true;
  return result;
}

const char* ServeReplay() {
  Cursor("wait");
  auto replay = GetShellHooks().loadReplay;
  const char* err = replay ? replay(g_shell.requests.path.c_str()) : ERR_NOTIMPL;
  // Resumed before the error is looked at, because the refused cases below return straight to the
  // running game.
  if (g_shell.game) g_shell.game->Resume(0);
  Cursor("default");
  g_shell.requests.replay = 0;
  if (err == ERR_INVALIDFORMAT) {
    GameLoopLogLine("Error Loading demo, invalid format");
    ShellShowMessageBox("Error",
                        "This replay is in invalid format and cannot be loaded. It has probably "
                        "been saved with a different version of the game!",
                        0);
    return g_shell.game && !LastLoadChangedGame() ? nullptr : err;
  }
  if (err && !LastLoadChangedGame() && g_shell.game) {
    // Refused before anything changed: the message, and the game goes on.
    GameLoopLogLine("Error Loading demo");
    ShellShowMessageBox("Error", "Error loading game", 0);
    return nullptr;
  }
  return err;
}

// Pauses the game around the change and resumes it only on success. An error ends the session,
// with the request flag already cleared so that it is not served again.
const char* ServeChangeMap() {
  if (ConversationHoldsRequests()) return nullptr;
  g_shell.game->Pause(0);
  Cursor("wait");
  const char* err = g_shell.game->ChangeMap(g_shell.requests.changeMapName.c_str());
  Cursor("default");
  g_shell.requests.changeMap = 0;
  if (err) {
    GameLoopLogLine("Error changing maps");
    return err;
  }
  g_shell.requests.changeMapName.clear();
  return g_shell.game->Resume(0);
}

// Toggles between editor and test play: the editor starts a test, and a running test is torn down
// and the editor's game rebuilt from the settings set aside. In any other state only the flag is
// cleared.
const char* ServeTestPlay() {
  const char* err = nullptr;
  if (g_shell.editor) {
    Cursor("wait");
    err = StartEditorTestPlay();
    Cursor("default");
  } else if (g_shell.testPlay) {
    Cursor("wait");
    err = EndAndDelete();
    if (!err) {
      g_shell.editor = true;
      g_shell.testPlay = false;
      delete g_shell.settings;
      // Ownership moves back and editorSettings becomes null, so the same object is not deleted
      // twice.
      g_shell.settings = std::exchange(g_shell.editorSettings, nullptr);
      err = CreateGameFromSettings();
      if (!err) err = StartGame();
      if (!err && g_shell.game) {
        // The rebuilt editor game has just gone through a normal start, so fog is lifted and the
        // map explored before the editor's hook restores its own state.
        g_shell.game->FogOfWarOff();
        if (CZNMap* map = GetCurrentMap(); map && map->exploration) map->exploration->ExploreAll();
        if (auto restore = GetEditorHooks().testPlayEnded) restore(g_shell.game);
      }
    }
    Cursor("default");
  }
  g_shell.requests.testPlay = 0;
  return err;
}

}  // namespace

const char* ServeOneRequest(ServedRequest* served) {
  ShellRequests& r = g_shell.requests;
  bool over = false;
  const char* err = nullptr;
  *served = ServedRequest::None;
  if (r.save) {
    *served = ServedRequest::Save;
    err = ServeSave();
  } else if (r.load) {
    *served = ServedRequest::Load;
    err = ServeLoad(&over);
  } else if (r.replay) {
    *served = ServedRequest::Replay;
    err = ServeReplay();
  } else if (r.changeMap) {
    *served = ServedRequest::ChangeMap;
    err = ServeChangeMap();
  } else if (r.testPlay) {
    *served = ServedRequest::TestPlay;
    err = ServeTestPlay();
  } else if (r.restart) {
    *served = ServedRequest::Restart;
    // Cleared before the work, so a restart that fails does not stay pending for the next session.
    r.restart = 0;
    err = RestartGame();
  } else if (r.end) {
    *served = ServedRequest::End;
    // Nothing is torn down here; RunGameSession sees End as the served request and leaves its
    // loop.
    r.end = 0;
  }
  (void)over;
  return err;
}

// The settings object outlives the game, so the new game is built from the very same one.
const char* RestartGame() {
  if (!g_shell.game) return ERR_UNKNOWN;
  if (const char* err = EndAndDelete()) return err;
  // Restarting an adventure from its autosave belongs to the profile and
  // save-game subsystems; the same settings start again here.
  if (const char* err = CreateGameFromSettings()) return err;
  return StartGame();
}

// Swaps the editor's game for a single-player test game. Everything that can refuse or cancel
// comes first, while the editor is still whole; only then are its settings set aside and its game
// deleted.
const char* StartEditorTestPlay() {
  if (!g_shell.editor || !g_shell.game) return ERR_UNKNOWN;
  const EditorHooks& hooks = GetEditorHooks();
  if (!hooks.prepareTestPlay) {
    GameLoopLogLine("Editor test play is not available: the editor is not part of this program");
    return ERR_NOTIMPL;
  }
  if (hooks.isModified && hooks.isModified(g_shell.game) && hooks.askYesNoCancel) {
    Cursor("default");
    const int32_t answer =
        hooks.askYesNoCancel("Before testing, the map must be saved. Do you want to save the map?");
    Cursor("wait");
    // Cancel answers null, so the toggle counts as served and the editor carries on. Answer 0
    // saves first, and other answers go on without saving.
    if (answer == 2) return nullptr;
    if (answer == 0 && g_shell.game->Save(g_shell.game->GetGameName().c_str()))
      ShellShowMessageBox("Error", "Error saving scenario/adventure file", 0);
  }
  // The test runs on a copy of the working pack: the editor's unsaved
  // changes stay where they were and come back with it.
  std::string folder, mapName;
  if (const char* err = hooks.prepareTestPlay(g_shell.game, &folder, &mapName)) {
    GameLoopLogLine("The test play could not be prepared");
    return err;
  }
  // Has to come before the next steps, which empty g_shell.settings and delete the game this hook
  // reads or writes.
  if (hooks.copySettingsToGame) hooks.copySettingsToGame(g_shell.game, g_shell.settings);
  delete g_shell.editorSettings;
  g_shell.editorSettings = std::exchange(g_shell.settings, nullptr);
  // The editor's pack is unmounted before the test game's description is
  // read: both use "CurrentGame/".
  if (const char* err = EndAndDelete()) return err;
  g_shell.editor = false;
  g_shell.testPlay = true;
  TZNBasicGameSettings* test = nullptr;
  if (const char* err = CreateGameSettings(folder.c_str(), &test, kGameTypeSingle, nullptr)) {
    // Puts the settings and flags back to the editor's, but its game object is already deleted, so
    // the error still goes up and ends the session.
    delete test;
    if (hooks.testPlayAbandoned) hooks.testPlayAbandoned();
    g_shell.settings = std::exchange(g_shell.editorSettings, nullptr);
    g_shell.editor = true;
    g_shell.testPlay = false;
    return err;
  }
  test->gamepath = folder;
  // Replaces the start map from the description, so the test opens on the map the hook named.
  test->gamedata.start_map = mapName;
  g_shell.settings = test;
  if (const char* err = CreateGameFromSettings()) return err;
  return StartGame();
}

// Runs one game to its end. A quit, a served End or a network end leaves the loop and takes the
// game down through EndAndDelete; an error returns at once and leaves the object to RunGamesLoop.
const char* RunGameSession() {
  ShellRequests& r = g_shell.requests;
  // With a load or replay pending the game is not started here; the first pass serves the request,
  // and its hook is expected to supply the game.
  if (!r.load && !r.replay) {
    Cursor("wait");
    const char* err = StartGame();
    Cursor("default");
    if (err) {
      ReportGameCannotStart(err);
      return err;
    }
    GameStarted();
  }
  while (Pump()) {
    ServedRequest served;
    if (const char* err = ServeOneRequest(&served)) return err;
    // Leaves before Frame, so no further frame runs after an end request.
    if (served == ServedRequest::End) break;
    if (!g_shell.game) return nullptr;  // a load that ended the session
    if (const char* err = g_shell.game->Frame()) {
      GameLoopLogLine("An error occured during play");
      return err;
    }
    // A leave notice or a desync of a network game ends the game.
    if (NetGameEndRequested()) {
      // Reset here, or the next session would end after its first frame.
      SetNetGameEndRequested(false);
      break;
    }
  }
  Cursor("wait");
  const char* err = g_shell.game ? EndAndDelete() : nullptr;
  Cursor("default");
  return err;
}

bool StartEditor(TZNBasicGameSettings** out, LaunchOptions*) {
  CHashIni ini(16, 128, nullptr, false);
  char lastMap[512] = "";
  if (!ini.Load("znSettings.ini")) ini.GetStringCopy("Editor", "LastMap", lastMap, sizeof(lastMap));
  // A last map that cannot be read is erased from the ini, so the next start does not try it
  // again, and the empty name leads on to the empty scenario below.
  if (lastMap[0] && CreateGameSettings(lastMap, out, kGameTypeEdit, nullptr)) {
    ini.SetString("Editor", "LastMap", "");
    ini.Save("znSettings.ini");
    lastMap[0] = 0;
  }
  if (!lastMap[0] && CreateGameSettings("packs/emptyscn", out, kGameTypeEdit, nullptr)) {
    GameLoopLogLine("Error loading editor : import game settings");
    return false;
  }
  return true;
}

namespace {

// One turn's settings: false when the loop stops.
bool ObtainSettings(LaunchOptions* options, int32_t mainMenu, bool* lastTurn,
                    const char** error) {
  if (mainMenu == 0) {
    *lastTurn = true;
    GameLoopLogLine("Running data/settings.xml");
    *error = LoadSettingsFile("data/settings.xml", &g_shell.settings);
    if (*error) ReportGameCannotStart(*error);
    // True even when the file failed to load: the error travels through *error, so RunGamesLoop
    // still logs it and cleans up, and lastTurn ends the loop after this turn.
    return true;
  }
  g_shell.editor = options->mode == kLaunchEditor;
  bool ok = false;
  const ShellHooks& hooks = GetShellHooks();
  if (options->mode == kLaunchFrontEnd) {
    if (!hooks.runMainMenu) GameLoopLogLine("No front end is registered: the loop over games ends");
    ok = hooks.runMainMenu && hooks.runMainMenu(&g_shell.settings, options);
  } else if (options->mode == kLaunchEditor) {
    ok = StartEditor(&g_shell.settings, options);
  } else {
    if (!hooks.startNetwork) GameLoopLogLine("No network start is registered: the loop over games ends");
    ok = hooks.startNetwork && hooks.startNetwork(&g_shell.settings, options);
  }
  // The editor or network start applies to one turn; the turns after it go to the front end.
  options->mode = kLaunchFrontEnd;
  return ok;
}

}  // namespace

void RunGamesLoop(LaunchOptions* options, int32_t mainMenu) {
  bool lastTurn = false;
  while (!lastTurn) {
    const char* err = nullptr;
    ForgetMissingFile();
    if (!ObtainSettings(options, mainMenu, &lastTurn, &err)) break;
    if (!err) {
      // A pending load or replay skips the creation, since its hook makes the game during the
      // session.
      if (!g_shell.requests.load && !g_shell.requests.replay) {
        err = CreateGameFromSettings();
        if (err) ReportGameCannotStart(err);
      }
      if (!err) err = RunGameSession();
    }
    if (err) {
      GetLog()->Write("\r\n ");
      GetLog()->WriteLines("The game ended with %s", err);
      // Deletes without End or DoneGame, since the error may have come from one of them. With no
      // game left this does nothing.
      DeleteGame();
    }
    delete g_shell.settings;
    g_shell.settings = nullptr;
  }
}
