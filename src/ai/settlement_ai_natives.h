// The AI script functions that ask what a settlement or building is, whose
// it is and what it holds: kind tests by the central building's class,
// relations to a player (numbers 1-16), the map's settlement indices, the
// nearest stronghold to supply from, settlement counts around a point, a
// ruin to rebuild, a building by class and the least busy barrack.
//
// A missing settlement or building gives false, 0, -1 or none; four
// functions also report it to the script runtime report (MaxPopulation,
// BestToSupply, UnitsInHolderEval, FindBuilding).
//
// Each handler pops its arguments (the last first), releases the strings
// among them and pushes one result of the row's type.
#pragma once

#include <cstdint>

struct ScriptStack;

int32_t AISettlementIsStronghold(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsGaulStronghold(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsRomeStronghold(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsVillage(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsGaulVillage(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsRomeVillage(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsOutpost(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsGaulOutpost(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsRomeOutpost(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsShipyard(ScriptStack* s, const uint8_t* arg);
int32_t AIBuildingIsBarrack(ScriptStack* s, const uint8_t* arg);
int32_t AIBuildingIsGaulBarrack(ScriptStack* s, const uint8_t* arg);
int32_t AIBuildingIsRomeBarrack(ScriptStack* s, const uint8_t* arg);

int32_t AISettlementIsOwn(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsAlly(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsEnemy(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIsIndependent(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementGetRel(ScriptStack* s, const uint8_t* arg);

int32_t AISetToIdx(ScriptStack* s, const uint8_t* arg);
int32_t AIIdxToSet(ScriptStack* s, const uint8_t* arg);
int32_t AIMaxSetIdx(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementMaxPopulation(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementCanBeCaptured(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementUnitsInHolderEval(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementBestToSupply(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementCount(ScriptStack* s, const uint8_t* arg);
int32_t AIFindRuins(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementFindBuilding(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementBestBarrack(ScriptStack* s, const uint8_t* arg);
