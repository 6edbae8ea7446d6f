// A game that cannot start says which file it lacked, on standard error and
// in the log, and the program then ends with status 1.
//
// Errors reach the loop over games as bare error names ("PATHNOTFOUND"),
// raised deep in the loaders. To name the file, WatchMissingFiles puts a
// watcher in front of the file layer's open hook: it keeps the last path
// that an open for reading did not find (the file or its folder does not
// exist, or no mount serves its prefix). The loop forgets it before each
// attempt to start a game; when the attempt fails with a not-found error,
// the kept path is the file the game lacked. The start-up problems logged
// earlier (a missing assets.pak, for one) are repeated with the message, as
// they are often the cause.
//
// Main thread only (the watcher itself takes a lock: other threads open
// files too).
#pragma once

#include <string>

// Installs the watcher over the current open hook (after the file layer and
// its compressed-file hook). FileHooksReset removes it.
void WatchMissingFiles();
// Forgets the kept path, the noted file and the last XML document that
// failed to load.
void ForgetMissingFile();
// Names the file behind an error that a loader is about to return: `text`
// says which file and what is wrong with it ("games/x.BFHP: the game pack is
// damaged", "data/settings.xml, line 3, column 4: mismatched tag"). When
// the start then fails with the same error, the message gives the text.
void NoteFailedFile(const std::string& text, const char* error);
// The last path not found since ForgetMissingFile, or empty.
std::string LastMissingFile();

// Names in these messages are cut after 200 bytes (a name from data can be
// megabytes long), with "..." after the cut.
std::string CutName(const std::string& text);
// The file behind a start that failed with `error`, as the message gives
// it: "FILE is missing" for a not-found error and a path kept; the noted
// text when a file was noted with this error; an XML document that failed
// with it (file, line, column and the parser's words); "FILE cannot be
// opened" when an open for reading failed with it; "FILE cannot be read"
// when a read of a pack's file failed with it, "FILE ends too early" when a
// whole value could not be read from it as it ended (NoteFileReadFailure,
// whatever the error: "READFAIL" from a file that cuts its reads). Empty
// when none of these failed with this error: another file is never blamed.
std::string StartFailureCause(const char* error);
// The message for a start that failed with `error`:
// "the game cannot start: FILE is missing (ERROR)" when the error is a
// not-found error and a path was kept; "the game cannot start: TEXT (ERROR)"
// when StartFailureCause names one; else "the game cannot start: ERROR".
std::string GameCannotStartText(const char* error);
// Writes "<program>: " + GameCannotStartText(error), then each start-up
// problem, to standard error and to the log, and marks the start as failed.
void ReportGameCannotStart(const char* error);
// True after ReportGameCannotStart until a game starts (GameStarted).
bool GameCouldNotStart();
void GameStarted();
