// The AI script functions that find places and give settlement-wide
// orders: the zone where a damaged squad recovers best, the nearest
// stronghold or settlement of a class and side, a settlement's economy
// script, stopping a supply, upgrading the busiest barrack, repairing every
// broken building, and whether a squad stands inside or outside a gate's
// walls.
//
// Orders go through the players' command dispatch on behalf of the owner,
// as a player's orders do. A missing settlement, squad or gate gives 0,
// false, none or nothing; CancelSupply, UpgradeBestBarrack, RepairAll and
// the gate tests also report it to the script runtime report.
//
// Each handler pops its arguments (the last first), releases the strings
// among them and pushes one result of the row's type (none for void).
#pragma once

#include <cstdint>

struct ScriptStack;
class TZNSquad;

// The best zone for the squad to recover in; 0 when there is none.
uint16_t NearestHospital(const TZNSquad* squad);

int32_t AINearestHospital(ScriptStack* s, const uint8_t* arg);
int32_t AINearestStrongholdFiltered(ScriptStack* s, const uint8_t* arg);
int32_t AINearestStrongholdOwn(ScriptStack* s, const uint8_t* arg);
int32_t AINearestStrongholdAny(ScriptStack* s, const uint8_t* arg);
int32_t AINearestSetFiltered(ScriptStack* s, const uint8_t* arg);
int32_t AINearestSetOwn(ScriptStack* s, const uint8_t* arg);
int32_t AINearestSetAny(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementGetEconomyScript(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementRunEconomyScript(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementEconomyScript(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementGetGaika(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementCancelSupply(ScriptStack* s, const uint8_t* arg);
int32_t AIGateInside(ScriptStack* s, const uint8_t* arg);
int32_t AIGateOutside(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementUpgradeBestBarrack(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementRepairAll(ScriptStack* s, const uint8_t* arg);
