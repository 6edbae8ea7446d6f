// Formation classes: named recipes for the shape of a hero's army.
//
// One registry (CZNFCRegistry) reads "data/formations.xml" once per game
// (InitGame) and owns every class it read; the hero's formation holds a
// pointer to one class and the shape builder reads its numbers and its
// table of unit classes. The registry is the XML handler of the document;
// each "FormationClass" element becomes a CZNFormationClass, which then
// handles its own "Class" children.
//
// Element and attribute names match without case; class names (the keys)
// match exactly. Numbers read as StrToLong does (malformed gives 0, values
// saturate at 32 bits). An invalid or duplicate class empties the registry
// and reading goes on; Load judges the final state only.
//
// Error names (the registry's table, in this order): ERR_FORM_BADXML,
// ERR_FORM_DUPLICATEFORMATIONCLASS, ERR_FORM_UNKNOWNUNITCLASS. Only
// "FORM_BADXML" and the XML reader's own errors come out of Load.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"

class CZNScriptClass;

#define DM_FORMATION_ERRORS(X) X(FORM_BADXML) X(FORM_DUPLICATEFORMATIONCLASS) X(FORM_UNKNOWNUNITCLASS)
#define DM_DECLARE_ERROR(name) extern const char ERR_##name[];
DM_FORMATION_ERRORS(DM_DECLARE_ERROR)
#undef DM_DECLARE_ERROR

// One "Class" element: the weights of a unit class (and every class derived
// from it) in the three blocks. Never negative; Wings is shared by both wings.
struct TZNFormClassEntry {
  CZNScriptClass* scriptClass = nullptr;
  int32_t centralBlock = 0;
  int32_t frontLine = 0;
  int32_t wings = 0;
};

class CZNFormationClass final : public CXmlHandler {
 public:
  CZNFormationClass() = default;
  ~CZNFormationClass();
  CZNFormationClass(const CZNFormationClass&) = delete;
  CZNFormationClass& operator=(const CZNFormationClass&) = delete;

  // Reads the class's attributes from its "FormationClass" element and
  // clamps the bonuses to 0..1000. Validation is the registry's.
  void ReadAttributes(const XmlElement* element);
  // "Class" children: null for an added entry, else the entry is dropped and
  // the answer is FORM_UNKNOWNUNITCLASS (no such script class, or no
  // "Name") or FORM_BADXML (a negative weight, or another element name).
  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }
  const char* AddEntry(const XmlElement* element);
  // Adds a copy of the entry in the order above (nothing without a script
  // class): the "Class" element's insertion, for classes built in code.
  void InsertEntry(const TZNFormClassEntry& entry);

  // Derived unit classes come before their bases; of two entries for one
  // class the later one comes first.
  const std::vector<TZNFormClassEntry*>& Entries() const { return m_entries; }

  std::string name;
  std::string description;
  int32_t width = 1;
  int32_t height = 1;
  int32_t offsetFrontLineByY = 0;  // map units
  int32_t offsetWingsByX = 0;
  int32_t offsetWingsByY = 0;
  int32_t bonusAttack = 0;         // 0..1000
  int32_t bonusDefencePierce = 0;  // percent, 0..1000
  int32_t bonusDefenceSlash = 0;
  int32_t bonusRange = 0;

 private:
  std::vector<TZNFormClassEntry*> m_entries;  // owned
};

class CZNFCRegistry final : public CXmlHandler {
 public:
  CZNFCRegistry() = default;
  ~CZNFCRegistry();
  CZNFCRegistry(const CZNFCRegistry&) = delete;
  CZNFCRegistry& operator=(const CZNFCRegistry&) = delete;

  // Parses the file in 2048-byte chunks. FORM_BADXML when no "Default" was
  // read or no class is left (the registry is then empty); else the
  // reader's error, or null.
  const char* Load(const char* path);
  // The class of exactly this name, or null.
  CZNFormationClass* Find(const char* name) const;
  // Deletes every class and forgets the default name.
  void Clear();

  const std::string& GetDefaultName() const { return m_defaultName; }
  size_t Count() const { return m_classes.size(); }

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader*, XmlElement*) override { return 0; }

 private:
  const char* AddClass(CXmlReader* reader, const XmlElement* element);

  std::string m_defaultName;
  std::map<std::string, CZNFormationClass*> m_classes;  // owned
};

// The game's registry: created by InitGame, deleted by DoneGame; null
// between games.
extern CZNFCRegistry* g_formationClasses;
