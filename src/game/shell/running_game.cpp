// The running game's parts (see running_game.h) and what the view asks of
// the game (see view/view_game.h).
#include "game/map/running_game.h"
#include "game/view/view_game.h"

#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/display_mode.h"
#include "game/shell/game_time.h"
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

bool HasRunningGame() { return GetGame() != nullptr; }

CZNPlayer* GetGameLocalPlayer() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetLocalPlayer() : nullptr;
}

int32_t GetGameLocalPlayerId() {
  const CZNPlayer* local = GetGameLocalPlayer();
  return local ? local->ID() : -1;
}

CRandom* GetGameLocalRandom() {
  CZNBasicGame* game = GetGame();
  return game ? &game->GetLocalRandom() : nullptr;
}

int32_t GetRunningGameSpeed(int32_t noGame) {
  CZNBasicGame* game = GetGame();
  return game ? game->GetGameTime().GetSpeed() : noGame;
}

ThreadManager* GetGameRealTimeThreadManager() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetRealTimeThreadManager() : nullptr;
}

CZNTerrainType* GetGameTerrainTypes() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetTerrainTypes() : nullptr;
}

int32_t GetGameTerrainTypeCount() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetTerrainTypeCount() : 0;
}

int32_t GetGameSeason() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetSeason() : 0;
}

bool IsGameFogOfWarOn() {
  CZNBasicGame* game = GetGame();
  return game && game->IsFogOfWarOn();
}

void SetGameFogOfWar(bool on) {
  CZNBasicGame* game = GetGame();
  if (!game) return;
  if (on)
    game->FogOfWarOn();
  else
    game->FogOfWarOff();
}

void QueueLocalPlayerMessage(const char* text) {
  CZNBasicGame* game = GetGame();
  if (!game || !game->GetLocalPlayer()) return;
  auto* cmd = new CZNCmdMessage;
  cmd->SetPlayer(game->GetLocalPlayer());
  cmd->message = text;
  game->QueueCommand(cmd);
}

TRect GetDisplayGameArea() { return g_display.gameArea; }
int32_t GetDisplayScreenWidth() { return g_display.screenWidth; }
int32_t GetDisplayScreenHeight() { return g_display.screenHeight; }

AIZoneAtFn GetAIZoneAtHook() { return GetAIHooks().gaikaAt; }
AIZonePointFn GetAIZonePointHook() { return GetAIHooks().gaikaPoint; }
AIArmyUnitsFn GetAIArmyUnitsHook() { return GetAIHooks().forEachArmyUnit; }
