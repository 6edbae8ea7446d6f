// Desktop lines of "dmtool game run --commands" files:
//
//   T ui EVENT ...      just before tick T
//   @MS ui EVENT ...    when the run's stepped real-time clock reaches MS
//                       (also while the game is paused, and after it
//                       ended: the run serves frames until the last such
//                       line ran, so the end-game menu can be driven)
//
// EVENT is one of `dmtool ui render`'s events (move, ldown, lup, ldbl,
// kdown, kup, char, hold, free, wheel, ...) or one of the menu file's verbs
// (click ID, select ID INDEX, choose ID TEXT, dump ID), with the words
// those files give them; the line goes to the game screen's desktop through
// the same reader `dmtool game menu` uses. Lines run in file order among
// lines of one tick or one time; a line the reader does not understand
// prints "ui LINE: not understood" and the run goes on.
//
// Also the summary's wait-list and feedback lines.
#pragma once

#include <cstdint>
#include <string>

class GameRunScreen;

// When `line` is a ui line, keeps it and answers true (`*error` gets a
// text, empty on success); false for every other line.
bool TakeToolUiLine(const std::string& line, std::string* error);
// Whether any ui line is kept (the run then builds its game screen).
bool HasToolUiLines();
// Whether any "@MS" line is still kept.
bool HasTimedToolUiLines();
// Runs the kept lines due: those of ticks up to `tick` and those of times
// up to `clock`, and forgets them. Without a screen they are dropped.
void RunToolUiLines(GameRunScreen* screen, uint32_t tick, uint32_t clock);
// "waitlist CANGO QS QT S T" per talk request in list order, then
// "feedback CLASS handle H at X,Y follows U" per live feedback object.
void PrintConvWaitSummary();
