/*
 * Ties the reader and writer of the map objects file to the live game objects: a class name
 * becomes an object, XML attributes become its properties, and objects and settlements can be
 * turned back into data for saving. The object methods take a plain MapSlotObj and cast it to the
 * type they need, so an object of another kind gets a neutral answer and no error. Settlements
 * travel as SettlementRecord in both directions, and the current map is looked up anew on each
 * call. The factory has no fields of its own.
 */
#include "game/objects/map_object_factory.h"

#include "foundation/xml_handler.h"
#include "game/map/map.h"
#include "game/map/map_objects_file.h"
#include "game/objects/building.h"
#include "game/objects/settlement.h"
#include "game/objects/warehouse.h"
#include "game/objects/map_obj.h"
#include "game/scriptapi/sc_registry.h"
#include "game/scriptapi/script_class.h"
#include "game/map/scriptable.h"

namespace {

class GameMapObjectFactory : public MapObjectFactory {
 public:
  MapSlotObj* CreateObject(const char* className) override {
    CZNScriptable* made = nullptr;
    // A true result of CreateInstance is the failure case, which is why it is tested without a
    // negation; a null `made` counts as failure too.
    if (!g_scRegistry || g_scRegistry->CreateInstance(className, &made) || !made) return nullptr;
    CZNMapObj* o = KindOf<CZNMapObj>(made);
    if (!o) delete made;  // an engine class that is no map object
    return o;
  }
  void LoadProperties(MapSlotObj* object, const XmlElement* e) override {
    CZNMapObj* o = dynamic_cast<CZNMapObj*>(object);
    if (!o) return;
    PropertyList list;
    // A std::string must not be built from a null pointer, so a missing name or value goes in as
    // an empty string.
    for (uint32_t i = 0; i < e->attributeCount; ++i)
      list.emplace_back(e->attributes[i].name ? e->attributes[i].name : "",
                        e->attributes[i].value ? e->attributes[i].value : "");
    o->LoadProperties(list);
  }
  // A building stays only inside a settlement.
  bool KeepObject(MapSlotObj* object) override {
    // Whatever is not a building is kept unconditionally.
    auto* b = dynamic_cast<CZNBuilding*>(object);
    return !b || b->GetSettlement() != nullptr;
  }
  const char* ClassName(MapSlotObj* object) override {
    CZNMapObj* o = dynamic_cast<CZNMapObj*>(object);
    // No copy is made: the pointer is good only as long as the id string it points into.
    return o && o->GetScriptClass() ? o->GetScriptClass()->GetId().c_str() : nullptr;
  }
  const char* SaveProperties(MapSlotObj* object, XmlOut* out) override {
    CZNMapObj* o = dynamic_cast<CZNMapObj*>(object);
    return o ? o->SaveProperties(out) : nullptr;
  }
  bool IsScriptClass(const char* name) override { return g_scRegistry && name && g_scRegistry->FindClass(name); }
  // The settlement of the record's number (made from the class of its
  // first building, each -1 value standing for the class's); the buildings
  // that follow inside the element join it.
  void OnSettlement(const SettlementRecord& r) override {
    CZNMap* map = GetCurrentMap();
    CZNScriptClass* c = g_scRegistry ? g_scRegistry->FindClass(r.classOfFirstBuilding.c_str()) : nullptr;
    CZNSettlement* s = map ? map->GetSettlement(r.id, r.player, c, r.maxpopulation, r.population, -1, r.food,
                                                r.gold, r.maxfood, r.maxgold, r.name)
                           : nullptr;
    if (!s) return;
    s->name = r.name;
    // An empty icon leaves iconname as it was, whereas the name above is overwritten even by an
    // empty one.
    if (!r.icon.empty()) s->iconname = r.icon;
    // Reached only with a settlement in hand, so this call never directs the following buildings
    // to a number it could not get.
    SetLoadingSettlementIndex(r.id);
  }
  std::vector<SettlementRecord> Settlements() override {
    std::vector<SettlementRecord> out;
    CZNMap* map = GetCurrentMap();
    if (!map) return out;
    for (const CZNSettlement* s : map->settlements) {
      // The list can have null entries, so the number saved comes from the settlement and not from
      // a running count.
      if (!s) continue;
      SettlementRecord r;
      r.id = s->id;
      r.player = s->GetPlayerNumber();
      r.population = s->population;
      r.maxpopulation = s->maxpop;
      // Without a warehouse the four stock values keep the defaults of SettlementRecord.
      if (const CZNWarehouse* w = s->GetWarehouse()) {
        r.maxfood = w->max_food;
        r.maxgold = w->max_gold;
        r.food = w->cur_food;
        r.gold = w->cur_gold;
      }
      r.classOfFirstBuilding = s->classoffirstbuilding;
      r.icon = s->iconname;
      r.name = s->name;
      out.push_back(r);
    }
    return out;
  }
  int32_t SettlementOf(MapSlotObj* object) override {
    auto* b = dynamic_cast<CZNBuilding*>(object);
    const CZNSettlement* s = b ? b->GetSettlement() : nullptr;
    return s ? s->id : -1;
  }
};

}  // namespace

MapObjectFactory* GetGameMapObjectFactory() {
  // Built on the first call and shared by all callers, who must not delete it.
  static GameMapObjectFactory s_factory;
  return &s_factory;
}
