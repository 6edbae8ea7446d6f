#include "game/hud/game_menu_hooks.h"

#include "game/gameplay/conv_window.h"
#include "game/hud/quick_save.h"
#include "game/shell/basic_game.h"

int32_t PauseHoldCount = 0;
bool g_gameMenuLock = false;

bool HoldGamePause() {
  CZNBasicGame* game = GetGame();
  if (!game || IsNetworkGameWithPeers()) return false;
  game->Pause(0);
  game->HidePauseMenu();
  ++PauseHoldCount;
  return true;
}

void ReleaseGamePause() {
  CZNBasicGame* game = GetGame();
  if (!game || IsNetworkGameWithPeers()) return;
  // The game stays paused: the pause window comes back, unless the pause
  // is a conversation's, which shows none.
  if (PauseHoldCount-- == 1) game->Resume(0);
  else if (!IsConversationShown()) game->ShowPauseMenu();
  if (PauseHoldCount < 0) PauseHoldCount = 0;
}

GameMenuHooks& GetGameMenuHooks() {
  static GameMenuHooks hooks;
  return hooks;
}
