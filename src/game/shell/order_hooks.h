// Registration points through which orders reach object kinds that are not
// built yet: item holders, holders (ships' holds, buildings), ships,
// heroes and items. Each is filled at start-up by the subsystem that builds
// the kind; while one is empty the orders go on without it (the answer in
// brackets below) and the first use is logged once. Tests fill them with
// small test classes.
#pragma once

#include <cstdint>
#include <vector>

class CZNScriptObj;

struct OrderObjectHooks {
  // The object is an item holder (CZNItemHolder). [false]
  bool (*isItemHolder)(CZNScriptObj* object) = nullptr;
  // The handle of the holder a unit is inside, 0xFFFF when none. [0xFFFF]
  uint16_t (*holderOf)(CZNScriptObj* unit) = nullptr;
  // The owner of a holder (the ship of a hold), or null. [null]
  CZNScriptObj* (*holderOwner)(uint16_t holder) = nullptr;
  // The units of a hero's army (empty for any other object). [none]
  void (*heroArmy)(CZNScriptObj* object, std::vector<uint16_t>* out) = nullptr;
  // A unit leaves its hero's army and formation. [nothing]
  void (*detachHero)(CZNScriptObj* unit) = nullptr;
  // Tests may replace the items' own answers below (while empty the
  // items, item.h, answer).
  // The handle of an item's owner (0xFFFF without one); false when the
  // handle names no item.
  bool (*itemOwner)(uint16_t item, uint16_t* owner) = nullptr;
  // Runs an item's use script for its owner (UseItem); true when it
  // succeeded.
  bool (*useItem)(uint16_t item, uint16_t target, int32_t x, int32_t y) = nullptr;
};

// The program's hooks (all empty until filled).
OrderObjectHooks& GetOrderObjectHooks();

// The hooks' answers (the bracketed defaults while empty).
bool HookIsItemHolder(CZNScriptObj* object);
uint16_t HookHolderOf(CZNScriptObj* unit);
CZNScriptObj* HookHolderOwner(uint16_t holder);
void HookHeroArmy(CZNScriptObj* object, std::vector<uint16_t>* out);
void HookDetachHero(CZNScriptObj* unit);
bool HookItemOwner(uint16_t item, uint16_t* owner);
bool HookUseItem(uint16_t item, uint16_t target, int32_t x, int32_t y);
