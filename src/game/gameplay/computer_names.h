// Names of computer players and the statistics record's identifier.
//
// The game start names every computer player without a set-up name from
// the race's list in the game constants ([GamePlay] "GaelicNames" or
// "RomanNames" names, under "GName%03d" / "RName%03d"), drawing from the
// game's synchronised generator so that every machine picks the same names.
// A name number is used once per game while fewer than 256 are in use.
#pragma once

#include <cstdint>
#include <string>

class CLcgRandom;
class CHashIni;

// Clears both name-use tables (the game start does so before naming).
void ResetComputerPlayerNames();
// The list's name drawn from `random`, then " (", the translation of "AI",
// ")". A missing or non-positive count draws nothing and gives an empty
// name part; a missing key gives an empty name part.
std::string PickComputerPlayerName(bool gaelic, CLcgRandom* random, CHashIni* constants);
// Writes min(size - 1, 32) hexadecimal digits of a fresh GUID into the
// buffer (upper case, an odd last digit in lower case) and a zero. Size 1
// gives the empty text; false (buffer unchanged) for no buffer, a size
// below 1 or no random source.
bool MakeGuidHex(char* buffer, int32_t size);
