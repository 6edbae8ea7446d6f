#include "game/movement/path_coop.h"

#include <algorithm>

#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/map/map.h"
#include "game/map/terrain.h"
#include "game/movement/dest_lock.h"
#include "game/movement/path_scan.h"
#include "game/movement/pathfinder.h"
#include "game/objects/unit.h"
#include "game/map/running_game.h"
#include "persist/persist_stream.h"

DM_DEFINE_CLASS(CZNPathCoop)

namespace {

CRandomBase* g_pathRandom = nullptr;
CLcgRandom g_noGameRandom;  // only when neither a game nor a set generator exists

uint32_t Dist(const TPoint& a, int32_t bx, int32_t by) {
  int64_t dx = int64_t(a.x) - bx, dy = int64_t(a.y) - by;
  int64_t d2 = dx * dx + dy * dy;
  return IntSqrt(d2 > 0xFFFFFFFF ? 0xFFFFFFFFu : uint32_t(d2));
}

// Dist(a, b) < reach without the root: Dist never exceeds 65535, and below
// that floor(sqrt(d2)) < reach exactly when d2 < reach * reach. Every
// walking unit tests its crowd this way at each step.
bool NearerThan(const TPoint& a, int32_t bx, int32_t by, int64_t reach) {
  if (reach <= 0) return false;
  if (reach > 0xFFFF) return true;
  const int64_t dx = int64_t(a.x) - bx, dy = int64_t(a.y) - by;
  return dx * dx + dy * dy < reach * reach;
}

}  // namespace

int32_t CrowdOverlap(const TPoint& c, const std::vector<MapSlotObj*>& blockers, int32_t rOwn) {
  int32_t cost = 0;
  for (MapSlotObj* b : blockers) {
    const int32_t reach = BlockerRadius(b) + rOwn;
    // Only a blocker nearer than reach - cost raises the cost; the others
    // need no distance.
    if (!NearerThan(c, b->x, b->y, int64_t(reach) - cost)) continue;
    cost = std::max<int32_t>(cost, reach - int32_t(Dist(c, b->x, b->y)));
  }
  return cost;
}

CRandomBase* GetPathRandom() {
  if (g_pathRandom) return g_pathRandom;
  if (CLcgRandom* random = GetGameSyncRandom()) return random;
  return &g_noGameRandom;
}

void SetPathRandom(CRandomBase* random) { g_pathRandom = random; }

uint32_t TerrainTypeAt(int32_t x, int32_t y) {
  CZNMap* map = GetCurrentMap();
  if (!map || !map->terrain || !map->terrain->types.HasData()) return 0;
  const ZNGrid64x4& g = map->terrain->types;
  x = std::clamp<int32_t>(x, 0, int32_t(g.width) - 1);
  y = std::clamp<int32_t>(y, 0, int32_t(g.height) - 1);
  return g.GetAt(uint32_t(x), uint32_t(y));
}

int32_t CZNPathCoop::NextPoint(TPoint* out, int32_t* duration) {
  if (!inner || !owner) return 0;
  TPoint p;
  int32_t innerDuration = *duration;
  if (!inner->NextPoint(&p, &innerDuration)) return 0;
  const int32_t rOwn = owner->GetClassRadius();
  // Every walking unit asks once a step: the lists keep their storage
  // from call to call (nothing below calls back into a path).
  static thread_local std::vector<SlotListEntry> found;
  static thread_local std::vector<MapSlotObj*> blockers;
  blockers.clear();
  CollectEntriesInCircle(p, rOwn + kMargin, &found);
  // The units' tests below read each one: all are requested from memory
  // before the first is read (a crowd's units lie all over the heap).
  for (const SlotListEntry& e : found)
    if (e.kind == SlotKind::kUnit) {
      __builtin_prefetch(e.obj);
      __builtin_prefetch(&static_cast<const CZNUnit*>(e.obj)->health);
    }
  bool free = true, standing = false;
  for (const SlotListEntry& e : found) {
    CZNUnit* unit = SlotEntryAsUnit(e);
    bool isBlocker = false;
    if (unit)
      isBlocker = !IsDeadOrNull(unit) && unit != owner && !CZNUnit::IsInSameFormation(owner, unit);
    else if (CZNDestLock* lock = SlotEntryAsLock(e))
      isBlocker = lock->owner == nullptr;
    if (!isBlocker) continue;
    MapSlotObj* obj = e.obj;
    blockers.push_back(obj);
    if (NearerThan(p, e.x, e.y, int64_t(BlockerRadius(e)) + rOwn)) {
      free = false;
      if (!unit || !(unit->dwFlags & kMapObjWalking)) standing = true;
    }
  }
  if (free) {
    retrytime = 0;
    const uint32_t stepLength = uint32_t(owner->GetWalkStepLength());
    // A step length of 0 keeps the duration.
    if (stepLength)
      *duration = int32_t(uint32_t(*duration) * Dist(p, owner->x, owner->y) / stepLength);
    *out = p;
    return 1;
  }
  switch (retrytime) {
    case 0: retrytime = 50; break;
    case 50: retrytime = 75; break;
    case 75: retrytime = 100; break;
    case 100: retrytime = kGiveUp; break;
    default: break;
  }
  if (standing)
    retrytime = kGiveUp;
  else if (GetPathRandom()->Range(1, 7) == 1)
    retrytime = kGiveUp;
  if (retrytime < kGiveUp) {
    *out = owner->GetPos();
    *duration = retrytime;
    return 1;
  }
  TPoint end;
  inner->GetEndPoint(&end);
  if (p.x != end.x || p.y != end.y) SideStep(&p, owner->GetPos(), blockers);
  *out = p;
  *duration = owner->GetStepDuration();
  retrytime = 0;
  return 1;
}

void CZNPathCoop::SideStep(TPoint* p, const TPoint& s, const std::vector<MapSlotObj*>& blockers) {
  if (p->x == s.x && p->y == s.y) return;
  CZNMap* map = GetCurrentMap();
  if (!map) return;
  const int32_t u = (p->x - s.x) / 4, v = -(p->y - s.y) / 4;
  const int32_t rOwn = owner->GetClassRadius();
  int32_t bestCost = 65535;
  TPoint best = *p;
  for (int32_t i = -2; i <= 2; ++i) {
    const TPoint c{p->x + i * v, p->y + i * u};
    if (c.x < map->rect.left || c.x > map->rect.right || c.y < map->rect.top || c.y > map->rect.bottom)
      continue;
    if (PassBitAt(c.x, c.y) || PassBitAt((c.x + p->x) / 2, (c.y + p->y) / 2)) continue;
    const bool water = TerrainTypeAt(c.x + 32, c.y + 32) == kTerrainWater;
    if (water != owner->sailsOnWater) continue;
    const int32_t cost = CrowdOverlap(c, blockers, rOwn) + 5 * (i < 0 ? -i : i);
    if (cost < bestCost) {
      bestCost = cost;
      best = c;
    }
  }
  *p = best;
}

void CZNPathCoop::Advance() {
  if (retrytime != 0 || !inner) return;
  inner->Advance();
}

void CZNPathCoop::GetEndPoint(TPoint* out) {
  if (inner)
    inner->GetEndPoint(out);
  else
    *out = TPoint{-1, -1};
}

void CZNPathCoop::Persist(CZNPersistStream* stream) {
  stream->PersistInt(&retrytime, "retrytime");
  CZNPersistent* in = PersistOwnedObject(stream, inner, "path_media");
  if (stream->IsLoading()) {
    // A cooperative path wraps a stepping path, never another path (which
    // could make the chain of inner paths a loop).
    inner = KindOf<CZNSPath>(in);
    if (in && !inner) {
      throw CZNPersistException(ERR_INVALIDFORMAT);
    }
  }
  CZNPersistent* o = stream->PersistObject(owner, "owner");
  if (stream->IsLoading()) {
    owner = KindOf<CZNUnit>(o);
    if (o && !owner) throw CZNPersistException(ERR_INVALIDFORMAT);
  }
}
