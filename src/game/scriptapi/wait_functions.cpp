// The latent wait functions.
//
// Every function keeps its state in its own arguments on the stack (apart
// from the first-call flag, and WaitSettlementCapture's settlement index):
// the timeout's slot holds the time remaining. A call reads the arguments
// in place, unlinks its owned ones (str, Query) from the constructed-value
// chain (the interpreter puts the chain back while the call is not done)
// and either finishes (pops everything, releases what the arguments own,
// pushes the result) or asks for a pause and stays in progress.
#include "game/scriptapi/wait_functions.h"

#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "game/scriptapi/script_rules.h"
#include "game/map/map.h"
#include "game/objects/area.h"
#include "game/objects/settlement.h"
#include "game/scriptapi/environment.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/query.h"
#include "game/shell/basic_game.h"
#include "persist/object_handles.h"
#include "persist/thread_manager.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

constexpr uint32_t kObjSize = 6;
constexpr int32_t kFixedPause = 1000;
constexpr int32_t kEnvPause = 2000;
constexpr int32_t kEndConvPause = 300;
constexpr int32_t kLeastQueryPause = 100;

uint32_t GameNow() {
  CZNBasicGame* game = GetGame();
  ThreadManager* m = game ? game->GetSyncThreadManager() : nullptr;
  return m ? m->GetCurrentTime() : 0;
}

// The kinds of argument a wait function takes, in stack order.
enum Arg : uint8_t { kInt, kStr, kQuery, kObj, kObjRef };

uint32_t ArgSize(Arg a) {
  switch (a) {
    case kInt: return 4;
    case kStr: return 8;
    case kQuery: return kQueryValueSize;
    case kObj: return kObjSize;
    case kObjRef: return kScriptRefSize;
  }
  return 0;
}

// One call of a wait function: its arguments read in place.
class WaitCall {
 public:
  WaitCall(ScriptStack* s, std::initializer_list<Arg> args, uint32_t stateSize) : m_s(s) {
    uint32_t total = 0;
    for (Arg a : args) total += ArgSize(a);
    m_first = s->sp[-1] != 0;
    m_state = s->sp - 1 - stateSize;
    m_base = m_state - total;
    uint8_t* p = m_base;
    bool unlinked = false;
    for (Arg a : args) {
      m_args.push_back(p);
      m_kinds.push_back(a);
      // The lowest owned argument's link leads past every owned argument.
      if (!unlinked && (a == kStr || a == kQuery)) {
        s->Unlink(p + ArgSize(a) - kScriptLinkSize);
        unlinked = true;
      }
      p += ArgSize(a);
    }
  }

  bool First() const { return m_first; }
  uint8_t* State() const { return m_state; }
  int32_t Int(size_t i) const { return static_cast<int32_t>(GetLE32(m_args[i])); }
  void SetInt(size_t i, int32_t v) { PutLE32(m_args[i], static_cast<uint32_t>(v)); }
  ScriptStringId StrId(size_t i) const { return GetLE32(m_args[i]); }
  std::string Str(size_t i) const {
    const char* t = ScriptStringText(StrId(i));
    return t ? t : "";
  }
  CZNAQuery* Query(size_t i) const { return ResolveQueryValue(m_args[i]); }
  uint16_t Handle(size_t i) const { return GetLE16(m_args[i]); }
  CHandleObject* Object(size_t i) const { return ResolveScriptObject(LoadRef(m_args[i])); }
  // Stores {handle, 0} into the Obj variable an Obj reference names.
  void StoreObject(size_t i, uint16_t handle) {
    if (uint8_t* target = m_s->Resolve(LoadRef(m_args[i]), kObjSize)) StoreRef(target, ScriptRef{handle, 0});
  }

  // Pops everything, releases what the arguments own, pushes the result.
  int32_t Finish(bool result) {
    for (size_t i = 0; i < m_args.size(); ++i) {
      if (m_kinds[i] == kStr) ReleaseScriptString(StrId(i));
      if (m_kinds[i] == kQuery) ReleaseQuery(Query(i));
    }
    m_s->sp = m_base;
    m_s->PushBool(result);
    return 0;
  }
  int32_t Invalid(const char* report) {
    ReportScriptError(report);
    return Finish(true);
  }

  // Asks for the pause against the remaining time in argument `timeout`:
  // 1 (not done) while time is left or the timeout is negative, else 0
  // with *expired set (the caller finishes).
  int32_t Pause(size_t timeout, int32_t pause, bool* expired) {
    *expired = false;
    int32_t remaining = Int(timeout);
    if (remaining < 0) {
      SetScriptWait(pause);
      return 1;
    }
    if (pause > remaining) pause = remaining;
    SetInt(timeout, remaining - pause);
    if (pause > 0) {
      SetScriptWait(pause);
      return 1;
    }
    *expired = true;
    return 0;
  }
  // Pause, finishing false at the timeout.
  int32_t Wait(size_t timeout, int32_t pause) {
    bool expired = false;
    const int32_t r = Pause(timeout, pause, &expired);
    return expired ? Finish(false) : r;
  }

 private:
  ScriptStack* m_s;
  bool m_first = false;
  uint8_t* m_state = nullptr;
  uint8_t* m_base = nullptr;
  std::vector<uint8_t*> m_args;
  std::vector<Arg> m_kinds;
};

// The pause of a query: until its next refresh, at least 100 ms.
int32_t QueryPause(CZNAQuery* q) {
  const int64_t pause = int64_t(q->GetNextRefresh()) - int64_t(GameNow());
  return pause < kLeastQueryPause ? kLeastQueryPause : static_cast<int32_t>(pause);
}

CZNScriptObj* WaitFunctionsObjectOf(uint16_t handle) { return KindOf<CZNScriptObj>(GetObjectByHandle(handle)); }
bool IsUnit(const CZNMapObj* o) { return o && (o->dwFlags & kMapObjUnit) != 0; }

// --- The functions ---

// WaitIdle(Query q, int timeout)
int32_t WaitIdle(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kInt}, 0);
  CZNAQuery* q = c.Query(0);
  if (!q) return c.Invalid("WaitIdle: Called for invalid or uninitialized query");
  bool idle = true;
  for (uint16_t h : q->GetResult().handles) {
    CZNScriptObj* o = WaitFunctionsObjectOf(h);
    if (o && o->GetMethod() != "idle" && o->GetMethod() != "standstill") idle = false;
  }
  return idle ? c.Finish(true) : c.Wait(1, QueryPause(q));
}

// WaitObjInQuery(Obj o, Query q, int timeout)
int32_t WaitObjInQuery(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kObj, kQuery, kInt}, 0);
  CZNAQuery* q = c.Query(1);
  if (!q) return c.Invalid("WaitObjInQuery: called for invalid query");
  return q->Contains(c.Handle(0)) ? c.Finish(true) : c.Wait(2, QueryPause(q));
}

// WaitQueryCountBetween(Query q, int min, int max, int timeout)
int32_t WaitQueryCountBetween(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kInt, kInt, kInt}, 0);
  CZNAQuery* q = c.Query(0);
  if (!q) return c.Invalid("WaitQueryCountBetween called for invalid query");
  const int64_t n = static_cast<int64_t>(q->GetResult().handles.size());
  const bool holds = c.Int(1) <= n && (c.Int(2) < 0 || n <= c.Int(2));
  return holds ? c.Finish(true) : c.Wait(3, QueryPause(q));
}

// WaitCommonObjects(Query a, Query b, int timeout)
int32_t WaitCommonObjects(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kQuery, kInt}, 0);
  CZNAQuery* a = c.Query(0);
  CZNAQuery* b = c.Query(1);
  if (!a || !b) return c.Invalid("WaitCommonObjects called for invalid query");
  for (uint16_t h : a->GetResult().handles) {
    if (b->Contains(h)) return c.Finish(true);
  }
  int32_t pause = QueryPause(a);
  const int32_t other = QueryPause(b);
  if (other < pause) pause = other;
  return c.Wait(2, pause < 101 ? kLeastQueryPause : pause);
}

// WaitHealthBetween(Query q, int min, int max, int timeout)
int32_t WaitHealthBetween(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kInt, kInt, kInt}, 0);
  CZNAQuery* q = c.Query(0);
  if (!q) return c.Invalid("WaitQueryCountBetween called for invalid query");
  int64_t health = 0, maxHealth = 0;
  for (uint16_t h : q->GetResult().handles) {
    if (CZNScriptObj* o = WaitFunctionsObjectOf(h)) {
      health += o->health;
      maxHealth += o->maxhealth;
    }
  }
  const int32_t share = HealthShare(health, maxHealth);
  const bool holds = c.Int(1) <= share && share <= c.Int(2);
  return holds ? c.Finish(true) : c.Wait(3, QueryPause(q));
}

// WaitSettlementCapture(str name, int player, int timeout), state: the
// index of the settlement found on the first call.
int32_t WaitSettlementCapture(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kStr, kInt, kInt}, 4);
  CZNMap* map = GetCurrentMap();
  const size_t count = map ? map->settlements.size() : 0;
  if (c.First()) {
    const std::string name = c.Str(0);
    size_t index = 0;
    while (index < count && !(map->settlements[index] && map->settlements[index]->name == name)) ++index;
    PutLE32(c.State(), static_cast<uint32_t>(index));
  }
  const uint32_t index = GetLE32(c.State());
  if (index >= count || !map->settlements[index])
    return c.Invalid("WaitSettlementCapture called for invalid settlement");
  // An ownerless settlement (no owner record) is owned by no player.
  const int32_t owner = map->settlements[index]->playerNumber;
  const bool holds = owner >= 0 && owner <= 15 && owner + 1 == c.Int(1);
  return holds ? c.Finish(true) : c.Wait(2, kFixedPause);
}

// WaitEnvStringEqual(str key, str value, int timeout)
int32_t WaitEnvStringEqual(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kStr, kStr, kInt}, 0);
  if (c.StrId(0) == 0 || c.StrId(1) == 0 || c.Str(0).empty())
    return c.Invalid("WaitEnvStringEqual: invalid environment key or value");
  const std::string value = g_environment ? g_environment->GetValue(c.Str(0)) : std::string();
  return value == c.Str(1) ? c.Finish(true) : c.Wait(2, kEnvPause);
}

// WaitEnvIntBetween(str key, int min, int max, int timeout)
int32_t WaitEnvIntBetween(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kStr, kInt, kInt, kInt}, 0);
  if (c.StrId(0) == 0) return c.Invalid("WaitEnvIntBetween: invalid environment key");
  const int32_t value = g_environment ? g_environment->GetIntValue(c.Str(0)) : 0;
  const bool holds = c.Int(1) <= value && (c.Int(2) < 0 || value <= c.Int(2));
  return holds ? c.Finish(true) : c.Wait(3, kEnvPause);
}

// WaitAddNote(str name, int timeout)
int32_t WaitAddNote(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kStr, kInt}, 0);
  if (c.Str(0).empty()) return c.Invalid("WaitAddNote: invalid or empty note name");
  return FindNote(c.Str(0).c_str()) ? c.Finish(true) : c.Wait(1, kEnvPause);
}

// WaitRemoveNote(str name, int timeout)
int32_t WaitRemoveNote(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kStr, kInt}, 0);
  if (c.Str(0).empty()) return c.Invalid("WaitRemoveNote called with invalid or empty note name");
  return !FindNote(c.Str(0).c_str()) ? c.Finish(true) : c.Wait(1, kEnvPause);
}

// WaitConvRequest(Query source, Query target, int timeout, Obj& sourceOut,
// Obj& targetOut): the request is keyed by the queries' own handles.
int32_t WaitConvRequestQueries(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kQuery, kInt, kObjRef, kObjRef}, 0);
  CZNAQuery* qs = c.Query(0);
  CZNAQuery* qt = c.Query(1);
  if (!qs || !qt) return c.Invalid("WaitConvRequest called for invalid query");
  if (c.First()) AddConvRequest(qs->handle, qt->handle);
  uint16_t source = kScriptNullHandle, target = kScriptNullHandle;
  if (GetConvRequestState(qs->handle, qt->handle, &source, &target) == 1) {
    RemoveConvRequest(qs->handle, qt->handle);
    c.StoreObject(3, source);
    c.StoreObject(4, target);
    return c.Finish(true);
  }
  bool expired = false;
  const int32_t r = c.Pause(2, kFixedPause, &expired);
  if (!expired) return r;
  RemoveConvRequest(qs->handle, qt->handle);
  c.StoreObject(3, kScriptNullHandle);
  c.StoreObject(4, kScriptNullHandle);
  return c.Finish(false);
}

// WaitConvRequest(Obj source, Obj target, int timeout): no invalid case;
// while either object is missing it only waits.
int32_t WaitConvRequestObjects(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kObj, kObj, kInt}, 0);
  const uint16_t source = c.Handle(0), target = c.Handle(1);
  if (c.First()) AddConvRequest(source, target);
  if (c.Object(0) && c.Object(1) && GetConvRequestState(source, target, nullptr, nullptr) == 1) {
    RemoveConvRequest(source, target);
    return c.Finish(true);
  }
  bool expired = false;
  const int32_t r = c.Pause(2, kFixedPause, &expired);
  if (!expired) return r;
  RemoveConvRequest(source, target);
  return c.Finish(false);
}

// WaitUnitsInArea(Query q, str area, int timeout)
int32_t WaitUnitsInArea(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kStr, kInt}, 0);
  CZNAQuery* q = c.Query(0);
  if (!q) return c.Invalid("WaitUnitsInArea called for invalid query");
  if (c.StrId(1) == 0) return c.Invalid("WaitUnitsInArea called with invalid ot empty area name");
  const CZNArea* area = GetAreaByName(c.Str(1));
  if (!area) return c.Finish(true);
  // Units inside a building or ship that stands in the area count.
  const AreaHolderList holders = area->CollectHolders();
  bool any = false, all = true;
  for (uint16_t h : q->GetResult().handles) {
    auto* o = KindOf<CZNMapObj>(GetObjectByHandle(h));
    if (!IsUnit(o)) continue;
    any = true;
    if (!area->Contains(o, 0, &holders)) {
      all = false;
      break;
    }
  }
  return any && all ? c.Finish(true) : c.Wait(2, kFixedPause);
}

// WaitIdleUnitsInArea(Query q, str area, int timeout): an object inside the
// area that is not a unit counts as present and is not tested further.
int32_t WaitIdleUnitsInArea(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kStr, kInt}, 0);
  CZNAQuery* q = c.Query(0);
  if (!q) return c.Invalid("WaitIdleUnitsInArea called for invalid query");
  const CZNArea* area = GetAreaByName(c.Str(1));
  if (!area) return c.Finish(true);
  const AreaHolderList holders = area->CollectHolders();
  bool any = false, idle = true;
  for (uint16_t h : q->GetResult().handles) {
    auto* o = KindOf<CZNMapObj>(GetObjectByHandle(h));
    if (!o || !area->Contains(o, 0, &holders)) continue;
    any = true;
    auto* so = KindOf<CZNScriptObj>(o);
    if (IsUnit(o) && so && so->GetMethod() != "idle") idle = false;
  }
  return any && idle ? c.Finish(true) : c.Wait(2, kFixedPause);
}

// WaitEmptyQuery(Query q, int timeout)
int32_t WaitEmptyQuery(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kInt}, 0);
  CZNAQuery* q = c.Query(0);
  if (!q) return c.Invalid("WaitEmptyQuery called for invalid query");
  return q->IsEmpty() ? c.Finish(true) : c.Wait(1, QueryPause(q));
}

// WaitNonEmptyQuery(Query q, int timeout)
int32_t WaitNonEmptyQuery(ScriptStack* s, const uint8_t*) {
  WaitCall c(s, {kQuery, kInt}, 0);
  CZNAQuery* q = c.Query(0);
  if (!q) return c.Invalid("WaitNonEmptyQuery called with invalid query");
  return !q->IsEmpty() ? c.Finish(true) : c.Wait(1, QueryPause(q));
}

// EndConvSetup(Obj source, Obj target): marks the talk request of the pair
// answered, waits while the answer is in the list, then stops its script.
// It never finishes.
int32_t EndConvSetup(ScriptStack* s, const uint8_t*) {
  const uint8_t* args = s->sp - 1 - 2 * kObjSize;
  const bool first = s->sp[-1] != 0;
  const uint16_t source = GetLE16(args), target = GetLE16(args + kObjSize);
  SetScriptWait(kEndConvPause);
  if (first && MarkConvArrived(source, target)) return 1;
  return IsConvWaiting(source, target) == 0 ? 1 : 2;
}

}  // namespace

int32_t HealthShare(int64_t health, int64_t maxHealth) {
  if (health == maxHealth || maxHealth == 0) return 100;
  return static_cast<int32_t>(100 * health / maxHealth);
}

int32_t RegisterWaitFunctions(ScriptHost* h) {
  // Type ids of the signatures (local: in a unity batch the script API
  // table's file has file-local ids of the same names).
  constexpr uint16_t V = kScriptVoid, I = kScriptInt, B = kScriptBool, S = kScriptStr, O = kScriptTypeObj,
                     Q = kScriptTypeQuery;
  const uint16_t objRef = static_cast<uint16_t>(O | kScriptRefFlag);
  h->RegisterLatentFunction(WaitIdle, "WaitIdle", 0, B, {Q, I});
  h->RegisterLatentFunction(WaitObjInQuery, "WaitObjInQuery", 0, B, {O, Q, I});
  h->RegisterLatentFunction(WaitQueryCountBetween, "WaitQueryCountBetween", 0, B, {Q, I, I, I});
  h->RegisterLatentFunction(WaitCommonObjects, "WaitCommonObjects", 0, B, {Q, Q, I});
  h->RegisterLatentFunction(WaitHealthBetween, "WaitHealthBetween", 0, B, {Q, I, I, I});
  h->RegisterLatentFunction(WaitSettlementCapture, "WaitSettlementCapture", 4, B, {S, I, I});
  h->RegisterLatentFunction(WaitEnvStringEqual, "WaitEnvStringEqual", 0, B, {S, S, I});
  h->RegisterLatentFunction(WaitEnvIntBetween, "WaitEnvIntBetween", 0, B, {S, I, I, I});
  h->RegisterLatentFunction(WaitAddNote, "WaitAddNote", 0, B, {S, I});
  h->RegisterLatentFunction(WaitRemoveNote, "WaitRemoveNote", 0, B, {S, I});
  h->RegisterLatentFunction(WaitConvRequestQueries, "WaitConvRequest", 0, B, {Q, Q, I, objRef, objRef});
  h->RegisterLatentFunction(WaitUnitsInArea, "WaitUnitsInArea", 0, B, {Q, S, I});
  h->RegisterLatentFunction(WaitIdleUnitsInArea, "WaitIdleUnitsInArea", 0, B, {Q, S, I});
  h->RegisterLatentFunction(WaitEmptyQuery, "WaitEmptyQuery", 0, B, {Q, I});
  h->RegisterLatentFunction(WaitNonEmptyQuery, "WaitNonEmptyQuery", 0, B, {Q, I});
  h->RegisterLatentFunction(WaitConvRequestObjects, "WaitConvRequest", 0, B, {O, O, I});
  h->RegisterLatentFunction(EndConvSetup, "EndConvSetup", 0, V, {O, O});
  return 0;
}
