#include "ai/ai_script_table.h"

int32_t RegisterAIScriptFunctions(ScriptHost*) { return 0; }
const ScriptApiRow* GetAIFunctionRows(size_t* count) {
  *count = 0;
  return nullptr;
}
const ScriptApiRow* GetAIDebugRows(size_t* count) {
  *count = 0;
  return nullptr;
}
bool SetAIScriptHandler(const char*, const char*, ScriptHandler) { return false; }
int32_t SquadListDefault(ScriptStack*, const uint8_t*) { return 0; }
int32_t SquadListCopy(ScriptStack*, const uint8_t*) { return 0; }
int32_t SquadListDestroy(ScriptStack*, const uint8_t*) { return 0; }
