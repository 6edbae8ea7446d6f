/*
 * Holds the script classes read from a folder of .sc.xml files, finds them by name and creates
 * engine objects from them. LoadAll reads the files, links parents by name, rejects loops and then
 * lets each class inherit properties and methods; if a step fails, the registry is emptied.
 * Creating an object means finding its class and calling the factory registered for its engine
 * class. Lookups go through a second map whose keys are views into the first, and a change counter
 * tells the small name cache in front of it when to start over.
 */
#include "game/scriptapi/sc_registry.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "foundation/call_context.h"
#include "foundation/file_service.h"
#include "foundation/log.h"
#include "game/scriptapi/script_class.h"

CZNSCRegistry* g_scRegistry = nullptr;

namespace {

struct NativeClass {
  const char* name;
  NativeClassFactory factory;
};

// The rows are fixed by the macro list and start without a factory. CreateNativeObject refuses a
// class until its row has been given one.
NativeClass g_native[] = {
#define DM_NATIVE_CLASS_ROW(name) {#name, nullptr},
    DM_NATIVE_CLASSES(DM_NATIVE_CLASS_ROW)
#undef DM_NATIVE_CLASS_ROW
};

// Only the text is lowered, and only for ASCII letters, so the suffix must be passed in lower
// case: "Unit.SC.XML" matches ".sc.xml", but nothing would match ".XML".
bool EndsWithNoCase(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  if (n < m) return false;
  for (size_t i = 0; i < m; ++i) {
    char a = text[n - m + i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

// Accepts only names already in the table. Registering a name again replaces its factory, and a
// null factory takes it away.
const char* RegisterNativeClassFactory(const char* cppClass, NativeClassFactory factory) {
  if (!cppClass) return ERR_BADPARAMS;
  for (NativeClass& n : g_native) {
    if (std::strcmp(n.name, cppClass) == 0) {
      n.factory = factory;
      return nullptr;
    }
  }
  return ERR_BADPARAMS;
}

void ClearNativeClassFactories() {
  for (NativeClass& n : g_native) n.factory = nullptr;
}

// Shared by all registries and raised whenever a name is entered or a registry is cleared, so
// FindCurrentClass can tell that its kept results are out of date.
uint32_t CZNSCRegistry::s_nameChanges = 0;

CZNSCRegistry::~CZNSCRegistry() { Clear(); }

void CZNSCRegistry::Clear() {
  // A class may stand under two names: each is deleted once.
  std::vector<CZNScriptClass*> owned;
  for (const auto& [name, cls] : m_classes) {
    bool seen = false;
    for (CZNScriptClass* o : owned) seen = seen || o == cls;
    if (!seen) owned.push_back(cls);
  }
  m_classes.clear();
  m_byName.clear();
  // Without this, FindCurrentClass could go on returning pointers to the classes deleted just
  // below.
  ++s_nameChanges;
  for (CZNScriptClass* cls : owned) delete cls;
  m_loaded = 0;
}

const char* CZNSCRegistry::LoadAll(const char* folder) {
  // Once a load has succeeded, further calls do nothing, even with another folder, until Clear
  // resets the flag.
  if (m_loaded) return nullptr;
  // A failed earlier call may have left a half-read tree: start afresh.
  Clear();
  const char* error = Load(folder);
  if (!error) error = LinkParents();
  // Parents must be linked and free of loops before this point. A class entered under two names
  // comes up twice, so both inherit calls can run more than once on one object.
  for (auto it = m_classes.begin(); !error && it != m_classes.end(); ++it) {
    error = it->second->InheritProperties();
    if (!error) error = it->second->InheritMethods();
  }
  if (error) {
    Clear();
    return error;
  }
  m_loaded = 1;
  return nullptr;
}

const char* CZNSCRegistry::Load(const char* folder) {
  CallContextScope scope((std::string("SCRegistry.Load ") + folder).c_str());
  std::string prefix = folder;
  if (prefix.empty() || (prefix.back() != '/' && prefix.back() != '\\')) prefix += '/';
  FileFindData find;
  // An error on the first entry is returned as it is, even a not-found code that counts as the
  // normal end of the listing later on.
  const char* error = FileFindFirst(&find, folder);
  if (error) {
    GetLog()->Error("Empty directory specified for CZNSCRegistry::Load");
    return error;
  }
  for (;;) {
    const char* name = find.name ? find.name : "";
    // Directories are skipped rather than searched, so only files directly in the folder are
    // loaded.
    if (!(find.attributes & FILE_ATTR_DIRECTORY) && EndsWithNoCase(name, ".sc.xml")) {
      const std::string file = name;
      if ((error = AddClass((prefix + file).c_str()))) {
        GetLog()->Error("CZNScriptClass::AddClass failed for %s", file.c_str());
        FileFindClose(&find);
        return error;
      }
    }
    error = FileFindNext(&find);
    if (error) break;
  }
  FileFindClose(&find);
  // These three codes mean that the listing ran out, which is success; any other code is a real
  // failure.
  if (error == ERR_NOTFOUND || error == ERR_FILENOTFOUND || error == ERR_NOMOREFILES) return nullptr;
  return error;
}

const char* CZNSCRegistry::AddClass(const char* path) {
  CallContextScope scope((std::string("SCRegistry.AddClass ") + path).c_str());
  CZNScriptClass* cls = new CZNScriptClass();
  if (const char* error = cls->Load(path)) {
    GetLog()->Error("Load of script class from file %s failed\n", path);
    delete cls;
    return error;
  }
  // A class replaced under a name it owned leaves the map only when no
  // other entry (its second name) still holds it.
  auto enter = [this](const std::string& name, CZNScriptClass* c) {
    auto it = m_classes.find(name);
    CZNScriptClass* old = it == m_classes.end() ? nullptr : it->second;
    if (it == m_classes.end()) it = m_classes.emplace(name, c).first;
    it->second = c;
    // The view must refer to the key stored in m_classes, not to the name argument, which may not
    // live as long as the entry.
    m_byName[std::string_view(it->first)] = c;
    ++s_nameChanges;
    if (!old || old == c) return;
    // Suppose a class is held as "Tank" and "Panzer". A new class entered as "Tank" displaces it
    // there, but it lives on under "Panzer" and is deleted only when that entry is replaced too.
    for (const auto& [key, held] : m_classes) {
      if (held == old) return;
    }
    delete old;
  };
  enter(cls->GetId(), cls);
  if (!cls->GetAltId().empty()) enter(cls->GetAltId(), cls);
  return nullptr;
}

const char* CZNSCRegistry::LinkParents() {
  for (const auto& [name, cls] : m_classes) {
    if (cls->GetParentName().empty()) continue;
    // The lookup covers second names as well, so a file may name its parent by either one.
    CZNScriptClass* parent = FindClass(cls->GetParentName().c_str());
    if (!parent) {
      GetLog()->Error("Undefined class specified for parent of class %s", cls->GetId().c_str());
      return kErrInvalidParent;
    }
    cls->SetParent(parent);
  }
  // A walk longer than the number of entries has entered a loop that does
  // not hold its start; that loop is reported from one of its own members.
  const size_t bound = m_classes.size() + 1;
  for (const auto& [name, cls] : m_classes) {
    size_t steps = 0;
    // With A deriving from B, B from C and C from B, the bound is 4. The walk from A circles
    // through B and C and gives up after 4 steps, while the walk from B meets B again at its
    // second step and reports the loop.
    for (const CZNScriptClass* c = cls->GetParent(); c && steps < bound; c = c->GetParent(), ++steps) {
      if (c == cls) {
        GetLog()->Error("Script class %s derives from itself.", cls->GetId().c_str());
        return kErrLoopInTree;
      }
    }
  }
  return nullptr;
}

CZNScriptClass* CZNSCRegistry::FindClass(const char* name) const {
  return name ? FindClass(std::string_view(name)) : nullptr;
}

CZNScriptClass* CZNSCRegistry::FindClass(std::string_view name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : it->second;
}

namespace {

// The first eight bytes of a name (zeros past its end), compared before the
// rest: most class names are told apart, or fully compared, by them.
uint64_t NameHead(std::string_view name) {
  uint64_t head = 0;
  // At most eight bytes are copied, so "Tank" leaves four zero bytes. The number depends on the
  // machine's byte order and serves only for equality tests.
  std::memcpy(&head, name.data(), std::min<size_t>(name.size(), sizeof head));
  return head;
}

}  // namespace

// A kept name costs a compare instead of a hash of the name and a search of
// the registry's table.
CZNScriptClass* FindCurrentClass(std::string_view name) {
  if (!g_scRegistry) return nullptr;
  struct Kept {
    std::string name;
    uint64_t head = 0;
    CZNScriptClass* cls = nullptr;
  };
  constexpr uint32_t kKept = 8;
  static Kept kept[kKept];
  static uint32_t used = 0, next = 0, changes = 0;
  static const CZNSCRegistry* registry = nullptr;
  // The slots are dropped when the current registry is a different one or when names have changed
  // in any registry.
  if (registry != g_scRegistry || changes != CZNSCRegistry::NameChanges()) {
    registry = g_scRegistry;
    changes = CZNSCRegistry::NameChanges();
    used = next = 0;
  }
  const uint64_t head = NameHead(name);
  for (uint32_t i = 0; i < used; ++i) {
    const Kept& k = kept[i];
    // The size check settles names of up to eight bytes together with the head; for a ten-byte
    // name only the last two bytes remain to be compared.
    if (k.head == head && k.name.size() == name.size() &&
        (name.size() <= sizeof head || std::memcmp(k.name.data() + sizeof head, name.data() + sizeof head,
                                                   name.size() - sizeof head) == 0))
      return k.cls;
  }
  // A failed lookup is kept as well, as a null class, so an unknown name is also answered from the
  // slots until the names change.
  CZNScriptClass* c = g_scRegistry->FindClass(name);
  kept[next].name = name;
  kept[next].head = head;
  kept[next].cls = c;
  // The slots are filled in turn: the ninth different name overwrites the first, however often
  // that one was used.
  next = (next + 1) % kKept;
  if (used < kKept) ++used;
  return c;
}

const char* CZNSCRegistry::CreateInstance(const char* className, CZNScriptable** out) const {
  *out = nullptr;
  CallContextScope scope((std::string("SCRegistry.CreateInstance[") + (className ? className : "") + "]").c_str());
  CZNScriptClass* cls = FindClass(className);
  if (!cls) {
    GetLog()->Error("Attempting to instanciate an object of undefined class %s", className ? className : "");
    return ERR_NOTFOUND;
  }
  return CreateNativeObject(cls, out);
}

// A class held under two names is reset twice.
void CZNSCRegistry::ResetEntities() {
  for (const auto& [name, cls] : m_classes) cls->ResetEntity();
}

bool IsOfClass(const CZNScriptClass* scriptClass, const char* name) {
  if (!scriptClass || !g_scRegistry || !name) return false;
  // The named class has to be a base of scriptClass, not the other way round. A name that isn't
  // registered gives false rather than an error.
  const CZNScriptClass* found = FindCurrentClass(name);
  return found && found->IsBaseOf(scriptClass);
}

// On failure the output is left untouched, which is why CreateInstance sets it to null beforehand.
// A factory that returns null is reported as a failed allocation, and an engine class absent from
// the table as bad parameters.
const char* CreateNativeObject(CZNScriptClass* scriptClass, CZNScriptable** out) {
  if (!scriptClass) return ERR_BADPARAMS;
  for (const NativeClass& n : g_native) {
    if (scriptClass->GetCppClass() != n.name) continue;
    // Each object subsystem registers its factory; a class whose engine
    // class has none yet cannot be created.
    if (!n.factory) return ERR_BADPARAMS;
    CZNScriptable* object = n.factory(scriptClass);
    if (!object) return ERR_ALLOCFAIL;
    *out = object;
    return nullptr;
  }
  return ERR_BADPARAMS;
}
