// The objects' side of map/map_objects.h: the map's settlements and the
// objects the map objects file reads.
#include "game/map/map_objects.h"

#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/shell/ai_hooks.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

// The name is assigned before Init, so Init already finds it in place. The caller owns the result
// and gives it back through DeleteMapSettlement.
CZNSettlement* NewMapSettlement(int32_t id, int32_t player, CZNScriptClass* firstClass, int32_t maxpop,
                                int32_t population, int32_t maxunits, int32_t food, int32_t gold,
                                int32_t maxfood, int32_t maxgold, const std::string& name) {
  auto* settlement = new CZNSettlement(id, player, firstClass, maxpop, population, maxunits, food, gold, maxfood, maxgold);
  settlement->name = name;
  settlement->Init();
  return settlement;
}

// Null may be passed, as deleting it does nothing.
void DeleteMapSettlement(CZNSettlement* settlement) { delete settlement; }

void PersistMapSettlement(CZNPersistStream* stream, CZNSettlement** entry, uint32_t index) {
  CZNPersistent* o = stream->PersistObject(*entry, "settlement");
  // When saving, the entry stays untouched; only loading replaces it below. A null object is
  // accepted and leaves the entry empty, while one of another class is a format error.
  if (!stream->IsLoading()) return;
  if (o && !KindOf<CZNSettlement>(o)) throw CZNPersistException(ERR_INVALIDFORMAT);
  *entry = static_cast<CZNSettlement*>(KindOf<CZNSettlement>(o));
  // A loaded settlement keeps the number of its entry.
  if (*entry && (*entry)->id != static_cast<int32_t>(index)) throw CZNPersistException(ERR_INVALIDFORMAT);
}

MapSlotObj* MapObjectByHandle(uint16_t handle) {
  return dynamic_cast<MapSlotObj*>(KindOf<CZNMapObj>(GetObjectByHandle(handle)));
}

void RegisterMapObjectWithAI(MapSlotObj* object) {
  // The object must not be null: its flags are read before the cast.
  if (object->dwFlags & kMapObjUnit) AIHookRegisterObject(dynamic_cast<CZNUnit*>(object));
}

// The cast goes to CZNScriptObj, narrower than the return type, so a map object without a script
// yields null and cannot be a group member.
CZNMapObj* MapGroupMember(MapSlotObj* object) { return dynamic_cast<CZNScriptObj*>(object); }
