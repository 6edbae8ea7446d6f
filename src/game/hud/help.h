// Help topics of the game screen: the F1 key, the bars' help buttons and the
// panels open the help window (help_wnd.h) at a topic path of the help file.
#pragma once

#include <cstdint>
#include <string>

// Opens (or reuses) the help window at `topic`; null or empty opens it where
// the history left it, else at the first topic. A path that matches nothing
// falls back to the empty path. Null, or the error that left no window.
const char* OpenHelp(const char* topic);

// The last topic asked for ("" for the start) and how many were asked for,
// whether or not a window could open (tests, tools).
const std::string& GetLastHelpTopic();
uint32_t GetHelpOpenCount();
void ResetHelpRecord();
