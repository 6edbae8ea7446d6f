#include "game/scriptapi/name_registry.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <optional>
#include <type_traits>

#include "game/scriptapi/area_query.h"
#include "game/scriptapi/attached_query.h"
#include "game/scriptapi/complex_query.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/settlement_query.h"
#include "game/scriptapi/setop_query.h"
#include "game/scriptapi/sight_query.h"
#include "persist/persist_stream.h"
#include "persist/persist_stream_binary.h"

const char ERR_NAMEEXISTS[] = "NAMEEXISTS";

namespace {

NameRegistry* g_groups = nullptr;
NameRegistry* g_namedObjects = nullptr;
NameRegistry* g_templateNamedObjects = nullptr;
std::array<std::vector<CZNAQuery*>, static_cast<size_t>(QueryListKind::kCount)> g_lists;
CZNAQuery* g_partyQuery = nullptr;

// Destroys every query of a registry regardless of its count, each once.
void DestroyRegistry(NameRegistry*& registry) {
  if (!registry) return;
  while (!registry->Empty()) {
    CZNAQuery* q = registry->Entries().front().second;
    registry->RemoveValue(q);
    // A named query may also stand in the other named registry.
    for (NameRegistry* other : {g_groups, g_namedObjects, g_templateNamedObjects})
      if (other && other != registry) other->RemoveValue(q);
    delete q;
  }
  delete registry;
  registry = nullptr;
}

// The query's destructor takes it out of its list; one that does not (a
// class without a list of its own) is taken out here, so the loop ends.
void DestroyList(QueryListKind kind) {
  std::vector<CZNAQuery*>& list = QueryInstances(kind);
  while (!list.empty()) {
    CZNAQuery* q = list.front();
    delete q;
    if (!list.empty() && list.front() == q) list.erase(list.begin());
  }
}

template <class Q>
void PersistRegistry(CZNPersistStream* stream, NameRegistry*& registry, const char* section) {
  if (stream->IsLoading()) {
    delete registry;
    registry = new NameRegistry(true);
  }
  TPersistSection guard(stream, section);
  const auto entries = registry->Entries();
  int32_t count = static_cast<int32_t>(entries.size());
  stream->PersistLong(&count, "count");
  if (stream->IsLoading()) {
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(static_cast<uint32_t>(count), 6);  // name length and object pointer at least
  }
  for (int32_t i = 0; i < count; ++i) {
    std::string name = stream->IsLoading() ? std::string() : entries[static_cast<size_t>(i)].first;
    stream->PersistString(&name, "name");
    CZNPersistent* o = stream->PersistObject(stream->IsLoading() ? nullptr : entries[static_cast<size_t>(i)].second,
                                             "data");
    if (!stream->IsLoading()) continue;
    Q* q = KindOf<Q>(o);
    if (!q) throw CZNPersistException(ERR_INVALIDFORMAT);
    // The query's own Persist may have registered it already.
    if (registry->HasEntry(name, q)) continue;
    if constexpr (std::is_same_v<Q, CZNGroupQuery>) {
      registry->AddGroup(q, name);
    } else {
      registry->AddNamedObject(q, name);
    }
  }
}

struct ListRow {
  QueryListKind kind;
  const char* section;
  const char* item;
  bool wrapped;  // "properties" around the count, "object" around each item
  const char* className;  // what each loaded object must be
};
const ListRow kListRows[] = {
    {QueryListKind::kClassPlayerArea, "CZNClassPlayerAreaQuery", "cpa-query", true,
     CZNClassPlayerAreaQuery::s_className},
    {QueryListKind::kSetOp, "SetOpAreaQueries", "setopquery", false, CZNSetOpQuery::s_className},
    {QueryListKind::kBuildingsInSettlement, "BuildingInSettlementQueries", "bis-query", true,
     CZNBuildingsInSettlementQuery::s_className},
    {QueryListKind::kUnitsInSettlement, "UnitsInSettlementQueries", "uis-query", false,
     CZNUnitsInSettlementQuery::s_className},
    {QueryListKind::kPlayerFlags, "playerflagqueries", "pflagsquery", true, CZNPlayerFlagsQuery::s_className},
    {QueryListKind::kCircleArea, "CZNMapAreaQueries", "ma-query", true, CZNCircleAreaQuery::s_className},
    {QueryListKind::kRectArea, "CZNMapAreaQueries", "ma-query", true, CZNRectAreaQuery::s_className},
    {QueryListKind::kObjsInSight, "ObjsInSightQueries", "ois-query", true, CZNObjsInSightQuery::s_className},
    {QueryListKind::kAttachedUnits, "AttachedUnitsQueries", "au-query", true, CZNAttachedUnitsQuery::s_className},
};

void PersistList(CZNPersistStream* stream, const ListRow& row) {
  std::vector<CZNAQuery*>& list = QueryInstances(row.kind);
  TPersistSection section(stream, row.section);
  int32_t count = static_cast<int32_t>(list.size());
  {
    std::optional<TPersistXmlSection> properties;
    if (row.wrapped) properties.emplace(stream, "properties");
    stream->PersistLong(&count, "count");
  }
  std::vector<CZNAQuery*> loaded;
  if (stream->IsLoading()) {
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(static_cast<uint32_t>(count), 2);
  }
  const std::vector<CZNAQuery*> saved = list;
  for (int32_t i = 0; i < count; ++i) {
    std::optional<TPersistXmlSection> object;
    if (row.wrapped) object.emplace(stream, "object");
    CZNPersistent* o = stream->PersistObject(stream->IsLoading() ? nullptr : saved[static_cast<size_t>(i)], row.item);
    if (!stream->IsLoading()) continue;
    CZNAQuery* q = KindOf<CZNAQuery>(o);
    const bool fits = q && o->IsKindOf(row.className);
    // The plain lists skip what is not of their class; in the others a
    // null or foreign object is a damaged save.
    if (!fits && row.wrapped) throw CZNPersistException(ERR_INVALIDFORMAT);
    if (fits) loaded.push_back(q);
  }
  if (stream->IsLoading()) list = loaded;
}

}  // namespace

// --- NameRegistry ---

const char* NameRegistry::Add(CZNAQuery* query, const std::string& name) {
  if (multi) {
    multiEntries.emplace_hint(multiEntries.upper_bound(name), name, query);
    return nullptr;
  }
  if (uniqueEntries.count(name)) return ERR_NAMEEXISTS;
  uniqueEntries.emplace(name, query);
  return nullptr;
}

const char* NameRegistry::AddGroup(CZNGroupQuery* query, const std::string& name) { return Add(query, name); }

const char* NameRegistry::AddNamedObject(CZNNamedObjQuery* query, const std::string& name) {
  return Add(query, name);
}

const char* NameRegistry::Find(const std::string& name, CZNAQuery** out) const {
  if (multi) {
    // The first registered of equal names is the lower bound.
    auto it = multiEntries.lower_bound(name);
    if (it == multiEntries.end() || it->first != name) return ERR_NOTFOUND;
    *out = it->second;
    return nullptr;
  }
  auto it = uniqueEntries.find(name);
  if (it == uniqueEntries.end()) return ERR_NOTFOUND;
  *out = it->second;
  return nullptr;
}

const char* NameRegistry::RemoveValue(const CZNAQuery* query) {
  size_t erased = 0;
  if (multi) {
    erased = std::erase_if(multiEntries, [query](const auto& e) { return e.second == query; });
  } else {
    erased = std::erase_if(uniqueEntries, [query](const auto& e) { return e.second == query; });
  }
  return erased ? nullptr : ERR_NOTFOUND;
}

bool NameRegistry::HasValue(const CZNAQuery* query) const {
  std::string unused;
  return GetNameOf(query, &unused) == nullptr;
}

const char* NameRegistry::GetNameOf(const CZNAQuery* query, std::string* out) const {
  if (multi) {
    for (const auto& [name, q] : multiEntries)
      if (q == query) return *out = name, nullptr;
  } else {
    for (const auto& [name, q] : uniqueEntries)
      if (q == query) return *out = name, nullptr;
  }
  return ERR_NOTFOUND;
}

const char* NameRegistry::Rename(const CZNAQuery* query, const std::string& name) {
  if (!multi && uniqueEntries.count(name)) return ERR_NAMEEXISTS;
  if (multi) {
    for (auto it = multiEntries.begin(); it != multiEntries.end(); ++it) {
      if (it->second != query) continue;
      CZNAQuery* q = it->second;
      multiEntries.erase(it);
      multiEntries.emplace_hint(multiEntries.upper_bound(name), name, q);
      return nullptr;
    }
  } else {
    for (auto it = uniqueEntries.begin(); it != uniqueEntries.end(); ++it) {
      if (it->second != query) continue;
      CZNAQuery* q = it->second;
      uniqueEntries.erase(it);
      uniqueEntries.emplace(name, q);
      return nullptr;
    }
  }
  return ERR_NOTFOUND;
}

bool NameRegistry::HasEntry(const std::string& name, const CZNAQuery* query) const {
  if (!multi) {
    auto it = uniqueEntries.find(name);
    return it != uniqueEntries.end() && it->second == query;
  }
  auto [from, to] = multiEntries.equal_range(name);
  for (auto it = from; it != to; ++it)
    if (it->second == query) return true;
  return false;
}

std::vector<std::pair<std::string, CZNAQuery*>> NameRegistry::Entries() const {
  std::vector<std::pair<std::string, CZNAQuery*>> out;
  if (multi) {
    out.assign(multiEntries.begin(), multiEntries.end());
  } else {
    out.assign(uniqueEntries.begin(), uniqueEntries.end());
  }
  return out;
}

// --- The registries ---

NameRegistry* GetGroupsRegistry() { return g_groups; }
NameRegistry* GetNamedObjectsRegistry() { return g_namedObjects; }
NameRegistry* GetTemplateNamedObjectsRegistry() { return g_templateNamedObjects; }

void CreateNameRegistries() {
  for (NameRegistry** r : {&g_groups, &g_namedObjects, &g_templateNamedObjects}) {
    delete *r;
    *r = new NameRegistry(true);
  }
}

void DestroyAllQueries() {
  // Set operations first, newest first: each releases operands that are
  // still alive (an operand is always older than the set operations made
  // of it), and no later step meets a query they destroyed.
  std::vector<CZNAQuery*>& setOps = QueryInstances(QueryListKind::kSetOp);
  while (!setOps.empty()) {
    CZNAQuery* q = setOps.back();
    delete q;
    if (!setOps.empty() && setOps.back() == q) setOps.pop_back();
  }
  DestroyRegistry(g_groups);
  DestroyRegistry(g_namedObjects);
  DestroyRegistry(g_templateNamedObjects);
  for (QueryListKind k : {QueryListKind::kClassPlayerArea,
                          QueryListKind::kBuildingsInSettlement, QueryListKind::kUnitsInSettlement,
                          QueryListKind::kPlayerFlags, QueryListKind::kCircleArea, QueryListKind::kRectArea,
                          QueryListKind::kObjsInSight, QueryListKind::kAttachedUnits}) {
    DestroyList(k);
  }
  // The party query goes whatever script values still count on it (they
  // name it by handle, which then resolves to nothing).
  if (g_partyQuery) {
    CZNAQuery* party = g_partyQuery;
    g_partyQuery = nullptr;
    delete party;
  }
  DestroyList(QueryListKind::kObj);
}

std::string GetNamedObjQueryName(const CZNAQuery* query) {
  std::string name;
  if (g_namedObjects) g_namedObjects->GetNameOf(query, &name);
  return name;
}

std::vector<CZNAQuery*>& QueryInstances(QueryListKind kind) { return g_lists[static_cast<size_t>(kind)]; }

CZNAQuery*& PartyQuery() { return g_partyQuery; }

namespace {

// The queries the loaded block holds, each once, with the number of
// references the block itself accounts for: the registries one, the party
// pointer one, and one per set operation naming it as an operand. Entries
// are found by handle (a handle names one object); `state` marks set
// operations being walked (1) or done (2).
struct Holders {
  struct Entry {
    CZNAQuery* query;
    int32_t held;
    uint8_t state;
  };
  std::vector<Entry> entries;
  std::vector<int32_t> byHandle = std::vector<int32_t>(0x10000, -1);

  // The entry of the query; `isNew` tells whether it was just added.
  size_t Index(CZNAQuery* q, bool* isNew = nullptr) {
    int32_t& slot = byHandle[q->handle];
    if (slot >= 0 && entries[static_cast<size_t>(slot)].query == q) {
      if (isNew) *isNew = false;
      return static_cast<size_t>(slot);
    }
    // A handle shared with another query (only a damaged save) is searched.
    for (size_t i = 0; slot >= 0 && i < entries.size(); ++i) {
      if (entries[i].query != q) continue;
      if (isNew) *isNew = false;
      return i;
    }
    if (slot < 0) slot = static_cast<int32_t>(entries.size());
    entries.push_back(Entry{q, 0, 0});
    if (isNew) *isNew = true;
    return entries.size() - 1;
  }
};

// Follows the operands of a set operation; a set operation that reaches
// itself again is a damaged save (a real one is always newer than its
// operands).
void WalkOperands(size_t index, Holders* holders) {
  auto* setOp = KindOf<CZNSetOpQuery>(holders->entries[index].query);
  if (!setOp || holders->entries[index].state == 2) return;
  if (holders->entries[index].state == 1) throw CZNPersistException(ERR_INVALIDFORMAT);
  holders->entries[index].state = 1;
  for (CZNAQuery* operand : {setOp->query1, setOp->query2}) {
    if (!operand) continue;
    const size_t at = holders->Index(operand);
    ++holders->entries[at].held;
    WalkOperands(at, holders);
  }
  holders->entries[index].state = 2;
}

// A loaded count below the references the block shows would let a release
// destroy a query that is still held: such a block is refused.
void CheckLoadedCounts() {
  Holders holders;
  for (NameRegistry* r : {g_groups, g_namedObjects, g_templateNamedObjects}) {
    if (!r) continue;
    for (const auto& [name, q] : r->Entries()) holders.entries[holders.Index(q)].held = 1;
  }
  // Each listed query once; every set operation named as an operand is
  // listed, older (earlier) than the set operations made of it, as the
  // clean-up expects.
  for (const auto& list : g_lists) {
    for (CZNAQuery* q : list) {
      bool isNew = false;
      holders.Index(q, &isNew);
      if (!isNew) throw CZNPersistException(ERR_INVALIDFORMAT);
    }
  }
  const std::vector<CZNAQuery*>& setOps = QueryInstances(QueryListKind::kSetOp);
  // Positions by handle, sized by the set operations (a load has few).
  std::map<uint16_t, size_t> position;
  for (size_t i = 0; i < setOps.size(); ++i) position[setOps[i]->handle] = i;
  for (size_t i = 0; i < setOps.size(); ++i) {
    const auto* setOp = static_cast<const CZNSetOpQuery*>(setOps[i]);
    for (CZNAQuery* operand : {setOp->query1, setOp->query2}) {
      if (!KindOf<CZNSetOpQuery>(operand)) continue;
      const auto at = position.find(operand->handle);
      if (at == position.end() || setOps[at->second] != operand || at->second >= i)
        throw CZNPersistException(ERR_INVALIDFORMAT);
    }
  }
  if (g_partyQuery) ++holders.entries[holders.Index(g_partyQuery)].held;
  const size_t roots = holders.entries.size();
  for (size_t i = 0; i < roots; ++i) WalkOperands(i, &holders);
  for (const Holders::Entry& e : holders.entries)
    if (e.query->refcount < e.held) throw CZNPersistException(ERR_INVALIDFORMAT);
}

// After a failed load the stream destroys what it created in creation
// order; a set operation must then not release operands that may be gone
// already, so the ones this load made let go of theirs first.
void DetachLoadedSetOps(CZNPersistStream* stream) {
  auto* load = KindOf<CZNPersistStreamLoad>(stream);
  if (!load) return;
  for (uint32_t i = 0; i < load->GetCreatedCount(); ++i) {
    if (auto* setOp = KindOf<CZNSetOpQuery>(load->GetCreatedObject(i))) {
      setOp->query1 = nullptr;
      setOp->query2 = nullptr;
    }
  }
}

// After a failed load the stream destroys what it created; the registries,
// the lists and the party pointer let go of those objects first (every
// occurrence: a damaged save may list a query twice), so nothing keeps a
// pointer to a destroyed query.
void ForgetLoadedQueries(CZNPersistStream* stream) {
  auto* load = KindOf<CZNPersistStreamLoad>(stream);
  if (!load) return;
  for (uint32_t i = 0; i < load->GetCreatedCount(); ++i) {
    auto* q = KindOf<CZNAQuery>(load->GetCreatedObject(i));
    if (!q) continue;
    for (NameRegistry* r : {g_groups, g_namedObjects, g_templateNamedObjects})
      if (r) r->RemoveValue(q);
    for (auto& list : g_lists) std::erase(list, q);
    if (g_partyQuery == q) g_partyQuery = nullptr;
  }
}

void PersistBlock(CZNPersistStream* stream) {
  {
    TPersistSection section(stream, "NameRegistries");
    PersistRegistry<CZNGroupQuery>(stream, g_groups, "GroupsRegMap");
    PersistRegistry<CZNNamedObjQuery>(stream, g_namedObjects, "NamedObjectsRegMap");
    PersistRegistry<CZNNamedObjQuery>(stream, g_templateNamedObjects, "TemplateNamedObjectsRegMap");
  }
  TPersistSection section(stream, "OtherQueries");
  for (const ListRow& row : kListRows) PersistList(stream, row);
  {
    TPersistSection party(stream, "PartyQuery");
    CZNPersistent* o = stream->PersistObject(stream->IsLoading() ? nullptr : g_partyQuery, "query");
    if (stream->IsLoading()) {
      if (o && !KindOf<CZNPartyQuery>(o)) throw CZNPersistException(ERR_INVALIDFORMAT);
      g_partyQuery = KindOf<CZNPartyQuery>(o);
    }
  }
  PersistList(stream, ListRow{QueryListKind::kObj, "ObjQueries", "obj-query", true, CZNObjQuery::s_className});
  if (stream->IsLoading()) CheckLoadedCounts();
}

}  // namespace

void PersistNameRegistries(CZNPersistStream* stream) {
  if (!stream->IsLoading()) {
    if (!g_groups || !g_namedObjects || !g_templateNamedObjects) CreateNameRegistries();
    PersistBlock(stream);
    return;
  }
  try {
    PersistBlock(stream);
  } catch (...) {
    DetachLoadedSetOps(stream);
    ForgetLoadedQueries(stream);
    throw;
  }
}

CZNGroupQuery* FindOrCreateGroup(const std::string& name) {
  if (!g_groups) return nullptr;
  CZNAQuery* found = nullptr;
  if (!g_groups->Find(name, &found)) return KindOf<CZNGroupQuery>(found);
  auto* g = new (std::nothrow) CZNGroupQuery(nullptr);
  if (!g) return nullptr;
  g->Start();
  g_groups->AddGroup(g, name);
  return g;
}

CZNNamedObjQuery* FindOrCreateNamedObject(const std::string& name) {
  if (!g_namedObjects) return nullptr;
  CZNAQuery* found = nullptr;
  if (!g_namedObjects->Find(name, &found)) return KindOf<CZNNamedObjQuery>(found);
  auto* q = new (std::nothrow) CZNNamedObjQuery(nullptr);
  if (!q) return nullptr;
  q->Start();
  g_namedObjects->AddNamedObject(q, name);
  return q;
}
