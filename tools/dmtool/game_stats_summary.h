// The statistics lines of a `dmtool game run`: every taking-part player's
// record with its four scores, the team status entries and mode, and the
// score mode a frame's panes are drawn in.
#pragma once

#include <cstdint>

class CZNGame;

// Per player that took part (status other than 0): "stats P key=value ..."
// with the player.ini keys in their order, then "scores P military M T
// power M T development M T overall M T" (the player's value, then its
// team's). Then "teamstatus N important I \"TEXT\"" for players 0 to 7 and
// "scoremode M status_only S".
void PrintStatsSummary(CZNGame* game);

// Shows the panes in score mode 0..4 for the frame (nothing without the
// team status object).
void ShowScorePanes(int32_t mode);
