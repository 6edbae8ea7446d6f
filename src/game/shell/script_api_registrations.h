// The game's 45 script-API registration routines, in the order the script
// host runs them (see the .cpp for the list).
#pragma once

#include <cstdint>

class ScriptHost;
typedef int32_t (*ScriptRegistration)(ScriptHost* host);

constexpr uint32_t kScriptApiRoutineCount = 45;
// The table of kScriptApiRoutineCount routines.
const ScriptRegistration* GetScriptApiRegistrations();
