// The parts of the running game that folders reach for one small need (the
// path search's random draws, the map file's party list), without the whole
// game object (shell/basic_game.h): the map, below the shell, includes only
// this header; the shell defines the functions (shell/running_game.cpp).
// Each answers null while no game exists. Main thread only.
#pragma once

class CLcgRandom;
class ObjList;

// The game's synchronised random generator (the one game logic draws from).
CLcgRandom* GetGameSyncRandom();
// The handles of the game's party: the units that go with the player from
// map to map.
const ObjList* GetGameParty();
