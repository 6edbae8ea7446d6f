/*
 * Keeps lists of object handles under registered names and uses the same mechanism to name single
 * objects. An object does not store its name: it records the handle of a query, and the name is
 * the key under which the named-objects registry holds that query. SetObjectName therefore edits
 * registry entries and leaves setting the link to CZNNamedObjQuery::AddObject. Saving finds the
 * name from the query; loading registers the query before reading its handle lists. GetNameOf and
 * Find give a true result on failure, so a negated call means the lookup succeeded.
 */
#include "game/scriptapi/group_query.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <vector>

#include "game/map/map_slot.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/area_query.h"
#include "game/scriptapi/complex_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/setop_query.h"
#include "game/scriptapi/sight_query.h"
#include "game/shell/game_loop.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_manager.h"

DM_DEFINE_CLASS(CZNGroupQuery)
DM_DEFINE_CLASS(CZNNamedObjQuery)

namespace {

template <class T>
CZNPersistent* MakeQueryForLoading() {
  return new (std::nothrow) T();
}

// Loading: renames the entry that holds the query, or registers it.
template <class Q>
void RegisterLoaded(NameRegistry* registry, Q* query, const std::string& name) {
  if (!registry) return;
  // A query that already has an entry is never added again. It is renamed only when the loaded
  // name differs, so loading the same name twice changes nothing.
  if (registry->HasValue(query)) {
    if (!registry->HasEntry(name, query)) registry->Rename(query, name);
    return;
  }
  if constexpr (std::is_same_v<Q, CZNGroupQuery>) {
    registry->AddGroup(query, name);
  } else {
    registry->AddNamedObject(query, name);
  }
}

}  // namespace

// --- CZNGroupQuery ---

CZNGroupQuery::~CZNGroupQuery() {
  // All three registries are tried because the derived named queries share this destructor and may
  // be held by the named-objects or the template registry.
  for (NameRegistry* r : {GetGroupsRegistry(), GetNamedObjectsRegistry(), GetTemplateNamedObjectsRegistry()})
    if (r) r->RemoveValue(this);
}

bool CZNGroupQuery::IsValid() {
  const NameRegistry* r = GetGroupsRegistry();
  return r && r->HasValue(this);
}

int32_t CZNGroupQuery::GetNextRefresh() {
  const ThreadManager* m = GetThreadManager();
  return m ? static_cast<int32_t>(m->GetCurrentTime()) : 0;
}

bool CZNGroupQuery::ContainsObject(const CZNMapObj* object) {
  if (!object) return false;
  for (uint16_t h : result.handles) {
    // Compares the resolved object, not the handle number, so a handle that now resolves to
    // nothing or to another object does not count as a member.
    if (GetObjectByHandle(h) == static_cast<const CHandleObject*>(object)) return true;
  }
  return false;
}

void CZNGroupQuery::AddObject(CZNMapObj* object) {
  if (!object) return;
  const bool asTemplate = !g_shell.editor && (object->dwFlags & kMapObjTemplate) != 0;
  (asTemplate ? templates : result).AddUnique(object->handle);
}

void CZNGroupQuery::RemoveObject(const CZNMapObj* object) {
  if (object) result.RemoveFirst(object->handle);
}

void CZNGroupQuery::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "CZNGroupQuery");
  CZNAQuery::Persist(stream);
  std::string name;
  NameRegistry* groups = GetGroupsRegistry();
  // The name is looked up before anything is written for it, because loading needs it to rebuild
  // the registry entry.
  if (!stream->IsLoading() && (!groups || groups->GetNameOf(this, &name)))
    throw CZNPersistException(ERR_NOTFOUND);
  stream->PersistString(&name, "name");
  if (stream->IsLoading()) RegisterLoaded(groups, this, name);
  PersistHandleList(stream, &result, "QueryList", "data");
  PersistHandleList(stream, &templates, "TemplatesList", "template_object");
  PersistHandleList(stream, &justSpawned, "JustSpawnedList", "template_object");
}

// --- CZNNamedObjQuery ---

bool CZNNamedObjQuery::IsValid() {
  const NameRegistry* r = GetNamedObjectsRegistry();
  return r && r->HasValue(this);
}

void CZNNamedObjQuery::AddObject(CZNMapObj* object) {
  if (!object) return;
  // Compacting comes first so that a query left without a living object counts as empty and takes
  // the new one, instead of creating a twin.
  Compact();
  CZNScriptObj* named = KindOf<CZNScriptObj>(object);
  if (result.handles.empty()) {
    result.handles.push_back(object->handle);
    if (named) named->SetNameQuery(handle);
    return;
  }
  NameRegistry* registry = GetNamedObjectsRegistry();
  // The twin must go into the registry that holds this query, so the named objects are tried first
  // and the templates second.
  if (!registry || !registry->HasValue(this)) {
    registry = GetTemplateNamedObjectsRegistry();
    // A query that no registry holds has no name to give: the object stays
    // unnamed.
    if (!registry || !registry->HasValue(this)) return;
  }
  auto* twin = new (std::nothrow) CZNNamedObjQuery(GetThreadManager());
  if (!twin) return;
  twin->Start();
  const CZNScriptObj* first = KindOf<CZNScriptObj>(GetObjectByHandle(result.handles.front()));
  registry->AddNamedObject(twin, first ? GetObjectName(first) : std::string());
  // Recurses once only: the twin is still empty, so the call takes the branch above, stores the
  // handle and links the object to the twin. Adding B to a query that holds A leaves two queries
  // with one object each.
  twin->AddObject(object);
}

void CZNNamedObjQuery::Persist(CZNPersistStream* stream) {
  TPersistSection section(stream, "CZNNamedObjQuery");
  CZNAQuery::Persist(stream);
  uint8_t which = 0;
  std::string name;
  if (!stream->IsLoading()) {
    const NameRegistry* named = GetNamedObjectsRegistry();
    const NameRegistry* templ = GetTemplateNamedObjectsRegistry();
    if (named && !named->GetNameOf(this, &name)) {
      which = 0;
    } else if (templ && !templ->GetNameOf(this, &name)) {
      which = 1;
    } else {
      throw CZNPersistException(ERR_NOTFOUND);
    }
  }
  // The registry byte precedes the name because loading needs both to register the query. On
  // loading, 0 selects the named objects and any other value the templates.
  stream->PersistByte(&which, "whichregistry");
  stream->PersistString(&name, "name");
  if (stream->IsLoading())
    RegisterLoaded(which == 0 ? GetNamedObjectsRegistry() : GetTemplateNamedObjectsRegistry(), this, name);
  PersistHandleList(stream, &result, "QueryList", "data");
}

// --- Shared ---

void PersistHandleList(CZNPersistStream* stream, ObjList* list, const char* name, const char* itemTag) {
  TPersistSection section(stream, name);
  int32_t count = list->Count();
  {
    TPersistXmlSection properties(stream, "properties");
    stream->PersistLong(&count, "count");
  }
  if (stream->IsLoading()) {
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    // The sign check must come first, since a count of -1 would turn into 4294967295 in the cast.
    // The 2 is the size in bytes of one handle.
    stream->CheckCount(static_cast<uint32_t>(count), 2);
    list->handles.clear();
  }
  for (int32_t i = 0; i < count; ++i) {
    TPersistXmlSection object(stream, "object");
    // When loading, the list was just emptied and has no element i to read, so a placeholder goes
    // in and the stream replaces it.
    uint16_t h = stream->IsLoading() ? kNoHandle : list->handles[static_cast<size_t>(i)];
    stream->PersistWord(&h, itemTag);
    if (stream->IsLoading()) list->handles.push_back(h);
  }
}

void RegisterGroupQueryClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(25, CZNGroupQuery::s_className, MakeQueryForLoading<CZNGroupQuery>);
  g_classRegistry->Register(26, CZNNamedObjQuery::s_className, MakeQueryForLoading<CZNNamedObjQuery>);
  RegisterComplexQueryClasses();
  RegisterSetOpQueryClasses();
  RegisterAreaQueryClasses();
  RegisterSightQueryClass();
}

namespace {
// The distinct queries of a registry in handle order (a query registered
// under several names is visited once; handles, not addresses, order them).
std::vector<CZNAQuery*> DistinctQueries(const NameRegistry* registry) {
  std::vector<CZNAQuery*> out;
  if (!registry) return out;
  for (const auto& [name, q] : registry->Entries()) out.push_back(q);
  // Sorting puts repeated queries side by side, which std::unique needs. Entries with handles 7,
  // 3, 7 become 3, 7, 7 and then 3, 7.
  std::sort(out.begin(), out.end(), [](const CZNAQuery* a, const CZNAQuery* b) { return a->handle < b->handle; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
}  // namespace

void RemoveFromAllGroups(CZNMapObj* object) {
  if (!object) return;
  for (CZNAQuery* q : DistinctQueries(GetGroupsRegistry())) {
    // Named queries derive from CZNGroupQuery and would pass this cast too; other kinds of query
    // are skipped.
    if (auto* g = KindOf<CZNGroupQuery>(q)) g->RemoveObject(object);
  }
}

void RemoveFromRegistryQueries(CZNMapObj* object) {
  if (!object) return;
  for (const NameRegistry* r : {GetGroupsRegistry(), GetNamedObjectsRegistry()}) {
    for (CZNAQuery* q : DistinctQueries(r)) {
      auto* g = KindOf<CZNGroupQuery>(q);
      // The membership test resolves handles to objects, while RemoveObject compares handles only.
      // The test therefore keeps the list untouched unless a member really is this object.
      if (g && g->ContainsObject(object)) g->RemoveObject(object);
    }
  }
}

std::string GetObjectName(const CZNScriptObj* object) {
  std::string name;
  const NameRegistry* r = GetNamedObjectsRegistry();
  if (!object || !r || object->GetNameQuery() == kNoHandle) return name;
  // A recorded handle may no longer resolve to a query; the name then stays empty, as it does when
  // the registry has no entry for the query.
  const CZNAQuery* q = KindOf<CZNAQuery>(GetObjectByHandle(object->GetNameQuery()));
  if (q) r->GetNameOf(q, &name);
  return name;
}

void SetObjectName(CZNScriptObj* object, const std::string& name) {
  NameRegistry* r = GetNamedObjectsRegistry();
  if (!object || !r) return;
  CZNNamedObjQuery* own = KindOf<CZNNamedObjQuery>(GetObjectByHandle(object->GetNameQuery()));
  if (name.empty()) {
    if (own) {
      r->RemoveValue(own);
      if (NameRegistry* t = GetTemplateNamedObjectsRegistry()) t->RemoveValue(own);
      delete own;
    }
    // Resetting the link makes GetObjectName return an empty string at once, without a lookup.
    object->SetNameQuery(kNoHandle);
    return;
  }
  std::string current;
  // Only a query with an entry in the named-objects registry is renamed. Otherwise the object goes
  // on to join or create a query as if it had no name.
  if (own && !r->GetNameOf(own, &current)) {
    if (current != name) r->Rename(own, name);
    return;
  }
  CZNAQuery* found = nullptr;
  if (!r->Find(name, &found)) {
    if (auto* q = KindOf<CZNNamedObjQuery>(found)) {
      // The name is already in use: an empty query takes the object, an occupied one makes a twin
      // under the same name.
      q->AddObject(object);
      return;
    }
  }
  auto* q = new (std::nothrow) CZNNamedObjQuery(nullptr);
  if (!q) return;
  q->Start();
  r->AddNamedObject(q, name);
  q->AddObject(object);
}
