// How a script class comes together: the registry (sc_registry.cpp) creates
// one class per file and Load reads the file, element by element, into the
// fields below; method files are compiled into the compiled-script registry
// on the way. After every file is read and the parents are linked, the
// registry resolves each class (InheritProperties, then InheritMethods),
// parents first, so a child copies values that are already complete. From
// then on the class is read-only apart from its entity cache.
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/class_generation.h"

#include <cstring>
#include <map>

#include "foundation/call_context.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/mem_allocator.h"
#include "foundation/text_convert.h"
#include "foundation/translation_table.h"
#include "foundation/xml_reader.h"
#include "game/scriptapi/runner_signatures.h"
#include "game/shell/basic_game.h"
#include "game/shell/cmd_registry.h"
#include "game/shell/config_ini.h"
#include "game/view/entity_cache.h"
#include "gfx/shared_bitmap.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/persistent.h"
#include "script/compiled_script_registry.h"
#include "script/script_arg.h"
#include "script/script_compiler.h"
#include "script/script_interpreter.h"
#include "text/language.h"

const char kErrLoopInTree[] = "\"Loop in inheritance tree\"";
const char kErrInvalidParent[] = "\"Invalid parent\"";
const char kErrScript[] = "\"Error in script\"";
const char kErrNoIdle[] = "\"Script class doesn't have and doesn't inherit an idle method\"";
const char kErrNoVsFile[] = "\"Method definition references no VS file\"";
const char kErrNoSignature[] = "\"Method has no signature\"";

// Marks a text that nobody has set, as opposed to one set to an empty string. InheritProperties
// replaces the marker with the parent's value but leaves an explicit empty string alone.
const char CZNScriptClass::kUnsetText[] = "**Invalid**";
const char CZNScriptClass::kDontInherit[] = "**DontInherit**";

namespace {

// Folds ASCII letters only. Both texts must end together, so "val" does not match "value". Neither
// pointer may be null.
bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

std::string Lower(const char* text) {
  std::string out(text ? text : "");
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The attributes of an element, names lower-cased, values unescaped; a
// repeated name keeps its later value.
std::map<std::string, std::string> Attributes(const XmlElement* element) {
  std::map<std::string, std::string> out;
  for (uint32_t i = 0; i < element->attributeCount; ++i) {
    const XmlAttribute& a = element->attributes[i];
    out[Lower(a.name)] = XmlUnescape(a.value ? a.value : "");
  }
  return out;
}

// A missing attribute and an empty one look the same to the caller. The name must be given in
// lower case, since that is how Attributes stores it.
std::string Attr(const std::map<std::string, std::string>& attrs, const char* name) {
  auto it = attrs.find(name);
  return it == attrs.end() ? std::string() : it->second;
}

// Where a "properties" key goes.
enum class PropForm : uint8_t { kInt, kText, kTranslated, kDamageType, kAutoRepair, kSpeciality, kInterface, kIcon };
struct PropSlot {
  PropForm form;
  uint32_t index;
};

// Built on first use and shared by all classes. Keys are lower case to match the names that
// Attributes delivers.
const std::map<std::string, PropSlot>& PropertyTable() {
  static const std::map<std::string, PropSlot> table = [] {
    std::map<std::string, PropSlot> t;
#define DM_INT_SLOT(key, id) t[key] = PropSlot{PropForm::kInt, kClassProp##id};
#define DM_TEXT_SLOT(key, id) t[key] = PropSlot{PropForm::kText, kClassProp##id};
    DM_CLASS_INT_PROPS(DM_INT_SLOT)
    DM_CLASS_TEXT_PROPS(DM_TEXT_SLOT)
#undef DM_INT_SLOT
#undef DM_TEXT_SLOT
    t["damage_type"].form = PropForm::kDamageType;
    // These lines change only the form and keep the index the macro lists gave the key. A key
    // absent from those lists would be created here with index 0 and write into the wrong slot.
    t["auto_repair"].form = PropForm::kAutoRepair;
    t["speciality"].form = PropForm::kSpeciality;
    t["interface"].form = PropForm::kInterface;
    t["display_name"].form = PropForm::kTranslated;
    t["display_name_plural"].form = PropForm::kTranslated;
    // The icon lives in m_icon, not in a property array, so its index is not used.
    t["icon"] = PropSlot{PropForm::kIcon, 0};
    return t;
  }();
  return table;
}

struct Keyword {
  const char* text;
  uint32_t bit;
};
const Keyword kSpecialities[] = {
    {"defensive stand", 0x1}, {"berserk", 0x2},        {"spread damage", 0x4},  {"attack skill", 0x8},
    {"defense skill", 0x10},  {"death blow", 0x20},    {"charge", 0x40},        {"trample damage", 0x80},
    {"spike damage", 0x100},  {"splash damage", 0x200}, {"vampire blow", 0x400}, {"sacrificing blow", 0x800},
    {"freedom", 0x1000}};
const Keyword kInterfaceSet[] = {{"holder", 0x1}, {"queue", 0x2}, {"items", 0x4}, {"armyhealth", 0x40},
                                 {"empty", 0x80}};
const Keyword kInterfaceClear[] = {{"nothumb", 0x10}, {"nohealth", 0x20}};

// Keeps empty items and does no trimming: "a,,b" gives three items, and an empty text gives one
// empty item.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Does nothing when the host has no statistics file open.
void WriteCompileNote(const char* fileName) {
  CFile* out = GetScriptHost()->GetStatsFile();
  if (!out) return;
  const std::string note = std::string("\r\nNow compiling '") + fileName + "'...\r\n";
  out->Write(note.data(), static_cast<uint32_t>(note.size()), nullptr);
}

// A signature that came from a parse: at most 16 parameters.
bool IsParsed(const ScriptSignature& s) { return s.paramCount <= kScriptMaxParams; }

// The result cell of a verifier run: an object of its own in the handle
// table, so the verifier writes its boolean through an ordinary reference
// (field 0, one byte).
class CVerifierCell : public CHandleObject {
  DM_DECLARE_CLASS(CVerifierCell, CHandleObject)

 public:
  CVerifierCell() { handle = AllocAsyncHandle(this); }
  void Persist(CZNPersistStream*) override { throw CZNPersistException(ERR_WHATAMESS); }
  uint8_t value = 1;
};
DM_DEFINE_CLASS(CVerifierCell)

uint8_t* ResolveVerifierCell(CObject* object, int32_t field, uint32_t size) {
  CVerifierCell* cell = KindOf<CVerifierCell>(object);
  // Any other object, field or size gets null, so a script can write nothing but the one result
  // byte through this reference.
  return cell && field == 0 && size == 1 ? &cell->value : nullptr;
}

ScriptArg ObjectArg(const CHandleObject* object) {
  return ScriptArg::Ref(ScriptRef{object ? object->handle : kScriptNullHandle, 0});
}

// The running game's season (0 none, 1 spring, 2 autumn, 3 winter).
int32_t CurrentSeason() {
  const CZNBasicGame* game = GetGame();
  return game ? game->GetSeason() : 0;
}

// The class's entity from the entity cache, or null when it cannot be read.
CZNEntity* LoadEntity(const std::string& path) {
  CZNEntity* entity = nullptr;
  return EntityLoad(path.c_str(), &entity) ? nullptr : entity;
}

}  // namespace

// Orders by name, return type, parameter count and then parameter types, so methods that share a
// name but differ in signature are separate entries. A lookup has to supply the same signature the
// script file was registered with.
bool MethodKeyLess::operator()(const MethodKey& a, const MethodKey& b) const {
  if (int c = a.name.compare(b.name)) return c < 0;
  const ScriptSignature& x = a.signature;
  const ScriptSignature& y = b.signature;
  if (x.returnType != y.returnType) return x.returnType < y.returnType;
  if (x.paramCount != y.paramCount) return x.paramCount < y.paramCount;
  // Parsed records hold at most 16 parameters; never read past them.
  const uint32_t n = x.paramCount < kScriptMaxParams ? x.paramCount : kScriptMaxParams;
  for (uint32_t i = 0; i < n; ++i) {
    if (x.params[i].type != y.params[i].type) return x.params[i].type < y.params[i].type;
  }
  return false;
}

namespace {
// Goes up whenever a class is constructed, destroyed, loaded or asked to inherit properties. Code
// that holds data derived from classes can compare an earlier number with the current one to
// notice such a change.
uint32_t g_classGeneration = 0;
}  // namespace

uint32_t ScriptClassGeneration() { return g_classGeneration; }

CZNScriptClass::CZNScriptClass() {
  ++g_classGeneration;
  for (int32_t& v : m_ints) v = kUnsetInt;
  // Damage type has an unset marker of its own, which is why InheritProperties treats it apart
  // from the other integers.
  m_ints[kClassPropDamageType] = kDamageUnset;
  for (std::string& t : m_texts) t = kUnsetText;
  // Starts as a real empty value rather than the unset marker, so a parent's wall set is not
  // copied down.
  m_texts[kClassPropWallSet].clear();
  m_selectSound = kUnsetText;
  m_commandSound = kUnsetText;
}

CZNScriptClass::~CZNScriptClass() {
  ++g_classGeneration;
  ReleaseSharedBitmap(m_icon);
  for (ClassValueDisplay& v : m_values) {
    ReleaseSharedBitmap(v.icon);
    // Scripts copied from a parent carry ownsScript 0 and are left for their owner; freeing them
    // here as well would free them twice.
    if (v.ownsScript && v.script) FreeCompiledScript(v.script);
  }
}

// Takes ownership of the script and frees the one it replaces, unless both are the same pointer.
// The slot wraps at four, so slot 5 lands in entry 1. A non-zero defined keeps InheritProperties
// from overwriting the entry.
void CZNScriptClass::SetWatchScript(uint32_t slot, uint8_t* script) {
  ClassValueDisplay& v = m_values[slot & 3];
  if (v.ownsScript && v.script && v.script != script) FreeCompiledScript(v.script);
  v.script = script;
  v.ownsScript = 1;
  v.flags = 0x80000000u;
  v.defined = 2;
  // An interface value that is already set and non-zero is kept.
  if (m_ints[kClassPropInterface] == 0 || m_ints[kClassPropInterface] == kUnsetInt) m_ints[kClassPropInterface] = 16;
}

const char* CZNScriptClass::Load(const char* path) {
  ++g_classGeneration;
  CallContextScope scope((std::string("ScriptClass.Load ") + path).c_str());
  // The reader calls back into OnElementStart for each element, so the fields are filled by the
  // time LoadFile returns. Id and C++ class can therefore be checked only afterwards.
  CXmlReader reader(this, CMemAllocator::Get());
  if (const char* error = reader.LoadFile(path, 2048)) return error;
  if (m_id.empty()) {
    GetLog()->Error("Script class in file %s has no name", path);
    return ERR_INVALIDFORMAT;
  }
  if (m_cppClass.empty()) {
    GetLog()->Error("Script class %s in file %s has no CPP class specified", m_id.c_str(), path);
    return ERR_INVALIDFORMAT;
  }
  return nullptr;
}

int32_t CZNScriptClass::OnElementStart(CXmlReader*, XmlElement* element) {
  const char* name = element->name ? element->name : "";
  if (SameNoCase(name, "class")) {
    ReadClass(element);
  } else if (SameNoCase(name, "method")) {
    ReadMethod(element);
  } else if (SameNoCase(name, "behavior")) {
    ReadBehavior(element);
  } else if (std::strlen(name) == 6 && SameNoCase(std::string(name, 5).c_str(), "value") && name[5] >= '0' &&
             name[5] <= '3') {
    // The checks on length and digit limit the index to 0 through 3, the size of m_values;
    // "value2" fills entry 2.
    ReadValue(static_cast<uint32_t>(name[5] - '0'), element);
  } else if (SameNoCase(name, "properties")) {
    ReadProperties(element);
  } else if (SameNoCase(name, "nodefcmdinherit")) {
    m_noDefCmdInherit = 1;
  } else if (SameNoCase(name, "defaultcmd")) {
    if (!element->parent || !SameNoCase(element->parent->name, "class")) {
      GetLog()->Error("'defaultcmd' tag should appear only inside 'class' tag");
    }
  } else if (SameNoCase(name, "cmd")) {
    ReadCommand(element);
  } else if (SameNoCase(name, "sounds")) {
    ReadSounds(element);
  } else if (!SameNoCase(name, "comment")) {
    // An unknown tag is logged but does not stop the load, as the function returns 0 either way.
    GetLog()->Error("Unrecognized tag in script class: <%s>", name);
  }
  return 0;
}

void CZNScriptClass::ReadClass(XmlElement* element) {
  static const char* const kEntityKeys[4] = {"entity", "entity_spring", "entity_autumn", "entity_winter"};
  const auto attrs = Attributes(element);
  for (const auto& [key, value] : attrs) {
    if (key == "id") m_id = value;
    else if (key == "altid") m_altId = value;
    else if (key == "parent") m_parentName = value;
    else if (key == "cpp_class") m_cppClass = value;
    // The array position equals the season number, so "entity_autumn" goes to index 2 and the
    // plain "entity" to index 0, the fallback in EntityNameFor.
    for (int i = 0; i < 4; ++i) {
      if (key == kEntityKeys[i]) m_entityNames[i] = value;
    }
  }
  // Destination locks are drawn only when the developer setting asks.
  if (m_id == "DestLock" && g_config.visibleDestLocks == 0) m_entityNames[0].clear();
}

// Finds the signature of a script file registered before, or compiles it;
// enters it into the table under (method, its signature).
const char* CZNScriptClass::EnterScript(const std::string& method, const std::string& file, MethodTable* table,
                                        const char* failMessage) {
  ScriptSignature signature;
  // A file already registered is not compiled again; its stored signature is enough, provided it
  // came from a successful parse.
  const ScriptSignature* stored = g_scriptRegistry ? g_scriptRegistry->FindScriptSignature(file.c_str()) : nullptr;
  if (stored && IsParsed(*stored)) {
    signature = *stored;
  } else if (CompileMethod(file.c_str(), &signature)) {
    if (failMessage) GetLog()->Error(failMessage, file.c_str());
    return kErrScript;
  }
  (*table)[MethodKey{method, signature}] = file;
  // The assignment above replaces an earlier entry with the same name and signature, so within one
  // class the later element wins.
  return nullptr;
}

void CZNScriptClass::ReadMethod(XmlElement* element) {
  const auto attrs = Attributes(element);
  const std::string sig = Attr(attrs, "sig");
  const std::string vs = Attr(attrs, "vs");
  const std::string verify = Attr(attrs, "verify");
  const std::string onfinish = Attr(attrs, "onfinish");
  if (sig.empty()) {
    GetLog()->Error("Empty signature in method in class %s", m_id.c_str());
    return;
  }
  if (vs.empty()) {
    GetLog()->Error("Method %s has no VS file reference in class %s", sig.c_str(), m_id.c_str());
    return;
  }
  // The steps depend on each other: if the method fails, its verifier and finish script are not
  // entered, and a failing verifier also skips the finish script. The class still loads without
  // them.
  if (EnterScript(sig, vs, &m_methods, nullptr)) return;
  // The verifier is stored under the method's name but with the signature of its own file.
  // RunVerifier therefore searches with a bool signature, not with the method's.
  if (!verify.empty() && EnterScript(sig, verify, &m_verifiers, "Error compiling script verifier: %s")) return;
  if (!onfinish.empty()) EnterScript(sig, onfinish, &m_finish, "Error compiling OnFinish script : %s");
}

const char* CZNScriptClass::CompileMethod(const char* fileName, ScriptSignature* signatureOut) {
  CallContextScope scope((std::string("CompileMethod ") + fileName).c_str());
  WriteCompileNote(fileName);
  // Parsed into a local first, so the caller's signature stays untouched when compilation fails.
  ScriptSignature parsed;
  const char* error = g_scriptRegistry ? g_scriptRegistry->LoadScriptFileOwnSignature(fileName, fileName, true, &parsed)
                                       : ERR_NOTFOUND;
  // A first line that is no valid signature was logged by the registry
  // under this same message; every other failure is logged here.
  if (!error && !IsParsed(parsed)) error = ERR_INVALIDFORMAT;
  if (error) {
    if (error != ERR_INVALIDFORMAT) GetLog()->Error("Compilation failed for script %s", fileName);
    return kErrScript;
  }
  *signatureOut = parsed;
  return nullptr;
}

void CZNScriptClass::ReadBehavior(XmlElement* element) {
  // Behaviors beyond the fixed capacity are dropped without a message.
  if (m_behaviorCount >= kMaxBehaviors) return;
  const std::string script = Attr(Attributes(element), "script");
  if (script.empty()) return;
  WriteCompileNote(script.c_str());
  // Unlike methods, behaviors do not declare a signature of their own; all are compiled against
  // this fixed one.
  const char* error = g_scriptRegistry
                          ? g_scriptRegistry->LoadScriptFile(script.c_str(), script.c_str(), "void, Obj This", true)
                          : ERR_NOTFOUND;
  if (error) {
    GetLog()->Error("Can't compile Behavior Script: %s", script.c_str());
    return;
  }
  // The count moves only after a successful compile, so entries below m_behaviorCount are usable
  // and have no gaps.
  m_behaviors[m_behaviorCount++] = script;
}

void CZNScriptClass::ReadValue(uint32_t index, XmlElement* element) {
  ClassValueDisplay& v = m_values[index];
  // Set even if the element has no attributes, so an empty value tag is enough to keep the
  // parent's entry out.
  v.defined = 1;
  for (const auto& [key, value] : Attributes(element)) {
    if (key == "icon") {
      ReleaseSharedBitmap(v.icon);
      const char* error = nullptr;
      v.icon = AcquireSharedBitmap(value.c_str(), &error);
      if (!v.icon) GetLog()->Error("Can't load value icon bitmap '%s' for class '%s'", value.c_str(), m_id.c_str());
    } else if (key == "script") {
      // A second element for the same index would otherwise leak the script compiled for the
      // first.
      if (v.ownsScript && v.script) FreeCompiledScript(v.script);
      uint32_t size = 0;
      v.script = CompileScriptText(value.c_str(), "str OUT, Obj this", &size);
      v.ownsScript = 1;
    } else if (key == "flags") {
      v.flags = static_cast<uint32_t>(StrToLong(value.c_str()));
    } else if (key == "help") {
      v.help = value;
    }
  }
}

void CZNScriptClass::ReadProperties(XmlElement* element) {
  for (const auto& [key, value] : Attributes(element)) ReadProperty(key.c_str(), value);
}

void CZNScriptClass::ReadProperty(const char* key, const std::string& value) {
  const auto& table = PropertyTable();
  auto it = table.find(key);
  if (it == table.end()) return;  // keys not listed cost nothing
  const PropSlot slot = it->second;
  switch (slot.form) {
    case PropForm::kInt:
      m_ints[slot.index] = StrToLong(value.c_str());
      break;
    case PropForm::kText:
      m_texts[slot.index] = value;
      break;
    case PropForm::kTranslated: {
      // The class id is part of the translation context. Load takes attributes in document order
      // by element, so m_id is already filled when the properties element sits inside the class
      // element.
      const std::string context = m_id + " class";
      m_texts[slot.index] = g_gameTranslation ? g_gameTranslation->Translate(value.c_str(), context.c_str()) : value;
      break;
    }
    case PropForm::kDamageType: {
      static const char* const kTypes[] = {"slash", "pierce", "siege", "none"};
      // The position in kTypes is the stored number, so "siege" gives 2. An unknown word is logged
      // and leaves the type unset, which lets the parent's value through later.
      int32_t type = kDamageUnset;
      for (int32_t i = 0; i < 4; ++i) {
        if (value == kTypes[i]) type = i;
      }
      if (type == kDamageUnset) GetLog()->Error("Invalid attack type in class definition for %s", value.c_str());
      m_ints[slot.index] = type;
      break;
    }
    case PropForm::kAutoRepair:
      if (SameNoCase(value.c_str(), "no")) {
        m_ints[slot.index] = 0;
      } else if (SameNoCase(value.c_str(), "yes")) {
        m_ints[slot.index] = 1;
      } else {
        // The previous value stays, so a class that had none set still inherits its parent's.
        GetLog()->Error("Invalid auto_repair value in class %s", m_id.c_str());
      }
      break;
    case PropForm::kSpeciality: {
      // "berserk,charge" gives 0x2 | 0x40 = 0x42. Items must match exactly, including case and
      // spaces, and unknown ones add nothing. A result of 0 still counts as set and blocks
      // inheritance.
      uint32_t mask = 0;
      for (const std::string& item : SplitCommas(value)) {
        for (const Keyword& k : kSpecialities) {
          if (item == k.text) mask |= k.bit;
        }
      }
      m_ints[slot.index] = static_cast<int32_t>(mask);
      break;
    }
    case PropForm::kInterface: {
      // Two bits start on, and the "no" words switch them off. For "holder, nothumb" the mask goes
      // from 0x30 to 0x31 and then to 0x21. Leading blanks of an item are skipped; trailing ones
      // are not.
      uint32_t mask = 0x30;
      for (const std::string& item : SplitCommas(value)) {
        const size_t first = item.find_first_not_of(" \t");
        const std::string word = first == std::string::npos ? std::string() : item.substr(first);
        for (const Keyword& k : kInterfaceSet) {
          if (word == k.text) mask |= k.bit;
        }
        for (const Keyword& k : kInterfaceClear) {
          if (word == k.text) mask &= ~k.bit;
        }
      }
      m_ints[slot.index] = static_cast<int32_t>(mask);
      break;
    }
    case PropForm::kIcon: {
      ReleaseSharedBitmap(m_icon);
      const char* error = nullptr;
      m_icon = AcquireSharedBitmap(value.c_str(), &error);
      if (!m_icon) GetLog()->Error("Can't load class icon bitmap '%s' for class '%s'", value.c_str(), m_id.c_str());
      break;
    }
  }
}

void CZNScriptClass::ReadSounds(XmlElement* element) {
  // An empty animation sound must stay empty through inheritance.
  auto anim = [this](uint32_t i, const std::string& value) {
    m_animSounds[i] = value.empty() ? std::string(kDontInherit) : value;
  };
  // The map yields keys in sorted order, so numbered "anim" keys are handled before the group
  // names. With both "anim5" and "attack" given, slot 4 ends up with the attack sound.
  for (const auto& [key, value] : Attributes(element)) {
    if (key == "walk") {
      for (uint32_t i = 0; i < 4; ++i) anim(i, value);
    } else if (key == "attack") {
      for (uint32_t i = 4; i < 8; ++i) anim(i, value);
    } else if (key == "die") {
      for (uint32_t i = 8; i < 12; ++i) anim(i, value);
    } else if (key == "idle") {
      for (uint32_t i = 12; i < 16; ++i) anim(i, value);
    } else if (key == "taunt") {
      anim(19, value);
    } else if (key == "select") {
      m_selectSound = value;
    } else if (key == "command") {
      m_commandSound = value;
    } else if (key.size() > 4 && key.compare(0, 4, "anim") == 0) {
      const int32_t n = StrToLong(key.c_str() + 4);
      // File numbers start at 1 and slots at 0, so "anim20" reaches slot 19, the same one as
      // "taunt". Requiring digits to the end rejects keys such as "anim5x".
      if (n >= 1 && n <= 28 && key.find_first_not_of("0123456789", 4) == std::string::npos) anim(n - 1, value);
    }
  }
}

void CZNScriptClass::ReadCommand(XmlElement* element) {
  const auto attrs = Attributes(element);
  const std::string name = Attr(attrs, "name");
  if (!element->parent || !SameNoCase(element->parent->name, "defaultcmd")) {
    GetLog()->Error("'cmd' tag should apear inside a 'defaultcmd' tag.Error!");
    return;
  }
  // A missing registry is reported like an unknown command, and a non-null result proves that the
  // registry exists for the call below.
  TUCmdInfo* command = g_cmdRegistry ? g_cmdRegistry->GetCommandInfoByName(name.c_str()) : nullptr;
  if (!command) {
    GetLog()->Error("Unknown Command: %s", name.c_str());
    return;
  }
  // The ctrl flag belongs to the enclosing defaultcmd element and so applies to all commands
  // inside it.
  const char* ctrl = element->parent->FindAttribute("ctrl");
  g_cmdRegistry->AddDefaultCommand(this, Attr(attrs, "target").c_str(), command, ctrl && StrToLong(ctrl) != 0);
}

const char* CZNScriptClass::InheritProperties() {
  ++g_classGeneration;
  // The flag makes repeated calls harmless, which matters because each child calls its parent
  // here.
  if (m_propertiesInherited) return nullptr;
  if (!m_parent) {
    // A class without a parent keeps its unset markers; the defaults at the end are filled in by
    // its children.
    m_propertiesInherited = 1;
    return nullptr;
  }
  if (const char* error = m_parent->InheritProperties()) return error;
  const CZNScriptClass& p = *m_parent;
  // CommonAncestor relies on this depth, so it gives meaningful results only after this step has
  // run for both classes.
  m_depth = p.m_depth + 1;
  for (uint32_t i = 0; i < kClassIntPropCount; ++i) {
    // The halves must not be filled one at a time: with X set to 5 and Y unset, the class would
    // get a vector mixed from its own X and the parent's Y.
    if (i == kClassPropExitVectorX || i == kClassPropExitVectorY) continue;
    if (m_ints[i] == kUnsetInt) m_ints[i] = p.m_ints[i];
  }
  // The exit vector is one value: either half unset takes both.
  if (m_ints[kClassPropExitVectorX] == kUnsetInt || m_ints[kClassPropExitVectorY] == kUnsetInt) {
    m_ints[kClassPropExitVectorX] = p.m_ints[kClassPropExitVectorX];
    m_ints[kClassPropExitVectorY] = p.m_ints[kClassPropExitVectorY];
  }
  for (uint32_t i = 0; i < kClassTextPropCount; ++i) {
    if (m_texts[i] == kUnsetText) m_texts[i] = p.m_texts[i];
  }
  if (m_selectSound == kUnsetText) m_selectSound = p.m_selectSound;
  if (m_commandSound == kUnsetText) m_commandSound = p.m_commandSound;
  if (m_ints[kClassPropDamageType] == kDamageUnset) m_ints[kClassPropDamageType] = p.m_ints[kClassPropDamageType];
  if (!m_icon && p.m_icon) {
    m_icon = p.m_icon;
    // Both classes now hold the bitmap and each destructor releases it once, so the extra
    // reference is required.
    ++m_icon->refCount;
  }
  for (uint32_t i = 0; i < 4; ++i) {
    ClassValueDisplay& v = m_values[i];
    // An entry is inherited whole or not at all; a class that defines only the help text does not
    // get the parent's icon or script.
    if (v.defined) continue;
    const ClassValueDisplay& from = p.m_values[i];
    v.icon = from.icon;
    if (v.icon) ++v.icon->refCount;
    v.script = from.script;
    // The script is borrowed, so the class that compiled it has to outlive the use of this
    // pointer.
    v.ownsScript = 0;
    v.flags = from.flags;
    v.help = from.help;
    v.defined = 1;
  }
  for (uint32_t i = 0; i < kAnimSounds; ++i) {
    // The marker is turned into an empty string only now, since an empty slot at this point means
    // "take the parent's". A grandchild then copies the empty string and stays silent too.
    if (m_animSounds[i] == kDontInherit) {
      m_animSounds[i].clear();
    } else if (m_animSounds[i].empty()) {
      m_animSounds[i] = p.m_animSounds[i];
    }
  }
  // Defaults of the few properties that have one.
  if (m_ints[kClassPropSnapDistance] == kUnsetInt) m_ints[kClassPropSnapDistance] = 1;
  if (m_ints[kClassPropExitInterval] == kUnsetInt) m_ints[kClassPropExitInterval] = 0;
  if (m_ints[kClassPropSpeciality] == kUnsetInt) m_ints[kClassPropSpeciality] = 0;
  if (m_ints[kClassPropInventorySize] == kUnsetInt) m_ints[kClassPropInventorySize] = 0;
  if (m_ints[kClassPropInterface] == kUnsetInt) m_ints[kClassPropInterface] = 0x30;
  if (m_texts[kClassPropImportSettlement] == kUnsetText) m_texts[kClassPropImportSettlement].clear();
  m_propertiesInherited = 1;
  return nullptr;
}

const char* CZNScriptClass::InheritMethods() {
  if (m_methodsInherited) return nullptr;
  if (m_parent) {
    if (const char* error = m_parent->InheritMethods()) return error;
    const CZNScriptClass& p = *m_parent;
    uint32_t taken = 0;
    // The class's own behaviors come first and the parent's fill the free places in their order.
    // Those that do not fit are left out with a logged error, and the class stays valid.
    while (m_behaviorCount < kMaxBehaviors && taken < p.m_behaviorCount) {
      m_behaviors[m_behaviorCount++] = p.m_behaviors[taken++];
    }
    if (taken < p.m_behaviorCount) {
      GetLog()->Error("class can't inherit behavior from parent. Too many behavior scripts");
    }
    // insert keeps the class's own entries.
    m_methods.insert(p.m_methods.begin(), p.m_methods.end());
    m_verifiers.insert(p.m_verifiers.begin(), p.m_verifiers.end());
    m_finish.insert(p.m_finish.begin(), p.m_finish.end());
  }
  // Tested after the merge, so an idle method from any ancestor is enough. On failure the
  // inherited flag stays clear, and children fail as well because they pass on the parent's error.
  if (!FindMethod("idle", GetRunnerSignature(kRunnerSigVoidObj))) {
    GetLog()->Error("Script class %s has no idle method", m_id.c_str());
    return kErrNoIdle;
  }
  m_methodsInherited = 1;
  return nullptr;
}

// Appends the parent's commands that the class neither has nor excludes. With parent commands 1,
// 2, 3, own command 2 and 3 excluded, the list becomes 2, 1.
void CZNScriptClass::InheritCommandLists() {
  if (m_commandListsInherited) return;
  m_commandListsInherited = 1;
  if (m_parent) {
    m_parent->InheritCommandLists();
    auto has = [](const std::vector<uint32_t>& list, uint32_t c) {
      for (uint32_t x : list) {
        if (x == c) return true;
      }
      return false;
    };
    for (uint32_t c : m_parent->m_commands) {
      if (!has(m_commands, c) && !has(m_excluded, c)) m_commands.push_back(c);
    }
    for (uint32_t c : m_parent->m_sticky) {
      if (!has(m_sticky, c) && !has(m_excluded, c)) m_sticky.push_back(c);
    }
  }
  // Exclusions are used up here. Children need no access to them, since they copy from a list that
  // already lacks those commands.
  m_excluded.clear();
}

namespace {
// Keeps the first position of a command that is added twice, so the order of the list is the order
// of first insertion.
void AppendOnce(std::vector<uint32_t>* list, uint32_t command) {
  for (uint32_t c : *list) {
    if (c == command) return;
  }
  list->push_back(command);
}
}  // namespace

void CZNScriptClass::AddCommand(uint32_t command) { AppendOnce(&m_commands, command); }
void CZNScriptClass::AddStickyCommand(uint32_t command) { AppendOnce(&m_sticky, command); }
void CZNScriptClass::AddExcludedCommand(uint32_t command) { AppendOnce(&m_excluded, command); }

// The result points into the method table and stays valid only as long as that entry is neither
// changed nor removed.
const char* CZNScriptClass::FindMethod(const char* name, const ScriptSignature& signature) const {
  if (!name || !IsParsed(signature)) return nullptr;
  auto it = m_methods.find(MethodKey{name, signature});
  return it == m_methods.end() ? nullptr : it->second.c_str();
}

bool CZNScriptClass::GetBehaviorScript(uint32_t index, std::string* out) const {
  if (index >= m_behaviorCount) return false;
  *out = m_behaviors[index];
  return true;
}

// A season outside 1 to 3, or one without a name of its own, falls back to the plain entity name.
const std::string& CZNScriptClass::EntityNameFor(int32_t season) const {
  if (season > 0 && season < 4 && !m_entityNames[season].empty()) return m_entityNames[season];
  return m_entityNames[0];
}

CZNEntity* CZNScriptClass::GetEntity() {
  // The outcome is cached even when it is null, so a bad entity name is logged once and not on
  // every call. The season is read only at this moment; a later change shows after ResetEntity.
  if (!m_entityResolved) {
    const std::string& name = EntityNameFor(CurrentSeason());
    if (!name.empty()) {
      m_entity = LoadEntity(name);
      if (!m_entity) {
        GetLog()->Error("Invalid entity (%s) specified for script class %s", name.c_str(), m_id.c_str());
      }
    }
    // The parent serves both a class without an entity name and one whose entity failed to load.
    if (!m_entity && m_parent) m_entity = m_parent->GetEntity();
    m_entityResolved = 1;
  }
  return m_entity;
}

// Looks at this class's own names only. It neither loads anything nor asks the parent, so
// GetEntity can return an entity although this says false.
bool CZNScriptClass::HasEntity() const {
  const int32_t season = CurrentSeason();
  return !m_entityNames[0].empty() || (season > 0 && season < 4 && !m_entityNames[season].empty());
}

void CZNScriptClass::ResetEntity() {
  m_entity = nullptr;
  m_entityResolved = 0;
}

void CZNScriptClass::RunOnDie(CHandleObject* object) const {
  const char* script = FindMethod("ondie", GetRunnerSignature(kRunnerSigVoidObj));
  // A class without an "ondie" method, own or inherited, simply runs nothing.
  if (script && g_scriptRegistry) g_scriptRegistry->RunScriptVarargs(script, {ObjectArg(object)});
}

void CZNScriptClass::RunOnFinish(const char* method, CHandleObject* object, bool canceled) const {
  if (!method || !*method || !g_scriptRegistry) return;
  // Finish scripts are found under the method's name with the fixed finish signature, so a file
  // that declares another signature is stored but not run from here.
  auto it = m_finish.find(MethodKey{method, GetRunnerSignature(kRunnerSigFinish)});
  if (it == m_finish.end()) return;
  g_scriptRegistry->RunScriptVarargs(it->second.c_str(), {ObjectArg(object), ScriptArg::Bool(canceled)});
}

// Returns 0 when the method is allowed, 1 when the verifier refuses, 2 when there is no such
// method and 3 when the verifier could not be run. Callers must not treat the result as a boolean,
// as 0 is the positive answer.
int32_t CZNScriptClass::RunVerifier(const char* method, uint32_t signature, uint32_t fallback,
                                    CHandleObject* object, const ScriptArg* extra) const {
  if (!method) return 2;
  auto it = m_verifiers.find(MethodKey{method, GetRunnerSignature(static_cast<RunnerSignature>(signature))});
  if (it == m_verifiers.end()) {
    // Without a verifier, the method's existence under the fallback signature is enough to allow
    // it.
    return FindMethod(method, GetRunnerSignature(static_cast<RunnerSignature>(fallback))) ? 0 : 2;
  }
  if (!g_scriptRegistry) return 3;
  // The static makes the resolver registration happen once, on the first verifier that is actually
  // run.
  static const bool registered = (RegisterScriptFieldResolver(CVerifierCell::s_className, ResolveVerifierCell), true);
  (void)registered;
  CVerifierCell cell;  // starts true: a verifier that writes nothing allows
  // No handle was available, so the script would have no place to write its answer.
  if (cell.handle == 0xFFFF) return 3;
  // The result reference goes first, then the object. The third place is passed on only when extra
  // raises the count to 3.
  ScriptArg args[3] = {ScriptArg::Ref(ScriptRef{cell.handle, 0}), ObjectArg(object), ScriptArg::Int(0)};
  uint32_t count = 2;
  if (extra) args[count++] = *extra;
  const char* error = g_scriptRegistry->RunScriptVarargs(it->second.c_str(), args, count);
  if (error) return 3;
  return cell.value ? 0 : 1;
}

int32_t CZNScriptClass::Verify(const char* method, CHandleObject* object) const {
  return RunVerifier(method, kRunnerSigBoolObj, kRunnerSigVoidObj, object, nullptr);
}

int32_t CZNScriptClass::VerifyAtPoint(const char* method, CHandleObject* object, const ScriptPoint& point) const {
  const ScriptArg pt = ScriptArg::Point(point.x, point.y);
  return RunVerifier(method, kRunnerSigBoolObjPoint, kRunnerSigVoidObjPoint, object, &pt);
}

int32_t CZNScriptClass::VerifyOnObject(const char* method, CHandleObject* object, CHandleObject* other) const {
  // A missing target counts as "no such method" and not as a refusal.
  if (!other) return 2;
  const ScriptArg o = ObjectArg(other);
  return RunVerifier(method, kRunnerSigBoolObjObj, kRunnerSigVoidObjObj, object, &o);
}

// A class counts as its own base, and a null argument gives false.
bool CZNScriptClass::IsBaseOf(const CZNScriptClass* other) const {
  // Parent chains are loop-free once the registry linked them; the bound
  // keeps a damaged chain from running forever.
  uint32_t steps = 0;
  for (const CZNScriptClass* c = other; c && steps < 100000; c = c->m_parent, ++steps) {
    if (c == this) return true;
  }
  return false;
}

bool CZNScriptClass::DerivesFrom(const CZNScriptClass* other) const { return other && other->IsBaseOf(this); }

const CZNScriptClass* CZNScriptClass::CommonAncestor(const CZNScriptClass* other) const {
  if (!other) return nullptr;
  // The deeper class first climbs to the other's depth, then both climb together until they meet.
  // From depths 3 and 1, the first goes up two steps before the comparison starts. Unrelated trees
  // run out at null together, which gives null.
  const CZNScriptClass* a = this;
  const CZNScriptClass* b = other;
  while (a && b && a->m_depth > b->m_depth) a = a->m_parent;
  while (a && b && b->m_depth > a->m_depth) b = b->m_parent;
  while (a && b && a != b) {
    a = a->m_parent;
    b = b->m_parent;
  }
  return a == b ? a : nullptr;
}
