// The summary lines of the game-screen bars for `dmtool game run` (only
// when the run built the game screen, so the bars exist):
//   "bars shown S class CLASS"          auto-hide state and the bar class
//   "bar upper|command visible V shown S fade L [buttons N]"
//   "bar empty visible V"
//   "button SLOT COMMAND disabled D rect L T R B"   each command button
//   "pending none" or "pending CLASS [COMMAND]"     the target-mode order
#pragma once

class CZNGame;

void PrintBarsSummary(CZNGame* game);
