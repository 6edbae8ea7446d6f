// Squad-list functions over the registry slots: the cursor is an entry
// position, at the end when it equals the list's length (a slot without a
// list has length 0). Entries are never removed here; a list shrinks only by
// being released.
#include "ai/squadlist_natives.h"

#include <deque>
#include <vector>

#include "ai/squad.h"
#include "ai/squad_forming.h"
#include "ai/squad_list.h"
#include "game/hud/user_input.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/obj_list.h"
#include "game/shell/basic_game.h"
#include "game/scriptapi/native_args.h"
#include "persist/object_handles.h"
#include "script/script_stack.h"

namespace {

// The slot of an id in range, or null. A released slot holds no list, so
// the range tests read it as an empty list.
TZNSquadListSlot* InRange(int32_t id) { return GetSquadList(id); }

// The slot when it is in use, or null.
TZNSquadListSlot* InUse(int32_t id) {
  TZNSquadListSlot* slot = GetSquadList(id);
  return slot && slot->inUse ? slot : nullptr;
}

uint32_t Length(const TZNSquadListSlot& slot) { return slot.list ? static_cast<uint32_t>(slot.list->size()) : 0; }
bool AtEnd(const TZNSquadListSlot& slot) { return slot.cursor >= Length(slot); }

// The slot when the list is live: in use with its cursor before the end.
TZNSquadListSlot* Live(int32_t id) {
  TZNSquadListSlot* slot = InUse(id);
  return slot && !AtEnd(*slot) ? slot : nullptr;
}

void SetLock(int32_t id, bool on) {
  const TZNSquadListSlot* slot = InRange(id);
  if (!slot || !slot->list) return;
  for (uint32_t ref : *slot->list) {
    TZNSquad* squad = GetSquadByRef(ref);
    if (!squad) continue;
    squad->flags = static_cast<uint16_t>(on ? squad->flags | SF_LOCK : squad->flags & ~SF_LOCK);
  }
}

}  // namespace

int32_t AISquadListIsValid(ScriptStack* s, const uint8_t*) {
  s->PushBool(InUse(s->PopInt()) != nullptr);
  return 0;
}

int32_t AISquadListEOL(ScriptStack* s, const uint8_t*) {
  s->PushBool(Live(s->PopInt()) == nullptr);
  return 0;
}

int32_t AISquadListRewind(ScriptStack* s, const uint8_t*) {
  TZNSquadListSlot* slot = InRange(s->PopInt());
  if (slot) slot->cursor = 0;
  s->PushBool(slot && Length(*slot) > 0);
  return 0;
}

int32_t AISquadListNext(ScriptStack* s, const uint8_t*) {
  TZNSquadListSlot* slot = InRange(s->PopInt());
  bool more = false;
  if (slot && !AtEnd(*slot)) {
    ++slot->cursor;
    more = !AtEnd(*slot);
  }
  s->PushBool(more);
  return 0;
}

int32_t AISquadListCur(ScriptStack* s, const uint8_t*) {
  const TZNSquadListSlot* slot = Live(s->PopInt());
  s->PushInt(slot ? static_cast<int32_t>((*slot->list)[slot->cursor] & 0xFFFF) : 0);
  return 0;
}

int32_t AISquadListSize(ScriptStack* s, const uint8_t*) {
  const TZNSquadListSlot* slot = Live(s->PopInt());
  s->PushInt(slot ? static_cast<int32_t>(Length(*slot)) : 0);
  return 0;
}

int32_t AISquadListEval(ScriptStack* s, const uint8_t*) {
  const TZNSquadListSlot* slot = Live(s->PopInt());
  int32_t sum = 0;
  if (slot) {
    for (uint32_t ref : *slot->list)
      if (const TZNSquad* squad = GetSquadByRef(ref)) sum += squad->eval;
  }
  s->PushInt(sum);
  return 0;
}

int32_t AISquadListLock(ScriptStack* s, const uint8_t*) {
  SetLock(s->PopInt(), true);
  return 0;
}

int32_t AISquadListUnlock(ScriptStack* s, const uint8_t*) {
  SetLock(s->PopInt(), false);
  return 0;
}

int32_t AISquadListAdd(ScriptStack* s, const uint8_t*) {
  const uint32_t ref = static_cast<uint32_t>(s->PopInt()) & 0xFFFF;
  uint8_t* variable = s->Resolve(s->PopRef(), 4);
  if (!variable) return 0;
  int32_t id = static_cast<int32_t>(GetLE32(variable));
  // A variable without a list of its own (none, out of range, or released)
  // gets a new one.
  if (!InUse(id)) {
    id = AllocSquadList();
    PutLE32(variable, static_cast<uint32_t>(id));
  }
  AppendSquad(id, ref);
  return 0;
}

int32_t AISquadListSelect(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  const int32_t id = s->PopInt();
  CZNBasicGame* game = GetGame();
  UserInput* input = GetUserInput();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!input || !local || !IsScriptPlayerNumber(player) || game->GetPlayer(player - 1) != local) return 0;
  input->ClearSelection(false);
  const TZNSquadListSlot* slot = Live(id);
  if (!slot) return 0;
  // From the first entry, whatever the cursor.
  for (uint32_t ref : *slot->list) {
    const TZNSquad* squad = GetSquadByRef(ref);
    if (!squad) continue;
    const std::deque<uint16_t> members = squad->Units.handles;
    for (uint16_t h : members) {
      CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
      if (o && !o->IsDead()) input->Select(o, false);
    }
  }
  return 0;
}

int32_t AISquadize(ScriptStack* s, const uint8_t*) {
  const int32_t state = s->PopInt();
  uint8_t* variable = s->Resolve(s->PopRef(), 4);
  ObjList* units = PopObjListValue(s);
  if (variable) {
    int32_t id = static_cast<int32_t>(GetLE32(variable));
    const std::deque<uint16_t> none;
    const std::deque<uint16_t>& handles = units ? units->handles : none;
    const std::vector<uint16_t> copy(handles.begin(), handles.end());
    SquadizeIntoList(copy.data(), static_cast<uint32_t>(copy.size()), &id, static_cast<uint16_t>(state));
    PutLE32(variable, static_cast<uint32_t>(id));
  }
  ReleaseObjList(units);
  return 0;
}

void SquadizeIntoList(const uint16_t* handles, uint32_t count, int32_t* listId, uint16_t state) {
  FreeSquadList(*listId);
  int32_t id = AllocSquadList();
  *listId = id;
  if (id < 0) return;
  ObjList units;
  units.handles.assign(handles, handles + count);
  SquadizeUnits(units, &id, state);
  // The forming rules take their list on first use; the script's variable
  // names a list even when no squad was founded.
  if (id < 0) id = AllocSquadList();
  *listId = id;
}
