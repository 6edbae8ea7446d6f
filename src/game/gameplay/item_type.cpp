/*
 * Reads item types from XML into a standard and a custom list, writes them back, and answers
 * lookups across both. The XML reader's callbacks drive loading: an item's start tag builds the
 * type and compiles its use script, a bonus tag fills in the bonuses, and the end tag numbers the
 * type and lists it. A list owns its types and translation table, so pointers taken from it end
 * with the next load or clear. Lookup by id prefers the custom list; the combined numbering goes
 * through the standard types first, leaving out overridden ones.
 */
#include "game/gameplay/item_type.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "foundation/file.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/text_convert.h"
#include "foundation/translation_table.h"
#include "foundation/xml_reader.h"
#include "foundation/safe_write.h"
#include "game/map/game_paths.h"
#include "gfx/shared_bitmap.h"
#include "script/compiled_script_registry.h"
#include "script/script_host.h"
#include "text/language.h"

namespace {

// Both stay null until first asked for; the lookups across the lists read these pointers directly
// and do not create a list.
CZNItemTypeList* g_standardList = nullptr;
CZNItemTypeList* g_customList = nullptr;

// Letter case does not count, and a null name matches nothing.
bool NameIs(const char* name, const char* wanted) { return name && strcasecmp(name, wanted) == 0; }

// Indexed by the target kind, as is the table below, so the order of both must follow the
// kItemTarget values.
const char* const kTargetNames[] = {"None", "Location", "Object", "!error!"};
// The signature a use script is compiled with; it fixes the names "owner" and "target" that the
// scripts use.
const char* const kTargetSignatures[] = {"void, Obj owner", "void, Obj owner, point target",
                                         "void, Obj owner, Obj target", "!error!"};

// Empty text means the same as "None", so an item without a scripttarget takes just its owner. Any
// other unknown word, such as "Nowhere", gives the invalid kind and not None.
int32_t TargetKind(const std::string& text) {
  if (text.empty() || NameIs(text.c_str(), "None")) return kItemTargetNone;
  if (NameIs(text.c_str(), "Location")) return kItemTargetLocation;
  if (NameIs(text.c_str(), "Object")) return kItemTargetObject;
  return kItemTargetInvalid;
}

// Without a script host or its stats file the note is dropped.
void WriteCompileNote(const std::string& note) {
  ScriptHost* host = GetScriptHost();
  CFile* out = host ? host->GetStatsFile() : nullptr;
  if (out) out->Write(note.data(), uint32_t(note.size()), nullptr);
}

// Reads a use script file that data names; the path must stay inside the
// game's folders. Null with the text, else the error name.
const char* ReadScriptFile(const std::string& path, std::string* text) {
  if (const char* err = CheckGamePath(path.c_str())) return err;
  const char* err = nullptr;
  char* data = FileReadAll(path.c_str(), &err);
  // A failed read that gives no error name counts as a missing file.
  if (!data) return err ? err : ERR_FILENOTFOUND;
  *text = data;
  CMemAllocator::Get()->Free(data);
  return nullptr;
}

// Line-based writer of the items formats: every line ends with CR LF; the
// first failed write is kept and ends the writing.
class LineWriter {
 public:
  explicit LineWriter(CFile* file) : m_file(file) {}
  void Line(int32_t tabs, const std::string& text) {
    if (m_error) return;
    std::string line(size_t(tabs), '\t');
    line += text;
    line += "\r\n";
    m_error = m_file->Write(line.data(), uint32_t(line.size()), nullptr);
  }
  // name="escaped value", with `close` after it on the same line.
  void Attribute(int32_t tabs, const char* name, const std::string& value, const char* close = "") {
    // The value is escaped here, so callers pass plain text; `close` goes out as it is, because it
    // carries the end of the tag.
    Line(tabs, std::string(name) + "=\"" + XmlEscape(value.c_str()) + "\"" + close);
  }
  void Attribute(int32_t tabs, const char* name, int32_t value, const char* close = "") {
    Attribute(tabs, name, std::to_string(value), close);
  }
  // Null while every write has succeeded; callers write all their lines and ask once at the end.
  const char* Error() const { return m_error; }

 private:
  CFile* m_file;
  const char* m_error = nullptr;
};

}  // namespace

// Gives up the type's own hold on the shared bitmap, taken in StartItem or CopyFrom.
CZNItemType::~CZNItemType() { ReleaseSharedBitmap(bitmap); }

CZNItemTypeList::~CZNItemTypeList() { Clear(); }

// The index and the translation table are not copied: they depend on the list that holds the type,
// and Append sees to both.
void CZNItemType::CopyFrom(const CZNItemType& o) {
  if (this == &o) return;
  id = o.id;
  image = o.image;
  sound = o.sound;
  ReleaseSharedBitmap(bitmap);
  // The copy takes its own hold on the bitmap, because each type releases one when it is deleted.
  bitmap = o.image.empty() ? nullptr : AcquireSharedBitmap(o.image.c_str(), nullptr);
  description = o.description;
  sourceDescription = o.sourceDescription;
  level = o.level;
  bonusHealth = o.bonusHealth, bonusMaxAttack = o.bonusMaxAttack, bonusAttack = o.bonusAttack;
  bonusDefenseSlash = o.bonusDefenseSlash, bonusDefensePierce = o.bonusDefensePierce;
  bonusLevel = o.bonusLevel, bonusExperience = o.bonusExperience;
  usecount = o.usecount;
  usescript = o.usescript;
  scripttarget = o.scripttarget;
  important = o.important;
  cursed = o.cursed;
  listed = o.listed;
  compiled = o.compiled;
}

// The list owns the type from here on. The new index is one above that of the last type: with 1,
// 2, 3 and the 2 taken out, the next gets 4.
void CZNItemTypeList::Append(CZNItemType* type) {
  if (!type) return;
  type->index = GetLastIndex() + 1;
  if (!type->translation) type->translation = m_translation;
  m_types.push_back(type);
}

// The type leaves the list without being deleted, so the caller owns it afterwards. The others
// keep their index, which leaves a gap.
bool CZNItemTypeList::Take(const CZNItemType* type) {
  auto it = std::find(m_types.begin(), m_types.end(), type);
  if (it == m_types.end()) return false;
  m_types.erase(it);
  return true;
}

void CZNItemTypeList::Clear() {
  for (CZNItemType* type : m_types) delete type;
  m_types.clear();
  delete m_current;
  m_current = nullptr;
  m_inItem = m_inBonus = 0;
  // Goes after the types, which hold plain pointers to this table.
  delete m_translation;
  m_translation = nullptr;
}

// The list is emptied before the file is read, so a failed load does not bring the old types back.
// Items completed before the error stay in the list.
const char* CZNItemTypeList::Load(const char* path) {
  if (!path) return ERR_BADPARAMS;
  m_nextIndex = 1;
  Clear();
  const size_t length = strlen(path);
  // The last 15 characters decide, in any letter case: "maps/ITEMSCUSTOM.XML" gets the table,
  // "items.xml" does not. The length test keeps the comparison inside short paths. The table must
  // be there before the parse, because StartItem translates as it reads.
  if (length >= 15 && strcasecmp(path + length - 15, "itemsCustom.xml") == 0)
    m_translation = LoadLocalizedXml("LocalGameData/itemsCustom.loc.xml");
  // The reader calls OnElementStart and OnElementEnd on this list while LoadFile runs.
  CXmlReader reader(this, CMemAllocator::Get());
  const char* err = reader.LoadFile(path, 2048);
  // An item left open by a broken document is not completed.
  delete m_current;
  m_current = nullptr;
  m_inItem = m_inBonus = 0;
  return err;
}

// Misplaced and unknown tags are logged and passed over with the same answer as good ones, 0, so
// one bad tag does not end the load.
int32_t CZNItemTypeList::OnElementStart(CXmlReader*, XmlElement* element) {
  if (NameIs(element->name, "items")) return 0;
  if (NameIs(element->name, "item")) {
    if (m_inItem) {
      GetLog()->Error("Nested Item tags not allowed!!!");
      return 0;
    }
    StartItem(element);
    return 0;
  }
  if (NameIs(element->name, "bonus")) {
    if (!m_inItem) {
      GetLog()->Error("bonus tags can occur only inside Item tags!");
    } else if (m_inBonus) {
      GetLog()->Error("nested bonus tags not allowed!");
    } else {
      StartBonus(element);
    }
    return 0;
  }
  GetLog()->Error("Unrecognized tag in Items reader: <%s>", element->name);
  return 0;
}

int32_t CZNItemTypeList::OnElementEnd(CXmlReader*, XmlElement* element) {
  // The writer writes the end tags in lower case; only those end an element.
  if (strcmp(element->name, "item") == 0) {
    if (m_inItem) EndItem();
  } else if (strcmp(element->name, "bonus") == 0) {
    // StartBonus has already stored the values, so there is just the flag to clear.
    m_inBonus = 0;
  }
  return 0;
}

void CZNItemTypeList::StartItem(const XmlElement* element) {
  m_inItem = 1;
  delete m_current;
  // Held here and not yet in the list: the type is listed by EndItem, so a half-read item does not
  // get in.
  CZNItemType* type = m_current = new CZNItemType();
  type->translation = m_translation;
  // Kept aside until all attributes are read, since they can come in any order.
  std::string vsFile, target;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* key = element->attributes[i].name;
    const std::string value = XmlUnescape(element->attributes[i].value);
    if (NameIs(key, "id")) type->id = value;
    else if (NameIs(key, "image")) type->image = value;
    else if (NameIs(key, "sound")) type->sound = value;
    else if (NameIs(key, "description")) type->sourceDescription = value;
    else if (NameIs(key, "level")) type->level = StrToLong(value.c_str());
    else if (NameIs(key, "usecount")) type->usecount = StrToLong(value.c_str());
    else if (NameIs(key, "usescript")) type->usescript = value;
    else if (NameIs(key, "cursed")) type->cursed = StrToLong(value.c_str());
    else if (NameIs(key, "important")) type->important = NameIs(value.c_str(), "yes") ? 1 : 0;
    else if (NameIs(key, "vs_file")) vsFile = value;
    else if (NameIs(key, "scripttarget")) target = value;
  }
  // Both texts are kept: the source text is what WriteXml writes back, the description is the
  // translated one. The list's own table comes first; the game's table serves the standard list.
  type->description = type->sourceDescription;
  if (m_translation) {
    type->description = m_translation->Translate(type->sourceDescription.c_str(), "");
  } else if (m_standard && g_gameTranslation) {
    type->description = g_gameTranslation->Translate(type->sourceDescription.c_str(), "");
  }
  // A script file that can be read replaces an inline usescript; if it cannot be read, the inline
  // script stays in force.
  if (!vsFile.empty()) {
    if (!type->usescript.empty())
      GetLog()->Error("Both usescript and vs_file specified for item %s", type->id.c_str());
    std::string text;
    if (const char* err = ReadScriptFile(vsFile, &text)) {
      GetLog()->Error("Can't read use script file %s: %s", vsFile.c_str(), err);
    } else {
      type->usescript = text;
    }
  }
  const char* err = nullptr;
  // A missing image does not cost the item: the failure is logged and the type stays, with a null
  // bitmap.
  type->bitmap = AcquireSharedBitmap(type->image.c_str(), &err);
  if (!type->bitmap) GetLog()->Error("can't load Item image");
  type->scripttarget = TargetKind(target);
  type->compiled = 0;
  // A type without a script is complete here, with compiled left at 0.
  if (type->usescript.empty()) return;
  WriteCompileNote(!vsFile.empty() ? "\r\nNow compiling '" + vsFile + "'...\r\n"
                                   : "\r\nNow compiling custom script for item '" + type->id + "'...\r\n");
  // The script is registered under the type's id with the signature of its target kind, so an
  // "Object" item compiles as "void, Obj owner, Obj target". No registry counts as a failed
  // compile; the type is kept either way, with compiled telling the difference.
  const char* failed = g_scriptRegistry
                           ? g_scriptRegistry->CompileAndRegisterScript(
                                 type->id.c_str(), type->usescript.c_str(),
                                 kTargetSignatures[type->scripttarget], true)
                           : ERR_UNKNOWN;
  if (failed) {
    GetLog()->Error("Compilation failed for script %s", type->usescript.c_str());
  } else {
    type->compiled = 1;
  }
}

// The values go straight into the open item. Attributes not given keep what the type had, so a
// second bonus tag in the same item changes just the ones it names.
void CZNItemTypeList::StartBonus(const XmlElement* element) {
  m_inBonus = 1;
  CZNItemType* type = m_current;
  if (!type) return;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const char* key = element->attributes[i].name;
    const int32_t value = StrToLong(XmlUnescape(element->attributes[i].value).c_str());
    if (NameIs(key, "health")) type->bonusHealth = value;
    else if (NameIs(key, "attack")) type->bonusAttack = value;
    else if (NameIs(key, "maxattack")) type->bonusMaxAttack = value;
    else if (NameIs(key, "defense_slash")) type->bonusDefenseSlash = value;
    else if (NameIs(key, "defense_pierce")) type->bonusDefensePierce = value;
    else if (NameIs(key, "level")) type->bonusLevel = value;
    else if (NameIs(key, "experience")) type->bonusExperience = value;
  }
}

void CZNItemTypeList::EndItem() {
  // Closed here with a message; left set, the flag would make the next item's bonus look nested.
  if (m_inBonus) {
    GetLog()->Error("bonus tag not closed!");
    m_inBonus = 0;
  }
  if (m_current) {
    // Load starts the counter at 1, so the types are numbered 1, 2, 3 in file order.
    m_current->index = m_nextIndex++;
    m_types.push_back(m_current);
  }
  m_current = nullptr;
  m_inItem = 0;
}

const char* CZNItemTypeList::WriteXml(const char* path) const {
  return WriteFileReplacing(path, [this](CFile* file) -> const char* {
    LineWriter out(file);
    out.Line(1, "<items>");
    for (const CZNItemType* t : m_types) {
      out.Line(2, "<item");
      out.Attribute(3, "id", t->id);
      out.Attribute(3, "image", t->image);
      out.Attribute(3, "sound", t->sound);
      out.Attribute(3, "level", t->level);
      // The description as read: the translation belongs to the table.
      out.Attribute(3, "description", t->sourceDescription);
      out.Attribute(3, "usecount", t->usecount);
      // A script read from a vs_file is written inline, because the file's name is not kept in the
      // type.
      out.Attribute(3, "usescript", t->usescript);
      // The mask keeps the index inside the four names. Kind 3 is written as "!error!", which
      // TargetKind reads back as the invalid kind.
      out.Attribute(3, "scripttarget", kTargetNames[t->scripttarget & 3]);
      out.Attribute(3, "important", t->important ? "yes" : "no");
      // The ">" ends the item's start tag, so the bonus becomes its child; the bonus closes itself
      // with "/>".
      out.Attribute(3, "cursed", t->cursed, ">");
      out.Line(3, "<bonus");
      out.Attribute(4, "health", t->bonusHealth);
      out.Attribute(4, "attack", t->bonusAttack);
      out.Attribute(4, "maxattack", t->bonusMaxAttack);
      out.Attribute(4, "defense_slash", t->bonusDefenseSlash);
      out.Attribute(4, "defense_pierce", t->bonusDefensePierce);
      out.Attribute(4, "level", t->bonusLevel);
      out.Attribute(4, "experience", t->bonusExperience, "/>");
      out.Line(2, "</item>");
    }
    out.Line(1, "</items>");
    return out.Error();
  });
}

// Writes a table to be filled in: for each type its id and its untranslated description, each with
// an empty result.
const char* CZNItemTypeList::WriteTranslations(const char* path) const {
  return WriteFileReplacing(path, [this](CFile* file) -> const char* {
    LineWriter out(file);
    out.Line(1, "<translationtable>");
    for (const CZNItemType* t : m_types) {
      for (const std::string* text : {&t->id, &t->sourceDescription}) {
        out.Line(2, "<translationtableentry");
        out.Attribute(3, "text", *text);
        out.Attribute(3, "result", std::string(), "/>");
      }
    }
    out.Line(1, "</translationtable>");
    return out.Error();
  });
}

CZNItemType* CZNItemTypeList::FindByName(const char* id) const {
  int32_t at = FindIndex(id);
  return at < 0 ? nullptr : m_types[size_t(at)];
}

// Compares with letter case, unlike the tag and attribute names; of equal ids the first one is
// found. Null gives -1.
int32_t CZNItemTypeList::FindIndex(const char* id) const {
  if (!id) return -1;
  for (size_t i = 0; i < m_types.size(); ++i)
    if (m_types[i]->id == id) return int32_t(i);
  return -1;
}

CZNItemType* CZNItemTypeList::GetAt(int32_t position) const {
  return position >= 0 && size_t(position) < m_types.size() ? m_types[size_t(position)] : nullptr;
}

// 0 for an empty list, so that the first type appended gets index 1.
int32_t CZNItemTypeList::GetLastIndex() const { return m_types.empty() ? 0 : m_types.back()->index; }

// Sets listed to 0 where the other list has the same id, meaning the type replaces that one, and
// to 1 where it is an addition. Load and Append do not renew the marks, so this has to run again
// after either list changes.
void CZNItemTypeList::MarkOverrides(const CZNItemTypeList& other) {
  for (CZNItemType* t : m_types) t->listed = other.FindByName(t->id.c_str()) ? 0 : 1;
}

CZNItemTypeList* StandardItemTypes() {
  if (!g_standardList) {
    g_standardList = new CZNItemTypeList();
    // Lets StartItem fall back on the game's translation table, which the custom list does not do.
    g_standardList->SetStandard(true);
  }
  return g_standardList;
}

CZNItemTypeList* CustomItemTypes() {
  if (!g_customList) g_customList = new CZNItemTypeList();
  return g_customList;
}

// The types go with their lists, so no item may follow its type pointer afterwards. With both
// pointers null, the next request makes fresh lists.
void FreeItemTypeLists() {
  delete g_standardList;
  delete g_customList;
  g_standardList = g_customList = nullptr;
}

// A custom type hides the standard type of the same id here, whatever its listed mark says.
CZNItemType* FindItemType(const char* id) {
  if (g_customList)
    if (CZNItemType* t = g_customList->FindByName(id)) return t;
  return g_standardList ? g_standardList->FindByName(id) : nullptr;
}

namespace {

// Walks the combined list; `visit` answers true to stop.
template <class Visit>
void ForCombined(Visit visit) {
  // Positions start at 1. With standard types a, b, c and custom types b (listed 0) and d (listed
  // 1), the walk gives a 1, c 2, b 3, d 4.
  int32_t position = 0;
  if (g_standardList) {
    for (int32_t i = 0; i < g_standardList->Count(); ++i) {
      CZNItemType* t = g_standardList->GetAt(i);
      CZNItemType* custom = g_customList ? g_customList->FindByName(t->id.c_str()) : nullptr;
      // An overridden standard type takes no number; its replacement is counted with the custom
      // types further down.
      if (custom && custom->listed == 0) continue;
      if (visit(++position, t)) return;
    }
  }
  if (g_customList) {
    for (int32_t i = 0; i < g_customList->Count(); ++i)
      if (visit(++position, g_customList->GetAt(i))) return;
  }
}

}  // namespace

// A kind outside the table, negative ones included, gets the invalid kind's entry.
const char* ItemScriptSignature(int32_t target) {
  return kTargetSignatures[target >= 0 && target <= kItemTargetObject ? target : kItemTargetInvalid];
}

// Null for a number below 1 or past the end. The text belongs to the type and lasts as long as the
// type and its id are unchanged.
const char* ItemTypeNameAt(int32_t n) {
  const char* found = nullptr;
  if (n < 1) return nullptr;
  ForCombined([&](int32_t position, CZNItemType* t) {
    if (position != n) return false;
    found = t->id.c_str();
    return true;
  });
  return found;
}

// The reverse of ItemTypeNameAt. Compares pointers, not ids, so a copy is not found; 0 stands for
// not found, which includes null and a standard type that a custom one overrides.
int32_t IndexOfItemType(const CZNItemType* type) {
  int32_t found = 0;
  if (!type) return 0;
  ForCombined([&](int32_t position, CZNItemType* t) {
    if (t != type) return false;
    found = position;
    return true;
  });
  return found;
}
