// The AI script functions on a settlement's defences: its towers and gates
// and how many are broken, one defence score, whether a building is nearly
// destroyed, the gate to attack from a point, the catapult spot, and
// opening or calming every gate.
//
// A tower is a building whose script class is or derives from "Tower"; a
// gate is a CZNGate among the settlement's buildings. A missing settlement
// gives 0, none or nothing; NumTowers and NumTowersBroken also report it
// to the script runtime report.
//
// Each handler pops its arguments (the last first) and pushes one result
// of the row's type (none for void).
#pragma once

#include <cstdint>

struct ScriptStack;

int32_t AISettlementNumTowers(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementNumTowersBroken(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementNumGates(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementNumGatesBroken(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementEvalDefences(ScriptStack* s, const uint8_t* arg);
int32_t AIBuildingIsVeryBroken(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementBestGate(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementFindCatapultSpot(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementOpenAllGates(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementIdleAllGates(ScriptStack* s, const uint8_t* arg);

// The defence score of a settlement: 0 without a tower; with one 1000 when
// the holder has a unit or a barrack stands among the buildings, else 300;
// 4000 more with a gate. 0 for null.
int32_t EvalSettlementDefences(const class CZNSettlement* settlement);
