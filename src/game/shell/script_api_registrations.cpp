// The game's script API: the 45 registration routines handed to the script
// host at start-up, in this order (the host runs them in order, so the ids
// of script types and functions follow it). Each routine belongs to the
// subsystem whose objects its functions use.
#include "game/shell/script_api_registrations.h"

#include "game/gameplay/conv_natives.h"
#include "game/gameplay/item.h"
#include "game/gameplay/feedback.h"
#include "game/gameplay/notifications.h"
#include "game/gameplay/player.h"
#include "game/gameplay/quest_log.h"
#include "game/gameplay/sacrifice.h"
#include "game/gameplay/unit_bonuses.h"
#include "game/movement/path_test_window.h"
#include "game/movement/smart_pathfinder_init.h"
#include "game/objects/area.h"
#include "game/objects/building_natives.h"
#include "game/objects/gate_natives.h"
#include "game/objects/hero.h"
#include "game/objects/inn.h"
#include "game/objects/catapult.h"
#include "game/objects/druid.h"
#include "game/objects/flying_unit.h"
#include "game/objects/item_holder.h"
#include "game/objects/settlement_natives.h"
#include "game/objects/ship.h"
#include "game/objects/wagon.h"
#include "game/objects/warehouse.h"
#include "game/objects/unit_natives.h"
#include "game/scriptapi/debug_commands.h"
#include "game/scriptapi/debug_functions.h"
#include "game/scriptapi/env_functions.h"
#include "game/scriptapi/game_functions.h"
#include "game/scriptapi/misc_functions.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/wait_functions.h"
#include "game/shell/sequences.h"
#include "game/scriptapi/script_api_table.h"
#include "game/shell/ai_hooks.h"
#include "game/shell/editor_hooks.h"
#include "game/shell/random_map_hooks.h"
#include "game/view/minimap.h"
#include "game/view/zoom_map.h"
#include "script/script_host.h"

namespace {

// A routine that registers nothing.
int32_t RegisterNothing(ScriptHost*) { return 0; }

// The computer opponent's routines, through its registration point; a
// program without it registers nothing in their places.
int32_t RegisterAIScriptFunctions(ScriptHost* host) {
  auto fn = GetAIHooks().registerScriptFunctions;
  return fn ? fn(host) : 0;
}
int32_t RegisterAIHelperFunctions(ScriptHost* host) {
  auto fn = GetAIHooks().registerHelperFunctions;
  return fn ? fn(host) : 0;
}

// The editor's routines, through its registration point; a program without
// the editor registers nothing in their places.
int32_t ScriptEditorRoutine(ScriptHost* host) {
  auto fn = GetEditorHooks().registerScriptEditorFunctions;
  return fn ? fn(host) : 0;
}
int32_t DialogEditorRoutine(ScriptHost* host) {
  auto fn = GetEditorHooks().registerDialogEditorFunctions;
  return fn ? fn(host) : 0;
}
int32_t ChooseRoutine(ScriptHost* host) {
  auto fn = GetEditorHooks().registerChooseFunctions;
  return fn ? fn(host) : 0;
}

// The empty entries keep their places, so that the ids of the functions
// after them never move.
const ScriptRegistration kRoutines[kScriptApiRoutineCount] = {
    RegisterMapSizeFunctions,  //  1 map size and random terrain functions
    RegisterScriptTypes,  //  2 the object script types
    RegisterNothing,  //  3 empty
    RegisterQueryFunctions,  //  4 RegisterQueryFunctions
    RegisterBuildingFunctions,  //  5 building methods
    RegisterCatapultFunctions,  //  6 catapult functions
    RegisterUnitScriptFunctions,  //  7 unit methods
    RegisterHeroScriptFunctions,  //  8 hero methods
    RegisterDruidScriptFunctions,  //  9 druid methods
    ScriptEditorRoutine,  // 10 script editor function
    DialogEditorRoutine,  // 11 RegisterDialogEditorFunctions
    ChooseRoutine,  // 12 RegisterChooseFunctions
    RegisterMiniMapFunctions,  // 13 minimap functions
    RegisterZoomMapFunctions,  // 14 zoom map functions
    RegisterWagonFunctions,  // 15 wagon methods
    RegisterNothing,  // 16 empty
    RegisterSettlementFunctions,  // 17 settlement functions
    RegisterItemHolderFunctions,  // 18 item holder methods
    RegisterWarehouseFunctions,  // 19 settlement supply functions
    RegisterObjListMethods,  // 20 RegisterObjListMethods
    RegisterConversationFunctions,  // 21 RegisterConversationFunctions
    RegisterEnvFunctions,  // 22 RegisterEnvFunctions
    RegisterSequenceFunctions,  // 23 sequence functions
    RegisterGameFunctions,  // 24 RegisterGameFunctions
    RegisterAreaFunctions,  // 25 area functions
    RegisterSacrificeFunctions,  // 26 sacrifice methods
    RegisterNoteFunctions,  // 27 RegisterNoteFunctions
    RegisterFeedbackFunctions,  // 28 feedback function
    RegisterDiplomacyFunctions,  // 29 RegisterDiplomacyFunctions
    RegisterGateFunctions,  // 30 gate functions
    RegisterTeleportFunctions,  // 31 teleport functions
    RegisterShipFunctions,  // 32 ship functions
    RegisterUnitBonusFunctions,  // 33 unit bonus methods
    RegisterItemFunctions,  // 34 item use functions
    RegisterFlyingFunctions,  // 35 flying unit and direction functions
    RegisterAIScriptFunctions,  // 36 RegisterAIScriptFunctions
    RegisterDebugCommands,  // 37 RegisterDebugCommands
    RegisterWaitFunctions,  // 38 RegisterWaitFunctions
    RegisterNotificationFunctions,  // 39 notification functions
    RegisterAIHelperFunctions,  // 40 RegisterAIHelperFunctions
    RegisterPathTestFunctions,  // 41 path test function
    RegisterSmartPathfinderFunctions,  // 42 strategic path functions
    RegisterInnFunctions,  // 43 inn state functions
    RegisterDebugScriptFunctions,  // 44 RegisterDebugScriptFunctions
    RegisterMiscScriptFunctions,  // 45 RegisterMiscScriptFunctions
};

}  // namespace

const ScriptRegistration* GetScriptApiRegistrations() { return kRoutines; }
