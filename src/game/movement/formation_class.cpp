/*
 * Reads formation classes from XML and keeps them by name for lookup. The registry is the reader's
 * first handler; for each accepted "FormationClass" it creates a class object and makes that
 * object the handler, so the nested "Class" elements reach AddEntry. The registry owns its classes
 * and each class owns its entries, which are kept ordered so that derived unit classes come before
 * their bases. Load accepts the result only if both a default name and at least one class are
 * present.
 */
#include "game/movement/formation_class.h"

#include <cstring>
#include <strings.h>

#include "foundation/call_context.h"
#include "foundation/mem_allocator.h"
#include "foundation/text_convert.h"
#include "foundation/xml_reader.h"
#include "game/map/class_props.h"

// Each listed name becomes a string constant holding that same name, so FORM_BADXML yields
// ERR_FORM_BADXML with the text "FORM_BADXML".
#define DM_DEFINE_ERROR(name) const char ERR_##name[] = #name;
DM_FORMATION_ERRORS(DM_DEFINE_ERROR)
#undef DM_DEFINE_ERROR

CZNFCRegistry* g_formationClasses = nullptr;

namespace {

// Ignores letter case, and a null name matches nothing.
bool NameIs(const char* name, const char* wanted) { return name && strcasecmp(name, wanted) == 0; }

int32_t Clamp1000(int32_t v) { return v < 0 ? 0 : (v > 1000 ? 1000 : v); }

}  // namespace

CZNFormationClass::~CZNFormationClass() {
  for (TZNFormClassEntry* entry : m_entries) delete entry;
}

void CZNFormationClass::ReadAttributes(const XmlElement* element) {
  // Attributes in document order, so a repeated or overlapping one (the
  // two-sided "BonusDefence") keeps the last value given.
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* key = element->attributes[i].name;
    const char* value = element->attributes[i].value;
    if (NameIs(key, "Name")) name = XmlUnescape(value);
    else if (NameIs(key, "Description")) description = XmlUnescape(value);
    else if (NameIs(key, "Width")) width = StrToLong(value);
    else if (NameIs(key, "Height")) height = StrToLong(value);
    else if (NameIs(key, "OffsetFrontLineByY")) offsetFrontLineByY = StrToLong(value);
    else if (NameIs(key, "OffsetWingsByX")) offsetWingsByX = StrToLong(value);
    else if (NameIs(key, "OffsetWingsByY")) offsetWingsByY = StrToLong(value);
    else if (NameIs(key, "BonusAttack")) bonusAttack = StrToLong(value);
    else if (NameIs(key, "BonusDefencePierce")) bonusDefencePierce = StrToLong(value);
    else if (NameIs(key, "BonusDefenceSlash")) bonusDefenceSlash = StrToLong(value);
    else if (NameIs(key, "BonusRange")) bonusRange = StrToLong(value);
    else if (NameIs(key, "BonusDefence")) bonusDefencePierce = bonusDefenceSlash = StrToLong(value);
  }
  // Clamping waits until the last attribute is read, so only the final values count: 1200 becomes
  // 1000 and -5 becomes 0.
  bonusAttack = Clamp1000(bonusAttack);
  bonusDefencePierce = Clamp1000(bonusDefencePierce);
  bonusDefenceSlash = Clamp1000(bonusDefenceSlash);
  bonusRange = Clamp1000(bonusRange);
}

// The reader only gets zero or nonzero; which error AddEntry found is not passed on.
int32_t CZNFormationClass::OnElementStart(CXmlReader*, XmlElement* element) {
  return AddEntry(element) ? 1 : 0;
}

const char* CZNFormationClass::AddEntry(const XmlElement* element) {
  if (!NameIs(element->name, "Class")) return ERR_FORM_BADXML;
  std::string className;
  bool named = false;
  TZNFormClassEntry entry;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* key = element->attributes[i].name;
    const char* value = element->attributes[i].value;
    if (NameIs(key, "Name")) {
      className = XmlUnescape(value);
      named = true;
    } else if (NameIs(key, "CentralBlock")) {
      entry.centralBlock = StrToLong(value);
    } else if (NameIs(key, "FrontLine")) {
      entry.frontLine = StrToLong(value);
    } else if (NameIs(key, "Wings")) {
      entry.wings = StrToLong(value);
    }
  }
  // An entry without a class could never be matched by the shape builder:
  // it is dropped like one naming an unknown class.
  entry.scriptClass = named ? FindScriptClass(className) : nullptr;
  if (!entry.scriptClass) return ERR_FORM_UNKNOWNUNITCLASS;
  // Zero is allowed in the three places, a negative number is not. Nothing has been allocated yet,
  // so a rejected entry leaves the list as it was.
  if (entry.centralBlock < 0 || entry.frontLine < 0 || entry.wings < 0) return ERR_FORM_BADXML;
  InsertEntry(entry);
  return nullptr;
}

void CZNFormationClass::InsertEntry(const TZNFormClassEntry& entry) {
  if (!entry.scriptClass) return;
  // Before the first entry of the same class or one of its ancestors, so
  // that derived classes are met before their bases.
  auto at = m_entries.begin();
  for (; at != m_entries.end(); ++at) {
    const CZNScriptClass* existing = (*at)->scriptClass;
    if (existing == entry.scriptClass || ScriptClassDerivesFrom(entry.scriptClass, existing)) break;
  }
  // Stores a heap copy owned by this class. An entry for a derived class lands before its base,
  // one for an unrelated class at the end, and a repeated class before its earlier entry, so the
  // later one is met first.
  m_entries.insert(at, new TZNFormClassEntry(entry));
}

CZNFCRegistry::~CZNFCRegistry() { Clear(); }

void CZNFCRegistry::Clear() {
  for (auto& [key, formationClass] : m_classes) delete formationClass;
  m_classes.clear();
  m_defaultName.clear();
}

// The registry keeps ownership. The pointer holds until Clear or a failing AddClass deletes the
// class, so formations that store it must not outlive that.
CZNFormationClass* CZNFCRegistry::Find(const char* name) const {
  if (!name) return nullptr;
  auto it = m_classes.find(name);
  return it == m_classes.end() ? nullptr : it->second;
}

int32_t CZNFCRegistry::OnElementStart(CXmlReader* reader, XmlElement* element) {
  if (NameIs(element->name, "Default")) {
    // A later "Default" element with a name replaces an earlier one.
    if (const char* value = element->FindAttribute("Name")) m_defaultName = XmlUnescape(value);
    return 0;
  }
  if (NameIs(element->name, "FormationClass")) return AddClass(reader, element) ? 1 : 0;
  return 0;
}

const char* CZNFCRegistry::AddClass(CXmlReader* reader, const XmlElement* element) {
  CZNFormationClass* formationClass = new CZNFormationClass();
  formationClass->ReadAttributes(element);
  const char* err = nullptr;
  if (formationClass->name.empty() || formationClass->width == 0 || formationClass->height == 0)
    err = ERR_FORM_BADXML;
  else if (m_classes.count(formationClass->name))
    err = ERR_FORM_DUPLICATEFORMATIONCLASS;
  // One bad or repeated class costs the classes read before it too, so no partial set remains. The
  // reader has not been given the new object yet, so deleting it is possible here.
  if (err) {
    delete formationClass;
    // Emptying the registry drops the classes, not the default name.
    for (auto& [key, old] : m_classes) delete old;
    m_classes.clear();
    return err;
  }
  m_classes[formationClass->name] = formationClass;
  // From here on the class object receives the elements, which is how its entries are filled after
  // it is already in the map.
  reader->SetElementHandler(formationClass);
  return nullptr;
}

const char* CZNFCRegistry::Load(const char* path) {
  CallContextScope scope("CZNFCRegistry.Load");
  if (CCallTrace* trace = GetCallTrace()) trace->Append(path ? path : "");
  CXmlReader reader(this, CMemAllocator::Get());
  const char* err = reader.LoadFile(path, 2048);
  // Tested before the reader's own error, so a file that fails before any default name is known
  // reports ERR_FORM_BADXML. Load does not empty the registry first: classes from an earlier call
  // stay, and reading their names again counts as duplicates.
  if (m_defaultName.empty()) {
    Clear();
    return ERR_FORM_BADXML;
  }
  if (err) return err;
  if (m_classes.empty()) {
    Clear();
    return ERR_FORM_BADXML;
  }
  return nullptr;
}
