/*
 * Reads the objects of a map from XML and writes them back. On reading, the parser calls
 * OnElementStart for each opening tag; objects come from the factory and are kept by their file
 * number, so that group members can be looked up. On writing, ExportObject numbers each object as
 * its element goes out, and the groups and the party then refer to those numbers. In both
 * directions the objects therefore come before whatever names them, and a settlement comes before
 * its buildings.
 */
#include "game/map/map_objects_file.h"

#include <string>

#include "foundation/call_context.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/xml_reader.h"
#include "game/map/map_groups.h"
#include "game/map/map_objects.h"
#include "game/map/map.h"
#include "foundation/safe_write.h"
#include "game/map/terrain.h"
#include "game/map/game_paths.h"
#include "game/map/xml_out.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"

namespace {

MapObjectFactory* g_factory = nullptr;

bool Is(const char* a, const char* b) { return StrICompare(a, b) == 0; }

// A non-zero result of XmlParseInt means failure. The fallback is then put back, so an absent
// attribute and one that does not parse give the same value.
int32_t IntAttr(const XmlElement* e, const char* name, int32_t fallback = 0) {
  const char* v = e->FindAttribute(name);
  int32_t out = fallback;
  if (v && XmlParseInt(XmlUnescape(v).c_str(), &out)) out = fallback;
  return out;
}

std::string TextAttr(const XmlElement* e, const char* name) {
  const char* v = e->FindAttribute(name);
  return v ? XmlUnescape(v) : std::string();
}

// Every object of the map in query order: rows, columns, entry order.
template <class Fn>
void EachObject(const CZNMap* map, Fn fn) {
  // A right edge of 4095 gives 15 + 1 = 16 columns, one of 4096 gives 17. The loop also stops at
  // 128, the width of a slot row; a larger column would run into the next row's cells.
  const int32_t columns = (map->rect.right / 256) + 1;
  for (uint32_t row = 0; row < map->SlotRows(); ++row) {
    for (int32_t col = 0; col < columns && col < 128; ++col) {
      for (MapSlotObj* o = map->slots[row * 128 + col].first; o;) {
        // The link is read before the call, so fn may unlink or delete the object it is given.
        MapSlotObj* next = o->next;
        if (!fn(o)) return;
        o = next;
      }
    }
  }
}

}  // namespace

MapObjectFactory* GetMapObjectFactory() { return g_factory; }
void SetMapObjectFactory(MapObjectFactory* factory) { g_factory = factory; }

int32_t MapObjectsReader::OnElementStart(CXmlReader*, XmlElement* e) {
  if (Is(e->name, "scriptobj")) {
    const std::string cls = TextAttr(e, "class");
    const int32_t num = IntAttr(e, "num", -1);
    MapSlotObj* obj = m_factory ? m_factory->CreateObject(cls.c_str()) : nullptr;
    if (!obj) {
      GetLog()->Error("Can't create object");
      // Returning 0 lets the parser go on: one unknown class costs its own element, not the rest
      // of the file.
      return 0;
    }
    m_factory->LoadProperties(obj, e);
    // Asked after the properties are loaded, because the answer can depend on them (a building's
    // settlement id). OnSettlement runs at the settlement's opening tag, so the settlement is
    // known before the buildings nested in it.
    if (!m_factory->KeepObject(obj)) {
      delete obj;
      return 0;
    }
    // When two objects carry the same number both stay on the map, but groups reach the later one.
    m_byNumber[num] = obj;
    // Units come into play for the computer opponent.
    RegisterMapObjectWithAI(obj);
  } else if (Is(e->name, "settlement")) {
    SettlementRecord r;
    // The fallbacks here and for player lie outside the accepted ranges, so a settlement without
    // an id or a player is skipped.
    r.id = IntAttr(e, "id", -1);
    const int32_t player = IntAttr(e, "player", 0);
    r.population = IntAttr(e, "population");
    r.maxfood = IntAttr(e, "maxfood");
    r.maxgold = IntAttr(e, "maxgold");
    r.food = IntAttr(e, "food");
    r.gold = IntAttr(e, "gold");
    r.maxpopulation = IntAttr(e, "maxpopulation");
    r.classOfFirstBuilding = TextAttr(e, "classoffirstbuilding");
    r.icon = TextAttr(e, "icon");
    r.name = TextAttr(e, "name");
    if (r.id < 0 || r.id > 1023 || player < 1 || player > 16) {
      GetLog()->Error("Settlement %d of player %d skipped", r.id, player);
      return 0;
    }
    // Players 1 to 16 of the file become 0 to 15; player="3" is stored as 2.
    r.player = player - 1;
    if (m_factory && m_factory->IsScriptClass(r.classOfFirstBuilding.c_str())) m_factory->OnSettlement(r);
  } else if (Is(e->name, "grids")) {
    const std::string base = TextAttr(e, "file");
    // A non-zero result refuses the name before any grid is loaded; reading goes on with the next
    // element.
    if (CheckGamePath(base.c_str())) {
      GetLog()->Error("Grid files %s refused", base.c_str());
      return 0;
    }
    m_map->LoadGrids(base.c_str());
  } else if (Is(e->name, "group")) {
    const std::string name = TextAttr(e, "name");
    if (name.empty()) return 0;
    // Any type but 1 counts as 0. The group stays current until its closing tag, and the "obj"
    // elements in between join it.
    m_group = MapFileGroup(name, IntAttr(e, "type", 0) == 1 ? 1 : 0);
    m_groupName = name;
  } else if (Is(e->name, "obj")) {
    AddGroupMember(IntAttr(e, "num", -1));
  }
  // "partyunit" is written only.
  return 0;
}

// Looks up objects read so far, so an "obj" must follow its "scriptobj". A number without an
// object, an object that makes no group member, or no current group leaves everything as it is,
// without a log line.
void MapObjectsReader::AddGroupMember(int32_t num) {
  auto it = m_byNumber.find(num);
  CZNMapObj* obj = it == m_byNumber.end() ? nullptr : MapGroupMember(it->second);
  if (!obj || !m_group) return;
  AddMapFileGroupMember(m_group, m_groupName, obj, (it->second->dwFlags & kMapObjTemplate) != 0);
}

const char* MapObjectsReader::WriteGroups(XmlOut* out, int32_t type) {
  return EachMapFileGroup(type, [&](const std::string& name, const std::deque<uint16_t>& handles) {
    out->Raw("\t<group ").Attr(0, "name", name).Raw(" ").Attr(0, "type", type).Raw(">\r\n");
    for (uint16_t h : handles) {
      MapSlotObj* obj = MapObjectByHandle(h);
      auto num = obj ? m_numberOf.find(obj) : m_numberOf.end();
      // Reached for a handle without an object and for an object that Write left out, such as one
      // without a class name. The member is dropped and the rest of the group is still written.
      if (num == m_numberOf.end()) {
        GetLog()->Error("Map Object was not exported,but is in a group!");
        continue;
      }
      out->Raw("\t\t<obj ").Attr(0, "num", num->second).Raw("/>\r\n");
    }
    return out->Raw("\t</group>\r\n").Error();
  });
}

const char* MapObjectsReader::Parse(CFile* file) {
  // Numbers hold for one file. They are cleared before, so that none from an earlier file
  // resolves, and after, so that no pointers are kept to objects the map may delete.
  m_byNumber.clear();
  CXmlReader reader(static_cast<CXmlHandler*>(this), CMemAllocator::Get());
  const char* err = reader.ParseFile(file, 65536);
  m_byNumber.clear();
  return err;
}

int32_t MapObjectsReader::OnElementEnd(CXmlReader*, XmlElement* e) {
  if (Is(e->name, "group")) m_group = nullptr;
  return 0;
}

const char* MapObjectsReader::Read(const char* path) {
  m_byNumber.clear();
  CXmlReader reader(static_cast<CXmlHandler*>(this), CMemAllocator::Get());
  const char* err = reader.LoadFile(path, 65536);
  m_byNumber.clear();
  return err;
}

const char* MapObjectsReader::ExportObject(XmlOut* out, MapSlotObj* obj, int tabs) {
  const std::string indent(static_cast<size_t>(tabs), '\t');
  out->Raw(indent + "<scriptobj\r\n");
  out->Attr(tabs + 1, "class", m_factory->ClassName(obj)).Raw("\r\n");
  out->Attr(tabs + 1, "num", m_nextNumber);
  const char* err = out->Error();
  if (!err) err = m_factory->SaveProperties(obj, out);
  if (!err) err = out->Raw("/>\r\n").Error();
  if (err) {
    GetLog()->Error("ExportObj failed!");
    return err;
  }
  // The number is given out only once the whole element is written, so m_numberOf names no object
  // whose export failed.
  m_numberOf[obj] = m_nextNumber++;
  return nullptr;
}

const char* MapObjectsReader::Write(CFile* file) {
  m_numberOf.clear();
  m_nextNumber = 0;
  XmlOut out(file);
  out.Raw("\t<mapobject>\r\n");
  const char* err = out.Error();
  if (m_factory) {
    EachObject(m_map, [&](MapSlotObj* o) {
      // The walk goes on while there is no error: a skipped object answers true, and a failed one
      // ends the walk. Buildings wait for the settlement pass below.
      if (err || (o->dwFlags & kMapObjBuilding) || !m_factory->ClassName(o)) return !err;
      err = ExportObject(&out, o, 1);
      return !err;
    });
    // After an error an empty list is walked, so no settlement follows the failed object.
    for (const SettlementRecord& s : err ? std::vector<SettlementRecord>() : m_factory->Settlements()) {
      out.Raw("\t<settlement");
      out.Raw("\r\n").Attr(2, "id", s.id);
      out.Raw("\r\n").Attr(2, "player", s.player + 1);
      out.Raw("\r\n").Attr(2, "classoffirstbuilding", s.classOfFirstBuilding);
      out.Raw("\r\n").Attr(2, "maxpopulation", s.maxpopulation);
      out.Raw("\r\n").Attr(2, "maxgold", s.maxgold);
      out.Raw("\r\n").Attr(2, "maxfood", s.maxfood);
      out.Raw("\r\n").Attr(2, "population", s.population);
      out.Raw("\r\n").Attr(2, "gold", s.gold);
      out.Raw("\r\n").Attr(2, "food", s.food);
      out.Raw("\r\n").Attr(2, "icon", s.icon);
      out.Raw("\r\n").Attr(2, "name", s.name).Raw(">\r\n");
      if ((err = out.Error())) break;
      EachObject(m_map, [&](MapSlotObj* o) {
        // The map is walked once per settlement to collect its buildings. A building whose
        // settlement is not in the list matches none of them, so it is not written and gets no
        // number.
        if (!(o->dwFlags & kMapObjBuilding) || !m_factory->ClassName(o) || m_factory->SettlementOf(o) != s.id) {
          return true;
        }
        err = ExportObject(&out, o, 2);
        return !err;
      });
      if (err || (err = out.Raw("\t</settlement>\r\n").Error())) break;
    }
    // Groups and party come last because they need m_numberOf complete.
    if (!err) err = WriteGroups(&out, 1);
    if (!err) err = WriteGroups(&out, 0);
    if (const std::deque<uint16_t>* party = err ? nullptr : MapFilePartyHandles()) {
      for (uint16_t h : *party) {
        MapSlotObj* obj = MapObjectByHandle(h);
        auto num = obj ? m_numberOf.find(obj) : m_numberOf.end();
        if (num == m_numberOf.end()) {
          GetLog()->Error("Map Object was not exported,but is in a group!");
          continue;
        }
        if ((err = out.Raw("\t<partyunit ").Attr(0, "num", num->second).Raw("/>\r\n").Error())) break;
      }
    }
  }
  // Without a factory the file holds just the empty root element.
  if (!err) err = out.Raw("\t</mapobject>\r\n").Error();
  return err;
}

const char* ExportObjects(CZNMap* map, const char* fileName) {
  MapObjectsReader writer(map, GetMapObjectFactory());
  return WriteFileReplacing(fileName, [&](CFile* f) { return writer.Write(f); });
}

const char* MapImport(CZNMap* map, const char* fileName) {
  CallContextScope context("Map.Import");
  // The old objects go before the file is opened, so a missing file leaves the map empty and a
  // broken one leaves what was read up to the error. SetPos looks cells up on the current map, so
  // `map` must be that map for objects placed through it to land here.
  map->DeleteAllObjects();
  MapObjectsReader reader(map, GetMapObjectFactory());
  return reader.Read(fileName);
}
