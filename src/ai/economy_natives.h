// The AI script functions of a settlement's economy: upgrades done or under
// way, command costs and affordability, a reserve of gold saved for one
// expensive command out of what the army spends, the gold spent on army and
// technology as the scripts report it, and the technology budget.
//
// Their memory is the game's environment, under absolute keys that begin
// with the environment root: per settlement and owner "Reserve%d",
// "ReserveFor%d", "ReservedAt%d", "GoldSpentOnArmy%d", "GoldSpentOnTech%d"
// below "/<root>/Settlement<index>/", and the upgrade flags "researched" or
// "researching" below "/<root>/Player<number>/" or the settlement's key.
//
// A missing settlement is reported to the script runtime report; a missing
// command reports "No such command %s" or "No such upgrade %s". The
// functions then answer false or 0, or do nothing.
#pragma once

#include <cstdint>
#include <string>

struct ScriptStack;
class CZNSettlement;

// The first element of the per-map environment keys: the current map's name.
std::string AIEnvironmentRoot();
// The gold a settlement sets aside: Reserve percent of the army spending
// since the reservation began (0 without a reservation or settlement).
int32_t SettlementReserveAmount(const CZNSettlement* settlement);

int32_t AIIsResearchedSet(ScriptStack* s, const uint8_t* arg);
int32_t AIIsResearchedPlayer(ScriptStack* s, const uint8_t* arg);
int32_t AIIsResearchingSet(ScriptStack* s, const uint8_t* arg);
int32_t AIIsResearchingPlayer(ScriptStack* s, const uint8_t* arg);
int32_t AIGetCmdCost(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementCanAffordAmounts(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementCanAffordCmd(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementCanAffordCmdCount(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementCanResearch(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementResearch(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementReserve(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementStopReserving(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementReserveFor(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementGoldSpentOnArmy(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementSpentGoldOnArmy(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementGoldSpentOnTech(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementSpentGoldOnTech(ScriptStack* s, const uint8_t* arg);
int32_t AISettlementCheckTechBudget(ScriptStack* s, const uint8_t* arg);
