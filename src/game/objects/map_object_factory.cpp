#include "game/objects/map_object_factory.h"

#include "foundation/xml_handler.h"
#include "game/map/map_objects_file.h"
#include "game/objects/map_obj.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/scriptable.h"
#include "foundation/determinism_guard.h"

namespace {

class GameMapObjectFactory : public MapObjectFactory {
 public:
  MapSlotObj* CreateObject(const char* className) override {
    CZNScriptable* made = nullptr;
    if (!g_scRegistry || g_scRegistry->CreateInstance(className, &made) || !made) return nullptr;
    CZNMapObj* o = KindOf<CZNMapObj>(made);
    if (!o) delete made;  // an engine class that is no map object
    return o;
  }
  void LoadProperties(MapSlotObj* object, const XmlElement* e) override {
    CZNMapObj* o = dynamic_cast<CZNMapObj*>(object);
    if (!o) return;
    PropertyList list;
    for (uint32_t i = 0; i < e->attributeCount; ++i)
      list.emplace_back(e->attributes[i].name ? e->attributes[i].name : "",
                        e->attributes[i].value ? e->attributes[i].value : "");
    o->LoadProperties(list);
  }
  // Stand-in: until settlements exist, every object stays (then buildings
  // whose settlement does not exist go).
  bool KeepObject(MapSlotObj*) override { return true; }
  const char* ClassName(MapSlotObj* object) override {
    CZNMapObj* o = dynamic_cast<CZNMapObj*>(object);
    return o && o->GetScriptClass() ? o->GetScriptClass()->GetId().c_str() : nullptr;
  }
  const char* SaveProperties(MapSlotObj* object, XmlOut* out) override {
    CZNMapObj* o = dynamic_cast<CZNMapObj*>(object);
    return o ? o->SaveProperties(out) : nullptr;
  }
  bool IsScriptClass(const char* name) override { return g_scRegistry && name && g_scRegistry->FindClass(name); }
  // Stand-in: until settlements exist, settlement records are dropped.
  void OnSettlement(const SettlementRecord&) override {}
  std::vector<SettlementRecord> Settlements() override { return {}; }
  int32_t SettlementOf(MapSlotObj*) override { return -1; }
};

}  // namespace

MapObjectFactory* GetGameMapObjectFactory() {
  static GameMapObjectFactory s_factory;
  return &s_factory;
}
