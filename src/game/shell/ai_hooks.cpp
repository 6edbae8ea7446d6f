#include "game/shell/ai_hooks.h"

AIHooks& GetAIHooks() {
  static AIHooks hooks;
  return hooks;
}
