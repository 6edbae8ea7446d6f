// Printing on the running game's console. The console belongs to the
// player's controls, above every other folder of the game: the folders
// below them include this header (it stands in the lowest folder), the
// controls define PrintOnGameConsole (hud/interface_events.cpp).
#pragma once

#include <cstdint>

#include "foundation/format.h"

// One message line on the game's console (UTF-8, printed as given);
// nothing without a console.
void PrintOnGameConsole(const char* text);

// Formats a message as the console's Printf does (at most 1023 bytes) and
// prints it on the game's console; nothing without a console.
template <class... Args>
void ConsolePrintf(const char* format, const Args&... args) {
  char line[1024];
  Format(line, sizeof line, format, args...);
  PrintOnGameConsole(line);
}
