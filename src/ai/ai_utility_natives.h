// The AI's utility script functions: run another AI script, give an object
// a command, report a new unit, a unit's best target in its zone, where a
// squad stands, and the two view helpers for watching an AI at work
// (ScrollTo, ViewSlot).
//
// "The running AI" is the CZNAI of the player that the running script's
// context names (GetRunningScriptAI); a context that names no player 0..15
// with an AI is no AI player: AIRun answers -1.
//
// ScrollTo and ViewSlot read or move only this machine's map view. Without
// a view ViewSlot answers (0, 0) and ScrollTo moves nothing; the waits of
// ScrollTo never depend on the view, so an AI script resumes at the same
// game times on every machine.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

struct ScriptStack;
class CZNScriptObj;
class CZNUnit;

// Re-entry period of ScrollTo (game-time ms); the last wait is shorter.
constexpr int32_t kScrollToStep = 50;
// ScrollTo steps the view when the target lies within this many view units
// of the start centre in both coordinates; farther it jumps at the end.
constexpr int32_t kScrollToNear = 4096;

// "int, str script": the slot of the started "void" script, else -1 with
// "Cannot run '%s' script" on the console (and the log when enabled).
int32_t AIRunScriptNative(ScriptStack* stack, const uint8_t* arg);
// "void, Obj obj, str signature": the object's queue replaced by the
// parameterless command of that method (nothing in the editor).
int32_t AIExecCmdNative(ScriptStack* stack, const uint8_t* arg);
// "void, Unit unit": AIRegisterObject.
int32_t AIHUnitBuiltNative(ScriptStack* stack, const uint8_t* arg);
// "bool, Unit u"
int32_t AIUnitAINative(ScriptStack* stack, const uint8_t* arg);
// "Obj, Unit u"
int32_t AIUnitBestTargetInGAIKANative(ScriptStack* stack, const uint8_t* arg);
// "point, int nPlayerID, int nSquad"
int32_t AIGetSquadCenterNative(ScriptStack* stack, const uint8_t* arg);
// latent "void (point, int)", a 12-byte block: start centre x, y and the
// start game time.
int32_t AIScrollToNative(ScriptStack* stack, const uint8_t* arg);
// "point ()"
int32_t AIViewSlotNative(ScriptStack* stack, const uint8_t* arg);

// --- Native forms ---
// Starts the "void" script `name` for player p's AI (0..15) in its first
// free named slot: the slot, or -1 after the report.
int32_t RunAIScriptForPlayer(int32_t player, const char* name);
// True when the unit's owner has an AI and its squad (if any) lacks SF_NOAI.
bool IsUnitAIControlled(const CZNUnit* unit);
// The best enemy target for the unit in its zone: the squads' units offered
// to the unit's target chooser, then an enemy "Catapult" settlement's
// central building in the zone; null when none.
CZNScriptObj* BestTargetInGAIKA(CZNUnit* unit);
// The mean position of the units of player index p's (0..15) squad n;
// (-1, -1) when the squad does not exist or has no units.
TPoint GetSquadCenter(int32_t player, int32_t squad);
// The slot cell (128 map units) under the view's centre; (0, 0) without a
// view.
TPoint GetViewSlot();
