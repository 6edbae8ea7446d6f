#include "game/scriptapi/native_args.h"

#include <type_traits>

#include "foundation/byte_order.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/object_types.h"
#include "persist/persistent.h"

const char* PoppedText::Text() const {
  const char* t = ScriptStringText(id_);
  return t ? t : "";
}

int32_t IntOut::Get() const { return cell_ ? static_cast<int32_t>(GetLE32(cell_)) : 0; }

void IntOut::Set(int32_t v) const {
  if (cell_) PutLE32(cell_, static_cast<uint32_t>(v));
}

CHandleObject* PopObject(ScriptStack* s) { return ResolveScriptObject(s->PopRef()); }

CObject* PopAnyObject(ScriptStack* s) { return PopObject(s); }

CZNScriptObj* PopScriptObj(ScriptStack* s) { return dynamic_cast<CZNScriptObj*>(PopObject(s)); }

// The class identity answers as the cast would (the settlement class is
// final, so only a settlement answers its name) at the cost of one call,
// where the cast searches the type graph: the AI's natives pop a settlement
// on most of their calls.
static_assert(std::is_final_v<CZNSettlement>, "a class derived from the settlement would need the cast");
CZNSettlement* PopSettlement(ScriptStack* s) { return KindOf<CZNSettlement>(PopObject(s)); }

CZNBuilding* PopBuilding(ScriptStack* s) { return dynamic_cast<CZNBuilding*>(PopObject(s)); }
