/*
 * Keeps items and the scripts that run when an item is used. UseItem checks the item and its
 * target, then starts the type's script on a new CZNItemScript, which is listed in g_itemScripts
 * until it is destroyed and deletes itself when the script finishes. While it runs, the script
 * reaches its item through the handle stored there, and ItemUsed can use the item up and delete
 * it. An inventory and its item refer to each other, so a destroyed item first leaves its owner's
 * inventory.
 */
#include "game/gameplay/item.h"

#include "game/objects/unit.h"

#include <algorithm>
#include <new>

#include "foundation/log.h"
#include "game/gameplay/interface_events.h"
#include "game/gameplay/item_type.h"
#include "game/gameplay/removal_hooks.h"
#include "game/scriptapi/script_rules.h"
#include "game/objects/script_obj.h"
#include "game/shell/basic_game.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_arg.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "sound/sound_manager.h"

DM_DEFINE_CLASS(CZNItem)
DM_DEFINE_CLASS(CZNItemScript)

namespace {

std::vector<CZNItemScript*> g_itemScripts;

// The owner's inventory drops the item (keeping it: it is being destroyed).
void LeaveOwnerInventory(CZNItem* item) {
  CZNScriptObj* owner = item->owner;
  const int32_t index = owner->FindItem(item);
  // False because the item's destructor is already running; the inventory must let go of it
  // without deleting it again.
  if (index >= 0) owner->RemoveItem(uint32_t(index), false);
  item->owner = nullptr;
}


ScriptArg ObjArg(uint16_t handle) { return ScriptArg::Ref(ScriptRef{handle, 0}); }

// The item of the running item use script, or null (with the script error
// reported).
CZNItem* RunningItem() {
  CZNItemScript* script = KindOf<CZNItemScript>(CurrentScriptable);
  if (!script) {
    ReportScriptError("Function item used called in object that is not item");
    return nullptr;
  }
  // Looked up by handle at each call: null, without a report, when the item was destroyed while
  // its script ran on.
  return KindOf<CZNItem>(GetObjectByHandle(script->item));
}

int32_t ItemUsed(ScriptStack* stack, const uint8_t*) {
  // Popped before the item is looked up, so the stack is right even when there is none.
  const int32_t n = stack->PopInt();
  if (CZNItem* item = RunningItem()) {
    // Wraps as script arithmetic does (32 bits).
    item->usecount = int32_t(uint32_t(item->usecount) - uint32_t(n));
    // The count falls from 3 to 2 with ItemUsed(1) and the item stays; from 1 it reaches 0, and
    // the destructor also takes the item out of its owner's inventory.
    if (item->usecount < 1) delete item;
  }
  return 0;
}

int32_t GetUseCount(ScriptStack* stack, const uint8_t*) {
  CZNItem* item = RunningItem();
  // RunningItem has already reported a caller that is no item script; this covers the script whose
  // item is gone, so each case gives one report.
  if (!item && KindOf<CZNItemScript>(CurrentScriptable))
    ReportScriptError("Function item used called in object that is not item");
  stack->PushInt(item ? item->usecount : 0);
  return 0;
}

template <class T>
CZNPersistent* ItemMakeForLoading() {
  return new (std::nothrow) T();
}

}  // namespace

CZNItem::CZNItem(CZNItemType* itemType) : type(itemType), usecount(itemType ? itemType->usecount : 0) {
  handle = AllocSyncHandle(this);
}

CZNItem::~CZNItem() {
  if (owner) LeaveOwnerInventory(this);
}

bool CZNItem::IsUsable() const { return type && type->compiled == 1; }

void CZNItem::Persist(CZNPersistStream* stream) {
  CHandleObject::Persist(stream);
  std::string id = type ? type->id : std::string();
  stream->PersistString(&id, "str");
  // Types are saved by id and found again here. An id that is not known at load leaves type null,
  // and IsUsable then answers false.
  if (stream->IsLoading()) type = FindItemType(id.c_str());
  stream->PersistLong(&usecount, "usecount");
  CZNPersistent* o = stream->PersistObject(owner, "owner");
  if (stream->IsLoading()) {
    owner = KindOf<CZNScriptObj>(o);
    // A saved owner of another class is refused; a null owner is valid.
    if (o && !owner) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
}

CZNItemScript::CZNItemScript(ThreadManager* manager, uint16_t itemHandle)
    : CZNScriptable(manager, false, false, true), item(itemHandle) {
  SetMaxScripts(1);
  g_itemScripts.push_back(this);
}

CZNItemScript::~CZNItemScript() {
  auto it = std::find(g_itemScripts.begin(), g_itemScripts.end(), this);
  if (it != g_itemScripts.end()) g_itemScripts.erase(it);
}

// The object is gone after this, so a caller must not touch it once its script has finished.
void CZNItemScript::OnScriptFinished(int32_t, bool) { delete this; }

void CZNItemScript::Persist(CZNPersistStream* stream) {
  // Listed before its parts load, so that a load that fails halfway still
  // frees it with the other uses.
  if (stream->IsLoading() && std::find(g_itemScripts.begin(), g_itemScripts.end(), this) == g_itemScripts.end())
    g_itemScripts.push_back(this);
  CZNScriptable::Persist(stream);
  stream->PersistHandle(&item, "item");
}

const std::vector<CZNItemScript*>& ItemUseScripts() { return g_itemScripts; }

void FreeItemUseScripts() {
  // Each script leaves the list as it is deleted.
  while (!g_itemScripts.empty()) {
    CZNItemScript* script = g_itemScripts.back();
    script->KillAllThreads();
    delete script;
  }
}

void PersistItemUseScripts(CZNPersistStream* stream) {
  TPersistSection section(stream, "ItemScripts");
  uint32_t count = uint32_t(g_itemScripts.size());
  stream->PersistDword(&count, "count");
  if (!stream->IsLoading()) {
    // A copy, so the loop does not depend on the list staying unchanged while the scripts are
    // written.
    const std::vector<CZNItemScript*> running = g_itemScripts;
    for (CZNItemScript* script : running) stream->PersistObject(script, "script");
    return;
  }
  // The uses running before the load go first, since each loaded script adds itself to the same
  // list.
  FreeItemUseScripts();
  stream->CheckCount(count, 4);
  for (uint32_t i = 0; i < count; ++i) {
    CZNPersistent* loaded = stream->PersistObject(nullptr, "script");
    // The script registered itself while it loaded.
    if (!KindOf<CZNItemScript>(loaded)) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
}

void GiveNewItem(CZNUnit* unit, const char* type) {
  CZNItem* item = CreateItemByType(type);
  if (!item) return;
  // The unit owns the item once it accepts it; a refused one is deleted and not announced.
  if (unit->AddItem(item)) {
    NotifyItemAdded(unit, item);
  } else {
    delete item;
  }
}

void GiveCopiesOfItems(CZNScriptObj* object, const CZNScriptObj* source) {
  for (int32_t i = 0; i < source->GetItemCount(); ++i) {
    const CZNItem* item = source->GetItem(static_cast<uint32_t>(i));
    if (!item || !item->type) continue;
    // Made new from the type, so the copy starts with the type's full use count: a source item
    // with 1 of 3 uses left gives a copy with 3.
    CZNItem* copy = CreateItemByType(item->type->id.c_str());
    if (copy && !object->AddItem(copy)) delete copy;
  }
}

CZNItem* CreateItemByType(const char* typeId) {
  CZNItemType* type = FindItemType(typeId);
  return type ? new CZNItem(type) : nullptr;
}

const char* UseItem(CZNItem* item, uint16_t targetHandle, int32_t x, int32_t y) {
  // Null is also the answer for success, so the result does not tell an unusable item from a
  // started use.
  if (!item || !item->IsUsable()) return nullptr;
  uint16_t ownerHandle = 0xFFFF;
  if (item->owner) {
    ownerHandle = item->owner->handle;
  } else {
    GetLog()->Error("Using Item without owner");
  }
  const CZNItemType* type = item->type;
  CHandleObject* target = nullptr;
  if (type->scripttarget == kItemTargetObject) {
    target = GetObjectByHandle(targetHandle);
    // A missing or dead target: no script, no sound, no notice.
    if (IsDeadOrNull(target)) return ERR_NOTFOUND;
  } else if (type->scripttarget != kItemTargetNone && type->scripttarget != kItemTargetLocation) {
    GetLog()->Error("Invalid Target Type for item!");
    return ERR_UNKNOWN;
  }
  CZNBasicGame* game = GetGame();
  ThreadManager* manager = game ? game->GetSyncThreadManager() : GetGameThreadManager(0);
  CZNItemScript* script = new CZNItemScript(manager, item->handle);
  // The owner comes first; the second argument counts only for a type with a target, as count
  // stays 1 without one.
  ScriptArg args[2] = {ObjArg(ownerHandle), ObjArg(0xFFFF)};
  uint32_t count = 1;
  if (type->scripttarget == kItemTargetLocation) {
    args[1] = ScriptArg::Point(x, y);
    count = 2;
  } else if (type->scripttarget == kItemTargetObject) {
    args[1] = ObjArg(target->handle);
    count = 2;
  }
  const char* err = script->StartScript(0, type->id.c_str(), 0, 100, args, count);
  if (err) {
    // A use that did not start leaves no script object behind.
    delete script;
    return err;
  }
  if (!type->sound.empty() && g_soundManager) g_soundManager->PlaySound(type->sound.c_str(), 300, 6, -1, -1, 0, 100);
  GlowUsedItem(item->handle);
  return nullptr;
}

int32_t RegisterItemFunctions(ScriptHost* host) {
  host->RegisterFunction(ItemUsed, "ItemUsed", kScriptVoid, {kScriptInt});
  host->RegisterFunction(GetUseCount, "GetUseCount", kScriptInt, {});
  return 0;
}

void RegisterItemClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(77, CZNItem::s_className, ItemMakeForLoading<CZNItem>);
  // No class id is given to the item use: 88 follows the last one given.
  g_classRegistry->Register(88, CZNItemScript::s_className, ItemMakeForLoading<CZNItemScript>);
}
