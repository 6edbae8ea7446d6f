/*
 * Fills polled queries with the handles of buildings or units that belong to a settlement found by
 * name. A refresh resets the result, takes the settlement's view from FindQuerySettlement,
 * resolves the class name and appends the handles whose class matches. The view is one shared
 * static that the next successful lookup overwrites, so a caller uses or copies it before looking
 * up another settlement. The find-or-create functions put a new query on the QueryInstances list
 * of its kind and start it, and the destructor takes it off again, so that no destroyed query
 * stays listed.
 */
#include "game/scriptapi/settlement_query.h"

#include <algorithm>
#include <new>

#include "foundation/format.h"
#include "foundation/log.h"
#include "game/map/map.h"
#include "game/objects/holder.h"
#include "game/objects/script_obj.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/area_query.h"
#include "script/script_host.h"
#include "game/scriptapi/script_class.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNBuildingsInSettlementQuery)
DM_DEFINE_CLASS(CZNUnitsInSettlementQuery)

namespace {

constexpr int32_t kBuildingsInterval = 1000;
constexpr int32_t kUnitsInterval = 2000;

// The view of the last settlement looked up (FindQuerySettlement).
TQuerySettlement g_found;

// The factories in RegisterSettlementQueryClasses build queries without listing them, so a query
// that is not on the list is accepted. The test against end() is needed because erasing end() is
// undefined.
void SettlementQueryUnlist(QueryListKind kind, const CZNAQuery* q) {
  std::vector<CZNAQuery*>& list = QueryInstances(kind);
  auto it = std::find(list.begin(), list.end(), q);
  if (it != list.end()) list.erase(it);
}

// The match runs one way: an object of a derived class counts for its base class, not the reverse.
// A null on either side is no match, so a class name that resolves to null leaves a query empty
// instead of matching everything.
bool DerivesOrIs(const CZNScriptClass* own, const CZNScriptClass* c) {
  return own && c && (own == c || own->DerivesFrom(c));
}

}  // namespace

const TQuerySettlement* FindQuerySettlement(const std::string& name) {
  CZNMap* map = GetCurrentMap();
  if (!map) return nullptr;
  for (const CZNSettlement* st : map->settlements) {
    if (!st || st->name != name) continue;
    g_found.name = st->name;
    g_found.buildings.assign(st->buildinglist.handles.begin(), st->buildinglist.handles.end());
    const CZNHolder* h = st->GetHolder();
    g_found.holder = h ? h->handle : 0xFFFF;
    // The view still holds the units of the last settlement found. Without this clear, a
    // settlement that has no holder would show them as its own.
    g_found.heldUnits.clear();
    if (h) g_found.heldUnits.assign(h->list.handles.begin(), h->list.handles.end());
    return &g_found;
  }
  return nullptr;
}

// --- CZNBuildingsInSettlementQuery ---

CZNBuildingsInSettlementQuery::CZNBuildingsInSettlementQuery(const std::string& settlement, const std::string& cls)
    : CZNComplexQuery(nullptr, kBuildingsInterval), settlement_name(settlement), className(cls) {}

CZNBuildingsInSettlementQuery::~CZNBuildingsInSettlementQuery() {
  SettlementQueryUnlist(QueryListKind::kBuildingsInSettlement, this);
}

void CZNBuildingsInSettlementQuery::Refresh() {
  // Resetting before the lookup means a settlement that has vanished since the last refresh leaves
  // an empty result, not the old handles.
  Reset();
  const TQuerySettlement* s = FindQuerySettlement(settlement_name);
  if (!s) {
    GetLog()->Write("\r\n ");
    GetLog()->WriteLines("Settlement %s not found", settlement_name.c_str());
    return;
  }
  // Dead buildings still in the settlement's list count.
  const CZNScriptClass* c = FindScriptClass(className);
  // Handles are appended in the settlement's own order, and nothing is sorted or merged here,
  // unlike in the units query.
  for (uint16_t h : s->buildings) {
    const CZNMapObj* b = KindOf<CZNMapObj>(GetObjectByHandle(h));
    if (b && DerivesOrIs(b->GetScriptClass(), c)) result.handles.push_back(h);
  }
}

void CZNBuildingsInSettlementQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNBuildingsInSettlementQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistString(&className, "class");
  stream->PersistString(&settlement_name, "settlement_name");
}

// --- CZNUnitsInSettlementQuery ---

CZNUnitsInSettlementQuery::CZNUnitsInSettlementQuery(const std::string& settlement, const std::string& cls,
                                                     int32_t which)
    : CZNComplexQuery(nullptr, kUnitsInterval), which_units(which), settlement_name(settlement), className(cls) {}

CZNUnitsInSettlementQuery::~CZNUnitsInSettlementQuery() { SettlementQueryUnlist(QueryListKind::kUnitsInSettlement, this); }

void CZNUnitsInSettlementQuery::Refresh() {
  Reset();
  const TQuerySettlement* s = FindQuerySettlement(settlement_name);
  // A missing settlement is reported as a script error here, while the buildings query writes it
  // to the log.
  if (!s) {
    char text[320];
    Format(text, sizeof text, "Settlement %s not found", settlement_name.c_str());
    ReportScriptError(text);
    return;
  }
  CZNScriptClass* c = FindScriptClass(className);
  // Two tests choose the sources: 0 takes the held units and returns below, 1 skips this block and
  // searches around the buildings, and 2 does both.
  if (which_units != 1) {
    // Held units are not tested for death.
    const std::vector<uint16_t> held = s->heldUnits;
    for (uint16_t h : held) {
      const CZNMapObj* u = KindOf<CZNMapObj>(GetObjectByHandle(h));
      if (u && DerivesOrIs(u->GetScriptClass(), c)) result.handles.push_back(h);
    }
  }
  // Leaving before the sort keeps the holder's order for 0.
  if (which_units == 0) return;
  if (c) {
    // Live, non-template objects of the class within each building's sight;
    // a unit near several buildings is gathered several times, then merged.
    const std::vector<CZNScriptClass*> classes{c};
    for (uint16_t h : s->buildings) {
      const CZNScriptObj* b = KindOf<CZNScriptObj>(GetObjectByHandle(h));
      if (!b) continue;
      bool found = false;
      SearchCircleArea(b->x, b->y, b->sight, classes, true, &result, &found);
    }
  }
  // std::unique drops equal neighbours only, so the sort has to come first: 7, 3, 7 becomes 3, 7,
  // 7 and then 3, 7. For 2 this also merges a unit gathered from both sources.
  std::sort(result.handles.begin(), result.handles.end());
  result.handles.erase(std::unique(result.handles.begin(), result.handles.end()), result.handles.end());
}

void CZNUnitsInSettlementQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNUnitsInSettlementQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistString(&className, "class");
  stream->PersistString(&settlement_name, "settlement_name");
  stream->PersistLong(&which_units, "which_units");
  // Refresh would treat a stray value such as 3 like 2, since it is neither 1 nor 0, so a bad
  // value is refused while loading.
  if (stream->IsLoading() && (which_units < 0 || which_units > 2)) throw CZNPersistException(ERR_INVALIDFORMAT);
}

// --- Find or create ---

CZNBuildingsInSettlementQuery* FindOrCreateBuildingsInSettlementQuery(const std::string& settlement,
                                                                      const std::string& cls) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kBuildingsInSettlement)) {
    auto* b = static_cast<CZNBuildingsInSettlementQuery*>(q);
    if (b->settlement_name == settlement && b->className == cls) return b;
  }
  auto* q = new (std::nothrow) CZNBuildingsInSettlementQuery(settlement, cls);
  if (!q) return nullptr;
  // Listed before Start, so the query can already be found while Start runs. A failed allocation
  // has returned null above and leaves the list unchanged.
  QueryInstances(QueryListKind::kBuildingsInSettlement).push_back(q);
  q->Start();
  return q;
}

CZNUnitsInSettlementQuery* FindOrCreateUnitsInSettlementQuery(const std::string& settlement, const std::string& cls,
                                                              int32_t which) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kUnitsInSettlement)) {
    auto* u = static_cast<CZNUnitsInSettlementQuery*>(q);
    // which_units is part of the key, so one settlement and class can have separate queries for 0,
    // 1 and 2.
    if (u->settlement_name == settlement && u->className == cls && u->which_units == which) return u;
  }
  auto* q = new (std::nothrow) CZNUnitsInSettlementQuery(settlement, cls, which);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kUnitsInSettlement).push_back(q);
  q->Start();
  return q;
}

void RegisterSettlementQueryClasses() {
  if (!g_classRegistry) return;
  g_classRegistry->Register(45, CZNBuildingsInSettlementQuery::s_className,
                            [] { return static_cast<CZNPersistent*>(new (std::nothrow) CZNBuildingsInSettlementQuery()); });
  g_classRegistry->Register(46, CZNUnitsInSettlementQuery::s_className,
                            [] { return static_cast<CZNPersistent*>(new (std::nothrow) CZNUnitsInSettlementQuery()); });
}
