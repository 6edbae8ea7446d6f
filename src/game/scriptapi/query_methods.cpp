// The Query methods that act on a whole set (see query_methods.h).
//
// Each handler is a short walk built from three pieces: Resolved (pop the
// Query value, report it when it does not resolve), the per-object action,
// and Done (give the reference back). A method that deletes objects or
// removes them from groups walks a copy of the result, since a group query
// can itself be the set being walked.
#include "game/scriptapi/query_methods.h"

#include <algorithm>
#include <vector>

#include "foundation/format.h"
#include "foundation/int_math.h"
#include "foundation/log.h"
#include "game/map/map.h"
#include "game/map/map_slot.h"
#include "game/objects/area.h"
#include "game/objects/cmd.h"
#include "game/objects/holder.h"
#include "game/objects/unit.h"
#include "game/scriptapi/group_query.h"
#include "game/scriptapi/name_registry.h"
#include "game/scriptapi/query.h"
#include "game/scriptapi/script_class.h"
#include "game/scriptapi/settlement_query.h"
#include "game/shell/basic_game.h"
#include "game/shell/game_loop.h"
#include "game/shell/group_dispatch.h"
#include "persist/object_handles.h"
#include "script/script_host.h"
#include "script/script_stack.h"
#include "script/script_string.h"

namespace {

constexpr int32_t kFarthestNearest = 10000000;
constexpr int32_t kAreaPointTries = 20;

void QueryMethodsReportInvalidQuery(const char* function) {
  char text[160];
  Format(text, sizeof text, "The function '%s' called for an uninitialized or invalid object.", function);
  ReportScriptError(text);
}

void QueryMethodsReportText(const char* format, const char* name) {
  char text[320];
  Format(text, sizeof text, format, name);
  ReportScriptError(text);
}

// Pops the Query value; reported when it does not resolve.
CZNAQuery* Resolved(ScriptStack* s, const char* function) {
  CZNAQuery* q = PopQueryValue(s);
  if (!q) QueryMethodsReportInvalidQuery(function);
  return q;
}

// The value's reference goes back.
void QueryMethodsDone(CZNAQuery* q, ScriptStringId text = 0) {
  ReleaseScriptString(text);
  ReleaseQuery(q);
}

CZNMapObj* QueryMethodsMapObjOf(uint16_t h) { return KindOf<CZNMapObj>(GetObjectByHandle(h)); }
CZNScriptObj* QueryMethodsScriptObjOf(uint16_t h) { return KindOf<CZNScriptObj>(GetObjectByHandle(h)); }
CZNUnit* QueryMethodsUnitOf(uint16_t h) { return KindOf<CZNUnit>(GetObjectByHandle(h)); }

// A resolved Obj value (offset 0, a map object), or null.
CZNMapObj* QueryMethodsMapObjOfValue(ScriptRef ref) {
  if (ref.handle == kScriptNullHandle || ref.offset != 0) return nullptr;
  return QueryMethodsMapObjOf(ref.handle);
}

const std::deque<uint16_t>& Members(CZNAQuery* q) { return q->GetResult().handles; }
std::deque<uint16_t> CompactedCopy(CZNAQuery* q) {
  q->Compact();
  return Members(q);
}

// Queues a made order; one the object refuses is discarded.
void QueryMethodsQueue(CZNScriptObj* o, CZNCmd* command, bool next) {
  if (!o->AddCommand(command, next)) delete command;
}


// --- Orders ---

// How the order methods differ: the order's kind, whether it replaces the
// queue, whether its point is offset from the set's centre (and clamped),
// and the texts of an order a class lacks.
struct OrderForm {
  const char* function;  // the invalid-query text's name
  int32_t kind;
  bool replace;
  bool offset;
  bool clamp;            // offset points kept inside the map
  const char* notFound;  // reported per object; null: logged
  const char* logged;    // the log line of the target form
};

struct OrderArgs {
  bool next = false;
  ScriptStringId name = 0;
  TPoint pt{0, 0};
  ScriptRef target{kScriptNullHandle, 0};
};

OrderArgs PopOrderArgs(ScriptStack* s, const OrderForm& f) {
  OrderArgs a;
  if (f.kind == 1) {
    const ScriptPoint p = s->PopPoint();
    a.pt = TPoint{p.x, p.y};
  } else if (f.kind == 2) {
    a.target = s->PopRef();
  }
  a.name = s->PopStr();
  if (!f.replace) a.next = s->PopBool();
  return a;
}

void NotMade(const OrderForm& f, const char* name) {
  if (f.notFound) {
    QueryMethodsReportText(f.notFound, name);
  } else {
    GetLog()->Error(f.logged, name);
  }
}

int32_t Order(ScriptStack* s, const OrderForm& f) {
  OrderArgs a = PopOrderArgs(s, f);
  CZNAQuery* q = Resolved(s, f.function);
  if (!q || g_shell.editor) {
    QueryMethodsDone(q, a.name);
    return 0;
  }
  CmdArgs args;
  if (f.kind == 2) {
    const CZNMapObj* target = QueryMethodsMapObjOfValue(a.target);
    if (!target) {
      char text[160];
      Format(text, sizeof text, "Parameter #2 in function '%s' is uninitialized or invalid object.", f.function);
      ReportScriptError(text);
      QueryMethodsDone(q, a.name);
      return 0;
    }
    args.target = target->handle;
  }
  const char* name = ScriptStringText(a.name);
  // The walk works on a copy: an order may run script code that changes
  // the set.
  const std::deque<uint16_t> set = CompactedCopy(q);
  const TPoint centre = f.offset ? MeanEffectivePosition(set) : TPoint{0, 0};
  for (uint16_t h : set) {
    CZNScriptObj* o = QueryMethodsScriptObjOf(h);
    if (!o) continue;
    args.pt = f.offset ? OffsetOrderPoint(o->GetEffectivePos(), a.pt, centre, f.clamp) : a.pt;
    if (f.replace) o->ClearCommands(false);
    if (CZNCmd* command = CreateCommand(o, name, f.kind, args)) {
      QueryMethodsQueue(o, command, f.replace ? false : a.next);
    } else {
      NotMade(f, name);
    }
    // Replacing aborts the running order even when nothing new was made:
    // the object falls back to its idle order.
    if (f.replace) o->KillCommand(0);
  }
  QueryMethodsDone(q, a.name);
  return 0;
}

constexpr OrderForm kAddCommand[3] = {
    {"Query::AddCommand", 0, false, false, false, "Query::AddCommand - Command %s not found", nullptr},
    {"Query::AddCommand", 1, false, false, false, "Query::AddCommand - Command %s not found", nullptr},
    {"Query::AddCommand", 2, false, false, false, nullptr, "Query::AddCommandObject - Command %s not found"},
};
constexpr OrderForm kSetCommand[3] = {
    {"Query::SetCommand", 0, true, false, false, "Query::SetCommand - Command %s not found", nullptr},
    {"Query::SetCommand", 1, true, false, false, "Query::SetCommand - Command %s not found", nullptr},
    {"Query::SetCommand", 2, true, false, false, nullptr, "Query::SetCommandObject - Command %s not found"},
};
constexpr OrderForm kAddCommandOffset = {"Query::AddCommandOffset", 1, false, true, false,
                                         "Query::AddCommandOffset - Command %s not found", nullptr};
constexpr OrderForm kSetCommandOffset = {"Query::SetCommandOffset", 1, true, true, true,
                                         "Query::SetCommandOffset - Command %s not found", nullptr};

// ClearCommands and KillCommand: per existing object, outside the editor.
int32_t QueueChange(ScriptStack* s, const char* function, bool kill) {
  CZNAQuery* q = Resolved(s, function);
  if (q && !g_shell.editor) {
    for (uint16_t h : CompactedCopy(q)) {
      CZNScriptObj* o = QueryMethodsScriptObjOf(h);
      if (!o) continue;
      if (kill) {
        o->KillCommand(0);
      } else {
        o->ClearCommands(false);
      }
    }
  }
  QueryMethodsDone(q);
  return 0;
}

// AttackArea and MoveToArea: each alive object goes to its own random
// passable point of the area, after what it runs now.
int32_t ToArea(ScriptStack* s, const char* method) {
  const ScriptStringId areaName = s->PopStr();
  CZNAQuery* q = Resolved(s, "Query::AttackArea or Query::MoveToArea");
  if (!q) {
    QueryMethodsDone(q, areaName);
    return 0;
  }
  CZNArea* area = GetAreaByName(ScriptStringText(areaName));
  if (!area) {
    QueryMethodsReportText("Could not find area named '%s' in function 'Query::AttackArea or Query::MoveToArea'. Check the spelling.",
               ScriptStringText(areaName));
    QueryMethodsDone(q, areaName);
    return 0;
  }
  for (uint16_t h : CompactedCopy(q)) {
    CZNScriptObj* o = QueryMethodsScriptObjOf(h);
    if (!o || o->IsDead()) continue;
    CmdArgs args;
    args.pt = area->RandomPassablePoint(kAreaPointTries);
    o->ClearCommands(false);
    // A class without the order is passed over silently.
    if (CZNCmd* command = CreateCommand(o, method, 1, args)) QueryMethodsQueue(o, command, true);
    o->KillCommand(0);
  }
  QueryMethodsDone(q, areaName);
  return 0;
}

// SetParty, SetMessengerStatus, SetFeeding: an empty result is reported and
// changes nothing; otherwise `change` runs on every object the walk takes.
template <class Change>
int32_t SetBit(ScriptStack* s, const char* function, Change change) {
  const bool on = s->PopBool();
  CZNAQuery* q = Resolved(s, function);
  if (!q) return 0;
  if (Members(q).empty()) {
    char text[160];
    Format(text, sizeof text, "The function '%s' was called for an empty query", function);
    ReportScriptError(text);
  } else {
    const std::deque<uint16_t> set = Members(q);
    for (uint16_t h : set) change(h, on);
  }
  QueryMethodsDone(q);
  return 0;
}

// The nearest-object search, pruned: an object can only beat the best edge
// distance B when its floor square root is below B + radius, that is when
// its squared distance is below (B + radius)²; the square root is taken
// only then. This is exact for the floor square root IntSqrt computes.
struct NearestSearch {
  int64_t best = kFarthestNearest;
  uint16_t found = kNoNearestObject;

  void Offer(uint16_t h, int64_t dx, int64_t dy, int64_t radius) {
    const int64_t reach = best + radius;
    if (reach <= 0) return;  // even distance 0 is not nearer
    const uint64_t sq = static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy);
    if (sq >= static_cast<uint64_t>(reach) * static_cast<uint64_t>(reach)) return;
    const int64_t d = static_cast<int64_t>(IntSqrt(sq > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sq))) - radius;
    if (d < best) {
      best = d;
      found = h;
    }
  }
};

int32_t ClassRadiusOf(const CZNMapObj* o) {
  const CZNScriptClass* c = o->GetScriptClass();
  return c ? c->GetInt(kClassPropRadius) : 0;
}

}  // namespace

// The group of a name: the first entry of the groups registry.
CZNGroupQuery* FindGroup(const char* name) {
  CZNAQuery* found = nullptr;
  const NameRegistry* groups = GetGroupsRegistry();
  if (!groups || groups->Find(name, &found)) return nullptr;
  return KindOf<CZNGroupQuery>(found);
}

// The holder of the first settlement of the name, or null (reported with
// the method's text). A settlement without a holder names no holder, so
// that units outside every holder never count as inside it.
CZNHolder* SettlementHolder(const char* name, const char* format) {
  const TQuerySettlement* place = FindQuerySettlement(name);
  if (!place) {
    QueryMethodsReportText(format, name);
    return nullptr;
  }
  return place->holder == kNoHandle ? nullptr : KindOf<CZNHolder>(GetObjectByHandle(place->holder));
}

uint16_t NearestObject(const std::deque<uint16_t>& handles, int32_t x, int32_t y, const CZNMapObj* other) {
  NearestSearch search;
  const int64_t otherRadius = other ? ClassRadiusOf(other) : 0;
  const int64_t px = other ? other->x : x;
  const int64_t py = other ? other->y : y;
  for (uint16_t h : handles) {
    const CZNMapObj* o = QueryMethodsMapObjOf(h);
    if (!o) continue;
    search.Offer(h, o->x - px, o->y - py, ClassRadiusOf(o) + otherRadius);
  }
  return search.found;
}

TPoint MeanEffectivePosition(const std::deque<uint16_t>& handles) {
  int64_t sx = 0, sy = 0, n = 0;
  for (uint16_t h : handles) {
    const CZNScriptObj* o = QueryMethodsScriptObjOf(h);
    if (!o) continue;
    const TPoint p = o->GetEffectivePos();
    sx += p.x;
    sy += p.y;
    ++n;
  }
  if (!n) return TPoint{0, 0};
  return TPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)};
}

TPoint OffsetOrderPoint(const TPoint& p, const TPoint& t, const TPoint& m, bool clamp) {
  TPoint r{static_cast<int32_t>(static_cast<uint32_t>(p.x) + static_cast<uint32_t>(t.x) - static_cast<uint32_t>(m.x)),
           static_cast<int32_t>(static_cast<uint32_t>(p.y) + static_cast<uint32_t>(t.y) - static_cast<uint32_t>(m.y))};
  const CZNMap* map = clamp ? GetCurrentMap() : nullptr;
  if (map) {
    r.x = std::min(map->rect.right, std::max(map->rect.left, r.x));
    r.y = std::min(map->rect.bottom, std::max(map->rect.top, r.y));
  }
  return r;
}

namespace query_method {

int32_t Erase(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = Resolved(s, "Query::Erase");
  if (!q) return 0;
  // Deleting an object takes it out of its groups: walk a copy.
  const std::deque<uint16_t> set = Members(q);
  for (uint16_t h : set) {
    CZNScriptObj* o = QueryMethodsScriptObjOf(h);
    if (o && !(o->dwFlags & kMapObjBuilding)) o->Delete();
  }
  q->Compact();
  QueryMethodsDone(q);
  return 0;
}

int32_t SetPlayer(ScriptStack* s, const uint8_t*) {
  const int32_t player = s->PopInt();
  CZNAQuery* q = Resolved(s, "Query::SetPlayer");
  if (!q) return 0;
  if (player < 1 || player > 16) {
    ReportScriptError("Query::SetPlayer: the parameter should be between 1 and 16 !");
  } else {
    for (uint16_t h : CompactedCopy(q))
      if (CZNScriptObj* o = QueryMethodsScriptObjOf(h)) o->SetPlayer(player - 1);
  }
  QueryMethodsDone(q);
  return 0;
}

int32_t Damage(ScriptStack* s, const uint8_t*) {
  const int32_t amount = s->PopInt();
  CZNAQuery* q = Resolved(s, "Query::Damage");
  if (!q) {
    s->PushInt(0);
    return 0;
  }
  int32_t died = 0;
  const std::deque<uint16_t> set = Members(q);
  for (uint16_t h : set) {
    CZNScriptObj* o = QueryMethodsScriptObjOf(h);
    if (!o || o->IsDead()) continue;
    o->Damage(amount);
    // The death may have deleted it already.
    CZNScriptObj* after = QueryMethodsScriptObjOf(h);
    if (after != o || o->IsDead()) ++died;
  }
  q->Compact();
  s->PushInt(died);
  QueryMethodsDone(q);
  return 0;
}

int32_t Heal(ScriptStack* s, const uint8_t*) {
  const int32_t amount = s->PopInt();
  CZNAQuery* q = Resolved(s, "Query::Heal");
  if (!q) return 0;
  for (uint16_t h : CompactedCopy(q)) {
    CZNScriptObj* o = QueryMethodsScriptObjOf(h);
    if (!o || o->IsDead()) continue;
    o->SetHealth(static_cast<int32_t>(std::min<int64_t>(o->maxhealth, static_cast<int64_t>(o->health) + amount)));
  }
  QueryMethodsDone(q);
  return 0;
}

int32_t AddDefCmd(ScriptStack* s, const uint8_t*) {
  const bool modifier = s->PopBool();
  const bool replace = s->PopBool();
  const ScriptRef targetRef = s->PopRef();
  const ScriptPoint pt = s->PopPoint();
  CZNAQuery* q = Resolved(s, "Query::AddDefCmd");
  if (!q) return 0;
  const CZNMapObj* target = QueryMethodsMapObjOfValue(targetRef);
  q->Compact();
  const std::vector<uint16_t> list(Members(q).begin(), Members(q).end());
  ExecuteGroupCommand(list, TPoint{pt.x, pt.y}, target ? target->handle : kNoHandle, replace ? 1 : 0,
                      modifier ? 1 : 0, -1);
  QueryMethodsDone(q);
  return 0;
}

int32_t ClearCommands(ScriptStack* s, const uint8_t*) { return QueueChange(s, "Query::ClearCommands", false); }
int32_t KillCommand(ScriptStack* s, const uint8_t*) { return QueueChange(s, "Query::KillCommand", true); }
int32_t AddCommand0(ScriptStack* s, const uint8_t*) { return Order(s, kAddCommand[0]); }
int32_t AddCommand1(ScriptStack* s, const uint8_t*) { return Order(s, kAddCommand[1]); }
int32_t AddCommand2(ScriptStack* s, const uint8_t*) { return Order(s, kAddCommand[2]); }
int32_t AddCommandOffset(ScriptStack* s, const uint8_t*) { return Order(s, kAddCommandOffset); }
int32_t SetCommand0(ScriptStack* s, const uint8_t*) { return Order(s, kSetCommand[0]); }
int32_t SetCommand1(ScriptStack* s, const uint8_t*) { return Order(s, kSetCommand[1]); }
int32_t SetCommand2(ScriptStack* s, const uint8_t*) { return Order(s, kSetCommand[2]); }
int32_t SetCommandOffset(ScriptStack* s, const uint8_t*) { return Order(s, kSetCommandOffset); }

// The units share the amount; the first unit takes the remainder. Only
// units count and gain (other objects have no experience). The share is
// computed on the unsigned amount.
int32_t DistributeExperience(ScriptStack* s, const uint8_t*) {
  const uint32_t amount = static_cast<uint32_t>(s->PopInt());
  CZNAQuery* q = Resolved(s, "Query::GiveExperience");
  if (!q) return 0;
  std::vector<CZNUnit*> units;
  for (uint16_t h : CompactedCopy(q))
    if (CZNUnit* u = QueryMethodsUnitOf(h)) units.push_back(u);
  if (!units.empty()) {
    const uint32_t n = static_cast<uint32_t>(units.size());
    const uint32_t share = amount / n;
    uint32_t rest = amount % n;
    for (CZNUnit* u : units) {
      u->SetExperience(static_cast<int32_t>(static_cast<uint32_t>(u->experience) + share + rest), true);
      rest = 0;
    }
  }
  QueryMethodsDone(q);
  return 0;
}

int32_t AttackArea(ScriptStack* s, const uint8_t*) { return ToArea(s, "advance"); }
int32_t MoveToArea(ScriptStack* s, const uint8_t*) { return ToArea(s, "move"); }

int32_t NearestObjPoint(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  CZNAQuery* q = Resolved(s, "Query::NearestObj");
  uint16_t found = kNoNearestObject;
  if (q) {
    q->Compact();
    found = NearestObject(Members(q), pt.x, pt.y, nullptr);
  }
  s->PushRef(ScriptRef{found, 0});
  QueryMethodsDone(q);
  return 0;
}

int32_t NearestObjObj(ScriptStack* s, const uint8_t*) {
  const ScriptRef ref = s->PopRef();
  CZNAQuery* q = Resolved(s, "Query::NearestObj");
  uint16_t found = kNoNearestObject;
  if (q) {
    if (const CZNMapObj* other = QueryMethodsMapObjOfValue(ref)) {
      q->Compact();
      found = NearestObject(Members(q), 0, 0, other);
    } else {
      ReportScriptError("Parameter #1 in function 'Query::NearestObj' is uninitialized or invalid object.");
    }
  }
  s->PushRef(ScriptRef{found, 0});
  QueryMethodsDone(q);
  return 0;
}

int32_t AddToGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNAQuery* q = Resolved(s, "Query::AddToGroup");
  if (q) {
    // The group may be the set itself: walk a copy.
    const std::deque<uint16_t> set = CompactedCopy(q);
    if (CZNGroupQuery* g = FindOrCreateGroup(ScriptStringText(name))) {
      for (uint16_t h : set)
        if (CZNMapObj* o = QueryMethodsMapObjOf(h)) g->AddObject(o);
    }
  }
  QueryMethodsDone(q, name);
  return 0;
}

int32_t RemoveFromGroup(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNAQuery* q = Resolved(s, "Query::RemoveFromGroup");
  if (q) {
    const std::deque<uint16_t> set = CompactedCopy(q);
    if (CZNGroupQuery* g = FindGroup(ScriptStringText(name))) {
      for (uint16_t h : set)
        if (CZNMapObj* o = QueryMethodsMapObjOf(h)) g->RemoveObject(o);
    } else {
      QueryMethodsReportText("Could not find group named '%s' in function 'Query::RemoveFromGroup'. Check the spelling.",
                 ScriptStringText(name));
    }
  }
  QueryMethodsDone(q, name);
  return 0;
}

int32_t RemoveFromAllGroups(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = Resolved(s, "Query::RemoveFromAllGroups");
  if (q) {
    for (uint16_t h : CompactedCopy(q))
      if (CZNMapObj* o = QueryMethodsMapObjOf(h)) ::RemoveFromAllGroups(o);
  }
  QueryMethodsDone(q);
  return 0;
}

int32_t Face(ScriptStack* s, const uint8_t*) {
  const ScriptPoint pt = s->PopPoint();
  CZNAQuery* q = Resolved(s, "Query::Face");
  if (!q) return 0;
  const std::deque<uint16_t> set = Members(q);
  for (uint16_t h : set) {
    CZNScriptObj* o = QueryMethodsScriptObjOf(h);
    if (!o) continue;
    o->StopAnim();
    o->FaceTo(TPoint{pt.x, pt.y});
    o->ClearCommands(true);
  }
  QueryMethodsDone(q);
  return 0;
}

int32_t SetFood(ScriptStack* s, const uint8_t*) {
  const int32_t food = s->PopInt();
  CZNAQuery* q = Resolved(s, "Query::SetFood");
  if (!q) return 0;
  if (food < 0) {
    ReportScriptError("Query::SetFood: the parameter should be positive!");
  } else {
    for (uint16_t h : Members(q)) {
      if (CZNUnit* u = QueryMethodsUnitOf(h)) {
        u->food = food;
        u->UpdateFoodFlag();
      }
    }
  }
  QueryMethodsDone(q);
  return 0;
}

int32_t InHolder(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNAQuery* q = Resolved(s, "Query::InHolder");
  int32_t n = 0;
  if (q) {
    const CZNHolder* holder = SettlementHolder(
        ScriptStringText(name), "Could not find settlement named '%s' in function 'Query::InHolder'. Check the spelling.");
    for (uint16_t h : holder ? Members(q) : std::deque<uint16_t>{}) {
      const CZNUnit* u = QueryMethodsUnitOf(h);
      if (u && u->holder == holder->handle) ++n;
    }
  }
  s->PushInt(n);
  QueryMethodsDone(q, name);
  return 0;
}

int32_t AddToHolder(ScriptStack* s, const uint8_t*) {
  const ScriptStringId name = s->PopStr();
  CZNAQuery* q = Resolved(s, "Query::AddToHolder");
  if (q) {
    CZNHolder* holder = SettlementHolder(
        ScriptStringText(name),
        "Could not find settlement named '%s' in function 'Query::AddToHolder'. Check the spelling.");
    // Entering a holder can change a settlement query's result: a copy.
    const std::deque<uint16_t> set = holder ? Members(q) : std::deque<uint16_t>{};
    for (uint16_t h : set)
      if (CZNUnit* u = QueryMethodsUnitOf(h)) u->EnterHolder(holder, true);
  }
  QueryMethodsDone(q, name);
  return 0;
}

// The mean over the objects that exist; vanished handles neither add nor
// count.
int32_t GetAverageDirection(ScriptStack* s, const uint8_t*) {
  CZNAQuery* q = Resolved(s, "Query::GetAverageDirection");
  int64_t sx = 0, sy = 0, n = 0;
  if (q) {
    for (uint16_t h : Members(q)) {
      const CZNMapObj* o = QueryMethodsMapObjOf(h);
      if (!o) continue;
      sx += o->GetDirX();
      sy += o->GetDirY();
      ++n;
    }
    if (!n) ReportScriptError("The function 'Query::GetAverageDirection' was called for an empty query");
  }
  s->PushPoint(n ? ScriptPoint{static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n)} : ScriptPoint{0, 0});
  QueryMethodsDone(q);
  return 0;
}

int32_t SetParty(ScriptStack* s, const uint8_t*) {
  return SetBit(s, "Query::SetParty", [](uint16_t h, bool on) {
    CZNBasicGame* game = GetGame();
    CZNUnit* u = QueryMethodsUnitOf(h);
    if (!game || !u) return;
    if (on) {
      game->AddPartyMember(u);
    } else {
      game->RemovePartyMember(u);
    }
  });
}

int32_t SetMessengerStatus(ScriptStack* s, const uint8_t*) {
  return SetBit(s, "Query::SetMessengerStatus", [](uint16_t h, bool on) {
    CZNScriptObj* o = QueryMethodsScriptObjOf(h);
    if (!o || o->IsDead()) return;
    if (on) {
      o->AddFlags(kMapObjMessenger);
    } else {
      o->RemoveFlags(kMapObjMessenger);
    }
  });
}

int32_t SetFeeding(ScriptStack* s, const uint8_t*) {
  return SetBit(s, "Query::SetFeeding", [](uint16_t h, bool on) {
    CZNUnit* u = QueryMethodsUnitOf(h);
    if (u && !u->IsDead()) u->SetFeeding(on);
  });
}

}  // namespace query_method
