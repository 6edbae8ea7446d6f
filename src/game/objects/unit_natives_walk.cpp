// The walking `Unit` natives: the walks to a point or an object, the stop,
// the idle and taunt pauses, the formation walks and the path length asked
// without moving. Latent calls keep their state above their arguments (the
// i32 `walking`, then the first-entry flag byte); see unit_natives.cpp.

#include <algorithm>
#include <vector>

#include "foundation/random.h"
#include "game/gameplay/player.h"
#include "game/map/exploration.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/formation.h"
#include "game/movement/path.h"
#include "game/movement/path_retry.h"
#include "game/movement/pathfinder.h"
#include "game/objects/building.h"
#include "game/objects/holder.h"
#include "persist/object_handles.h"
#include "game/objects/settlement.h"
#include "game/objects/unit.h"
#include "game/objects/unit_natives_internal.h"
#include "game/shell/basic_game.h"
#include "game/scriptapi/object_types.h"
#include "game/scriptapi/script_class.h"
#include "game/view/entity.h"
#include "script/script_host.h"
#include "script/script_interpreter.h"
#include "script/script_stack.h"

namespace unit_natives {

namespace {

// The arguments and state of a walk latent, read from the stack top down.
struct Walk {
  uint8_t* base;     // the unit reference: the stack top once the call is done
  uint8_t* walking;  // the i32 state
  int32_t range = 0, interval = 0, timeout = -1;
  bool waitanim = false, first = false;
};

// The arguments every walk ends with (interval, waitanim, timeout) and the
// latent state above them; `base` is left to the caller.
Walk ReadWalkTail(const ScriptStack* s) {
  uint8_t* p = s->sp;
  Walk a;
  a.first = p[-1] != 0;
  a.walking = p - 5;
  a.timeout = static_cast<int32_t>(GetLE32(p - 9));
  a.waitanim = p[-10] != 0;
  a.interval = static_cast<int32_t>(GetLE32(p - 14));
  return a;
}

// Unit, point, range, interval, waitanim, timeout (32 bytes below the state).
Walk ReadPointWalk(ScriptStack* s, TPoint* pt) {
  uint8_t* p = s->sp;
  Walk a = ReadWalkTail(s);
  a.range = static_cast<int32_t>(GetLE32(p - 18));
  *pt = TPoint{static_cast<int32_t>(GetLE32(p - 26)), static_cast<int32_t>(GetLE32(p - 22))};
  a.base = p - 32;
  return a;
}

// Unit, Obj, [range,] interval, waitanim, timeout.
Walk ReadObjectWalk(ScriptStack* s, bool withRange) {
  uint8_t* p = s->sp;
  Walk a = ReadWalkTail(s);
  if (withRange) a.range = static_cast<int32_t>(GetLE32(p - 18));
  a.base = p - (withRange ? 30 : 26);
  return a;
}

// The path retry rule: keep the path (no new search) unless a draw in
// 0..2k gives 0, k growing by one each 2048 ms since the first failure.
int32_t KeepPath(CZNUnit* u) {
  if (u->firstpathfail == -1) return 0;
  const uint32_t since = u->GetNow() - static_cast<uint32_t>(u->firstpathfail);
  const int32_t k = static_cast<int32_t>(std::min<uint32_t>(10, since / 2048));
  return SyncDraw(0, 2 * k) != 0 ? 1 : 0;
}

CZNPathRetry* PathOf(CZNUnit* u) {
  auto* path = KindOf<CZNPathRetry>(u->GetPath());
  if (!path) {
    path = new CZNPathRetry(u);
    u->SetPath(path);
  }
  return path;
}

// Re-entry of a walk whose unit has a path: arrived or not; the path goes
// once arrived.
int32_t Arrived(ScriptStack* s, CZNUnit* u, const Walk& a) {
  auto* path = KindOf<CZNPathRetry>(u->GetPath());
  const bool result = GetLE32(a.walking) != 0 && path && path->IsAtDest();
  if (result) u->SetPath(nullptr);
  u->SetUnitFlags(kUnitKeepPath, false);
  return Done(s, a.base, result);
}

// The rest of a walk after its search: found 1, not found 0, -1 when no
// search was made (no way to aim). `face` is where the wait gesture looks.
int32_t WalkOn(ScriptStack* s, CZNUnit* u, const Walk& a, int32_t found, const TPoint& face) {
  const uint32_t now = u->GetNow();
  int32_t walking = 1;
  if (found == 1) {
    u->firstpathfail = -1;
  } else if (found == 0 && KindOf<CZNPathRetry>(u->GetPath()) && KindOf<CZNPathRetry>(u->GetPath())->IsAtDest()) {
    u->firstpathfail = -1;
    if (!u->IsAnimDone()) {
      TAnimTiming t;
      u->GetAnimTiming(&t);
      PutLE32(a.walking, 1);
      return Retry(t.end > now ? static_cast<int32_t>(t.end - now) : 1);
    }
    u->SetPath(nullptr);
    return Done(s, a.base, true);
  } else {
    if (found == 0) {
      if (u->firstpathfail == -1) u->firstpathfail = static_cast<int32_t>(now);
      if (a.timeout >= 0 && static_cast<int32_t>(now - static_cast<uint32_t>(u->firstpathfail)) >= a.timeout)
        return 2;
    }
    walking = 0;
  }
  int32_t o = 0;
  if (walking) {
    u->SetActionValue(kActionMoving);
    if (u->IsAnimDone()) u->ScheduleAnimThread(1);
  } else if (a.waitanim && u->GetEntity() && u->GetEntity()->AnimAt(19)) {
    u->SetActionValue(kActionNone);
    o = static_cast<int32_t>(u->StartAnim(19, kNowhere, face, 0, 0));
  } else if (u->IsAnimDone() && u->GetClassAnim() >= 0) {
    u->SetActionValue(kActionNone);
    u->SetClassAnim(0, true);
  }
  PutLE32(a.walking, static_cast<uint32_t>(walking));
  u->SetUnitFlags(kUnitKeepPath, true);
  return Retry(std::max(a.interval, o));
}

// A unit inside a holder leaves it toward `pt` before it walks: the wait in
// ms while it cannot (100 for a ship's holder, which only the ship lets go;
// else the garrison's exit interval), 0 when it is out. `left` tells that
// the unit has just left.
int32_t LeaveHolderToward(CZNUnit* u, const TPoint& pt, bool* left) {
  *left = false;
  if (u->holder == 0xFFFF) return 0;
  const auto* h = KindOf<CZNHolder>(GetObjectByHandle(u->holder));
  if (h && h->GetOwner()) return 100;
  const int32_t wait = u->LeaveHolder(pt);
  *left = wait == 0;
  return wait;
}

int32_t WalkToPoint(ScriptStack* s, int32_t reserve, const char* name) {
  TPoint pt;
  Walk a = ReadPointWalk(s, &pt);
  CZNUnit* u = UnitAt(a.base);
  if (!u) {
    ReportInvalid(name);
    return Done(s, a.base, true);
  }
  if (CZNMap* map = GetCurrentMap()) {
    pt.x = std::clamp(pt.x, map->rect.left, map->rect.right);
    pt.y = std::clamp(pt.y, map->rect.top, map->rect.bottom);
  }
  bool left = false;
  if (const int32_t wait = LeaveHolderToward(u, pt, &left)) return Retry(wait);
  if (!u->IsOnMap()) return Retry(500);
  if (!a.first && !left && u->GetPath()) return Arrived(s, u, a);
  u->SetTarget(0xFFFF);
  int32_t found = -1;
  if (!(pt.x == kNowhere.x && pt.y == kNowhere.y)) {
    const int32_t keep = KeepPath(u);
    found = PathOf(u)->SetDest(keep, pt.x, pt.y, a.range, 0, nullptr, reserve) ? 1 : 0;
  }
  return WalkOn(s, u, a, found, pt);
}

// The walks to an object: `attack` makes it the target and uses the unit's
// own range and minimum range.
int32_t WalkToObject(ScriptStack* s, const Walk& a, bool attack, const char* name) {
  CZNUnit* u = UnitAt(a.base);
  if (!u) {
    ReportInvalid(name);
    return Done(s, a.base, false);
  }
  CZNScriptObj* t = ObjAt(a.base + 6);
  if (!t) {
    ReportParam(name);
    return Done(s, a.base, false);
  }
  // A unit in a holder leaves it toward the target.
  bool left = false;
  if (const int32_t wait = LeaveHolderToward(u, t->GetEffectivePos(), &left)) return Retry(wait);
  if (!u->IsOnMap()) return Retry(500);
  if (t == u) {
    u->SetUnitFlags(kUnitKeepPath, false);
    return Done(s, a.base, true);
  }
  if (!a.first && !left && u->GetPath()) return Arrived(s, u, a);
  u->SetTarget(attack ? t->handle : 0xFFFF);
  auto* tu = KindOf<CZNUnit>(t);
  const CZNPlayer* owner = u->GetOwner();
  const bool seen = owner && (t->dwFlags & owner->seeflags & 0xFFFF);
  const bool aim = !tu || (tu->holder == 0xFFFF && (!(tu->dwFlags & kMapObjHidden) || seen));
  int32_t found = -1;
  if (aim) {
    const int32_t keep = KeepPath(u);
    const int32_t ro = attack ? u->range : a.range, ri = attack ? u->minrange : 0;
    CZNPathRetry* path = PathOf(u);
    if (tu) {
      found = path->SetDestObject(keep, tu, ro, ri, nullptr, 1) ? 1 : 0;
    } else {
      const int32_t r = u->GetClassRadius() + t->GetClassRadius();
      found = path->SetDest(keep, t->x, t->y, ro + r, ri + r, nullptr, 1) ? 1 : 0;
    }
  }
  return WalkOn(s, u, a, found, t->GetPos());
}

// The idle and taunt pauses (latent, no state): unit, time, flag.
int32_t IdleOrTaunt(ScriptStack* s, int32_t action) {
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  const int32_t time = static_cast<int32_t>(GetLE32(p - 5));
  uint8_t* base = p - 11;
  CZNUnit* u = UnitAt(base);
  if (!u || !first) {
    s->sp = base;
    return 0;
  }
  // Off the map: the re-entry after the time ends the call.
  if (!u->IsOnMap()) return Retry(time);
  u->SetTarget(0xFFFF);
  s->sp = base;
  u->idleLeft = time;
  u->SetAction(action);
  return 3;
}

// The path length from the unit's start to the circle of `range` around d
// (the global pathfinder's search, nothing moves); -1 when no way exists.
// A unit inside a settlement's garrison starts at the exit point its central
// building would pick; one on a ship reports it and answers 1000000.
//
// The query changes nothing in the game: the exit point is drawn from a copy
// of the sync generator (the pick a leaving unit would make now), since a
// draw from the generator itself would shift every later random event and an
// opponent that only asks would play another game.
int32_t PathLength(CZNUnit* u, TPoint d, int32_t range) {
  TPoint start = u->GetPos();
  if (u->holder != 0xFFFF) {
    const auto* h = KindOf<CZNHolder>(GetObjectByHandle(u->holder));
    if (h && h->GetOwner()) {
      ReportScriptError("The functin 'Unit::PathTo' called for an unit that is on a ship");
      return 1000000;
    }
    const CZNSettlement* st = h ? GetSettlementByHandle(h->settlement) : nullptr;
    if (CZNBuilding* c = st ? st->GetCentralBuilding() : nullptr) {
      const CZNScriptClass* uc = u->GetScriptClass();
      const int32_t water = uc ? uc->GetInt(kClassPropWaterUnit) : 0;
      CLcgRandom draw;
      if (CZNBasicGame* game = GetGame()) draw.SetSeed(game->GetSyncRandom().GetState());
      start = c->PickExitPoint(d, water != CZNScriptClass::kUnsetInt && water != 0, &draw);
    }
  }
  if (!g_pathfinder) return -1;
  g_localTileMap.SetupCircle(d.x, d.y, range, nullptr);
  int32_t r = std::max(range, 0);
  for (int32_t k = 0; k < 6 && r >= 0; ++k, r -= 40) g_localTileMap.AddRing(d.x, d.y, r);
  CZNSPath path(u->GetPathMedia());
  PathRequest req;
  req.startX = start.x;
  req.startY = start.y;
  req.size = req.size2 = u->GetClassRadius();
  req.unit = nullptr;
  req.path = &path;
  // A route that ends short of the circle is no way there; a unit already
  // inside it has a way of length 0.
  g_pathfinder->FindPath(req);
  return path.GetResultCode() == kRouteReached ? path.pathleft >> 16 : -1;
}

}  // namespace

// Starts the walk steps: moving, with the first step at once when the
// unit stands.
void StartStepping(CZNUnit* u) {
  u->SetActionValue(kActionMoving);
  if (u->IsAnimDone()) u->ScheduleAnimThread(1);
}

int32_t GotoPoint(ScriptStack* s, const uint8_t*) { return WalkToPoint(s, 1, "Unit::Goto"); }
int32_t GotoEnter(ScriptStack* s, const uint8_t*) { return WalkToPoint(s, 0, "Unit::GotoEnter"); }
int32_t GotoObject(ScriptStack* s, const uint8_t*) { return WalkToObject(s, ReadObjectWalk(s, true), false, "Unit::GotoObj"); }
int32_t GotoAttack(ScriptStack* s, const uint8_t*) {
  return WalkToObject(s, ReadObjectWalk(s, false), true, "Unit::GotoAttack");
}

// Unit::Stop (latent, no state): unit, interval, flag.
int32_t Stop(ScriptStack* s, const uint8_t*) {
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  const int32_t interval = static_cast<int32_t>(GetLE32(p - 5));
  uint8_t* base = p - 11;
  CZNUnit* u = UnitAt(base);
  if (!u) {
    ReportInvalid("Unit::Stop");
    return Done(s, base, false);
  }
  if (!first) {
    TPoint next = u->GetPos();
    int32_t duration = 0;
    CZNPath* path = u->GetPath();
    const bool ended = !path || !path->NextPoint(&next, &duration);
    if (ended) u->SetPath(nullptr);
    u->SetUnitFlags(kUnitKeepPath, false);
    return Done(s, base, ended);
  }
  u->SetTarget(0xFFFF);
  if (u->GetPath() && u->holder == 0xFFFF && u->IsOnMap()) {
    // The path ends after its next point: the step under way is finished.
    u->GetPath()->Halt();
    StartStepping(u);
    u->SetUnitFlags(kUnitKeepPath, true);
    return Retry(interval);
  }
  u->SetPath(nullptr);
  if (u->IsAnimDone()) {
    u->SetActionValue(kActionNone);
    if (u->walkanim == 0 && u->GetClassAnim() >= 0) u->SetClassAnim(0, false);
  }
  return Done(s, base, true);
}

int32_t Idle(ScriptStack* s, const uint8_t*) { return IdleOrTaunt(s, kActionIdleAnim); }
int32_t Taunt(ScriptStack* s, const uint8_t*) { return IdleOrTaunt(s, kActionTaunt); }

// Unit::FormAcceptMove (latent, no state): unit, flag.
int32_t FormAcceptMove(ScriptStack* s, const uint8_t*) {
  uint8_t* base = s->sp - 7;
  CZNUnit* u = UnitAt(base);
  if (!u) {
    s->sp = base;
    ReportInvalid("Unit::FormAcceptMove");
    return 0;
  }
  // Outside a formation (no unit joins one until heroes exist) the order
  // script ends.
  if (!u->formLock || !u->formLock->formation || u->hero == 0xFFFF) {
    s->sp = base;
    return 2;
  }
  // A retry keeps the arguments on the stack for the next entry.
  bool left = false;
  if (const int32_t wait = LeaveHolderToward(u, u->formLock->sample, &left)) return Retry(wait);
  if (!u->IsOnMap()) return Retry(500);
  s->sp = base;
  u->SetTarget(0xFFFF);
  PathOf(u)->FollowFormation(u->formLock->formation);
  StartStepping(u);
  return 0;
}

// Unit::FormKeepMoving (latent, no state): unit, interval, flag.
int32_t FormKeepMoving(ScriptStack* s, const uint8_t*) {
  uint8_t* p = s->sp;
  const bool first = p[-1] != 0;
  const int32_t interval = static_cast<int32_t>(GetLE32(p - 5));
  uint8_t* base = p - 11;
  CZNUnit* u = UnitAt(base);
  if (!u) {
    s->sp = base;
    return 0;
  }
  if (first) {
    u->SetTarget(0xFFFF);
    StartStepping(u);
    u->SetUnitFlags(kUnitKeepPath, true);
    return Retry(interval);
  }
  auto* path = KindOf<CZNPathRetry>(u->GetPath());
  if (path && path->IsAtDest()) u->SetPath(nullptr);
  u->SetUnitFlags(kUnitKeepPath, false);
  s->sp = base;
  return 0;
}

int32_t PathToPoint(ScriptStack* s, const uint8_t*) {
  s->PopInt();
  const int32_t range = s->PopInt();
  const ScriptPoint pt = s->PopPoint();
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u) {
    ReportInvalid("Unit::PathTo");
    s->PushInt(-1);
    return 0;
  }
  s->PushInt(PathLength(u, TPoint{pt.x, pt.y}, range));
  return 0;
}

int32_t PathToObject(ScriptStack* s, const uint8_t*) {
  s->PopInt();
  const int32_t range = s->PopInt();
  CZNScriptObj* t = KindOf<CZNScriptObj>(ResolveScriptObject(s->PopRef()));
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u || !t) {
    if (!u) ReportInvalid("Unit::PathTo");
    else ReportParam("Unit::PathTo");
    s->PushInt(-1);
    return 0;
  }
  const int32_t r = u->GetClassRadius() + t->GetClassRadius();
  s->PushInt(PathLength(u, t->GetEffectivePos(), range + r));
  return 0;
}

int32_t GetUnexploredPoint(ScriptStack* s, const uint8_t*) {
  int32_t radius = s->PopInt();
  CZNUnit* u = KindOf<CZNUnit>(ResolveScriptObject(s->PopRef()));
  if (!u) ReportInvalid("Unit::GetUnexploredPoint");
  CZNMap* map = GetCurrentMap();
  // Without an exploration every point counts as explored: no candidate.
  if (!u || !map || !map->exploration || !u->IsOnMap()) {
    s->PushPoint(ScriptPoint{-1, -1});
    return 0;
  }
  if (radius < u->sight || radius > 800000) {
    radius = 4 * u->sight;
    if (radius <= 512) radius = 512;
  }
  const int32_t d = std::min(radius, 3000) / 2;
  const int32_t player = u->GetPlayerNumber();
  const bool water = u->GetScriptClass() && u->GetScriptClass()->GetInt(kClassPropWaterUnit) > 0;
  std::vector<TPoint> found;
  for (int32_t dx = -d; dx < d && found.size() < 100; dx += 300)
    for (int32_t dy = -d; dy < d && found.size() < 100; dy += 300) {
      const TPoint c{std::clamp(u->x + dx, map->rect.left, map->rect.right),
                     std::clamp(u->y + dy, map->rect.top, map->rect.bottom)};
      if (player < 0 || map->exploration->IsExplored(c, player) || PassBitAt(c.x, c.y)) continue;
      const uint32_t type = map->terrain ? map->terrain->types.GetAt(static_cast<uint32_t>(c.x), static_cast<uint32_t>(c.y)) : 0;
      if ((type == 12 || type == 13) != water) continue;
      found.push_back(c);
    }
  if (found.empty()) {
    s->PushPoint(ScriptPoint{-1, -1});
    return 0;
  }
  const TPoint c = found[static_cast<size_t>(SyncDraw(0, static_cast<int32_t>(found.size()) - 1))];
  s->PushPoint(ScriptPoint{c.x, c.y});
  return 0;
}

}  // namespace unit_natives
