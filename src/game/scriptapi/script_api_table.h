// The one table of the object script API: every name the object types
// (RegisterScriptTypes), the query functions (RegisterQueryFunctions) and
// the ObjList methods (RegisterObjListMethods) register, in registration
// order, with their signatures and handlers.
//
// Saved bytecode names natives by handler id and the host hands out ids in
// registration order, so a row is never moved or removed. A family built by
// another subsystem is registered in place with a stand-in handler that
// reports "'NAME' is not available yet" (ReportScriptError), pops its
// arguments (releasing strings, lists and query references) and pushes the
// declared default; its builder later fills the handler under the same name
// and id, which leaves the function-table fingerprint unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "script/script_host.h"

enum class ScriptApiRowKind : uint8_t {
  kFunction,
  kLatent,             // stateSize bytes of latent state
  kBySignature,        // registered from `signature`
  kConversion,         // params[0] -> result, cost in `value`
  kCall,               // runs `call` (a sub-registration or a parse)
};

struct ScriptApiRow {
  ScriptApiRowKind kind = ScriptApiRowKind::kFunction;
  ScriptHandler handler = nullptr;  // null: stand-in
  const char* name = "";
  uint16_t result = 0;
  uint16_t params[6] = {};
  uint8_t count = 0;
  const char* signature = nullptr;
  uint16_t stateSize = 0;
  int32_t value = 0;  // an int or bool stand-in's result; a conversion's cost
  void (*call)(ScriptHost*) = nullptr;
};

// Builders of table rows, for every file that keeps a table of script
// functions: Fn by parameter types, Latent with its state size, Sig from a
// signature text, Conv a conversion of the given cost, Call a sub-routine.
namespace script_api_rows {

constexpr ScriptApiRow Fn(ScriptHandler h, const char* name, uint16_t result, std::initializer_list<uint16_t> params,
                          int32_t value = 0) {
  ScriptApiRow r;
  r.kind = ScriptApiRowKind::kFunction;
  r.handler = h;
  r.name = name;
  r.result = result;
  for (uint16_t p : params) r.params[r.count++] = p;
  r.value = value;
  return r;
}
constexpr ScriptApiRow Latent(ScriptHandler h, const char* name, uint16_t state, uint16_t result,
                              std::initializer_list<uint16_t> params) {
  ScriptApiRow r = Fn(h, name, result, params);
  r.kind = ScriptApiRowKind::kLatent;
  r.stateSize = state;
  return r;
}
constexpr ScriptApiRow Sig(ScriptHandler h, const char* name, const char* signature) {
  ScriptApiRow r;
  r.kind = ScriptApiRowKind::kBySignature;
  r.handler = h;
  r.name = name;
  r.signature = signature;
  return r;
}
constexpr ScriptApiRow Conv(ScriptHandler h, const char* label, uint16_t from, uint16_t to, int32_t cost) {
  ScriptApiRow r = Fn(h, label, to, {from}, cost);
  r.kind = ScriptApiRowKind::kConversion;
  return r;
}
constexpr ScriptApiRow Call(void (*call)(ScriptHost*), const char* label) {
  ScriptApiRow r;
  r.kind = ScriptApiRowKind::kCall;
  r.name = label;
  r.call = call;
  return r;
}

}  // namespace script_api_rows

// The rows of each routine.
const ScriptApiRow* GetObjectTypeRows(size_t* count);   // after the operators
const ScriptApiRow* GetQueryFunctionRows(size_t* count);
const ScriptApiRow* GetObjListMethodRows(size_t* count);

// Registers rows in order (the stand-in of row i of `rows` from
// `standIns`).
void RegisterScriptApiRows(ScriptHost* host, const ScriptApiRow* rows, size_t count,
                           const ScriptHandler* standIns);

// A function that is not built yet (and any handler that must give up)
// pops each argument, releasing what it owns (a text, a free-standing
// object list, a query), and pushes the empty value of its result type:
// `value` for an int or bool, 0, an empty text, list or query, a null
// reference otherwise.
void PopScriptArgument(ScriptStack* s, uint16_t type);
void PushScriptDefault(ScriptStack* s, uint16_t type, int32_t value = 0);

// The functions RegisterScriptTypes registers after the types, base links
// and operators.
void RegisterObjectTypeFunctions(ScriptHost* host);

// The registration routine of the object-set functions, the Query methods
// and the named-object functions.
int32_t RegisterQueryFunctions(ScriptHost* host);

// Tests: registration uses `handler` for the first row named `name` in
// place of the table's handler (null name: none).
void ReplaceScriptApiHandlerForTest(const char* name, ScriptHandler handler);
