// The Gate script type (id 43, a Building) and its functions, registered
// by the gate routine of the game's script API.
#pragma once

#include <cstdint>

class ScriptHost;

constexpr uint16_t kScriptTypeGate = 43;

// Registers the type, its base and the functions in their fixed order.
// Returns 0 (errors stay in the host, as for every routine).
int32_t RegisterGateFunctions(ScriptHost* host);
