#include "ai/ai_constants.h"

int32_t RegisterAIScriptConstants(ScriptHost*) { return 1; }
const char* GetAIStateName(uint32_t) { return "?!?"; }
const char* GetAIVarName(uint32_t) { return "?!?"; }
int32_t FindAIState(const char*) { return -1; }
int32_t GetAIVarCount() { return 0; }
uint16_t GetAIStateBase() { return 0; }
uint16_t GetAIVarBase() { return 0; }
void ResetAIConstants() {}
