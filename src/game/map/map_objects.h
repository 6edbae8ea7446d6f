// What the map asks of the objects placed on it, which stand above it: the
// map includes only this header, the objects (src/game/objects/) define
// the functions (objects/map_settlements.cpp). Main thread only.
#pragma once

#include <cstdint>
#include <string>

class CZNMapObj;
class CZNPersistStream;
class CZNScriptClass;
class CZNSettlement;
class MapSlotObj;

// A new settlement of the map, initialised, with its name (see the
// CZNSettlement constructor for the values).
CZNSettlement* NewMapSettlement(int32_t id, int32_t player, CZNScriptClass* firstClass, int32_t maxpop,
                                int32_t population, int32_t maxunits, int32_t food, int32_t gold,
                                int32_t maxfood, int32_t maxgold, const std::string& name);
void DeleteMapSettlement(CZNSettlement* settlement);
// Stores, or loads into *entry, the map's settlement of number `index`
// ("settlement"). A loaded object that is no settlement, or one whose id is
// not `index`, throws "INVALIDFORMAT".
void PersistMapSettlement(CZNPersistStream* stream, CZNSettlement** entry, uint32_t index);

// The map object of a handle, or null (no object, or not a map object).
MapSlotObj* MapObjectByHandle(uint16_t handle);
// An object read from the map objects file comes into play for the
// computer opponent (units only).
void RegisterMapObjectWithAI(MapSlotObj* object);
// The group member an object read from the map objects file makes (a
// script object), or null.
CZNMapObj* MapGroupMember(MapSlotObj* object);
