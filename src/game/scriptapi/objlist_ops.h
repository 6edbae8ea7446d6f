// The ObjList methods that act on the objects of a list: groups, orders
// (queued, replacing, offset, registry and default orders), the commands an
// object may execute, facing, food, owner, holders and visibility. Rows of
// script_api_table.cpp; the list methods proper (assignment, count, index,
// adding, removing, filtering) are in obj_list.cpp.
//
// Every handler pops its arguments (the receiver list last), releases the
// strings it popped and finally the receiver value. Handles that name no
// object are skipped without a report.
//
// Loop rule of the order methods: after the argument checks, nothing more
// happens in the editor. Otherwise the loop walks a private copy of the
// receiver's handles (so that orders which change the list do not disturb
// it); dead objects get nothing and are reported once per call with the
// method's dead-units text; a command a class lacks is reported per object.
// The replacing forms abort the running order even when no new one was
// made, so such an object falls back to "idle".
#pragma once

#include <cstdint>

struct ScriptStack;

#define DM_OBJLIST_OP_HANDLERS(X)                                                                               \
  X(AddToGroup) X(RemoveFromGroup) X(RemoveFromAllGroups) X(KillCommand) X(ClearCommands) X(AddCommand0)         \
  X(AddCommand1) X(AddCommand2) X(AddCommandOffset) X(ExecDefaultCmd) X(ExecCmd) X(SetCommand0) X(SetCommand1) \
  X(SetCommand2) X(SetCommandOffset) X(GetCanExecCmd) X(Face) X(SetFood) X(SetPlayer) X(InHolder)               \
  X(AddToHolder) X(SetVisible)

#define DM_DECLARE_OBJLIST_OP(name) int32_t name(ScriptStack* s, const uint8_t* arg);
namespace objlist_op {
DM_OBJLIST_OP_HANDLERS(DM_DECLARE_OBJLIST_OP)
}  // namespace objlist_op
#undef DM_DECLARE_OBJLIST_OP
