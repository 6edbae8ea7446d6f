// The links between adventure areas. Every map's objects file is read from
// "CurrentGame/Maps/" (without switching "CurrentMap/") before any link is
// checked, because an area may lead to a map later in the table. An area is
// named by the group that holds it; targets name a map by its folder and an
// area by that name, while messages name maps by their map names.
#include <set>

#include "editor/integrity/integrity_checks.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/text_convert.h"
#include "foundation/xml_reader.h"

namespace {

// Reads each map's objects file in two passes and then resolves the links by plain search. The
// first pass gathers the area objects with their targets, and the second names them from the
// groups, matched by object number. CheckAreas owns the list of maps, each reader fills one entry
// of it, and CheckArea only reads it.
struct AreaRecord {
  std::string name, targetMap, targetArea;
  int32_t num = -1;
};

struct MapRecord {
  std::string folder, name;
  std::vector<AreaRecord> areas;
};

// A missing attribute and an empty one both give an empty string, so an area without "nextmap"
// counts as having no target map.
std::string Attr(const XmlElement* e, const char* name) {
  const char* v = e->FindAttribute(name);
  return v ? XmlUnescape(v) : std::string();
}

// One handler must serve both passes, because the numbers collected in the first decide which
// group members matter in the second.
class CAreaCheckReader : public CXmlHandler {
 public:
  explicit CAreaCheckReader(MapRecord* map) : m_map(map) {}

  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (firstPass) {
      // The class is compared exactly: "advarea" is some other class.
      const char* cls = e->FindAttribute("class");
      if (StrICompare(e->name, "scriptobj") != 0 || !cls || XmlUnescape(cls) != "AdvArea") return 0;
      AreaRecord a;
      a.targetMap = Attr(e, "nextmap");
      a.targetArea = Attr(e, "targetarea");
      const char* num = e->FindAttribute("num");
      // An area without a number is recorded as -1 and stays in the list, so its targets are still
      // checked.
      a.num = num ? StrToLong(XmlUnescape(num).c_str()) : -1;
      m_handles.insert(a.num);
      m_map->areas.push_back(a);
    } else if (StrICompare(e->name, "group") == 0) {
      m_group = Attr(e, "name");
    } else if (StrICompare(e->name, "obj") == 0) {
      const char* v = e->FindAttribute("num");
      // Only objects inside a named group can name an area.
      if (!v || m_group.empty()) return 0;
      const int32_t num = StrToLong(XmlUnescape(v).c_str());
      // Most group members may be other objects; the set skips the search through the areas for
      // them.
      if (!m_handles.count(num)) return 0;
      for (AreaRecord& a : m_map->areas)
        if (a.num == num) {
          // The last group to list a number wins: area 7 listed in "North" and later in "South"
          // ends up as "South".
          a.name = m_group;
          break;
        }
    }
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    // Without this, an obj element after the group would be taken for one of its members.
    if (!firstPass && StrICompare(e->name, "group") == 0) m_group.clear();
    return 0;
  }

  bool firstPass = true;

 private:
  MapRecord* m_map;
  std::set<int32_t> m_handles;
  std::string m_group;
};

// Reads the file twice so that it does not matter whether groups stand before or after their
// objects. Returns the reader's error name, or null when both passes succeed.
const char* ReadAreas(MapRecord* map) {
  const std::string path = "CurrentGame/Maps/" + map->folder + "/map.obj.xml";
  CAreaCheckReader handler(map);
  {
    CXmlReader reader(&handler, CMemAllocator::Get());
    if (const char* err = reader.LoadFile(path.c_str(), kIntegrityChunk)) return err;
  }
  handler.firstPass = false;
  CXmlReader reader(&handler, CMemAllocator::Get());
  return reader.LoadFile(path.c_str(), kIntegrityChunk);
}

void CheckArea(const std::vector<MapRecord>& maps, const MapRecord& m, const AreaRecord& a, const IntegrityRun& run) {
  // Starts with the quote that closes the area name, giving for example: area 'Gate' at map 'Vale'
  // has bad target map name.
  const std::string at = "' at map '" + m.name + "'";
  if (IsBlankName(a.name))
    run.Report("[Area] area at map '" + m.name + "' has bad name", kIc_BAD_AREA_NAME, kIntegrityWarning, true);
  // Tests for truly empty, not blank: no target map means no link, which is fine unless a target
  // area is given. A name of blanks goes on and is reported as bad.
  if (a.targetMap.empty()) {
    if (!a.targetArea.empty())
      run.Report("[Area] area '" + a.name + at + " has no target map but target area is present", kIc_BAD_AREA,
                 kIntegrityError, true);
    return;
  }
  const bool badMap = IsBlankName(a.targetMap);
  if (badMap)
    run.Report("[Area] area '" + a.name + at + " has bad target map name", kIc_BAD_AREA_TARGETMAP_NAME, kIntegrityError,
               true);
  const bool badArea = IsBlankName(a.targetArea);
  if (badArea)
    run.Report("[Area] area '" + a.name + at + " has bad target area name", kIc_BAD_AREA_TARGETAREA_NAME,
               kIntegrityError, true);
  const MapRecord* target = nullptr;
  for (const MapRecord& candidate : maps)
    if (candidate.folder == a.targetMap) {
      target = &candidate;
      break;
    }
  if (!target) {
    // A blank map name has been reported above, so it does not get a second finding here.
    if (!badMap)
      run.Report("[Area] target map '" + a.targetMap + "' for area '" + a.name + at + " not found",
                 kIc_UNKNOWN_AREA_TARGETMAP_NAME, kIntegrityError, true);
    return;
  }
  // The comparison is exact, and the target may be the area's own map.
  for (const AreaRecord& other : target->areas)
    if (other.name == a.targetArea) return;
  if (!badArea)
    run.Report("[Area] target area '" + a.targetArea + "' for area '" + a.name + at + " not found",
               kIc_UNKNOWN_AREA_TARGETAREA_NAME, kIntegrityError, true);
}

}  // namespace

void CheckAreas(const std::map<std::string, std::string>& table, const IntegrityRun& run) {
  std::vector<MapRecord> maps;
  maps.reserve(table.size());
  for (const auto& entry : table) {
    maps.push_back(MapRecord{entry.first, entry.second, {}});
    if (const char* err = ReadAreas(&maps.back())) {
      // The reader's error name stands for the code.
      run.Report("[Area] unable to parse areas in map '" + entry.second + "': " + err, err, kIntegrityWarning, true);
      // Stops the whole check: with this map's areas incomplete, good links into it would be
      // reported as not found.
      return;
    }
  }
  for (const MapRecord& m : maps)
    for (const AreaRecord& a : m.areas) CheckArea(maps, m, a, run);
}
