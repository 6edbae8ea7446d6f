// The object script types: how scripts see the objects of the map.
//
// Obj and its subtypes (Unit, Building, Hero ...), Item and Settlement are
// 6-byte references (u16 handle, i32 offset; {0xFFFF, 0} is none); Query and
// NamedObj are 10 bytes, ObjList 14. RegisterScriptTypes, one of the game's
// registration routines, registers the twenty types with their ids,
// sizes and bases, then the Obj operators ("=" for Obj and Item, "==",
// "!=") and the Obj-to-bool conversion, in that fixed order: saved bytecode
// names natives by id, so entries are only ever appended after these.
//
// A value resolves to an object when its handle names a live object of the
// handle table that is not an interpreter stack, and its offset is 0 (an
// offset is a field number in references to variables, never in object
// values). A dead object still resolves.
#pragma once

#include <cstdint>

#include "script/script_stack.h"

class ScriptHost;
class CHandleObject;

// The type ids, in registration order.
#define DM_OBJECT_SCRIPT_TYPES(X)                                                          \
  X(Obj, 20, 6) X(Unit, 21, 6) X(Building, 22, 6) X(Hero, 24, 6) X(Tower, 25, 6)           \
  X(Wagon, 26, 6) X(ItemHolder, 28, 6) X(Item, 30, 6) X(Barrack, 33, 6)                    \
  X(Settlement, 27, 6) X(Sacrifice, 39, 6) X(Druid, 35, 6) X(Ghost, 37, 6)                 \
  X(Catapult, 38, 6) X(Teleport, 44, 6) X(Ship, 45, 6) X(Flying, 46, 6) X(Query, 32, 10)   \
  X(NamedObj, 34, 10) X(ObjList, 23, 14)

#define DM_OBJECT_TYPE_ID(name, id, size) kScriptType##name = id,
enum ObjectScriptTypeId : uint16_t { DM_OBJECT_SCRIPT_TYPES(DM_OBJECT_TYPE_ID) };
#undef DM_OBJECT_TYPE_ID

// The registration routine (its errors are left in the host, as for every
// routine). Returns 0.
int32_t RegisterScriptTypes(ScriptHost* host);

// The object a value designates, or null (see above).
CHandleObject* ResolveScriptObject(ScriptRef value);
