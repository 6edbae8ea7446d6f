// The AI script runners: small decision scripts that native code calls like
// functions. A runner resolves the script for the player (the profile's
// file first, ResolveAIScriptPath), runs it to completion at once inside the
// caller's slice, passes its arguments and reads the answer through an
// output reference: a 32-bit cell bound to a temporary asynchronous object
// handle, freed on every path. A run fails when the script is not compiled,
// does not start, or ends with a script error; each runner then answers its
// stated default. Scripts receive the player number p + 1.
//
// The generic functions (AIRun, AIIRun, Settlement::AIRun, GAIKA::AIRun,
// Squad::AIRun) run a named script the same way for scripts, logging
// "Unknown script: %s" when it is not compiled.
#pragma once

#include <cstdint>

#include "script/script_host.h"

class CZNPersistent;

// "GetArmyNeed.vs" (GAIKA g, int p + 1, int flag, own, ally, enemy): the
// result, 0 when the run fails.
int32_t AIGetArmyNeed(uint16_t zone, int32_t player, int32_t flag, int32_t own, int32_t ally, int32_t enemy);
// "EvalRecruit.vs" (Squad, GAIKA g, output int): 0 without a run when the
// squad's eval is 0; *outZone = the low 16 bits of the output (0 when not
// below the zone count); 0 when the run fails, else the result.
int32_t AIEvalRecruit(int32_t player, uint32_t squad, uint16_t zone, uint16_t* outZone);
// "SendSquad.vs" (Squad, GAIKA g): true when it ran and answered non-zero.
bool AISendSquad(int32_t player, uint32_t squad, uint16_t zone);
// "CalcMaxTake.vs" (int p + 1, GAIKA g): the result, 0 when negative or
// failed.
int32_t AICalcMaxTake(int32_t player, uint16_t zone);
// "GetGAIKAStrat.vs" (GAIKA g, int p + 1): the low 16 bits when not
// negative, else 0; 0 when failed.
uint16_t AIGetGAIKAStrat(uint16_t zone, int32_t player);
// "CheckMAIKA.vs" (int p + 1, src, dst, maika): the result; 1 when failed.
int32_t AICheckMAIKA(int32_t player, uint16_t src, uint16_t dst, uint16_t maika);
// The route memory, most recent first: the first entry matching src and dst
// (0: any) for which "CheckMAIKA.vs" answers 0 and whose maika is not 0
// gives that maika; 0 otherwise.
uint16_t AISearchMAIKAs(int32_t player, uint16_t src, uint16_t dst);
// "GetEconomyScript.vs" (Settlement s, int p + 1): the low 16 bits when not
// negative, else 0; 0 when failed.
uint16_t AIGetEconomyScript(uint16_t settlementHandle, int32_t player);
// "CalcGAIKAPriority.vs" (int p + 1, GAIKA g): the result, 0 when negative
// or failed.
int32_t AICalcGAIKAPriority(int32_t player, uint16_t zone);

// Script handlers of the generic functions, in registration order: six
// AIRun, six AIIRun, then Settlement::AIRun, GAIKA::AIRun, Squad::AIRun.
extern const ScriptHandler kAIRunHandlers[6];
extern const ScriptHandler kAIIRunHandlers[6];
int32_t SettlementAIRun(ScriptStack* stack, const uint8_t* arg);
int32_t GAIKAAIRun(ScriptStack* stack, const uint8_t* arg);
int32_t SquadAIRun(ScriptStack* stack, const uint8_t* arg);

// Asynchronous handles still held by runner cells (0 after every run).
uint32_t AIRunnerCellsInUse();
