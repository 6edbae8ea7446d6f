// What the application shell reaches of later subsystems, through
// registration points that those subsystems fill at start-up, and the
// shell's message box.
//
// Every hook may be null. The shell logs each missing one once where it
// would be used and goes on (or ends the loop over games cleanly); it never
// pretends that a missing subsystem ran.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CZNBasicGame;
class TZNBasicGameSettings;
struct LaunchOptions;

// Kinds of game object the game factory creates.
enum class GameKind : uint8_t { Editor, Multiplayer, Single, Adventure };

struct ShellHooks {
  // Front end: the main menu; true when it produced settings in *out.
  bool (*runMainMenu)(TZNBasicGameSettings** out, LaunchOptions* options) = nullptr;
  // Network start from the command line (host or join); true with settings.
  bool (*startNetwork)(TZNBasicGameSettings** out, LaunchOptions* options) = nullptr;
  // A new game object of the kind; null when it cannot be made.
  CZNBasicGame* (*createGame)(GameKind kind) = nullptr;
  // Saved games and replays; each replaces or writes the current game.
  const char* (*saveGame)(const char* path) = nullptr;
  const char* (*loadGame)(const char* path) = nullptr;
  const char* (*loadReplay)(const char* path) = nullptr;
  // A conversation window is open (save and map change then wait).
  bool (*conversationOpen)() = nullptr;
  // Game data of every game: class factories, script API, script classes,
  // item types, command registry; and its release.
  const char* (*initGameData)() = nullptr;
  void (*doneGameData)() = nullptr;
  // Sound manager start (reads [Sound] itself) and stop.
  void (*startSound)() = nullptr;
  void (*stopSound)() = nullptr;
  // Update check thread.
  void (*startUpdateCheck)() = nullptr;
  void (*stopUpdateCheck)() = nullptr;
  // Player profile (network start: that player's; otherwise all profiles).
  void (*loadProfiles)(LaunchOptions* options, const char* defaultName) = nullptr;
  void (*releaseProfiles)() = nullptr;
  // The player's options (front end): read at start-up; the chosen
  // resolution (false when none is chosen); the sound switches and volumes
  // handed to the sound manager; the option value of a game's speed (the
  // real-time ms of a command tick) stored when a game is initialised.
  void (*loadOptions)() = nullptr;
  bool (*getConfiguredResolution)(int32_t* width, int32_t* height) = nullptr;
  void (*applySoundOptions)() = nullptr;
  void (*setGameSpeedOption)(int32_t speed) = nullptr;
  // Splash script section ("start" or "end") from the given file.
  void (*runSplash)(const char* file, const char* section) = nullptr;
};

// The one set of hooks.
ShellHooks& GetShellHooks();

// The current player profile's folder, where saves are written (the profile
// hooks); "profiles/default" while no profile is current (a game run by a
// tool without the front end).
std::string GetProfileFolder();

// Task-modal message box (the platform dialog, or a line on standard error
// when headless); also written to the log. `flags` is kept for callers that
// pass box styles.
void ShellShowMessageBox(const char* caption, const char* text, uint32_t flags);

// Start-up lines (steps and the problems of a step, each naming the file it
// concerns). Written to the log at once; the log file opens only when
// Config.ini has been read, so lines written before are kept and written
// again into the file by FlushStartupLines.
void ShellStartupLine(const std::string& line);
// The lines of this run that began with "Start-up problem: ", in order.
const std::vector<std::string>& StartupProblems();
void FlushStartupLines();
