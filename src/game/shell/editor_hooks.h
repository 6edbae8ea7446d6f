// What the shell reaches of the editor, which lives above the game library
// and fills these hooks at start-up (InstallEditor). Every member may be
// null: a program without the editor cannot create its game, asks no
// questions before leaving it and starts no test play.
//
// The editor mode flag is the shell's: set while the editor runs (entered
// from the main menu or with "-edit", set again when a test play returns),
// cleared while a test play runs. Game code asks it through
// IsEditorModeActive to leave edited objects alone (stats, placeholders,
// chat).
#pragma once

#include <cstdint>
#include <string>

#include "game/map/map_game.h"

class CZNBasicGame;
class ScriptHost;
class TZNBasicGameSettings;

struct EditorHooks {
  // A new editor game object.
  CZNBasicGame* (*createGame)() = nullptr;
  // Asked before the editor is left: 2 when the user cancels, 3 otherwise
  // (also when nothing is modified).
  int32_t (*askSaveChanges)() = nullptr;
  // Whether the running editor game has unsaved changes.
  bool (*isModified)(CZNBasicGame* editor) = nullptr;
  // A yes/no/cancel question: 0 yes, 1 no, 2 cancel.
  int32_t (*askYesNoCancel)(const char* text) = nullptr;
  // Before the editor game ends for a test play: remembers the window
  // layout, writes the current game state into the working pack, keeps the
  // working pack for the return and copies it to the folder the test runs
  // on (*testFolder; *mapName gets the map to start on). An error stops the
  // test play before anything ended.
  const char* (*prepareTestPlay)(CZNBasicGame* editor, std::string* testFolder, std::string* mapName) = nullptr;
  // Copies the editor's settings (folder, animations, start player, player
  // set-ups) into `settings`.
  void (*copySettingsToGame)(CZNBasicGame* editor, TZNBasicGameSettings* settings) = nullptr;
  // After the editor game is created and started again when a test play
  // ends: restores the window layout.
  void (*testPlayEnded)(CZNBasicGame* editor) = nullptr;
  // A test play could not start after prepareTestPlay: the kept working
  // pack is given up.
  void (*testPlayAbandoned)() = nullptr;
  // The script API's editor routines (the script editor's, the dialog
  // editor's, the choose dialog's and list functions): registered in every
  // game mode; each returns 0. Filled before the script host starts.
  int32_t (*registerScriptEditorFunctions)(ScriptHost* host) = nullptr;
  int32_t (*registerDialogEditorFunctions)(ScriptHost* host) = nullptr;
  int32_t (*registerChooseFunctions)(ScriptHost* host) = nullptr;
};
EditorHooks& GetEditorHooks();

// The editor mode flag (see above), IsEditorModeActive: the shell's editor
// flag, declared in map/map_game.h.
