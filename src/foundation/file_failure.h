// The last read of a named file that failed, kept for the messages that must
// say which file a load stopped at: the loaders pass bare error names up
// ("INVALIDFORMAT"), and the file that failed is known only deep below.
//
// File services whose files know their path (the packs) note every read
// that fails for a reason other than the end of the file, and readers that
// need a whole value (the persist streams of files opened by name) note a
// file that ended before it; whoever reports the failure asks for the last
// one. Any thread may note.
#pragma once

#include <string>

// `ended`: the read stopped at the file's end short of the bytes asked for
// (the file is cut short or damaged), rather than the reading failing.
void NoteFileReadFailure(const char* path, const char* error, bool ended = false);
// The path of the last read failure noted since ForgetFileReadFailure, its
// error in *error and whether the file had ended in *ended; empty (with a
// null error) when there was none.
std::string LastFileReadFailure(const char** error, bool* ended = nullptr);
void ForgetFileReadFailure();
