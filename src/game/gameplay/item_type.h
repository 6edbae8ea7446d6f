// Item types and the items files.
//
// Every item is an instance of an item type read from an items file: the
// standard list "data/items.xml" (read by InitGame) and the running game's
// custom list "CurrentGame/itemsCustom.xml" (read with the game's data, with
// its own translation table "LocalGameData/itemsCustom.loc.xml"). Lookups by
// name ask the custom list first, so a game can redefine a standard item.
//
// A type's use script is compiled when it is read and registered in the
// compiled-script registry under the type's id, with the signature of its
// target kind; only types whose script compiled can be used. "vs_file"
// names a script file inside the game's folders ("ACCESSDENIED" refused,
// logged, the type keeps its inline script).
//
// The reader logs its complaints and never stops the load; Load returns the
// XML reader's error (missing file, malformed document) only. WriteXml and
// WriteTranslations write a temporary file and rename it over the target,
// returning the first write error. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/xml_handler.h"

class CTranslationTable;
struct SharedBitmap;

// Kinds of target a use script takes.
enum ItemScriptTarget : int32_t {
  kItemTargetNone = 0,      // "void, Obj owner"
  kItemTargetLocation = 1,  // "void, Obj owner, point target"
  kItemTargetObject = 2,    // "void, Obj owner, Obj target"
  kItemTargetInvalid = 3,   // never compiles
};

class CZNItemType {
 public:
  CZNItemType() = default;
  ~CZNItemType();  // releases the bitmap
  CZNItemType(const CZNItemType&) = delete;
  CZNItemType& operator=(const CZNItemType&) = delete;

  bool IsUsable() const { return compiled != 0; }
  // Every field of the other type (its own reference on the picture); the
  // list position and translation table stay this type's.
  void CopyFrom(const CZNItemType& other);

  std::string id;     // lookup key and the use script's registered name
  std::string image;  // picture file name
  std::string sound;  // played on use; empty for none
  SharedBitmap* bitmap = nullptr;
  std::string description;        // translated when read
  std::string sourceDescription;  // as the file gives it (written back)
  int32_t level = 0;
  int32_t bonusHealth = 0, bonusMaxAttack = 0, bonusAttack = 0;
  int32_t bonusDefenseSlash = 0, bonusDefensePierce = 0, bonusLevel = 0, bonusExperience = 0;
  int32_t usecount = 0;
  std::string usescript;  // source text; empty for none
  int32_t scripttarget = kItemTargetNone;
  int32_t important = 0;
  int32_t cursed = 0;
  int32_t listed = 1;
  int32_t index = -1;  // 1-based position in its list
  int32_t compiled = 0;
  CTranslationTable* translation = nullptr;  // the reading list's, not owned
};

class CZNItemTypeList final : public CXmlHandler {
 public:
  CZNItemTypeList() = default;
  ~CZNItemTypeList();
  CZNItemTypeList(const CZNItemTypeList&) = delete;
  CZNItemTypeList& operator=(const CZNItemTypeList&) = delete;

  // Empties the list, loads the custom translation table when the path ends
  // with "itemsCustom.xml", parses the file in 2048-byte chunks. The reader's
  // error (the list then holds what was read before it), or null.
  const char* Load(const char* path);
  const char* WriteXml(const char* path) const;
  const char* WriteTranslations(const char* path) const;
  // Exact, case-sensitive; the first of equal ids.
  CZNItemType* FindByName(const char* id) const;
  int32_t FindIndex(const char* id) const;  // 0-based, -1 when absent
  CZNItemType* GetAt(int32_t position) const;  // null outside the list
  int32_t GetLastIndex() const;  // the last type's index, 0 when empty
  int32_t Count() const { return int32_t(m_types.size()); }
  // Appends a type the list then owns, numbered after the last one.
  void Append(CZNItemType* type);
  // Takes the type out of the list without deleting it; false when the
  // list does not hold it.
  bool Take(const CZNItemType* type);
  CTranslationTable* GetTranslation() const { return m_translation; }
  // listed = 0 for each type whose id the other list holds, else 1.
  void MarkOverrides(const CZNItemTypeList& other);
  // Discards every type and the translation table.
  void Clear();
  // Marks the list as the standard one: descriptions fall back to the
  // game's translation table.
  void SetStandard(bool standard) { m_standard = standard; }

  int32_t OnElementStart(CXmlReader* reader, XmlElement* element) override;
  int32_t OnElementEnd(CXmlReader* reader, XmlElement* element) override;

 private:
  void StartItem(const XmlElement* element);
  void StartBonus(const XmlElement* element);
  void EndItem();

  std::vector<CZNItemType*> m_types;  // owned, in file order
  int32_t m_inItem = 0;
  int32_t m_inBonus = 0;
  int32_t m_nextIndex = 1;
  CZNItemType* m_current = nullptr;
  CTranslationTable* m_translation = nullptr;  // owned; the custom list's
  bool m_standard = false;
};

// The two program-wide lists, created on first use; FreeItemTypeLists
// deletes them (shutdown).
CZNItemTypeList* StandardItemTypes();
CZNItemTypeList* CustomItemTypes();
void FreeItemTypeLists();
// The custom list's type of that id, else the standard list's, else null.
CZNItemType* FindItemType(const char* id);
// The combined list of the editor: standard types (leaving out those that a
// custom type of the same id with listed 0 replaces), then custom types.
// The id at 1-based position n, null for n below 1 or beyond the end.
const char* ItemTypeNameAt(int32_t n);
// The 1-based position of a type in the combined list, 0 when absent.
int32_t IndexOfItemType(const CZNItemType* type);
// The use script signature of a target kind ("void, Obj owner", ...).
const char* ItemScriptSignature(int32_t target);
