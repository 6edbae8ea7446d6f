// What the game's scripts change in a `dmtool game run`: the summary lines
// of the view and the store bin, the loop's requests scripts make (an
// adventure's save and change of map), the end of a game a script ended,
// and the viewport a frame shows.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CZNGame;

// "viewlock L" (0 or 1), "followed H" (the followed unit's handle, or
// "none"), "storebin N h h ..." (the kept objects' handles in bin order) and
// "endgame \"TEXT\"" (the text the end-of-game menu would show).
void PrintScriptSummary(CZNGame* game);

// True once the game is over and the tick past its tick limit has started:
// game time stands still and no further tick can start, so the run ends.
bool GameRunHasEnded(CZNGame* game);

// Serves the save and change-of-map requests the game's scripts made, as
// the program's loop does between frames: a save prints "saved PATH tick T
// gametime G" (or "PATH: ERROR" and "Error saving game"), a change of map
// "changed map MAP tick T" (or the error and "Error changing map"). True
// when the map changed (the new map counts its own ticks).
bool ServeScriptRequests(CZNGame* game, uint32_t tick);

// The viewport a frame of width x height draws: at X,Y when --view gave
// them, else centred where the viewport the game's view holds is centred
// (where the game and its scripts put it).
TRect FrameViewport(bool viewGiven, int32_t x, int32_t y, int32_t width, int32_t height);
