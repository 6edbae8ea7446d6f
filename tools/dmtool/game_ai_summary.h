// The "[AI]" part of `dmtool game run`'s summary.
#pragma once

class CZNGame;

// Prints "[AI]", the AI's flags with the zone, army and helper counts, each computer player's AI (profile,
// difficulty, busy script slots with the script each runs, variables) and
// each player's army (totals, class counts, squads with their fields and
// members).
void PrintAISummary(CZNGame* game);

// The AI switch of the game folder's Config.ini ([system] AIEnabled, 0 when
// absent), as the program reads it at start-up.
void ReadToolAIEnabled();
