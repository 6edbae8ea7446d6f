// Prompt lines of "dmtool game run --commands" files:
//
//   T prompt TEXT
//   @MS prompt TEXT
//
// Just before tick T (with the commands of that tick), or in the first frame
// once the stepped clock reaches MS ms (also while the game is paused), the
// game's CZNBasicGame::Prompt runs TEXT as the in-game console would: a script line
// with the signature "void", a bare identifier becoming a call. TEXT is the
// rest of the line after the verb, without its surrounding blanks; what the
// line prints on the console shows in the summary's "console" lines. A line
// whose text does not compile prints "prompt T: ERROR" and the run goes on.
//
// The lines are kept by this file between loading and the run; a run takes
// them in file order.
#pragma once

#include <cstdint>
#include <string>

class CZNBasicGame;

// When `line` is a prompt line, keeps it and answers true (`*error` gets a
// text, empty on success); false for every other line (nothing is read).
bool TakeToolPromptLine(const std::string& line, std::string* error);
// Runs, in file order, every kept line whose tick is at most `tick`, then
// every "@MS" line whose MS is at most `clock`, and forgets them.
void RunToolPromptLines(CZNBasicGame* game, uint32_t tick, uint32_t clock);
