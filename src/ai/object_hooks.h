// The computer opponent's object hooks: how game objects tell it what
// happens to units and settlements. The game reaches them only through the
// AI registration point (game/shell/ai_hooks.h), filled by InstallAIHooks.
//
// Every hook is safe to call at any time: it does nothing in the editor,
// while AIEnabled is 0, and (except the queueing and ship counting of
// AIRegisterObject) while AIInitted is 0. Units whose flag word holds
// 0x8000000 or whose unit flags hold the no-select flag are ignored by every
// unit hook. The hooks keep the armies, squads, zone squad lists, ship counts
// and zone views consistent with the map; they run inside the game-time step
// that changed the object, identically on every machine.
#pragma once

#include <cstdint>

class CZNSettlement;
class CZNUnit;

// A unit comes into play. Ships with an owner are counted in their area
// when the global AI exists; without a global AI an owned unit waits in the
// pending list (registered by InitGlobalAI in creation order); with the AI
// set up a unit without a squad joins its army and is squadded.
void AIRegisterObject(CZNUnit* unit);
// A unit leaves play or changes owner (before): it leaves its army and
// squad; a ship's count in its area drops (never below 0).
void AIUnregisterObject(CZNUnit* unit);
// After an owner change: registers the unit again when it stands on the map.
void AIOnObjectPlaced(CZNUnit* unit);
// The unit's squad remembers the first attacker of a game time and, when
// attacked away from both its source and its destination, the route.
void AIOnUnitAttacked(CZNUnit* unit, uint16_t attackerHandle);
// The unit moved (or entered a holder) from (ox, oy) to (nx, ny).
void AIOnUnitPositionChanged(CZNUnit* unit, int32_t ox, int32_t oy, int32_t nx, int32_t ny);
// The unit's path ended or was planned anew, at (x, y).
void AIOnUnitMoved(CZNUnit* unit, int32_t x, int32_t y);
// The unit was added to or removed from a holder.
void AIRefreshUnitZone(CZNUnit* unit);
// Before and after a unit's health or combat values are recomputed.
void AISubtractUnitStrength(CZNUnit* unit);
void AIAddUnitStrength(CZNUnit* unit);
// The settlement changed owner.
void AIRefreshObjectGAIKA(CZNSettlement* settlement);

// Fills the registration point's object hooks.
void InstallAIObjectHooks();
