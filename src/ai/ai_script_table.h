// The AI's script interface: the types Squad (41), GAIKA (42) and SquadList
// (40), then every AI function in registration order from one table, then
// the AI constants (RegisterAIScriptConstants).
//
// Saved bytecode names natives by id and ids follow registration order, so
// a row is never moved or removed, and a row the host refuses (a type that
// does not exist yet) still takes its id; the refusal is logged. Every row
// carries its handler; a caller may swap it for another under the same id
// (SetAIScriptHandler), which leaves the function-table fingerprint as it
// was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/script_host.h"

enum : uint16_t {
  kScriptTypeSquadList = 40,
  kScriptTypeSquad = 41,
  kScriptTypeGAIKA = 42,
};

struct AIScriptRow {
  enum Kind : uint8_t {
    kTyped,      // text: "result (param, param*, ...)"
    kSignature,  // text: the signature string as registered
    kLatent,     // typed, with a 12-byte latent state
  };
  Kind kind;
  const char* name;
  const char* text;
  ScriptHandler handler;
};

// The AI's registration routine (script API routine 36); returns 0.
int32_t RegisterAIScriptFunctions(ScriptHost* host);

// The 250 function rows, then the 19 debugging rows.
const AIScriptRow* GetAIFunctionRows(size_t* count);
const AIScriptRow* GetAIDebugRows(size_t* count);

// Gives the first row named `name` whose text is `text` (null: any) the
// handler (null: the row's own handler again), before
// or after registration (after: the host's entry is replaced in place).
// False when no row fits.
bool SetAIScriptHandler(const char* name, const char* text, ScriptHandler handler);
// The id the host gave the row, 0 before registration or when refused.
uint16_t GetAIScriptRowId(const char* name, const char* text);

// The type callbacks of SquadList: default -1; destroy frees the list.
int32_t SquadListDefault(ScriptStack* stack, const uint8_t* arg);
int32_t SquadListCopy(ScriptStack* stack, const uint8_t* arg);
int32_t SquadListDestroy(ScriptStack* stack, const uint8_t* arg);
