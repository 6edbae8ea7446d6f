/*
 * Passes questions from the order code to functions registered in one shared table, with a
 * fallback while an entry is empty. Holders, ships and heroes fall back to a neutral answer, while
 * items fall back to the real item objects. The table is read anew on each call, so filling or
 * clearing an entry takes effect at once.
 */
#include "game/shell/order_hooks.h"

#include "foundation/log.h"
#include "game/gameplay/item.h"
#include "game/objects/script_obj.h"
#include "persist/object_handles.h"

namespace {

// Logs once per hook that an order met an object kind not built yet.
void LogEmpty(bool* logged, const char* what) {
  // The flag belongs to the calling hook, so one missing kind does not silence the message for
  // another.
  if (*logged) return;
  *logged = true;
  GetLog()->Write("\r\n ");
  GetLog()->WriteLines("Orders go on without %s (not registered)", what);
}

}  // namespace

OrderObjectHooks& GetOrderObjectHooks() {
  // Built on the first call, so registration works even during static initialisation. The
  // reference lets callers replace the whole table by assignment.
  static OrderObjectHooks s_hooks;
  return s_hooks;
}

bool HookIsItemHolder(CZNScriptObj* object) {
  static bool logged = false;
  if (GetOrderObjectHooks().isItemHolder) return GetOrderObjectHooks().isItemHolder(object);
  LogEmpty(&logged, "item holders");
  return false;
}

uint16_t HookHolderOf(CZNScriptObj* unit) {
  static bool logged = false;
  if (GetOrderObjectHooks().holderOf) return GetOrderObjectHooks().holderOf(unit);
  LogEmpty(&logged, "holders");
  return 0xFFFF;
}

CZNScriptObj* HookHolderOwner(uint16_t holder) {
  static bool logged = false;
  if (GetOrderObjectHooks().holderOwner) return GetOrderObjectHooks().holderOwner(holder);
  LogEmpty(&logged, "ships");
  return nullptr;
}

void HookHeroArmy(CZNScriptObj* object, std::vector<uint16_t>* out) {
  static bool logged = false;
  if (GetOrderObjectHooks().heroArmy) return GetOrderObjectHooks().heroArmy(object, out);
  // The list is left as the caller passed it; nothing is cleared or added.
  LogEmpty(&logged, "heroes");
}

void HookDetachHero(CZNScriptObj* unit) {
  if (GetOrderObjectHooks().detachHero) GetOrderObjectHooks().detachHero(unit);
}

bool HookItemOwner(uint16_t item, uint16_t* owner) {
  if (GetOrderObjectHooks().itemOwner) return GetOrderObjectHooks().itemOwner(item, owner);
  const CZNItem* found = KindOf<CZNItem>(GetObjectByHandle(item));
  // False leaves *owner untouched. An item without an owner is a different case: true with 0xFFFF.
  if (!found) return false;
  *owner = found->owner ? found->owner->handle : 0xFFFF;
  return true;
}

bool HookUseItem(uint16_t item, uint16_t target, int32_t x, int32_t y) {
  if (GetOrderObjectHooks().useItem) return GetOrderObjectHooks().useItem(item, target, x, y);
  CZNItem* found = KindOf<CZNItem>(GetObjectByHandle(item));
  // UseItem returns an error text, so null means success.
  return found && UseItem(found, target, x, y) == nullptr;
}
