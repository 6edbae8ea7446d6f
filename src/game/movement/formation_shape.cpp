/*
 * Turns a formation's members into slots placed around the hero. RebuildShape gathers existing
 * locks and pending units into one work list, LogicalLockDistribution sorts it into four blocks,
 * SetLockOrigin lays the blocks out, and BestAssign then matches units to the finished locks. The
 * placers must run centre, front line, wings, since each starts from the extents the one before
 * returned. They share one cursor, whose largest squared distance becomes the radius and whose
 * random draws follow the order of placement.
 */
#include "game/movement/formation_shape.h"

#include <algorithm>
#include <deque>
#include <map>

#include "foundation/int_math.h"
#include "foundation/random.h"
#include "game/map/class_props.h"
#include "game/movement/formation.h"
#include "game/movement/formation_class.h"
#include "game/movement/formation_place.h"
#include "game/movement/path_coop.h"
#include "game/objects/unit.h"

// A formation radius of 0 counts as a real size; only a negative one falls back. A null class has
// size 0.
int32_t FormUnitSize(const CZNScriptClass* cls) {
  if (!cls) return 0;
  const int32_t r = ScriptClassInt(cls, kClassPropFormationRadius);
  return r < 0 ? ScriptClassInt(cls, kClassPropSelectionRadius) : r;
}

int32_t BlockStep(const std::vector<TZNFormLock*>& block, int32_t shapeDist) {
  if (block.empty()) return 0;
  int32_t largest = INT32_MIN;
  for (const TZNFormLock* l : block) largest = std::max(largest, FormUnitSize(l->cls));
  return int32_t(int64_t(shapeDist) + 2 * int64_t(largest));
}

void TZNShapeCursor::Place(TZNFormLock* lock, int64_t x, int64_t y) {
  // With chaos 0 nothing is drawn, so the generator's state does not move.
  if (chaos != 0 && random) {
    x += random->Range(0, 2 * chaos) - chaos;
    y += random->Range(0, 2 * chaos) - chaos;
  }
  lock->orig = TPoint{int32_t(x), int32_t(y)};
  // Measured from the stored point, so the radius includes the jitter. The 64-bit copies matter
  // because a square leaves the int32_t range from 46341 on.
  const int64_t ox = lock->orig.x, oy = lock->orig.y;
  maxSq = std::max(maxSq, ox * ox + oy * oy);
}

void LogicalLockDistribution(TZNFormBlocks* blocks, std::vector<TZNFormLock*>* work, const CZNFormationClass* cls) {
  if (!cls) return;
  // Units per block, counted across all entries, so a later entry balances against what earlier
  // ones have already placed.
  float fill[4] = {0, 0, 0, 0};
  // Per block: priority -> locks, each new lock at the front.
  std::map<int32_t, std::deque<TZNFormLock*>> sub[4];
  for (const TZNFormClassEntry* e : cls->Entries()) {
    if (!e->scriptClass) continue;
    // The wings' weight is halved so that both sides fill evenly. With weights 2, 1, 0 the first
    // three units go to blocks 0, 1, 0: after two units the ratios are 1/2 and 1/1.
    const float w[4] = {float(e->centralBlock), float(e->frontLine), float(e->wings) * 0.5f,
                        float(e->wings) * 0.5f};
    // No block to choose from: the units fall to a later matching entry.
    if (w[0] == 0 && w[1] == 0 && w[2] == 0) continue;
    // Each pass pulls out every lock of one exact class, so classes are dealt in order of first
    // appearance. The group holds at least the lock just found, so the loop ends. An earlier entry
    // takes derived classes too, leaving none for a later, narrower one.
    for (;;) {
      auto first = std::find_if(work->begin(), work->end(), [&](const TZNFormLock* l) {
        return l->cls && (l->cls == e->scriptClass || ScriptClassDerivesFrom(l->cls, e->scriptClass));
      });
      if (first == work->end()) break;
      const CZNScriptClass* k = (*first)->cls;
      std::vector<TZNFormLock*> group;
      std::vector<TZNFormLock*> rest;
      for (TZNFormLock* l : *work) (l->cls == k ? group : rest).push_back(l);
      work->swap(rest);
      const int32_t priority = ScriptClassInt(k, kClassPropFormationPriority);
      for (TZNFormLock* l : group) {
        int32_t best = -1;
        float bestQ = 0;
        for (int32_t i = 0; i < 4; ++i) {
          if (w[i] == 0) continue;
          const float q = fill[i] / w[i];
          // The strict comparison gives ties to the lower block index.
          if (best < 0 || q < bestQ) {
            best = i;
            bestQ = q;
          }
        }
        fill[best] += 1;
        sub[best][priority].push_front(l);
      }
    }
  }
  for (int32_t b = 0; b < 4; ++b) {
    std::vector<TZNFormLock*>& out = (*blocks)[size_t(b)];
    // The map runs from low to high priority. Appending puts low priorities first in the centre,
    // thus in the inner ring; inserting at the front puts high priorities first elsewhere, thus in
    // the front row.
    for (auto& [key, list] : sub[b]) {
      if (b == 0)
        out.insert(out.end(), list.begin(), list.end());
      else
        out.insert(out.begin(), list.begin(), list.end());
    }
  }
}

TPoint PlaceCentralBlock(const std::vector<TZNFormLock*>& block, int32_t step, bool front, int32_t heroRadius,
                         TZNShapeCursor* cur) {
  const int64_t n = int64_t(block.size());
  // An empty block has step 0 from BlockStep, so the front line then starts from the hero's
  // radius.
  int64_t ex = int64_t(heroRadius) + step, ey = ex;
  if (n == 0) return TPoint{int32_t(ex), int32_t(ey)};
  size_t at = 0;
  int64_t left = n, capacity = 8;
  auto put = [&](int64_t x, int64_t y) { cur->Place(block[at++], x, y); };
  for (;;) {
    const int64_t k = std::min(left, capacity);
    left -= k;
    // Too few units for the corners. Where an axis is left unoccupied, its extent drops back one
    // step so the next block can close up: a lone ninth unit at (0, -68) returns 44 by 68 for step
    // 24.
    if (k < 4) {
      if (k == 1) {
        put(0, -ey);
        ex -= step;
      } else if (k == 2 && front) {
        put(-ex, 0);
        put(ex, 0);
        ey -= step;
      } else if (k == 2) {
        put(0, -ey);
        put(0, ey);
        ex -= step;
      } else if (k == 3) {
        put(-ex, -ey);
        put(ex, -ey);
        put(0, ey);
      }
    } else {
      // Four units are kept for the corners and the rest shared among the sides. For k = 7, q = 0
      // and r = 3: one unit on each flank, one in front, four corners.
      const int64_t q = (k - 4) / 4, r = (k - 4) % 4;
      int64_t back = q, side = q, fr = q;
      if (r == 1) {
        fr = q + 1;
      } else if (r == 2 && front) {
        side = q + 1;
      } else if (r == 2) {
        back = q + 1;
        fr = q + 1;
      } else if (r == 3) {
        side = q + 1;
        fr = q + 1;
      }
      // Spaces the units evenly between the corners: three units at ex = 68 stand at -34, 0 and
      // 34. Corners come last, so units early in the block get the nearer places.
      for (int64_t j = 1; j <= back; ++j) put(j * 2 * ex / (back + 1) - ex, ey);
      for (int64_t j = 1; j <= side; ++j) {
        const int64_t y = j * 2 * ey / (side + 1) - ey;
        put(-ex, y);
        put(ex, y);
      }
      for (int64_t j = 1; j <= fr; ++j) put(j * 2 * ex / (fr + 1) - ex, -ey);
      put(-ex, ey);
      put(ex, ey);
      put(-ex, -ey);
      put(ex, -ey);
    }
    if (left <= 0) break;
    ex += step;
    ey += step;
    capacity += 8;
  }
  return TPoint{int32_t(ex), int32_t(ey)};
}

TPoint PlaceFrontLine(const std::vector<TZNFormLock*>& block, int32_t step, int32_t width, int32_t height,
                      int32_t offsetY, int32_t ex, int32_t ey, TZNShapeCursor* cur) {
  const int64_t n = int64_t(block.size());
  const int64_t e = int64_t(ey) + offsetY;
  // Without a front line the centre's extents pass on to the wings, with offsetY still added.
  if (n == 0) return TPoint{ex, int32_t(e)};
  // A size below 1 would never grow the grid: it counts as 1.
  const int64_t w = std::max<int32_t>(width, 1), h = std::max<int32_t>(height, 1);
  // Grows by whole width by height, then trims columns before rows. Seven units at 3 x 1 grow to 6
  // x 2 and shrink to 4 x 2.
  int64_t cols = w, rows = h;
  while (cols * rows < n) {
    cols += w;
    rows += h;
  }
  while ((cols - 1) * rows >= n) --cols;
  while (cols * (rows - 1) >= n) --rows;
  // Half the width of a full row: four columns at step 24 give 48 - 12 = 36. It is never less than
  // the centre's extent, so rows stretch to cover it.
  int64_t ex2 = int64_t(step) * (cols / 2) - ((cols % 2 == 0) ? step / 2 : 0);
  if (ex2 < 0) ex2 = 0;
  if (ex2 < ex) ex2 = ex;
  const int64_t ey2 = e + rows * step;
  int64_t y = -ey2;
  size_t at = 0;
  int64_t left = n;
  while (left > 0) {
    const int64_t k = std::min(left, cols);
    left -= k;
    int64_t hl, hr;
    if (k % 2 == 1) {
      cur->Place(block[at++], 0, y);
      hl = -step;
      hr = step;
    } else {
      // Splitting the step this way keeps the middle pair exactly one step apart when it is odd:
      // 25 gives -12 and 13.
      hl = -(step / 2);
      hr = step - step / 2;
    }
    const int64_t p = k / 2;
    // A single pair goes straight to the edges; the interpolation below would divide by p - 1 = 0.
    if (p == 1) {
      cur->Place(block[at++], -ex2, y);
      cur->Place(block[at++], ex2, y);
    } else {
      for (int64_t i = 0; i < p; ++i) {
        cur->Place(block[at++], hl - i * (hl + ex2) / (p - 1), y);
        cur->Place(block[at++], hr + (ex2 - hr) * i / (p - 1), y);
      }
    }
    y += step;
  }
  return TPoint{int32_t(ex2), int32_t(ey2)};
}

void PlaceWing(const std::vector<TZNFormLock*>& block, int32_t step, int32_t x0, int32_t y0, bool left,
               int32_t offsetX, int32_t offsetY, TZNShapeCursor* cur) {
  const int64_t n = int64_t(block.size());
  if (n == 0) return;
  // At least one column, or the loop below would not advance. Five units give s = 2 and fit 2 x 3;
  // seven exceed 6, so they get three columns.
  const int64_t s = std::max<int64_t>(IntSqrt(uint32_t(std::min<int64_t>(n, 0xFFFFFFFF))), 1);
  const int64_t cols = (s * s < n && s * (s + 1) < n) ? s + 1 : s;
  int64_t b = int64_t(y0) + offsetY;
  size_t at = 0;
  int64_t remaining = n;
  while (remaining > 0) {
    const int64_t k = std::min(remaining, cols);
    int64_t x = left ? int64_t(x0) - offsetX : int64_t(x0) + offsetX;
    for (int64_t i = 0; i < k; ++i) {
      // The step is added before placing, so the first unit stands clear of the neighbouring
      // block's edge.
      x += left ? -step : step;
      cur->Place(block[at++], x, -b);
    }
    remaining -= k;
    b -= step;
  }
}

void SetLockOrigin(const TZNFormBlocks& blocks, const CZNFormationClass* cls, int32_t heroRadius,
                   int32_t shapeDist, TZNShapeCursor* cur) {
  if (!cls) return;
  const bool front = !blocks[1].empty();
  const TPoint e = PlaceCentralBlock(blocks[0], BlockStep(blocks[0], shapeDist), front, heroRadius, cur);
  const TPoint e2 = PlaceFrontLine(blocks[1], BlockStep(blocks[1], shapeDist), cls->width, cls->height,
                                   cls->offsetFrontLineByY, e.x, e.y, cur);
  PlaceWing(blocks[2], BlockStep(blocks[2], shapeDist), -e2.x, e2.y, true, cls->offsetWingsByX,
            cls->offsetWingsByY, cur);
  PlaceWing(blocks[3], BlockStep(blocks[3], shapeDist), e2.x, e2.y, false, cls->offsetWingsByX,
            cls->offsetWingsByY, cur);
}

void CZNFormObj::RebuildShape() {
  Trace("CZNFormObj :: RebuildShape\n");
  // Only the radius is reset here; the flags and counters keep their values.
  if (locks.empty() && pending.empty()) {
    radius = 0;
    return;
  }
  std::vector<CZNUnit*> units;
  std::vector<TZNFormLock*> work;
  for (TZNFormLock* l : locks) {
    CZNUnit* u = l->unit;
    if (!u) {
      delete l;
      continue;
    }
    units.push_back(u);
    work.push_back(l);
    // Both links are cut because BestAssign may give the unit another lock. A unit whose class
    // gets no slot thus ends with no lock.
    u->formLock = nullptr;
    l->cls = u->GetScriptClass();
    l->unit = nullptr;
  }
  locks.clear();
  for (CZNUnit* u : pending) {
    work.push_back(new TZNFormLock{nullptr, this, {-1, -1}, {-1, -1}, u->GetScriptClass()});
    units.push_back(u);
  }
  pending.clear();
  TZNFormBlocks blocks;
  LogicalLockDistribution(&blocks, &work, cls);
  TZNShapeCursor cur;
  cur.chaos = shapeChaos;
  cur.random = shapeChaos != 0 ? GetPathRandom() : nullptr;
  SetLockOrigin(blocks, cls, hero ? hero->GetClassRadius() : 0, shapeDist, &cur);
  radius = int32_t(IntSqrt64(uint64_t(cur.maxSq)));
  // The list runs right wing, left wing, front line, centre. With a null class the blocks are
  // empty and every lock is still in work, to be deleted below.
  for (int32_t b = 3; b >= 0; --b) locks.insert(locks.end(), blocks[size_t(b)].begin(), blocks[size_t(b)].end());
  unitsAlive = int32_t(locks.size());
  unitsDied = 0;
  rebuildFlag = 0;
  for (TZNFormLock* l : locks) l->sample = TPoint{0, 0};
  BestAssign(units, TPoint{0, 0}, locks, TPoint{0, 0});
  reassignFlag = 1;
  // Units of classes the formation class does not place leave it.
  for (TZNFormLock* l : work) delete l;
  // A lock no unit took (it cannot happen while every lock was made for a
  // unit) would stand empty: drop it.
  locks.erase(std::remove_if(locks.begin(), locks.end(),
                             [](TZNFormLock* l) {
                               // Deleting inside the predicate works because remove_if applies it
                               // exactly once to each element.
                               if (l->unit) return false;
                               delete l;
                               return true;
                             }),
              locks.end());
}
