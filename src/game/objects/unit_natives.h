// The `Unit` script functions: accessors, the walk, idle and attack
// latents, levels and the experience modifier of players.
#pragma once

#include <cstdint>

class ScriptHost;

// The registration routine of the unit methods (returns 0).
int32_t RegisterUnitScriptFunctions(ScriptHost* host);
