// The AI's script interface: the types Squad (41), GAIKA (42) and SquadList
// (40), then every AI function in registration order from one table, then
// the AI constants (RegisterAIScriptConstants).
//
// Saved bytecode names natives by id and ids follow registration order, so
// a row is never moved or removed. A row whose handler is not built yet is
// registered with a stand-in that reports "'NAME' is not available yet",
// pops its arguments (releasing strings and lists) and pushes the declared
// default; its builder later fills the row's handler under the same id
// (SetAIScriptHandler), which leaves the function-table fingerprint as it
// was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/scriptapi/script_api_table.h"

// The AI's registration routine (script API routine 36); returns 0.
int32_t RegisterAIScriptFunctions(ScriptHost* host);

// The 250 function rows, then the 19 debugging rows.
const ScriptApiRow* GetAIFunctionRows(size_t* count);
const ScriptApiRow* GetAIDebugRows(size_t* count);

// Gives every row named `name` whose registered text is `signature` (null:
// the first row of the name) the handler, before or after registration
// (after: the host's entry is replaced in place). False when no row fits.
bool SetAIScriptHandler(const char* name, const char* signature, ScriptHandler handler);

// The type callbacks of SquadList: default -1; destroy frees the list.
int32_t SquadListDefault(ScriptStack* stack, const uint8_t* arg);
int32_t SquadListCopy(ScriptStack* stack, const uint8_t* arg);
int32_t SquadListDestroy(ScriptStack* stack, const uint8_t* arg);
