// The AI's script constants and variables.
//
// Fixed constants first (AI_NONE ... SF_WANTDRUIDS), then the AI states:
// "SS_IDLE" 0 and every state name of the ini files in byte order (1, 2,
// ...), shared by squad states, zone strategies and economy scripts; then
// the variables in byte order (0, 1, ...), each variable's value being its
// index in every AI's Vars. The script run for state v is the name of state
// constant v followed by ".vs".
#pragma once

#include <cstdint>

class ScriptHost;

// Registers the constants, reserves 112 function ids and registers AIVar,
// SetAIVar and the generic runners; returns 1.
int32_t RegisterAIScriptConstants(ScriptHost* host);

// The name of state v; "?!?" while none are registered or v is beyond them.
const char* GetAIStateName(uint32_t state);
// The name of variable i; "?!?" while none are registered or i is beyond.
const char* GetAIVarName(uint32_t index);
// The state value of a name, or -1.
int32_t FindAIState(const char* name);
// The number of AI variables (the length of every AI's Vars).
int32_t GetAIVarCount();
// The constant-table indices of "SS_IDLE" and of the first variable.
uint16_t GetAIStateBase();
uint16_t GetAIVarBase();
// Forgets the registered states and variables (tests; the host's tables
// are emptied separately).
void ResetAIConstants();
