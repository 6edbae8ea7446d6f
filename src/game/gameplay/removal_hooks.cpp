/*
 * Clears what the game still holds on an object that goes away, and reports inventory changes of
 * selected objects to the interface. Removal runs through RemoveHandleFromSelections, which needs
 * only the handle and flag words; the pointer form gathers these from the object. Item changes go
 * through Post, which drops those outside the local player's selection, posts the others to the
 * upper bar and records them in one list shared by the whole file.
 */
#include "game/gameplay/removal_hooks.h"

#include "game/gameplay/interface_events.h"
#include "game/gameplay/item.h"
#include "game/gameplay/player.h"
#include "game/map/map_slot.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/scriptapi/attached_query.h"
#include "game/scriptapi/sight_query.h"
#include "game/shell/basic_game.h"
#include "os/guid.h"
#include "persist/object_handles.h"

namespace {

constexpr uint32_t kUnitKeepsGroups = 0x800000;

std::vector<ItemNotice> g_notices;

// The game's unit-removed operation: the adventure game takes the unit out
// of its party.
void OnUnitRemoved(uint16_t handle) {
  CZNBasicGame* game = GetGame();
  if (auto* unit = KindOf<CZNScriptObj>(GetObjectByHandle(handle)); game && unit) game->RemovePartyMember(unit);
}
void ClearObjectQueries(uint16_t handle) {
  CZNObjsInSightQuery::OnObjectRemoved(handle);
  CZNAttachedUnitsQuery::OnObjectRemoved(handle);
}

bool IsLocallySelected(const CZNScriptObj* object) {
  CZNBasicGame* game = GetGame();
  const CZNPlayer* local = game ? game->GetLocalPlayer() : nullptr;
  if (!local || !object) return false;
  return local->selection.Contains(object->handle);
}

// The record keeps the latest notices only: nothing in a running game takes
// them out.
constexpr size_t kNoticeRecord = 32;

bool Post(uint32_t message, CZNScriptObj* object, CZNItem* item) {
  if (!object || !IsLocallySelected(object)) return false;
  // 0xFFFF stands for "no item", so a null item still yields a notice.
  const uint16_t itemHandle = item ? item->handle : uint16_t(0xFFFF);
  PostToUpperBar(message, object->handle, itemHandle);
  // At 32 entries the oldest goes before the new one enters, so the record never grows past 32.
  if (g_notices.size() >= kNoticeRecord) g_notices.erase(g_notices.begin());
  g_notices.push_back(ItemNotice{message, object->handle, itemHandle});
  return true;
}

}  // namespace

void RemoveHandleFromSelections(uint16_t handle, uint32_t flags, uint32_t unitFlags) {
  bool groups = true;
  if (flags & kMapObjUnit) {
    OnUnitRemoved(handle);
    // The unit flags count only for units: with 0x800000 in unitFlags but no kMapObjUnit in flags,
    // groups stays true.
    if (unitFlags & kUnitKeepsGroups) groups = false;
  }
  // The players' selections (and control groups unless the unit keeps its
  // groups) and the interface's selections.
  RemoveObjectFromSelections(handle, groups);
  ClearObjectQueries(handle);
}

void RemoveObjectFromSelections(CZNScriptObj* object) {
  if (!object) return;
  const CZNUnit* unit = KindOf<CZNUnit>(object);
  RemoveHandleFromSelections(object->handle, object->dwFlags, unit ? unit->dwUnitFlags : 0);
}

void NotifyItemAdded(CZNScriptObj* object, CZNItem* item) { Post(kMsgItemAdded, object, item); }

bool NotifyItemRemoved(CZNScriptObj* object, CZNItem* item) { return Post(kMsgItemRemoved, object, item); }

std::vector<ItemNotice> TakeItemNotices() {
  std::vector<ItemNotice> out;
  // The swap with an empty vector returns the notices oldest first and empties the record in one
  // step.
  out.swap(g_notices);
  return out;
}

void GetLocalDateTime(LocalDateStamp* out) {
  if (!out) return;
  const os::DateStamp now = os::LocalDateTime();
  *out = LocalDateStamp{now.year, now.month, now.day, now.hour, now.minute, now.second};
}
