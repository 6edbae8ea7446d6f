/*
 * Gives scripts their access to an object's inventory and plays the sounds that go with it. Each
 * native pops its arguments last one first, then the object it is called on, resolves the
 * references to C++ objects and, apart from RemoveItem, pushes one result on each path. A
 * reference that does not resolve is reported as a script error or treated as nothing to do. An
 * item on its way to another inventory is handed back to the first when the other refuses it, so
 * that it keeps one owner.
 */
#include "game/scriptapi/inventory_natives.h"

#include <cstdio>
#include <string>

#include "game/gameplay/item.h"
#include "game/map/map.h"
#include "game/objects/item_holder.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_types.h"
#include "game/shell/basic_game.h"
#include "game/view/view.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"
#include "sound/sound_manager.h"

namespace {

constexpr ScriptRef kNullItem{0xFFFF, 0};

void InventoryNativesReport(const char* format, const char* function) {
  char text[200];
  std::snprintf(text, sizeof text, format, function);
  ReportScriptError(text);
}

CZNScriptObj* Obj(ScriptRef ref) { return KindOf<CZNScriptObj>(ResolveScriptObject(ref)); }
CZNItem* Item(ScriptRef ref) { return KindOf<CZNItem>(ResolveScriptObject(ref)); }

// "this" valid and alive, with the function's texts.
CZNScriptObj* This(ScriptRef ref, const char* function, bool alive) {
  // With alive false a dead object passes, which lets scripts still look into and empty its
  // inventory.
  CZNScriptObj* o = Obj(ref);
  if (!o) {
    InventoryNativesReport("The function '%s' called for an uninitialized or invalid object.", function);
    return nullptr;
  }
  if (alive && o->IsDead()) {
    InventoryNativesReport("The function '%s' called for a dead object", function);
    return nullptr;
  }
  return o;
}

CZNItemHolder* Holder(ScriptRef ref) { return KindOf<CZNItemHolder>(ResolveScriptObject(ref)); }

}  // namespace

namespace inventory_fn {

int32_t AddItem(ScriptStack* s, const uint8_t*) {
  const std::string type = PopScriptText(s);
  CZNScriptObj* o = Obj(s->PopRef());
  if (!o) {
    ReportScriptError("Obj::AddItem called for an uninitialized or invalid object.");
    s->PushBool(false);
    return 0;
  }
  CZNItem* item = CreateItemByType(type.c_str());
  // The object owns the item once AddItem accepts it; a refused item still belongs to this
  // function and is deleted below. For an unknown type item is null and the delete does nothing.
  const bool added = item && o->AddItem(item);
  if (added) o->RecalcStats();
  else delete item;
  s->PushBool(added);
  return 0;
}

int32_t GiveItem(ScriptStack* s, const uint8_t*) {
  const ScriptRef receiverRef = s->PopRef();
  const ScriptRef itemRef = s->PopRef();
  const char* fn = "Obj::GiveItem";
  CZNScriptObj* self = This(s->PopRef(), fn, true);
  // Each parameter is resolved after the one before it proved good, so a bad call gives one
  // report, for its first fault.
  CZNItem* item = self ? Item(itemRef) : nullptr;
  if (self && !item) InventoryNativesReport("Parameter #1 in function '%s' is uninitialized or invalid object.", fn);
  CZNScriptObj* receiver = item ? Obj(receiverRef) : nullptr;
  if (item && !receiver) InventoryNativesReport("Parameter #2 in function '%s' is uninitialized or invalid object.", fn);
  if (receiver && receiver->IsDead()) {
    InventoryNativesReport("Parameter #2 refers to dead object in function \"%s\"", fn);
    receiver = nullptr;
  }
  bool given = false;
  // An item this does not hold is refused without a report.
  if (receiver && item->owner == self) {
    const int32_t index = self->FindItem(item);
    if (index >= 0) {
      // False keeps the item itself, which the receiver or, on refusal, self takes next.
      self->RemoveItem(uint32_t(index), false);
      if (receiver->AddItem(item)) {
        given = true;
      } else {
        self->AddItem(item);
      }
    }
  }
  s->PushBool(given);
  return 0;
}

int32_t OpenItemHolder(ScriptStack* s, const uint8_t*) {
  const ScriptRef holderRef = s->PopRef();
  const char* fn = "Obj::OpenItemHolder";
  CZNScriptObj* self = This(s->PopRef(), fn, true);
  CZNItemHolder* holder = self ? Holder(holderRef) : nullptr;
  if (self && !holder) InventoryNativesReport("Parameter #1 in function '%s' is uninitialized or invalid object.", fn);
  // False also when the holder is valid but nothing moved; no sound is played then.
  const bool moved = holder && holder->TransferItems(self) > 0;
  if (moved) PlaySoundAt(self, "ItemGotFromHolder");
  s->PushBool(moved);
  return 0;
}

int32_t PutItem(ScriptStack* s, const uint8_t*) {
  const ScriptRef holderRef = s->PopRef();
  const ScriptRef itemRef = s->PopRef();
  // Reports name this call StoreItem, so that is the text to look for in the log.
  const char* fn = "Obj::StoreItem";
  CZNScriptObj* self = This(s->PopRef(), fn, true);
  CZNItem* item = self ? Item(itemRef) : nullptr;
  if (self && !item) InventoryNativesReport("Parameter #1 in function '%s' is uninitialized or invalid object.", fn);
  CZNItemHolder* holder = item ? Holder(holderRef) : nullptr;
  if (item && !holder) InventoryNativesReport("Parameter #2 in function '%s' is uninitialized or invalid object.", fn);
  bool stored = false;
  // An item that this does not hold is refused (one owner per item), as
  // GiveItem refuses it.
  const int32_t index = holder ? self->FindItem(item) : -1;
  // The index is also -1 when self, the item or the holder was bad, so past this test all three
  // are set.
  if (index >= 0) {
    self->RemoveItem(static_cast<uint32_t>(index), false);
    stored = holder->AddItem(item);
    if (stored) PlaySoundAt(self, "ItemPutInHolder");
    else self->AddItem(item);
  }
  s->PushBool(stored);
  return 0;
}

int32_t DropItem(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  const ScriptRef itemRef = s->PopRef();
  const char* fn = "Obj::DropItem";
  CZNScriptObj* self = This(s->PopRef(), fn, true);
  CZNItem* item = self ? Item(itemRef) : nullptr;
  if (self && !item) InventoryNativesReport("Parameter #1 in function '%s' is uninitialized or invalid object.", fn);
  if (item) {
    // An item held elsewhere gives -1 and nothing happens, without a report.
    const int32_t index = self->FindItem(item);
    if (index >= 0 && self->DropItem(uint32_t(index), TPoint{pt.x, pt.y})) PlaySoundAt(self, "ItemDrop");
  }
  s->PushBool(false);  // always false, dropped or not
  return 0;
}

int32_t FindItem(ScriptStack* s, const uint8_t*) {
  const std::string type = PopScriptText(s);
  CZNScriptObj* o = This(s->PopRef(), "Obj::FindItem", false);
  CZNItem* item = nullptr;
  if (o) {
    const int32_t index = o->FindItemByName(type.c_str());
    if (index >= 0) item = o->GetItem(uint32_t(index));
  }
  // The null reference has handle 0xFFFF, which resolves to no object, so a script can pass the
  // result on unchecked and the next call refuses it.
  s->PushRef(item ? ScriptRef{item->handle, 0} : kNullItem);
  return 0;
}

int32_t RemoveItem(ScriptStack* s, const uint8_t*) {
  const std::string type = PopScriptText(s);
  CZNScriptObj* o = This(s->PopRef(), "Obj::RemoveItem", false);
  if (o) {
    const int32_t index = o->FindItemByName(type.c_str());
    if (index >= 0) o->RemoveItem(uint32_t(index), true);
  }
  return 0;
}

int32_t ExchangeItem(ScriptStack* s, const uint8_t*) {
  const std::string type = PopScriptText(s);
  const ScriptRef oldRef = s->PopRef();
  CZNScriptObj* o = Obj(s->PopRef());
  if (!o) {
    ReportScriptError("ExchangeItem called for invalid object");
    s->PushBool(false);
    return 0;
  }
  CZNItem* made = CreateItemByType(type.c_str());
  bool done = false;
  if (made) {
    CZNItem* old = Item(oldRef);
    const int32_t index = old ? o->FindItem(old) : -1;
    // SetItem puts the new item at the old one's index. If it refuses, or the old item is not held
    // here, the new one still belongs to this function and is deleted.
    if (index >= 0) done = o->SetItem(uint32_t(index), made);
    if (!done) delete made;
  }
  s->PushBool(done);
  return 0;
}

int32_t ItemCount(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* o = This(s->PopRef(), "Obj::item_count", false);
  s->PushInt(o ? o->GetItemCount() : 0);
  return 0;
}

int32_t MaxItems(ScriptStack* s, const uint8_t*) {
  CZNScriptObj* o = This(s->PopRef(), "Obj::max_items", false);
  s->PushInt(o ? o->GetInventorySize() : 0);
  return 0;
}

}  // namespace inventory_fn

void PlaySoundAt(CZNScriptObj* object, const char* sound) {
  if (!object || !sound || !g_view || !g_soundManager) return;
  const TPoint p = object->GetEffectivePos();
  CZNMap* map = GetCurrentMap();
  // Map y is scaled by 181/256, about 0.707, and the ground height taken off: y 1000 at height 50
  // gives 707 - 50 = 657. The 64-bit product keeps a large y from overflowing.
  const int32_t sy = int32_t((int64_t(p.y) * 181) >> 8) - (map ? map->GetHeight(p) : 0);
  TRect near = g_view->GetViewport();
  // A margin of 1024 around the viewport: with left at 2000 a sound at x 976 passes and one at 975
  // is dropped.
  if (p.x < near.left - 1024 || p.x > near.right + 1024 || sy < near.top - 1024 || sy > near.bottom + 1024) return;
  CZNBasicGame* game = GetGame();
  // Without this a sound would give away an object that the local player cannot see.
  if (!game || !object->IsVisibleTo(game->GetLocalPlayer())) return;
  g_soundManager->PlaySound(sound, 0, 0, object->x, object->y, 0, 100);
}

