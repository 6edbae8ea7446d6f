// What the game reaches of the computer opponent (src/ai/), through one
// registration point that the opponent's install call (InstallAIHooks) fills
// at start-up, beside RegisterGameClasses.
//
// The game never includes an AI header. It keeps the AI's objects only as
// persistent objects (each player's army, the AI helper is the opponent's)
// and calls the hooks at the points of its own life: the start of a game,
// the data initialisation and teardown, the saved state, the replay's
// player hand-overs and the end of a player.
//
// Every hook may be null (a program or test built without the opponent).
// The game then builds nothing of the AI and saves what a game without AI
// saves: null army and helper pointers and the two AI flags at 0. A save
// that holds more than that cannot be loaded without the opponent
// ("INVALIDFORMAT").
#pragma once

#include <cstdint>

class CZNPersistent;
class CZNPersistStream;
class CZNScriptObj;
class CZNSettlement;
class CZNUnit;
class ObjList;
class ScriptHost;
class TZNBasicGameSettings;
class ThreadManager;

// What a unit's computer-player squad offers the game's unit natives.
struct AIUnitSquadView {
  ObjList* enemies = nullptr;  // the squad's sighted objects (not owned)
  uint16_t flags = 0;          // the squad's flags
  int32_t members = 0;         // the number of units in the squad
};

struct AIHooks {
  // Class factories of the AI's saved objects (army 61, player AI 62,
  // squad 63, AI helper 67); run by RegisterGameClasses after the game's
  // own classes.
  void (*registerClasses)() = nullptr;
  // Script API routines 36 (the AI's functions, types and constants) and 40
  // (the AI helper's functions).
  int32_t (*registerScriptFunctions)(ScriptHost* host) = nullptr;
  int32_t (*registerHelperFunctions)(ScriptHost* host) = nullptr;

  // First thing of the game's Start: compiles the AI scripts when the AI is
  // enabled.
  void (*startOnGameStart)() = nullptr;
  // Data initialisation outside the editor: the army record of a player
  // (owned by the player record from then on; deleted with it).
  CZNPersistent* (*newArmy)(int32_t player) = nullptr;
  // Data initialisation outside the editor: the per-settlement siege lists,
  // sized to the map's settlement count.
  void (*sizeSiegeLists)(uint32_t settlementCount) = nullptr;
  // Data initialisation unless restoring: the AI helper on the synchronised
  // thread manager, started (owned by the opponent until deleteHelper).
  void (*createHelper)(ThreadManager* sync) = nullptr;
  // Data initialisation outside the editor and unless restoring: builds the
  // AI of a new game (global AI, player AIs).
  void (*initGlobalAI)(TZNBasicGameSettings* settings) = nullptr;
  // Data teardown: the AI is shut down, then the helper deleted.
  void (*shutdown)() = nullptr;
  void (*deleteHelper)() = nullptr;

  // Saved state: the helper as object pointer "aihelper" (inside the game's
  // section "AIHelper"), and the AI state, the last step of the world.
  void (*persistHelper)(CZNPersistStream* stream) = nullptr;
  void (*persistState)(CZNPersistStream* stream) = nullptr;

  // Gives player 0..15 a fresh computer AI and starts it (profile null: the
  // settings' one; difficulty 0: the settings' one). Nothing without a
  // global AI.
  void (*startPlayerAI)(int32_t player, const char* profile, int32_t difficulty) = nullptr;
  // Deletes the computer AI of player 0..15 (its army and squads stay).
  void (*stopPlayerAI)(int32_t player) = nullptr;

  // The squad a unit belongs to; false when it belongs to none.
  bool (*getUnitSquad)(const CZNUnit* unit, AIUnitSquadView* out) = nullptr;
  // The strength of one unit (the AI's totals add its low 16 bits).
  int32_t (*evalUnitStrength)(const CZNUnit* unit) = nullptr;
  // The global AI's zone index at a map point (0: none), and a zone's own
  // point; both null while there is no global AI (the zone overlay).
  int32_t (*gaikaAt)(int32_t x, int32_t y) = nullptr;
  bool (*gaikaPoint)(int32_t zone, int32_t* x, int32_t* y) = nullptr;

  // The late script functions on zones and squads (GAIKA and Squad values
  // as the script holds them; `player` the script's player number). Null:
  // they answer as for a player without AI (nothing, false, 0, no object).
  // Bit 0x20 of the player's entry for the zone.
  void (*setZoneControlFlag)(int32_t zone, int32_t player, bool value) = nullptr;
  bool (*getZoneControlFlag)(int32_t zone, int32_t player) = nullptr;
  // The neighbouring zones of the zone that the player controls.
  int32_t (*controlledNeighbors)(int32_t zone, int32_t player) = nullptr;
  // The handle of the squad's last attacker (0xFFFF none).
  uint16_t (*squadLastAttacker)(int32_t squad) = nullptr;
  // Calls `visit` with the handle of every unit in the player's army (its
  // squads in table order, each squad's members in joining order); null
  // while there is no AI, when the zoom map sees only what its walk saw.
  void (*forEachArmyUnit)(int32_t player, void (*visit)(uint16_t handle, void* context), void* context) = nullptr;

  // The settlement index of the AI zone holding an object or a map point;
  // -1 for no zone, a free zone or no global AI.
  int32_t (*getObjectGAIKASettlement)(const CZNScriptObj* object) = nullptr;
  int32_t (*getGAIKASettlementAt)(int32_t x, int32_t y) = nullptr;

  // The object hooks (see the AIHook* wrappers below for when to call them;
  // a path's end or new plan reaches the AI through SetAIOnUnitMoved).
  void (*registerObject)(CZNUnit* unit) = nullptr;
  void (*unregisterObject)(CZNUnit* unit) = nullptr;
  void (*onObjectPlaced)(CZNUnit* unit) = nullptr;
  void (*onUnitAttacked)(CZNUnit* unit, uint16_t attackerHandle) = nullptr;
  void (*onUnitPositionChanged)(CZNUnit* unit, int32_t ox, int32_t oy, int32_t nx, int32_t ny) = nullptr;
  void (*refreshUnitZone)(CZNUnit* unit) = nullptr;
  void (*subtractUnitStrength)(CZNUnit* unit) = nullptr;
  void (*addUnitStrength)(CZNUnit* unit) = nullptr;
  void (*refreshObjectGAIKA)(CZNSettlement* settlement) = nullptr;

  // A transport ship put these units ashore: each of their squads receives
  // the ship's stored order (the command method with the point).
  void (*landTransport)(const ObjList& units, const char* command, int32_t x, int32_t y) = nullptr;
};

// The one set of hooks.
AIHooks& GetAIHooks();

// The game's side of the hooks, called at the points of its life (each
// tolerates missing hooks as described above).
class CZNBasicGame;
// Data initialisation outside the editor: every player's army record.
void CreateGameArmies(CZNBasicGame* game);
// Data initialisation outside the editor: the siege lists.
void SizeGameSiegeLists(uint32_t settlementCount);
// End of the data initialisation: the AI helper unless restoring, then,
// outside the editor and unless restoring, the AI of the new game.
void StartGameAI(CZNBasicGame* game, TZNBasicGameSettings* settings, bool restoring);
// Data teardown: the AI shut down, then its helper deleted.
void ShutdownGameAI();
// Data teardown outside the editor: every player's army record released.
void ReleaseGameArmies(CZNBasicGame* game);
// Section "AIHelper" with object pointer "aihelper".
void PersistGameAIHelper(CZNPersistStream* stream);
// The AI state, the last step of the saved world.
void PersistGameAIState(CZNPersistStream* stream);
// The settlement index of the AI zone holding the object or the point; -1
// without the opponent, without a zone or in a free zone.
int32_t GetObjectGAIKASettlement(const CZNScriptObj* object);
int32_t GetGAIKASettlementAt(int32_t x, int32_t y);

// The object hooks as the game calls them: each does nothing without the
// opponent, and the opponent's own checks (editor, AIEnabled, AIInitted,
// ignored units) apply.
// A unit comes into play (placed, loaded from the map, spawned, built).
void AIHookRegisterObject(CZNUnit* unit);
// A unit is deleted, dies, leaves the map, changes owner (before) or is set
// no-select.
void AIHookUnregisterObject(CZNUnit* unit);
// After a unit changed owner.
void AIHookObjectPlaced(CZNUnit* unit);
void AIHookUnitAttacked(CZNUnit* unit, uint16_t attackerHandle);
// A unit's position changed, or it entered a holder.
void AIHookUnitPositionChanged(CZNUnit* unit, int32_t ox, int32_t oy, int32_t nx, int32_t ny);
// A unit was added to or removed from a holder.
void AIHookRefreshUnitZone(CZNUnit* unit);
// Before and after a unit's health or combat values are recomputed.
void AIHookSubtractUnitStrength(CZNUnit* unit);
void AIHookAddUnitStrength(CZNUnit* unit);
// A settlement changed owner.
void AIHookRefreshObjectGAIKA(CZNSettlement* settlement);
