// The application main: start-up, the loop over games and shutdown.
//
// Design: AppMain runs the fixed start-up order (single instance, main
// window, file layer, logs, launch options, Config.ini with its packs,
// subsystem initialisation, profiles, splash and resolution), then the loop
// over games (game_loop.h), then the shutdown in reverse order. Later
// subsystems join through the hooks of shell_services.h; each start-up step
// is written to the log ("Start-up: ..."), so a run can be followed in
// "logs/". The program's window is the main window of the platform's system
// object; its frame is the desktop window tree's back buffer.
#pragma once

#include <cstdint>
#include <string>

#include "game/map/app_desktop.h"

class CDesktop;
class CSystem;
struct HeapMessage;
class CSystemWindow;

// Build number: major 1, minor 16, patch 0.
constexpr uint32_t kBuildNumber = 0x00011000;
// The single-instance lock's name and the installation record's key.
extern const char kProductTitle[];
extern const char kInstallKey[];

// Runs the program with the command-line text (the text after the
// program path). Answers the process exit status: 0 after a normal run; 1 when the
// program did not run its course: a second instance (which exits at once),
// Config.ini that cannot be read, no window, a game that cannot start (the
// missing file is named on standard error and in the log), or SIGTERM or
// SIGINT (the program then shuts down in order; a message box that is up is
// closed).
int32_t AppMain(const char* commandLine);

// Appends "-" (when the tag is not empty) and the text to the run tag.
void AppendRunTag(const char* text);
const std::string& GetRunTag();
// Deletes the files of "logs" that are not folders, not read-only and do
// not end with ".log.xml" or ".log". The previous run's log (".log") stays,
// so that opening the new log renames it aside ("<name>_NNNN"), where the
// next start deletes it: the log of one earlier run is always kept.
void DeleteOldLogs();
// "noname" and "Noname" become the translation of "noname".
void FixDefaultPlayerName(std::string* name);
// Writes "InstallPath" (the program path) and "Version" to the installation
// record; failures are ignored.
void RegisterInstallInfo();

// Once per frame (the game's Play): with Config.ini [profile] Start=smart,
// starts the profiler when a frame took longer than FrameTimeTriggerOn ms
// and stops it after FrameTimeTriggerOffStreak frames in a row shorter
// than FrameTimeTriggerOff. Times are the platform tick's milliseconds.
void FrameTimeProfileTrigger();
// The same with the current time given (tests).
void FrameTimeProfileStep(uint32_t now);
// Forgets the previous frame's time and the streak.
void ResetFrameTimeProfileTrigger();

// The running program's system object and main window (null outside AppMain).
CSystem* GetAppSystem();
// A tool or test running a game on a headless desktop sets the system whose
// message queue and clock serve that desktop (null clears it).
void SetAppSystem(CSystem* system);
// GetAppDesktop and SetAppDesktop: map/app_desktop.h.
CSystemWindow* GetAppMainWindow();

// True once after the close request that DM_CLOSE_AFTER_FRAMES made (a
// confirmed close: the game quits without asking), false for a player's.
bool TakeScriptedCloseRequest();

// The message filter that keeps the keyboard in the program: when the focus
// window was destroyed (the desktop posts kMsgFocusWindowDestroyed to
// itself) and nothing took the focus since, with no modal window open, the
// game's map window gets it, or in the menus the front-most visible window
// of the desktop. Installed on the program's queue at start-up; acts on the
// desktop of GetAppDesktop only and lets every message through (answers 1).
int32_t ShellFocusFilter(HeapMessage* msg, int32_t* result);
