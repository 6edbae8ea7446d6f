// The inventory functions of Obj: scripts make items in an inventory, move
// them between objects and holders, drop them and look them up. Every
// function checks its arguments in a fixed order, reports the first
// failure's text through ReportScriptError and answers false (an Item: the
// null Item; an int: 0). Registered by RegisterScriptTypes; they work on
// the rules' items, so the rules define them (gameplay/inventory_natives.cpp).
#pragma once

#include <cstdint>

class CZNScriptObj;
struct ScriptStack;

// The handlers, registered in place by the object table of the script API
// (RegisterScriptTypes), in its order.
namespace inventory_fn {
int32_t AddItem(ScriptStack* s, const uint8_t* code);
int32_t GiveItem(ScriptStack* s, const uint8_t* code);
int32_t OpenItemHolder(ScriptStack* s, const uint8_t* code);
int32_t PutItem(ScriptStack* s, const uint8_t* code);
int32_t DropItem(ScriptStack* s, const uint8_t* code);
int32_t FindItem(ScriptStack* s, const uint8_t* code);
int32_t RemoveItem(ScriptStack* s, const uint8_t* code);
int32_t ExchangeItem(ScriptStack* s, const uint8_t* code);
int32_t ItemCount(ScriptStack* s, const uint8_t* code);
int32_t MaxItems(ScriptStack* s, const uint8_t* code);
}  // namespace inventory_fn

// Plays the named sound at the object's position when it is near the view
// and the local player sees the object.
void PlaySoundAt(CZNScriptObj* object, const char* sound);
