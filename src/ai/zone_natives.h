// The AI script functions on zones (GAIKA values, 0 = no zone): the zone
// queries, the calling player's own view of a zone (its LAIKA record:
// priority, marks, the strategy script running for it), distances from a
// zone to strongholds and armies, the route memory, and the strength,
// unit counts and squad lists of the squads in or bound for a zone.
//
// Player numbers of the script interface are 1 to 16. Without global AI,
// for zone 0, a zone beyond the list, a player outside 1-16 or a player
// without an AI, every function answers its neutral value (0, false, no
// zone, no settlement, (0, 0), -1 distances, 32000 for the army distance,
// no squad list) and changes nothing.
//
// Each handler pops its arguments (the last first), releases the strings
// among them and pushes one result of the row's type (none for void).
#pragma once

#include <cstdint>

struct ScriptStack;

// Zone queries.
int32_t AIGAIKACount(ScriptStack* s, const uint8_t* arg);
int32_t AIGetGAIKAObj(ScriptStack* s, const uint8_t* arg);
int32_t AIGetGAIKAPoint(ScriptStack* s, const uint8_t* arg);
int32_t AIGetGAIKAXY(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneEmpty(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneType(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneCenter(ScriptStack* s, const uint8_t* arg);
int32_t AIGetGaikaCenter(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneSettlement(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneGetDestPoint(ScriptStack* s, const uint8_t* arg);
int32_t AISetMAIKA(ScriptStack* s, const uint8_t* arg);
int32_t AIDumpMAIKA(ScriptStack* s, const uint8_t* arg);

// The player's view of a zone.
int32_t AILAIKA(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneGetLAIKA(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneGetPriority(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneSetPriority(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneCalcPriority(ScriptStack* s, const uint8_t* arg);
int32_t AIZonePrioritized(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneExplored(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneExplore(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneCanExplore(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneRevealed(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneLastSeen(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneNoAttack(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneSetNoAttack(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneNoRecruit(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneSetNoRecruit(ScriptStack* s, const uint8_t* arg);
// By settlement name: the zone is the settlement's own (the global AI's
// settlement-to-zone table); nothing for a settlement without a zone.
int32_t AISetNoAttackByName(ScriptStack* s, const uint8_t* arg);
int32_t AISetNoRecruitByName(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneGetStrat(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneStratRunning(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneRunStrat(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneMinNeed(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneMaxNeed(ScriptStack* s, const uint8_t* arg);

// Distances.
int32_t AIZoneGetDistToPlayers(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneGetDistToArmies(ScriptStack* s, const uint8_t* arg);

// Strength, counts and squad lists.
int32_t AIZoneEvalAll(ScriptStack* s, const uint8_t* arg);        // (g, P)
int32_t AIZoneEvalOwn(ScriptStack* s, const uint8_t* arg);        // (g, P, idPlayer)
int32_t AIZoneEvalRelation(ScriptStack* s, const uint8_t* arg);   // (g, P, idPlayer, R)
int32_t AIZoneEvalClasses(ScriptStack* s, const uint8_t* arg);    // (g, P, idPlayer, &own, &ally, &enemy)
int32_t AIZoneEvalNeighbors(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneCountClasses(ScriptStack* s, const uint8_t* arg);   // (g, P, idPlayer, &own, &ally, &enemy)
int32_t AIZoneCountOfClass(ScriptStack* s, const uint8_t* arg);   // (g, R, idPlayer, cls)
int32_t AIZoneMilitaryPresence(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneAllEnemiesInHolder(ScriptStack* s, const uint8_t* arg);
int32_t AIZoneGetSquadsAll(ScriptStack* s, const uint8_t* arg);       // (g, &sl)
int32_t AIZoneGetSquadsPresence(ScriptStack* s, const uint8_t* arg);  // (g, &sl, P)
int32_t AIZoneGetSquadsOwn(ScriptStack* s, const uint8_t* arg);       // (g, &sl, P, idPlayer)
int32_t AIZoneGetSquadsRelation(ScriptStack* s, const uint8_t* arg);  // (g, &sl, P, idPlayer, R)

// "int, GAIKA g, int idPlayer, int nMin, int nMax, int *nAvail": gathers
// the player's squads for the zone through the profile's decision scripts.
int32_t AIZoneRecruit(ScriptStack* s, const uint8_t* arg);
// The same for native callers: the strength sent; *nAvail less that, not
// below 0. Candidates of equal recruit value keep squad order.
int32_t RecruitForZone(uint32_t zone, int32_t idPlayer, int32_t nMin, int32_t nMax, int32_t* nAvail);

// The zone strength sums behind the handlers, for native callers. The
// viewpoint is a player number 1-16 (0 or less: none, every squad counts as
// own). Outputs receive the summed eval per class (1 own, 2 ally, 4 enemy),
// with the remembered enemies of an unrevealed zone when `presence`
// includes staying.
void EvalZone(uint32_t zone, int32_t presence, int32_t idPlayer, int32_t* own, int32_t* ally, int32_t* enemy);
// The summed eval of the squads matching both masks, with the remembered
// enemies when `relation` includes the enemy class.
int32_t EvalZoneRelation(uint32_t zone, int32_t presence, int32_t idPlayer, int32_t relation);
