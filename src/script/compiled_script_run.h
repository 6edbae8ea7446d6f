// Running a compiled script to completion from native code and reading its
// results as text: the return value and each OUT parameter. Serves the
// developer tool ("dmtool script run") and tests.
//
// A script whose return is not marked OUT, and every by-reference parameter,
// needs a place the script writes through a reference. RunScriptForResults
// keeps those places in the argument area of a second, never-run
// interpreter whose parameters are exactly those values, so the script's
// references resolve like references to any script variable and owned values
// (str) are released with that interpreter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/script_arg.h"

class ScriptHost;
struct ScriptSignature;

struct ScriptRunResult {
  uint8_t status = 0;           // the interpreter's Status after the run
  const char* error = nullptr;  // the interpreter's error name after the run
  // The return value (when not void), then each OUT parameter in order.
  std::vector<std::string> values;
};

// Runs `block` (header and code) to completion with one argument per
// parameter (for a by-reference parameter: the initial value of the place it
// refers to). Returns null or an error name: "BADPARAMS" (argument count or
// kind does not fit), "INVALIDFORMAT" (bad block), or the interpreter's
// construction error; the run's own outcome is in `result`.
const char* RunScriptForResults(const uint8_t* block, const std::vector<ScriptArg>& args, ScriptRunResult* result);

// Converts a command-line text to an argument for a parameter type: int
// (decimal or 0x hexadecimal, 32 bits), float, bool ("true", "false", "1",
// "0"), point ("x,y"), rect ("l,t,r,b"), pstr and str (the text itself,
// which must outlive the argument), a 6-byte object type ("null" only) and
// other 4-byte types (an int). "BADPARAMS" when the text does not fit.
const char* ScriptArgFromText(const ScriptHost& host, uint16_t type, const std::string& text, ScriptArg* arg);

// The argument that starts a parameter of a type at zero, empty or null.
ScriptArg DefaultScriptArg(const ScriptHost& host, uint16_t type);

// A value of a type at `value` as text: int "%d", float in shortest
// round-trip form, bool "true"/"false", point "(x, y)", rect
// "(l, t, r, b)", a reference "ref(handle, offset)", other values in hex.
std::string FormatScriptValue(const ScriptHost& host, uint16_t type, const uint8_t* value);

// The text of a parsed signature ("int OUT, point* p, str OUT s"), which
// parses back to the same record.
std::string FormatScriptSignature(const ScriptHost& host, const ScriptSignature& signature);
