// The "[AI]" summary's line of instruction-limit hits of one computer
// player's AI.
#include "game_ai_limits.h"

#include <cstdio>

#include "ai/ai.h"

void PrintAILimitHits(int32_t player, const CZNAI* ai) {
  if (ai) std::printf("ai %d limit hits %d\n", player, ai->limitHits);
}
