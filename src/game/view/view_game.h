// What the view asks of the running game and of the folders above it (the
// game object of src/game/shell/, the players, items and panes of
// src/game/gameplay/): the view includes only this header. The shell defines
// the functions (shell/running_game.cpp), but for the three marked "also
// declared by", defined with that header. The game's accessors answer null,
// 0 or false while no game exists. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/geometry.h"

class CDC;
class CRandom;
class CZNItem;
class CZNPlayer;
class CZNTerrainType;
class MapSlotObj;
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

// What the view reads of a player record (gameplay/player.h; never null):
// its number (0..15), the objects' player masks of the players it is at war
// with and of those that share their view with it, its relation bits
// toward player `toward` (0..15), whether it shares its view with that
// player, and its colour (15-bit 0RGB).
int32_t PlayerNumber(const CZNPlayer* player);
uint32_t PlayerEnemyFlags(const CZNPlayer* player);
uint32_t PlayerSeeFlags(const CZNPlayer* player);
int32_t PlayerRelation(const CZNPlayer* player, int32_t toward);
bool PlayerSharesViewWith(const CZNPlayer* player, int32_t toward);
uint32_t PlayerColour(const CZNPlayer* player);

// Whether a map object is an arrow in flight (gameplay/arrow_shot.h).
bool IsArrowShot(const MapSlotObj* object);
// Whether an item is of a type marked "important" (false for null).
bool IsImportantItem(const CZNItem* item);
// Draws the team status and score panes with the map window's top-left at
// (x, y); nothing without them.
void DrawTeamPanesAt(CDC* dc, int32_t x, int32_t y);
// Writes `text` into *out with every "%season%" replaced by the name of the
// season (1..3) and answers out->c_str(); null for a null text or a season
// outside 1..3, *out then unchanged. Defined by gameplay/seasons.cpp, also
// declared by gameplay/seasons.h.
const char* TranslateSeason(const char* text, int32_t season, std::string* out);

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
