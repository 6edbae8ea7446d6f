// What the in-game controller shares with the front end's in-game windows:
// the count of open windows that hold the game paused, the game-menu lock,
// and the makers of the game menu and the end-game menu, which the front end
// registers at start-up (the game library does not know those classes).
//
// Holding the pause: the first window to open pauses the game and hides its
// pause window; the last to close resumes it, unless the player had paused
// the game before (the pause window then comes back). Network games with
// peers are never paused by these windows. Main thread only.
#pragma once

#include <cstdint>

#include "game/shell/game_screen.h"

class CWindow;

// Open windows that hold the running game paused.
extern int32_t PauseHoldCount;
// While set, Esc and F10 neither open nor close the game menu (the options
// window sets it while open).
extern bool g_gameMenuLock;

// Pauses the running game, hides its pause window and adds one to the count
// (nothing without a game or in a network game with peers). True when it
// held the pause.
bool HoldGamePause();
// Subtracts one; resumes the game when the count was 1, else shows its pause
// window again (nothing without a game or in a network game with peers).
void ReleaseGamePause();

// GameMenuHooks and GetGameMenuHooks: game/shell/game_screen.h.
