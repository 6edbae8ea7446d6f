// The running game's parts (see running_game.h) and what the view asks of
// the game (see view/view_game.h).
#include "game/map/running_game.h"
#include "game/view/view_game.h"

#include "game/shell/ai_hooks.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_concrete.h"
#include "game/shell/display_mode.h"
#include "game/shell/game_time.h"
#include "game/gameplay/arrow_shot.h"
#include "game/gameplay/item.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/team_status.h"

// Null without a game, so callers must test the result before drawing from it.
CLcgRandom* GetGameSyncRandom() {
  CZNBasicGame* game = GetGame();
  return game ? &game->GetSyncRandom() : nullptr;
}

const ObjList* GetGameParty() {
  CZNBasicGame* game = GetGame();
  return game ? &game->GetParty() : nullptr;
}

// Without a game this is 0, so the value alone does not tell whether a game runs; HasRunningGame
// does.
uint32_t GetRunningGameTime() {
  CZNBasicGame* game = GetGame();
  return game ? game->GetGameTimeValue() : 0;
}

// Answers false for an unknown owner or a toward outside 0 to 15, and then leaves *relation
// untouched, so callers must look at the result first.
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

// Both a missing game and a game without a local player give -1.
int32_t GetGameLocalPlayerId() {
  const CZNPlayer* local = GetGameLocalPlayer();
  return local ? local->ID() : -1;
}

CRandom* GetGameLocalRandom() {
  CZNBasicGame* game = GetGame();
  return game ? &game->GetLocalRandom() : nullptr;
}

// The caller chooses the answer for the case without a game, as no speed value is reserved for it.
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

// Without a game the request is dropped, not kept for the next one.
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
  // Tested before the command is created, because the command needs the local player as its
  // sender.
  if (!game || !game->GetLocalPlayer()) return;
  auto* cmd = new CZNCmdMessage;
  cmd->SetPlayer(game->GetLocalPlayer());
  cmd->message = text;
  game->QueueCommand(cmd);
}

// This accessor and the ones below read straight through the pointer, so the player must not be
// null.
int32_t PlayerNumber(const CZNPlayer* player) { return player->ID(); }
uint32_t PlayerEnemyFlags(const CZNPlayer* player) { return player->enemyflags; }
uint32_t PlayerSeeFlags(const CZNPlayer* player) { return player->seeflags; }
// The index is used as it comes; the caller keeps it within the relations array, where
// GetGamePlayerRelation checks it itself.
int32_t PlayerRelation(const CZNPlayer* player, int32_t toward) { return player->relations[toward]; }
bool PlayerSharesViewWith(const CZNPlayer* player, int32_t toward) {
  // A relation is a set of bits, so sharing the view is tested by mask and holds whatever other
  // bits are set.
  return (player->relations[toward] & kRelShareView) != 0;
}
uint32_t PlayerColour(const CZNPlayer* player) { return player->color; }

// A null object gives false, as the cast of null is null.
bool IsArrowShot(const MapSlotObj* object) { return dynamic_cast<const CZNArrowShot*>(object) != nullptr; }

// An item without a type counts as unimportant.
bool IsImportantItem(const CZNItem* item) { return item && item->type && item->type->important; }

void DrawTeamPanesAt(CDC* dc, int32_t x, int32_t y) {
  // Both panes get the same position; without a team status nothing is drawn.
  if (CZNTeamStatus* status = GetTeamStatus()) {
    status->DrawStatusPaneAt(dc, x, y);
    status->DrawScorePaneAt(dc, x, y);
  }
}

TRect GetDisplayGameArea() { return g_display.gameArea; }
int32_t GetDisplayScreenWidth() { return g_display.screenWidth; }
int32_t GetDisplayScreenHeight() { return g_display.screenHeight; }

// This hook getter and the two below return the function itself, not its result; the caller makes
// the call.
AIZoneAtFn GetAIZoneAtHook() { return GetAIHooks().gaikaAt; }
AIZonePointFn GetAIZonePointHook() { return GetAIHooks().gaikaPoint; }
AIArmyUnitsFn GetAIArmyUnitsHook() { return GetAIHooks().forEachArmyUnit; }
