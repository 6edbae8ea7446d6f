// Groups, named objects and template units of the map under test. The
// objects file is read twice: the first pass learns what each object
// handle is, the second walks the groups with that knowledge. A file that
// fails the first pass is not looked at again, so a broken file gives no
// findings here (the area check reports it).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/integrity/integrity_checks.h"
#include "foundation/mem_allocator.h"
#include "foundation/mem_str.h"
#include "foundation/text_convert.h"
#include "foundation/xml_reader.h"
#include "game/scriptapi/sc_registry.h"
#include "game/shell/sequences.h"

namespace {

const char kObjectsFile[] = "CurrentMap/map.obj.xml";
// In decimal this bit is 134217728; FlagsAttr accepts either spelling.
constexpr uint32_t kTemplateFlag = 0x8000000;

// The values index m_counts in CGroupCheckReader, so they must stay 0, 1 and 2, and a new kind
// needs a larger array and a reset in StartGroup.
enum ObjKind { kTemplate = 0, kUnit = 1, kNonUnit = 2 };

bool IsElement(const XmlElement* e, const char* name) { return StrICompare(e->name, name) == 0; }

// A missing attribute and an empty one both come back as an empty string, so StartGroup asks
// FindAttribute itself where the difference matters.
std::string GroupChecksAttr(const XmlElement* e, const char* name) {
  const char* v = e->FindAttribute(name);
  return v ? XmlUnescape(v) : std::string();
}

// The attribute as a number, or `fallback` when it is missing.
int32_t NumAttr(const XmlElement* e, const char* name, int32_t fallback) {
  const char* v = e->FindAttribute(name);
  return v ? StrToLong(XmlUnescape(v).c_str()) : fallback;
}

// The flag word as the editor writes it ("0x%08X"), or decimal.
uint32_t FlagsAttr(const XmlElement* e) {
  const char* v = e->FindAttribute("flags");
  // Base 0 lets strtoul pick the radix from the prefix: "0x08800000" is read as hex and
  // "134217728" as decimal, and both contain the template bit.
  return v ? static_cast<uint32_t>(std::strtoul(XmlUnescape(v).c_str(), nullptr, 0)) : 0;
}

// Null means the whole file was read, anything else is the reader's error. Each call builds a new
// reader and starts at the top of the file, so what one pass learns has to live in the handler.
const char* Parse(CXmlHandler* handler) {
  CXmlReader reader(handler, CMemAllocator::Get());
  return reader.LoadFile(kObjectsFile, kIntegrityChunk);
}

// The flag is tested before the class, so a template of a unit class counts as kTemplate and not
// as kUnit. Without a registry, or with a class it does not know, the object counts as kNonUnit.
ObjKind GroupChecksKindOf(const XmlElement* e) {
  if (FlagsAttr(e) & kTemplateFlag) return kTemplate;
  const std::string cls = GroupChecksAttr(e, "class");
  if (g_scRegistry)
    if (CZNScriptClass* c = g_scRegistry->FindClass(cls.c_str()); c && IsOfClass(c, "Unit")) return kUnit;
  return kNonUnit;
}

// The run is kept by reference and the two lists by pointer, so all three must outlive the reader.
// The caller clears firstPass between two parses with the same object, because m_kinds has to
// survive into the second.
class CGroupCheckReader : public CXmlHandler {
 public:
  CGroupCheckReader(const std::string& mapName, const IntegrityRun& run, std::vector<std::string>* named,
                    std::vector<std::string>* groups)
      : m_mapName(mapName), m_run(run), m_named(named), m_groups(groups) {}

  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (firstPass) {
      if (IsElement(e, "scriptobj")) {
        const int32_t num = NumAttr(e, "num", -1);
        // When two objects carry the same number, the later one decides the kind.
        if (num >= 0) m_kinds[num] = GroupChecksKindOf(e);
      }
    } else if (IsElement(e, "group")) {
      StartGroup(e);
    } else if (IsElement(e, "obj")) {
      const int32_t num = NumAttr(e, "num", -1);
      if (num < 0) return 0;  // the editor never writes a member without a number
      auto it = m_kinds.find(num);
      if (it == m_kinds.end()) {
        m_run.Report("[Group] group '" + m_group + "' refered to non-existing map object (handle: " +
                         std::to_string(static_cast<uint32_t>(num)) + ")",
                     kIc_GROUP_REF_TO_BAD_HANDLE, kIntegrityError, true);
      } else {
        ++m_counts[it->second];
      }
    }
    return 0;
  }

  int32_t OnElementEnd(CXmlReader*, XmlElement* e) override {
    // The members are nested in the group, so the counts are complete when its end tag arrives.
    if (firstPass || !IsElement(e, "group")) return 0;
    if (m_counts[kTemplate] > 0 && m_counts[kUnit] + m_counts[kNonUnit] > 0)
      m_run.Report("[Group] group '" + m_group + "' contains template and non-template objects",
                   kIc_GROUP_CONTENTS_MISMATCH, kIntegrityWarning, false);
    // Independent of the test above: a group holding a template, a unit and a non-unit gets both
    // warnings.
    if (m_counts[kUnit] > 0 && m_counts[kNonUnit] > 0)
      m_run.Report("[Group] group '" + m_group + "' contains units and non-unit script objects",
                   kIc_GROUP_CONTENTS_MISMATCH, kIntegrityWarning, false);
    return 0;
  }

  bool firstPass = true;

 private:
  void StartGroup(const XmlElement* e) {
    // One reader serves every group of the file, so the counts must restart here or members of
    // earlier groups would make this one look mixed.
    m_counts[0] = m_counts[1] = m_counts[2] = 0;
    m_group = GroupChecksAttr(e, "name");
    const char* type = e->FindAttribute("type");
    // A missing type means a plain group; just a type that is present and converts to 0 makes a
    // named object.
    const bool namedObject = type && StrToLong(XmlUnescape(type).c_str()) == 0;
    (namedObject ? m_named : m_groups)->push_back(m_group);
    if (IsBlankName(m_group))
      m_run.Report("[Group] there is group with empty name", kIc_GROUP_BAD_NAME, kIntegrityWarning, false);
    // Groups and named objects share this set, and it is not cleared per map, which is how a name
    // reused on another map is noticed.
    auto& seen = TestGroupNames();
    auto it = seen.find(m_group);
    if (it != seen.end())
      m_run.Report("[Group] group name '" + m_group + "' already used in map '" + it->second + "'",
                   kIc_GROUP_NAME_REUSED, kIntegrityWarning, false);
    // Overwritten even after a reuse, so the next report names the latest map and not the first.
    seen[m_group] = m_mapName;
  }

  std::string m_mapName;
  const IntegrityRun& m_run;
  std::vector<std::string>* m_named;
  std::vector<std::string>* m_groups;
  std::map<int32_t, ObjKind> m_kinds;
  std::string m_group;
  int32_t m_counts[3] = {};
};

struct TemplateRecord {
  bool grouped = false;
  std::string cls;
  int32_t x = -1, y = -1;
};

// Collects without reporting: the first pass records the templates, the second marks those that a
// group holds, and CheckTemplateUnits reads the result from records.
class CTemplateCheckReader : public CXmlHandler {
 public:
  int32_t OnElementStart(CXmlReader*, XmlElement* e) override {
    if (firstPass) {
      if (!IsElement(e, "scriptobj")) return 0;
      const int32_t num = NumAttr(e, "num", -1);
      if (num < 0 || !(FlagsAttr(e) & kTemplateFlag)) return 0;
      TemplateRecord& r = records[num];
      r.cls = GroupChecksAttr(e, "class");
      r.x = NumAttr(e, "x", -1);
      r.y = NumAttr(e, "y", -1);
    } else if (IsElement(e, "obj")) {
      // A member without a number looks up -1, which cannot match because the first pass stores no
      // negative number.
      auto it = records.find(NumAttr(e, "num", -1));
      if (it != records.end()) it->second.grouped = true;
    }
    return 0;
  }
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

  bool firstPass = true;
  std::map<int32_t, TemplateRecord> records;
};

// std::unique drops equal neighbours only, so the sort has to come first.
void SortUnique(std::vector<std::string>* names) {
  std::sort(names->begin(), names->end());
  names->erase(std::unique(names->begin(), names->end()), names->end());
}

}  // namespace

void CheckGroupNames(const std::string& mapName, const IntegrityRun& run, std::vector<std::string>* namedObjects,
                     std::vector<std::string>* groups) {
  namedObjects->clear();
  groups->clear();
  CGroupCheckReader reader(mapName, run, namedObjects, groups);
  // The lists are filled in the second pass, so after a failure here both stay empty.
  if (Parse(&reader)) return;
  reader.firstPass = false;
  Parse(&reader);
}

// Expects the lists from CheckGroupNames. Name clashes are settled first, then come all
// declarations, then all assignments: object A and group g give NamedObj A;Query
// g;A=GetNamedObj("A");g=Group("g");{
std::string BuildScriptPrologue(std::vector<std::string>* namedObjects, std::vector<std::string>* groups,
                                const IntegrityRun& run) {
  SortUnique(namedObjects);
  SortUnique(groups);
  for (const std::string& n : *namedObjects)
    for (std::string& g : *groups)
      if (!g.empty() && g == n) {
        run.Report("Name " + n +
                       " used for both a group and a named object. You will not be able to access the group " + n +
                       " from your sequence scripts.",
                   kIc_NAMEDOBJ_OVERRIDES_GROUP, kIntegrityWarning, false);
        // Emptied instead of erased, which keeps the running iteration valid; the later loops skip
        // empty entries.
        g.clear();
      }
  std::string prologue;
  for (std::string& n : *namedObjects) {
    // Empty names are not skipped here, so a named object without a name is reported as a bad
    // identifier.
    if (IsValidIdentifier(n)) {
      prologue += "NamedObj " + n + ";";
    } else {
      run.Report("Object name " + n + " is not a valid identifier." +
                     " You will not be able to access this named object from your sequence scripts.",
                 kIc_NAME_NOT_IDENTIFIER, kIntegrityWarning, false);
      n.clear();
    }
  }
  for (std::string& g : *groups) {
    if (g.empty()) continue;
    if (IsValidIdentifier(g)) {
      prologue += "Query " + g + ";";
    } else {
      run.Report("Group name " + g + " is not a valid identifier." +
                     " You will not be able to access this group from your sequence scripts.",
                 kIc_NAME_NOT_IDENTIFIER, kIntegrityWarning, false);
      g.clear();
    }
  }
  for (const std::string& n : *namedObjects)
    if (!n.empty()) prologue += n + "=GetNamedObj(\"" + n + "\");";
  for (const std::string& g : *groups)
    if (!g.empty()) prologue += g + "=Group(\"" + g + "\");";
  // The block is left open for the script text that follows.
  return prologue + "{";
}

void CheckTemplateUnits(const IntegrityRun& run) {
  CTemplateCheckReader reader;
  if (Parse(&reader)) return;
  reader.firstPass = false;
  // A second pass that broke off would leave grouped unset for members it did not reach, so
  // nothing is reported then.
  if (Parse(&reader)) return;
  // The map is ordered by handle, so findings come in ascending handle order, not file order.
  for (const auto& entry : reader.records) {
    const TemplateRecord& r = entry.second;
    if (r.grouped) continue;
    run.Report(
        "[Tmpl] Template unit '" + r.cls + "' at " + std::to_string(r.x) + "," + std::to_string(r.y) + " has no group",
        kIc_TEMPLATE_UNIT_WITHOUT_GROUP, kIntegrityWarning, true);
  }
}
