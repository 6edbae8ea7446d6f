#include "ai/ai_runners.h"

bool RunAIRunner(int32_t, const char*, const ScriptArg*, uint32_t, int32_t*) { return false; }
int32_t AIGetArmyNeed(uint16_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t AIEvalRecruit(int32_t, uint32_t, uint16_t, uint16_t*) { return 0; }
bool AISendSquad(int32_t, uint32_t, uint16_t) { return false; }
int32_t AICalcMaxTake(int32_t, uint16_t) { return 0; }
uint16_t AIGetGAIKAStrat(uint16_t, int32_t) { return 0; }
int32_t AICheckMAIKA(int32_t, uint16_t, uint16_t, uint16_t) { return 1; }
uint16_t AISearchMAIKAs(int32_t, uint16_t, uint16_t) { return 0; }
uint16_t AIGetEconomyScript(uint16_t, int32_t) { return 0; }
int32_t AICalcGAIKAPriority(int32_t, uint16_t) { return 0; }
namespace {
int32_t Nothing(ScriptStack*, const uint8_t*) { return 0; }
}  // namespace
const ScriptHandler kAIRunHandlers[6] = {Nothing, Nothing, Nothing, Nothing, Nothing, Nothing};
const ScriptHandler kAIIRunHandlers[6] = {Nothing, Nothing, Nothing, Nothing, Nothing, Nothing};
int32_t SettlementAIRun(ScriptStack*, const uint8_t*) { return 0; }
int32_t GAIKAAIRun(ScriptStack*, const uint8_t*) { return 0; }
int32_t SquadAIRun(ScriptStack*, const uint8_t*) { return 0; }
uint32_t AIRunnerCellsInUse() { return 0; }
