#include "ai/ai_lifecycle.h"

int32_t AIInitted = 0;
void InitGlobalAI(TZNBasicGameSettings*) {}
void StartAIOnGameStart() {}
void StartPlayerAI(int32_t, const char*, int32_t) {}
void StopPlayerAI(int32_t) {}
void ShutdownAI() {}
void ZNAIPersist(CZNPersistStream*) {}
int32_t AIStartPlayer(ScriptStack*, const uint8_t*) { return 0; }
int32_t AIStartProfile(ScriptStack*, const uint8_t*) { return 0; }
int32_t AIStartDifficulty(ScriptStack*, const uint8_t*) { return 0; }
int32_t AIStopScript(ScriptStack*, const uint8_t*) { return 0; }
int32_t AIAssistScript(ScriptStack*, const uint8_t*) { return 0; }
