#include "game/scriptapi/store_bin.h"
#include "game/scriptapi/script_api_table.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/format.h"
#include "game/objects/anim_natives.h"
#include "game/objects/cmd.h"
#include "game/scriptapi/inventory_natives.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/object_functions.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/objlist_ops.h"
#include "game/scriptapi/place_natives.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/query_functions.h"
#include "game/scriptapi/query_methods.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// Type ids of the table.
constexpr uint16_t V = kScriptVoid, I = kScriptInt, B = kScriptBool, P = kScriptPoint, R = kScriptRect,
                   S = kScriptStr, O = kScriptTypeObj, OL = kScriptTypeObjList, IT = kScriptTypeItem,
                   IH = kScriptTypeItemHolder, HE = kScriptTypeHero, Q = kScriptTypeQuery,
                   NO = kScriptTypeNamedObj;
// Marks a parameter as passed by reference. The flag changes how the argument is popped: for
// {Ref(OL), OL} of the list assignment, the right-hand list is released, but the left-hand side is
// only a reference of kScriptRefSize bytes and is dropped without touching the list it refers to.
constexpr uint16_t Ref(uint16_t t) { return static_cast<uint16_t>(t | kScriptRefFlag); }

using namespace script_api_rows;

// The two wrappers give their calls the exact type a kCall row stores, void(ScriptHost*). Nothing
// the wrapped call might return reaches the registration loop.
void ParseSignatures(ScriptHost* h) { ParseCommandSignatures(h); }
void SetListAccess(ScriptHost* h) { RegisterObjListNativeAccess(h); }

// Methods take the object they are called on as their first parameter. Overloads are separate rows
// under one name, told apart by their parameters: "Obj::DistTo" is {O, P} for a point and {O, O}
// for an object, each with its own handler. A kCall row runs at its place in the order, so
// whatever RegisterObjAnimFunctions registers takes its ids between ClearSelection and
// Obj::AddItem; a change in how many functions it registers shifts the ids of all rows below it.
constexpr ScriptApiRow kObjectTypeRows[] = {
    // Clear and the casts.
    Fn(obj_fn::Clear, "Obj::Clear", V, {Ref(O)}),
    Fn(obj_fn::AsUnit, "Obj::AsUnit", kScriptTypeUnit, {O}),
    Fn(obj_fn::AsBuilding, "Obj::AsBuilding", kScriptTypeBuilding, {O}),
    Fn(obj_fn::AsHero, "Obj::AsHero", kScriptTypeHero, {O}),
    Fn(obj_fn::AsDruid, "Obj::AsDruid", kScriptTypeDruid, {O}),
    Fn(obj_fn::AsGhost, "Obj::AsGhost", kScriptTypeGhost, {O}),
    Fn(obj_fn::AsTower, "Obj::AsTower", kScriptTypeTower, {O}),
    Fn(obj_fn::AsWagon, "Obj::AsWagon", kScriptTypeWagon, {O}),
    Fn(obj_fn::AsCatapult, "Obj::AsCatapult", kScriptTypeCatapult, {O}),
    Fn(obj_fn::AsItemHolder, "Obj::AsItemHolder", kScriptTypeItemHolder, {O}),
    Fn(obj_fn::AsBarrack, "Obj::AsBarrack", kScriptTypeBarrack, {O}),
    Fn(obj_fn::AsSacrifice, "Obj::AsSacrifice", kScriptTypeSacrifice, {O}),
    Fn(obj_fn::AsShip, "Obj::AsShip", kScriptTypeShip, {O}),
    Fn(obj_fn::AsFlying, "Obj::AsFlying", kScriptTypeFlying, {O}),
    // Properties.
    Fn(obj_fn::DefenseSlash, "Obj::defense_slash", I, {O}),
    Fn(obj_fn::DefensePierce, "Obj::defense_pierce", I, {O}),
    Fn(obj_fn::Health, "Obj::health", I, {O}),
    Fn(obj_fn::MaxHealth, "Obj::maxhealth", I, {O}),
    Fn(obj_fn::Sight, "Obj::sight", I, {O}),
    Fn(obj_fn::Pos, "Obj::pos", P, {O}),
    Fn(obj_fn::PosRH, "Obj::posRH", P, {O}),
    Fn(obj_fn::MinAttack, "Obj::minattack", I, {O}),
    Fn(obj_fn::MaxAttack, "Obj::maxattack", I, {O}),
    Fn(obj_fn::DamageType, "Obj::damage_type", I, {O}),
    Fn(obj_fn::Range, "Obj::range", I, {O}),
    Fn(obj_fn::MinRange, "Obj::min_range", I, {O}),
    Fn(obj_fn::Radius, "Obj::radius", I, {O}),
    Fn(obj_fn::Name, "Obj::name", S, {O}),
    Fn(obj_fn::IsHeirOf, "Obj::IsHeirOf", B, {O, S}),
    Fn(obj_fn::SetSight, "Obj::SetSight", V, {O, I}),
    // The six order signatures.
    Call(ParseSignatures, "command signatures"),
    // Commands.
    Fn(obj_fn::CmdCount, "Obj::CmdCount", I, {O}),
    Fn(obj_fn::ClearCommands, "Obj::ClearCommands", V, {O}),
    Fn(obj_fn::KillCommand, "Obj::KillCommand", V, {O}),
    Fn(obj_fn::AddCommand0, "Obj::AddCommand", V, {O, B, S}),
    Fn(obj_fn::AddCommand1, "Obj::AddCommand", V, {O, B, S, P}),
    Fn(obj_fn::AddCommand2, "Obj::AddCommand", V, {O, B, S, O}),
    Fn(obj_fn::SetCommand0, "Obj::SetCommand", V, {O, S}),
    Fn(obj_fn::SetCommand1, "Obj::SetCommand", V, {O, S, P}),
    Fn(obj_fn::SetCommand2, "Obj::SetCommand", V, {O, S, O}),
    Fn(obj_fn::ExecDefaultCmd, "Obj::ExecDefaultCmd", V, {O, P, O, B, B}),
    Fn(obj_fn::ExecCmd, "Obj::ExecCmd", V, {O, S, P, O, B}),
    Fn(obj_fn::CmdDisable, "Obj::CmdDisable", V, {O, S}),
    Fn(obj_fn::CmdEnable, "Obj::CmdEnable", V, {O, S}),
    // Tests and state.
    Fn(obj_fn::IsValid, "Obj::IsValid", B, {O}),
    Fn(obj_fn::ItemIsValid, "Item::IsValid", B, {IT}),
    Fn(obj_fn::DistToPoint, "Obj::DistTo", I, {O, P}),
    Fn(obj_fn::DistToObj, "Obj::DistTo", I, {O, O}),
    Fn(obj_fn::IsEnemy, "Obj::IsEnemy", B, {O, O}),
    Fn(obj_fn::IsAlive, "Obj::IsAlive", B, {O}),
    Fn(obj_fn::IsDead, "Obj::IsDead", B, {O}),
    Fn(obj_fn::IsValidTarget, "Obj::IsValidTarget", B, {O, O}),
    Fn(obj_fn::IsValidCaptureTarget, "Obj::IsValidCaptureTarget", B, {O, O}),
    Fn(obj_fn::SetVisible, "Obj::SetVisible", V, {O, B}),
    Fn(obj_fn::IsVisible, "Obj::IsVisible", B, {O}),
    Fn(obj_fn::SetMessengerStatus, "Obj::SetMessengerStatus", V, {O, B}),
    Fn(obj_fn::CanSee, "Obj::CanSee", B, {O, O}),
    Fn(obj_fn::CanAttack, "Obj::CanAttack", B, {O, O}),
    Fn(obj_fn::Erase, "Obj::Erase", V, {O}),
    Fn(obj_fn::Player, "Obj::player", I, {O}),
    Fn(obj_fn::SetPlayer, "Obj::SetPlayer", V, {O, I}),
    Fn(obj_fn::Damage, "Obj::Damage", B, {O, I}),
    Fn(obj_fn::Heal, "Obj::Heal", V, {O, I}),
    Fn(obj_fn::SetPos, "Obj::SetPos", V, {O, P}),
    Fn(obj_fn::SetPosSimple, "Obj::SetPosSimple", V, {O, P}),
    Fn(obj_fn::SetBlind, "Obj::SetBlind", V, {O, B}),
    Fn(obj_fn::Face, "Obj::Face", V, {O, P}),
    Fn(obj_fn::GetDir, "Obj::GetDir", P, {O}),
    // Progress.
    Latent(obj_fn::Progress1, "Obj::Progress", 0, V, {O}),
    Latent(obj_fn::Progress2, "Obj::Progress", 0, V, {O, I}),
    Fn(obj_fn::CmdDelay, "Obj::cmddelay", I, {O}),
    // Groups, name, selection.
    Fn(obj_fn::IsInGroup, "Obj::IsInGroup", B, {O, S}),
    Fn(obj_fn::AddToGroup, "Obj::AddToGroup", V, {O, S}),
    Fn(obj_fn::RemoveFromGroup, "Obj::RemoveFromGroup", V, {O, S}),
    Fn(obj_fn::RemoveFromAllGroups, "Obj::RemoveFromAllGroups", V, {O}),
    Fn(obj_fn::SetName, "Obj::SetName", V, {O, S}),
    Fn(obj_fn::Select, "Obj::Select", V, {O, I}),
    Fn(obj_fn::DeselectPlayer, "Obj::Deselect", V, {O, I}),
    Fn(obj_fn::DeselectAll, "Obj::Deselect", V, {O}),
    Fn(obj_fn::ClearSelection, "ClearSelection", V, {I}),
    // The animation functions of the map objects.
    Call(RegisterObjAnimFunctions, "animation functions"),
    // Inventory.
    Fn(inventory_fn::AddItem, "Obj::AddItem", B, {O, S}),
    Fn(inventory_fn::GiveItem, "Obj::GiveItem", B, {O, IT, O}),
    Fn(inventory_fn::OpenItemHolder, "Obj::OpenItemHolder", B, {O, IH}),
    Fn(inventory_fn::PutItem, "Obj::PutItem", B, {O, IT, IH}),
    Fn(inventory_fn::DropItem, "Obj::DropItem", B, {O, IT, P}),
    Fn(inventory_fn::FindItem, "Obj::FindItem", IT, {O, S}),
    Fn(inventory_fn::RemoveItem, "Obj::RemoveItem", V, {O, S}),
    Fn(inventory_fn::ExchangeItem, "Obj::ExchangeItem", B, {O, IT, S}),
    Fn(inventory_fn::ItemCount, "Obj::item_count", I, {O}),
    Fn(inventory_fn::MaxItems, "Obj::max_items", I, {O}),
    // Debug and the rest.
    Fn(obj_fn::ClipDestToMap, "Obj::ClipDestToMap", P, {O, P}),
    Fn(obj_fn::PrStr, "Obj::pr", V, {O, S}),
    Fn(obj_fn::PrInt, "Obj::pr", V, {O, I}),
    Fn(obj_fn::PrObj, "Obj::pr", V, {O, O}),
    Fn(obj_fn::GetDebug, "Obj::GetDebug", B, {O}),
    Fn(obj_fn::SetDebug, "Obj::SetDebug", V, {O, B}),
    Fn(obj_fn::Class, "Obj::class", S, {O}),
    Fn(obj_fn::Command, "Obj::command", S, {O}),
    Fn(obj_fn::CmdParam, "cmdparam", S, {}),
    Fn(obj_fn::Rollover, "rollover", S, {}),
    Fn(obj_fn::GetSelection, "_GetSelection", OL, {}),
    Fn(obj_fn::ClearDebug, "ClearDebug", V, {}),
    // Placement.
    Fn(place_fn::Place, "Place", O, {S, P, I}),
    Fn(place_fn::PlaceInHolder, "PlaceInHolder", O, {S, S, I}),
    Sig(place_fn::PlaceEx, "_PlaceEx", "Obj, str cls, int x, int y, int player"),
    Sig(place_fn::PlaceBlockEx, "_PlaceBlockEx",
        "void, str cls, int player, int x, int y, int nx, int ny, int deltax, int deltay"),
    Sig(place_fn::PlaceBlockExGroup, "_PlaceBlockEx",
        "void, str cls, int player, int x, int y, int nx, int ny, int deltax, int deltay, str group"),
    Sig(place_fn::Summon, "_Summon", "void, str cls, int x, int y, int player"),
    // Water units, the command switch, the store bin, the state test.
    Fn(obj_fn::IsWaterUnit, "Obj::IsWaterUnit", B, {O}),
    Fn(obj_fn::SetCmdEnable, "Obj::SetCmdEnable", V, {O, B}),
    Fn(obj_fn::GetCmdEnable, "Obj::GetCmdEnable", B, {O}),
    Fn(ScriptAddToStoreBin, "Obj::AddToStoreBin", V, {O}),
    Fn(ScriptRemoveFromStoreBin, "Obj::RemoveFromStoreBin", V, {O}),
    Fn(obj_fn::IsInState, "Obj::IsInState", B, {O}),
};

constexpr ScriptApiRow kQueryRows[] = {
    Conv(query_fn::CastObjToQuery, "Cast Obj->Query", O, Q, 5),
    // The object-set functions.
    Fn(query_fn::Group, "Group", Q, {S}),
    Fn(query_fn::GetGroupSize, "GetGroupSize", I, {S}),
    Fn(query_fn::SpawnGroup, "SpawnGroup", OL, {S}),
    Fn(query_fn::SpawnGroupInHolder, "SpawnGroupInHolder", OL, {S, S}),
    Fn(query_fn::SpawnNamed, "SpawnNamed", O, {S}),
    Fn(query_fn::ReduceGroup, "ReduceGroup", V, {S}),
    Fn(query_fn::ModLevel, "ModLevel", V, {S, I, I, I}),
    Fn(query_fn::Union, "Union", Q, {Q, Q}),
    Fn(query_fn::Intersect, "Intersect", Q, {Q, Q}),
    Fn(query_fn::Substract, "Substract", Q, {Q, Q}),
    Fn(query_fn::ClassPlayerAreaObjs, "ClassPlayerAreaObjs", Q, {S, I, S}),
    Fn(query_fn::ClassPlayerObjs, "ClassPlayerObjs", Q, {S, I}),
    Fn(query_fn::BuildingsInSettlement, "BuildingsInSettlement", Q, {S, S}),
    Fn(query_fn::UnitsInSettlement, "UnitsInSettlement", Q, {S, S}),
    Fn(query_fn::UnitsAroundSettlement, "UnitsAroundSettlement", Q, {S, S}),
    Fn(query_fn::UnitsGuardingSettlement, "UnitsGuardingSettlement", Q, {S, S}),
    Fn(query_fn::EnemyObjs, "EnemyObjs", Q, {I, S}),
    Fn(query_fn::FriendlyObjs, "FriendlyObjs", Q, {I, S}),
    Fn(query_fn::ControllableObjs, "ControllableObjs", Q, {I, S}),
    Fn(query_fn::AreaObjs, "AreaObjs", Q, {S, S}),
    Fn(query_fn::ObjsInRect, "ObjsInRect", Q, {R, S}),
    Fn(query_fn::ObjsInCircle, "ObjsInCircle", Q, {P, I, S}),
    Fn(query_fn::ObjsInSight, "ObjsInSight", Q, {O, S}),
    Fn(query_fn::ObjsInRange, "ObjsInRange", Q, {O, S, I}),
    Fn(query_fn::AttachedUnits, "AttachedUnits", Q, {HE, S}),
    Fn(query_fn::PartyQuery, "PartyQuery", Q, {}),
    // The Query methods.
    Fn(query_method::Erase, "Query::Erase", V, {Q}),
    Fn(query_method::SetPlayer, "Query::SetPlayer", V, {Q, I}),
    Fn(query_method::Damage, "Query::Damage", I, {Q, I}),
    Fn(query_method::Heal, "Query::Heal", V, {Q, I}),
    Fn(query_method::AddDefCmd, "Query::AddDefCmd", V, {Q, P, O, B, B}),
    Fn(query_fn::IsValid, "Query::IsValid", B, {Q}),
    Fn(query_fn::Assign, "=", V, {Ref(Q), Q}),
    Fn(query_fn::Count, "Query::count", I, {Q}),
    Fn(query_fn::IsEmpty, "Query::IsEmpty", B, {Q}, 1),
    Fn(query_fn::Contains, "Query::Contains", B, {Q, O}),
    Fn(query_method::ClearCommands, "Query::ClearCommands", V, {Q}),
    Fn(query_method::KillCommand, "Query::KillCommand", V, {Q}),
    Fn(query_method::AddCommand0, "Query::AddCommand", V, {Q, B, S}),
    Fn(query_method::AddCommand1, "Query::AddCommand", V, {Q, B, S, P}),
    Fn(query_method::AddCommand2, "Query::AddCommand", V, {Q, B, S, O}),
    Fn(query_method::AddCommandOffset, "Query::AddCommandOffset", V, {Q, B, S, P}),
    Fn(query_method::SetCommand0, "Query::SetCommand", V, {Q, S}),
    Fn(query_method::SetCommand1, "Query::SetCommand", V, {Q, S, P}),
    Fn(query_method::SetCommand2, "Query::SetCommand", V, {Q, S, O}),
    Fn(query_method::SetCommandOffset, "Query::SetCommandOffset", V, {Q, S, P}),
    Fn(query_fn::GetObjList, "Query::GetObjList", OL, {Q}),
    Fn(query_method::DistributeExperience, "DistributeExperience", V, {Q, I}),
    Fn(query_method::AttackArea, "AttackArea", V, {Q, S}),
    Fn(query_method::MoveToArea, "MoveToArea", V, {Q, S}),
    Fn(query_method::NearestObjPoint, "NearestObj", O, {Q, P}),
    Fn(query_method::NearestObjObj, "NearestObj", O, {Q, O}),
    Fn(query_method::NearestObjPoint, "Query::NearestObj", O, {Q, P}),
    Fn(query_method::NearestObjObj, "Query::NearestObj", O, {Q, O}),
    Fn(query_method::AddToGroup, "Query::AddToGroup", V, {Q, S}),
    Fn(query_method::RemoveFromGroup, "Query::RemoveFromGroup", V, {Q, S}),
    Fn(query_method::RemoveFromAllGroups, "Query::RemoveFromAllGroups", V, {Q}),
    Fn(query_method::Face, "Query::Face", V, {Q, P}),
    Fn(query_method::SetFood, "Query::SetFood", V, {Q, I}),
    Fn(query_method::InHolder, "Query::InHolder", I, {Q, S}),
    Fn(query_method::AddToHolder, "Query::AddToHolder", V, {Q, S}),
    Fn(query_method::GetAverageDirection, "Query::GetAverageDirection", P, {Q}),
    Fn(query_method::SetParty, "Query::SetParty", V, {Q, B}),
    Fn(query_method::SetMessengerStatus, "Query::SetMessengerStatus", V, {Q, B}),
    Fn(query_method::SetFeeding, "Query::SetFeeding", V, {Q, B}),
    // The named-object functions.
    Fn(query_fn::GetNamedObj, "GetNamedObj", NO, {S}),
    Conv(query_fn::NamedObjObj, "Cast NamedObj->Obj", NO, O, 10),
    Fn(query_fn::IsValid, "NamedObj::IsValid", B, {NO}),
    Fn(query_fn::NamedObjIsDead, "NamedObj::IsDead", B, {NO}, 1),
    Fn(query_fn::NamedObjObj, "NamedObj::obj", O, {NO}),
};

// The native access call comes first, ahead of the methods. Group and command operations on a
// whole list come from objlist_op, while the basic list operations come from obj_list_methods. The
// names "=" and "[" are the operators' own names and carry no "ObjList::" prefix; their parameter
// types tell them apart from the "=" row of the query table.
constexpr ScriptApiRow kObjListRows[] = {
    Call(SetListAccess, "ObjList native access"),
    Fn(obj_list_methods::Assign, "=", V, {Ref(OL), OL}),
    Fn(obj_list_methods::Count, "ObjList::count", I, {OL}),
    Fn(obj_list_methods::Index, "[", O, {OL, I}),
    Fn(obj_list_methods::Contains, "ObjList::Contains", B, {OL, O}),
    Fn(obj_list_methods::Add, "ObjList::Add", V, {OL, O}),
    Fn(obj_list_methods::Remove, "ObjList::Remove", V, {OL, O}),
    Fn(obj_list_methods::ClearDead, "ObjList::ClearDead", V, {OL}),
    Fn(obj_list_methods::AddList, "ObjList::AddList", V, {OL, OL}),
    Fn(obj_list_methods::RemoveList, "ObjList::RemoveList", V, {OL, OL}),
    Fn(obj_list_methods::Clear, "ObjList::Clear", V, {OL}),
    Fn(objlist_op::AddToGroup, "ObjList::AddToGroup", V, {OL, S}),
    Fn(objlist_op::RemoveFromGroup, "ObjList::RemoveFromGroup", V, {OL, S}),
    Fn(objlist_op::RemoveFromAllGroups, "ObjList::RemoveFromAllGroups", V, {OL}),
    Fn(objlist_op::KillCommand, "ObjList::KillCommand", V, {OL}),
    Fn(objlist_op::ClearCommands, "ObjList::ClearCommands", V, {OL}),
    Fn(objlist_op::AddCommand0, "ObjList::AddCommand", V, {OL, B, S}),
    Fn(objlist_op::AddCommand1, "ObjList::AddCommand", V, {OL, B, S, P}),
    Fn(objlist_op::AddCommand2, "ObjList::AddCommand", V, {OL, B, S, O}),
    Fn(objlist_op::AddCommandOffset, "ObjList::AddCommandOffset", V, {OL, B, S, P}),
    Fn(objlist_op::ExecDefaultCmd, "ObjList::ExecDefaultCmd", V, {OL, P, O, B, B}),
    Fn(objlist_op::ExecCmd, "ObjList::ExecCmd", V, {OL, S, P, O, B}),
    Fn(objlist_op::SetCommand0, "ObjList::SetCommand", V, {OL, S}),
    Fn(objlist_op::SetCommand1, "ObjList::SetCommand", V, {OL, S, P}),
    Fn(objlist_op::SetCommand2, "ObjList::SetCommand", V, {OL, S, O}),
    Fn(objlist_op::SetCommandOffset, "ObjList::SetCommandOffset", V, {OL, S, P}),
    Fn(objlist_op::GetCanExecCmd, "ObjList::GetCanExecCmd", OL, {OL, S}),
    Fn(obj_list_methods::FilterClosest, "ObjList::FilterClosest", OL, {OL, P, I}),
    Fn(objlist_op::Face, "ObjList::Face", V, {OL, P}),
    Fn(objlist_op::SetFood, "ObjList::SetFood", V, {OL, I}),
    Fn(objlist_op::SetPlayer, "ObjList::SetPlayer", V, {OL, I}),
    Fn(objlist_op::InHolder, "ObjList::InHolder", I, {OL, S}),
    Fn(objlist_op::AddToHolder, "ObjList::AddToHolder", V, {OL, S}),
    Fn(objlist_op::SetVisible, "ObjList::SetVisible", V, {OL, B}),
};

// --- Stand-ins ---

int32_t RunStandIn(const ScriptApiRow& row, ScriptStack* s) {
  // The latent state lies above the arguments, so it has to go first or each later pop would read
  // the wrong bytes. One byte more than stateSize is dropped: for "Obj::Progress", whose state
  // size is 0, that is 1 byte.
  if (row.kind == ScriptApiRowKind::kLatent) s->Drop(row.stateSize + 1u);
  char text[96];
  Format(text, sizeof text, "'%s' is not available yet", row.name);
  ReportScriptError(text);
  uint16_t result = row.result;
  // A row built by Sig leaves result, params and count at their zero defaults and holds its types
  // only in the text, so the text is parsed again on each call. For _Summon, "void, str cls, int
  // x, int y, int player" gives a void result and four parameters.
  if (row.kind == ScriptApiRowKind::kBySignature) {
    ScriptSignature sig;
    // Without a parsed signature the sizes of the arguments are unknown, so nothing is popped or
    // pushed and the handler returns 2 instead of the normal 0.
    if (!ParseSignature(*GetScriptHost(), &sig, row.signature)) return 2;
    // The last argument is on top of the stack, so the types are walked backwards: for _Summon
    // player, y and x are dropped, then the text cls is released. The test comes before the
    // decrement, so an unsigned i is fine even with no parameters.
    for (uint32_t i = sig.paramCount; i-- > 0;) PopScriptArgument(s, sig.params[i].type);
    result = sig.returnType;
  } else {
    // Same backward walk over the row's own types; "Obj::GiveItem" with {O, IT, O} pops the second
    // object, then the item, then the receiver.
    for (uint32_t i = row.count; i-- > 0;) PopScriptArgument(s, row.params[i]);
  }
  // The value matters only for int and bool results. A conversion's cost also sits in row.value,
  // but its result types here, Query and Obj, ignore it, so the cost never shows up as a script
  // value.
  PushScriptDefault(s, result, row.value);
  return 0;
}

// A ScriptHandler receives only the stack and a byte pointer and cannot learn which row it was
// called for. Each row therefore gets its own function with the table and index fixed as template
// arguments, which requires the tables to be constants with static storage.
template <const auto& Rows, size_t Index>
int32_t StandInAt(ScriptStack* s, const uint8_t*) {
  return RunStandIn(Rows[Index], s);
}
// Expands the index sequence into one handler address per row, in row order, so that entry i of
// the result belongs to row i of the table.
template <const auto& Rows, size_t... Index>
constexpr std::array<ScriptHandler, sizeof...(Index)> MakeStandIns(std::index_sequence<Index...>) {
  return {&StandInAt<Rows, Index>...};
}
template <const auto& Rows>
constexpr auto StandInsOf() {
  return MakeStandIns<Rows>(std::make_index_sequence<std::size(Rows)>());
}

// Each array must be passed together with the table it was made from, since the registration loop
// uses one index for both. Pairing it with another table would report a wrong name and pop the
// wrong argument types.
constexpr auto kObjectTypeStandIns = StandInsOf<kObjectTypeRows>();
constexpr auto kQueryStandIns = StandInsOf<kQueryRows>();
constexpr auto kObjListStandIns = StandInsOf<kObjListRows>();

// The test override: the name to look for and the handler to use instead. Only the pointer to the
// name is kept, so the text must stay alive until registration has run. A null name turns the
// override off.
const char* g_replaceName = nullptr;
ScriptHandler g_replaceHandler = nullptr;


}  // namespace

// Takes one argument off the top of the stack, so callers must go from the last parameter to the
// first. Types that own something are popped as values and released; merely dropping their bytes
// would leak the reference.
void PopScriptArgument(ScriptStack* s, uint16_t type) {
  // The flag is tested before the type, because a reference to a list or query would otherwise
  // reach the cases below and be popped and released as if it were the value itself.
  if (type & kScriptRefFlag) {
    s->Drop(kScriptRefSize);
    return;
  }
  switch (type & kScriptTypeMask) {
    case kScriptStr:
      ReleaseScriptString(s->PopStr());
      return;
    case kScriptTypeObjList:
      ReleaseObjList(PopObjListValue(s));
      return;
    case kScriptTypeQuery:
    // A named object is held on the stack as a query value, so both types share one pop and one
    // release.
    case kScriptTypeNamedObj:
      ReleaseQuery(PopQueryValue(s));
      return;
    // The remaining types own nothing on the stack, so it is enough to skip as many bytes as the
    // host gives for the type.
    default:
      s->Drop(GetScriptHost()->ValueSize(type));
      return;
  }
}

// Pushes exactly one value of the result type, or nothing for void, so that the calling script
// finds the stack layout its compiled code expects. The value is used for int and bool only; a
// bool is true for any nonzero value.
void PushScriptDefault(ScriptStack* s, uint16_t type, int32_t value) {
  switch (type & kScriptTypeMask) {
    case kScriptVoid:
      return;
    case kScriptInt:
      s->PushInt(value);
      return;
    case kScriptBool:
      s->PushBool(value != 0);
      return;
    case kScriptStr:
      s->PushStr(0);
      return;
    case kScriptTypeObjList:
      // A list result has to be a real list value, which the script then owns and releases like
      // any other.
      PushNewObjList(s, nullptr);
      return;
    case kScriptTypeQuery:
    case kScriptTypeNamedObj:
      // The type goes along with the null query, so that a Query and a NamedObj result stay
      // distinct although they share the representation.
      PushQueryValue(s, nullptr, type & kScriptTypeMask);
      return;
    default:
      // The choice goes by size alone: any type as large as a reference gets an empty ScriptRef,
      // and the rest get zeroed bytes.
      if (GetScriptHost()->ValueSize(type) == kScriptRefSize) {
        s->PushRef(ScriptRef{});
      } else {
        const uint32_t n = GetScriptHost()->ValueSize(type);
        // The reserved bytes are cleared at once, since the script reads them as the result and
        // would otherwise see whatever the stack held there before.
        std::memset(s->Reserve(n), 0, n);
      }
      return;
  }
}

// This getter and the two below hand out the constant tables themselves: nothing is copied or to
// be freed, and the pointers hold for the whole run. The count is written unconditionally, so it
// must not be null.
const ScriptApiRow* GetObjectTypeRows(size_t* count) {
  *count = std::size(kObjectTypeRows);
  return kObjectTypeRows;
}
const ScriptApiRow* GetQueryFunctionRows(size_t* count) {
  *count = std::size(kQueryRows);
  return kQueryRows;
}
const ScriptApiRow* GetObjListMethodRows(size_t* count) {
  *count = std::size(kObjListRows);
  return kObjListRows;
}

// Takes effect at the next registration; handlers already given to the host stay as they are. The
// setting persists until it is changed, so a test should pass a null name afterwards.
void ReplaceScriptApiHandlerForTest(const char* name, ScriptHandler handler) {
  g_replaceName = name;
  g_replaceHandler = handler;
}

namespace {

// Calls `reg` with the row's parameters as an initializer list.
template <class F>
const char* WithParams(const ScriptApiRow& r, F reg) {
  // The length of an initializer list is fixed where the braces are written, so a count known only
  // at run time needs one case per length. The list's backing array lives until the call to reg
  // has returned, which means reg must use the types during the call and not keep the list.
  const uint16_t* p = r.params;
  switch (r.count) {
    case 0: return reg({});
    case 1: return reg({p[0]});
    case 2: return reg({p[0], p[1]});
    case 3: return reg({p[0], p[1], p[2]});
    case 4: return reg({p[0], p[1], p[2], p[3]});
    case 5: return reg({p[0], p[1], p[2], p[3], p[4]});
    // Six is the size of ScriptApiRow::params. A constexpr row with more parameters does not
    // compile, because Fn would write past the array during constant evaluation, so for the tables
    // here this case means exactly six.
    default: return reg({p[0], p[1], p[2], p[3], p[4], p[5]});
  }
}

}  // namespace

// Walks the rows once, in order, and gives each to the host. A row the host refuses does not stop
// the ones after it, and the caller is not told. standIns must have at least count entries, as it
// is indexed for each row without a handler.
void RegisterScriptApiRows(ScriptHost* h, const ScriptApiRow* rows, size_t count, const ScriptHandler* standIns) {
  // Local to one call, so the override hits the first match in each table, not the first overall:
  // with the name "=" both the query and the list assignment are replaced. Later overloads in the
  // same table keep their handlers; "Obj::AddCommand" replaces only the {O, B, S} form.
  bool replaced = false;
  for (size_t i = 0; i < count; ++i) {
    const ScriptApiRow& r = rows[i];
    ScriptHandler handler = r.handler ? r.handler : standIns[i];
    if (!replaced && g_replaceName && std::strcmp(g_replaceName, r.name) == 0) {
      handler = g_replaceHandler;
      replaced = true;
    }
    // The host's error texts are ignored, as for every routine.
    switch (r.kind) {
      case ScriptApiRowKind::kFunction:
        WithParams(r, [&](std::initializer_list<uint16_t> p) { return h->RegisterFunction(handler, r.name, r.result, p); });
        break;
      case ScriptApiRowKind::kLatent:
        WithParams(r, [&](std::initializer_list<uint16_t> p) {
          return h->RegisterLatentFunction(handler, r.name, r.stateSize, r.result, p);
        });
        break;
      case ScriptApiRowKind::kBySignature:
        h->RegisterFunctionBySignature(handler, r.name, r.signature);
        break;
      case ScriptApiRowKind::kConversion:
        h->RegisterConversion(r.params[0], r.result, handler, static_cast<uint16_t>(r.value));
        break;
      case ScriptApiRowKind::kCall:
        r.call(h);
        break;
    }
  }
}

// Must be given the host after the object types exist on it, as the rows refer to their type ids.
void RegisterObjectTypeFunctions(ScriptHost* h) {
  RegisterScriptApiRows(h, kObjectTypeRows, std::size(kObjectTypeRows), kObjectTypeStandIns.data());
}

// The 0 it returns says only that the rows were walked, not that the host accepted each of them.
// The same holds for RegisterObjListMethods.
int32_t RegisterQueryFunctions(ScriptHost* h) {
  RegisterScriptApiRows(h, kQueryRows, std::size(kQueryRows), kQueryStandIns.data());
  return 0;
}

int32_t RegisterObjListMethods(ScriptHost* h) {
  RegisterScriptApiRows(h, kObjListRows, std::size(kObjListRows), kObjListStandIns.data());
  return 0;
}
