#include "game/scriptapi/obj_list.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "foundation/format.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/object_functions.h"
#include "game/scriptapi/object_types.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_arg.h"
#include "script/script_host.h"
#include "script/script_stack.h"

DM_DEFINE_CLASS(ObjList)

namespace {

// The free-standing lists by id - 1; free ids are reused lowest first so
// that ids stay small.
std::vector<ObjList*> g_freeLists;
uint32_t g_freeListsInUse = 0;

struct FieldKey {
  const char* className;
  int32_t field;
  bool operator<(const FieldKey& o) const {
    const int c = std::strcmp(className, o.className);
    return c != 0 ? c < 0 : field < o.field;
  }
};
std::map<FieldKey, ContainedListGetter>& ContainedFields() {
  static std::map<FieldKey, ContainedListGetter> fields;
  return fields;
}

constexpr uint32_t kObjListArgTag = 0x4F4C;  // 'OL': a ScriptArg carrying a list

}  // namespace

ObjList::~ObjList() {
  if (tableId && tableId <= g_freeLists.size() && g_freeLists[tableId - 1] == this) {
    g_freeLists[tableId - 1] = nullptr;
    --g_freeListsInUse;
  }
}

bool ObjList::Contains(uint16_t handle) const {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

void ObjList::AddUnique(uint16_t handle) {
  if (!Contains(handle)) handles.push_back(handle);
}

bool ObjList::RemoveFirst(uint16_t handle) {
  auto it = std::find(handles.begin(), handles.end(), handle);
  if (it == handles.end()) return false;
  handles.erase(it);
  return true;
}

void ObjList::Persist(CZNPersistStream* stream) {
  {
    TPersistSection list(stream, "objlist");
    int32_t count = Count();
    {
      TPersistXmlSection properties(stream, "properties");
      if (stream->IsLoading()) handles.clear();
      stream->PersistLong(&count, "count");
    }
    if (stream->IsLoading()) {
      if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      stream->CheckCount(static_cast<uint32_t>(count), 2);
    }
    for (int32_t i = 0; i < count; ++i) {
      TPersistXmlSection object(stream, "object");
      uint16_t h = stream->IsLoading() ? kNoHandle : handles[static_cast<size_t>(i)];
      stream->PersistWord(&h, "obj_handle");
      if (stream->IsLoading()) handles.push_back(h);
    }
  }
  stream->PersistInt(&owned, "owned");
  stream->PersistLong(&refcount, "refcount");
}

// --- Free-standing lists ---

ObjList* NewFreeList() {
  auto* list = new (std::nothrow) ObjList();
  if (!list) return nullptr;
  size_t slot = 0;
  while (slot < g_freeLists.size() && g_freeLists[slot]) ++slot;
  if (slot == g_freeLists.size()) {
    if (slot >= 0x7FFFFFFF) {
      delete list;
      return nullptr;
    }
    g_freeLists.push_back(nullptr);
  }
  g_freeLists[slot] = list;
  list->tableId = static_cast<uint32_t>(slot + 1);
  ++g_freeListsInUse;
  return list;
}

ObjList* FindFreeList(uint32_t id) {
  return id && id <= g_freeLists.size() ? g_freeLists[id - 1] : nullptr;
}

uint32_t FreeListsInUse() { return g_freeListsInUse; }

void DeleteAllFreeLists() {
  for (ObjList*& list : g_freeLists) {
    ObjList* doomed = list;
    list = nullptr;
    if (doomed) {
      doomed->tableId = 0;
      delete doomed;
    }
  }
  g_freeLists.clear();
  g_freeListsInUse = 0;
}

void ReleaseObjList(ObjList* list) {
  if (!list) return;
  list->refcount -= 1;
  if (list->refcount <= 0 && !list->owned) delete list;
}

namespace {

// Releases the lists of two popped values. Both values may name one list;
// when that list holds fewer references than the values claim (bytecode
// that copied a value without adding one), it is freed once rather than
// released again after it is gone.
void ReleaseObjListPair(ObjList* first, ObjList* second) {
  if (first && first == second && first->refcount <= 1) {
    ReleaseObjList(first);
    return;
  }
  ReleaseObjList(first);
  ReleaseObjList(second);
}

}  // namespace

void RegisterContainedListField(const char* className, int32_t field, ContainedListGetter get) {
  ContainedFields()[FieldKey{className, field}] = get;
}

// --- Values ---

ObjList* ResolveObjListValue(const uint8_t* value) {
  const uint32_t id = GetLE32(value + 6);
  if (id) return FindFreeList(id);
  const ScriptRef ref = LoadRef(value);
  if (ref.handle == kNoHandle) return nullptr;
  CHandleObject* object = ResolveScriptObject(ScriptRef{ref.handle, 0});
  if (!object) return nullptr;
  for (const auto& [key, get] : ContainedFields()) {
    if (key.field == ref.offset && object->IsKindOf(key.className)) return get(object);
  }
  return nullptr;
}

namespace {

void PushValue(ScriptStack* s, ScriptRef ref, uint32_t id) {
  StoreRef(s->sp, ref);
  PutLE32(s->sp + 6, id);
  s->sp += 10;
  s->sp += kScriptLinkSize;
  s->Link(s->sp - kScriptLinkSize, kScriptTypeObjList);
}

}  // namespace

void PushObjListValue(ScriptStack* s, ObjList* list) {
  PushValue(s, ScriptRef{kNoHandle, 0}, list ? list->tableId : 0);
}

void PushNewObjList(ScriptStack* s, const std::deque<uint16_t>* handles) {
  ObjList* list = NewFreeList();
  if (list) {
    if (handles) list->handles = *handles;
    list->refcount = 1;
  }
  PushObjListValue(s, list);
}

ObjList* PopObjListValue(ScriptStack* s) {
  s->sp -= kObjListValueSize;
  s->Unlink(s->sp + 10);
  return ResolveObjListValue(s->sp);
}

ScriptArg ObjListArg(ObjList* list) { return ScriptArg::Bytes(list, kObjListArgTag); }

bool IsDeadOrNullHandle(uint16_t handle) {
  CHandleObject* object = GetObjectByHandle(handle);
  if (!object) return true;
  if (const CZNScriptObj* so = KindOf<CZNScriptObj>(object)) return so->IsDead();
  return ResolveScriptObject(ScriptRef{handle, 0}) == nullptr;  // an interpreter stack is no object
}

// --- Type callbacks ---

namespace {

int32_t ListDefault(ScriptStack* s, const uint8_t*) {
  PushNewObjList(s, nullptr);
  return 0;
}

// A copy names the same list and adds a reference; a value that names no
// list copies as it is, without one.
int32_t ListCopy(ScriptStack* s, const uint8_t* from) {
  uint8_t value[10];
  std::memcpy(value, from, sizeof value);
  if (ObjList* list = ResolveObjListValue(value)) list->refcount += 1;
  PushValue(s, LoadRef(value), GetLE32(value + 6));
  return 0;
}

int32_t ListDestroy(ScriptStack* s, const uint8_t*) {
  ReleaseObjList(PopObjListValue(s));
  return 0;
}

int32_t ListTest(ScriptStack* s, const uint8_t*) {
  ObjList* list = PopObjListValue(s);
  const bool any = list && !list->handles.empty();
  ReleaseObjList(list);
  return any ? 1 : 0;
}

const char* ListPersist(uint8_t* valueEnd, CZNPersistStream* stream) {
  uint8_t* value = valueEnd - kObjListValueSize;
  TPersistSection reference(stream, "ObjListReference");
  TPersistSection section(stream, "ObjList");
  const ScriptRef ref = LoadRef(value);
  if (!stream->IsLoading()) {
    if (ref.handle != kNoHandle) return nullptr;
    ObjList* list = FindFreeList(GetLE32(value + 6));
    ObjList empty;  // a value whose list is gone saves as an empty list
    stream->PersistObjectRef(list ? *list : empty, "plistrefobj");
    return nullptr;
  }
  PutLE32(value + 6, 0);
  if (ref.handle != kNoHandle) return nullptr;
  ObjList* list = NewFreeList();
  if (!list) return ERR_ALLOCFAIL;
  try {
    stream->PersistObjectRef(*list, "plistrefobj");
  } catch (...) {
    delete list;
    throw;
  }
  // The saved fields describe the list as it was shared; restored, it is
  // free-standing and held by exactly this value.
  list->owned = 0;
  list->refcount = 1;
  PutLE32(value + 6, list->tableId);
  return nullptr;
}

bool ListToStack(ScriptStack* s, const ScriptArg& a) {
  // The starting value of a place for a result: a new empty list.
  if (a.kind == ScriptArg::kText && a.text && !*a.text) {
    PushNewObjList(s, nullptr);
    return true;
  }
  if (a.kind != ScriptArg::kBytes || a.bytes.size != kObjListArgTag) return false;
  auto* list = static_cast<ObjList*>(const_cast<void*>(a.bytes.data));
  if (!list) {
    PushObjListValue(s, nullptr);
    return true;
  }
  if (!list->tableId) return false;  // only free-standing lists are handed over
  list->refcount += 1;
  PushObjListValue(s, list);
  return true;
}

bool ListFromStack(const uint8_t*, std::string*) { return false; }

}  // namespace

void RegisterObjListType(ScriptHost* h, uint16_t typeId) {
  h->RegisterType("ObjList", typeId, kObjListValueSize, ListDefault, ListCopy, ListDestroy, ListTest,
                  ListPersist);
  // The ObjList methods' routine sets the accessors again (they take no
  // handler id): set here too, native code can hand lists to scripts even
  // in a host built without that routine.
  h->SetTypeNativeAccess(typeId, ListToStack, ListFromStack);
}

void RegisterObjListNativeAccess(ScriptHost* h) {
  h->SetTypeNativeAccess(kScriptTypeObjList, ListToStack, ListFromStack);
}

// --- The list methods ---

namespace obj_list_methods {

// "=" (ObjList&, ObjList): the variable gets a new list with a copy of the
// source's handles.
int32_t Assign(ScriptStack* s, const uint8_t*) {
  ObjList* source = PopObjListValue(s);
  uint8_t* target = s->Resolve(s->PopRef(), 10);
  if (!target) {
    ReportScriptError("Invalid reference in assignment.");
    ReleaseObjList(source);
    return 0;
  }
  ObjList* copy = NewFreeList();
  if (copy) {
    if (source) copy->handles = source->handles;
    copy->refcount = 1;
  }
  ObjList* old = ResolveObjListValue(target);
  StoreRef(target, ScriptRef{kNoHandle, 0});
  PutLE32(target + 6, copy ? copy->tableId : 0);
  ReleaseObjListPair(old, source);
  return 0;
}

int32_t Count(ScriptStack* s, const uint8_t*) {
  ObjList* list = PopObjListValue(s);
  s->PushInt(list ? list->Count() : 0);
  ReleaseObjList(list);
  return 0;
}

int32_t Index(ScriptStack* s, const uint8_t*) {
  const int32_t index = s->PopInt();
  ObjList* list = PopObjListValue(s);
  if (list && index >= 0 && index < list->Count()) {
    s->PushRef(ScriptRef{list->handles[static_cast<size_t>(index)], 0});
  } else {
    char text[64];
    Format(text, sizeof text, "ObjList::[] : index [%d] out of range", index);
    ReportScriptError(text);
    s->PushRef(ScriptRef{});
  }
  ReleaseObjList(list);
  return 0;
}

int32_t Contains(ScriptStack* s, const uint8_t*) {
  const ScriptRef obj = s->PopRef();
  ObjList* list = PopObjListValue(s);
  s->PushBool(list && list->Contains(obj.handle));
  ReleaseObjList(list);
  return 0;
}

int32_t Add(ScriptStack* s, const uint8_t*) {
  const ScriptRef obj = s->PopRef();
  ObjList* list = PopObjListValue(s);
  if (list) list->AddUnique(obj.handle);
  ReleaseObjList(list);
  return 0;
}

int32_t Remove(ScriptStack* s, const uint8_t*) {
  const ScriptRef obj = s->PopRef();
  ObjList* list = PopObjListValue(s);
  if (!list || !list->RemoveFirst(obj.handle)) {
    ReportScriptError("ObjList::Remove: this element does not exist in the list!");
  }
  ReleaseObjList(list);
  return 0;
}

int32_t ClearDead(ScriptStack* s, const uint8_t*) {
  ObjList* list = PopObjListValue(s);
  if (list) {
    auto& h = list->handles;
    h.erase(std::remove_if(h.begin(), h.end(), IsDeadOrNullHandle), h.end());
  }
  ReleaseObjList(list);
  return 0;
}

int32_t AddList(ScriptStack* s, const uint8_t*) {
  ObjList* source = PopObjListValue(s);
  ObjList* target = PopObjListValue(s);
  if (source && target) {
    // A snapshot: adding a list to itself walks the handles it had.
    const std::deque<uint16_t> from = source->handles;
    for (uint16_t h : from) target->AddUnique(h);
  }
  ReleaseObjListPair(target, source);
  return 0;
}

int32_t RemoveList(ScriptStack* s, const uint8_t*) {
  ObjList* source = PopObjListValue(s);
  ObjList* target = PopObjListValue(s);
  if (source && target) {
    const std::deque<uint16_t> from = source->handles;
    for (uint16_t h : from) target->RemoveFirst(h);
  }
  ReleaseObjListPair(target, source);
  return 0;
}

int32_t Clear(ScriptStack* s, const uint8_t*) {
  ObjList* list = PopObjListValue(s);
  if (list) list->handles.clear();
  ReleaseObjList(list);
  return 0;
}

int32_t FilterClosest(ScriptStack* s, const uint8_t*) {
  const int32_t n = s->PopInt();
  const ScriptPoint p = s->PopPoint();
  ObjList* list = PopObjListValue(s);
  std::deque<uint16_t> result;
  if (list) FilterClosestHandles(list->handles, p.x, p.y, n, &result);
  ReleaseObjList(list);
  PushNewObjList(s, &result);
  return 0;
}

}  // namespace obj_list_methods

namespace {

// Squared distance from the point to a handle's object (its effective
// position), or -1 when the handle names no map object. Computed in 64 bits:
// a 32-bit square overflows beyond 46340 map units.
int64_t SquaredDistance(uint16_t handle, int32_t px, int32_t py) {
  CHandleObject* object = GetObjectByHandle(handle);
  TPoint at;
  if (const CZNScriptObj* o = KindOf<CZNScriptObj>(object)) {
    at = o->GetEffectivePos();
  } else if (const CZNMapObj* m = KindOf<CZNMapObj>(object)) {
    at = m->GetPos();
  } else {
    return -1;
  }
  const int64_t dx = static_cast<int64_t>(at.x) - px;
  const int64_t dy = static_cast<int64_t>(at.y) - py;
  return dx * dx + dy * dy;
}

// q is nearer than p (missing objects are the farthest).
bool Nearer(int64_t q, int64_t p) {
  if (q < 0) return false;
  if (p < 0) return true;
  return q < p;
}

}  // namespace

void FilterClosestHandles(const std::deque<uint16_t>& handles, int32_t px, int32_t py, int32_t n,
                          std::deque<uint16_t>* out) {
  out->clear();
  if (n < 1) return;
  const size_t cap = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(handles.size())));
  if (cap == 0) return;
  // The heap holds min(n, list size) entries: an entry beyond the list
  // would stay 0xFFFF and is never produced.
  std::vector<uint16_t> heap(cap, kNoHandle);
  std::vector<int64_t> dist(cap, -1);
  size_t k = 1;
  while (k * 2 <= cap) k *= 2;
  const size_t leafBound = 2 * k - 1;
  size_t c = 0;
  auto siftUp = [&](size_t i) {
    while (i > 0 && Nearer(dist[i], dist[(i - 1) / 2])) {
      std::swap(heap[i], heap[(i - 1) / 2]);
      std::swap(dist[i], dist[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
  };
  // The leaf positions of the heap in the order they are looked at (from
  // L - 1 down to L / 2; beyond the heap, an odd i stands for i / 2).
  std::vector<size_t> leaves;
  for (size_t i = leafBound; i-- > leafBound / 2;) {
    if (i < cap) {
      leaves.push_back(i);
    } else if (i % 2 == 1) {
      leaves.push_back(i / 2);
    }
  }
  // A handle enters only when it is nearer than the farthest leaf, and then
  // takes the first-looked-at leaf of that distance: the farthest is kept
  // between entries instead of being searched for every handle.
  size_t farthest = cap;
  auto findFarthest = [&] {
    farthest = leaves[0];
    for (size_t at : leaves) {
      if (Nearer(dist[farthest], dist[at])) farthest = at;
    }
  };
  for (uint16_t h : handles) {
    const int64_t d = SquaredDistance(h, px, py);
    if (c < cap) {
      heap[c] = h;
      dist[c] = d;
      siftUp(c);
      ++c;
      if (c == cap) findFarthest();
      continue;
    }
    if (!Nearer(d, dist[farthest])) continue;
    heap[farthest] = h;
    dist[farthest] = d;
    siftUp(farthest);
    findFarthest();
  }
  out->assign(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(c));
}
