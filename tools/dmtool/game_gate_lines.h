// The gate lines of a `dmtool game run` and its --pass-out file.
#pragma once

#include <string>

// Per gate of the map, in the map's order: "gate H state S grille G
// passable P enemies E friends F" (P 1 when units can pass: broken, or the
// grille above the threshold). Nothing for a map without gates.
void PrintGateLines();

// Writes the current map's live pass grid (gate lines as the game has them
// between searches) to the game path `gameFile` (the command-line file
// `shown`); 0, or 1 after ToolFail reported the error under `shown`.
int WritePassOut(const std::string& gameFile, const std::string& shown);
