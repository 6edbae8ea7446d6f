// The running game's parts (see running_game.h).
#include "game/map/running_game.h"

#include "game/shell/basic_game.h"
#include "foundation/determinism_guard.h"

CLcgRandom* GetGameSyncRandom() {
  CZNBasicGame* game = GetGame();
  return game ? &game->GetSyncRandom() : nullptr;
}

const ObjList* GetGameParty() {
  CZNBasicGame* game = GetGame();
  return game ? &game->GetParty() : nullptr;
}
