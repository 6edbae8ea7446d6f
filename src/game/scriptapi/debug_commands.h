// The developer commands of the game: native script functions that any
// script may call and that a developer types as a line into the in-game
// chat window (the game's Prompt) or binds to a key ("data/scdebug.xml").
// Most print their answer on the in-game console; a few write files, open
// developer dialogs or change the map's grids directly (without undo and
// without recomputing passability).
//
// RegisterDebugCommands registers them from one table in a fixed order
// (saved bytecode names natives by id). Commands that reach the editor, the
// computer opponent, the front end or the random map generator go through
// DebugCommandHooks, which those libraries fill at start-up; an unfilled
// hook prints "'NAME' is not available yet" and the command does nothing
// else.
//
// Commands that write files ("AppendFile", "ScreenShot", "Desync",
// "PFPersist", "DumpFuncToXML", "ExportObjs", "ExportTerrain", "Save" and
// "Load" with a name) act only when Config.ini [system] Console or
// DebugKeys is set and only on paths inside the game folder; files they
// replace are written through WriteFileReplacing.
//
// The console variables "cvar1" and "cvar2" live in the environment under
// "/cvar1" and "/cvar2", so they are saved with the game. The other debug
// state (the screenshot counter, the explorer cascade, the visuals switch)
// belongs to the process and is not saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/format.h"

class CZNUnit;
class ScriptHost;
struct ScriptApiRow;

// The registration routine; returns 0.
int32_t RegisterDebugCommands(ScriptHost* host);
// Its rows, in registration order.
const ScriptApiRow* GetDebugCommandRows(size_t* count);

// What the commands reach above the game library. Every member may be null.
struct DebugCommandHooks {
  // The editor.
  bool (*inEditor)() = nullptr;              // the editor (not its test play) runs
  void (*toggleMapTools)() = nullptr;        // "Explorer"
  void (*restoreEditorUI)() = nullptr;       // "TestLoad"
  void (*saveEditorUI)() = nullptr;          // "TestSave": closes explorers, remembers windows
  int32_t (*undoMemory)() = nullptr;         // bytes of the terrain undo buffer
  void (*openExplorer)(int32_t x, int32_t y) = nullptr;
  void (*changeSeason)(int32_t season) = nullptr;  // "_chs"
  // Runs the adventure integrity test; `report` gets each line (kind 0
  // error, 1 warning, 2 information).
  void (*testAdventure)(void (*report)(int32_t kind, const char* text, void* user), void* user) = nullptr;
  const char* (*exportTranslations)(const char* language) = nullptr;  // "GenTransGame"
  void (*requestTestPlayToggle)() = nullptr;  // "switch"
  // The computer opponent.
  void (*buildAreaAnalysis)() = nullptr;      // "LSA"
  // Enemy squads in a zone (see "ESG"); -1 when the zone is unknown.
  int32_t (*enemySquadsInZone)(int32_t zone, int32_t player1, int32_t player2) = nullptr;
  const char* (*aiStateName)(int32_t player, int32_t zone) = nullptr;  // "GS"
  int32_t (*unitSquad)(CZNUnit* unit) = nullptr;                      // "selsq"
  // The front end.
  const char* (*runSplash)(const char* ini, const char* section) = nullptr;
  // The developer choose dialog (the editor's CChooseDlg on the desktop):
  // open answers a dialog number (0: none opened), answer is null while
  // the user has not chosen, close deletes it.
  int32_t (*openChooseDialog)(const char* title, const char* text) = nullptr;
  const char* (*chooseDialogAnswer)(int32_t dialog) = nullptr;
  void (*closeChooseDialog)(int32_t dialog) = nullptr;
};
DebugCommandHooks& GetDebugCommandHooks();

// What the commands print: one line to the game's console (nothing without
// one) and to the sink when one is set (tests, tools).
typedef void (*DebugPrintSink)(const char* line, void* user);
void SetDebugPrintSink(DebugPrintSink sink, void* user);
void DebugPrint(const char* line);
// Formats (printf grammar of format.h, at most 1023 bytes) and prints.
template <class... Args>
void DebugPrintf(const char* format, const Args&... args) {
  char line[1024];
  Format(line, sizeof line, format, args...);
  DebugPrint(line);
}

// Prints "'NAME' is not available yet" on the console.
void PrintNotAvailable(const char* name);
// The debug commands whose hook is empty in this program (they print the
// line above): one entry per empty hook naming the commands it serves.
std::vector<std::string> DebugCommandsWithoutHooks();

// True when Config.ini [system] Console or DebugKeys is set.
bool DeveloperCommandsAllowed();
// Null when a developer command may write `path`: developer commands are
// allowed and the path stays inside the game folder; else "ACCESSDENIED"
// (or "BADPARAMS" for a null path).
const char* CheckDeveloperPath(const char* path);

// The game time in ms as "H:MM:SS".
std::string FormatGameClock(uint32_t ms);
// The file a named "Save" or "Load" uses: "Scenarios/" + name in the
// editor; else the name, with ".svg" added when it holds no '.'.
std::string DebugSaveFileName(const char* name, bool editor);

// Sets (or clears) a relation bit between players p1 and p2 (numbered 1 to
// 16) in both directions; false, changing nothing, when either lies outside
// 1..16 or both are the same.
bool SetPlayersRelationBit(int32_t p1, int32_t p2, uint32_t bit, bool set);

// Places n x n objects of a class for a player (index 0..15) on a grid of
// 55 map units from (x, y), registering units with the computer opponent;
// stops at the first object it cannot make. Answers the number placed.
int32_t SpawnGrid(const char* cls, int32_t n, int32_t player, int32_t x, int32_t y);
