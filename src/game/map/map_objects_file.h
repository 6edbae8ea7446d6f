// "map.obj.xml": the objects placed on a map, in both directions (the
// loading of a whole map folder is the shell's: shell/map_load.h).
//
// The file (tab-indented, CR LF, values escaped) has the root "mapobject";
// at the root "scriptobj" elements (class, num, then the object's editor
// properties), "settlement" elements holding their buildings as
// "scriptobj", "group" elements with "obj" members by number, "partyunit"
// (written only) and "grids" (read only: grid files to load).
//
// Objects are made and described through a MapObjectFactory: the script
// class registry's instances and their properties in the game, small test
// classes in tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"

class CFile;
class CZNMap;
class MapSlotObj;
class XmlOut;

// One "settlement" element. `player` is 0-based (the file holds player + 1).
struct SettlementRecord {
  int32_t id = 0;
  int32_t player = 0;
  int32_t population = 0;
  int32_t maxfood = 0;
  int32_t maxgold = 0;
  int32_t food = 0;
  int32_t gold = 0;
  int32_t maxpopulation = 0;
  std::string classOfFirstBuilding;
  std::string icon;
  std::string name;
};

class MapObjectFactory {
 public:
  virtual ~MapObjectFactory() = default;
  // A new object of the script class (standing nowhere), or null.
  virtual MapSlotObj* CreateObject(const char* className) = 0;
  // Reads the object's editor properties from the element's attributes.
  virtual void LoadProperties(MapSlotObj* object, const XmlElement* element) = 0;
  // False for an object that must not stay (a building whose settlement
  // does not exist); the reader deletes it.
  virtual bool KeepObject(MapSlotObj* object) = 0;
  // The object's script class name, or null when it has none.
  virtual const char* ClassName(MapSlotObj* object) = 0;
  // Writes the object's attributes (each on its own line); the first error.
  virtual const char* SaveProperties(MapSlotObj* object, XmlOut* out) = 0;
  // True when the name is a script class.
  virtual bool IsScriptClass(const char* name) = 0;
  // A settlement read from the file (its class names a script class).
  virtual void OnSettlement(const SettlementRecord& record) = 0;
  // The settlements to write, in id order, each with buildings.
  virtual std::vector<SettlementRecord> Settlements() = 0;
  // The settlement id of a building, or -1.
  virtual int32_t SettlementOf(MapSlotObj* object) = 0;
};

// The factory map files use (null: objects cannot be created, "Can't create
// object" is logged for each). The game installs its own at start-up
// (game/objects/map_object_factory.h: the script class registry's
// CreateInstance and the objects' LoadProperties / SaveProperties).
MapObjectFactory* GetMapObjectFactory();
void SetMapObjectFactory(MapObjectFactory* factory);

// The element handler and writer of "map.obj.xml" for one map.
class CZNGroupQuery;

class MapObjectsReader : public CXmlHandler {
 public:
  MapObjectsReader(CZNMap* map, MapObjectFactory* factory) : m_map(map), m_factory(factory) {}
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;
  // Writes the whole file into the open file; the first error.
  const char* Write(CFile* file);
  // Reads a file into the map (objects already there stay).
  const char* Read(const char* path);
  // The same from an open file.
  const char* Parse(CFile* file);

 private:
  const char* ExportObject(XmlOut* out, MapSlotObj* object, int tabs);
  // "obj" of a "group": the numbered object joins the current group (a
  // template in a named group joins the template named object instead).
  void AddGroupMember(int32_t num);
  // One "group" element per non-empty group (type 1) or named object (type
  // 0); the first error.
  const char* WriteGroups(XmlOut* out, int32_t type);
  CZNMap* m_map;
  MapObjectFactory* m_factory;
  std::map<int32_t, MapSlotObj*> m_byNumber;  // reading
  std::map<const MapSlotObj*, int32_t> m_numberOf;  // writing (looked up, never walked)
  int32_t m_nextNumber = 0;
  CZNGroupQuery* m_group = nullptr;  // the "group" element being read
  std::string m_groupName;
};

// Writes the map's objects to the file (replacing it once complete).
const char* ExportObjects(CZNMap* map, const char* fileName);
// Deletes every object of the map and reads the file into it; the parser's
// error.
const char* MapImport(CZNMap* map, const char* fileName);
