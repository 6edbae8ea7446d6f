// What the game shell asks of the game screen: the local input controller,
// the console and the text lines over the map, the key table, the in-game
// windows and the game menu, which all stand in the HUD, above every other
// folder of the game. The shell (and any folder below the HUD) includes
// this header; the HUD defines the functions (hud/game_screen_hooks.cpp,
// hud/interface_events.cpp and the files of the controller, the console
// and each window). The shell holds the controller, the console and its
// text lines only as pointers it passes back here. Every function taking
// a controller or a line does nothing when it is null. Main thread only.
#pragma once

#include <cstdint>

class CWideFont;
class CWindow;
class CZNConsole;
class CZNPersistStream;
class CZNPlayer;
class CZNScriptObj;
class CZNTextLine;
class CZNUIEndMultiplayer;
class ThreadManager;
class UserInput;
struct TRect;

// --- The input controller (hud/user_input.h) ---
// The running game's controller (made with the game screen), or null.
UserInput* GetUserInput();
void SetUserInput(UserInput* input);
// An input controller of `player` (nothing selected, no bars), made the
// running one; DeleteInputController makes none the running one and
// deletes it (null: nothing).
UserInput* NewInputController(CZNPlayer* player);
void DeleteInputController(UserInput* input);
// The controller's selections belong to `player` from now on.
void SetInputPlayer(UserInput* input, CZNPlayer* player);
// The selections restart from the player record's selection.
void RestoreInputSelection(UserInput* input);
// The game screen is built anew: the bars of the local player's race, the
// GamePlay keys and the controller's timers (UserInput::LoadCommandBars).
void LoadInputCommandBars(UserInput* input);
// Saves or loads the controller's selections and state.
void PersistInput(UserInput* input, CZNPersistStream* stream);
// Runs the work the controller put off to the end of the frame.
void ProcessInputPending(UserInput* input);
// Blocks or unblocks the controller's input; hide hides the bars as well.
void BlockControllerInput(UserInput* input, bool block, bool hide);
// The controller's selection calls (refreshNow: the bars at once).
void AddToInputSelection(UserInput* input, CZNScriptObj* object, bool refreshNow);
void EmptyInputSelection(UserInput* input, bool refreshNow);
// The selection is read again from the objects (an order changed it).
void UpdateInputSelection(UserInput* input, bool refreshNow);
// Ends target mode: the pending command is dropped.
void CancelPendingInputCommand(UserInput* input);
// Which bars show and what they offer, after the game's state changed.
void RefreshInputBars(UserInput* input);
// The game menu closes and opens again (as the end-game menu once the
// local player no longer plays).
void ReopenGameMenu(UserInput* input);

// --- The console (hud/console.h) ---
// A console as the game makes one: `lines` (1..64) text lines at (x, y) on
// the real-time thread manager `manager`, in `font` (null: none, the lines
// keep their text undrawn).
CZNConsole* NewGameConsole(ThreadManager* manager, CWideFont* font, int32_t x, int32_t y, int32_t lines);
// Starts the console's scroll thread (its old lines move up in time).
void StartGameConsoleScroll(CZNConsole* console);
// Deletes a console (null: nothing).
void DeleteGameConsole(CZNConsole* console);

// --- Text lines over the map view (hud/console.h) ---
// The game's help line (the hint line of orders and controls), made with
// the game screen: CreateGameHelpLine places it x pixels right of the map
// window's left edge with its bottom y pixels above the window's bottom
// (window in screen pixels), and above the command bar once the bars cover
// the window's bottom (PlaceGameHelpLine); the font is not owned.
CZNTextLine* CreateGameHelpLine(int32_t x, int32_t y, const TRect& window, CWideFont* font);
void DestroyGameHelpLine();
// A left-aligned, empty text line at (x, y) of the view (the FPS line); the
// font is not owned. Deleting null does nothing, nor does setting its text.
CZNTextLine* NewGameTextLine(int32_t x, int32_t y, CWideFont* font);
void DeleteGameTextLine(CZNTextLine* line);
void SetGameTextLineText(CZNTextLine* line, const char* text);

// --- The key table of the game screen (hud/action_shortcuts.h) ---
// Loads the program's key table from `path`; a missing or bad file leaves
// it empty (the reader logs why).
void LoadActionShortcuts(const char* path);

// --- In-game windows ---
// Closes the notes window when it is open (the game's end).
void CloseNotesWindow();
// Deletes the chat window without remembering and empties the history (the
// game object is done).
void DestroyChatWindow();
// Refreshes the other players' stance when the diplomacy dialog is open.
void RefreshDiplomacyDialog();
// Deletes the diplomacy dialog when it is open.
void CloseDiplomacyDialog();
// Deletes the open travel map, if any (the change-map request calls it).
void CloseTransportationMap();

// --- The end-of-multiplayer dialog (hud/end_multiplayer.h) ---
// Creates the dialog on the application's desktop and queues the quit
// announcement. Nothing without a running game.
void OpenEndMultiplayerDialog();
// Deletes the dialog when one is open (the network game's Quit).
void CloseEndMultiplayerDialog();
CZNUIEndMultiplayer* GetEndMultiplayerDialog();

// --- The game menu ---
// What the front end registers at start-up for the game screen's menus
// (the game library does not know those classes).
struct GameMenuHooks {
  // Makes and shows the game menu (the local player still plays) or the
  // end-game menu; null when it cannot be made. The controller deletes it
  // when the menu closes.
  CWindow* (*makeGameMenu)() = nullptr;
  CWindow* (*makeEndGameMenu)() = nullptr;
  // F2 and F3 of the game screen: the save and load windows of the game's
  // kind, the game menu closed first.
  void (*openSaveMenuInGame)() = nullptr;
  void (*openLoadMenuInGame)() = nullptr;
  // The main window's close request during a game: asks the player whether
  // to quit (the game menu's question), and quits on yes. False when the
  // question cannot be shown (the caller then quits at once).
  bool (*askQuitOnClose)() = nullptr;
};
GameMenuHooks& GetGameMenuHooks();
