/*
 * Keeps the handle lists of set-operation and single-object queries up to date. The FindOrCreate
 * functions return a listed query with the same key, or make one, list it and start it; the
 * destructors take it off the list again. Refresh rebuilds the handles: a set operation pulls its
 * operands' results, which may refresh them in turn, and an object query checks that its object
 * still lives. The registered factories make blank queries, which Persist then fills on loading.
 */
#include "game/scriptapi/setop_query.h"

#include <algorithm>
#include <new>
#include <vector>

#include "foundation/format.h"
#include "game/scriptapi/obj_list.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNSetOpQuery)
DM_DEFINE_CLASS(CZNObjQuery)

namespace {

// Added to the clock at a refresh to give the next one: a set operation refreshed at 50 is due
// again at 2050.
constexpr int32_t kSetOpInterval = 2000;
constexpr int32_t kObjInterval = 1000;

void Unlist(QueryListKind kind, const CZNAQuery* q) {
  std::vector<CZNAQuery*>& list = QueryInstances(kind);
  auto it = std::find(list.begin(), list.end(), q);
  if (it != list.end()) list.erase(it);
}

template <class T>
CZNPersistent* MakeForLoading() {
  return new (std::nothrow) T();
}

// std::set_union needs rising input. Sorting a copy leaves the order of the query's own handles as
// it was.
std::vector<uint16_t> SortedCopy(CZNAQuery* q) {
  q->Compact();
  const auto& h = q->GetResult().handles;
  std::vector<uint16_t> out(h.begin(), h.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Appends to `out` the handles of `from` (in order) whose membership in
// `tested` is `keep`. A refreshed query that is not due answers Contains
// from its cached handles, and nothing here moves the clock or changes that
// cache, so its handles are looked up in a sorted copy instead of searched
// one by one; any other query is asked for each handle.
void AppendByMembership(const std::vector<uint16_t>& from, CZNAQuery* tested, bool keep,
                        std::deque<uint16_t>* out) {
  CZNComplexQuery* cached = KindOf<CZNComplexQuery>(tested);
  if (cached && !cached->IsDue()) {
    std::vector<uint16_t> sorted(cached->result.handles.begin(), cached->result.handles.end());
    std::sort(sorted.begin(), sorted.end());
    // Walking `from` rather than the sorted copy keeps its order: {4, 7, 2} tested against {7}
    // with keep false gives {4, 2}.
    for (uint16_t h : from)
      if (std::binary_search(sorted.begin(), sorted.end(), h) == keep) out->push_back(h);
    return;
  }
  for (uint16_t h : from)
    if (tested->Contains(h) == keep) out->push_back(h);
}

}  // namespace

// --- CZNSetOpQuery ---

CZNSetOpQuery::CZNSetOpQuery(int32_t op, CZNAQuery* first, CZNAQuery* second)
    : CZNComplexQuery(nullptr, kSetOpInterval), operation(op), query1(first), query2(second) {
  if (query1) query1->AddRef();
  if (query2) query2->AddRef();
}

CZNSetOpQuery::~CZNSetOpQuery() {
  // Leaves the list before the operands are released, so a lookup during those releases cannot
  // return this half-destroyed query.
  Unlist(QueryListKind::kSetOp, this);
  ReleaseQuery(query1);
  ReleaseQuery(query2);
}

void CZNSetOpQuery::Refresh() {
  Reset();
  if (!query1 || !query2) return;
  auto& out = result.handles;
  switch (operation) {
    case 0: {
      const std::vector<uint16_t> a = SortedCopy(query1), b = SortedCopy(query2);
      std::vector<uint16_t> u;
      // A handle found in both operands comes out once, and the result is in handle order, not
      // operand order: {5, 3} and {3, 9} give {3, 5, 9}.
      std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(u));
      out.assign(u.begin(), u.end());
      break;
    }
    case 1: {
      // Walks the operand with the shorter interval, or the second one on a tie. The casts make a
      // negative interval compare as a very long one: -1 counts as 4294967295.
      const bool firstWalks =
          static_cast<uint32_t>(query1->GetRefreshInterval()) < static_cast<uint32_t>(query2->GetRefreshInterval());
      CZNAQuery* walked = firstWalks ? query1 : query2;
      CZNAQuery* tested = firstWalks ? query2 : query1;
      walked->Compact();
      // A copy: a test of membership may refresh the walked query (the two
      // can be one). A vector takes one block where a deque takes two.
      const std::deque<uint16_t>& walkedHandles = walked->GetResult().handles;
      const std::vector<uint16_t> copy(walkedHandles.begin(), walkedHandles.end());
      AppendByMembership(copy, tested, true, &out);
      break;
    }
    case 2: {
      query1->Compact();
      const std::deque<uint16_t>& firstHandles = query1->GetResult().handles;
      // Copied because query2 may be query1 itself, and its Contains could then refresh the
      // handles being walked.
      const std::vector<uint16_t> copy(firstHandles.begin(), firstHandles.end());
      AppendByMembership(copy, query2, false, &out);
      break;
    }
    default:
      break;
  }
}

std::string CZNSetOpQuery::DumpText() const {
  char text[160];
  Format(text, sizeof text, "operation=%d\n1st query handle=%d\n2nd query handle=%d\n", operation,
         query1 ? query1->handle : 0xFFFF, query2 ? query2->handle : 0xFFFF);
  return text;
}

void CZNSetOpQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNSetOpQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistLong(&operation, "operation");
  if (stream->IsLoading() && (operation < 0 || operation > 2)) throw CZNPersistException(ERR_BADPARAMS);
  CZNPersistent* a = stream->PersistObject(query1, "query1");
  CZNPersistent* b = stream->PersistObject(query2, "query2");
  if (stream->IsLoading()) {
    // The operands' saved counts already hold this query's references.
    query1 = KindOf<CZNAQuery>(a);
    query2 = KindOf<CZNAQuery>(b);
    if (!query1 || !query2) {
      // Clears both even when one of them loaded well, so the destructor has no operand left to
      // release.
      query1 = query2 = nullptr;
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
  }
}

// Operand order is part of the key, so the union of a and b and the union of b and a are two
// queries. Returns null when memory runs out.
CZNSetOpQuery* FindOrCreateSetOpQuery(int32_t op, CZNAQuery* first, CZNAQuery* second) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kSetOp)) {
    auto* s = static_cast<CZNSetOpQuery*>(q);
    if (s->operation == op && s->query1 == first && s->query2 == second) return s;
  }
  auto* q = new (std::nothrow) CZNSetOpQuery(op, first, second);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kSetOp).push_back(q);
  q->Start();
  return q;
}

// --- CZNObjQuery ---

CZNObjQuery::CZNObjQuery(uint16_t object) : CZNComplexQuery(nullptr, kObjInterval), object_handle(object) {}

CZNObjQuery::~CZNObjQuery() { Unlist(QueryListKind::kObj, this); }

void CZNObjQuery::Refresh() {
  Reset();
  if (IsDeadOrNullHandle(object_handle)) {
    // Forgets the object for good: later refreshes stay empty even if the handle number goes to a
    // new object, and FindOrCreateObjQuery no longer matches the old handle here.
    object_handle = 0xFFFF;
    return;
  }
  result.handles.push_back(object_handle);
}

bool CZNObjQuery::IsEmptyWhenDue() { return IsDeadOrNullHandle(object_handle); }

void CZNObjQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNObjQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistHandle(&object_handle, "object_handle");
}

CZNObjQuery* FindOrCreateObjQuery(uint16_t object) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kObj)) {
    auto* o = static_cast<CZNObjQuery*>(q);
    if (o->object_handle == object) return o;
  }
  auto* q = new (std::nothrow) CZNObjQuery(object);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kObj).push_back(q);
  q->Start();
  return q;
}

void RegisterSetOpQueryClasses() {
  // Without a class registry this does nothing, so the registry has to exist before the call.
  if (!g_classRegistry) return;
  g_classRegistry->Register(44, CZNSetOpQuery::s_className, MakeForLoading<CZNSetOpQuery>);
  g_classRegistry->Register(53, CZNObjQuery::s_className, MakeForLoading<CZNObjQuery>);
}
