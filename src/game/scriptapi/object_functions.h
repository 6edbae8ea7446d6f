// Handlers of the object script API (the rows of script_api_table.cpp):
// commands, properties, state and debug functions of Obj, the ObjList list
// methods and the Query value's assignment. Each pops its arguments (the
// last on top), checks them in its fixed order, reports misuse through
// ReportScriptError with its fixed text and pushes its neutral result.
#pragma once

#include <cstdint>

struct ScriptStack;

#define DM_OBJ_HANDLERS(X)                                                                       \
  X(Clear) X(AsUnit) X(AsBuilding) X(AsHero) X(AsDruid) X(AsGhost) X(AsTower) X(AsWagon)        \
  X(AsCatapult) X(AsItemHolder) X(AsBarrack) X(AsSacrifice) X(AsShip) X(AsFlying)                \
  X(DefenseSlash) X(DefensePierce) X(Health) X(MaxHealth) X(Sight) X(Pos) X(PosRH) X(MinAttack)   \
  X(MaxAttack) X(DamageType) X(Range) X(MinRange) X(Radius) X(Name) X(IsHeirOf) X(SetSight)       \
  X(CmdCount) X(ClearCommands) X(KillCommand) X(AddCommand0) X(AddCommand1) X(AddCommand2)       \
  X(SetCommand0) X(SetCommand1) X(SetCommand2) X(ExecDefaultCmd) X(ExecCmd) X(CmdDisable)        \
  X(CmdEnable) X(IsValid) X(ItemIsValid) X(DistToPoint) X(DistToObj) X(IsEnemy) X(IsAlive)       \
  X(IsDead) X(IsValidTarget) X(IsValidCaptureTarget) X(SetVisible) X(IsVisible)                  \
  X(SetMessengerStatus) X(CanSee) X(CanAttack) X(Erase) X(Player) X(SetPlayer) X(Damage) X(Heal) \
  X(SetPos) X(SetPosSimple) X(SetBlind) X(Face) X(GetDir) X(Progress1) X(Progress2) X(CmdDelay)  \
  X(IsInGroup) X(AddToGroup) X(RemoveFromGroup) X(RemoveFromAllGroups) X(SetName) X(Select)      \
  X(DeselectPlayer) X(DeselectAll) X(ClearSelection) X(ClipDestToMap) X(PrStr) X(PrInt) X(PrObj) \
  X(GetDebug) X(SetDebug) X(Class) X(Command) X(CmdParam) X(Rollover) X(GetSelection)           \
  X(ClearDebug) X(IsWaterUnit) X(SetCmdEnable) X(GetCmdEnable) X(IsInState)

#define DM_DECLARE_OBJ_HANDLER(name) int32_t name(ScriptStack* s, const uint8_t* arg);
namespace obj_fn {
DM_OBJ_HANDLERS(DM_DECLARE_OBJ_HANDLER)
}  // namespace obj_fn

#define DM_LIST_HANDLERS(X) \
  X(Assign) X(Count) X(Index) X(Contains) X(Add) X(Remove) X(ClearDead) X(AddList) X(RemoveList) X(Clear) X(FilterClosest)
namespace obj_list_methods {
DM_LIST_HANDLERS(DM_DECLARE_OBJ_HANDLER)
}  // namespace obj_list_methods

// The Query assignment, the group and named-object functions and the Query
// methods that read a set (query_functions.cpp).
#define DM_QUERY_HANDLERS(X) \
  X(Assign) X(Group) X(GetGroupSize) X(IsValid) X(Count) X(IsEmpty) X(Contains) X(GetObjList) X(GetNamedObj) \
  X(NamedObjIsDead) X(NamedObjObj) X(ClassPlayerAreaObjs) X(ClassPlayerObjs) X(FriendlyObjs) X(EnemyObjs)     \
  X(ControllableObjs) X(CastObjToQuery) X(Union) X(Intersect) X(Substract) \
  X(ObjsInRect) X(ObjsInCircle) X(AreaObjs) X(ObjsInSight) X(ObjsInRange)
namespace query_fn {
DM_QUERY_HANDLERS(DM_DECLARE_OBJ_HANDLER)
}  // namespace query_fn
#undef DM_DECLARE_OBJ_HANDLER
