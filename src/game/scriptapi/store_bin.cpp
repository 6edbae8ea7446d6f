/*
 * Keeps one ordered list of object handles and looks the objects up again at each use, so an entry
 * may outlive its object. Additions go to the end, and that order decides which object FindMatch
 * picks by class. The two script handlers at the end pop a reference from the script stack and
 * change the same list.
 */
#include "game/scriptapi/store_bin.h"

#include <algorithm>
#include <vector>

#include "foundation/log.h"
#include "game/objects/script_obj.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/script_class.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "script/script_stack.h"

namespace {

constexpr size_t kSweepAbove = 32;
std::deque<uint16_t> g_bin;

CZNScriptObj* ObjectOf(uint16_t handle) {
  return handle == kNoHandle ? nullptr : KindOf<CZNScriptObj>(GetObjectByHandle(handle));
}

}  // namespace

namespace ScriptObjStoreBin {

const std::deque<uint16_t>& Entries() { return g_bin; }

bool Contains(uint16_t handle) { return std::find(g_bin.begin(), g_bin.end(), handle) != g_bin.end(); }

void Add(CZNScriptObj* object) {
  if (!object || object->handle == kNoHandle) return;
  if (!Contains(object->handle)) g_bin.push_back(object->handle);
  // The 33rd entry triggers the first sweep. If more than 32 live objects remain, every later call
  // sweeps again, even one that added nothing.
  if (g_bin.size() > kSweepAbove) Sweep();
}

void RemoveHandle(uint16_t handle) {
  auto it = std::find(g_bin.begin(), g_bin.end(), handle);
  if (it != g_bin.end()) g_bin.erase(it);
}

void Remove(CZNScriptObj* object) {
  if (object) RemoveHandle(object->handle);
}

void Sweep() {
  std::deque<uint16_t> kept;
  for (uint16_t h : g_bin) {
    CZNScriptObj* o = ObjectOf(h);
    if (o && !o->IsDead()) kept.push_back(h);
  }
  g_bin.swap(kept);
}

// A name match returns at once, while a class match is only remembered and overwritten by later
// ones. With Soldier A, Archer "Hal" and Soldier B kept, a Soldier asking for "Hal" gets the
// Archer, and one asking for "Bob" gets B. With a null p only the name can match.
CZNScriptObj* FindMatch(const CZNMapObj* p, const std::string& name) {
  CZNScriptObj* candidate = nullptr;
  const CZNScriptClass* wanted = p ? p->GetScriptClass() : nullptr;
  for (uint16_t h : g_bin) {
    CZNScriptObj* o = ObjectOf(h);
    if (!o) continue;
    const std::string own = o->GetName();
    if (!own.empty() && own == name) return o;
    const CZNScriptClass* c = o->GetScriptClass();
    if (c && wanted && c->GetId() == wanted->GetId()) candidate = o;
  }
  return candidate;
}

void DeleteAll() {
  // Each delete may free handles of others: collect first.
  std::vector<uint16_t> handles(g_bin.begin(), g_bin.end());
  // Emptied before the deletes, so that nothing done during them sees old entries. Each handle is
  // looked up again just before its delete, which skips objects an earlier delete took along.
  g_bin.clear();
  for (uint16_t h : handles)
    if (CZNScriptObj* o = ObjectOf(h)) delete o;
}

void Persist(CZNPersistStream* stream) {
  const bool loading = stream->IsLoading();
  // Must come before the count is taken, since the count and both loops below have to agree.
  if (!loading) Sweep();
  {
    TPersistSection section(stream, "ScriptObjStoreBin");
    int32_t count = static_cast<int32_t>(g_bin.size());
    {
      TPersistSection properties(stream, "properties");
      stream->PersistLong(&count, "count");
    }
    if (loading) {
      // Tested while still signed: -1 would become 4294967295 in the cast below.
      if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
      stream->CheckCount(static_cast<uint32_t>(count), 2);
      g_bin.clear();
    }
    for (int32_t i = 0; i < count; ++i) {
      TPersistSection object(stream, "object");
      uint16_t h = loading ? kNoHandle : g_bin[static_cast<size_t>(i)];
      stream->PersistHandle(&h, "list");
      if (loading) g_bin.push_back(h);
    }
  }
  // All handles precede all objects in the stream, so this is a second pass in the same order.
  // When loading, h is a reference so that the handle read earlier is replaced by the loaded
  // object's own, or by kNoHandle for a null object.
  for (uint16_t& h : g_bin) {
    CZNScriptObj* o = loading ? nullptr : ObjectOf(h);
    CZNPersistent* got = stream->PersistObject(o, "store_bin_obj");
    if (!loading) continue;
    CZNScriptObj* loaded = KindOf<CZNScriptObj>(got);
    if (got && !loaded) throw CZNPersistException(ERR_INVALIDFORMAT);
    h = loaded ? loaded->handle : kNoHandle;
  }
}

void Dump() {
  DebugTrace("\nStore bin contents:\n");
  int32_t i = 0;
  for (uint16_t h : g_bin) {
    if (h == kNoHandle) {
      DebugTrace("[%d] : INVALID_HANDLE\n", i);
    } else {
      DebugTrace("[%d] : handle=%d\n", i, static_cast<int32_t>(h));
    }
    ++i;
  }
}

}  // namespace ScriptObjStoreBin

int32_t ScriptAddToStoreBin(ScriptStack* s, const uint8_t*) {
  const ScriptRef ref = s->PopRef();
  // Only a reference to the object itself, at offset 0, counts; others are popped and ignored.
  if (ref.offset == 0) ScriptObjStoreBin::Add(ObjectOf(ref.handle));
  return 0;
}

int32_t ScriptRemoveFromStoreBin(ScriptStack* s, const uint8_t*) {
  const ScriptRef ref = s->PopRef();
  // Goes by handle without a lookup, so an entry whose object has vanished can still be erased.
  if (ref.offset == 0) ScriptObjStoreBin::RemoveHandle(ref.handle);
  return 0;
}
