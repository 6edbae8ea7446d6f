// The computer opponent's install call: what the game reaches of it.
#include "ai/ai_install.h"

#include "ai/ai.h"
#include "ai/ai_constants.h"
#include "ai/ai_helper.h"
#include "ai/ai_lifecycle.h"
#include "ai/ai_records.h"
#include "ai/ai_script_table.h"
#include "ai/army.h"
#include "ai/siege.h"
#include "ai/force_functions.h"
#include "ai/global_ai.h"
#include "ai/object_hooks.h"
#include "ai/order_natives.h"
#include "ai/squad.h"
#include "ai/squad_natives.h"
#include "ai/squad_forming.h"
#include "ai/squad_list.h"
#include "ai/ai_runners.h"
#include "game/gameplay/player.h"
#include "game/objects/unit.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/native_args.h"
#include "game/shell/basic_game.h"
#include "game/shell/ai_hooks.h"
#include "persist/persist_stream.h"

namespace {

void RegisterClasses() {
  RegisterAIRecordClasses();
  RegisterAIClass();
}

void CreateHelper(ThreadManager* sync) {
  delete GetAIHelper();
  CreateAIHelper(sync);
}

void DeleteHelper() { delete GetAIHelper(); }

// Object pointer "aihelper": loading keeps the loaded helper only.
void PersistHelper(CZNPersistStream* stream) {
  CZNAIHelper* old = GetAIHelper();
  CZNPersistent* object = stream->PersistObject(old, "aihelper");
  if (!stream->IsLoading()) return;
  CZNAIHelper* loaded = KindOf<CZNAIHelper>(object);
  // The load stream destroys what it created when the load fails.
  if (object && !loaded) throw CZNPersistException(ERR_INVALIDFORMAT);
  if (old != loaded) delete old;
}

void ForEachArmyUnit(int32_t player, void (*visit)(uint16_t handle, void* context), void* context) {
  const CZNArmy* army = GetPlayerArmy(player);
  if (!army) return;
  for (const TZNSquad* squad : army->squads)
    if (squad)
      for (uint16_t handle : squad->Units.handles) visit(handle, context);
}

// The squads of the units a transport ship landed receive its order, each
// keeping its state and losing SF_ADVCHOOSER.
void LandTransport(const ObjList& units, const char* command, int32_t x, int32_t y) {
  int32_t list = -1;
  CollectUnitSquads(units, &list);
  const TZNSquadListSlot* slot = GetSquadList(list);
  if (slot && slot->list) {
    const std::deque<uint32_t> squads = *slot->list;
    for (uint32_t ref : squads)
      if (TZNSquad* squad = GetSquadByRef(ref))
        squad->CommandUnits(squad->state, 0, SF_ADVCHOOSER, command, 1, TPoint{x, y}, 0xFFFF);
  }
  FreeSquadList(list);
}

// The developer commands' view of the opponent.

// "LSA": the area analysis on a scratch result that is thrown away.
void BuildScratchAreas() {
  CZNGlobalAI scratch;
  scratch.BuildLSAs();
}

int32_t ZoneAt(int32_t x, int32_t y) { return g_globalAI ? g_globalAI->GetGAIKAAt(x, y) : 0; }

const TGAIKA* ZoneRecord(int32_t zone) {
  return g_globalAI && zone > 0 ? g_globalAI->GetGAIKA(static_cast<uint32_t>(zone)) : nullptr;
}

bool ZonePoint(int32_t zone, int32_t* x, int32_t* y) {
  const TGAIKA* z = ZoneRecord(zone);
  if (!z) return false;
  *x = z->ptm.x;
  *y = z->ptm.y;
  return true;
}

// "ESG": the squads present in the zone (of player number player2 only when
// it is 1 or more) whose owner is not in cease fire with player number
// player1; -1 for no zone.
int32_t EnemySquadsInZone(int32_t zone, int32_t player1, int32_t player2) {
  const TGAIKA* z = ZoneRecord(zone);
  const int32_t viewer = PlayerIndexOf(player1);
  CZNBasicGame* game = GetGame();
  if (!z || viewer < 0 || !game) return -1;
  int32_t count = 0;
  if (z->squads) {
    for (uint32_t ref : *z->squads) {
      const int32_t owner = static_cast<int32_t>(ref & 15);
      if (player2 >= 1 && owner != PlayerIndexOf(player2)) continue;
      const TZNSquad* squad = GetSquadByRef(ref);
      if (!squad || !GetSquadZoneRelation(squad, static_cast<uint16_t>(zone), false)) continue;
      const CZNPlayer* record = game->GetPlayer(owner);
      if (record && !(record->relations[viewer] & kRelCeaseFire)) ++count;
    }
  }
  return count;
}

// "GS": the state the AI of player index `player` runs in the zone.
const char* ZoneStateName(int32_t player, int32_t zone) {
  const uint16_t state = zone > 0 && zone <= 0xFFFF ? AIGetGAIKAStrat(static_cast<uint16_t>(zone), player) : 0;
  return GetAIStateName(state);
}

int32_t UnitSquad(CZNUnit* unit) { return unit ? unit->squad : 0; }

void InstallAIDebugHooks() {
  DebugCommandHooks& debug = GetDebugCommandHooks();
  debug.buildAreaAnalysis = BuildScratchAreas;
  debug.enemySquadsInZone = EnemySquadsInZone;
  debug.aiStateName = ZoneStateName;
  debug.unitSquad = UnitSquad;
  AIHooks& h = GetAIHooks();
  h.gaikaAt = ZoneAt;
  h.gaikaPoint = ZonePoint;
}

}  // namespace

void InstallAIHooks() {
  AIHooks& h = GetAIHooks();
  h.registerClasses = RegisterClasses;
  h.registerScriptFunctions = RegisterAIScriptFunctions;
  h.registerHelperFunctions = RegisterAIHelperFunctions;
  h.startOnGameStart = StartAIOnGameStart;
  h.newArmy = NewArmyForPlayer;
  h.sizeSiegeLists = ResetSettlementSiegeLists;
  h.createHelper = CreateHelper;
  h.initGlobalAI = InitGlobalAI;
  h.shutdown = ShutdownAI;
  h.deleteHelper = DeleteHelper;
  h.persistHelper = PersistHelper;
  h.persistState = ZNAIPersist;
  h.startPlayerAI = StartPlayerAI;
  h.stopPlayerAI = StopPlayerAI;
  h.getUnitSquad = FillUnitSquadView;
  h.evalUnitStrength = EvalUnitStrength;
  h.forEachArmyUnit = ForEachArmyUnit;
  h.setZoneControlFlag = SetZoneControlFlag;
  h.getZoneControlFlag = GetZoneControlFlag;
  h.controlledNeighbors = ControlledNeighbors;
  h.squadLastAttacker = GetSquadLastAttacker;
  h.getObjectGAIKASettlement = GetObjectGAIKASettlementIndex;
  h.getGAIKASettlementAt = GetGAIKASettlementIndexAt;
  h.landTransport = LandTransport;
  InstallAIObjectHooks();
  InstallOrderNatives();
  InstallAIDebugHooks();
}
