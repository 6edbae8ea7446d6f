// The computer opponent's install call: what the game reaches of it.
#include "ai/ai_install.h"

#include "ai/ai.h"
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
}
