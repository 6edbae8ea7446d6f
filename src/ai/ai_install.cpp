#include "ai/ai_install.h"

#include "ai/ai.h"
#include "ai/ai_lifecycle.h"
#include "ai/ai_script_table.h"
#include "game/shell/ai_hooks.h"

void InstallAIHooks() {
  AIHooks& h = GetAIHooks();
  h.registerClasses = RegisterAIClass;
  h.registerScriptFunctions = RegisterAIScriptFunctions;
  h.startOnGameStart = StartAIOnGameStart;
  h.initGlobalAI = InitGlobalAI;
  h.shutdown = ShutdownAI;
  h.persistState = ZNAIPersist;
  h.startPlayerAI = StartPlayerAI;
  h.stopPlayerAI = StopPlayerAI;
}
