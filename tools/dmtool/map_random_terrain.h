// The terrain lines of `dmtool map random`: trees, shipyards and whether the
// players can reach each other.
#pragma once

class CZNMap;

// Prints "trees N", "shipyard CLASS at C,R" per shipyard the generation
// placed (a failed placement adds " not placed: ERROR"), then for each pair
// of players "reach land|water|none A B" and "reach ok" or "reach FAILED".
// Two players reach each other by land when their first units stand in one
// 4-connected area of free pass cells (a player without a unit: the largest
// area near its stronghold), by water when each area holds a shipyard on a shore of one water
// region. Answers the number of pairs that do not reach each other.
int PrintRandomMapTerrainLines(CZNMap* map);
