/*
 * Keeps live object queries counted and compacted, and carries them over the script stack as
 * handle values. Start reserves the thread slot and schedules the compaction; OnThread hands it to
 * CompactThread, which calls the virtual Compact and books the next run. On the script side
 * QueryCopy adds a reference before it pushes and QueryDestroy releases what it pops, so refcount
 * follows the values that resolve.
 */
#include "game/scriptapi/query.h"

#include <algorithm>

#include "game/scriptapi/object_types.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "persist/thread_dispatch.h"
#include "script/script_host.h"
#include "script/script_stack.h"

DM_DEFINE_CLASS(CZNAQuery)

CZNAQuery::CZNAQuery(ThreadManager* manager)
    : CZNThreadable(manager ? manager : GetGameThreadManager(0), true, true) {}

CZNAQuery::~CZNAQuery() = default;

void CZNAQuery::Persist(CZNPersistStream* stream) {
  CZNThreadable::Persist(stream);
  stream->PersistLong(&refcount, "refcount");
}

void CZNAQuery::OnThread(ThreadRecord* record) {
  static const ThreadHandler<CZNAQuery> kThreads[] = {{kThreadQueryCompact, &CZNAQuery::CompactThread}};
  DispatchThread(this, record, kThreads, OtherThreads::PassOn);
}

void CZNAQuery::Start() {
  AllocThreadSlots();
  Schedule(kThreadQueryCompact, 0);
}

CZNAQuery* CZNAQuery::Release() {
  // Post-decrement, so before holds the old count: 2 leaves 1 and the query lives, 1 leaves 0 and
  // deletes it. Callers must go on with the returned pointer, not the old one.
  const int32_t before = refcount--;
  if (before == 1) {
    delete this;
    return nullptr;
  }
  return this;
}

void CZNAQuery::Compact() {
  auto& h = result.handles;
  h.erase(std::remove_if(h.begin(), h.end(), IsDeadOrNullHandle), h.end());
}

bool CZNAQuery::Contains(uint16_t handle) { return GetResult().Contains(handle); }

bool CZNAQuery::IsEmpty() { return GetResult().handles.empty(); }

void CZNAQuery::CompactThread(ThreadRecord* record) {
  Compact();
  RescheduleThread(record, kQueryCompactInterval);
}

// --- Values ---

CZNAQuery* ResolveQueryValue(const uint8_t* value) {
  const ScriptRef ref = LoadRef(value);
  if (ref.handle == kNoHandle || ref.offset != 0) return nullptr;
  return KindOf<CZNAQuery>(GetObjectByHandle(ref.handle));
}

// Layout from sp 100: the reference fills 100 to 105, the link 106 to 109, and sp ends at 110.
void PushQueryValue(ScriptStack* s, CZNAQuery* query, uint16_t typeId) {
  s->PushRef(ScriptRef{query ? query->handle : kNoHandle, 0});
  s->sp += kScriptLinkSize;
  s->Link(s->sp - kScriptLinkSize, typeId);
}

CZNAQuery* PopQueryValue(ScriptStack* s) {
  s->sp -= kQueryValueSize;
  s->Unlink(s->sp + kScriptRefSize);
  return ResolveQueryValue(s->sp);
}

namespace {

template <uint16_t Type>
int32_t QueryDefault(ScriptStack* s, const uint8_t*) {
  PushQueryValue(s, nullptr, Type);
  return 0;
}

template <uint16_t Type>
int32_t QueryCopy(ScriptStack* s, const uint8_t* from) {
  // A value whose query is gone is copied as the null value, not with its stale handle.
  CZNAQuery* q = ResolveQueryValue(from);
  if (q) q->AddRef();
  PushQueryValue(s, q, Type);
  return 0;
}

int32_t QueryDestroy(ScriptStack* s, const uint8_t*) {
  ReleaseQuery(PopQueryValue(s));
  return 0;
}

// The value's bytes go with the stack and the query with its owners.
const char* QueryPersist(uint8_t*, CZNPersistStream*) { return nullptr; }

}  // namespace

void RegisterQueryType(ScriptHost* h, const char* name, uint16_t typeId) {
  // The callbacks get no type id, so each type needs its own instantiation to link pushed values
  // correctly.
  if (typeId == kScriptTypeNamedObj) {
    h->RegisterType(name, typeId, kQueryValueSize, QueryDefault<kScriptTypeNamedObj>,
                    QueryCopy<kScriptTypeNamedObj>, QueryDestroy, nullptr, QueryPersist);
  } else {
    h->RegisterType(name, typeId, kQueryValueSize, QueryDefault<kScriptTypeQuery>, QueryCopy<kScriptTypeQuery>,
                    QueryDestroy, nullptr, QueryPersist);
  }
}
