// The objects' side of view/view_objects.h: what the view reads of the
// map's objects.
#include "game/view/view_objects.h"

#include "game/objects/item_holder.h"
#include "game/objects/map_obj.h"
#include "game/objects/script_obj.h"
#include "game/objects/unit.h"
#include "game/view/view_game.h"

namespace {

// Script objects, most of what the view asks about, answer through the
// slot object's own virtual call; only other objects need the cast.
const CZNScriptObj* AsScriptObject(const MapSlotObj* object) { return object ? object->AsScriptObj() : nullptr; }
// Every script object is also a map object, so the virtual call settles those without a cast. A
// null object comes out null from both steps, and the queries below rely on that for their
// defaults.
const CZNMapObj* AsMapObject(const MapSlotObj* object) {
  if (const CZNScriptObj* o = AsScriptObject(object)) return o;
  return dynamic_cast<const CZNMapObj*>(object);
}

}  // namespace

bool IsMapObject(const MapSlotObj* object) { return AsMapObject(object) != nullptr; }

bool IsScriptObject(const MapSlotObj* object) { return AsScriptObject(object) != nullptr; }

// This is not the opposite of IsDeadScriptObject: a null or non-script object answers false to
// both.
bool IsLiveScriptObject(const MapSlotObj* object) {
  const CZNScriptObj* o = AsScriptObject(object);
  return o && !IsDeadOrNull(o);
}

bool IsDeadScriptObject(const MapSlotObj* object) {
  const CZNScriptObj* o = AsScriptObject(object);
  return o && o->IsDead();
}

bool IsItemHolderObject(const MapSlotObj* object) { return dynamic_cast<const CZNItemHolder*>(object) != nullptr; }

// 0xFFFF stands for no object, so a caller must not take it for a real handle.
uint16_t MapObjectHandle(const MapSlotObj* object) {
  const CZNMapObj* o = AsMapObject(object);
  return o ? static_cast<uint16_t>(o->handle) : 0xFFFF;
}

CZNScriptClass* MapObjectScriptClass(const MapSlotObj* object) {
  const CZNMapObj* o = AsMapObject(object);
  return o ? o->GetScriptClass() : nullptr;
}

CZNEntity* MapObjectEntity(const MapSlotObj* object) {
  const CZNMapObj* o = AsMapObject(object);
  return o ? o->GetEntity() : nullptr;
}

// The answer falls back in steps: the smooth position of a map object, the plain position of
// another slot object, and (-1, -1) for null.
TPoint MapObjectSmoothPos(const MapSlotObj* object) {
  const CZNMapObj* o = AsMapObject(object);
  if (o) return o->GetSmoothPos();
  return object ? object->GetPos() : TPoint{-1, -1};
}

// This one changes the object, so it casts directly instead of using AsMapObject, which only hands
// out const pointers. Other kinds of object are left alone.
void UpdateMapObjectVisualPos(MapSlotObj* object) {
  if (auto* o = dynamic_cast<CZNMapObj*>(object)) o->UpdateVisualPos();
}

CZNPlayer* ScriptObjectOwner(const MapSlotObj* object) {
  const CZNScriptObj* o = AsScriptObject(object);
  return o ? o->GetOwner() : nullptr;
}

int32_t ScriptObjectSight(const MapSlotObj* object) {
  const CZNScriptObj* o = AsScriptObject(object);
  return o ? o->sight : 0;
}

// The owner must not be null, since it is asked IsUnit before any check. The scan stops at the
// first important item, and a unit that is no script object carries none.
bool CarriesImportantItem(CZNVisualOwner* owner) {
  if (!owner->IsUnit()) return false;
  auto* o = dynamic_cast<CZNScriptObj*>(owner);
  if (!o) return false;
  for (int32_t i = 0; i < o->GetItemCount(); ++i) {
    if (IsImportantItem(o->GetItem(static_cast<uint32_t>(i)))) return true;
  }
  return false;
}
