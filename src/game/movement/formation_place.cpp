/*
 * Turns a formation's shape into map positions and hands its slots to the units. PlaceSample
 * drives the work: the slots are rotated onto the march, blocking gates are closed, slots on
 * unavailable cells are moved, the gates are opened, and units are rematched if that was asked
 * for. The stages pass their result on in each lock's sample, so their order matters: the
 * collision step corrects what the rotation wrote, and the matching measures the corrected
 * positions.
 */
#include "game/movement/formation_place.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "game/map/map.h"
#include "game/map/running_game.h"
#include "game/movement/formation.h"
#include "game/objects/gate.h"
#include "game/objects/unit.h"

// Slot rotation and assignment compute in x87 extended precision: every
// machine must round alike.
static_assert(LDBL_MANT_DIG == 64, "long double must be the x87 80-bit format");

namespace {

// Cell of a map coordinate: floor division, so that points left of or
// above the map fall outside it.
int32_t CellOf(int32_t v) { return v >> 4; }

// Decides by the gate owner's relation to the hero's player, where bit 0 set means not hostile.
// Without a relation on record, a different player counts as hostile. A gate without an owner, a
// missing hero or a player number outside 0..15 gives false.
bool GateHostileToHero(const CZNGate* gate, const CZNUnit* hero) {
  const int32_t owner = gate->OwnerPlayer();
  const int32_t player = hero ? hero->GetPlayerNumber() : -1;
  if (owner < 0 || player < 0 || player > 15) return false;
  if (int32_t relation = 0; GetGamePlayerRelation(owner, player, &relation)) return (relation & 1) == 0;
  return owner != player;
}

}  // namespace

// With heading (h, -l), an orig (ox, oy) lands at p + (ox*l - oy*h, oy*l + ox*h). Truncation
// applies to the map coordinate, not to the offset: at p = (1000, 1000), facing (-3, -4), orig (0,
// -44) gives 973.6 and 964.8, hence (973, 964).
void RotateLocks(const std::vector<TZNFormLock*>& locks, TPoint p, TPoint d) {
  // A direction of no length has no frame: the shape keeps its own (ahead
  // is up on the map).
  if (d.x == 0 && d.y == 0) d = TPoint{0, -1};
  const long double dx = d.x, dy = d.y;
  const long double len = std::sqrt(dx * dx + dy * dy);
  // Both factors are rounded to float before the extended-precision products. Keeping them wider
  // could move a slot by one unit where a sum lies close to a whole number.
  const float h = float(dx / len);
  const float l = float(-dy / len);
  const long double lh = h, ll = l;
  for (TZNFormLock* lock : locks) {
    const long double ox = lock->orig.x, oy = lock->orig.y;
    const long double sx = (long double)p.x + (ox * ll - oy * lh);
    const long double sy = (long double)p.y + (oy * ll + ox * lh);
    // The clamp comes before the cast, since converting an out-of-range floating value to an
    // integer is undefined.
    lock->sample = TPoint{int32_t(std::clamp<long double>(std::trunc(sx), INT32_MIN, INT32_MAX)),
                          int32_t(std::clamp<long double>(std::trunc(sy), INT32_MIN, INT32_MAX))};
  }
}

// Searches the bounding box of the two 1600-unit squares around p and the hero, so gates between
// them count too: with p.x 2000 and the hero at 6000, the box spans 400..7600. Sums are 64-bit so
// that extreme coordinates don't wrap. Gates are appended to the list, and the caller must reopen
// their pass lines.
void CollectBlockingGates(TPoint p, const CZNUnit* hero, std::vector<CZNGate*>* list) {
  const TPoint hp = hero ? hero->GetPos() : p;
  const int64_t l = std::min<int64_t>(int64_t(p.x) - 1600, int64_t(hp.x) - 1600);
  const int64_t t = std::min<int64_t>(int64_t(p.y) - 1600, int64_t(hp.y) - 1600);
  const int64_t r = std::max<int64_t>(int64_t(p.x) + 1600, int64_t(hp.x) + 1600);
  const int64_t b = std::max<int64_t>(int64_t(p.y) + 1600, int64_t(hp.y) + 1600);
  for (CZNGate* g : GetMapGates()) {
    if (!g || g->x < l || g->x > r || g->y < t || g->y > b) continue;
    // A hostile gate blocks even when it stands open; another gate blocks only while it is
    // impassable and its state is not 1.
    const bool shut = !g->IsPassable() && g->state != 1;
    if (!GateHostileToHero(g, hero) && !shut) continue;
    list->push_back(g);
    g->ClosePassLine();
  }
}

void CZNFormObj::PlaceSample(TPoint p, TPoint d) {
  Trace("CZNFormObj :: PlaceSample - pt: %d,%d  dir: %d,%d\n", p.x, p.y, d.x, d.y);
  if (heroLock) heroLock->sample = p;
  sampleCenter = p;
  // A pending rebuild runs before the rotation, so that the turn applies to the locks the rebuild
  // leaves.
  if (rebuildFlag) RebuildAndOrder();
  RotateLocks(locks, p, d);
  const int32_t g = (!locks.empty() && radius != 0) ? radius : (hero ? hero->GetClassRadius() : 0);
  Trace("radius before clipping: %d\n", g);
  // Small formations still get a clip radius of 1024, so a slot far from the centre can be reached
  // by the fill.
  const int32_t clip = g <= 1023 ? 1024 : g;
  Trace("radius after clipping: %d\n", clip);
  std::vector<CZNGate*> gates;
  // The closed pass lines must be in the passability grid while the collision step copies it, and
  // are opened right after, so the closing lasts only for this placement.
  CollectBlockingGates(p, hero, &gates);
  TZNFormUnitCollisionSystem collision;
  collision.ComputeCollidedRect(p, clip, locks, this);
  for (CZNGate* gate : gates) gate->OpenPassLine();
  UpdateReassign();
}

// Copies the passability of the cells around c into the grid, fills it with path distances, then
// moves the slots. Without a map or locks the samples stay as they are.
void TZNFormUnitCollisionSystem::ComputeCollidedRect(TPoint c, int32_t r, const std::vector<TZNFormLock*>& locks,
                                                     const CZNFormObj* traceTo) {
  CZNMap* map = GetCurrentMap();
  if (locks.empty() || !map) return;
  if (traceTo) {
    traceTo->Trace("TZNFormUnitCollisionSystem\n");
    traceTo->Trace("Radius: %d\n", traceTo->hero ? traceTo->hero->GetClassRadius() : 0);
  }
  centre = TPoint{CellOf(c.x), CellOf(c.y)};
  const int64_t rr = std::max<int64_t>(r, 0);
  // Rounds up to whole cells: 1024 gives 64, so an unclipped rectangle is 129 cells wide.
  radiusCells = int32_t(std::min<int64_t>((rr + 15) / 16, 1 << 20));
  const int32_t maxX = int32_t(map->pass.CellsX()), maxY = int32_t(map->pass.CellsY());
  if (traceTo)
    traceTo->Trace("ComputeCollidedRect - center: %d,%d  radius: %d  maxX: %d  maxY: %d\n", centre.x, centre.y,
                   radiusCells, maxX, maxY);
  left = int32_t(std::clamp<int64_t>(int64_t(centre.x) - radiusCells, 0, maxX - 1));
  right = int32_t(std::clamp<int64_t>(int64_t(centre.x) + radiusCells, 0, maxX - 1));
  top = int32_t(std::clamp<int64_t>(int64_t(centre.y) - radiusCells, 0, maxY - 1));
  bottom = int32_t(std::clamp<int64_t>(int64_t(centre.y) + radiusCells, 0, maxY - 1));
  if (maxX <= 0 || maxY <= 0) right = left - 1, bottom = top - 1;
  if (traceTo) traceTo->Trace("rect bound: %d,%d,%d,%d\n", left, top, right, bottom);
  width = right - left + 1;
  // The grid's memory stays between placements.
  static std::vector<int32_t> scratch;
  grid.swap(scratch);
  if (width > 0 && bottom >= top) {
    // Before the fill, kFree means open but not yet reached. As the largest value it loses to a
    // real distance, while kBlocked, the smallest, is never improved on, so walls need no test of
    // their own.
    grid.assign(size_t(width) * size_t(bottom - top + 1), kFree);
    for (int32_t y = top; y <= bottom; ++y)
      for (int32_t x = left; x <= right; ++x)
        At(x, y) = map->pass.Get(uint32_t(x), uint32_t(y)) ? kBlocked : kFree;
    ComputeDistances();
  } else {
    grid.clear();
  }
  FindNearestLock(locks, traceTo);
  // The grid is empty after the call, so At must not be used then; the rectangle's bounds remain
  // readable.
  grid.clear();
  grid.swap(scratch);
}

// Spreads path costs from the centre cell, 65536 for a straight step and 92681, about root two
// times that, for a diagonal one. A diagonal step looks only at its target cell, not at the two
// cells beside it. A centre outside the rectangle leaves every cell unreached.
void TZNFormUnitCollisionSystem::ComputeDistances() {
  const bool inside = centre.x >= left && centre.x <= right && centre.y >= top && centre.y <= bottom;
  if (inside) {
    const bool wasBlocked = At(centre.x, centre.y) == kBlocked;
    // A blocked centre is opened for the fill, which would otherwise have no start, and is blocked
    // again afterwards so that no slot is put there.
    At(centre.x, centre.y) = 0;
    const int64_t limit = int64_t(radiusCells) * 65536;
    // Shortest path distances do not depend on the order cells are worked
    // off in, so a cell waits in the queue at most once (a ring of one slot
    // per cell); the buffers stay between placements.
    const uint32_t w = uint32_t(width), h = uint32_t(bottom - top + 1), n = w * h;
    static std::vector<uint32_t> ring;
    static std::vector<uint8_t> queued;
    // At most n cells wait at once, so the extra slot keeps a full ring from looking empty (head
    // equal to tail).
    ring.resize(size_t(n) + 1);
    queued.assign(n, 0);
    uint32_t head = 0, tail = 0;
    auto push = [&](uint32_t c) {
      if (queued[c]) return;
      queued[c] = 1;
      ring[tail] = c;
      tail = tail == n ? 0 : tail + 1;
    };
    push(uint32_t(centre.y - top) * w + uint32_t(centre.x - left));
    static const int32_t kDx[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
    static const int32_t kDy[8] = {0, 0, -1, 1, -1, -1, 1, 1};
    int32_t* cells = grid.data();
    while (head != tail) {
      const uint32_t c = ring[head];
      head = head == n ? 0 : head + 1;
      // The mark is cleared on removal, so a cell whose distance improves later can queue again
      // and pass the better value on.
      queued[c] = 0;
      const int64_t v = cells[c];
      // Stops where a diagonal step would reach the limit. With 64 cells the limit is 4194304:
      // cell 62 in a straight line (4063232) still spreads, but cell 63 (4128768) does not, so
      // cell 64 stays unreached.
      if (v + 92681 >= limit) continue;
      const int32_t cx = int32_t(c % w), cy = int32_t(c / w);
      for (int32_t i = 0; i < 8; ++i) {
        const int32_t nx = cx + kDx[i], ny = cy + kDy[i];
        if (nx < 0 || ny < 0 || uint32_t(nx) >= w || uint32_t(ny) >= h) continue;
        const uint32_t nc = uint32_t(ny) * w + uint32_t(nx);
        const int64_t nv = v + (i < 4 ? 65536 : 92681);
        // A stored value is below the old 32-bit one, so the cast cannot overflow even when the
        // limit is larger than 32 bits.
        if (int64_t(cells[nc]) > nv) {
          cells[nc] = int32_t(nv);
          push(nc);
        }
      }
    }
    if (wasBlocked) At(centre.x, centre.y) = kBlocked;
  }
  // From here on kFree means the opposite of its name: blocked, unreached or taken. Every other
  // value is the path cost of an available cell.
  for (int32_t& v : grid)
    if (v == kBlocked) v = kFree;
}

// Locks are served in list order: the first whose sample lies in an available cell keeps its exact
// position and takes the cell, and a later one there has to move.
void TZNFormUnitCollisionSystem::FindNearestLock(const std::vector<TZNFormLock*>& locks, const CZNFormObj* traceTo) {
  for (TZNFormLock* lock : locks) {
    const int32_t cx = CellOf(lock->sample.x), cy = CellOf(lock->sample.y);
    const bool inside = cx >= left && cx <= right && cy >= top && cy <= bottom && !grid.empty();
    if (inside && At(cx, cy) != kFree) {
      At(cx, cy) = kFree;
      continue;
    }
    if (traceTo) traceTo->Trace("FindNearestLock - pt: %d,%d is ", lock->sample.x, lock->sample.y);
    // The unit's position matters only when no cell is available at all; a lock without a unit
    // falls back to the centre cell.
    const TPoint unitPos = lock->unit ? lock->unit->GetSmoothPos() : TPoint{centre.x * 16 + 8, centre.y * 16 + 8};
    const TPoint cell = FindNearestCell(lock->sample, unitPos);
    lock->sample = TPoint{cell.x * 16 + 8, cell.y * 16 + 8};
    if (traceTo)
      traceTo->Trace("pt: %d,%d  orig: %d,%d\n", lock->sample.x, lock->sample.y, lock->orig.x, lock->orig.y);
  }
}

// Scores a cell as half its path length in cells plus the squared distance to (a, b), so closeness
// to the slot dominates and the path decides between near equals. Score and cell mean something
// only when the answer is true.
bool TZNFormUnitCollisionSystem::FindBestCell(int32_t a, int32_t b, int32_t l, int32_t t, int32_t r, int32_t bt,
                                              int64_t* score, TPoint* cell) const {
  if (grid.empty()) return false;
  l = std::max(l, left);
  t = std::max(t, top);
  r = std::min(r, right);
  bt = std::min(bt, bottom);
  if (l > r || t > bt) return false;
  bool found = false;
  int64_t best = 0;
  for (int32_t y = t; y <= bt; ++y) {
    for (int32_t x = l; x <= r; ++x) {
      const int32_t v = At(x, y);
      if (v == kFree) continue;
      const int64_t dx = std::llabs(int64_t(x) - a), dy = std::llabs(int64_t(y) - b);
      // Approximates the straight distance as the longer side plus half the shorter: 3 across and
      // 2 down gives 4, which adds 16 to the score.
      const int64_t d = dy < dx ? dx + dy / 2 : dy + dx / 2;
      const int64_t s = (int64_t(v) >> 17) + d * d;
      // The strict comparison keeps the first of equal cells, the topmost and then the leftmost.
      if (!found || s < best) {
        found = true;
        best = s;
        *cell = TPoint{x, y};
      }
    }
  }
  if (found) *score = best;
  return found;
}

// Tries the box spanned by the centre and the slot first, and a hit there wins even over a closer
// cell outside. This draws a slot on a wall towards the centre's side instead of beyond the wall.
TPoint TZNFormUnitCollisionSystem::FindNearestCell(TPoint sample, TPoint unitPos) const {
  const int32_t a = CellOf(sample.x), b = CellOf(sample.y);
  const int32_t bl = std::min(centre.x, a), br = std::max(centre.x, a);
  const int32_t bt = std::min(centre.y, b), bb = std::max(centre.y, b);
  int64_t score = 0;
  TPoint cell;
  if (FindBestCell(a, b, bl, bt, br, bb, &score, &cell)) return cell;
  struct Band {
    int32_t l, t, r, b;
  };
  // The bands cover the rest of the rectangle without overlap: the side bands take the full
  // height, the other two only the box's columns. On equal scores the earlier band wins.
  const Band bands[4] = {
      {left, top, bl - 1, bottom},
      {br + 1, top, right, bottom},
      {bl, top, br, bt - 1},
      {bl, bb + 1, br, bottom},
  };
  bool found = false;
  int64_t best = 0;
  TPoint bestCell{0, 0};
  for (const Band& band : bands) {
    if (band.l > band.r || band.t > band.b) continue;
    if (!FindBestCell(a, b, band.l, band.t, band.r, band.b, &score, &cell)) continue;
    if (!found || score < best) {
      found = true;
      best = score;
      bestCell = cell;
    }
  }
  if (found) return bestCell;
  // No cell anywhere: the unit's own, kept on the map.
  TPoint own{CellOf(unitPos.x), CellOf(unitPos.y)};
  if (CZNMap* map = GetCurrentMap()) {
    own.x = std::clamp<int32_t>(own.x, 0, std::max<int32_t>(int32_t(map->pass.CellsX()) - 1, 0));
    own.y = std::clamp<int32_t>(own.y, 0, std::max<int32_t>(int32_t(map->pass.CellsY()) - 1, 0));
  }
  return own;
}

// Cuts the links between units and locks, then matches them afresh from the final samples. It does
// nothing until the flag is set, and clears it when done.
void CZNFormObj::UpdateReassign() {
  if (!reassignFlag || locks.empty()) return;
  Trace("CZNFormObj :: UpdateReassign\n");
  const TPoint army = GetArmyCentroid();
  std::vector<CZNUnit*> units;
  int64_t sx = 0, sy = 0;
  for (TZNFormLock* l : locks) {
    sx += l->sample.x;
    sy += l->sample.y;
    if (!l->unit) continue;
    units.push_back(l->unit);
    l->unit->formLock = nullptr;
    // The lock takes the class of the unit it held, so each class has at least as many locks as
    // units and no unit is left over.
    l->cls = l->unit->GetScriptClass();
    l->unit = nullptr;
  }
  const int64_t n = int64_t(locks.size());
  const TPoint samples{int32_t(sx / n), int32_t(sy / n)};
  BestAssign(units, army, locks, samples);
  reassignFlag = 0;
}

// Each round takes the class of the first unit left and removes its whole group, so the loop ends.
// Classes must be identical; a lock of a base class does not match. Locks already holding a unit
// are passed over, and the caller's lists stay unchanged.
void BestAssign(const std::vector<CZNUnit*>& units, TPoint armyCentroid, const std::vector<TZNFormLock*>& locks,
                TPoint sampleCentroid) {
  std::vector<CZNUnit*> work = units;
  std::vector<TZNFormLock*> candidates = locks;
  while (!work.empty()) {
    const CZNScriptClass* k = work.front()->GetScriptClass();
    std::vector<CZNUnit*> group, restUnits;
    for (CZNUnit* u : work) (u->GetScriptClass() == k ? group : restUnits).push_back(u);
    work.swap(restUnits);
    std::vector<TZNFormLock*> l, restLocks;
    for (TZNFormLock* c : candidates) {
      if (!c->unit && c->cls == k)
        l.push_back(c);
      else
        restLocks.push_back(c);
    }
    candidates.swap(restLocks);
    // AssignNearest keeps the first of equally near locks, so reversing the list gives ties to the
    // last lock in the caller's order.
    std::reverse(l.begin(), l.end());
    AssignNearest(group, armyCentroid, &l, sampleCentroid);
  }
}

// Units choose in group order, each taking the nearest lock still left, so an earlier unit can
// take a lock that a later one is closer to.
void AssignNearest(const std::vector<CZNUnit*>& group, TPoint armyCentroid, std::vector<TZNFormLock*>* candidates,
                   TPoint sampleCentroid) {
  for (CZNUnit* u : group) {
    if (candidates->empty()) continue;
    const TPoint p = u->GetSmoothPos();
    long double best = 1e36L;
    size_t win = candidates->size();
    for (size_t i = 0; i < candidates->size(); ++i) {
      const TZNFormLock* lock = (*candidates)[i];
      // Compares offsets from the two centroids. A unit at x 100 in an army centred on 200, with
      // slots centred on 1000, aims for 900: a slot at 910 is 10 away, one at 1090 is 190 away.
      const long double dx =
          (long double)(int64_t(p.x) + sampleCentroid.x - armyCentroid.x - lock->sample.x);
      const long double dy =
          (long double)(int64_t(p.y) + sampleCentroid.y - armyCentroid.y - lock->sample.y);
      const long double d2 = dx * dx + dy * dy;
      if (d2 < best) {
        best = d2;
        win = i;
      }
    }
    if (win == candidates->size()) continue;
    TZNFormLock* lock = (*candidates)[win];
    candidates->erase(candidates->begin() + std::ptrdiff_t(win));
    // Both directions of the link are set together, just as UpdateReassign clears both.
    lock->unit = u;
    u->formLock = lock;
  }
}
