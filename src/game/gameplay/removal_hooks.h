// What the object code calls when objects go and items move, and the local
// date stamp of the statistics.
//
// RemoveObjectFromSelections clears every reference that selections,
// control groups and object-centred queries keep to an object that is
// deleted or dies. The item notices tell the upper interface bar that the
// inventory of a selected object changed: they carry the object's and the
// item's handles, resolved when the bar handles them (the item is often
// deleted right after the notice). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CZNItem;
class CZNScriptObj;

// Interface messages of the item notices.
constexpr uint32_t kMsgItemAdded = 0x17050003;
constexpr uint32_t kMsgItemRemoved = 0x17050004;

struct ItemNotice {
  uint32_t message;
  uint16_t object;
  uint16_t item;
};

// Removes a deleted or dying object from the selections, the control
// groups of all 16 players (unless the unit keeps its groups: unit flag
// 0x800000) and the object-centred queries.
void RemoveObjectFromSelections(CZNScriptObj* object);
// The same by the object's handle and flag words (dwFlags and, for units,
// the unit flag word).
void RemoveHandleFromSelections(uint16_t handle, uint32_t flags, uint32_t unitFlags);

// Posts the notice when the object is in the local player's selection.
void NotifyItemAdded(CZNScriptObj* object, CZNItem* item);
// The same; true when a notice was posted.
bool NotifyItemRemoved(CZNScriptObj* object, CZNItem* item);
// The notices go to the upper interface bar (the input controller's
// CZNInterfaceWnd) as posted messages; the latest 32 are also recorded,
// and TakeItemNotices hands the record over and empties it (tests, tools).
std::vector<ItemNotice> TakeItemNotices();

// The local clock: year, month (1-12), day, hour, minute, second.
struct LocalDateStamp {
  uint16_t year, month, day, hour, minute, second;
};
void GetLocalDateTime(LocalDateStamp* out);
