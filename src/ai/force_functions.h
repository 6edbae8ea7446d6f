// The AI script functions that weigh forces and plan sea transport: the
// per-player and per-side totals of military units, army strength,
// settlements of each kind and units of a class; the land and sea areas
// with their ship counts and ship needs; and the neighbourhood of zones
// with each computer player's control flag.
//
// Sides are formed from the asking player's point of view over the 16
// player records in order: the friendly side is every player of relation
// class 1 or 2 (itself and its cease-fire partners), the enemy side every
// player of class 4. Enemy settlement counts leave out player number 15.
//
// Script numbers are checked, never trusted: a player number outside 1..16,
// an area beyond the area records or a zone beyond the zone records gives
// 0, false or no change, and no function reports an error to the script.
#pragma once

#include <cstdint>

struct ScriptStack;

// Handlers of the script rows ("int, int idPlayer" and the others as the
// table registers them).
int32_t AIMilUnits(ScriptStack* s, const uint8_t* arg);
int32_t AIMilEval(ScriptStack* s, const uint8_t* arg);
int32_t AIAllyMilUnits(ScriptStack* s, const uint8_t* arg);
int32_t AIAllyMilEval(ScriptStack* s, const uint8_t* arg);
int32_t AIEnemyMilUnits(ScriptStack* s, const uint8_t* arg);
int32_t AIEnemyMilEval(ScriptStack* s, const uint8_t* arg);
int32_t AIStrongholds(ScriptStack* s, const uint8_t* arg);
int32_t AIAllyStrongholds(ScriptStack* s, const uint8_t* arg);
int32_t AIEnemyStrongholds(ScriptStack* s, const uint8_t* arg);
int32_t AIVillages(ScriptStack* s, const uint8_t* arg);
int32_t AIAllyVillages(ScriptStack* s, const uint8_t* arg);
int32_t AIEnemyVillages(ScriptStack* s, const uint8_t* arg);
int32_t AIOutposts(ScriptStack* s, const uint8_t* arg);
int32_t AIAllyOutposts(ScriptStack* s, const uint8_t* arg);
int32_t AIEnemyOutposts(ScriptStack* s, const uint8_t* arg);
int32_t AICount(ScriptStack* s, const uint8_t* arg);
int32_t AIAllyCount(ScriptStack* s, const uint8_t* arg);
int32_t AIEnemyCount(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneLSA(ScriptStack* s, const uint8_t* arg);
int32_t AILSAAtXY(ScriptStack* s, const uint8_t* arg);
int32_t AILSAAtPoint(ScriptStack* s, const uint8_t* arg);
int32_t AIObjLSA(ScriptStack* s, const uint8_t* arg);
int32_t AICheckLsaPath(ScriptStack* s, const uint8_t* arg);
int32_t AIShips(ScriptStack* s, const uint8_t* arg);
int32_t AIEnemyShips(ScriptStack* s, const uint8_t* arg);
int32_t AIAllyShips(ScriptStack* s, const uint8_t* arg);
int32_t AIShipNeeds(ScriptStack* s, const uint8_t* arg);
int32_t AIClrShipNeeds(ScriptStack* s, const uint8_t* arg);
int32_t AIIncShipNeeds(ScriptStack* s, const uint8_t* arg);
int32_t AIIsWaterLsa(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneNeighbors(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneNeighbor(ScriptStack* s, const uint8_t* arg);
// Settlement::WaterLsa and Settlement::LandLsa: the areas stored in a
// shipyard's central building; 0 for any other settlement or none.
int32_t AISettlementWaterLsa(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementLandLsa(ScriptStack* s, const uint8_t* arg);

// The counts behind them, for player index p (0..15; outside: 0). Side:
// 0 the player alone, 1 the friendly side, 2 the enemy side.
enum AISide : int32_t { kSideOwn, kSideAlly, kSideEnemy };
int32_t SideMilUnits(int32_t p, AISide side);
int32_t SideMilEval(int32_t p, AISide side);
// Settlements of `kind` (an AIKind: stronghold, village or outpost).
int32_t SideSettlements(int32_t p, AISide side, int32_t kind);
int32_t SideClassCount(int32_t p, AISide side, const char* className);

// The control flag (bit 0x20 of the player's LAIKA record of zone g) and
// the number of g's neighbours whose settlement player number `player`
// owns; the game's late script functions reach them through its AI hooks.
// Nothing, false or 0 for zone 0, a zone beyond the records, a player
// number outside 1..16, a player without AI or a zone it keeps no record
// of.
void SetZoneControlFlag(int32_t zone, int32_t player, bool value);
bool GetZoneControlFlag(int32_t zone, int32_t player);
int32_t ControlledNeighbors(int32_t zone, int32_t player);
