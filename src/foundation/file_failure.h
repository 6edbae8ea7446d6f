// The last read of a named file that failed, kept for the messages that must
// say which file a load stopped at: the loaders pass bare error names up
// ("INVALIDFORMAT"), and the file that failed is known only deep below.
//
// File services whose files know their path (the packs) note every read
// that fails for a reason other than the end of the file; whoever reports
// the failure asks for the last one. Any thread may note.
#pragma once

#include <string>

void NoteFileReadFailure(const char* path, const char* error);
// The path of the last read failure noted since ForgetFileReadFailure, and
// its error in *error; empty (and a null error) when there was none.
std::string LastFileReadFailure(const char** error);
void ForgetFileReadFailure();
