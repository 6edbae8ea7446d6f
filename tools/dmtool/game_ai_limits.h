// The "[AI]" summary's line of instruction-limit hits of one computer
// player's AI.
#pragma once

#include <cstdint>

class CZNAI;

// Prints "ai P limit hits N": the AI's script runs cut off by the script
// instruction limit since the AI was made or loaded.
void PrintAILimitHits(int32_t player, const CZNAI* ai);
