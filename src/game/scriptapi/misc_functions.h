// The late-registered script functions: a computer-opponent zone's control
// flag and controlled neighbours, a unit's freedom flag, EndGame with the
// end-game text, a hero's army test, the diplomacy test DiplAreAllied, a
// squad's last attacker and RandomPathCast (one route request between two
// random points, a pathfinder exercise).
//
// RegisterMiscScriptFunctions registers them from one table in a fixed
// order (saved bytecode names natives by id). Most handlers live with the
// objects they act on: Unit::SetFreedom with the unit natives, DiplAreAllied
// with the player records (RegisterDiplAreAllied). The zone and squad rows
// reach the computer opponent through its registration point (ai_hooks.h);
// without the hooks they answer as for a player without AI: nothing,
// false, 0, the null Obj. The rows that name the opponent's script types
// (GAIKA, Squad) register only when those types exist.
#pragma once

#include <cstddef>
#include <cstdint>

class ScriptHost;
struct ScriptApiRow;

// The late registration routine (the last of the script API); returns 0.
int32_t RegisterMiscScriptFunctions(ScriptHost* host);
// Its rows, in registration order.
const ScriptApiRow* GetMiscFunctionRows(size_t* count);

// EndGame for player number 1..16: with a text (the late form) the end-game
// text becomes `text` when player - 1 is the local player's index; without
// one (null: the first form) it becomes empty whoever the player is. Then
// the player is defeated (lose) or its team wins. Numbers outside 1..16 are
// refused: "<function>: player should be between 1 and 16" is reported and
// nothing happens. Returns false when refused.
bool EndGameForPlayer(int32_t player, bool lose, const char* text, const char* function);

// One route request between two random points of the current map from a
// local generator (never the synchronised one); the path is discarded.
// Nothing without a map or a pathfinder.
void RandomPathCast();
