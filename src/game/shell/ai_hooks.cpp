// The game's side of the computer opponent's registration point.
#include "game/shell/ai_hooks.h"

#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "persist/persist_stream.h"
#include "persist/persistent.h"

// Built at the first call, so the install code can fill it at any point of start-up without
// depending on the order of static objects. Until then every hook is null.
AIHooks& GetAIHooks() {
  static AIHooks hooks;
  return hooks;
}

void CreateGameArmies(CZNBasicGame* game) {
  if (g_shell.editor || !game) return;
  for (int32_t n = 0; n < 16; ++n) {
    CZNPlayer* player = game->GetPlayer(n);
    // The old record goes even when no hook can make a new one, so no army of an earlier game
    // survives.
    player->ReleaseArmy();
    if (GetAIHooks().newArmy) player->army = GetAIHooks().newArmy(n);
  }
}

void SizeGameSiegeLists(uint32_t settlementCount) {
  if (!g_shell.editor && GetAIHooks().sizeSiegeLists) GetAIHooks().sizeSiegeLists(settlementCount);
}

void StartGameAI(CZNBasicGame* game, TZNBasicGameSettings* settings, bool restoring) {
  // A restored game takes its helper and AI from the saved state; building them here too would
  // make them twice.
  if (restoring || !game) return;
  const AIHooks& h = GetAIHooks();
  // The helper comes first, so it exists when initGlobalAI runs. The editor gets the helper but no
  // AI.
  if (h.createHelper) h.createHelper(game->GetSyncThreadManager());
  if (!g_shell.editor && h.initGlobalAI) h.initGlobalAI(settings);
}

void ShutdownGameAI() {
  const AIHooks& h = GetAIHooks();
  if (h.shutdown) h.shutdown();
  if (h.deleteHelper) h.deleteHelper();
}

void ReleaseGameArmies(CZNBasicGame* game) {
  if (g_shell.editor || !game) return;
  for (int32_t n = 0; n < 16; ++n) game->GetPlayer(n)->ReleaseArmy();
}

void PersistGameAIHelper(CZNPersistStream* stream) {
  // Opened before the branch, so that the hook's data and the null pointer lie in the same
  // section, which ends with the function on every path.
  TPersistSection section(stream, "AIHelper");
  if (GetAIHooks().persistHelper) {
    GetAIHooks().persistHelper(stream);
    return;
  }
  // Without the opponent there is no helper: a null pointer, and a saved
  // helper cannot be taken.
  CZNPersistent* object = stream->PersistObject(nullptr, "aihelper");
  if (object) throw CZNPersistException(ERR_INVALIDFORMAT);
}

void PersistGameAIState(CZNPersistStream* stream) {
  if (GetAIHooks().persistState) {
    GetAIHooks().persistState(stream);
    return;
  }
  // Without the opponent: the two flags of a game without AI.
  int32_t initted = 0, enabled = 0;
  // On saving this writes the zeros, on loading it overwrites them. Both must be passed in this
  // order to keep the stream in step.
  stream->PersistInt(&initted, "AIInitted");
  stream->PersistInt(&enabled, "AIEnabled");
  if (stream->IsLoading() && enabled != 0) throw CZNPersistException(ERR_INVALIDFORMAT);
}

int32_t GetObjectGAIKASettlement(const CZNScriptObj* object) {
  const AIHooks& h = GetAIHooks();
  return h.getObjectGAIKASettlement ? h.getObjectGAIKASettlement(object) : -1;
}

int32_t GetGAIKASettlementAt(int32_t x, int32_t y) {
  const AIHooks& h = GetAIHooks();
  return h.getGAIKASettlementAt ? h.getGAIKASettlementAt(x, y) : -1;
}

// This wrapper and those below look the hook up at each call, so a hook installed later takes
// effect at once.
void AIHookRegisterObject(CZNUnit* unit) {
  if (GetAIHooks().registerObject) GetAIHooks().registerObject(unit);
}

void AIHookUnregisterObject(CZNUnit* unit) {
  if (GetAIHooks().unregisterObject) GetAIHooks().unregisterObject(unit);
}

void AIHookObjectPlaced(CZNUnit* unit) {
  if (GetAIHooks().onObjectPlaced) GetAIHooks().onObjectPlaced(unit);
}

void AIHookUnitAttacked(CZNUnit* unit, uint16_t attackerHandle) {
  if (GetAIHooks().onUnitAttacked) GetAIHooks().onUnitAttacked(unit, attackerHandle);
}

void AIHookUnitPositionChanged(CZNUnit* unit, int32_t ox, int32_t oy, int32_t nx, int32_t ny) {
  if (GetAIHooks().onUnitPositionChanged) GetAIHooks().onUnitPositionChanged(unit, ox, oy, nx, ny);
}

void AIHookRefreshUnitZone(CZNUnit* unit) {
  if (GetAIHooks().refreshUnitZone) GetAIHooks().refreshUnitZone(unit);
}

// Call it while the old values still stand, and follow it with AIHookAddUnitStrength after the
// change; one without the other would leave the totals off by this unit.
void AIHookSubtractUnitStrength(CZNUnit* unit) {
  if (GetAIHooks().subtractUnitStrength) GetAIHooks().subtractUnitStrength(unit);
}

void AIHookAddUnitStrength(CZNUnit* unit) {
  if (GetAIHooks().addUnitStrength) GetAIHooks().addUnitStrength(unit);
}

void AIHookRefreshObjectGAIKA(CZNSettlement* settlement) {
  if (GetAIHooks().refreshObjectGAIKA) GetAIHooks().refreshObjectGAIKA(settlement);
}
