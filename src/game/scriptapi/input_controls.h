// What the script functions and the rules ask of the local player's
// controls (the input controller, the console and a few in-game windows),
// which stand above them: the folders below the HUD include this header,
// the HUD defines the functions (hud/interface_events.cpp, the windows'
// own files). Without that part of the interface (no game screen, a
// headless run) each answers as if nothing were selected or shown and
// changes nothing. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/shell/game_screen.h"

class CWideFont;
class CZNConsole;
class CZNPlayer;
class CZNScriptObj;
class ThreadManager;
class UserInput;
struct TPoint;
struct UIControlType;

// --- The input controller (hud/user_input.h) ---
// The handles of the current selection, in order, into *handles; false,
// with *handles emptied, when there is no input controller.
bool GetInputSelection(std::vector<uint16_t>* handles);
// The map point under the mouse as the controller last saw it; false,
// leaving *point as it was, without a controller.
bool GetInputMouseMap(TPoint* point);
// Select, Deselect and ClearSelection of the controller, the bars
// refreshed at once.
void SelectInInput(CZNScriptObj* object);
void DeselectInInput(uint16_t handle);
void ClearInputSelection();
// True when the controller takes no input: it is blocked, or there is no
// controller.
bool IsPlayerInputBlocked();
// Blocks or unblocks the controller's input; hide hides the bars as well.
void BlockPlayerInput(bool block, bool hide);
// NewInputController and DeleteInputController (for tests and tools that
// run a game without its screen): game/shell/game_screen.h.
// For tests and tools: the current selection becomes `handles` as they
// are, unchecked (a reader of the selection meets handles of objects gone
// since).
void SetInputSelectionHandles(const std::vector<uint16_t>& handles);

// --- The console (hud/console.h) ---
// Empties every line of the game's console.
void ClearGameConsole();
// The number of the console's lines in use (they come first, oldest
// first) and the text of line i, used or not (null past the console's
// lines or without a console).
int32_t GetGameConsoleLineCount();
const char* GetGameConsoleLine(int32_t i);
// NewGameConsole (for tests and tools that give a game without a map view
// its console, CZNBasicGame::AdoptConsole): game/shell/game_screen.h.

// --- In-game windows ---
// Opens the diplomacy dialog unless the game is an adventure or one is
// open already (hud/diplomacy_dlg.cpp).
void OpenDiplomacyDialog();
// Remembers the chat window's state and deletes it; nothing when none is
// open (hud/chat_wnd.cpp).
void CloseChatWindow();
// The control types of every in-game layout: the bars, the in-game windows
// and several front-end menus (hud/game_control_registry.cpp).
extern const UIControlType GameControlRegistry[];
