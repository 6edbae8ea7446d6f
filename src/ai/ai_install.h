// The computer opponent's install call: fills the game's AI registration
// point (game/shell/ai_hooks.h). Called once at start-up, before the game's
// classes and script API are registered (the program's main, dmtool, the
// benchmarks, tests that run games with AI).
#pragma once

void InstallAIHooks();
