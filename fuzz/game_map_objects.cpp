// Fuzz entry: arbitrary bytes read as "map.obj.xml" into a 4096 map through
// a factory of plain objects placed by their "x" and "y" attributes; the
// map is then written back.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/xml_reader.h"
#include "game/map/map.h"
#include "game/map/map_objects_file.h"
#include "game/map/xml_out.h"

namespace {

class Obj : public MapSlotObj {
 public:
  std::string cls;
};

class Factory : public MapObjectFactory {
 public:
  MapSlotObj* CreateObject(const char* name) override {
    if (!IsScriptClass(name)) return nullptr;
    auto* o = new Obj;
    o->cls = name;
    o->dwFlags = o->cls == "Hut" ? kMapObjBuilding : kMapObjUnit;
    made.push_back(o);
    return o;
  }
  void LoadProperties(MapSlotObj* o, const XmlElement* e) override {
    int32_t x = -1, y = -1;
    if (const char* v = e->FindAttribute("x")) XmlParseInt(v, &x);
    if (const char* v = e->FindAttribute("y")) XmlParseInt(v, &y);
    o->SetPos(x, y);
  }
  bool KeepObject(MapSlotObj*) override { return true; }
  const char* ClassName(MapSlotObj* o) override { return static_cast<Obj*>(o)->cls.c_str(); }
  const char* SaveProperties(MapSlotObj* o, XmlOut* out) override {
    return out->Raw("\r\n").Attr(2, "x", o->x).Raw("\r\n").Attr(2, "y", o->y).Error();
  }
  bool IsScriptClass(const char* name) override {
    std::string n = name;
    return n == "Tree" || n == "Hut" || n == "Soldier";
  }
  void OnSettlement(const SettlementRecord& r) override {
    if (settlements.size() < 64) settlements.push_back(r);
  }
  std::vector<SettlementRecord> Settlements() override { return settlements; }
  int32_t SettlementOf(MapSlotObj*) override { return 0; }
  // Objects left without a cell belong to the factory (in the game the
  // handle table holds them); the map deletes the others.
  void DeleteUnplaced() {
    for (Obj* o : made)
      if (!o->cell) delete o;
    made.clear();
  }
  std::vector<SettlementRecord> settlements;
  std::vector<Obj*> made;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CZNMap map(4096, 4096);
  SetCurrentMap(&map);
  Factory factory;
  std::vector<uint8_t> copy(data, data + size);
  {
    CBufFile file(copy.data(), static_cast<int32_t>(copy.size()));
    MapObjectsReader reader(&map, &factory);
    reader.Parse(&file);
  }
  std::vector<uint8_t> out(1 << 22);
  CBufFile file(out.data(), static_cast<int32_t>(out.size()));
  MapObjectsReader writer(&map, &factory);
  writer.Write(&file);
  factory.DeleteUnplaced();
  map.DeleteAllObjects();
  SetCurrentMap(nullptr);
  return 0;
}
