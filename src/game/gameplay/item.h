// Items and item use.
//
// An item is a game object of an item type (item_type.h) with its own
// synchronised handle, held in the inventory of a map object (its owner).
// Using an item runs the type's use script on a small script object of its
// own (CZNItemScript, one script slot on the synchronised thread manager)
// with the owner and, by the type's target kind, a point or an object; the
// script spends uses through "ItemUsed" and reads them with "GetUseCount".
// An item whose uses fall below 1 is deleted.
//
// Main thread only; the use script runs in game time on every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "game/map/scriptable.h"
#include "persist/persistent.h"

class CZNItemType;
class CZNScriptObj;
class ScriptHost;

class CZNItem : public CHandleObject {
  DM_DECLARE_CLASS(CZNItem, CHandleObject)

 public:
  // The loading form: no handle, no type.
  CZNItem() = default;
  // A new item of the type: a synchronised handle, the type's use count.
  explicit CZNItem(CZNItemType* itemType);
  // Leaves its owner's inventory; the handle part frees the handle.
  ~CZNItem() override;

  bool IsUsable() const;
  // "str" (the type id; loading binds the custom type, else the standard
  // one), "usecount", "owner" (object pointer).
  void Persist(CZNPersistStream* stream) override;

  CZNScriptObj* owner = nullptr;  // the object whose inventory holds it
  CZNItemType* type = nullptr;     // not owned
  int32_t usecount = 0;
};

// A running use of an item: deleted when its script finishes. Saved games
// keep the running uses (class id 88), so a use in progress goes on after
// loading with its script's state.
class CZNItemScript : public CZNScriptable {
  DM_DECLARE_CLASS(CZNItemScript, CZNScriptable)

 public:
  CZNItemScript() = default;  // the loading form
  CZNItemScript(ThreadManager* manager, uint16_t itemHandle);
  ~CZNItemScript() override;
  void OnScriptFinished(int32_t slot, bool killed) override;
  // The scriptable part, then "item".
  void Persist(CZNPersistStream* stream) override;

  uint16_t item = 0xFFFF;
};

// A new item of the type of that id (the custom list first), or null.
CZNItem* CreateItemByType(const char* typeId);
// Uses the item on its owner and, by the type's target kind, the point
// (x, y) or the object of the target handle. Null for success (also for an
// item whose script did not compile: nothing happens); otherwise an error
// name: a missing or dead target object of kind 2 ("NOTFOUND"), kind 3
// ("Unknown error", logged), or the script start's error.
const char* UseItem(CZNItem* item, uint16_t targetHandle, int32_t x, int32_t y);
// The item use scripts running, in start order (the game saves them).
const std::vector<CZNItemScript*>& ItemUseScripts();
// Deletes every running item use (the game ends; a load replaces them).
void FreeItemUseScripts();
// Section "ItemScripts": "count", then each running use as object pointer
// "script", in start order. Loading first deletes the uses still running
// and refuses a count the rest of the stream cannot hold or an object that
// is not an item use ("INVALIDFORMAT").
void PersistItemUseScripts(CZNPersistStream* stream);
// Registers "ItemUsed" and "GetUseCount" (the item functions' routine).
int32_t RegisterItemFunctions(ScriptHost* host);
// Enters CZNItem (class id 77) and CZNItemScript (class id 88) in the
// persistent class registry.
void RegisterItemClasses();
