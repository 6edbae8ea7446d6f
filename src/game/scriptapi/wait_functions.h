// The latent wait functions of scripts: a script waits, with a timeout, for
// objects to become idle, for a query's result to hold an object, a count
// or a health share, for units to stand in an area, for a settlement to
// change hands, for an environment value, a note of the quest log or an
// answered talk request.
//
// Each is a latent native: it tests its condition at every call; while the
// condition does not hold it asks for a pause (ScriptWaitTarget) and stays
// in progress; when it holds it pops its arguments and pushes true; when
// the timeout runs out it pushes false. The last int argument is the timeout
// in game-time ms: its stack slot keeps the time remaining and is lowered at
// every pause; a negative timeout waits for ever. Invalid arguments are
// reported (ReportScriptError) and answer true at once.
//
// EndConvSetup ends the "go_talk" order of a unit that reached its
// partner: it marks the pending talk request answered and then keeps its
// script waiting until the mission script took the answer, and stops it.
#pragma once

#include <cstdint>

class ScriptHost;

// Registers the wait functions and EndConvSetup, in their fixed order.
// Returns 0.
int32_t RegisterWaitFunctions(ScriptHost* host);

// 100 * sum(health) / sum(maximum health), 64-bit sums, integer; 100 when
// the two sums are equal (an empty set, or a maximum sum of 0).
int32_t HealthShare(int64_t health, int64_t maxHealth);
