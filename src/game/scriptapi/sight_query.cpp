/*
 * Keeps the objects around a centre object that the centre's owner can see. Refresh and
 * IsEmptyWhenDue share Walk, which searches a circle and then filters what it found, while
 * ContainsWhenDue tests a single object without a search. The centre is stored as a handle and
 * resolved again at each use, so a query can outlive its centre; OnObjectRemoved then sets the
 * handle to 0xFFFF.
 */
#include "game/scriptapi/sight_query.h"

#include <algorithm>
#include <new>

#include "foundation/format.h"
#include "game/scriptapi/script_rules.h"
#include "game/map/map.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/area_query.h"
#include "game/scriptapi/script_class.h"
#include "persist/class_registry.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNObjsInSightQuery)

namespace {

constexpr int32_t kSightInterval = 1000;

CZNScriptObj* LiveObject(uint16_t handle) {
  CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(handle));
  return o && !o->IsDead() ? o : nullptr;
}

// The circle walk around the centre: hidden objects only when the centre's
// owner sees their owner; never the centre; no template; a class of the
// list. Collect appends; stop returns at the first.
bool Walk(const CZNScriptObj* centre, int32_t range, const std::string& names, ObjList* out) {
  const std::vector<CZNScriptClass*>& classes = KeptClassList(names);
  const uint32_t see = OwnerSeeFlags(centre);
  ObjList circle;
  bool found = false;
  // The circle search takes live, non-template objects of the classes; the
  // sight rules are applied to its result in walk order.
  SearchCircleArea(centre->x, centre->y, range, classes, true, &circle, &found);
  for (uint16_t h : circle.handles) {
    const CZNScriptObj* o = KindOf<CZNScriptObj>(GetObjectByHandle(h));
    if (!o || o == centre) continue;
    // A hidden object stays if the low 16 bits of its flags share a bit with the see flags. With
    // see flags 0x2, low bits 0x2 pass and low bits 0x1 are skipped.
    if ((o->dwFlags & kMapObjHidden) && !(o->dwFlags & see & 0xFFFFu)) continue;
    // A null out asks whether there is any match at all, so the first object that passes the
    // filters settles it.
    if (!out) return true;
    out->handles.push_back(h);
  }
  // With a null out, reaching this point means that nothing passed. Otherwise the whole list is
  // tested, including what it held before the call, which is why Refresh resets it first.
  return out && !out->handles.empty();
}

}  // namespace

CZNObjsInSightQuery::CZNObjsInSightQuery(uint16_t centre, const std::string& names, int32_t r)
    : CZNComplexQuery(nullptr, kSightInterval), object(centre), className(names), range(r) {}

CZNObjsInSightQuery::~CZNObjsInSightQuery() {
  std::vector<CZNAQuery*>& list = QueryInstances(QueryListKind::kObjsInSight);
  auto it = std::find(list.begin(), list.end(), this);
  if (it != list.end()) list.erase(it);
}

void CZNObjsInSightQuery::Refresh() {
  Reset();
  if (const CZNScriptObj* centre = LiveObject(object)) Walk(centre, range, className, &result);
}

bool CZNObjsInSightQuery::IsEmptyWhenDue() {
  const CZNScriptObj* centre = LiveObject(object);
  // A centre that is dead or cannot be resolved makes the query empty, in line with Refresh, which
  // appends nothing in that case.
  return !centre || !Walk(centre, range, className, nullptr);
}

bool CZNObjsInSightQuery::ContainsWhenDue(uint16_t handle) {
  const CZNMapObj* o = KindOf<CZNMapObj>(GetObjectByHandle(handle));
  const CZNScriptObj* centre = KindOf<CZNScriptObj>(GetObjectByHandle(object));
  // Distance is decided by the centre's IsInSightRange, not by the stored range, and className is
  // looked up below as one name, not as a list.
  if (!o || !centre || !centre->IsInSightRange(o)) return false;
  const CZNScriptClass* own = o->GetScriptClass();
  const CZNScriptClass* c = FindScriptClass(className);
  return own && c && (own == c || own->DerivesFrom(c));
}

std::string CZNObjsInSightQuery::DumpText() const {
  char text[320];
  Format(text, sizeof text, "object handle=%d\nclass=%s\n", object, className.c_str());
  return text;
}

void CZNObjsInSightQuery::Persist(CZNPersistStream* stream) {
  TPersistXmlSection section(stream, "CZNObjsInSightQuery");
  CZNComplexQuery::Persist(stream);
  stream->PersistString(&className, "class");
  stream->PersistLong(&range, "range");
  stream->PersistHandle(&object, "object");
}

void CZNObjsInSightQuery::OnObjectRemoved(uint16_t handle) {
  for (CZNAQuery* q : QueryInstances(QueryListKind::kObjsInSight)) {
    auto* s = static_cast<CZNObjsInSightQuery*>(q);
    // The query stays listed and alive without its centre. Keeping the old handle would let an
    // object that got the same handle later become the centre.
    if (s->object == handle) s->object = 0xFFFF;
  }
}

CZNObjsInSightQuery* FindOrCreateObjsInSightQuery(CZNScriptObj* centre, const std::string& names, int32_t range) {
  if (!centre) return nullptr;
  for (CZNAQuery* q : QueryInstances(QueryListKind::kObjsInSight)) {
    auto* s = static_cast<CZNObjsInSightQuery*>(q);
    if (s->object == centre->handle && s->className == names) return s;
  }
  // A centre with sight 600 and a range of -1 gives 500. A range of 0 or more is taken as it is.
  auto* q = new (std::nothrow) CZNObjsInSightQuery(centre->handle, names, range < 0 ? centre->sight - 100 : range);
  if (!q) return nullptr;
  QueryInstances(QueryListKind::kObjsInSight).push_back(q);
  q->Start();
  return q;
}

void RegisterSightQueryClass() {
  if (g_classRegistry)
    g_classRegistry->Register(50, CZNObjsInSightQuery::s_className, [] { return static_cast<CZNPersistent*>(new (std::nothrow) CZNObjsInSightQuery()); });
}
