// The parts of the running game that folders reach for one small need (the
// path search's random draws, clock and gate owners' relations, the map
// file's party list), without the whole game object (shell/basic_game.h):
// the folders below the shell include only this header; the shell defines
// the functions (shell/running_game.cpp). Each answers null, 0 or false
// while no game exists. Main thread only.
#pragma once

#include <cstdint>

class CLcgRandom;
class ObjList;

// The game's synchronised random generator (the one game logic draws from).
CLcgRandom* GetGameSyncRandom();
// The handles of the game's party: the units that go with the player from
// map to map.
const ObjList* GetGameParty();
// The running game's time (game-time ms), 0 without a game.
uint32_t GetRunningGameTime();
// The relation of the player `owner`'s record toward the player `toward`
// (its relations[toward]); false without a running game or such a record.
bool GetGamePlayerRelation(int32_t owner, int32_t toward, int32_t* relation);
