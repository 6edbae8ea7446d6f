/*
 * Walks a unit, or a formation taken as one body, to a point, an object or a formation slot, and
 * plans again when the route no longer serves. SetDest and SetDestObject store the goal and call
 * RecastPathfind, while FollowFormation leaves planning to the first step. RecastPathfind searches
 * through PlanRoute and installs the result with SetRoute; NextPoint then takes steps from that
 * inner path and Advance confirms them. The flags word carries state between calls, such as
 * halted, unreachable, arrived or a requested replan. Goal spots go through the shared
 * g_localTileMap, so a search must directly follow its own set-up.
 */
#include "game/movement/path_retry.h"

#include <algorithm>
#include <cmath>

#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/map/console_print.h"
#include "game/map/map.h"
#include "game/map/running_game.h"
#include "game/movement/dest_lock.h"
#include "game/movement/formation.h"
#include "game/movement/path_coop.h"
#include "game/movement/path_scan.h"
#include "game/movement/pathfinder.h"
#include "game/movement/ship_goal.h"
#include "game/movement/tile_path.h"
#include "game/objects/gate.h"
#include "game/objects/unit.h"
#include "persist/object_handles.h"
#include "persist/persist_stream.h"
#include "foundation/angle_tables.h"

DM_DEFINE_CLASS(CZNPathRetry)

int32_t g_pathRecasts = 0;

namespace {

// Null until SetAIOnUnitMoved installs a callback; NotifyAI then does nothing.
AIUnitMovedFn g_aiOnUnitMoved = nullptr;

// Differences are taken in 64 bits so that far-apart coordinates cannot overflow, and the square
// is capped at 2^32 - 1, which limits the result to 65535. (0, 0) to (30, 40) gives 50. The result
// is unsigned: callers cast it to int32_t before subtracting, or a negative difference would wrap.
uint32_t PathRetryDist(const TPoint& a, const TPoint& b) {
  int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
  int64_t d2 = dx * dx + dy * dy;
  return IntSqrt(d2 > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(d2));
}

bool Same(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }

int32_t GameTimeNow() {
  return int32_t(GetRunningGameTime());
}

// The gate's owner is hostile to the player when its relation toward that
// player lacks the cease-fire bit. Without player records (no game), players
// other than the owner count as hostile; an unowned gate is hostile to none.
bool GateHostileTo(const CZNGate* gate, int32_t player) {
  const int32_t owner = gate->OwnerPlayer();
  if (owner < 0 || player < 0 || player > 15) return false;
  if (int32_t relation = 0; GetGamePlayerRelation(owner, player, &relation)) return (relation & 1) == 0;
  return owner != player;
}

void NotifyAI(CZNUnit* unit, const TPoint& dest) {
  if (g_aiOnUnitMoved && unit) g_aiOnUnitMoved(unit, dest);
}

}  // namespace

void SetAIOnUnitMoved(AIUnitMovedFn fn) { g_aiOnUnitMoved = fn; }
AIUnitMovedFn GetAIOnUnitMoved() { return g_aiOnUnitMoved; }

CZNPathRetry::~CZNPathRetry() { DropRoute(); }

// Both members are nulled before their objects are deleted, so code reached from a destructor
// finds no half-dead route or lock here. The lock's back pointer is cut first for the same reason.
// The gates list is left alone; RecastPathfind replaces it together with the route.
void CZNPathRetry::DropRoute() {
  CZNDestLock* l = lock;
  lock = nullptr;
  if (l) l->holder = nullptr;
  delete l;
  CZNPath* r = inner;
  inner = nullptr;
  delete r;
}

// The target is kept as a handle and looked up on each use, so a unit that is gone yields null
// instead of a dangling pointer. 0xFFFF means no target.
CZNUnit* CZNPathRetry::Target() const {
  if (targetHandle == 0xFFFF) return nullptr;
  return KindOf<CZNUnit>(GetObjectByHandle(targetHandle));
}

bool CZNPathRetry::FormationArrived() const { return formation && !formation->IsPathLive(); }

// With a formation the formation decides and kRetryLock is ignored; even then a lock is wanted
// only once the formation's own path has ended.
bool CZNPathRetry::LockWanted() const {
  if (formation) return formation->shouldLock && !formation->IsPathLive();
  return (flags & kRetryLock) != 0;
}

// A formation moving as a whole is measured from its centre, but a slot follower (kDestSlot) is a
// single unit and uses its own position. BodyRadius makes the same choice, and the two must agree
// for the range checks to hold.
TPoint CZNPathRetry::BodyPos() const {
  if (formation && kind != kDestSlot) return formation->GetCenter();
  return owner ? owner->GetPos() : TPoint{-1, -1};
}

int32_t CZNPathRetry::BodyRadius() const {
  if (formation && kind != kDestSlot) return formation->GetRadius();
  return owner ? owner->GetClassRadius() : 0;
}

int32_t CZNPathRetry::BodyPlayer() const {
  if (formation && formation->hero) return formation->hero->GetPlayerNumber();
  return owner ? owner->GetPlayerNumber() : -1;
}

// Needs the exact sample point; one unit off counts as not on the slot.
bool CZNPathRetry::OwnerOnSlot() const {
  return owner && owner->formLock && Same(owner->GetPos(), owner->formLock->sample);
}

// ---------------------------------------------------------------------------
// Destinations

int32_t CZNPathRetry::SetDest(int32_t keep, int32_t x, int32_t y, int32_t r, int32_t minr,
                              CZNFormObj* form, int32_t lockWanted) {
  // Returns 1 when there is a route to walk and 0 when not. An unchanged goal keeps the current
  // route, so the call can be repeated cheaply; a changed one, or an earlier halt or failure,
  // plans anew. The range is capped before the comparison, so a repeated request for 5000 still
  // matches the stored 999.
  r = std::min(r, 999);
  if ((flags & (kRetryHalted | kRetryUnreachable)) || kind != kDestPoint || x != destX ||
      y != destY || r != range || minr != minrange || form != formation) {
    flags = lockWanted ? flags | kRetryLock : flags & ~kRetryLock;
    kind = kDestPoint;
    destX = x;
    destY = y;
    range = r;
    minrange = minr;
    formation = form;
    // Stale state has to go before planning: kRetryArrived would make IsAtDest answer 1 at once,
    // and kRetryShipGoal would let the end of the old route pass as the landing place.
    flags = (flags & ~(kRetryHalted | kRetryUnreachable | kRetryAltTried | kRetryArrived | kRetryShipGoal)) |
            kRetryPlanning;
    return RecastPathfind(TPoint{-1, -1});
  }
  // Same goal, but the route is used up short of it: only a caller passing keep 0 gets a new plan
  // here.
  if (keep == 0 && (!inner || inner->GetRemaining() == 0) && !IsAtDest()) {
    flags |= kRetryPlanning;
    return RecastPathfind(TPoint{-1, -1});
  }
  if (!inner) return 0;
  // A kept route counts as walkable unless the next gate on it is near and holds the walker up.
  int32_t g = GateAhead();
  return g < 0 ? 1 : (CheckGate(g) == 1 ? 1 : 0);
}

int32_t CZNPathRetry::SetDestObject(int32_t keep, CZNUnit* target, int32_t r, int32_t minr,
                                    CZNFormObj* form, int32_t lockWanted) {
  const uint16_t h = target ? target->handle : 0xFFFF;
  if ((flags & (kRetryHalted | kRetryUnreachable)) || kind != kDestObject || h != targetHandle ||
      std::min(r, 999) != range || minr != minrange || form != formation) {
    flags = lockWanted ? flags | kRetryLock : flags & ~kRetryLock;
    kind = kDestObject;
    targetHandle = h;
    range = std::min(r, 920);
    minrange = minr;
    formation = form;
    flags = (flags & ~(kRetryHalted | kRetryUnreachable | kRetryAltTried | kRetryArrived)) | kRetryPlanning;
    return RecastPathfind(TPoint{-1, -1});
  }
  if (keep == 0 && (!inner || inner->GetRemaining() == 0) && !IsAtDest()) {
    flags |= kRetryPlanning;
    return RecastPathfind(TPoint{-1, -1});
  }
  if (!inner) return 0;
  int32_t g = GateAhead();
  return g < 0 ? 1 : (CheckGate(g) == 1 ? 1 : 0);
}

// Plans nothing itself. With no route left, the next NextPoint call reaches FollowFormationStep,
// which fetches a sample if needed and plans towards the slot.
void CZNPathRetry::FollowFormation(CZNFormObj* form) {
  flags &= ~(kRetryHalted | kRetryUnreachable | kRetryArrived);
  kind = kDestSlot;
  formation = form;
  sampleNum = 0;
  sampleEnd = -1;
  gateChecked = 0xFFFF;
  DropRoute();
}

void CZNPathRetry::GetDest(TPoint* out) {
  switch (kind) {
    case kDestPoint: *out = TPoint{destX, destY}; break;
    case kDestObject: {
      CZNUnit* t = Target();
      *out = t ? t->GetPos() : BodyPos();
      break;
    }
    case kDestSlot: *out = formation ? formation->GetDest() : TPoint{0, 0}; break;
    default: *out = TPoint{0, 0}; break;
  }
}

// The order of the tests matters: a halted or unreachable path is not at its destination even if
// it arrived earlier, and kRetryArrived then settles the answer without measuring.
int32_t CZNPathRetry::IsAtDest() {
  if (flags & (kRetryHalted | kRetryUnreachable)) return 0;
  if (flags & kRetryArrived) return 1;
  const TPoint body = BodyPos();
  // When a lock is wanted, being in range is not enough: the spot under the body must also be
  // free, otherwise the walk goes on to find another.
  auto roomHere = [&]() -> int32_t {
    if (!LockWanted() || !owner) return 1;
    return IsDestSpotFree(owner, body.x, body.y, BodyRadius()) ? 1 : 0;
  };
  switch (kind) {
    case kDestPoint: {
      int32_t d = int32_t(PathRetryDist(body, TPoint{destX, destY}));
      if (d >= minrange && d <= range) return roomHere();
      return ShipAtLandingPlace() ? roomHere() : 0;
    }
    case kDestObject: {
      CZNUnit* t = Target();
      if (IsDeadOrNull(t)) return 0;
      // For an object the range lies between the edges, not the centres: centres 100 apart with
      // radii 16 and 24 leave 60.
      int32_t d = int32_t(PathRetryDist(body, t->GetPos())) - BodyRadius() - t->GetClassRadius();
      return d >= minrange && d <= range ? roomHere() : 0;
    }
    case kDestSlot:
      return FormationArrived() && owner && owner->formLock &&
                     Same(owner->GetPos(), owner->formLock->sample)
                 ? 1
                 : 0;
    default: return 0;
  }
}

// A ship sent to a point it cannot sail to is measured against the end of its route instead, and
// only if the search really reached that end.
bool CZNPathRetry::ShipAtLandingPlace() {
  if (!(flags & kRetryShipGoal) || !inner || inner->GetResultCode() != kRouteReached) return false;
  TPoint end;
  inner->GetEndPoint(&end);
  return int32_t(PathRetryDist(BodyPos(), end)) <= kShipLandingRange;
}

// ---------------------------------------------------------------------------
// Planning

int32_t CZNPathRetry::RecastPathfind(TPoint start) {
  // Cleared before IsAtDest is asked, since that answers 0 while either flag is set. The result is
  // 1 when there is something to walk and 0 on arrival or failure. A negative start.x means
  // starting from the body's own position.
  flags &= ~(kRetryHalted | kRetryUnreachable);
  if (start.x < 0) start = BodyPos();
  if (IsAtDest()) {
    flags &= ~kRetryPlanning;
    return 0;
  }
  TPoint d;
  int32_t ro = 0, ri = 0;
  switch (kind) {
    case kDestPoint:
      d = TPoint{destX, destY};
      ro = range;
      ri = minrange;
      if (owner && owner->sailsOnWater) {
        // A ship sails to the landing place nearest to a point out of its
        // reach.
        bool landing = false;
        d = ShipGoal(TPoint{owner->x, owner->y}, d, &landing);
        flags = landing ? flags | kRetryShipGoal : flags & ~kRetryShipGoal;
        if (landing) {
          // The landing place's own tile: it lies on the ship's sea, where
          // a ring around it might find only blocked tiles.
          ro = 0;
          ri = 0;
        }
      }
      break;
    case kDestObject: {
      CZNUnit* t = Target();
      if (IsDeadOrNull(t)) {
        flags &= ~kRetryPlanning;
        return 0;
      }
      d = t->GetPos();
      if (d.x == -1 && d.y == -1) return 0;
      // The search works between centres, so both radii are added to the edge range: range 40 with
      // radii 16 and 24 searches at 80.
      ro = range + BodyRadius() + t->GetClassRadius();
      ri = minrange;
      break;
    }
    case kDestSlot:
      if (!owner || !owner->formLock || !formation) {
        flags &= ~kRetryPlanning;
        return 0;
      }
      // ro and ri stay 0, so the sample point itself is the goal. The formation's sample number is
      // copied so that FollowFormationStep notices when the formation has moved on to another
      // sample.
      d = owner->formLock->sample;
      sampleNum = formation->sampleNum;
      sampleEnd = formation->sampleEndTime;
      formation->Trace("Hero(form slave):: RecastPathfind - dest: %d,%d\n", d.x, d.y);
      break;
    default:
      // No destination was ever set: the plan fails at once.
      flags &= ~kRetryPlanning;
      return 0;
  }
  if (!g_pathfinder) {
    flags &= ~kRetryPlanning;
    return 0;
  }
  g_pathRecasts += 1;
  const int32_t stepSize =
      (formation && kind != kDestSlot) ? 200 : (owner ? owner->GetWalkStepLength() : 200);
  CZNSPath* route = new CZNSPath(stepSize);
  std::vector<GateEntry> found;
  // PlanRoute may delete the route and put another in its place, so only the pointer as it stands
  // after the call may be installed or deleted.
  if (PlanRoute(d, ro, ri, start, BodyRadius(), LockWanted() ? owner : nullptr, &route, &found)) {
    // SetRoute takes ownership and discards the old route. The gate list must change with it,
    // because its distances are measured along one particular route.
    SetRoute(route);
    gates = std::move(found);
    if (owner) {
      // Reports the destination as asked for, not a landing place or an alternative spot the route
      // may end at.
      TPoint dest;
      GetDest(&dest);
      NotifyAI(owner, dest);
    }
    flags &= ~kRetryPlanning;
    return 1;
  }
  delete route;
  // A formation is not marked unreachable: its old route, if one is left, goes on being used, as
  // the last return shows.
  if (!formation) flags |= kRetryUnreachable;
  if (owner) NotifyAI(owner, owner->GetPos());
  flags &= ~kRetryPlanning;
  if (flags & kRetryUnreachable) {
    TPoint out;
    int32_t duration = 0;
    // With kRetryUnreachable set, NextPoint takes its first branch and cannot call back into
    // planning. Only its answer matters here: whether the owner should still move off ground it
    // may not occupy. The point and duration are dropped.
    return NextPoint(&out, &duration);
  }
  return inner && inner->GetRemaining() > 0 ? 1 : 0;
}

namespace {

// Adds goal rings from the outer radius inwards, 40 apart, at most six and none below ri. With ro
// 200 and ri 100 the rings lie at 200, 160 and 120; with both 0 there is one ring, at the point
// itself.
void SetUpSamples(TPoint d, int32_t ro, int32_t ri, CZNUnit* lockOwner) {
  g_localTileMap.SetupCircle(d.x, d.y, ro, lockOwner);
  int32_t r = ro;
  for (int32_t k = 0; k < 6 && r >= ri; ++k, r -= 40) g_localTileMap.AddRing(d.x, d.y, r);
}

// unit is set only when the goal is to be locked, while walker names the owner in either case.
int32_t Find(TPoint start, int32_t radius, CZNUnit* unit, CZNSPath* route, const CZNUnit* walker) {
  PathRequest req;
  req.startX = start.x;
  req.startY = start.y;
  req.size = req.size2 = radius;
  req.unit = unit;
  req.path = route;
  req.walker = walker;
  return g_pathfinder->FindPath(req);
}

}  // namespace

// Returns nonzero when the route in *routeIo may be walked; the caller owns whatever is there
// afterwards, also on failure. It searches first, tries one alternative spot if a lock is wanted,
// then looks for a way round hostile gates.
int32_t CZNPathRetry::PlanRoute(TPoint d, int32_t ro, int32_t ri, TPoint start, int32_t radius,
                                CZNUnit* lockOwner, CZNSPath** routeIo,
                                std::vector<GateEntry>* found) {
  CZNSPath* route = *routeIo;
  SetUpSamples(d, ro, ri, lockOwner);
  int32_t result = Find(start, radius, lockOwner, route, owner);
  if (lockOwner && result == 0) {
    // Only a route that came up short earns an alternative spot, and the two flags keep a crowd
    // round the goal from setting off one search after another.
    if (route->GetResultCode() != kRouteShort) return 0;
    if (flags & (kRetryAltTried | kRetryAltDest)) return 0;
    flags |= kRetryAltTried;
    TPoint a = FindAlternativeDest(lockOwner, d);
    if (a.x == -1) return 0;
    // The alternative has to bring the unit more than 200 nearer to the goal. From 900 away a spot
    // at 650 is worth the walk, one at 720 is not.
    if (int32_t(PathRetryDist(lockOwner->GetPos(), d)) - int32_t(PathRetryDist(a, d)) <= 200) return 0;
    g_localTileMap.SetupCircle(a.x, a.y, 0, lockOwner);
    g_localTileMap.AddRing(a.x, a.y, 0);
    result = Find(start, radius, lockOwner, route, owner);
    flags |= kRetryAltDest;
    if (result == 0) return 0;
  }
  if (!lockOwner && result == 0) return 0;
  CollectGates(route, found);
  // A slot follower keeps its route whatever gates it crosses; FollowFormationStep deals with them
  // while walking.
  if (kind == kDestSlot) return result;
  if (found->empty() || (flags & kRetryGatesOnly)) return 1;
  const int32_t player = BodyPlayer();
  std::vector<const GateEntry*> hostile;
  // These pointers point into *found, so they are dead once CollectGates or clear touches that
  // vector. After this loop only the count is used.
  for (const GateEntry& e : *found)
    if (GateHostileTo(e.gate, player)) hostile.push_back(&e);
  if (hostile.empty()) return 1;
  // Close hostile gates that are not fully open for one search, except
  // broken ones near the start; they reopen last closed first, so that
  // overlapping pass lines get their own bits back.
  std::vector<CZNGate*> closed;
  for (CZNGate* g : GetMapGates()) {
    if (!GateHostileTo(g, player) || g->IsFullyOpen()) continue;
    if (g->damagestate == 3 && PathRetryDist(g->GetPos(), start) <= 1500) continue;
    g_pathfinder->OnGateClosed(g);
    closed.push_back(g);
  }
  // Both branches below must run this after their search and before returning, or the pathfinder
  // would go on treating these gates as closed.
  auto reopen = [&]() {
    for (auto it = closed.rbegin(); it != closed.rend(); ++it) g_pathfinder->OnGateOpened(*it);
  };
  // Copied out because the route may be deleted before the next one is made.
  const int32_t stepSize = route->stepsize;
  // With more than 1300 to walk, or several hostile gates, the first route is given up outright
  // and the search with closed gates decides alone, even if it fails.
  if (route->GetRemaining() > 1300 || hostile.size() != 1) {
    delete route;
    route = *routeIo = new CZNSPath(stepSize);
    SetUpSamples(d, ro, ri, lockOwner);
    result = Find(start, radius, lockOwner, route, owner);
    reopen();
    if (result)
      CollectGates(route, found);
    else
      found->clear();
    return result;
  }
  CZNSPath* detour = new CZNSPath(stepSize);
  SetUpSamples(d, ro, ri, lockOwner);
  int32_t detourResult = Find(start, radius, lockOwner, detour, owner);
  reopen();
  // A short route through one hostile gate is replaced only by a detour that reaches the goal; a
  // partial detour is discarded.
  if (detour->GetResultCode() == kRouteReached) {
    delete route;
    *routeIo = detour;
    CollectGates(detour, found);
    return detourResult;
  }
  delete detour;
  const CZNGate* first = (*found)[0].gate;
  // Otherwise the walker approaches the gate, provided its edge is more than 210 from the start. A
  // gate 500 away with radius 100 leaves 400 and is approached; at 300 it leaves 200 and the plan
  // fails. CheckGate uses the same 210 when walking.
  return int32_t(PathRetryDist(first->GetPos(), start)) - first->Radius() > 210 ? 1 : 0;
}

// Tries up to 40 spots on a straight line from d in a random direction, d itself first, about one
// unit radius apart, and returns the first that is passable and free. Radius 16 and angle 90 give
// steps of (16, 0). (-1, -1) means none was found.
TPoint FindAlternativeDest(CZNUnit* unit, TPoint d) {
  if (unit->squadSize > 10 && unit->target != 0xFFFF) return TPoint{-1, -1};
  // Drawn from the synchronised generator, so the conditions ahead of this line must come out
  // alike on every machine, or their later draws differ.
  const int32_t a = GetPathRandom()->Range(0, 359);
  const double r = double(unit->GetClassRadius());
  const int32_t sx = int32_t(std::trunc(r * kDegreeSines[a]));
  const int32_t sy = int32_t(std::trunc(r * kDegreeSines[(a + 90) % 360]));
  CZNMap* map = GetCurrentMap();
  if (!map) return TPoint{-1, -1};
  TPoint p = d;
  for (int32_t k = 0; k < 40; ++k) {
    if (!PassBitAt(p.x, p.y) && IsDestSpotFree(unit, p.x, p.y, unit->GetClassRadius())) return p;
    p.x += sx;
    if (p.x < map->rect.left || p.x > map->rect.right) break;
    p.y += sy;
    if (p.y < map->rect.top || p.y > map->rect.bottom) break;
  }
  return TPoint{-1, -1};
}

// Takes ownership of the route. The old lock goes with the old route before the new one is placed,
// and the new lock stands at the route's real end, which need not be the requested point.
void CZNPathRetry::SetRoute(CZNSPath* route) {
  DropRoute();
  inner = owner ? static_cast<CZNPath*>(new CZNPathCoop(route, owner)) : route;
  if (LockWanted() && owner) {
    TPoint end;
    inner->GetEndPoint(&end);
    lock = new CZNDestLock(end, owner);
    lock->holder = this;
  }
}

// Stores for each crossed gate how much route is still left on reaching it: a gate 300 along a
// route of 1000 gets 700. Sorted from large to small, the list runs in walking order.
void CZNPathRetry::CollectGates(CZNSPath* route, std::vector<GateEntry>* found) {
  found->clear();
  const int32_t remaining = route->GetRemaining();
  for (CZNGate* g : GetMapGates()) {
    int32_t len = 0;
    if (PathCrossesSegment(*route, g->GetPassPointA(), g->GetPassPointB(), &len))
      found->push_back(GateEntry{g, remaining - std::min(std::max(len, 0), remaining)});
  }
  // Route order; equal distances keep the map's gate order.
  std::stable_sort(found->begin(), found->end(),
                   [](const GateEntry& a, const GateEntry& b) { return a.dist > b.dist; });
}

// Passed gates stay in the list and are skipped by distance. With 600 left, a gate at 700 lies
// behind and one at 200 is the next.
int32_t CZNPathRetry::GateAhead() {
  if (!inner) return -1;
  const int32_t remaining = inner->GetRemaining();
  for (size_t i = 0; i < gates.size(); ++i)
    if (gates[i].dist <= remaining) return int32_t(i);
  return -1;
}

// Answers 1 to go on and 3 to stop. A gate matters only within 210 of the body's edge: a unit of
// radius 16 looks at it from 226, a whole formation counts at least 275 as its edge and so from
// 485.
int32_t CZNPathRetry::CheckGate(int32_t i) {
  if (i < 0 || size_t(i) >= gates.size() || !inner) return 1;
  const GateEntry& e = gates[size_t(i)];
  const int32_t ahead = inner->GetRemaining() - e.dist;
  const int32_t m = (formation && kind != kDestSlot) ? 275 : 0;
  const int32_t edge = std::max(m, BodyRadius());
  if (ahead > edge + 210) return 1;
  const CZNGate* g = e.gate;
  const std::string method = g->CommandMethod();
  // A gate whose current command starts with 'c' is treated as closing, which holds up its owner's
  // units too.
  const bool closing = !method.empty() && method[0] == 'c';
  const bool against = GateHostileTo(g, BodyPlayer()) || closing || g->enemiesaround > 0;
  return against && !g->IsPassable() && g->state != 1 ? 3 : 1;
}

// Asks for a new plan when the body is nearer to the route's end than the target is, after
// allowing for both radii and the range. With 100 to the end, the target 300 from it, radii 16 and
// 16 and range 40, 100 is below 228 and the route is stale.
bool CZNPathRetry::ShouldRecastForTarget() {
  if (kind != kDestObject) return false;
  CZNUnit* t = Target();
  if (IsDeadOrNull(t)) return true;
  if (owner && owner->squadSize > 24 && owner->target != 0xFFFF) return false;
  if (!inner) return false;
  TPoint end;
  inner->GetEndPoint(&end);
  const int32_t a = int32_t(PathRetryDist(BodyPos(), end));
  const int32_t b = int32_t(PathRetryDist(t->GetPos(), end));
  return a < b - t->GetClassRadius() - range - BodyRadius();
}

// ---------------------------------------------------------------------------
// Walking

int32_t CZNPathRetry::GateCheckedStep(TPoint* out, int32_t* duration) {
  // Does not replan at a blocking gate, so callers that have just planned cannot go round in
  // circles.
  const int32_t g = GateAhead();
  if (g >= 0 && CheckGate(g) == 3) return 0;
  return inner ? inner->NextPoint(out, duration) : 0;
}

// Returns 1 with a point to walk to, or 0 when there is no step now. The tests run from the
// cheapest reason to stop to the costly replans, and a failed step leads to at most one wait or
// new plan per call.
int32_t CZNPathRetry::NextPoint(TPoint* out, int32_t* duration) {
  waitingStep = false;
  if (flags & (kRetryHalted | kRetryUnreachable)) {
    // A halted walker may still move on if it needs a lock and stands on blocked or taken ground;
    // on a free spot it stops.
    if (LockWanted() && owner && inner) {
      const TPoint body = BodyPos();
      if (!PassBitAt(body.x, body.y) && IsDestSpotFree(owner, body.x, body.y, owner->GetClassRadius()))
        return 0;
      return GateCheckedStep(out, duration);
    }
    return 0;
  }
  if (flags & kRetryPlanAgain) {
    flags &= ~kRetryPlanAgain;
    RecastPathfind(TPoint{-1, -1});
  }
  if (IsAtDest()) return 0;
  if (kind == kDestSlot) return FollowFormationStep(out, duration);
  if (!inner && !RecastPathfind(TPoint{-1, -1})) return 0;
  if (!inner) return 0;
  // Replanning builds a new cooperative path whose retrytime starts at 0, so doing it during a
  // wait would restart the waiting each time. A target that merely walks on ahead in line also
  // keeps the route.
  if (ShouldRecastForTarget() && (IsDeadOrNull(Target()) || (!WaitingForBlocker() && !TargetStillAhead()))) {
    // A target that died or vanished ends the walk here rather than letting
    // the old route run on.
    if (!RecastPathfind(TPoint{-1, -1}) && IsDeadOrNull(Target())) return 0;
  }
  if (!inner) return 0;
  if (inner->NextPoint(out, duration)) {
    // Checked after the step has been fetched; if the gate holds the walker up, the point already
    // in *out is overwritten by the step of the new route.
    const int32_t g = GateAhead();
    if (g >= 0 && CheckGate(g) == 3) {
      if (!RecastPathfind(TPoint{-1, -1})) return 0;
      return GateCheckedStep(out, duration);
    }
    return 1;
  }
  // The draw comes last in the condition, so the generator moves on only for a walker that is
  // really wedged. One outcome in kSidestepDraws goes on to replan.
  if (!IsAtDest() && SidestepRanOut() && GetPathRandom()->Range(0, kSidestepDraws - 1) != 0) {
    // Wedged: wait a step in place before planning again.
    *out = owner->GetPos();
    // Tells Advance that this step belongs to no route.
    waitingStep = true;
    return 1;
  }
  if (!IsAtDest() && RecastPathfind(TPoint{-1, -1})) {
    const int32_t g = GateAhead();
    if (g >= 0 && CheckGate(g) == 3) return 0;
    flags &= ~kRetryAltDest;
    return inner ? inner->NextPoint(out, duration) : 0;
  }
  flags &= ~kRetryAltDest;
  return 0;
}

// Projects the target onto the last leg. For a leg from (0, 0) to (100, 0) and a target at (150,
// 30), 15000 is at least 10000, so it lies beyond the end; with a slack of 40 its offset of 30 is
// within reach and the route is kept.
bool CZNPathRetry::TargetStillAhead() {
  CZNUnit* t = Target();
  const CZNSPath* route = inner ? inner->GetSPath() : nullptr;
  if (IsDeadOrNull(t) || !route || route->points.size() < 2) return false;
  const TPoint a = route->points[route->points.size() - 2], e = route->points.back();
  const TPoint p = t->GetPos();
  const int64_t lx = int64_t(e.x) - a.x, ly = int64_t(e.y) - a.y;
  const int64_t px = int64_t(p.x) - a.x, py = int64_t(p.y) - a.y;
  const int64_t len2 = lx * lx + ly * ly;
  // Beyond the end, seen from the last leg's start.
  if (len2 == 0 || px * lx + py * ly < len2) return false;
  // And within reach of the leg's line: cross^2 <= slack^2 * len^2.
  const __int128 slack = std::max<int64_t>(0, int64_t(t->GetClassRadius()) + range + BodyRadius());
  // 128 bits, because the squared cross product of map differences can exceed 64.
  const __int128 cross = __int128(lx) * py - __int128(ly) * px;
  return cross * cross <= slack * slack * len2;
}

bool CZNPathRetry::WaitingForBlocker() const {
  const auto* coop = KindOf<CZNPathCoop>(inner);
  return coop && coop->retrytime != 0;
}

// Tells whether the whole planned route, not just the rest of it, was no longer than kSidestep:
// such a plan only shuffled the unit aside. Formations and slot followers are left out.
bool CZNPathRetry::SidestepRanOut() {
  if (!owner || kind == kDestSlot || formation || !inner) return false;
  const CZNSPath* route = inner->GetSPath();
  if (!route || route->points.size() < 2) return false;
  int64_t length = 0;
  for (size_t i = 1; i < route->points.size() && length <= kSidestep; ++i)
    length += PathRetryDist(route->points[i - 1], route->points[i]);
  return length <= kSidestep;
}

// Walks the owner towards its slot in the formation's current sample, asks for further samples as
// the route runs low, and times the step so that the owner gets there when the sample ends.
int32_t CZNPathRetry::FollowFormationStep(TPoint* out, int32_t* duration) {
  if (!formation || !owner) return 0;
  // A follower that cannot plan while the formation still walks is marked arrived, so later calls
  // stop at IsAtDest until a new order clears the flag.
  auto failure = [&]() -> int32_t {
    if (!FormationArrived()) flags |= kRetryArrived;
    return 0;
  };
  formation->UpdateMinSpeed(0);
  if (!inner) {
    if (formation->sampleNum == 0 && (!formation->samplePath || !formation->CreateNextSample()))
      return 0;
    if (!OwnerOnSlot() && !RecastPathfind(TPoint{-1, -1})) return failure();
  }
  // The formation may have moved to another sample since this path last planned, which leaves the
  // route pointing at an old slot.
  if (sampleNum != formation->sampleNum) {
    if (OwnerOnSlot())
      DropRoute();
    else if (!RecastPathfind(TPoint{-1, -1}))
      return failure();
  }
  int32_t stepLength = 0, stepDuration = 0;
  for (int32_t pass = 0;; ++pass) {
    owner->GetWalkStep(&stepLength, &stepDuration);
    const bool got = inner && inner->NextPoint(out, duration);
    // A point equal to the owner's position is a wait of the cooperative path; it keeps its own
    // duration and must not be stretched by the timing below.
    if (got && Same(*out, owner->GetPos())) return 1;
    if (!got) flags &= ~kRetryAltDest;
    const bool arrived = FormationArrived();
    if (!arrived) {
      // While the formation walks, a route is long enough if more than half a step plus 133 is
      // left: 173 for a step of 80. Below that the next sample is fetched early, so the follower
      // does not stop between samples.
      if (inner && inner->GetRemaining() > stepLength / 2 + 133) break;
    } else if (got) {
      break;
    }
    if (arrived) {
      owner->SetDir(formation->sampleDir.x, formation->sampleDir.y);
      flags |= kRetryArrived;
      return 0;
    }
    if (!formation->CreateNextSample()) return 0;
    if (OwnerOnSlot())
      DropRoute();
    else if (!RecastPathfind(TPoint{-1, -1}))
      return failure();
    // Bounds the loop, since new samples may keep coming without yielding a usable route.
    if (pass + 1 >= 100) {
      ConsolePrintf("Formation step: no route after %d passes", pass + 1);
      break;
    }
  }
  if (!inner) return 0;
  bool blocked = false;
  const int32_t g = GateAhead();
  if (g >= 0 && CheckGate(g) != 1) {
    // Shared through the formation, so its other members also run the wall test below for this
    // gate; gateChecked makes each path do so once per gate.
    formation->blockingGate = gates[size_t(g)].gate->handle;
    blocked = true;
  }
  if (formation->blockingGate != 0xFFFF && formation->blockingGate != gateChecked) {
    gateChecked = formation->blockingGate;
    // One inside the walls of the gate's settlement and the other outside:
    // the owner gives up following its hero.
    const CZNGate* gate = KindOf<CZNGate>(GetObjectByHandle(gateChecked));
    if (gate && owner && formation->hero && gate->IsOutsideWalls(formation->hero) != gate->IsOutsideWalls(owner)) {
      owner->ClearCommands(true);
      owner->DetachHero();
      return 0;
    }
  }
  if (blocked) {
    owner->SetUnitFlags(kUnitKeepPath, false);
    return 0;
  }
  // Time left until the sample ends, spread over the route left. With 900 left, a step of 80 and
  // 533 to walk, 133 is held back while the formation moves, and 900 * 80 / 400 gives 180.
  const int64_t left = int64_t(sampleEnd) - GameTimeNow();
  const int64_t rem = int64_t(inner->GetRemaining()) - (FormationArrived() ? 0 : 133);
  int64_t d;
  if (left <= 0)
    d = 1;
  else if (rem <= 0)
    d = left;  // no route left to time the step by
  else
    d = left * stepLength / rem;
  d = FormStepTime(inner->GetStepLength(), int32_t(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX)),
                   formation->minStep, formation->minDuration, formation->minStep,
                   formation->minDuration);
  // A step that would end within 100 of the sample's end is made to end exactly on it: 850 with
  // 900 left becomes 900.
  if (left > 0 && std::llabs(d - left) < 100) d = left;
  *duration = int32_t(d);
  return 1;
}

void CZNPathRetry::Advance() {
  // A wait in place was not a step of the inner path, so advancing that would skip a point never
  // walked to.
  if (waitingStep) {
    waitingStep = false;
    return;
  }
  if (inner) inner->Advance();
}

void CZNPathRetry::GetEndPoint(TPoint* out) {
  if (inner)
    inner->GetEndPoint(out);
  else
    *out = owner ? owner->GetPos() : TPoint{-1, -1};
}

// A route that stops short of its goal is reported 32000 longer: 500 left reads as 32500. Gate
// distances are compared with the inner path's own figure, never with this one.
int32_t CZNPathRetry::GetRemaining() {
  if (!inner) return 0;
  return inner->GetRemaining() + (inner->GetResultCode() != kRouteReached ? 32000 : 0);
}

void CZNPathRetry::Halt() {
  flags |= kRetryHalted;
  if (inner) inner->Halt();
}

// ---------------------------------------------------------------------------
// Saving

void CZNPathRetry::Persist(CZNPersistStream* stream) {
  {
    // One routine both saves and loads, so the order of the calls is the format. kind comes first
    // because it decides which fields follow.
    TPersistSection section(stream, "ZNPathRetry");
    TPersistXmlSection props(stream, "properties");
    stream->PersistInt(&kind, "kind");
    stream->PersistInt(&flags, "flags");
    // Checked before the switch, as an unknown kind would read no fields and leave the stream out
    // of step.
    if (stream->IsLoading() && (kind < kDestPoint || kind > kDestNone))
      throw CZNPersistException(ERR_INVALIDFORMAT);
    switch (kind) {
      case kDestPoint:
        stream->PersistLong(&destX, "destx");
        stream->PersistLong(&destY, "desty");
        stream->PersistLong(&range, "range");
        stream->PersistLong(&minrange, "minrange");
        break;
      case kDestObject:
        stream->PersistLong(&range, "range");
        stream->PersistLong(&minrange, "minrange");
        stream->PersistHandle(&targetHandle, "dest_handle");
        break;
      case kDestSlot:
        stream->PersistLong(&sampleNum, "sample_num");
        stream->PersistLong(&sampleEnd, "sample_end");
        // Saves before version 118 hold no gate_checked field, so nothing may be read for it.
        if (stream->IsLoading() && GetPersistLoadVersion() < 118)
          gateChecked = 0xFFFF;
        else
          stream->PersistHandle(&gateChecked, "gate_checked");
        break;
      default: break;
    }
  }
  int32_t count = int32_t(gates.size());
  stream->PersistLong(&count, "gatescount");
  if (stream->IsLoading()) {
    // A negative count has to be refused before the cast to unsigned, where it would turn into a
    // huge one.
    if (count < 0) throw CZNPersistException(ERR_INVALIDFORMAT);
    stream->CheckCount(uint32_t(count), 6);
    gates.assign(size_t(count), GateEntry{nullptr, 0});
  }
  for (GateEntry& e : gates) {
    CZNPersistent* g = stream->PersistObject(e.gate, "gate");
    if (stream->IsLoading()) {
      e.gate = KindOf<CZNGate>(g);
      // The walking code uses e.gate without a null test, so an entry without a real gate must not
      // get in.
      if (!e.gate) throw CZNPersistException(ERR_INVALIDFORMAT);
    }
    stream->PersistLong(&e.dist, "dist");
  }
  {
    TPersistSection section(stream, "path_media");
    CZNPersistent* p = PersistOwnedObject(stream, inner, "path");
    if (stream->IsLoading()) {
      // The route is a cooperative or a stepping path.
      inner = KindOf<CZNPath>(p);
      if (p && !KindOf<CZNPathCoop>(p) && !KindOf<CZNSPath>(p)) {
        // Cleared before throwing, so that the destructor does not delete an object this path
        // refused.
        inner = nullptr;
        throw CZNPersistException(ERR_INVALIDFORMAT);
      }
    }
  }
  {
    TPersistSection section(stream, "dstlock");
    // The lock is a map object too: when it stands in an earlier slot row
    // than its walker, the map's slot lists write it first and this is a
    // back reference. The path takes a lock no path holds yet; a second
    // holder is refused (two paths would delete it).
    CZNPersistent* l = stream->PersistObject(lock, "path");
    if (stream->IsLoading()) {
      auto* loaded = KindOf<CZNDestLock>(l);
      if (l && (!loaded || (loaded->holder && loaded->holder != this))) throw CZNPersistException(ERR_INVALIDFORMAT);
      // Stored only after the checks, because whatever lock points to is deleted by DropRoute.
      lock = loaded;
      if (lock) lock->holder = this;
    }
  }
  {
    TPersistSection section(stream, "owner");
    CZNPersistent* o = stream->PersistObject(owner, "owner");
    if (stream->IsLoading()) {
      owner = KindOf<CZNUnit>(o);
      if (o && !owner) throw CZNPersistException(ERR_INVALIDFORMAT);
      // The formation is not in the stream; after loading it has to be set again before a slot
      // follower can move.
      formation = nullptr;
    }
  }
}

// ---------------------------------------------------------------------------

void InvalidatePathsThroughRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Marks the retry paths whose routes cross the rectangle; the corners may come in any order.
  // Planning waits for each unit's next NextPoint call, and a halted path keeps the mark without
  // acting on it.
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  const TRect rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  std::vector<MapSlotObj*> all;
  // The whole map is searched, since a route can cross the rectangle while its walker stands far
  // outside.
  CollectObjsInRect(map->rect, &all);
  for (MapSlotObj* obj : all) {
    if (!(obj->dwFlags & kMapObjUnit)) continue;
    auto* unit = dynamic_cast<CZNUnit*>(obj);
    CZNPath* path = unit ? unit->GetPath() : nullptr;
    CZNSPath* route = path ? path->GetSPath() : nullptr;
    if (!route || !PathCrossesRect(*route, rect)) continue;
    if (CZNPathRetry* retry = KindOf<CZNPathRetry>(path)) retry->flags |= kRetryPlanAgain;
  }
}
