// The running game's parts (see running_game.h).
#include "game/map/running_game.h"

#include "game/shell/basic_game.h"
#include "game/gameplay/player.h"
#include "foundation/determinism_guard.h"

CLcgRandom* GetGameSyncRandom() {
  CZNBasicGame* game = GetGame();
  return game ? &game->GetSyncRandom() : nullptr;
}

const ObjList* GetGameParty() {
  CZNBasicGame* game = GetGame();
  return game ? &game->GetParty() : nullptr;
}

uint32_t GetRunningGameTime() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetGameTimeValue() : 0;
}

bool GetGamePlayerRelation(int32_t owner, int32_t toward, int32_t* relation) {
  CZNPlayer* record = GetGamePlayer(owner);
  if (!record || toward < 0 || toward > 15) return false;
  *relation = record->relations[toward];
  return true;
}
