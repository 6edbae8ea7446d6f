// What the view asks of the running game, which stands above it (the game
// object of src/game/shell/): the view includes only this header, the shell
// defines the functions (shell/running_game.cpp). Each answers null, 0 or
// false while no game exists. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CRandom;
class CZNPlayer;
class CZNTerrainType;
class ThreadManager;

// Whether a game object exists (a game runs, or one is being set up).
bool HasRunningGame();
// The player whose view the screen shows (null without a game).
CZNPlayer* GetGameLocalPlayer();
// Its number (0..15), -1 without a game or a local player.
int32_t GetGameLocalPlayerId();
// Player record n of the running game, or null (no game, n outside 0..15);
// also declared by shell/basic_game.h.
CZNPlayer* GetGamePlayer(int32_t n);
// The game's local random generator: the one for what only this computer
// shows (decoration phases, water), never for game state.
CRandom* GetGameLocalRandom();
// The game's real-time clock (milliseconds, wrapping); also declared by
// shell/game_time.h.
uint32_t RealTimeNow();
// The game speed (game-time ms per 1000 real ms); `noGame` without a game.
int32_t GetRunningGameSpeed(int32_t noGame);
// The thread manager that runs on real time (highlights, fog steps).
ThreadManager* GetGameRealTimeThreadManager();
// The running game's own terrain types (its terrains file) and their count;
// null and 0 without a game or before its terrains are read.
CZNTerrainType* GetGameTerrainTypes();
int32_t GetGameTerrainTypeCount();
// The running game's season (0 without a game).
int32_t GetGameSeason();
// Whether the fog of war is on, and turning it on or off (nothing without a
// game). Turning it off rebuilds the drawn terrain.
bool IsGameFogOfWarOn();
void SetGameFogOfWar(bool on);
// Queues a chat message from the local player to the game's command pump;
// nothing without a game or a local player.
void QueueLocalPlayerMessage(const char* text);

// The screen the game is drawn on: its game area (inclusive; empty before
// a display mode is set) and its size (0 before).
TRect GetDisplayGameArea();
int32_t GetDisplayScreenWidth();
int32_t GetDisplayScreenHeight();

// The computer opponent's hooks the view draws with; each null while there
// is no opponent. The global AI's zone at a map point (0: none), a zone's
// own point, and every unit handle of a player's army.
using AIZoneAtFn = int32_t (*)(int32_t x, int32_t y);
using AIZonePointFn = bool (*)(int32_t zone, int32_t* x, int32_t* y);
using AIArmyUnitsFn = void (*)(int32_t player, void (*visit)(uint16_t handle, void* context), void* context);
AIZoneAtFn GetAIZoneAtHook();
AIZonePointFn GetAIZonePointHook();
AIArmyUnitsFn GetAIArmyUnitsHook();
