// The ObjList methods that act on the objects of a list (see objlist_ops.h).
//
// The order methods share one loop (Orders) driven by a row per method:
// the order's kind, whether it replaces the queue, whether its point keeps
// the list's shape (and is clamped to the map), and the method's two texts.
// The other methods are short walks of their own.
#include "game/scriptapi/objlist_ops.h"

#include <cstring>
#include <deque>
#include <vector>

#include "game/scriptapi/script_rules.h"
#include "foundation/format.h"
#include "game/map/map_slot.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "game/objects/unit.h"
#include "game/scriptapi/attached_query.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/query_methods.h"
#include "game/scriptapi/settlement_query.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/game_loop.h"
#include "game/shell/group_dispatch.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

// The format needs a single %s, for name is the one argument passed on.
void ReportText(const char* format, const char* name) {
  char text[320];
  Format(text, sizeof text, format, name);
  ReportScriptError(text);
}

// These lookups give null when the object under the handle is not of the class asked for, so
// callers test the result before use.
CZNMapObj* MapObjOf(uint16_t h) { return KindOf<CZNMapObj>(GetObjectByHandle(h)); }
CZNScriptObj* ScriptObjOf(uint16_t h) { return KindOf<CZNScriptObj>(GetObjectByHandle(h)); }
CZNUnit* UnitOf(uint16_t h) { return KindOf<CZNUnit>(GetObjectByHandle(h)); }
// A dead object still resolves, so the class lookups above do not filter it out; the group methods
// ask this first.
bool IsAlive(uint16_t h) { return !IsDeadOrNullHandle(h); }

// A resolved Obj value (offset 0, a map object), or null.
CZNMapObj* MapObjOfValue(ScriptRef ref) {
  if (ref.handle == kScriptNullHandle || ref.offset != 0) return nullptr;
  return MapObjOf(ref.handle);
}

// The receiver's handles, a copy (a value that names no list is empty).
std::deque<uint16_t> HandlesOf(const ObjList* list) { return list ? list->handles : std::deque<uint16_t>{}; }

// Gives back what a method popped, so it must come after the last use of the name's text and of
// the list. Methods that pop no name leave text at 0.
void Done(ObjList* list, ScriptStringId text = 0) {
  ReleaseScriptString(text);
  ReleaseObjList(list);
}

// AddCommand takes over the command when it returns true. On false it is still ours and is deleted
// here, so the caller must not touch the pointer afterwards.
void ObjlistOpsQueue(CZNScriptObj* o, CZNCmd* command, bool front) {
  if (!o->AddCommand(command, front)) delete command;
}

// --- Orders ---

enum class OrderAction : uint8_t { kQueue, kReplace, kKill, kClear };

struct OrderRow {
  OrderAction action;
  // 0 is an order without an argument, 1 takes a point and 2 an object. PlainOrder pops a point
  // for kind 1 alone; the object forms pop their target themselves.
  int32_t kind;        // of CreateCommand
  bool offset;         // the point keeps the list's shape
  bool clamp;          // and stays inside the map
  const char* notFound;
  const char* deadText;
};

constexpr OrderRow kAddVoid = {OrderAction::kQueue, 0, false, false, "ObjList::AddCommandVoid - Command %s not found",
                               "ObjList::AddCommandVoid dead units in obj list"};
constexpr OrderRow kAddPoint = {OrderAction::kQueue, 1, false, false,
                                "ObjList::AddCommandPoint - Command %s not found",
                                "ObjList::AddCommandPoint dead units in obj list"};
constexpr OrderRow kAddObject = {OrderAction::kQueue, 2, false, false,
                                 "ObjList::AddCommandObject - Command %s not found",
                                 "ObjList::AddCommandObject dead units in obj list"};
constexpr OrderRow kAddOffset = {OrderAction::kQueue, 1, true, false,
                                 "ObjList::AddCommandPointOffset - Command %s not found",
                                 "ObjList::AddCommandPointOffset dead units in obj list"};
constexpr OrderRow kSetVoid = {OrderAction::kReplace, 0, false, false,
                               "ObjList::SetCommandVoid - Command %s not found",
                               "ObjList::SetCommandVoid dead units in obj list"};
constexpr OrderRow kSetPoint = {OrderAction::kReplace, 1, false, false,
                                "ObjList::SetCommandPoint - Command %s not found",
                                "ObjList::SetCommandPoint dead units in obj list"};
constexpr OrderRow kSetObject = {OrderAction::kReplace, 2, false, false,
                                 "ObjList::SetCommandObject - Command %s not found",
                                 "ObjList::SetCommandObject dead units in obj list"};
constexpr OrderRow kSetOffset = {OrderAction::kReplace, 1, true, true,
                                 "ObjList::SetCommandPointOffset - Command %s not found",
                                 "ObjList::SetCommandPointOffset dead units in obj list"};
// Kill and clear leave the loop before a command is created, so notFound may be null here. Kind 0
// keeps PlainOrder from popping a point.
constexpr OrderRow kKill = {OrderAction::kKill, 0, false, false, nullptr, "ObjList::KillCommand dead units in obj list"};
constexpr OrderRow kClear = {OrderAction::kClear, 0, false, false, nullptr,
                             "ObjList::ClearCommands dead units in obj list"};

// The loop rule, after the argument checks; the caller releases.
void Orders(const ObjList* list, const OrderRow& row, const char* name, bool front, const TPoint& pt,
            uint16_t target) {
  if (g_shell.editor) return;
  const std::deque<uint16_t> copy = HandlesOf(list);
  // Taken once, before the first order goes out, so that the whole list is measured from one
  // centre even if an order changes a position.
  const TPoint centre = row.offset ? MeanEffectivePosition(copy) : TPoint{0, 0};
  bool metDead = false;
  CmdArgs args;
  args.target = target;
  for (uint16_t h : copy) {
    CZNScriptObj* o = ScriptObjOf(h);
    // A handle that gives no script object is skipped silently, while dead objects are noted and
    // reported once after the loop: three dead units give one message.
    if (!o) continue;
    if (o->IsDead()) {
      metDead = true;
      continue;
    }
    // Here continue moves on to the next handle, while break leaves the switch and goes on to
    // create a command. Clearing for a replacement comes before queueing, or it would act on the
    // new order as well.
    switch (row.action) {
      case OrderAction::kKill:
        o->KillCommand(0);
        continue;
      case OrderAction::kClear:
        o->ClearCommands(false);
        continue;
      case OrderAction::kReplace:
        o->ClearCommands(false);
        break;
      case OrderAction::kQueue:
        break;
    }
    args.pt = row.offset ? OffsetOrderPoint(o->GetEffectivePos(), pt, centre, row.clamp) : pt;
    if (CZNCmd* command = CreateCommand(o, name, row.kind, args)) {
      // A replacement ignores front and is queued before the running order is aborted below.
      ObjlistOpsQueue(o, command, row.action == OrderAction::kReplace ? false : front);
    } else if (!(row.kind == 0 && row.action == OrderAction::kQueue && std::strcmp(name, "train") == 0)) {
      // The void form of AddCommand passes "train" over silently.
      ReportText(row.notFound, name);
    }
    // Replacing aborts the running order even when no new one was made.
    if (row.action == OrderAction::kReplace) o->KillCommand(0);
  }
  if (metDead) ReportScriptError(row.deadText);
}

// The forms without a target: pops (point), name, (front), the receiver.
int32_t PlainOrder(ScriptStack* s, const OrderRow& row) {
  TPoint pt{0, 0};
  // For a queued point order the script's argument order is front, name, point, since the last
  // argument comes off first. Popping in another order would misread the stack.
  if (row.kind == 1) {
    const ScriptPoint p = s->PopPoint();
    pt = TPoint{p.x, p.y};
  }
  ScriptStringId name = 0;
  bool front = false;
  // Kill and clear take no name, so it stays 0 for them.
  if (row.action == OrderAction::kQueue || row.action == OrderAction::kReplace) name = s->PopStr();
  if (row.action == OrderAction::kQueue) front = s->PopBool();
  ObjList* list = PopObjListValue(s);
  Orders(list, row, ScriptStringText(name), front, pt, kNoHandle);
  Done(list, name);
  return 0;
}

// Whether `player` (1 to 16) is a player number; reported otherwise.
bool PlayerInRange(int32_t player) {
  if (player >= 1 && player <= 16) return true;
  ReportScriptError("ObjList::SetPlayer: the parameter should be between 1 and 16 !");
  return false;
}

}  // namespace

namespace objlist_op {

// --- Groups ---

int32_t AddToGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  ObjList* list = PopObjListValue(s);
  const std::deque<uint16_t> copy = HandlesOf(list);
  // The group is made before the walk if it is missing, so even an empty list can bring a new
  // group into being.
  if (CZNGroupQuery* g = FindOrCreateGroup(ScriptStringText(name))) {
    for (uint16_t h : copy)
      if (IsAlive(h))
        if (CZNMapObj* o = MapObjOf(h)) g->AddObject(o);
  }
  Done(list, name);
  return 0;
}

int32_t RemoveFromGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  ObjList* list = PopObjListValue(s);
  // Unlike AddToGroup this creates nothing: an unknown name is reported and the objects are left
  // alone.
  if (CZNGroupQuery* g = FindGroup(ScriptStringText(name))) {
    for (uint16_t h : HandlesOf(list))
      if (IsAlive(h))
        if (CZNMapObj* o = MapObjOf(h)) g->RemoveObject(o);
  } else {
    ReportText("Could not find group named '%s' in function 'ObjList::RemoveFromGroup'. Check the spelling.",
               ScriptStringText(name));
  }
  Done(list, name);
  return 0;
}

int32_t RemoveFromAllGroups(ScriptStack* s, const uint8_t*) {
  ObjList* list = PopObjListValue(s);
  // The leading :: picks the global function that takes one object, not this method of the same
  // name.
  for (uint16_t h : HandlesOf(list))
    if (IsAlive(h))
      if (CZNMapObj* o = MapObjOf(h)) ::RemoveFromAllGroups(o);
  Done(list);
  return 0;
}

// --- Orders ---

int32_t KillCommand(ScriptStack* s, const uint8_t*) { return PlainOrder(s, kKill); }
int32_t ClearCommands(ScriptStack* s, const uint8_t*) { return PlainOrder(s, kClear); }
// The digit matches the row's kind: 0 without an argument, 1 with a point. The object forms, 2,
// are written out below because they must check their target first.
int32_t AddCommand0(ScriptStack* s, const uint8_t*) { return PlainOrder(s, kAddVoid); }
int32_t AddCommand1(ScriptStack* s, const uint8_t*) { return PlainOrder(s, kAddPoint); }
int32_t AddCommandOffset(ScriptStack* s, const uint8_t*) { return PlainOrder(s, kAddOffset); }
int32_t SetCommand0(ScriptStack* s, const uint8_t*) { return PlainOrder(s, kSetVoid); }
int32_t SetCommand1(ScriptStack* s, const uint8_t*) { return PlainOrder(s, kSetPoint); }
int32_t SetCommandOffset(ScriptStack* s, const uint8_t*) { return PlainOrder(s, kSetOffset); }

int32_t AddCommand2(ScriptStack* s, const uint8_t*) {
  const ScriptRef targetRef = s->PopRef();
  const ScriptStringId name = s->PopStr();
  const bool front = s->PopBool();
  ObjList* list = PopObjListValue(s);
  // A target that does not resolve is reported and no object of the list gets an order. A missing
  // list has no message here; Orders then walks an empty copy.
  if (const CZNMapObj* target = MapObjOfValue(targetRef)) {
    Orders(list, kAddObject, ScriptStringText(name), front, TPoint{0, 0}, target->handle);
  } else {
    ReportScriptError("Parameter #3 in function 'ObjList::AddCommand' is uninitialized or invalid object.");
  }
  Done(list, name);
  return 0;
}

int32_t SetCommand2(ScriptStack* s, const uint8_t*) {
  const ScriptRef targetRef = s->PopRef();
  const ScriptStringId name = s->PopStr();
  ObjList* list = PopObjListValue(s);
  const CZNMapObj* target = MapObjOfValue(targetRef);
  // The list is tested first, so when both it and the target are bad the script sees the message
  // about the list alone.
  if (!list) {
    ReportScriptError("The function 'ObjList::SetCommand' called for an uninitialized or invalid object.");
  } else if (!target) {
    ReportScriptError("Parameter #2 in function 'ObjList::SetCommand' is uninitialized or invalid object.");
  } else {
    Orders(list, kSetObject, ScriptStringText(name), false, TPoint{0, 0}, target->handle);
  }
  Done(list, name);
  return 0;
}

// A player's default order (right-click) given by the script: no player,
// so every object of the list may take it.
int32_t ExecDefaultCmd(ScriptStack* s, const uint8_t*) {
  const bool modifier = s->PopBool();
  const bool replace = s->PopBool();
  const ScriptRef targetRef = s->PopRef();
  const ScriptPoint pt = s->PopPoint();
  ObjList* list = PopObjListValue(s);
  const CZNMapObj* target = MapObjOfValue(targetRef);
  const std::deque<uint16_t> copy = HandlesOf(list);
  // A target that does not resolve becomes kNoHandle and the command still goes out with the
  // point. The final -1 stands for no player.
  ExecuteGroupCommand(std::vector<uint16_t>(copy.begin(), copy.end()), TPoint{pt.x, pt.y},
                      target ? target->handle : kNoHandle, replace ? 1 : 0, modifier ? 1 : 0, -1);
  Done(list);
  return 0;
}

int32_t ExecCmd(ScriptStack* s, const uint8_t*) {
  const bool replace = s->PopBool();
  const ScriptRef targetRef = s->PopRef();
  const ScriptPoint pt = s->PopPoint();
  const ScriptStringId name = s->PopStr();
  ObjList* list = PopObjListValue(s);
  // Without a registry the lookup counts as failed, so the script gets the same message as for an
  // unknown name.
  TUCmdInfo* info = g_cmdRegistry ? g_cmdRegistry->GetCommandInfoByName(ScriptStringText(name)) : nullptr;
  if (!info) {
    ReportText("Invalid command '%s' for script function 'ExecCmd'", ScriptStringText(name));
  } else {
    const std::deque<uint16_t> copy = HandlesOf(list);
    // This global is shared by group commands, so it is set just before the dispatch and from the
    // same handles that are dispatched.
    g_groupCentre = MeanEffectivePosition(copy);
    DispatchGroupCommand(std::vector<uint16_t>(copy.begin(), copy.end()), info, TPoint{pt.x, pt.y},
                         targetRef.handle, replace ? 1 : 0, 0, -1);
  }
  Done(list, name);
  return 0;
}

int32_t GetCanExecCmd(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  ObjList* list = PopObjListValue(s);
  std::deque<uint16_t> can;
  // -1 covers both an absent registry and an unknown name; the script then receives an empty list
  // and no message.
  const int32_t id = g_cmdRegistry ? g_cmdRegistry->FindCommandId(ScriptStringText(name)) : -1;
  if (id >= 0) {
    for (uint16_t h : HandlesOf(list)) {
      const CZNScriptObj* o = ScriptObjOf(h);
      // Handles are appended as they are met, so the result keeps the list's order and its
      // duplicates.
      if (o && o->IsCommandEnabled(id)) can.push_back(h);
    }
  }
  PushNewObjList(s, &can);
  Done(list, name);
  return 0;
}

// --- Other object operations ---

int32_t Face(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  ObjList* list = PopObjListValue(s);
  // Unlike Orders, this walk has no test for dead objects, so the three calls below reach them
  // too.
  for (uint16_t h : HandlesOf(list)) {
    CZNScriptObj* o = ScriptObjOf(h);
    if (!o) continue;
    o->StopAnim();
    o->FaceTo(TPoint{pt.x, pt.y});
    o->ClearCommands(true);
  }
  Done(list);
  return 0;
}

int32_t SetFood(ScriptStack* s, const uint8_t*) {
  const int32_t food = s->PopInt();
  ObjList* list = PopObjListValue(s);
  // A negative amount changes no unit; 0 is accepted.
  if (food < 0) {
    ReportScriptError("ObjList::SetFood: the parameter should be positive!");
  } else {
    for (uint16_t h : HandlesOf(list)) {
      if (CZNUnit* u = UnitOf(h)) {
        u->food = food;
        // Called after the store, so that the flag can follow the new amount.
        u->UpdateFoodFlag();
      }
    }
  }
  Done(list);
  return 0;
}

int32_t SetPlayer(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  ObjList* list = PopObjListValue(s);
  // Scripts count players from 1 and objects from 0, so 1 becomes 0 and 16 becomes 15. A number
  // outside the range leaves the owners as they are.
  if (PlayerInRange(player)) {
    for (uint16_t h : HandlesOf(list))
      if (CZNScriptObj* o = ScriptObjOf(h)) o->SetPlayer(player - 1);
  }
  Done(list);
  return 0;
}

int32_t InHolder(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  ObjList* list = PopObjListValue(s);
  const CZNHolder* holder = SettlementHolder(
      ScriptStringText(name), "Could not find settlement named '%s' in function 'ObjList::InHolder'. Check the spelling.");
  // Stays 0 when the settlement is not found, so an integer is pushed in any case. A unit listed
  // twice counts twice: handles {5, 5, 9} with both units inside give 3.
  int32_t n = 0;
  if (holder) {
    for (uint16_t h : HandlesOf(list)) {
      const CZNUnit* u = UnitOf(h);
      if (u && u->holder == holder->handle) ++n;
    }
  }
  s->PushInt(n);
  Done(list, name);
  return 0;
}

int32_t AddToHolder(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  ObjList* list = PopObjListValue(s);
  CZNHolder* holder = SettlementHolder(
      ScriptStringText(name),
      "Could not find settlement named '%s' in function 'ObjList::AddToHolder'. Check the spelling.");
  if (holder) {
    // The walk runs over a copy, so a change to the list while units enter cannot disturb it.
    // Handles that are not units are passed over.
    for (uint16_t h : HandlesOf(list))
      if (CZNUnit* u = UnitOf(h)) u->EnterHolder(holder, true);
  }
  Done(list, name);
  return 0;
}

int32_t SetVisible(ScriptStack* s, const uint8_t*) {
  const bool visible = s->PopBool();
  ObjList* list = PopObjListValue(s);
  const std::deque<uint16_t> copy = HandlesOf(list);
  // A hero's attached units first, then the objects of the list.
  for (uint16_t h : copy) {
    const CZNMapObj* o = MapObjOf(h);
    // The flag is tested before the attached units are looked up, so objects that are not heroes
    // skip that search.
    if (!o || !(o->dwFlags & kMapObjHero)) continue;
    if (const std::deque<uint16_t>* army = AttachedUnitsOf(h)) {
      // Copied because the pointer leads to a list held elsewhere; a change to it during
      // ShowFeedback would otherwise break the loop.
      const std::deque<uint16_t> units = *army;
      for (uint16_t u : units)
        if (CZNScriptObj* member = ScriptObjOf(u)) ShowFeedback(member, visible);
    }
  }
  // An attached unit that is also in the list is reached by both passes, with the same value each
  // time.
  for (uint16_t h : copy)
    if (CZNScriptObj* o = ScriptObjOf(h)) ShowFeedback(o, visible);
  Done(list);
  return 0;
}

}  // namespace objlist_op
