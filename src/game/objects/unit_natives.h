// The `Unit` script functions: accessors, the walk, stop, idle, formation
// and attack latents, the target searches, levels and the experience
// modifier of players.
#pragma once

#include <cstdint>

class ScriptHost;
struct ScriptStack;

// The registration routine of the unit methods, in their fixed order
// (returns 0).
int32_t RegisterUnitScriptFunctions(ScriptHost* host);

// "Unit::SetFreedom" (Unit, bool): bit 0x1000 of the unit flags. The
// miscellaneous registration routine registers it in its own place.
int32_t SetFreedom(ScriptStack* s, const uint8_t* data);
