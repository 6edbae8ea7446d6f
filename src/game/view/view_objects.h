// What the view reads of the map's objects (units, buildings, items of
// src/game/objects/), which stand above it: the view includes only this
// header; the objects define the functions (objects/view_objects.cpp). Each
// takes an object of the map's slots, null allowed, and answers null, 0 or
// false for one that is not of the kind it names. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"

class CZNEntity;
class CZNPlayer;
class CZNScriptClass;
class CZNVisualOwner;
class MapSlotObj;

// A map object (objects/map_obj.h): an object of a script class standing
// on the map.
bool IsMapObject(const MapSlotObj* object);
// A script object (objects/script_obj.h): a map object that plays a part
// in the game, with an owner, health and sight.
bool IsScriptObject(const MapSlotObj* object);
// A script object that is neither dead nor being removed (IsDeadOrNull).
bool IsLiveScriptObject(const MapSlotObj* object);
// A script object that is dead.
bool IsDeadScriptObject(const MapSlotObj* object);
// A map object that only holds items: a chest, a treasure, a dropped
// bundle (objects/item_holder.h).
bool IsItemHolderObject(const MapSlotObj* object);

// A map object's handle (0xFFFF for others), script class, entity and
// position as drawn (between its steps); the last is its position for
// others, (-1, -1) for null.
uint16_t MapObjectHandle(const MapSlotObj* object);
CZNScriptClass* MapObjectScriptClass(const MapSlotObj* object);
CZNEntity* MapObjectEntity(const MapSlotObj* object);
TPoint MapObjectSmoothPos(const MapSlotObj* object);
// Moves a map object's visuals to its position.
void UpdateMapObjectVisualPos(MapSlotObj* object);

// A script object's owner and sight radius (map units).
CZNPlayer* ScriptObjectOwner(const MapSlotObj* object);
int32_t ScriptObjectSight(const MapSlotObj* object);

// Whether a visual's owner (never null) is a unit carrying an item of a
// type marked "important" (its item slots searched in order).
bool CarriesImportantItem(CZNVisualOwner* owner);
