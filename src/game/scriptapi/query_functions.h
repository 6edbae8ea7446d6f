// The object-set functions that spawn, thin out and level groups, and those
// that find settlement, attached-units and party queries (rows of
// script_api_table.cpp; the other query functions are declared with the
// object functions).
#pragma once

#include <cstdint>

struct ScriptStack;

namespace query_fn {
int32_t SpawnGroup(ScriptStack* s, const uint8_t* data);
int32_t SpawnGroupInHolder(ScriptStack* s, const uint8_t* data);
int32_t SpawnNamed(ScriptStack* s, const uint8_t* data);
int32_t ReduceGroup(ScriptStack* s, const uint8_t* data);
int32_t ModLevel(ScriptStack* s, const uint8_t* data);
int32_t BuildingsInSettlement(ScriptStack* s, const uint8_t* data);
int32_t UnitsInSettlement(ScriptStack* s, const uint8_t* data);
int32_t UnitsAroundSettlement(ScriptStack* s, const uint8_t* data);
int32_t UnitsGuardingSettlement(ScriptStack* s, const uint8_t* data);
int32_t AttachedUnits(ScriptStack* s, const uint8_t* data);
int32_t PartyQuery(ScriptStack* s, const uint8_t* data);
}  // namespace query_fn
