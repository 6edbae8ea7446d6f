// Why the log file could not be opened: CLog::Open answers only "OPENFAIL"
// (the log then runs without a file), which tells whoever set the file name
// nothing. The words are kept here for the one who reports it.
#pragma once

// Why the last CLog::Open failed, in words: "no file name", "the file could
// not be created (PATHNOTFOUND)", "the old log file could not be moved aside
// (ACCESSDENIED)" ...; empty after an Open that succeeded. Main thread.
const char* LogOpenFailure();
