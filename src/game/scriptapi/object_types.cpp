#include "game/scriptapi/object_types.h"

#include <cstdint>
#include <typeinfo>

#include "game/scriptapi/obj_list.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/script_api_table.h"
#include "persist/object_handles.h"
#include "persist/persistent.h"
#include "script/builtin_types.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"

namespace {

// Whether objects of the object's own class are interpreter stacks. The
// answer depends on the class alone, so it is kept per class (by its type
// identity) in a small table with one entry per slot: a call then costs one
// look at the table instead of a walk up the class chain, which script
// natives pay on every object argument. A class that takes the slot of
// another simply replaces it; the table never answers for a class it was
// not filled for.
bool IsStackEntry(CHandleObject* object) {
  struct Entry {
    const std::type_info* type = nullptr;
    bool stack = false;
  };
  static Entry table[64];
  const std::type_info* type = &typeid(*object);
  Entry& e = table[(reinterpret_cast<uintptr_t>(type) >> 4) % 64];
  if (e.type != type) {
    e.stack = KindOf<CScriptStackObject>(object) != nullptr;
    e.type = type;
  }
  return e.stack;
}

}  // namespace

CHandleObject* ResolveScriptObject(ScriptRef value) {
  if (value.handle == kScriptNullHandle || value.offset != 0) return nullptr;
  CHandleObject* object = GetObjectByHandle(value.handle);
  if (!object || IsStackEntry(object)) return nullptr;
  return object;
}

namespace {

// Pop-and-test of the 6-byte object types (a condition): its answer is the
// truth, 1 when the value resolves.
int32_t ObjTest(ScriptStack* s, const uint8_t*) { return ResolveScriptObject(s->PopRef()) != nullptr ? 1 : 0; }

// The conversion Obj -> bool: the same test, as a bool value.
int32_t ObjToBool(ScriptStack* s, const uint8_t*) {
  s->PushBool(ResolveScriptObject(s->PopRef()) != nullptr);
  return 0;
}

// "=" (Obj&, Obj): stores the six bytes into the referenced variable.
int32_t ObjAssign(ScriptStack* s, const uint8_t*) {
  const ScriptRef value = s->PopRef();
  const ScriptRef target = s->PopRef();
  uint8_t* p = s->Resolve(target, kScriptRefSize);
  if (p) {
    StoreRef(p, value);
  } else {
    ReportScriptError("Invalid reference in assignment.");
  }
  return 0;
}

// "==" and "!=" compare the fields, without resolving.
int32_t ObjEqual(ScriptStack* s, const uint8_t*) {
  const ScriptRef b = s->PopRef();
  const ScriptRef a = s->PopRef();
  s->PushBool(a.handle == b.handle && a.offset == b.offset);
  return 0;
}
int32_t ObjNotEqual(ScriptStack* s, const uint8_t*) {
  const ScriptRef b = s->PopRef();
  const ScriptRef a = s->PopRef();
  s->PushBool(!(a.handle == b.handle && a.offset == b.offset));
  return 0;
}

void RegisterObjectType(ScriptHost* h, const char* name, uint16_t id, uint16_t size) {
  switch (size) {
    case 6:
      h->RegisterType(name, id, 6, ScriptRefDefault, ScriptRefCopy, ScriptRefDestroy, ObjTest, nullptr);
      break;
    case 10:
      RegisterQueryType(h, name, id);
      break;
    default:
      RegisterObjListType(h, id);
      break;
  }
}

}  // namespace

int32_t RegisterScriptTypes(ScriptHost* h) {
  // The twenty types, in the table's order.
#define DM_REGISTER_OBJECT_TYPE(name, id, size) RegisterObjectType(h, #name, id, size);
  DM_OBJECT_SCRIPT_TYPES(DM_REGISTER_OBJECT_TYPE)
#undef DM_REGISTER_OBJECT_TYPE

  // The fifteen base links.
  static const uint16_t kBases[][2] = {
      {kScriptTypeNamedObj, kScriptTypeQuery}, {kScriptTypeSacrifice, kScriptTypeObj},
      {kScriptTypeUnit, kScriptTypeObj},       {kScriptTypeBuilding, kScriptTypeObj},
      {kScriptTypeTower, kScriptTypeBuilding}, {kScriptTypeBarrack, kScriptTypeBuilding},
      {kScriptTypeDruid, kScriptTypeUnit},     {kScriptTypeGhost, kScriptTypeUnit},
      {kScriptTypeHero, kScriptTypeUnit},      {kScriptTypeWagon, kScriptTypeUnit},
      {kScriptTypeCatapult, kScriptTypeBuilding}, {kScriptTypeItemHolder, kScriptTypeObj},
      {kScriptTypeTeleport, kScriptTypeBuilding}, {kScriptTypeShip, kScriptTypeUnit},
      {kScriptTypeFlying, kScriptTypeUnit}};
  for (const auto& link : kBases) h->SetTypeBase(link[0], link[1]);

  // The operators and the conversion to bool.
  const uint16_t objRef = static_cast<uint16_t>(kScriptTypeObj) | static_cast<uint16_t>(kScriptRefFlag);
  const uint16_t itemRef = static_cast<uint16_t>(kScriptTypeItem) | static_cast<uint16_t>(kScriptRefFlag);
  h->RegisterFunction(ObjAssign, "=", kScriptVoid, {objRef, kScriptTypeObj});
  h->RegisterFunction(ObjAssign, "=", kScriptVoid, {itemRef, kScriptTypeItem});
  h->RegisterFunction(ObjEqual, "==", kScriptBool, {kScriptTypeObj, kScriptTypeObj});
  h->RegisterFunction(ObjNotEqual, "!=", kScriptBool, {kScriptTypeObj, kScriptTypeObj});
  h->RegisterConversion(kScriptTypeObj, kScriptBool, ObjToBool, 10);

  // Then the functions of the table (kObjectTypeRows, with the order
  // signatures and the animation functions in their places).
  RegisterObjectTypeFunctions(h);
  return 0;
}
